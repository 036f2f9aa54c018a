// SELECT texts through Database.SQLSelect, over a scan-only engine of the
// target's own and over the CSV engine: statements built from the grammar's
// pieces, then truncated, with quotes and brackets left open, names of a
// megabyte, stray bytes.  Every input either gives a record set and no
// error, or Nil with an error code and one of the engine's messages; no
// runtime error report, no crash, no hang.
#include <direct.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csv_engine.h"
#include "database/database.h"
#include "fuzz.h"
#include "fuzz_text.h"
#include "object/objects_api.h"
#include "process/exports.h"

namespace fuzz {

namespace {

const char *const kPieces[] = {
    "SELECT ", "select ", "SELEC ", "* ", "a ", "b ", "t.a ", "u.b ", "t.* ", "[a] ", "[a b] ", "[", "]", "x ",
    "count(*) ", "count(a) ", "sum(a) ", "avg(b) ", "min(a) ", "max(", "foo(a) ", "(", ")", ", ", ",", ".",
    "FROM ", "from ", "t ", "u ", "e ", "nosuch ", "WHERE ", "a = 1 ", "b <> 'x' ", "a < -2.5 ", "b >= \"q\" ",
    "a LIKE 'p%' ", "b NOT LIKE '_%' ", "a LIKE b ", "a IS NULL ", "b IS NOT NULL ", "a IS 3 ", "t.a = u.a ",
    "upper(b) = 'X' ", "lower(a ", "AND ", "OR ", "NOT ", "ORDER BY ", "ORDER ", "GROUP BY ", "BY ", "DESC ",
    "ASC ", "1 ", "2 ", "0 ", "'", "''", "\"", "'it''s' ", ";", ";;", " ", "\t", "\r\n", "= ", "<", ">", "<=",
    ">=", "<>", "!", "9t ", "_x ", "\xC3\xA9 ", "\xFF", "-",
};

// The messages the engine gives, with or without a name after them.
const char *const kMessages[] = {
    "Expected 'SELECT'", "Expected '('", "Expected ')'", "Expecting ','", "Expecting 'BY'", "Invalid column name",
    "Invalid column/table name", "Invalid column/table identifier", "Only COUNT(*) supported",
    "Unsupported SELECT function", "Invalid table name", "Invalid operator ", "Quotes expected after LIKE operation",
    "ORDER BY can't be used in conjunction with GROUP BY", "Only single GROUP BY columns currently supported",
    "Invalid table ", "Internal validation error", "Ambiguous column reference: ", "Unknown column: ",
    "Invalid ORDER BY column", "Invalid column index", "Invalid GROUP BY column",
};

// --- a scan-only engine: tables t(a, b), u(a, b) and e (no rows) ---------------

struct Rows {
    // Scan hands these names out through info->names, so they live exactly as long as the Rows
    // handle and are freed with it in Close.
    const char *names[2] = {"a", "b"};
    // Rows in the scanned table, as set by Scan: 3 for t, 2 for u and 0 for e.
    int count;
    // Zero before the first Next; after each Next that answers 1 it is the 1-based number of the
    // current row.
    int at = 0;
    // Column a's integer is stored here because Value passes out a pointer to it, which stays good
    // only until the next Value call on the same handle.
    int32_t value = 0;
};

// The handle is the Rows that Scan allocated with new, and this is the only place it is freed.
void Close(void *h) { delete static_cast<Rows *>(h); }
// Every table of this engine has two columns, whatever the handle.
int32_t Count(void *) { return 2; }
// (c - 1) & 1 maps column 1 to "a" and 2 to "b", and folds any other index onto one of them
// without reading past the array: c = 3 gives "a", c = 0 gives "b".
VexaString *Name(void *h, int32_t c) { return StringFromCString(static_cast<Rows *>(h)->names[(c - 1) & 1]); }
// Column 1 is an integer made from the row number; any other column is text, except on row 2,
// where it is NULL.
void Value(void *h, int32_t c, const void **data, uint8_t *type, int32_t *length) {
    Rows *r = static_cast<Rows *>(h);
    if (c == 1) {
        // Traced: at = 1 gives 3 % 4 - 1 = 2, at = 2 gives 6 % 4 - 1 = 1, at = 3 gives 9 % 4 - 1 =
        // 0.
        r->value = r->at * 3 % 4 - 1;
        *data = &r->value;
        *type = VEXA_DB_INTEGER;
        *length = 4;
    } else if (r->at == 2) {
        *data = nullptr;
        *type = VEXA_DB_NULL;
        *length = 0;
    } else {
        *data = r->at == 1 ? "x" : "it's";
        *type = VEXA_DB_TEXT;
        *length = r->at == 1 ? 1 : 4;
    }
}
int32_t Next(void *h) {
    Rows *r = static_cast<Rows *>(h);
    // Answers 1 and moves on while rows remain, then 0. With count 3 the calls answer 1, 1, 1, 0;
    // with count 0 (table e) the first call answers 0.
    return r->at < r->count ? (++r->at, 1) : 0;
}
// Fills the cursor definition in order with this file's functions; the slots left nullptr get no
// function.
VexaDBCursorDefinition gCursor = {1, 0, Close, Count, Name, Value, nullptr, Next, nullptr, nullptr, nullptr, nullptr};

// Ignores the condition, so every row is handed back and any WHERE filtering is left to the caller
// of Scan.
void *Scan(void *, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *) {
    std::string name(vexa::StringBytes(table), vexa::StringLength(table));
    // The match is exact on the bytes passed, so any name other than t, u or e gets nullptr.
    int count = name == "t" ? 3 : name == "u" ? 2 : name == "e" ? 0 : -1;
    if (count < 0) return nullptr;
    Rows *r = new Rows;
    r->count = count;
    // Both tables report the same two columns, pointing at the names stored in the handle.
    info->count = 2;
    info->names = r->names;
    return r;
}
// Puts this file's cursor definition and Scan into the engine definition; every other slot is
// nullptr.
VexaDBEngineDefinition gEngine = {1, 0, &gCursor, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, Scan, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

VexaObject *NewDatabase() {
    // External classes are initialized before the lookup, and the StringRef releases the looked-up
    // name.
    RuntimeInitExternalClasses();
    vexa::StringRef name(StringFromCString("Database"));
    return RuntimeNewObject(RuntimeLookupClass(name.get()));
}

VexaObject *PlainDatabase() {
    // Built once per process and shared by every run; it is never released, and each run reads its
    // error right after its own select.
    static VexaObject *db = [] {
        VexaObject *d = NewDatabase();
        VEXAConstructDBDatabase(d, &gEngine, nullptr);
        return d;
    }();
    return db;
}

void WriteFile(const std::string &path, const char *bytes) {
    // A file that cannot be opened is skipped without a report.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fputs(bytes, f);
    std::fclose(f);
}

VexaObject *CsvDatabase() {
    // Registers the CSV engine, then writes three files that mirror the scan engine's tables: t
    // has an empty field and a quoted field, u has a quoted comma and a decimal, and e has a
    // header only.
    static VexaObject *db = [] {
        CSVRegister(vexa::LookupEntryPoint);
        const char *temp = std::getenv("TEMP");
        std::string folder = std::string(temp ? temp : ".") + "\\vexa_fuzz_sql";
        // The result is ignored; a folder left by an earlier process is reused and its files are
        // written again.
        _mkdir(folder.c_str());
        WriteFile(folder + "\\t.csv", "a,b\n1,x\n-1,\n2,\"it's\"\n");
        WriteFile(folder + "\\u.csv", "a,b\n2,\"y,z\"\n1.5,x\n");
        WriteFile(folder + "\\e.csv", "a,b\n");
        VexaObject *d = NewDatabase();
        CSVDatabaseConstructor(d);
        vexa::StringRef path(StringFromCString(folder.c_str()));
        // The database name is set to the folder that holds the CSV files.
        stringSetter(d, offsetof(vexa::DatabaseObject, databaseName), path.get());
        return d;
    }();
    return db;
}

// Single characters inserted at a random place, leaving a quote, bracket or parenthesis
// unbalanced.
const char kOpeners[] = {'\'', '"', '[', '(', ')', ']'};

// Besides plain names these include a case variant, a bracketed name, and columns qualified by
// tables that the FROM list may not hold.
const char *const kColumns[] = {"a", "b", "t.a", "u.b", "[a]", "A", "t.b", "u.a", "e.a"};
const char *const kSelects[] = {"*", "t.*", "count(*)", "sum(a)", "avg(a)", "min(b)", "max(a)", "count(a)", "foo(a)"};
const char *const kTables[] = {"t", "u", "e", "T", "[t]", "nosuch"};
const char *const kOperators[] = {"=", "<", ">", "<=", ">=", "<>", "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL"};
const char *const kValues[] = {"1", "-1", "2.5", "'x'", "'it''s'", "\"y,z\"", "'%'", "'_'", "b", "t.a", "''"};

// A statement built along the grammar, then often broken.
std::string Statement(Rng &rng) {
    // One statement in ten starts with a misspelled keyword, which reaches the "Expected 'SELECT'"
    // path.
    std::string s = rng.OneIn(10) ? "SELEC " : rng.OneIn(2) ? "SELECT " : "select ";
    if (rng.OneIn(4)) {
        s += rng.Pick(kSelects);
    } else {
        int n = rng.Range(1, 3);
        for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::string(rng.Pick(kColumns));
    }
    s += " FROM ";
    // One statement in three names two or three tables, so qualified and ambiguous references come
    // up.
    int tables = rng.OneIn(3) ? rng.Range(2, 3) : 1;
    for (int i = 0; i < tables; ++i) s += (i ? ", " : "") + std::string(rng.OneIn(8) ? rng.Pick(kTables) : rng.OneIn(2) ? "t" : "u");
    if (rng.OneIn(2)) {
        s += " WHERE ";
        int terms = rng.Range(1, 4);
        for (int i = 0; i < terms; ++i) {
            if (i) s += rng.OneIn(2) ? " AND " : " OR ";
            std::string column = rng.Pick(kColumns);
            // With more than one table, half the terms use a qualified column.
            if (tables > 1 && rng.OneIn(2)) column = rng.OneIn(2) ? "t.a" : "u.b";
            if (rng.OneIn(6)) column = (rng.OneIn(2) ? "upper(" : "lower(") + column + ")";
            std::string op = rng.OneIn(20) ? "!" : rng.Pick(kOperators);
            s += column + " " + op;
            // IS NULL and IS NOT NULL take no operand; every other operator, "!" included, is
            // followed by a value.
            if (op.find("NULL") == std::string::npos) s += " " + std::string(rng.Pick(kValues));
        }
    }
    if (rng.OneIn(3)) s += std::string(" ORDER BY ") + rng.Pick(kColumns) + (rng.OneIn(2) ? " DESC" : "") + (rng.OneIn(3) ? ", 1" : "");
    // GROUP BY may follow ORDER BY in the same statement, and ", b" adds a second group column.
    if (rng.OneIn(4)) s += std::string(" GROUP BY ") + rng.Pick(kColumns) + (rng.OneIn(5) ? ", b" : "");
    if (rng.OneIn(4)) s += rng.OneIn(2) ? ";" : " ;; ";
    // Half of the statements are returned as built from the grammar, unbroken.
    if (rng.OneIn(2)) return s;
    switch (rng.Below(7)) {
    // Cut at any length from empty to whole.
    case 0: s = s.substr(0, rng.Below(uint32_t(s.size()) + 1)); break;  // truncated
    case 1: s.insert(rng.Below(uint32_t(s.size()) + 1), 1, rng.Pick(kOpeners)); break;
    case 2:
        // Only one in twenty of these runs inserts a run of one mebibyte; the rest leave the
        // statement as it is.
        if (rng.OneIn(20)) s.insert(rng.Below(uint32_t(s.size()) + 1), std::string(1 << 20, "az_["[rng.Below(4)]));
        break;
    case 3: s.insert(rng.Below(uint32_t(s.size()) + 1), 1, char(rng.Byte())); break;
    // The statement is never empty here, so Below(size) has a range; the erased count may be zero.
    case 4: s.erase(rng.Below(uint32_t(s.size())), rng.Below(6)); break;
    case 5: s.insert(rng.Below(uint32_t(s.size()) + 1), rng.Pick(kPieces)); break;
    // Throws the statement away and composes one from the loose pieces instead.
    default: s = Compose(rng, kPieces, 14); break;
    }
    return s;
}

// Messages ending in a space are prefixes that a name follows, as in "Unknown column: a"; all the
// others must match whole.
bool KnownMessage(const std::string &m) {
    for (const char *k : kMessages) {
        size_t n = std::strlen(k);
        if (m.compare(0, n, k) == 0 && (k[n - 1] == ' ' || m.size() == n)) return true;
    }
    return false;
}

void Run(Rng &rng) {
    // One run in three uses the CSV database.
    bool csv = rng.OneIn(3);
    VexaObject *db = csv ? CsvDatabase() : PlainDatabase();
    std::string text = Statement(rng);
    SetCurrentInput(text);
    vexa::StringRef sql(vexa::StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8));
    VexaObject *rs = databaseSQLSelect(db, sql.get());
    // The code and message are read from the database right after the select, so they belong to
    // this statement.
    int32_t code = databaseErrorCodeGetter(db, 0);
    vexa::StringRef message(databaseErrorStringGetter(db, 0));
    std::string m = BytesOf(message.get());
    if (!rs) {
        FUZZ_CHECK(code != 0 && !m.empty(), "Nil comes with an error code and a message");
        FUZZ_CHECK(KnownMessage(m), "a message of the engine: " + m);
    } else {
        FUZZ_CHECK(code == 0 && m.empty(), "a record set comes without an error: " + m);
        int32_t n = cursorFieldCount(rs, 0);
        // At most 40 rows are read, each field converted to a string and released at once; the
        // conversion only has to succeed.
        for (int row = 0; row < 40 && !cursorEOFGetter(rs, 0); ++row) {
            for (int32_t c = 1; c <= n; ++c) {
                VexaObject *f = cursorGetFieldByIndex(rs, c);
                FUZZ_CHECK(f != nullptr, "every column has a field");
                RuntimeUnlockString(CursorFieldConvertToString(f));
                RuntimeUnlockObject(f);
            }
            cursorMoveNext(rs);
        }
        // Sometimes steps back after the forward reads.
        if (rng.OneIn(4)) CursorMovePrev(rs);
        RuntimeUnlockObject(rs);
    }
    FUZZ_CHECK(TakeReport().empty(), "no runtime error report");
}

}  // namespace

const Target kSqlTarget{"sql", Run};

}  // namespace fuzz
