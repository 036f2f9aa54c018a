// CSV files through the CSV engine: tables generated along RFC 4180 (quoted
// fields with doubled quotes, commas and line ends inside, CR / LF / CR LF
// mixes, empty lines, a BOM, numbers at the edges of Integer, Int64 and
// Double, very long fields), often broken afterwards (quotes left open,
// ragged rows, bytes that are not text, NULs, cuts).  Each file is written
// to a scratch folder and read with SELECT, with and without a WHERE the
// engine is handed.  A file gives rows or Nil with code 2 and one of the
// engine's messages; a file left whole gives the rows, the texts and the
// counts a model of the generated rows expects.  The host build (no
// runtime there) hands the bytes to the engine's parser and condition test
// directly, against the same model.
#ifndef VEXA_FUZZ_NATIVE
#include <direct.h>
#include <process.h>
#endif

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csv_engine.h"
#include "csv_table.h"
#include "fuzz.h"
#ifndef VEXA_FUZZ_NATIVE
#include "database/database.h"
#include "fuzz_text.h"
#include "object/objects_api.h"
#include "process/exports.h"
#endif

namespace fuzz {

namespace {

// Generates CSV tables together with a model of the fields written, breaks half of them, and
// checks how the CSV engine reads them. The host build calls csv::ParseCsv and csv::Holds
// directly. The runtime build writes the bytes to f.csv in a per-process scratch folder and reads
// them with SQL SELECT through Query. A broken table must either read or fail with a known
// message, and a condition on it may match no more rows than it has. A whole table must give the
// model's row and column counts, its texts, numbers and NULLs, and the row counts that ModelHolds
// predicts for a comparison. Field pairs a value's bytes as written with its unquoted text and its
// kind.
struct Field {
    std::string raw;   // as written in the file
    std::string text;  // the value's text (quotes undone)
    enum Kind { Null, Number, Text } kind = Text;
    bool canonical = false;  // an integer written as its own decimal: reads back as written
};

// The edges of 32-bit, unsigned 32-bit and 64-bit integers, one past each edge, and far beyond.
// "-0", "+7" and "007" read as numbers but are not canonical.
const char *const kIntegers[] = {
    "0", "-0", "1", "-1", "+7", "007", "2147483647", "-2147483648", "2147483648", "-2147483649",
    "4294967295", "999999999999999999", "-999999999999999999", "9223372036854775807", "-9223372036854775808",
    "9223372036854775808", "-9223372036854775809", "18446744073709551615", "123456789012345678901234567890",
};
// Overflow (1e309), the smallest subnormal, underflow to zero (1e-400), a signed zero and forms
// with digits on only one side of the point.
const char *const kDoubles[] = {"2.5",    "-1e2",     ".5",         "5.",    "1E+5",     "1e308",   "1.7976931348623157e308",
                                "1e309",  "-1e309",   "4.9e-324",   "1e-400", "0.0",     "-0.0",    "3.14159265358979323846"};
// Words that come close to numbers but fail ParsesAsNumber ("nan", "inf", "0x10", "1e", "-", "."),
// plus a few non-ASCII texts; all stay text.
const char *const kPlain[] = {"abc", "x y", "nan", "inf", "NaN", "Infinity", "0x10", "1e", "-", "+", ".", "e5",
                              "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a'b", "1 2", "1-2"};
// Pieces that force quoting: commas, quotes, each kind of line end and spaces. The empty piece
// lets a quoted field be empty.
const char *const kQuotedPieces[] = {"a", "b c", ",", "\"", "\"\"", "\n", "\r\n", "\r", "'", "5", "-1", " ", "\xC3\xA9",
                                     "x,y", ""};

// Wraps the text in quotes and doubles each quote inside, so a"b becomes "a""b".
std::string Quote(const std::string &text) {
    std::string s = "\"";
    for (char c : text) s += c == '"' ? std::string("\"\"") : std::string(1, c);
    return s + "\"";
}

// The decimal form std::to_string gives, which MakeField uses as the test of a canonical integer.
std::string Canonical(long long v) { return std::to_string(v); }

// Draws 0..5, or 0..6 when allowEmpty is set; 6 falls to the default case, a Null field whose raw
// bytes are empty.
Field MakeField(Rng &rng, bool allowEmpty, bool allowLong) {
    Field f;
    switch (rng.Below(allowEmpty ? 7 : 6)) {
    case 0: {  // an integer of any size
        f.kind = Field::Number;
        if (rng.OneIn(2)) {
            f.raw = rng.Pick(kIntegers);
        } else {
            // A right shift of 0 to 63 bits spreads magnitudes from full 64-bit values down to 0;
            // for example, a shift of 60 leaves 0 to 15.
            long long v = (long long)(rng.Next() >> rng.Below(64));
            f.raw = Canonical(rng.OneIn(2) ? -v : v);
        }
        // errno is cleared so that ERANGE can come only from this parse. "007" parses to 7, which
        // prints as "7", so it is not canonical. "9223372036854775808" sets ERANGE, so it is not
        // canonical either.
        errno = 0;
        long long v = std::strtoll(f.raw.c_str(), nullptr, 10);
        f.canonical = errno == 0 && Canonical(v) == f.raw;
        f.text = f.raw;
        break;
    }
    case 1:
        f.kind = Field::Number;
        f.raw = f.text = rng.Pick(kDoubles);
        break;
    case 2:
        f.raw = f.text = rng.Pick(kPlain);
        break;
    case 3:
    case 4: {  // quoted: always text
        // A rare field of 1000 to 300000 copies of one of five characters. It is made only when
        // allowLong is set, that is, in tables of fewer than 12 rows.
        if (allowLong && rng.OneIn(40)) {
            f.text.assign(rng.Range(1000, 300000), "qZ,\"\n"[rng.Below(5)]);
        } else {
            // With n = 0 the field is "", an empty quoted text that must read as empty text and
            // not as NULL.
            int n = rng.Below(6);
            for (int i = 0; i < n; ++i) f.text += rng.Pick(kQuotedPieces);
        }
        f.raw = Quote(f.text);
        break;
    }
    // The kind stays Text: the quotes keep the digits a string, and ModelHolds still compares that
    // string by its numeric value.
    case 5:  // a number kept as text by its quotes
        f.text = rng.Pick(kIntegers);
        f.raw = Quote(f.text);
        break;
    default:
        f.kind = Field::Null;
        break;
    }
    return f;
}

// columns matches the header; each row holds exactly columns fields, in file order.
struct Model {
    size_t columns = 0;
    std::vector<std::vector<Field>> rows;
};

const char *const kEnds[] = {"\n", "\r\n", "\r"};

// The header is c1..cN, sometimes quoted, behind a BOM one time in six. Each record is preceded by
// end(), which writes one line end and sometimes blank lines. Half the files also get a line end
// after the last record.
std::string MakeFile(Rng &rng, Model &m) {
    m.columns = rng.Range(1, 5);
    m.rows.clear();
    std::string file = rng.OneIn(6) ? "\xEF\xBB\xBF" : "";
    auto end = [&] {
        file += rng.Pick(kEnds);
        while (rng.OneIn(8)) file += rng.Pick(kEnds);  // empty lines between records
    };
    for (size_t c = 0; c < m.columns; ++c) {
        std::string name = "c" + std::to_string(c + 1);
        file += (c ? "," : "") + (rng.OneIn(4) ? Quote(name) : name);
    }
    // One table in ten has 100 to 2000 rows; the others have 0 to 11, and only those may hold long
    // fields.
    int rows = rng.OneIn(10) ? rng.Range(100, 2000) : rng.Below(12);
    for (int r = 0; r < rows; ++r) {
        end();
        std::vector<Field> row;
        for (size_t c = 0; c < m.columns; ++c) {
            // A one-column row of one empty field would be an empty line.
            row.push_back(MakeField(rng, m.columns > 1, rows < 12));
            file += (c ? "," : "") + row.back().raw;
        }
        m.rows.push_back(std::move(row));
    }
    if (rng.OneIn(2)) end();
    return file;
}

const char *const kBreaks[] = {"\"", ",", "\r", "\n", "\r\n", "\"\"", "\xEF\xBB\xBF", "\xFF", "\xC3", "\xED\xA0\x80"};

// Applies 1 to 4 edits: a cut, an inserted break piece, a NUL, an erase of 1 to 8 bytes, a rare
// run of 1 MiB or more of x or quote past the 1048576-byte field limit, or one round of Mutate.
void Break(Rng &rng, std::string &s) {
    int rounds = rng.Range(1, 4);
    for (int r = 0; r < rounds; ++r) {
        // at ranges over 0..size, so an insert can also land at the very end.
        uint32_t at = rng.Below(uint32_t(s.size()) + 1);
        switch (rng.Below(6)) {
        case 0: s.resize(at); break;
        case 1: s.insert(at, rng.Pick(kBreaks)); break;
        case 2: s.insert(at, 1, '\0'); break;
        case 3:
            if (at < s.size()) s.erase(at, rng.Range(1, 8));
            break;
        case 4:
            if (rng.OneIn(8)) s.insert(at, std::string((1 << 20) + rng.Below(3), "x\""[rng.Below(2)]));
            break;
        default: {
            std::vector<uint8_t> b(s.begin(), s.end());
            Mutate(rng, b, 1);
            s.assign(b.begin(), b.end());
            break;
        }
        }
    }
}

// Matched anywhere in a message with find. "f.csv" is the name both builds give the table.
const char *const kMessages[] = {" is not UTF-8 text (byte ", "A quote left open in f.csv, line ",
                                 "Text after a closing quote in f.csv, line ", "A field longer than 1048576 bytes in f.csv",
                                 "f.csv has no header row", "Line "};

// The runtime's messages for a statement over a header it cannot use.
const char *const kRuntimeMessages[] = {"Invalid column name", "Unknown column: ", "Invalid table f"};

// True when any engine fragment occurs anywhere in m.
bool KnownMessage(const std::string &m) {
    for (const char *k : kMessages)
        if (m.find(k) != std::string::npos) return true;
    return false;
}

#ifndef VEXA_FUZZ_NATIVE
// Matches only at the start of m, unlike KnownMessage.
bool RuntimeMessage(const std::string &m) {
    for (const char *k : kRuntimeMessages)
        if (m.compare(0, std::strlen(k), k) == 0) return true;
    return false;
}

// Empty until Database runs; WriteTable depends on it, so Run calls Database first.
std::string gFolder;

// The static initializer runs once per process: it registers the CSV engine, makes the scratch
// folder, creates a Database object and points its databaseName at the folder.
VexaObject *Database() {
    static VexaObject *db = [] {
        CSVRegister(vexa::LookupEntryPoint);
        // Without TEMP the folder goes under the current directory.
        const char *temp = std::getenv("TEMP");
        // One folder per run: runs side by side must not share the file.
        gFolder = std::string(temp ? temp : ".") + "\\vexa_fuzz_csv_" + std::to_string(_getpid());
        _mkdir(gFolder.c_str());
        RuntimeInitExternalClasses();
        vexa::StringRef name(StringFromCString("Database"));
        VexaObject *d = RuntimeNewObject(RuntimeLookupClass(name.get()));
        CSVDatabaseConstructor(d);
        vexa::StringRef path(StringFromCString(gFolder.c_str()));
        stringSetter(d, offsetof(vexa::DatabaseObject, databaseName), path.get());
        return d;
    }();
    return db;
}

// nil stays true unless a record set came back. rows keeps at most keep rows, while count counts
// all of them.
struct Result {
    bool nil = true;
    int32_t code = 0;
    std::string message;
    std::vector<std::vector<std::string>> rows;  // capped
    size_t count = 0;
    int32_t columns = 0;
};

// The error code and message are read before rs is checked, so a Nil result carries them. With
// keep 0 the rows are only counted.
Result Query(const std::string &sql, size_t keep) {
    VexaObject *db = Database();
    Result r;
    vexa::StringRef text(vexa::StringCreate(sql.data(), uint32_t(sql.size()), VEXA_ENC_UTF8));
    VexaObject *rs = databaseSQLSelect(db, text.get());
    r.code = databaseErrorCodeGetter(db, 0);
    vexa::StringRef message(databaseErrorStringGetter(db, 0));
    r.message = BytesOf(message.get());
    if (!rs) return r;
    r.nil = false;
    r.columns = cursorFieldCount(rs, 0);
    while (!cursorEOFGetter(rs, 0)) {
        if (r.count < keep) {
            std::vector<std::string> row;
            // Columns are addressed from 1 up to the field count.
            for (int32_t c = 1; c <= r.columns; ++c) {
                VexaObject *f = cursorGetFieldByIndex(rs, c);
                FUZZ_CHECK(f != nullptr, "every column has a field");
                vexa::StringRef s(CursorFieldConvertToString(f));
                // A null string is stored as an empty one, which is how an empty field reads.
                row.push_back(s.get() ? BytesOf(s.get()) : std::string());
                RuntimeUnlockObject(f);
            }
            r.rows.push_back(std::move(row));
        }
        ++r.count;
        cursorMoveNext(rs);
    }
    RuntimeUnlockObject(rs);
    return r;
}

// Binary mode keeps line ends byte for byte; each input overwrites f.csv.
void WriteTable(const std::string &bytes) {
    FILE *f = std::fopen((gFolder + "\\f.csv").c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "the scratch file opens");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

#endif

// The engine's comparison as the model sees it.  A number's value: a
// whole number that fits in 64 bits exactly (a long double holds it), any
// other as the nearest double; only the plain numeric form reads as one.
bool ParsesAsNumber(const std::string &s, long double *out) {
    // Accepts an optional sign, digits, an optional point with digits, and an optional exponent
    // with at least one digit. There must be a digit somewhere before the exponent, so ".5" and
    // "5." pass while ".", "1e" and "e5" fail.
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0, fraction = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    bool whole = true;
    if (i < n && s[i] == '.') {
        whole = false;
        for (++i; i < n && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++fraction;
    }
    if (digits + fraction == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t at = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == at) return false;
    }
    // Trailing bytes reject the text, as in "1 2" or "0x10".
    if (i != n) return false;
    // A whole number in range stays exact via strtoll. An out-of-range one such as
    // "9223372036854775808" falls to strtod and becomes the nearest double; "1e309" becomes
    // infinity.
    if (whole) {
        errno = 0;
        long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno != ERANGE) {
            *out = (long double)v;
            return true;
        }
    }
    *out = (long double)std::strtod(s.c_str(), nullptr);
    return true;
}

// NULL meets nothing; a text that reads as a number (the quoted literal,
// a quoted field) is that number; numbers meet by value and sort before
// any other text; text meets text by its bytes.
bool ModelHolds(const Field &f, const char *op, const std::string &literal) {
    // A NULL satisfies no operator, including <>.
    if (f.kind == Field::Null) return false;
    int cmp;
    long double x = 0, y = 0;
    // A Number field is judged by its raw form and any other field by its unquoted text, so the
    // quoted "5" counts as 5.
    bool fieldNumber = f.kind == Field::Number ? ParsesAsNumber(f.raw, &x) : ParsesAsNumber(f.text, &x);
    bool literalNumber = ParsesAsNumber(literal, &y);
    // x > y converts to 0 or 1. When only one side is a number it sorts first: field 5 against
    // literal abc gives -1, so < holds.
    if (fieldNumber && literalNumber) cmp = x < y ? -1 : x > y;
    else if (fieldNumber || literalNumber) cmp = fieldNumber ? -1 : 1;
    else cmp = f.text.compare(literal) < 0 ? -1 : f.text.compare(literal) > 0;
    std::string o = op;
    if (o == "=") return cmp == 0;
    if (o == "<") return cmp < 0;
    if (o == ">") return cmp > 0;
    if (o == "<=") return cmp <= 0;
    if (o == ">=") return cmp >= 0;
    // Any operator not matched above is taken as <>.
    return cmp != 0;
}

const char *const kOps[] = {"=", "<", ">", "<=", ">=", "<>"};
// "nan", "inf" and "" never parse as numbers and compare as text. "1e309" parses as infinity, and
// "2147483648" sits just past the 32-bit range.
const char *const kLiterals[] = {"0", "1", "-1", "2.5", "nan", "inf", "-inf", "1e309", "abc", "", "2147483648",
                                 "9223372036854775807", "a"};

#ifdef VEXA_FUZZ_NATIVE
// Any unmatched operator maps to NE, the same fallback ModelHolds uses.
uint32_t OpCode(const std::string &op) {
    return op == "=" ? VEXA_DB_OP_EQ : op == "<" ? VEXA_DB_OP_LT : op == ">" ? VEXA_DB_OP_GT
         : op == "<=" ? VEXA_DB_OP_LE : op == ">=" ? VEXA_DB_OP_GE : VEXA_DB_OP_NE;
}

// Adds csv::Holds for each row's values, giving the number of rows the condition selects.
size_t Count(const csv::Table &t, const csv::Condition &c) {
    size_t n = 0;
    std::vector<csv::Value> values;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        t.RowValues(r, &values);
        n += csv::Holds(values, &c);
    }
    return n;
}

// A literal as the runtime hands a quoted one over: text.
void SetLiteral(csv::Condition *c, const std::string &text) { c->SetValue(vexa::sqlv::Text(text.data(), text.size())); }

// The model is exact only when whole is true; a broken file is judged only by the outcome of the
// parse.
void Run(Rng &rng) {
    Model m;
    std::string file = MakeFile(rng, m);
    const bool whole = rng.OneIn(2);
    if (!whole) Break(rng, file);
    // Stored before the engine runs, so a crash handler can write out this input.
    SetCurrentInput(file);

    csv::Table t;
    std::string message;
    // Failing to parse is allowed only for a broken file, and only with an engine message.
    if (!csv::ParseCsv(file, "f.csv", CSV_MAX_FIELD_BYTES, &t, &message)) {
        FUZZ_CHECK(!whole, "a well-formed file reads: " + message);
        FUZZ_CHECK(KnownMessage(message), "a message of the engine: " + message);
        return;
    }
    FUZZ_CHECK(t.names.size() == t.columns.size(), "a name for every column");
    std::vector<csv::Value> values;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        t.RowValues(r, &values);
        FUZZ_CHECK(values.size() == t.columns.size(), "a value for every column of every row");
    }

    csv::Condition c{};
    c.modifier = VEXA_DB_MOD_NONE;
    if (!whole) {  // any test on any column, the table as it came out
        static const uint32_t kAnyOp[] = {VEXA_DB_OP_EQ,   VEXA_DB_OP_LT,       VEXA_DB_OP_GT,      VEXA_DB_OP_LE,
                                          VEXA_DB_OP_GE,   VEXA_DB_OP_NE,       VEXA_DB_OP_LIKE,    VEXA_DB_OP_NOT_LIKE,
                                          VEXA_DB_OP_IS_NULL, VEXA_DB_OP_IS_NOT_NULL};
        c.op = rng.Pick(kAnyOp);
        c.modifier = rng.Below(4);
        // Below(columns + 1) - 1 gives -1 up to columns - 1, so a column index of -1 is also
        // tried.
        c.column = int32_t(rng.Below(uint32_t(t.columns.size()) + 1)) - 1;
        std::string literal = rng.OneIn(2) ? rng.Pick(kLiterals) : rng.Pick(kPlain);
        // A trailing % gives the LIKE tests a pattern.
        if (rng.OneIn(3)) literal += '%';
        SetLiteral(&c, literal);
        FUZZ_CHECK(Count(t, c) <= t.rows.size(), "a condition holds on no more rows than the table has");
        return;
    }

    // Unbroken files must match the model exactly, row by row.
    FUZZ_CHECK(t.rows.size() == m.rows.size(), "rows read " + std::to_string(t.rows.size()) + ", rows written " +
                                                   std::to_string(m.rows.size()));
    FUZZ_CHECK(t.columns.size() == m.columns, "columns as in the header");
    for (size_t r = 0; r < t.rows.size(); ++r) {
        t.RowValues(r, &values);
        for (size_t col = 0; col < m.columns; ++col) {
            const Field &f = m.rows[r][col];
            const csv::Value &v = values[col];
            std::string where = "row " + std::to_string(r + 1) + " column " + std::to_string(col + 1);
            // Only fields written empty may read as NULL, and every one of them must.
            FUZZ_CHECK((f.kind == Field::Null) == (v.type == VEXA_DB_NULL), where + ": an empty field is NULL, no other");
            if (f.kind == Field::Text) {
                // A null bytes pointer is read as an empty text.
                std::string got(v.bytes ? v.bytes : "", v.length);
                FUZZ_CHECK(v.type == VEXA_DB_TEXT, where + ": a quoted or plain word is text");
                FUZZ_CHECK(got == f.text, where + ": read \"" + got.substr(0, 80) + "\", written \"" +
                                              f.text.substr(0, 80) + "\"");
            } else if (f.kind == Field::Number) {
                // Both sides are compared as long doubles: "007" is wanted as 7, and "1e309" as
                // infinity on both sides.
                long double want = 0, got = v.type == VEXA_DB_DOUBLE ? (long double)v.d : (long double)v.i;
                ParsesAsNumber(f.raw, &want);
                FUZZ_CHECK(got == want, where + ": the number " + f.raw + " read as another value");
            }
        }
    }

    // A comparison against the model; an equality also as the range of one value.
    if (m.rows.empty()) return;
    c.column = int32_t(rng.Below(uint32_t(m.columns)));
    const Field &pick = m.rows[rng.Below(uint32_t(m.rows.size()))][size_t(c.column)];
    // Two times in three the literal is the text of a field in the table, so = usually matches at
    // least one row; a Null pick always uses kLiterals.
    std::string literal = rng.OneIn(3) || pick.kind == Field::Null ? rng.Pick(kLiterals) : pick.text;
    SetLiteral(&c, literal);
    std::string op = rng.OneIn(2) ? "=" : rng.Pick(kOps);
    c.op = OpCode(op);
    size_t expected = 0;
    for (const auto &row : m.rows) expected += ModelHolds(row[size_t(c.column)], op.c_str(), literal);
    size_t some = Count(t, c);
    FUZZ_CHECK(some == expected, op + " '" + literal + "' held on " + std::to_string(some) + " rows, the model " +
                                     std::to_string(expected));
    // x = v must select the same rows as x >= v AND x <= v, which is built here as an AND of two
    // conditions.
    if (op == "=") {
        csv::Condition range{};
        range.op = VEXA_DB_OP_AND;
        range.left = std::make_unique<csv::Condition>();
        range.right = std::make_unique<csv::Condition>();
        for (auto *side : {range.left.get(), range.right.get()}) {
            side->modifier = VEXA_DB_MOD_NONE;
            side->column = c.column;
            SetLiteral(side, literal);
        }
        range.left->op = VEXA_DB_OP_GE;
        range.right->op = VEXA_DB_OP_LE;
        FUZZ_CHECK(Count(t, range) == some, "an equality and the range of one value agree on '" + literal + "'");
    }
}
#else
// Database runs before WriteTable because it sets gFolder.
void Run(Rng &rng) {
    Model m;
    std::string file = MakeFile(rng, m);
    const bool whole = rng.OneIn(2);
    if (!whole) Break(rng, file);
    SetCurrentInput(file);
    Database();
    WriteTable(file);

    // Tables have at most 2000 rows, so a keep of 4000 stores every row a whole table gives.
    Result all = Query("SELECT * FROM f", 4000);
    if (all.nil) {
        FUZZ_CHECK(all.code != 0 && !all.message.empty(), "Nil comes with an error code and a message");
        FUZZ_CHECK(!whole, "a well-formed file reads: " + all.message);
        // A Nil result needs either code 2 with an engine message or a runtime message; the code
        // is checked only for the engine case.
        FUZZ_CHECK((all.code == 2 && KnownMessage(all.message)) || RuntimeMessage(all.message),
                   "a message of the engine: " + all.message);
    } else {
        FUZZ_CHECK(all.code == 0 && all.message.empty(), "a record set comes without an error: " + all.message);
    }
    if (!whole) {
        // A broken header may lack c1, so Nil is allowed here as long as its message is known.
        if (!all.nil && rng.OneIn(2)) {  // a WHERE the engine is handed, on a column it may lack
            Result some = Query(std::string("SELECT * FROM f WHERE c1 ") + rng.Pick(kOps) + " '" +
                                    rng.Pick(kLiterals) + "'",
                                0);
            if (some.nil) FUZZ_CHECK(RuntimeMessage(some.message) || KnownMessage(some.message), some.message);
            else FUZZ_CHECK(some.count <= all.count, "a WHERE gives no more rows than the table");
        }
        // TakeReport also clears what was captured, so the next input starts empty.
        FUZZ_CHECK(TakeReport().empty(), "no runtime error report");
        return;
    }

    FUZZ_CHECK(all.count == m.rows.size(), "rows read " + std::to_string(all.count) + ", rows written " +
                                               std::to_string(m.rows.size()));
    FUZZ_CHECK(size_t(all.columns) == m.columns, "columns as in the header");
    for (size_t r = 0; r < all.rows.size(); ++r)
        for (size_t c = 0; c < m.columns; ++c) {
            const Field &f = m.rows[r][c];
            const std::string &got = all.rows[r][c];
            // Only texts and canonical integers are compared as text; forms such as "007" or "1e2"
            // may come back written another way.
            if (f.kind == Field::Text || f.canonical)
                FUZZ_CHECK(got == f.text, "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                                              ": read \"" + got.substr(0, 80) + "\", written \"" +
                                              f.text.substr(0, 80) + "\"");
            if (f.kind == Field::Null) FUZZ_CHECK(got.empty(), "an empty field reads empty");
        }

    // A comparison the engine is handed, against the model; an equality is
    // answered from the index, so it is also checked against the same test
    // written as a range the index does not answer.
    if (m.rows.empty()) return;
    size_t column = rng.Below(uint32_t(m.columns));
    const Field &pick = m.rows[rng.Below(uint32_t(m.rows.size()))][column];
    std::string literal = rng.OneIn(3) || pick.kind == Field::Null ? rng.Pick(kLiterals) : pick.text;
    // The literal goes between single quotes in the SQL text, so one holding a quote or a line
    // end, or longer than 200 bytes, is skipped.
    if (literal.find_first_of("'\r\n") != std::string::npos || literal.size() > 200) return;
    const char *op = rng.OneIn(2) ? "=" : rng.Pick(kOps);
    std::string name = "c" + std::to_string(column + 1);
    Result some = Query("SELECT * FROM f WHERE " + name + " " + op + " '" + literal + "'", 0);
    FUZZ_CHECK(!some.nil, "a WHERE on a column the table has reads: " + some.message);
    size_t expected = 0;
    for (const auto &row : m.rows) expected += ModelHolds(row[column], op, literal);
    FUZZ_CHECK(some.count == expected, std::string("WHERE ") + name + " " + op + " '" + literal + "' gave " +
                                           std::to_string(some.count) + " rows, the model " + std::to_string(expected));
    // The index answers the equality but not the range, so agreement checks one path against the
    // other.
    if (std::strcmp(op, "=") == 0) {
        Result range = Query("SELECT * FROM f WHERE " + name + " >= '" + literal + "' AND " + name + " <= '" +
                                 literal + "'",
                             0);
        FUZZ_CHECK(!range.nil && range.count == some.count, "an equality and the range of one value agree on '" + literal + "': " +
                       std::to_string(some.count) + " and " + std::to_string(range.count) + " " + range.message);
    }
    FUZZ_CHECK(TakeReport().empty(), "no runtime error report");
}
#endif

}  // namespace

// Registers the Run this build compiled under the name csv.
const Target kCsvTarget{"csv", Run};

}  // namespace fuzz
