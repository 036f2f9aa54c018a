/*
 * Reads CSV text through a buffered Reader, turns each record into a compact tagged byte form,
 * stores those records in large blocks of a Table, and decodes them back into typed values.
 * Reader::Fill pulls pieces from a caller-supplied read function, Parse encodes one record from
 * the buffer, and Next loops over both, skipping empty lines and checking UTF-8 and field counts.
 * Header must come first, since Next treats a zero column count as header mode; Load then feeds
 * every later row to Table::Add. Holds evaluates a copied condition tree against decoded values,
 * and KeyHashes with Index give sorted hash-to-row lists, so a column equality finds candidate
 * rows without a full scan.
 */
#include "csv_table.h"

#include <algorithm>
#include <cstring>

namespace csv {

namespace {

namespace sqlv = vexa::sqlv;

// Field tags of an encoded record.
enum Tag : uint8_t { kNull, kInt8, kInt16, kInt32, kInt64, kFloat, kDouble, kText8, kText32 };

// Used both as the size of each read and as the least size of a Table block.
constexpr size_t kPiece = 1 << 20;  // bytes read from the source at a time

// Well-formed UTF-8 without NUL bytes; *badAt the first byte that is not.
bool IsText(const char *s, size_t size, size_t *badAt) {
    // n is the count of continuation bytes after the lead byte; 9 marks a lead byte no sequence
    // can start with, such as a lone continuation byte.
    for (size_t i = 0; i < size;) {
        unsigned char c = s[i];
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // C0 and C1 would only start overlong two-byte forms, and a sequence that runs past size
        // is refused. For example, C3 A9 at i=0 with size 2 passes, because i+n is 1.
        if (c == 0 || n == 9 || (n == 1 && c < 0xC2) || (n && i + n >= size)) {
            *badAt = i;
            return false;
        }
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                *badAt = i;
                return false;
            }
        i += n + 1;
    }
    return true;
}

// Writes the value's bytes in machine order; Get reads them back with memcpy, because fields in a
// record sit at unaligned offsets.
template <class T>
void Put(std::string &out, T x) {
    out.append(reinterpret_cast<const char *>(&x), sizeof x);
}

// A field of 300 bytes takes 1 tag byte, 4 length bytes and then its 300 bytes; a field under 256
// bytes takes only 2 bytes before its text.
void PutText(std::string &out, const char *p, size_t n) {
    if (n < 256) {
        out += char(kText8);
        out += char(n);
    } else {
        out += char(kText32);
        Put<uint32_t>(out, uint32_t(n));
    }
    out.append(p, n);
}

// An unquoted field: NULL when empty, a number by its form, else text.
void PutPlain(std::string &out, const char *p, size_t n) {
    Value v;
    if (n == 0) {
        out += char(kNull);
    } else if (!sqlv::ParseNumber(p, n, &v)) {
        PutText(out, p, n);
    } else if (v.type == VEXA_DB_DOUBLE) {
        float f = float(v.d);
        // A float is kept only when it gives back exactly the same double. So 0.5 takes 4 bytes,
        // while 0.1 takes the full 8. NaN is also written as a float, because NaN never equals
        // itself.
        if (double(f) == v.d || v.d != v.d) {
            out += char(kFloat);
            Put<float>(out, f);
        } else {
            out += char(kDouble);
            Put<double>(out, v.d);
        }
    } else if (v.i >= INT8_MIN && v.i <= INT8_MAX) {
        out += char(kInt8);
        Put<int8_t>(out, int8_t(v.i));
    } else if (v.i >= INT16_MIN && v.i <= INT16_MAX) {
        out += char(kInt16);
        Put<int16_t>(out, int16_t(v.i));
    } else if (v.i >= INT32_MIN && v.i <= INT32_MAX) {
        out += char(kInt32);
        Put<int32_t>(out, int32_t(v.i));
    } else {
        out += char(kInt64);
        Put<int64_t>(out, v.i);
    }
}

template <class T>
T Get(const char *&p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    p += sizeof x;
    return x;
}

void DecodeBytes(const char *p, const char *end, std::vector<Value> *values) {
    values->clear();
    while (p < end) {
        Value v;
        switch (uint8_t(*p++)) {
        case kInt8: v.type = VEXA_DB_INTEGER, v.i = Get<int8_t>(p); break;
        case kInt16: v.type = VEXA_DB_INTEGER, v.i = Get<int16_t>(p); break;
        case kInt32: v.type = VEXA_DB_INTEGER, v.i = Get<int32_t>(p); break;
        case kInt64: v.type = VEXA_DB_INT64, v.i = Get<int64_t>(p); break;
        case kFloat: v.type = VEXA_DB_DOUBLE, v.d = Get<float>(p); break;
        case kDouble: v.type = VEXA_DB_DOUBLE, v.d = Get<double>(p); break;
        case kText8:
        case kText32: {
            // p has already moved past the tag, so the tag is read again at p[-1] to pick a length
            // of one byte or four.
            size_t n = uint8_t(p[-1]) == kText8 ? uint8_t(*p++) : Get<uint32_t>(p);
            v = sqlv::Text(p, n);
            p += n;
            break;
        }
        // kNull, or any unknown tag, pushes a default-constructed Value.
        default: break;  // NULL
        }
        values->push_back(v);
    }
}

// 32-bit FNV-1a with the seed mixed into the start value. Seeds 1, 2 and 3 keep apart the hashes
// of fractional numbers, whole numbers and text.
uint32_t Fnv(const void *data, size_t n, uint32_t seed) {
    uint32_t h = 2166136261u ^ seed;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char *>(data)[i]) * 16777619u;
    return h;
}

// A number's hash by its value: equal values of any type meet.
uint32_t NumberHash(const Value &v) {
    int64_t whole;
    if (v.type == VEXA_DB_DOUBLE) {
        double d = v.d;
        // A double with a whole value in the int64 range hashes like that integer, so 3.0 and 3
        // give the same hash with seed 2.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && double(int64_t(d)) == d) {
            whole = int64_t(d);
        } else {
            return Fnv(&d, sizeof d, 1);
        }
    } else if (v.type == VEXA_DB_CURRENCY) {
        // Currency is held times 10000: 25000 hashes as the whole number 2, while 12345 hashes as
        // the double 1.2345.
        if (v.i % 10000) {
            double d = double(v.i) / 10000;
            return Fnv(&d, sizeof d, 1);
        }
        whole = v.i / 10000;
    } else {
        whole = v.i;
    }
    return Fnv(&whole, sizeof whole, 2);
}

}  // namespace

Reader::Reader(std::function<long(char *, size_t)> read, std::string file, size_t limit)
    : read_(std::move(read)), file_(std::move(file)), limit_(limit) {}

bool Reader::Fail(std::string message) {
    message_ = std::move(message);
    return false;
}

// Drops the bytes before at_ and adds them to consumed_, so error messages can still give byte
// positions from the start of the file. A record that is only partly read stays at the front of
// the buffer.
bool Reader::Fill() {
    buffer_.erase(0, at_);
    consumed_ += at_;
    at_ = 0;
    size_t old = buffer_.size();
    buffer_.resize(old + kPiece);
    long got = read_(&buffer_[old], kPiece);
    buffer_.resize(old + (got > 0 ? size_t(got) : 0));
    if (got < 0) return Fail("Cannot read " + file_);
    if (got == 0) eof_ = true;
    // The BOM check waits until three bytes are there or the source has ended. It runs only once,
    // so a later EF BB BF is kept as data.
    if (!started_ && (buffer_.size() >= 3 || eof_)) {
        started_ = true;
        if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    }
    return true;
}

// One record from at_ (or an empty line); kNeedMore when the buffer ends
// before the record does and the source has more.
Reader::Status Reader::Parse(size_t *used, std::string *row, size_t *fields, size_t *newlines, bool header) {
    // Next calls this only with bytes past at_, so s[0] exists. On kNeedMore the whole record is
    // parsed again from at_ after the next Fill.
    const char *s = buffer_.data() + at_;
    size_t n = buffer_.size() - at_, i = 0;
    *newlines = 0;
    *fields = 0;
    row->clear();
    if (s[0] == '\n' || s[0] == '\r') {  // an empty line: skipped
        // A CR at the end of the buffer may be followed by an LF in the next piece.
        if (s[0] == '\r' && n < 2 && !eof_) return kNeedMore;
        *used = s[0] == '\r' && n >= 2 && s[1] == '\n' ? 2 : 1;
        *newlines = 1;
        return kEmptyLine;
    }
    auto tooLong = [&](size_t line) {
        Fail("A field longer than " + std::to_string(limit_) + " bytes in " + file_ + ", line " + std::to_string(line));
        return kFailed;
    };
    for (;;) {
        if (i < n && s[i] == '"') {
            // Two bytes are kept for the tag and a one-byte length, and filled in once the field's
            // length is known.
            size_t open = line_ + *newlines, tag = row->size(), length = 0;
            row->append(2, '\0');
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == '"') {
                    // A quote at the end of the buffer may be the first half of a doubled quote.
                    if (i + 1 >= n && !eof_) return kNeedMore;
                    if (i + 1 < n && s[i + 1] == '"') {
                        *row += '"';
                        i += 2;
                    } else {
                        ++i;
                        closed = true;
                        break;
                    }
                } else {
                    if (s[i] == '\n') ++*newlines;
                    *row += s[i++];
                }
                // length counts bytes of the field as decoded, so a doubled quote counts as one.
                if (++length > limit_) return tooLong(open);
            }
            if (!closed) {
                if (!eof_) return kNeedMore;
                Fail("A quote left open in " + file_ + ", line " + std::to_string(open));
                return kFailed;
            }
            if (i >= n && !eof_) return kNeedMore;
            if (i < n && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
                Fail("Text after a closing quote in " + file_ + ", line " + std::to_string(line_ + *newlines));
                return kFailed;
            }
            if (length < 256) {
                (*row)[tag] = char(kText8);
                (*row)[tag + 1] = char(length);
            } else {
                // For 256 bytes or more, three more bytes make room for a 4-byte length after the
                // tag.
                row->insert(tag + 2, 3, '\0');
                (*row)[tag] = char(kText32);
                uint32_t n32 = uint32_t(length);
                std::memcpy(&(*row)[tag + 1], &n32, 4);
            }
        } else {
            size_t start = i;
            while (i < n && s[i] != ',' && s[i] != '\r' && s[i] != '\n')
                if (++i - start > limit_) return tooLong(line_ + *newlines);
            if (i >= n && !eof_) return kNeedMore;
            if (header) PutText(*row, s + start, i - start);
            else PutPlain(*row, s + start, i - start);
        }
        ++*fields;
        if (i < n && s[i] == ',') {
            ++i;
            // After a trailing comma the next byte decides what follows. At end of file, "a,b,"
            // loops once more and adds an empty, NULL third field.
            if (i >= n && !eof_) return kNeedMore;
            continue;
        }
        if (i < n && s[i] == '\r') {
            ++i;
            if (i >= n && !eof_) return kNeedMore;
        }
        if (i < n && s[i] == '\n') ++i;
        ++*newlines;
        *used = i;
        return kRecord;
    }
}

// Sets columns_ to 0 so that Next reads this record in header mode, where every field is stored as
// text, even numbers.
bool Reader::Header(std::vector<std::string> *columns) {
    std::string row;
    columns_ = 0;
    bool got = Next(&row);
    if (!got && message_.empty()) return Fail(file_ + " has no header row");
    if (!got) return false;
    std::vector<Value> values;
    Decode(row, &values);
    columns->clear();
    for (const Value &v : values) columns->emplace_back(v.bytes ? v.bytes : "", v.length);
    return true;
}

bool Reader::Next(std::string *row) {
    bool header = columns_ == 0;
    for (;;) {
        if (!message_.empty()) return false;
        if (at_ >= buffer_.size()) {
            if (eof_) return false;
            if (!Fill()) return false;
            continue;
        }
        size_t used = 0, fields = 0, newlines = 0;
        Status status = Parse(&used, row, &fields, &newlines, header);
        if (status == kFailed) return false;
        if (status == kNeedMore) {
            if (!Fill()) return false;
            continue;
        }
        size_t bad;
        // UTF-8 is checked on the record's raw bytes, and the byte number is counted from 1 at the
        // start of the source.
        if (!IsText(buffer_.data() + at_, used, &bad))
            return Fail(file_ + " is not UTF-8 text (byte " + std::to_string(consumed_ + at_ + bad + 1) + ")");
        size_t recordLine = line_;
        at_ += used;
        line_ += newlines;
        // Empty lines move the line count forward but give no record. The field count is checked
        // against the header, and an error names the line where the record began.
        if (status == kEmptyLine) continue;
        if (header) {
            columns_ = fields;
            return true;
        }
        if (fields != columns_)
            return Fail("Line " + std::to_string(recordLine) + " of " + file_ + " has " + std::to_string(fields) +
                        " fields; the header has " + std::to_string(columns_));
        return true;
    }
}

void Decode(const std::string &row, std::vector<Value> *values) {
    DecodeBytes(row.data(), row.data() + row.size(), values);
}

// Each row is stored as a 4-byte length and then its bytes. A new block is opened when the row
// does not fit, and any space left at the end of the old block stays unused. Each block is a
// separate allocation, so the pointers in rows stay valid as blocks are added.
void Table::Add(const std::string &row) {
    size_t need = 4 + row.size();
    if (blocks.empty() || blockUsed + need > blockSize) {
        blockSize = std::max<size_t>(kPiece, need);
        blocks.emplace_back(new char[blockSize]);
        blockUsed = 0;
    }
    char *at = blocks.back().get() + blockUsed;
    uint32_t n = uint32_t(row.size());
    std::memcpy(at, &n, 4);
    std::memcpy(at + 4, row.data(), row.size());
    blockUsed += need;
    rows.push_back(at);
}

std::string Table::Row(size_t r) const {
    uint32_t n;
    std::memcpy(&n, rows[r], 4);
    return std::string(rows[r] + 4, n);
}

void Table::RowValues(size_t r, std::vector<Value> *values) const {
    uint32_t n;
    std::memcpy(&n, rows[r], 4);
    DecodeBytes(rows[r] + 4, rows[r] + 4 + n, values);
}

size_t Table::Bytes() const {
    size_t n = rows.capacity() * sizeof(const char *);
    for (size_t b = 0; b < blocks.size(); ++b) n += b + 1 == blocks.size() ? blockSize : kPiece;
    return n;
}

// names holds c_str pointers into columns, so columns must not change after Load.
bool Load(Reader &reader, Table *t, std::string *message) {
    if (!reader.Header(&t->columns)) {
        *message = reader.Message();
        return false;
    }
    std::string row;
    while (reader.Next(&row)) t->Add(row);
    if (!reader.Message().empty()) {
        *message = reader.Message();
        return false;
    }
    t->rows.shrink_to_fit();
    t->names.clear();
    for (const auto &c : t->columns) t->names.push_back(c.c_str());
    return true;
}

bool ParseCsv(const std::string &data, const std::string &file, size_t limit, Table *t, std::string *message) {
    size_t at = 0;
    Reader reader(
        [&](char *out, size_t n) {
            // Hands out the string from at onward; a read past the end returns 0, which marks end
            // of file.
            size_t k = std::min(n, data.size() - at);
            std::memcpy(out, data.data() + at, k);
            at += k;
            return long(k);
        },
        file, limit);
    return Load(reader, t, message);
}

// Text and blob bytes are copied into the condition's own string, and value.bytes is pointed at
// that copy.
void Condition::SetValue(const Value &v) {
    value = v;
    hasValue = true;
    if (v.type == VEXA_DB_TEXT || v.type == VEXA_DB_BLOB) {
        bytes.assign(v.bytes ? v.bytes : "", v.length);
        value.bytes = bytes.data();
    }
}

bool Holds(const std::vector<Value> &row, const Condition *c) {
    if (!c) return true;
    if (c->op == VEXA_DB_OP_AND) return Holds(row, c->left.get()) && Holds(row, c->right.get());
    // A missing side of an OR holds, and so the whole OR holds.
    if (c->op == VEXA_DB_OP_OR) {
        // A null side holds.
        if (!c->left || !c->right) return true;
        return Holds(row, c->left.get()) || Holds(row, c->right.get());
    }
    // A condition on a column the table lacks (column -1) never holds.
    if (c->column < 0 || size_t(c->column) >= row.size()) return false;
    return sqlv::Holds(c->op, c->modifier, row[size_t(c->column)], c->value);
}

// Text gives its text hash, and also a number hash when it reads as a number. So a key "5" finds
// rows holding the integer 5 as well as the text "5". NULL and blobs give 0 hashes, which means no
// index lookup. Equal hashes only mark candidates; each value must still be compared.
size_t KeyHashes(const Value &v, uint32_t out[2]) {
    if (v.IsNumber()) {
        out[0] = NumberHash(v);
        return 1;
    }
    if (v.type != VEXA_DB_TEXT) return 0;
    out[0] = Fnv(v.bytes, v.length, 3);
    Value number;
    if (!sqlv::ParseNumber(v.bytes, v.length, &number)) return 1;
    out[1] = NumberHash(number);
    return 2;
}

// Built once for each column and kept in t.indexes. The pairs are sorted by hash and then by row,
// so an equal_range on the hash finds all matching rows. Rows with too few values add nothing.
const std::vector<std::pair<uint32_t, uint32_t>> &Index(Table &t, size_t column) {
    auto found = t.indexes.find(column);
    if (found != t.indexes.end()) return found->second;
    std::vector<std::pair<uint32_t, uint32_t>> index;
    index.reserve(t.rows.size());
    std::vector<Value> values;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        t.RowValues(r, &values);
        uint32_t keys[2];
        size_t n = column < values.size() ? KeyHashes(values[column], keys) : 0;
        for (size_t k = 0; k < n; ++k) index.emplace_back(keys[k], uint32_t(r));
    }
    std::sort(index.begin(), index.end());
    return t.indexes[column] = std::move(index);
}

}  // namespace csv
