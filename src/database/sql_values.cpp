// Typed SQL values: reading numbers, ordering, condition tests and LIKE
// (sql_values.h).  Shared by the runtime and the CSV engine plugin.
#include "database/sql_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa::sqlv {

namespace {

// Copies through memcpy, so a value can be read from a byte buffer of any alignment without
// breaking aliasing rules.
template <class T>
T Load(const void *data) {
    T x;
    std::memcpy(&x, data, sizeof x);
    return x;
}

int Sign(int64_t x, int64_t y) { return x < y ? -1 : x > y; }

// An Int64 against a Double by exact value: the double's whole part is
// compared as an integer (SQLite's way), then the fraction decides.
int IntDouble(int64_t i, double r) {
    if (r != r) return 1;  // NaN sorts below every number
    // The range checks come before the cast below, since converting a double outside int64's range
    // is undefined. Values under -2^63 sit below every Int64, and values from 2^63 up sit above
    // every Int64.
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    int64_t y = int64_t(r);  // truncated: exact for |r| < 2^63
    if (i != y) return Sign(i, y);
    double fraction = r - double(y);  // exact: y is r's whole part
    // Worked: i = -3 and r = -3.5 truncate to y = -3 with fraction -0.5, so 1, because -3 lies
    // above -3.5. With i = -4 the whole parts already differ and Sign gives -1.
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

// Two NaNs are equal and a NaN sorts below every other double, matching IntDouble, so the order
// stays total.
int Doubles(double x, double y) {
    bool nx = x != x, ny = y != y;
    if (nx || ny) return nx == ny ? 0 : nx ? -1 : 1;
    return x < y ? -1 : x > y;
}

// Currency (units of 1/10,000) against a whole number, exactly.
int CurrencyInt(int64_t units, int64_t i) {
    // Division and remainder truncate toward zero, so rest carries the sign. Units -15000 are
    // whole -1 and rest -5000, which against i = -1 gives -1, since -1.5 is below -1.
    int64_t whole = units / 10000, rest = units % 10000;
    if (whole != i) return Sign(whole, i);
    return rest > 0 ? 1 : rest < 0 ? -1 : 0;
}

int CurrencyDouble(int64_t units, double r) {
    // Same NaN and range rules as IntDouble, for the same reasons.
    if (r != r) return 1;
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    int64_t whole = units / 10000, y = int64_t(r);
    if (whole != y) return Sign(whole, y);
    // Same whole part (both truncated toward zero): the fractions decide.
    double fraction = (r - double(y)) * 10000, rest = double(units % 10000);
    // Worked: units 15000 (1.5) against r = 1.25 have whole parts of 1 on both sides, fraction
    // 2500 and rest 5000, so 1.
    return rest < fraction ? -1 : rest > fraction;
}

// BOOLEAN is in the whole-number group because FromBytes stores it in i as 0 or 1, so TRUE equals
// 1.
bool IsWhole(uint8_t t) { return t == VEXA_DB_BOOLEAN || t == VEXA_DB_INTEGER || t == VEXA_DB_INT64; }

int Numbers(const Value &a, const Value &b) {
    if (IsWhole(a.type) && IsWhole(b.type)) return Sign(a.i, b.i);
    if (a.type == VEXA_DB_DOUBLE && b.type == VEXA_DB_DOUBLE) return Doubles(a.d, b.d);
    if (a.type == VEXA_DB_CURRENCY && b.type == VEXA_DB_CURRENCY) return Sign(a.i, b.i);
    // A whole number against a Currency reuses CurrencyInt with the sides swapped and the sign
    // flipped.
    if (IsWhole(a.type)) return b.type == VEXA_DB_DOUBLE ? IntDouble(a.i, b.d) : -CurrencyInt(b.i, a.i);
    // A Double or Currency against a whole number swaps the operands so the line above handles it.
    // The recursion goes at most one level.
    if (IsWhole(b.type)) return -Numbers(b, a);
    // A Double and a Currency.
    return a.type == VEXA_DB_CURRENCY ? CurrencyDouble(a.i, b.d) : -CurrencyDouble(b.i, a.d);
}

// Groups types into the order Compare uses. Anything unlisted, blobs included, lands in group 4
// and compares by its bytes.
int Rank(uint8_t type) {
    switch (type) {
    case VEXA_DB_NULL: return 0;
    case VEXA_DB_BOOLEAN:
    case VEXA_DB_INTEGER:
    case VEXA_DB_INT64:
    case VEXA_DB_DOUBLE:
    case VEXA_DB_CURRENCY: return 1;
    case VEXA_DB_DATE:
    case VEXA_DB_TIME:
    case VEXA_DB_TIMESTAMP: return 2;
    case VEXA_DB_TEXT: return 3;
    default: return 4;
    }
}

int Bytes(const char *a, size_t an, const char *b, size_t bn) {
    // memcmp runs only when both sides have bytes, since an empty value may carry a null pointer.
    // When one value is a prefix of the other, the shorter sorts first, so "ab" is below "abc".
    int r = an && bn ? std::memcmp(a, b, an < bn ? an : bn) : 0;
    if (r) return r < 0 ? -1 : 1;
    return an < bn ? -1 : an > bn;
}

// Only ASCII letters fold. Bytes of multibyte UTF-8 characters pass unchanged and must match
// exactly.
unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The bytes of the UTF-8 character at `at` (1 for a stray byte).
size_t CharLength(const char *s, size_t at, size_t n) {
    unsigned char c = s[at];
    // The lead byte sets the expected length, and only continuation bytes present before n are
    // counted. A cut or broken sequence therefore yields fewer bytes, and the result is never
    // below 1, which keeps Like advancing.
    size_t want = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4, k = 1;
    while (k < want && at + k < n && (static_cast<unsigned char>(s[at + k]) & 0xC0) == 0x80) ++k;
    return k;
}

void Append(std::string &out, const char *format, long long a, long long b, long long c) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    out += buf;
}

}  // namespace

bool Value::IsNumber() const { return Rank(type) == 1; }

Value Int(int64_t x) {
    Value v;
    v.type = VEXA_DB_INT64;
    v.i = x;
    return v;
}

Value Real(double x) {
    Value v;
    v.type = VEXA_DB_DOUBLE;
    v.d = x;
    return v;
}

Value Text(const char *bytes, size_t length) {
    Value v;
    v.type = VEXA_DB_TEXT;
    v.bytes = bytes;
    v.length = length;
    return v;
}

Value FromBytes(uint8_t type, const void *data, size_t length) {
    Value v;
    // The type is set only at the end, so each early return yields a NULL value. A null pointer is
    // accepted only with length zero.
    if (!data && length) return v;
    switch (type) {
    case VEXA_DB_BOOLEAN:
        if (length < 1) return v;
        // Any nonzero byte reads as TRUE (1).
        v.i = *static_cast<const uint8_t *>(data) != 0;
        break;
    case VEXA_DB_INTEGER:
        if (length < 4) return v;
        v.i = Load<int32_t>(data);
        break;
    case VEXA_DB_INT64:
    case VEXA_DB_CURRENCY:
        if (length < 8) return v;
        v.i = Load<int64_t>(data);
        break;
    case VEXA_DB_DOUBLE:
        if (length < 8) return v;
        v.d = Load<double>(data);
        break;
    case VEXA_DB_DATE: {
        if (length < sizeof(VexaDBDate)) return v;
        auto d = Load<VexaDBDate>(data);
        // Dates are scaled to yyyymmdd000000 so a DATE and a TIMESTAMP sit on one scale, and
        // Compare orders them with a plain integer comparison.
        v.i = ((int64_t(d.year) * 100 + d.month) * 100 + d.day) * 1000000;
        break;
    }
    case VEXA_DB_TIME: {
        if (length < sizeof(VexaDBTime)) return v;
        auto t = Load<VexaDBTime>(data);
        // A TIME is hhmmss with no date part, so against a DATE or TIMESTAMP it orders below any
        // moment with a nonzero year.
        v.i = (int64_t(t.hour) * 100 + t.minute) * 100 + t.second;
        break;
    }
    case VEXA_DB_TIMESTAMP: {
        if (length < sizeof(VexaDBTimestamp)) return v;
        auto s = Load<VexaDBTimestamp>(data);
        v.i = ((int64_t(s.year) * 100 + s.month) * 100 + s.day) * 1000000 + (int64_t(s.hour) * 100 + s.minute) * 100 +
              s.second;
        break;
    }
    case VEXA_DB_NULL: return v;
    default:  // text, blobs and types this file does not know: bytes
        // Text and other byte types are borrowed: the value points into the caller's buffer, which
        // must outlive it.
        v.bytes = static_cast<const char *>(data);
        v.length = length;
        break;
    }
    v.type = type;
    return v;
}

bool ParseNumber(const char *s, size_t n, Value *out) {
    size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t digitsAt = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    size_t digits = i - digitsAt, fraction = 0;
    bool whole = true;
    if (i < n && s[i] == '.') {
        whole = false;
        size_t at = ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        fraction = i - at;
    }
    // A number needs at least one digit before or after the point, so "+", "." and "-." are
    // rejected while "5." and ".5" are accepted.
    if (digits + fraction == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t at = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        // An exponent marker needs digits, so "1e" and "1e+" are rejected.
        if (i == at) return false;
    }
    // Trailing bytes of any kind, spaces included, reject the text.
    if (i != n) return false;
    if (whole) {
        // Accumulated as the magnitude; -2^63 is the one magnitude past INT64_MAX that fits.
        uint64_t m = 0, limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        bool fits = true;
        for (size_t k = digitsAt; k < digitsAt + digits && fits; ++k) {
            unsigned d = unsigned(s[k] - '0');
            // Overflow is tested before multiplying. With limit INT64_MAX and m =
            // 922337203685477580, a last digit 7 fits but 8 does not, so "9223372036854775808"
            // falls through to a DOUBLE, while "-9223372036854775808" fits its larger limit.
            if (m > (limit - d) / 10) fits = false;
            else m = m * 10 + d;
        }
        if (fits) {
            *out = Int(negative ? int64_t(0 - m) : int64_t(m));
            return true;
        }
    }
    // strtod needs a terminated string and s need not have one, so it reads a copy. Texts with a
    // point or exponent, and whole numbers too large for INT64, come here, so "1.0" is a DOUBLE.
    std::string copy(s, n);
    *out = Real(std::strtod(copy.c_str(), nullptr));
    return true;
}

int Compare(const Value &a, const Value &b) {
    // Values of different rank order by rank alone, so any number is below any text and any text
    // below any blob.
    int ra = Rank(a.type), rb = Rank(b.type);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: return Numbers(a, b);
    // Moments compare by their packed integer from FromBytes.
    case 2: return Sign(a.i, b.i);
    default: return Bytes(a.bytes, a.length, b.bytes, b.length);
    }
}

std::string TextOf(const Value &v) {
    std::string out;
    switch (v.type) {
    case VEXA_DB_NULL: break;
    case VEXA_DB_BOOLEAN:
    case VEXA_DB_INTEGER:
    case VEXA_DB_INT64: out = std::to_string(v.i); break;
    case VEXA_DB_DOUBLE: {
        // SQLite's form ("%!.17g"): the fewest digits, up to 17, that read
        // back as the same double; a point in every real; an exponent only
        // below 1e-4 or from 1e17.
        if (v.d != v.d) return "NaN";
        if (v.d > 1.7976931348623157e308 || v.d < -1.7976931348623157e308) return v.d > 0 ? "Inf" : "-Inf";
        char buf[48];
        // Keeps the first of 15, 16 or 17 significant digits that reads back to the same double.
        // If neither 15 nor 16 does, the loop ends on the 17-digit form.
        for (int digits = 15; digits <= 17; ++digits) {
            std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v.d);
            if (std::strtod(buf, nullptr) == v.d) break;
        }
        // buf: [-]d.ddddde[+-]xx
        const char *p = buf;
        if (*p == '-') out += *p++;
        std::string mantissa;
        for (; *p && *p != 'e'; ++p)
            if (*p != '.') mantissa += *p;
        // mantissa now holds the digits without the point; exponent is the power of ten of the
        // first digit.
        int exponent = std::atoi(p + 1);
        while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
        // Worked: 1e20 gives mantissa "1" and exponent 20, so "1.0e+20"; 1e-5 gives "1.0e-05".
        if (exponent < -4 || exponent > 16) {
            out += mantissa[0];
            out += '.';
            out += mantissa.size() > 1 ? mantissa.substr(1) : "0";
            char e[8];
            std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
            out += e;
        } else if (exponent < 0) {
            // Worked: 0.001 has exponent -3, so two zeros follow "0." before the digits, giving
            // "0.001".
            out += "0." + std::string(size_t(-exponent - 1), '0') + mantissa;
        } else {
            size_t whole = size_t(exponent) + 1;
            // Worked: 100.0 has mantissa "1" and exponent 2, so whole = 3, padded to "100" plus
            // ".0". 1.5 has mantissa "15" and exponent 0 and splits to "1.5".
            if (mantissa.size() <= whole) out += mantissa + std::string(whole - mantissa.size(), '0') + ".0";
            else out += mantissa.substr(0, whole) + "." + mantissa.substr(whole);
        }
        break;
    }
    case VEXA_DB_CURRENCY: {
        // Takes the magnitude in unsigned arithmetic so INT64_MIN negates without overflow.
        uint64_t m = v.i < 0 ? 0 - uint64_t(v.i) : uint64_t(v.i);
        out = (v.i < 0 ? "-" : "") + std::to_string(m / 10000);
        if (m % 10000) {
            char buf[8];
            std::snprintf(buf, sizeof buf, ".%04u", unsigned(m % 10000));
            out += buf;
            while (out.back() == '0') out.pop_back();
        }
        break;
    }
    case VEXA_DB_DATE:
    case VEXA_DB_TIMESTAMP: {
        // Undoes the yyyymmddhhmmss packing; a DATE has time 0.
        int64_t date = v.i / 1000000, time = v.i % 1000000;
        if (date == 0) out = "0-00-00";
        else Append(out, "%04lld-%02lld-%02lld", date / 10000, date / 100 % 100, date % 100);
        if (v.type == VEXA_DB_TIMESTAMP) {
            out += ' ';
            Append(out, "%02lld:%02lld:%02lld", time / 10000, time / 100 % 100, time % 100);
        }
        break;
    }
    case VEXA_DB_TIME: Append(out, "%02lld:%02lld:%02lld", v.i / 10000, v.i / 100 % 100, v.i % 100); break;
    // Text and blobs are copied; null bytes give an empty string.
    default: out.assign(v.bytes ? v.bytes : "", v.length); break;
    }
    return out;
}

bool Like(const char *text, size_t tn, const char *pattern, size_t pn) {
    // starP is the pattern position just after the latest %, or SIZE_MAX while there is none.
    // starT is where the text resumed after that %.
    size_t t = 0, p = 0, starP = SIZE_MAX, starT = 0;
    while (t < tn) {
        if (p < pn && pattern[p] == '%') {
            starP = ++p;
            starT = t;
        } else if (p < pn && pattern[p] == '_') {
            ++p;
            t += CharLength(text, t, tn);
        } else if (p < pn && Fold(pattern[p]) == Fold(text[t])) {
            ++p;
            ++t;
        } else if (starP != SIZE_MAX) {
            // On a mismatch after a %, the % takes one more character and matching restarts after
            // it. Worked: text "abc" with pattern "a%c" matches 'a', records % at text 1, fails
            // 'c' on 'b', lets % take "b", then matches 'c', so true.
            p = starP;
            starT += CharLength(text, starT, tn);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '%') ++p;
    return p == pn;
}

bool Holds(uint32_t op, uint32_t modifier, const Value &column, const Value &value) {
    // IS NULL and IS NOT NULL are decided before the NULL check below, which makes every other
    // operator false on NULL.
    if (op == VEXA_DB_OP_IS_NULL) return column.IsNull();
    if (op == VEXA_DB_OP_IS_NOT_NULL) return !column.IsNull();
    if (column.IsNull() || value.IsNull()) return false;
    Value col = column;
    std::string folded;
    // upper()/lower() fold the ASCII letters of a TEXT column on a copy, and folded stays in scope
    // as long as col points into it. Other types are left as they are.
    if ((modifier == VEXA_DB_MOD_UPPER || modifier == VEXA_DB_MOD_LOWER) && col.type == VEXA_DB_TEXT) {
        folded.assign(col.bytes ? col.bytes : "", col.length);
        for (char &ch : folded) {
            if (modifier == VEXA_DB_MOD_UPPER && ch >= 'a' && ch <= 'z') ch = char(ch - 32);
            if (modifier == VEXA_DB_MOD_LOWER && ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
        }
        col = Text(folded.data(), folded.size());
    }
    if (op == VEXA_DB_OP_LIKE || op == VEXA_DB_OP_NOT_LIKE) {
        // A non-text side is written out by TextOf, so LIKE sees 1.5 as "1.5"; a text side is
        // passed in place.
        std::string t = col.type == VEXA_DB_TEXT ? std::string() : TextOf(col);
        std::string p = value.type == VEXA_DB_TEXT ? std::string() : TextOf(value);
        bool m = Like(col.type == VEXA_DB_TEXT ? col.bytes : t.data(), col.type == VEXA_DB_TEXT ? col.length : t.size(),
                      value.type == VEXA_DB_TEXT ? value.bytes : p.data(),
                      value.type == VEXA_DB_TEXT ? value.length : p.size());
        // NOT LIKE is the inverse of the match.
        return m == (op == VEXA_DB_OP_LIKE);
    }
    // A text that reads as a number is that number, on either side (as in
    // a column of numeric affinity), so which side a value stands on, or
    // which table of a join comes first, changes nothing.
    Value left = col, right = value, number;
    // Worked: column text "10" against Int(9) reads as 10 and compares greater, while a text such
    // as "abc" stays text.
    if (left.type == VEXA_DB_TEXT && ParseNumber(left.bytes, left.length, &number)) left = number;
    if (right.type == VEXA_DB_TEXT && ParseNumber(right.bytes, right.length, &number)) right = number;
    int cmp;
    // A moment against a text that is not a number compares by the moment's written form, so a
    // DATE compares as its "yyyy-mm-dd" bytes.
    if (Rank(left.type) == 2 && right.type == VEXA_DB_TEXT) {
        std::string t = TextOf(left);
        cmp = Bytes(t.data(), t.size(), right.bytes, right.length);
    } else if (Rank(right.type) == 2 && left.type == VEXA_DB_TEXT) {
        std::string t = TextOf(right);
        cmp = Bytes(left.bytes, left.length, t.data(), t.size());
    } else {
        // Otherwise the total order decides, so a number against a non-numeric text is always
        // less.
        cmp = Compare(left, right);
    }
    switch (op) {
    case VEXA_DB_OP_EQ: return cmp == 0;
    case VEXA_DB_OP_LT: return cmp < 0;
    case VEXA_DB_OP_GT: return cmp > 0;
    case VEXA_DB_OP_LE: return cmp <= 0;
    case VEXA_DB_OP_GE: return cmp >= 0;
    case VEXA_DB_OP_NE: return cmp != 0;
    // Unknown operator codes hold for nothing.
    default: return false;
    }
}

}  // namespace vexa::sqlv
