// The runtime's SELECT engine (over CSVDatabase) against SQLite (over
// SQLiteDatabase): the same generated tables loaded into both, and a
// seeded stream of generated SELECTs within the runtime grammar run
// through each.  The SQLite text says the same thing in SQLite's terms:
// conditions bracketed as the runtime chains AND/OR (to the right),
// GROUP BY with the group column selected and sorted.  Rows are compared
// as multisets, or in order when the ORDER BY ends on a unique key; the
// rules where the engines differ by design are the README's ("SQLite and
// the runtime's engine").
#include <gtest/gtest.h>

#include <direct.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "csv_engine.h"
#include "database_test_support.h"
#include "sqlite_engine.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Builds a Windows-style path under the directory named by the TEMP environment variable, or under
// the current directory when TEMP is unset.
std::string TempPath(const std::string &name) {
    const char *temp = std::getenv("TEMP");
    return std::string(temp ? temp : ".") + "\\" + name;
}

// A Database object of an engine class, DatabaseName set.
VexaObject *NewDatabase(void (*constructor)(VexaObject *), const std::string &name) {
    // The engine is chosen by the constructor passed in: CSVDatabaseConstructor or
    // SQLiteDatabaseConstructor runs on a plain Database object. The StringRef drops the test's
    // reference to the name when the function returns.
    VexaObject *db = RuntimeNewObject(ClassNamed("Database"));
    constructor(db);
    StringRef text(StringFromCString(name.c_str()));
    stringSetter(db, offsetof(DatabaseObject, databaseName), text.get());
    return db;
}

// --- the generated data ------------------------------------------------------------

// A value as written to both engines: NULL, a number, or text.
struct Value {
    // The kind decides how a value is written. kNull leaves a CSV field empty and becomes NULL in
    // SQL, kNumber is written bare in both, and kText is quoted in both.
    enum Kind { kNull, kNumber, kText } kind;
    // Empty for kNull; for a number, the exact digits both engines receive.
    std::string text;
};

// columns and types run in parallel, and each row holds one Value per column in the same order.
struct GenTable {
    std::string name;
    // An empty type string, as vals.dbl has, yields a column with no declared type in the CREATE
    // TABLE.
    std::vector<std::string> columns, types;  // SQLite declared types
    std::vector<std::vector<Value>> rows;
};

// MakeTables indexes this with pick(13), so it must keep exactly 13 entries. The empty entry
// yields names that are only the digit suffix.
const char *const kNames[] = {"Ann", "bob", "Cid", "dee", "Eve", "fay", "Gus", "hal", "Ivy", "jo", "Kim", "AnnA", ""};
// Mixed case tests case-sensitive comparison, and the apostrophe tests quote escaping in both
// CsvText and SqlLiteral.
const char *const kCities[] = {"Oslo", "oslo", "Rome", "Paris", "Lima", "O'Hare"};
const char *const kDeptNames[] = {"Sales", "sales", "Ops", "R&D", "Legal", "Admin", "ops"};
const char *const kRegionNames[] = {"North", "South", "East", "West"};
// Written unquoted into vals.big and keys.k, so each reaches both engines as an integer literal.
const char *const kBigValues[] = {"9007199254740991",  "9007199254740992",  "9007199254740993", "9223372036854775807",
                                  "-9223372036854775808", "-9007199254740993", "0", "1", "5", "4294967296",
                                  "2147483648", "-2147483649"};
// Entries with ".0" are REAL literals even where their value is whole.
const char *const kDoubleValues[] = {"9007199254740992.0", "9007199254740994.0", "5.0", "0.5", "-2.25", "0.1", "2.5",
                                     "1e20", "9.2233720368547758e18", "-0.0"};
const char *const kMixedNumbers[] = {"7", "2.5", "-0.75", "9007199254740993", "27", "0"};
const char *const kMixedTexts[] = {"abc", "Abc", "x y", "\xC3\xA9", "B", ""};
const char *const kTexts[] = {"caf\xC3\xA9", "cafe", "CAF\xC3\x89", "na\xC3\xAFve", "\xC3\xA9", "\xC3\xA9" "e",
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "", "a_b", "100%", "\xF0\x9F\x98\x80!"};

// N comes from the array type, so adding entries needs no count change. pick is any callable
// returning an index below its argument.
template <size_t N, class P>
const char *Of(const char *const (&list)[N], P &pick) {
    return list[pick(int(N))];
}

// All randomness comes from rng, so a fixed seed yields the same tables every run. The order of
// the pick calls is part of that: reordering them changes every later value.
std::vector<GenTable> MakeTables(std::mt19937 &rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto num = [](const std::string &s) { return Value{Value::kNumber, s}; };
    auto txt = [](const std::string &s) { return Value{Value::kText, s}; };
    const Value null{Value::kNull, ""};
    // Sized 3, then vals and keys are pushed, so t[3] is vals and t[4] is keys; the indices below
    // depend on this order.
    std::vector<GenTable> t(3);
    t[0] = {"emp", {"id", "name", "dept", "salary", "rating", "city"}, {"INTEGER", "TEXT", "INTEGER", "INTEGER", "REAL", "TEXT"}, {}};
    // Ids 1..120 are unique. A name is a pool entry plus i % 7: i = 9 with "bob" gives "bob2".
    // dept is 0..8 or NULL (one in 9), so dept 8 matches no dept row. Salary is 1000 + 250k for k
    // in 0..39, minus 5000 one time in 10 (k = 0 gives 1000 or -4000). Rating is pick(20)/4.0 - 1,
    // cut to 5 characters: 3.75 prints "3.750000" and is written "3.750".
    for (int i = 1; i <= 120; ++i) {
        // Ratings are quarters: exact in binary, so sums do not depend on order.
        t[0].rows.push_back({num(std::to_string(i)), txt(kNames[pick(13)] + std::to_string(i % 7)),
                             pick(9) ? num(std::to_string(pick(9))) : null,
                             pick(6) ? num(std::to_string(1000 + 250 * pick(40) - 5000 * (pick(10) == 0))) : null,
                             pick(5) ? num(std::to_string(pick(20) / 4.0 - 1).substr(0, 5)) : null,
                             pick(7) ? txt(kCities[pick(6)]) : null});
    }
    // Names cycle by i % 7, so did 7 repeats "Sales". region is i % 5, so did 4 points at a region
    // that does not exist and did 7 has a NULL region.
    t[1] = {"dept", {"did", "dname", "region"}, {"INTEGER", "TEXT", "INTEGER"}, {}};
    for (int i = 0; i < 8; ++i)
        t[1].rows.push_back({num(std::to_string(i)), txt(kDeptNames[i % 7]), i == 7 ? null : num(std::to_string(i % 5))});
    // Region ids 0..3, the only targets of dept.region.
    t[2] = {"region", {"rid", "rname"}, {"INTEGER", "TEXT"}, {}};
    for (int i = 0; i < 4; ++i) t[2].rows.push_back({num(std::to_string(i)), txt(kRegionNames[i])});
    // The value kinds where typing matters: 64-bit integers at 2^53 +- 1
    // and 2^63 - 1, doubles with the value of an integer (in a column
    // without a type, where SQLite converts no literal), a column of mixed
    // kinds (NUMERIC, as the CSV engine compares a number with a text that
    // reads as one), non-ASCII text, and NULLs in every column.
    t.push_back({"vals", {"id", "big", "dbl", "mixed", "txt"}, {"INTEGER", "INTEGER", "", "NUMERIC", "TEXT"}, {}});
    // About one value in six (pick(6) == 0) becomes NULL.
    auto maybe = [&](Value v) { return pick(6) ? v : null; };
    // Sixty rows with unique ids. mixed gets a number two times in three and a text otherwise.
    for (int i = 1; i <= 60; ++i)
        t[3].rows.push_back({num(std::to_string(i)), maybe(num(Of(kBigValues, pick))), maybe(num(Of(kDoubleValues, pick))),
                             maybe(pick(3) ? num(Of(kMixedNumbers, pick)) : txt(Of(kMixedTexts, pick))),
                             maybe(txt(Of(kTexts, pick)))});
    // keys.t holds numbers as text (TEXT affinity): joined with numbers it
    // meets them by value in both, whichever table comes first.
    t.push_back({"keys", {"k", "t"}, {"INTEGER", "TEXT"}, {}});
    // Twelve rows. k is drawn from kBigValues, so duplicate keys are likely. t is a number-like
    // text or another text, half each.
    for (int i = 0; i < 12; ++i)
        t[4].rows.push_back({maybe(num(Of(kBigValues, pick))), maybe(txt(pick(2) ? Of(kMixedNumbers, pick) : Of(kMixedTexts, pick)))});
    return t;
}

// A header of column names, then CRLF-ended rows. Text is always quoted with inner quotes doubled:
// a"b becomes "a""b". Numbers are bare and NULL is an empty field, so an empty text (two quote
// marks) stays distinct from NULL.
std::string CsvText(const GenTable &t) {
    std::string out;
    for (size_t c = 0; c < t.columns.size(); ++c) out += (c ? "," : "") + t.columns[c];
    out += "\r\n";
    for (const auto &row : t.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) out += ",";
            if (row[c].kind == Value::kText) {
                out += '"';
                for (char ch : row[c].text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                out += '"';
            } else {
                out += row[c].text;  // a number, or empty for NULL
            }
        }
        out += "\r\n";
    }
    return out;
}

// Text is single-quoted with inner apostrophes doubled, so O'Hare becomes 'O''Hare'.
std::string SqlLiteral(const Value &v) {
    if (v.kind == Value::kNull) return "NULL";
    if (v.kind == Value::kNumber) return v.text;
    std::string out = "'";
    for (char ch : v.text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

// --- the generated queries -------------------------------------------------------------

struct Query {
    // The same query in each engine's text; they differ only in the bracketing of conditions and
    // in the GROUP BY form.
    std::string runtime, sqlite;
    // When false, both row lists are sorted before comparing.
    bool ordered = false;  // compare in order
};

// Deterministic from its seed: the stream depends on the exact number and order of Pick calls, so
// any new Pick shifts every later query.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Query Next() {
        // Fourteen outcomes. Each of 10–13 (one chance in 14 apiece) tests a value kind; 0–2 are
        // single-table, 3–4 two-table joins, 5 a three-table join, 6–7 aggregates, and 8–9 fall to
        // default as Grouped.
        switch (Pick(14)) {
        case 10: return ValuesSingle();
        case 11: return ValuesJoin();
        case 12: return ValuesAggregate();
        case 13: return ValuesGrouped();
        case 0:
        case 1:
        case 2: return Single();
        case 3:
        case 4: return Join(2);
        case 5: return Join(3);
        case 6:
        case 7: return Aggregate();
        default: return Grouped();
        }
    }

private:
    // Returns a value in [0, n); n must be positive.
    int Pick(int n) { return int(rng_() % unsigned(n)); }
    template <size_t N>
    const char *Of(const char *const (&list)[N]) {
        return list[Pick(int(N))];
    }

    // Reuses SqlLiteral's escaping, so a text literal is the same string in both engines.
    static std::string Quoted(const std::string &text) {
        return SqlLiteral(Value{Value::kText, text});
    }

    // One comparison on a column of `table`.
    std::string Term(const std::string &table) {
        // An operator is drawn on every call, even by terms that ignore it; removing that draw
        // would change the stream.
        static const char *const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
        static const char *const likes[] = {"a%", "%A%", "_o%", "%1", "ann%", "%e_", "%", "O%", "%'%", "s%s"};
        std::string op = Of(ops);
        if (table == "emp") {
            switch (Pick(12)) {
            // Pick(125) reaches 124, past the largest id 120, so some comparisons match nothing.
            case 0: return "emp.id " + op + " " + std::to_string(Pick(125));
            // The salary formula without the negative offset, so equality can hit stored values.
            case 1: return "emp.salary " + op + " " + std::to_string(1000 + 250 * Pick(40));
            case 2: return std::string("emp.salary IS ") + (Pick(2) ? "NULL" : "NOT NULL");
            // The same truncation as the stored ratings: Pick 7 gives 0.75, printed "0.750000" and
            // cut to "0.750".
            case 3: return "emp.rating " + op + " " + std::to_string(Pick(20) / 4.0 - 1).substr(0, 5);
            case 4: return std::string("emp.rating IS ") + (Pick(2) ? "NULL" : "NOT NULL");
            // Same shape as stored names, a pool entry plus a 0..6 suffix such as "Eve3".
            case 5: return "emp.name " + op + " " + Quoted(Of(kNames) + std::to_string(Pick(7)));
            case 6: return std::string("emp.name ") + (Pick(3) ? "LIKE" : "NOT LIKE") + " " + Quoted(Of(likes));
            // Builds, for example, upper(emp.name) LIKE 'ANN4%' or lower(emp.name) = 'ann2'.
            // Literals of either case against either fold check that both engines fold names
            // alike.
            case 7: return std::string(Pick(2) ? "upper" : "lower") + "(emp.name) " + (Pick(2) ? "LIKE" : "=") +
                           " '" + (Pick(2) ? "ANN" : "ann") + std::to_string(Pick(7)) + (Pick(2) ? "%" : "") + "'";
            case 8: return "emp.city " + op + " " + Quoted(Of(kCities));
            // Either fold may meet either spelling; a mismatch such as lower() against 'OSLO' must
            // come out empty in both engines.
            case 9: return std::string(Pick(2) ? "upper" : "lower") + "(emp.city) = '" + (Pick(2) ? "OSLO" : "oslo") + "'";
            case 10: return std::string("emp.city IS ") + (Pick(2) ? "NULL" : "NOT NULL");
            // Pick(9) covers 0..8, the same range as the stored dept values.
            default: return "emp.dept " + op + " " + std::to_string(Pick(9));
            }
        }
        if (table == "dept") {
            switch (Pick(4)) {
            // did runs 0..7.
            case 0: return "dept.did " + op + " " + std::to_string(Pick(8));
            case 1: return "dept.dname " + op + " " + Quoted(Of(kDeptNames));
            case 2: return std::string("dept.dname LIKE '") + (Pick(2) ? "s%" : "%S") + "'";
            // A region comparison two times in three; otherwise IS NULL, which only did 7 meets.
            default: return Pick(3) ? "dept.region " + op + " " + std::to_string(Pick(5)) : "dept.region IS NULL";
            }
        }
        // The upper-cased LIKE with a leading wildcard compares case folding across the two
        // engines.
        if (Pick(2)) return "region.rid " + op + " " + std::to_string(Pick(4));
        return std::string("upper(region.rname) LIKE '%") + (Pick(2) ? "T" : "TH") + "'";
    }

    // A condition of `terms` terms over the tables: the runtime's text,
    // chained to the right, and SQLite's, bracketed to say the same.
    void Condition(const std::vector<std::string> &tables, int terms, std::string *runtime, std::string *sqlite) {
        std::vector<std::string> parts;
        std::vector<std::string> links;
        for (int i = 0; i < terms; ++i) {
            parts.push_back(Term(tables[size_t(Pick(int(tables.size())))]));
            if (i + 1 < terms) links.push_back(Pick(3) ? "AND" : "OR");
        }
        // Folds from the last term leftward. For A, B, C linked by AND, OR: the runtime text is "A
        // AND B OR C", and SQLite's is "A AND (B OR (C))".
        std::string r = parts.back(), s = parts.back();
        for (int i = terms - 2; i >= 0; --i) {
            r = parts[size_t(i)] + " " + links[size_t(i)] + " " + r;
            s = parts[size_t(i)] + " " + links[size_t(i)] + " (" + s + ")";
        }
        *runtime = r;
        *sqlite = s;
    }

    // WHERE [joins AND] condition, in both forms.
    void Where(const std::vector<std::string> &tables, const std::string &joins, Query *q) {
        std::string r, s;
        // Zero to three terms; with zero terms and no joins, no WHERE is added.
        int terms = Pick(4);
        if (terms) Condition(tables, terms, &r, &s);
        if (!joins.empty()) {
            // Join predicates come first. In SQLite's text the condition is bracketed, so an OR
            // inside it cannot loosen the join.
            r = r.empty() ? joins : joins + " AND " + r;
            s = s.empty() ? joins : joins + " AND (" + s + ")";
        }
        if (!r.empty()) {
            q->runtime += " WHERE " + r;
            q->sqlite += " WHERE " + s;
        }
    }

    Query Single() {
        static const char *const lists[] = {"*", "id, name", "name, salary, rating", "city, id", "emp.id, emp.city"};
        Query q;
        q.runtime = q.sqlite = std::string("SELECT ") + Of(lists) + " FROM emp";
        Where({"emp"}, "", &q);
        // Only non-unique sort columns are passed; OrderBy decides whether to append emp.id.
        OrderBy({"emp.salary", "emp.rating", "emp.name", "emp.city", "emp.dept"}, &q);
        return q;
    }

    Query Join(int tables) {
        static const char *const two[] = {"*", "emp.name, dept.dname", "dept.dname, emp.salary, emp.id"};
        static const char *const three[] = {"*", "emp.id, region.rname", "rname, dname, name"};
        Query q;
        std::string from = tables == 2 ? " FROM emp, dept" : " FROM emp, dept, region";
        q.runtime = q.sqlite = std::string("SELECT ") + (tables == 2 ? Of(two) : Of(three)) + from;
        // Mostly equality joins; sometimes a comparison that is no equality.
        std::string joins = Pick(6) ? "emp.dept = dept.did" : "emp.dept < dept.did AND emp.id < 20";
        // The third table joins by equality four times in five, otherwise by >=.
        if (tables == 3) joins += Pick(5) ? " AND dept.region = region.rid" : " AND region.rid >= dept.region";
        std::vector<std::string> names = {"emp", "dept"};
        if (tables == 3) names.push_back("region");
        Where(names, joins, &q);
        // The rfind(..., 0) == 0 check tests that the joins start with the equality join. ORDER BY
        // is offered only when every join is an equality: did and rid are unique, so each emp row
        // joins at most one row per table and emp.id stays unique, as OrderBy's in-order claim
        // needs.
        if (joins.rfind("emp.dept = dept.did", 0) == 0 && (tables == 2 || joins.find("region = region.rid") != std::string::npos))
            OrderBy({"dept.dname", "emp.salary", "dept.did"}, &q);
        return q;
    }

    Query Aggregate() {
        static const char *const aggs[] = {"count(*)", "sum(emp.salary)", "min(emp.salary)", "max(emp.rating)",
                                           "avg(emp.salary)", "avg(emp.rating)", "sum(emp.rating)",
                                           "min(emp.name)", "max(emp.city)", "min(emp.rating)"};
        Query q;
        // Joins one time in three, always by equality.
        bool join = Pick(3) == 0;
        q.runtime = q.sqlite = std::string("SELECT ") + Of(aggs) + (join ? " FROM emp, dept" : " FROM emp");
        Where(join ? std::vector<std::string>{"emp", "dept"} : std::vector<std::string>{"emp"},
              join ? "emp.dept = dept.did" : "", &q);
        // A bare aggregate yields one row, so comparing in order costs nothing.
        q.ordered = true;
        return q;
    }

    // Runtime text "SELECT count(*) FROM emp GROUP BY city" faces SQLite's "SELECT city, count(*)
    // FROM emp GROUP BY city ORDER BY city". Since rows compare in order, each runtime row must
    // carry the group column first and come in group order.
    Query Grouped() {
        static const char *const aggs[] = {"count(*)", "sum(salary)", "min(salary)", "max(rating)", "avg(salary)",
                                           "avg(rating)", "max(name)", ""};
        static const char *const by[] = {"dept", "city", "salary", "rating"};
        Query q;
        std::string agg = Of(aggs), column = Of(by);
        q.runtime = "SELECT " + (agg.empty() ? column : agg) + " FROM emp";
        q.sqlite = "SELECT " + column + (agg.empty() ? "" : ", " + agg) + " FROM emp";
        Where({"emp"}, "", &q);
        q.runtime += " GROUP BY " + column;
        q.sqlite += " GROUP BY " + column + " ORDER BY " + column;
        q.ordered = true;
        return q;
    }

    // --- the value kinds ---------------------------------------------------------

    std::string ValuesTerm(const std::string &table) {
        // '9007199254740993' is a quoted text literal, set against the bare number beside it.
        static const char *const ops[] = {"=", "<", ">", "<=", ">=", "<>"};
        static const char *const bigLiterals[] = {
            "9007199254740992", "9007199254740993", "9007199254740991", "9223372036854775807", "-9223372036854775808",
            "'9007199254740993'", "9007199254740992.0", "9.2233720368547758e18", "0", "-9007199254740993", "5"};
        static const char *const doubleLiterals[] = {"9007199254740992", "9007199254740993", "9007199254740992.0",
                                                     "5", "5.0", "0.5", "1e20", "100000000000000000000", "0",
                                                     "9223372036854775807", "0.1"};
        static const char *const mixedLiterals[] = {"7", "'7'", "2.5", "'2.5'", "'abc'", "'B'", "''", "9007199254740993",
                                                    "'\xC3\xA9'", "0"};
        static const char *const likes[] = {"caf_",     "CAF_",  "__",       "_",         "%\xC3\xA9",  "\xC3\xA9%",
                                            "%\xE6\x9C\xAC_", "___", "%\xC3\xA9_", "na_ve", "a_b", "100%", "_!"};
        static const char *const numberLikes[] = {"2%", "%.5", "%.0", "9%", "-%", "%e+%", "_"};
        std::string op = Of(ops);
        // Only keys.k meets a literal. keys.t is tested just for NULL, while the join literals
        // below compare it with numbers.
        if (table == "keys") {
            // No keys.t against a literal: a TEXT column compares two texts
            // by their bytes, where a CSV column reads "7" as the number.
            if (Pick(2)) return "keys.k " + op + " " + Of(bigLiterals);
            return std::string("keys.t IS ") + (Pick(2) ? "NULL" : "NOT NULL");
        }
        switch (Pick(9)) {
        case 0: return "vals.big " + op + " " + Of(bigLiterals);
        case 1: return "vals.dbl " + op + " " + Of(doubleLiterals);
        case 2: return "vals.mixed " + op + " " + Of(mixedLiterals);
        case 3: return std::string("vals.txt ") + (Pick(3) ? "LIKE" : "NOT LIKE") + " " + Quoted(Of(likes));
        case 4: return std::string(Pick(2) ? "upper" : "lower") + "(vals.txt) LIKE " + Quoted(Of(likes));
        case 5: return "vals.txt " + op + " " + Quoted(Of(kTexts));
        // LIKE on a numeric column matches against the number's text form in each engine.
        case 6: return std::string(Pick(2) ? "vals.mixed" : "vals.dbl") + " LIKE " + Quoted(Of(numberLikes));
        case 7: return "vals.big LIKE " + Quoted(Of(numberLikes));
        default: {
            static const char *const columns[] = {"vals.big", "vals.dbl", "vals.mixed", "vals.txt"};
            return std::string(Of(columns)) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
        }
        }
    }

    // The same right-chaining and bracketing as Condition and Where, with ValuesTerm; with zero
    // terms only the join remains.
    void ValuesWhere(const std::vector<std::string> &tables, const std::string &joins, Query *q) {
        std::vector<std::string> parts, links;
        int terms = Pick(4);
        for (int i = 0; i < terms; ++i) {
            parts.push_back(ValuesTerm(tables[size_t(Pick(int(tables.size())))]));
            if (i + 1 < terms) links.push_back(Pick(3) ? "AND" : "OR");
        }
        std::string r, s;
        if (terms) {
            r = s = parts.back();
            for (int i = terms - 2; i >= 0; --i) {
                r = parts[size_t(i)] + " " + links[size_t(i)] + " " + r;
                s = parts[size_t(i)] + " " + links[size_t(i)] + " (" + s + ")";
            }
        }
        if (!joins.empty()) {
            r = r.empty() ? joins : joins + " AND " + r;
            s = s.empty() ? joins : joins + " AND (" + s + ")";
        }
        if (!r.empty()) {
            q->runtime += " WHERE " + r;
            q->sqlite += " WHERE " + s;
        }
    }

    Query ValuesSingle() {
        static const char *const lists[] = {"*", "id, big", "id, dbl, mixed", "id, txt"};
        static const char *const orders[] = {"big", "dbl", "mixed", "txt"};
        Query q;
        q.runtime = q.sqlite = std::string("SELECT ") + Of(lists) + " FROM vals";
        ValuesWhere({"vals"}, "", &q);
        // Ordered half the time. The trailing id is unique in vals, so ties in the first key still
        // give one order.
        if (Pick(2)) {
            std::string order = std::string(" ORDER BY ") + Of(orders) + (Pick(2) ? " DESC" : "") + ", id";
            q.runtime += order;
            q.sqlite += order;
            q.ordered = true;
        }
        return q;
    }

    // A join on 64-bit keys, or of numbers with text, in either FROM order.
    Query ValuesJoin() {
        static const char *const joins[] = {"vals.big = keys.k", "vals.mixed = keys.t", "vals.big = keys.t",
                                            "vals.dbl = keys.k", "vals.big < keys.k"};
        Query q;
        // The FROM order is random, so the join must give the same pairs whichever table comes
        // first. Rows compare as multisets.
        std::string from = Pick(2) ? " FROM vals, keys" : " FROM keys, vals";
        q.runtime = q.sqlite = "SELECT vals.id, keys.k, keys.t" + from;
        ValuesWhere({"vals", "keys"}, Of(joins), &q);
        return q;
    }

    Query ValuesAggregate() {
        static const char *const aggs[] = {"count(*)", "min(big)", "max(big)", "min(dbl)", "max(dbl)", "sum(dbl)",
                                           "min(mixed)", "max(mixed)", "min(txt)", "max(txt)", "avg(big)"};
        Query q;
        q.runtime = q.sqlite = std::string("SELECT ") + Of(aggs) + " FROM vals";
        ValuesWhere({"vals"}, "", &q);
        // One aggregate row, compared in order.
        q.ordered = true;
        return q;
    }

    // Same two forms as Grouped: the runtime row must carry the group column first, in group
    // order.
    Query ValuesGrouped() {
        static const char *const aggs[] = {"count(*)", "max(id)", "min(txt)", ""};
        static const char *const by[] = {"big", "dbl", "mixed", "txt"};
        Query q;
        std::string agg = Of(aggs), column = Of(by);
        q.runtime = "SELECT " + (agg.empty() ? column : agg) + " FROM vals";
        q.sqlite = "SELECT " + column + (agg.empty() ? "" : ", " + agg) + " FROM vals";
        ValuesWhere({"vals"}, "", &q);
        q.runtime += " GROUP BY " + column;
        q.sqlite += " GROUP BY " + column + " ORDER BY " + column;
        q.ordered = true;
        return q;
    }

    // ORDER BY some columns; in order when it ends on emp.id (unique in
    // these results).
    void OrderBy(const std::vector<std::string> &columns, Query *q) {
        // No ORDER BY one time in three.
        if (Pick(3) == 0) return;
        std::string order;
        // Zero to two leading columns, each DESC half the time; a column may repeat.
        for (int i = Pick(3); i > 0; --i) {
            order += (order.empty() ? "" : ", ") + columns[size_t(Pick(int(columns.size())))];
            if (Pick(2)) order += " DESC";
        }
        // emp.id ends the key three times in four. ordered is set only then, and nothing is added
        // when there are no columns and no emp.id.
        bool unique = Pick(4) != 0;
        if (unique) order += std::string(order.empty() ? "" : ", ") + "emp.id" + (Pick(2) ? " DESC" : " ASC");
        if (order.empty()) return;
        q->runtime += " ORDER BY " + order;
        q->sqlite += " ORDER BY " + order;
        q->ordered = unique;
    }

    std::mt19937 rng_;
};

// A double to 10 digits: SQLite adds up in another order (and SQLite's sum
// of whole REALs is an Int64 here).
std::string Approx(double d) {
    // "%.10g" keeps 10 significant digits: 2.5 gives "2.5", 1e20 gives "1e+20". Adding 0.0 turns
    // -0.0 into 0.0, so both zeros print "0".
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", d + 0.0);
    return buf;
}

// A row's values in a form both engines share: numbers by value.
std::vector<std::string> Normal(VexaObject *db, VexaObject *rs) {
    std::vector<std::string> out;
    // A null record set becomes the single line "Nil: " plus the engine's error text. It then
    // compares like any row, and the nonEmpty count at the end skips it.
    if (!rs) {
        out.push_back("Nil: " + Take(databaseErrorStringGetter(db, 0)));
        return out;
    }
    // Field indices run from 1 to n.
    int32_t n = cursorFieldCount(rs, 0);
    while (!cursorEOFGetter(rs, 0)) {
        std::string line;
        for (int32_t c = 1; c <= n; ++c) {
            ObjectRef f(cursorGetFieldByIndex(rs, c));
            int32_t type = RecordSetColumnType(rs, c);
            std::string text = Take(CursorFieldConvertToString(f));
            // Integers of up to 10 characters pass through a double, so "5" from one engine and
            // 5.0 from the other both read "5". Longer ones such as "9007199254740993" keep their
            // text, since a double would round it to ...992.
            if (type == VEXA_DB_INTEGER || type == VEXA_DB_INT64) {
                // Whole numbers keep every digit past ten (where they must
                // be told apart from their neighbours); below, they read as
                // the doubles of the other engine would.
                if (text.size() < 11) text = Approx(std::strtod(text.c_str(), nullptr));
            } else if (type == VEXA_DB_DOUBLE) {
                // Doubles from either engine are cut to the same 10 digits.
                text = Approx(std::strtod(text.c_str(), nullptr));
            } else if (type == VEXA_DB_NULL) {
                text = "NULL";
            } else {
                // Quoting keeps a text "NULL" apart from NULL, and a text "5" apart from the
                // number 5.
                text = "'" + text + "'";
            }
            // Fields are joined by "|" into one string per row.
            line += (c > 1 ? "|" : "") + text;
        }
        out.push_back(line);
        cursorMoveNext(rs);
    }
    return out;
}

class SQLiteAgainstRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        // Both engines are registered before any Database object is made; registration returns 1
        // on success.
        ASSERT_EQ(CSVRegister(LookupEntryPoint), 1);
        ASSERT_EQ(SQLiteRegister(LookupEntryPoint), 1);
        // Tables use a fixed seed of 7, apart from the query seed, so replaying another query seed
        // keeps the data the same.
        std::mt19937 rng(7);
        tables_ = MakeTables(rng);
        std::string folder = TempPath("vexa_differential");
        // The result of _mkdir is not checked, so a folder from an earlier run is reused, and "wb"
        // overwrites its files.
        _mkdir(folder.c_str());
        for (const auto &t : tables_) {
            // One CSV file per table, named after it, in the folder the CSV database is named for.
            FILE *f = std::fopen((folder + "\\" + t.name + ".csv").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::string text = CsvText(t);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        csv_.Reset(NewDatabase(CSVDatabaseConstructor, folder));
        std::string file = TempPath("vexa_differential.sqlite");
        // The SQLite file is deleted first, so CREATE TABLE meets no tables from an earlier run.
        std::remove(file.c_str());
        sqlite_.Reset(NewDatabase(SQLiteDatabaseConstructor, file));
        ASSERT_EQ(DatabaseConnect(sqlite_), 1);
        // All tables and rows go in one transaction, sent in a single execute call.
        std::string sql = "BEGIN;";
        for (const auto &t : tables_) {
            sql += "CREATE TABLE " + t.name + " (";
            for (size_t c = 0; c < t.columns.size(); ++c) sql += (c ? ", " : "") + t.columns[c] + " " + t.types[c];
            sql += ");";
            for (const auto &row : t.rows) {
                sql += "INSERT INTO " + t.name + " VALUES (";
                for (size_t c = 0; c < row.size(); ++c) sql += (c ? ", " : "") + SqlLiteral(row[c]);
                sql += ");";
            }
        }
        sql += "COMMIT;";
        StringRef text(StringFromCString(sql.c_str()));
        databaseSQLExecute(sqlite_, text.get());
        ASSERT_EQ(databaseErrorGetter(sqlite_, 0), 0) << Take(databaseErrorStringGetter(sqlite_, 0));
    }

    std::vector<GenTable> tables_;
    ObjectRef csv_, sqlite_;
};

TEST_F(SQLiteAgainstRuntime, GeneratedSelectsGiveTheSameRows) {
    const char *seedText = std::getenv("VEXA_DIFFERENTIAL_SEED");
    // VEXA_DIFFERENTIAL_SEED selects another stream; each failure prints the seed and the query's
    // index, so the same run can be replayed.
    uint32_t seed = seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : 20240601u;
    Generator gen(seed);
    int compared = 0, nonEmpty = 0, failures = 0;
    // Stops after 10 mismatches to bound the output.
    for (int i = 0; i < 1200 && failures < 10; ++i) {
        Query q = gen.Next();
        // Each Select may return null. ObjectRef releases the record sets at the end of the
        // iteration.
        ObjectRef a(Select(csv_, q.runtime)), b(Select(sqlite_, q.sqlite));
        std::vector<std::string> runtimeRows = Normal(csv_, a), sqliteRows = Normal(sqlite_, b);
        if (!q.ordered) {
            std::sort(runtimeRows.begin(), runtimeRows.end());
            std::sort(sqliteRows.begin(), sqliteRows.end());
        }
        // Reports both texts, the row counts and the first row of each.
        if (runtimeRows != sqliteRows) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", query " << i << "\n  runtime: " << q.runtime
                          << "\n  sqlite:  " << q.sqlite << "\n  rows " << runtimeRows.size() << " vs "
                          << sqliteRows.size() << "\n  first: " << (runtimeRows.empty() ? "-" : runtimeRows[0])
                          << " vs " << (sqliteRows.empty() ? "-" : sqliteRows[0]);
        }
        ++compared;
        // Counts queries whose runtime result holds at least one row that is not an error line.
        if (!runtimeRows.empty() && runtimeRows[0].rfind("Nil", 0) != 0) ++nonEmpty;
    }
    EXPECT_EQ(failures, 0);
    // The generator must not drift into queries that say nothing.
    EXPECT_GT(nonEmpty, compared / 2);
}

}  // namespace
