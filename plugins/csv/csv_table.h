// The CSV engine's file parser and its test of a condition on a row: only
// the C and C++ libraries, so they also build for the host, where the
// parser is fuzzed with the sanitizers (scripts/fuzz.sh --native csv).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexa.h"

namespace csv {


struct Cell {
    uint8_t type;     // VEXA_DB_NULL, _INTEGER, _INT64, _DOUBLE or _TEXT
    uint32_t length;  // of the text in the arena
    uint64_t offset;
    union {
        int32_t i32;
        int64_t i64;
        double d;
    };
};

struct Table {
    std::vector<std::string> columns;
    std::vector<const char *> names;
    std::string arena;  // every field's text
    std::vector<Cell> cells;  // rows * columns
    size_t rows = 0;
    // Equality indexes by column: key -> rows, built on first use.
    std::map<size_t, std::unordered_multimap<std::string, uint32_t>> indexes;
    int64_t modified = 0;
    int64_t size = -1;
    size_t limit = 0;  // the field limit it was read with
    int64_t readAt = 0;     // the second the bytes were read in
    uint64_t contents = 0;  // a hash of them

    const Cell &At(size_t row, size_t col) const { return cells[row * columns.size() + col]; }
    const char *TextOf(const Cell &c) const { return arena.data() + c.offset; }
};

// A condition on a row, copied from the runtime's tree.
struct Condition {
    uint32_t op, modifier;
    int32_t column;  // -1: a column the table lacks
    std::string value;
    bool hasValue;
    std::unique_ptr<Condition> left, right;
};

// Parses a file's bytes into the table; false with a message naming
// `file`.  Fields longer than `limit` bytes are refused.
bool ParseCsv(const std::string &data, const std::string &file, size_t limit, Table *t, std::string *message);

// A condition's value as a number; false for text, and for "nan", which
// would compare equal to every number.
bool ParseNumber(const std::string &s, double *out);

// A cell's number, false for text and NULL.
bool CellNumber(const Cell &c, double *out);

// Whether `row` of the table meets the condition (null: every row).
bool Holds(const Table &t, size_t row, const Condition *c);

}  // namespace csv
