#include "csv_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace csv {

namespace {


// Well-formed UTF-8 without NUL bytes.
bool IsText(const std::string &s, size_t *badAt) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (c == 0 || n == 9 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n ? 0 : 1)) {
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

// The type of an unquoted field by its form.
void Classify(const char *p, size_t n, Cell *cell) {
    if (n == 0) {
        cell->type = VEXA_DB_NULL;
        return;
    }
    size_t i = (p[0] == '-' || p[0] == '+') ? 1 : 0, digits = 0, fraction = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    std::string text(p, n);
    // Every integer Int64 holds keeps its digits; only past it a Double.
    errno = 0;
    long long v = i == n && digits > 0 ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if (i == n && digits > 0 && errno != ERANGE) {
        if (v >= INT32_MIN && v <= INT32_MAX) {
            cell->type = VEXA_DB_INTEGER;
            cell->i32 = int32_t(v);
        } else {
            cell->type = VEXA_DB_INT64;
            cell->i64 = v;
        }
        return;
    }
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++fraction;
    }
    if (digits + fraction > 0 && i < n && (p[i] == 'e' || p[i] == 'E')) {
        size_t e = i + 1;
        if (e < n && (p[e] == '-' || p[e] == '+')) ++e;
        size_t start = e;
        while (e < n && p[e] >= '0' && p[e] <= '9') ++e;
        if (e > start) i = e;
    }
    if (i == n && digits + fraction > 0) {
        cell->type = VEXA_DB_DOUBLE;
        cell->d = std::strtod(text.c_str(), nullptr);
        return;
    }
    cell->type = VEXA_DB_TEXT;
}

}  // namespace

bool ParseCsv(const std::string &data, const std::string &file, size_t limit, Table *t, std::string *message) {
    size_t bad;
    if (!IsText(data, &bad)) {
        *message = file + " is not UTF-8 text (byte " + std::to_string(bad + 1) + ")";
        return false;
    }
    size_t i = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, n = data.size();
    size_t line = 1;
    std::vector<Cell> row;
    bool header = true;
    while (i < n) {
        // One record.
        row.clear();
        size_t recordLine = line;
        if (data[i] == '\n' || (data[i] == '\r')) {  // an empty line: skipped
            if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
            ++i;
            ++line;
            continue;
        }
        for (;;) {
            Cell cell{};
            cell.offset = t->arena.size();
            if (i < n && data[i] == '"') {
                size_t open = line;
                ++i;
                bool closed = false;
                while (i < n) {
                    if (data[i] == '"') {
                        if (i + 1 < n && data[i + 1] == '"') {
                            t->arena += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (data[i] == '\n') ++line;
                    t->arena += data[i++];
                    if (t->arena.size() - cell.offset > limit) {
                        *message = "A field longer than " + std::to_string(limit) + " bytes in " + file +
                                   ", line " + std::to_string(open);
                        return false;
                    }
                }
                if (!closed) {
                    *message = "A quote left open in " + file + ", line " + std::to_string(open);
                    return false;
                }
                if (i < n && data[i] != ',' && data[i] != '\r' && data[i] != '\n') {
                    *message = "Text after a closing quote in " + file + ", line " + std::to_string(line);
                    return false;
                }
                cell.type = VEXA_DB_TEXT;
            } else {
                size_t start = i;
                while (i < n && data[i] != ',' && data[i] != '\r' && data[i] != '\n') ++i;
                if (i - start > limit) {
                    *message = "A field longer than " + std::to_string(limit) + " bytes in " + file +
                               ", line " + std::to_string(line);
                    return false;
                }
                t->arena.append(data, start, i - start);
                Classify(data.data() + start, i - start, &cell);
            }
            cell.length = uint32_t(t->arena.size() - cell.offset);
            row.push_back(cell);
            if (i < n && data[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && data[i] == '\r') ++i;
            if (i < n && data[i] == '\n') ++i;
            ++line;
            break;
        }
        if (header) {
            for (const Cell &c : row) t->columns.emplace_back(t->arena.data() + c.offset, c.length);
            t->arena.clear();
            header = false;
            continue;
        }
        if (row.size() != t->columns.size()) {
            *message = "Line " + std::to_string(recordLine) + " of " + file + " has " + std::to_string(row.size()) +
                       " fields; the header has " + std::to_string(t->columns.size());
            return false;
        }
        t->cells.insert(t->cells.end(), row.begin(), row.end());
        ++t->rows;
    }
    if (header) {
        *message = file + " has no header row";
        return false;
    }
    for (const auto &c : t->columns) t->names.push_back(c.c_str());
    return true;
}

// A NaN would compare equal to every number (neither less nor greater):
// "nan" is compared as the text it is.
bool ParseNumber(const std::string &s, double *out) {
    if (s.empty()) return false;
    char *end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && *out == *out;
}

namespace {

unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool Like(const char *text, size_t tn, const char *pattern, size_t pn) {
    size_t t = 0, p = 0, starP = SIZE_MAX, starT = 0;
    while (t < tn) {
        if (p < pn && pattern[p] == '%') {
            starP = ++p;
            starT = t;
        } else if (p < pn && (pattern[p] == '_' || Fold(pattern[p]) == Fold(text[t]))) {
            ++p;
            ++t;
        } else if (starP != SIZE_MAX) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '%') ++p;
    return p == pn;
}

}  // namespace

bool CellNumber(const Cell &c, double *out) {
    switch (c.type) {
    case VEXA_DB_INTEGER: *out = c.i32; return true;
    case VEXA_DB_INT64: *out = double(c.i64); return true;
    case VEXA_DB_DOUBLE: *out = c.d; return true;
    default: return false;
    }
}

bool Holds(const Table &t, size_t row, const Condition *c) {
    if (!c) return true;
    if (c->op == VEXA_DB_OP_AND) return Holds(t, row, c->left.get()) && Holds(t, row, c->right.get());
    if (c->op == VEXA_DB_OP_OR) {
        // A null side holds.
        if (!c->left || !c->right) return true;
        return Holds(t, row, c->left.get()) || Holds(t, row, c->right.get());
    }
    if (c->column < 0) return false;
    const Cell &cell = t.At(row, size_t(c->column));
    if (c->op == VEXA_DB_OP_IS_NULL) return cell.type == VEXA_DB_NULL;
    if (c->op == VEXA_DB_OP_IS_NOT_NULL) return cell.type != VEXA_DB_NULL;
    if (cell.type == VEXA_DB_NULL) return false;
    const char *text = t.TextOf(cell);
    std::string folded;
    if (c->modifier == VEXA_DB_MOD_UPPER || c->modifier == VEXA_DB_MOD_LOWER) {
        folded.assign(text, cell.length);
        for (char &ch : folded) {
            if (c->modifier == VEXA_DB_MOD_UPPER && ch >= 'a' && ch <= 'z') ch = char(ch - 32);
            if (c->modifier == VEXA_DB_MOD_LOWER && ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
        }
        text = folded.data();
    }
    if (c->op == VEXA_DB_OP_LIKE || c->op == VEXA_DB_OP_NOT_LIKE)
        return Like(text, cell.length, c->value.data(), c->value.size()) == (c->op == VEXA_DB_OP_LIKE);
    int cmp;
    double x, y;
    if (CellNumber(cell, &x) && ParseNumber(c->value, &y)) {
        cmp = x < y ? -1 : x > y;
    } else {
        int r = std::memcmp(text, c->value.data(), std::min<size_t>(cell.length, c->value.size()));
        cmp = r ? (r < 0 ? -1 : 1) : (cell.length < c->value.size() ? -1 : cell.length > c->value.size());
    }
    switch (c->op) {
    case VEXA_DB_OP_EQ: return cmp == 0;
    case VEXA_DB_OP_LT: return cmp < 0;
    case VEXA_DB_OP_GT: return cmp > 0;
    case VEXA_DB_OP_LE: return cmp <= 0;
    case VEXA_DB_OP_GE: return cmp >= 0;
    default: return cmp != 0;
    }
}


}  // namespace csv
