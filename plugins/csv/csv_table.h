// The CSV engine's file reader, its compact in-memory tables and its test
// of a condition on a row: only the C and C++ libraries and the shared
// value rules (src/database/sql_values.h), so they also build for the
// host, where the reader is fuzzed with the sanitizers (scripts/fuzz.sh
// --native csv).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/sql_values.h"
#include "vexa.h"

namespace csv {

using Value = vexa::sqlv::Value;

// Reads records from a source of bytes, one at a time, holding no more
// than the record being read and one piece of the source.  Each record
// comes encoded (a type tag per field, whole numbers in as few bytes as
// they need, text as length and bytes): Decode turns it into values.
class Reader {
public:
    // `read` fills a buffer and answers the bytes given, 0 at the end and
    // -1 for a read error.  `file` names the source in messages; fields
    // longer than `limit` bytes are refused.
    Reader(std::function<long(char *, size_t)> read, std::string file, size_t limit);

    // The header row's names; false with Message() set.
    bool Header(std::vector<std::string> *columns);
    // The next record, encoded, into *row (replaced); false at the end or
    // on an error (Message() not empty).
    bool Next(std::string *row);
    const std::string &Message() const { return message_; }
    size_t Columns() const { return columns_; }

private:
    enum Status { kRecord, kEmptyLine, kNeedMore, kFailed };
    Status Parse(size_t *used, std::string *row, size_t *fields, size_t *newlines, bool header);
    bool Fill();
    bool Fail(std::string message);

    std::function<long(char *, size_t)> read_;
    std::string file_;
    size_t limit_;
    std::string buffer_;
    size_t at_ = 0;             // the next record's first byte in buffer_
    uint64_t consumed_ = 0;     // bytes of the source before buffer_
    bool eof_ = false;
    bool started_ = false;      // the byte-order mark is looked for once
    size_t line_ = 1;
    size_t columns_ = 0;
    std::string message_;
};

// The values of an encoded record, in column order (text points into it).
void Decode(const std::string &row, std::vector<Value> *values);

// A table held in memory: the encoded records in large blocks (a record
// never spans two), one pointer per row.
struct Table {
    std::vector<std::string> columns;
    std::vector<const char *> names;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockUsed = 0, blockSize = 0;
    std::vector<const char *> rows;  // each row: a 4-byte length, then the encoded fields
    // Equality indexes by column, built on first use: (key hash, row),
    // sorted by hash.  A hash names candidates; the condition decides.
    std::map<size_t, std::vector<std::pair<uint32_t, uint32_t>>> indexes;
    int64_t modified = 0;
    int64_t size = -1;
    size_t limit = 0;       // the field limit it was read with
    int64_t readAt = 0;     // the second the bytes were read in
    uint64_t contents = 0;  // a hash of them

    void Add(const std::string &row);
    std::string Row(size_t r) const;  // the encoded record
    void RowValues(size_t r, std::vector<Value> *values) const;
    size_t Bytes() const;             // memory held by the rows
};

// Reads a whole source into the table; false with a message naming the
// file.  (The engine reads files bigger than its memory budget with a
// Reader of its own instead.)
bool Load(Reader &reader, Table *t, std::string *message);
// The same from bytes already in memory.
bool ParseCsv(const std::string &data, const std::string &file, size_t limit, Table *t, std::string *message);

// A condition on a row, copied from the runtime's tree: the column by
// index and the value typed (its bytes owned here).
struct Condition {
    uint32_t op = 0, modifier = 0;
    int32_t column = -1;  // -1: a column the table lacks
    std::string bytes;
    Value value;
    bool hasValue = false;
    std::unique_ptr<Condition> left, right;

    // Sets the value (text and blobs keep their bytes here).
    void SetValue(const Value &v);
};

// Whether a row's values meet the condition (null: every row).
bool Holds(const std::vector<Value> &row, const Condition *c);

// The hashes an equality index keeps for a value, and looks up for a
// literal: a number by its value (5, 5.0 and "5" meet), text also by its
// bytes.  0, 1 or 2 hashes.
size_t KeyHashes(const Value &v, uint32_t out[2]);
// Builds (or finds) the index of a column.
const std::vector<std::pair<uint32_t, uint32_t>> &Index(Table &t, size_t column);

}  // namespace csv
