// The runtime's SELECT engine over an engine that only scans tables: the
// statements it runs, the errors it stores, the condition trees it hands
// to each scan, sorting in runs and backward moves by re-running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// A statement and the rows it must give, one string per row in the form Rows() returns, with the
// columns joined by '|'.
struct QueryCase {
    const char *sql;
    std::vector<std::string> rows;
};

// The expected rows show the data the statements read. ORDER BY age, name puts Dee before bob at
// age 25, so names compare case-sensitively with uppercase first, while LIKE 'a%' still finds Ann.
// sum(age) is 115 = 30+25+35+25, and avg(age) is 115/4 = 28.75. With GROUP BY, the group key comes
// before the aggregate, so count(*) by age gives "25|2" for bob and Dee.
TEST(SqlSelect, Statements) {
    const QueryCase cases[] = {
        {"SELECT name FROM people", {"Ann", "bob", "Cid", "Dee"}},
        {"select * from people where id = 1", {"1|Ann|30|Oslo"}},
        {"SELECT name FROM people WHERE id = 3;;", {"Cid"}},
        {"SELECT name FROM people WHERE id = 3 ; ; ", {"Cid"}},
        {"SELECT [name] FROM [people] WHERE [age] < 30", {"bob", "Dee"}},
        {"SELECT name FROM people WHERE age >= 30 ORDER BY name DESC", {"Cid", "Ann"}},
        {"SELECT name FROM people ORDER BY age, name", {"Dee", "bob", "Ann", "Cid"}},
        {"SELECT name FROM people ORDER BY age DESC, id DESC", {"Cid", "Ann", "Dee", "bob"}},
        {"SELECT name, age FROM people ORDER BY 2 DESC, 1", {"Cid|35", "Ann|30", "Dee|25", "bob|25"}},
        {"SELECT name FROM people WHERE city IS NULL", {"bob"}},
        {"SELECT name FROM people WHERE city IS NOT NULL AND age <> 30", {"Cid", "Dee"}},
        {"SELECT name FROM people WHERE name LIKE 'a%'", {"Ann"}},
        {"SELECT name FROM people WHERE name NOT LIKE '_o_'", {"Ann", "Cid", "Dee"}},
        {"SELECT name FROM people WHERE upper(name) = 'BOB'", {"bob"}},
        {"SELECT name FROM people WHERE city = \"Rome\"", {"Cid"}},
        {"SELECT name FROM people WHERE age = -25 OR id > 3", {"Dee"}},
        {"SELECT name, amount FROM people, orders WHERE people.id = orders.pid ORDER BY amount",
         {"Ann|2", "Ann|5.5", "Cid|7.25"}},
        {"SELECT name, amount FROM orders, people WHERE people.id = orders.pid AND amount > 3",
         {"Ann|5.5", "Cid|7.25"}},
        {"SELECT name, country FROM people, cities WHERE people.city = cities.city",
         {"Ann|NO", "Cid|IT", "Dee|NO"}},
        {"SELECT people.name, orders.* FROM people, orders WHERE people.id = orders.pid AND oid = 12",
         {"Cid|12|3|7.25"}},
        // An OR across two tables cannot be carried by either scan alone.
        {"SELECT name, oid FROM people, orders WHERE people.id = orders.pid OR oid = 13",
         {"Ann|10", "Ann|11", "Ann|13", "bob|13", "Cid|12", "Cid|13", "Dee|13"}},
        // Two columns of one table: checked on the row.
        {"SELECT name FROM people WHERE id < age AND people.age = people.age", {"Ann", "bob", "Cid", "Dee"}},
        {"SELECT count(*) FROM people", {"4"}},
        {"SELECT COUNT(*) FROM people WHERE age > 100", {"0"}},
        {"SELECT sum(age) FROM people", {"115"}},
        {"SELECT avg(age) FROM people", {"28.75"}},
        {"SELECT min(name) FROM people", {"Ann"}},
        {"SELECT max(age) FROM people", {"35"}},
        {"SELECT max(city) FROM people WHERE city IS NULL", {""}},
        {"SELECT count(*) FROM people GROUP BY age", {"25|2", "30|1", "35|1"}},
        {"SELECT sum(amount) FROM orders GROUP BY pid", {"1|7.5", "3|7.25", "9|1"}},
        {"SELECT name FROM people GROUP BY age", {"bob", "Ann", "Cid"}},
        {"SELECT count(*) FROM people, orders WHERE people.id = orders.pid GROUP BY name", {"Ann|2", "Cid|1"}},
    };
    // Rows() compares in order, so cases without ORDER BY also fix the order in which the engine's
    // scans return rows.
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.sql);
        // A fresh MemDatabase for each case, so every statement sees the same tables and starts
        // with no stored error.
        MemDatabase db;
        ObjectRef rs(Select(db, c.sql));
        // On nil this case stops and prints the stored message, which is the only account of why
        // the statement was refused.
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        // A statement that succeeds must also leave the code at 0, not just return rows.
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), 0);
        EXPECT_EQ(Rows(rs), c.rows);
    }
}

// A statement that must be refused, with the code and the exact message it must leave on the
// database.
struct ErrorCase {
    const char *sql;
    int32_t code;
    const char *message;
};

// Every refusal must do three things: return nil, set a nonzero code with the error flag, and
// store the message word for word. Changing the wording of a message breaks these cases. By the
// cases, code 200 marks a missing keyword or punctuation. 201 marks a part that is malformed or
// not supported. 202 is an unknown table, 205 an ambiguous column and 206 an unknown column.
TEST(SqlSelect, ErrorsSetCodeAndMessageAndGiveNil) {
    // 301 equality conditions joined by 300 ANDs. Each condition alone is valid, yet the case
    // expects code 203.
    std::string longChain = "SELECT name FROM people WHERE id = 1";
    // Each pass adds one " AND id = 1", so the WHERE clause grows to 301 conditions.
    for (int i = 0; i < 300; ++i) longChain += " AND id = 1";
    const ErrorCase cases[] = {
        {"UPDATE people SET a = 1", 200, "Expected 'SELECT'"},
        {"", 200, "Expected 'SELECT'"},
        {"SELECT sum(age FROM people", 200, "Expected ')'"},
        {"SELECT name FROM people WHERE lower(name = 'a'", 200, "Expected ')'"},
        {"SELECT name age FROM people", 200, "Expecting ','"},
        {"SELECT name", 200, "Expecting ','"},
        {"SELECT name FROM people x", 200, "Expecting ','"},
        {"SELECT name FROM people ORDER name", 200, "Expecting 'BY'"},
        {"SELECT name FROM people GROUP age", 200, "Expecting 'BY'"},
        {"select count(x) from people", 201, "Only COUNT(*) supported"},
        {"SELECT foo(a) FROM people", 201, "Unsupported SELECT function"},
        {"SELECT 1x FROM people", 201, "Invalid column name"},
        {"SELECT FROM people", 201, "Invalid column name"},
        {"SELECT #t.name FROM people", 201, "Invalid column/table name"},
        {"SELECT 9.name FROM people", 201, "Invalid column name"},  // one number token
        {"SELECT name FROM people WHERE 'a' = name", 201, "Invalid column/table identifier"},
        {"SELECT name FROM people WHERE name = ", 201, "Invalid column/table identifier"},
        {"SELECT name FROM 9t", 201, "Invalid table name"},
        {"SELECT name FROM people,", 201, "Invalid table name"},
        {"SELECT name FROM people WHERE age ! 3", 201, "Invalid operator !"},
        {"SELECT name FROM people WHERE age IS 3", 201, "Invalid operator IS"},
        {"SELECT a FROM t WHERE a LIKE b", 201, "Quotes expected after LIKE operation"},
        {"SELECT a FROM t ORDER BY a GROUP BY a", 201, "ORDER BY can't be used in conjunction with GROUP BY"},
        {"SELECT a FROM t GROUP BY a ORDER BY a", 201, "ORDER BY can't be used in conjunction with GROUP BY"},
        {"SELECT name FROM people GROUP BY age, name", 201, "Only single GROUP BY columns currently supported"},
        {"SELECT name FROM people ORDER BY 'x'", 201, "Invalid ORDER BY column"},
        {"SELECT name FROM people GROUP BY 3", 201, "Invalid GROUP BY column"},
        {"SELECT name FROM people ORDER BY 2", 201, "Invalid column index"},
        {"SELECT name FROM people ORDER BY 0", 201, "Invalid column index"},
        {"SELECT name FROM nosuch", 202, "Invalid table nosuch"},
        {"SELECT x.name FROM people", 202, "Invalid table x"},
        {"SELECT city FROM people, cities", 205, "Ambiguous column reference: city"},
        {"SELECT zip FROM people", 206, "Unknown column: zip"},
        {"SELECT people.country FROM people, cities", 206, "Unknown column: country"},
        {"SELECT name FROM people WHERE zip = 1", 206, "Unknown column: zip"},
        {longChain.c_str(), 203, "Internal validation error"},
        // A quote or bracket left open is no literal or name: it was taken
        // as closed at the end of the text and the statement ran.
        {"SELECT name FROM people WHERE id = '1", 201, "Invalid column/table identifier"},
        {"SELECT name FROM people WHERE city = \"Rome", 201, "Invalid column/table identifier"},
        {"SELECT name FROM [people", 201, "Invalid table name"},
        {"SELECT [name FROM people", 201, "Invalid column name"},
        {"SELECT name FROM people WHERE [city = 'x'", 201, "Invalid column/table identifier"},
        {"SELECT name FROM people WHERE name LIKE 'a%", 201, "Quotes expected after LIKE operation"},
        {"SELECT name FROM people WHERE id = 1 AND name = 'it''s", 201, "Invalid column/table identifier"},
        // A number token must read as a number.
        {"SELECT name FROM people WHERE id = 1x", 201, "Invalid column/table identifier"},
        {"SELECT name FROM people WHERE id = -", 201, "Invalid column/table identifier"},
        {"SELECT name FROM people WHERE id = 1e", 201, "Invalid column/table identifier"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.sql);
        MemDatabase db;
        ObjectRef rs(Select(db, c.sql));
        // Nil is the only result of a refused statement; no partial record set comes back.
        EXPECT_TRUE(rs.IsNil());
        EXPECT_EQ(databaseErrorCodeGetter(db, 0), c.code);
        // The error flag must agree with the code: true whenever a code is stored.
        EXPECT_TRUE(databaseErrorGetter(db, 0));
        // Exact string equality, so the message may carry no extra detail such as the statement
        // text.
        EXPECT_EQ(Take(databaseErrorStringGetter(db, 0)), c.message);
    }
}

// The error is state on the database that the next statement replaces. After a 206, a statement
// that succeeds must reset the code to 0, clear the flag and empty the message.
TEST(SqlSelect, AGoodStatementClearsTheLastError) {
    MemDatabase db;
    // The nil result is still held, so the error is read while the failed statement's result is
    // alive.
    ObjectRef bad(Select(db, "SELECT zip FROM people"));
    ASSERT_EQ(databaseErrorCodeGetter(db, 0), 206);
    ObjectRef good(Select(db, "SELECT name FROM people"));
    EXPECT_FALSE(good.IsNil());
    EXPECT_EQ(databaseErrorCodeGetter(db, 0), 0);
    EXPECT_FALSE(databaseErrorGetter(db, 0));
    // An empty message, not the previous one, once the last statement succeeded.
    EXPECT_EQ(Take(databaseErrorStringGetter(db, 0)), "");
}

// What each scan is handed: the table's part of the WHERE condition, the
// earlier tables' current values in place of their columns.
TEST(SqlSelect, ConditionTreesPushedToEachScan) {
    // Each case gives the scans logged while the rows are read. Each entry is "table: condition",
    // where '-' means no condition. A value bound from an earlier table appears quoted, such as
    // '1', whatever its type.
    const struct {
        const char *sql;
        // One entry for each scan opened, in order: the outer table once, then the inner table
        // once for each outer row that can match.
        std::vector<std::string> scans;  // after the binding opens (one per table)
    } cases[] = {
        {"SELECT name FROM people WHERE id = 1 AND age = 2 OR city = 'x'",
         {"people: AND(id = '1', OR(age = '2', city = 'x'))"}},
        {"SELECT name FROM people WHERE upper(name) LIKE 'A%' OR lower(city) IS NULL",
         {"people: OR(upper(name) LIKE 'A%', lower(city) IS NULL)"}},
        {"SELECT name FROM people, orders WHERE people.id = orders.pid AND amount > 3",
         {"people: -", "orders: AND(pid = '1', amount > '3')", "orders: AND(pid = '2', amount > '3')",
          "orders: AND(pid = '3', amount > '3')", "orders: AND(pid = '4', amount > '3')"}},
        // This table's column on the right: the operator turns round.
        {"SELECT oid FROM orders, people WHERE orders.pid < people.id AND people.id < 3",
         {"orders: -", "people: AND(id > '1', id < '3')", "people: AND(id > '1', id < '3')",
          "people: AND(id > '3', id < '3')", "people: AND(id > '9', id < '3')"}},
        // An OR across tables keeps its node; the other table's side is null.
        {"SELECT oid FROM people, orders WHERE age = 25 OR amount = 1",
         {"people: OR(age = '25', -)", "orders: OR(-, amount = '1')", "orders: OR(-, amount = '1')",
          "orders: OR(-, amount = '1')", "orders: OR(-, amount = '1')"}},
        // A NULL outer value compares with nothing: no inner scan for it.
        {"SELECT name FROM people, cities WHERE people.city = cities.city",
         {"people: -", "cities: city = 'Oslo'", "cities: city = 'Rome'", "cities: city = 'Oslo'"}},
    };
    // In the cities case, bob's city is NULL, so only three cities scans run for four people. In
    // the people-orders join, pid is bound to each person's id in turn: '1' to '4'.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        MemDatabase db;
        ObjectRef rs(Select(db, c.sql));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        // Reading every row forces each inner scan to run; the result itself is not checked here.
        Rows(rs);
        // The engine's log of every scan opened, with the condition tree it was handed.
        auto &scans = db.engine.scans;
        // The binding opens each FROM table once with no condition first.
        ASSERT_GE(scans.size(), c.scans.size());
        // Only the tail is compared, because the opening scans run before any row is read and
        // carry no condition.
        std::vector<std::string> run(scans.end() - c.scans.size(), scans.end());
        EXPECT_EQ(run, c.scans);
    }
}

// Ann|10 is read and passed before orders is renamed. The open scan of orders still gives Ann's
// remaining orders. Each later person needs a new scan of orders, which fails, so the rows end
// after Ann|13.
TEST(SqlSelect, AScanThatCannotOpenEndsTheResult) {
    MemDatabase db;
    ObjectRef rs(Select(db, "SELECT name, oid FROM people, orders"));
    ASSERT_FALSE(rs.IsNil());
    // Rows() reads from the current row on, which is why Ann|10 is missing from the expected rows.
    cursorMoveNext(rs);  // Ann|11
    db.engine.tables[1].name = "gone";  // later scans of orders fail
    EXPECT_EQ(Rows(rs), (std::vector<std::string>{"Ann|11", "Ann|12", "Ann|13"}));
}

// With age < 35 and id DESC the rows are Dee, bob, Ann; Cid is left out at 35. Moving back re-runs
// the statement instead of keeping rows. Going back from the first row sets BOF, and the next
// MoveNext returns to Dee. Three moves forward from Dee pass Ann and reach EOF.
TEST(SqlSelect, BackwardMovesRunTheStatementAgain) {
    MemDatabase db;
    ObjectRef rs(Select(db, "SELECT name FROM people WHERE age < 35 ORDER BY id DESC"));
    ASSERT_FALSE(rs.IsNil());
    auto name = [&] {
        // Field indexes start at 1 here.
        ObjectRef f(cursorGetFieldByIndex(rs, 1));
        return Take(CursorFieldConvertToString(f));
    };
    size_t opened = db.engine.scans.size();
    EXPECT_EQ(name(), "Dee");
    cursorMoveNext(rs);
    cursorMoveNext(rs);
    EXPECT_EQ(name(), "Ann");
    CursorMovePrev(rs);
    EXPECT_EQ(name(), "bob");
    EXPECT_GT(db.engine.scans.size(), opened);
    CursorMoveLast(rs);
    EXPECT_EQ(name(), "Ann");
    EXPECT_FALSE(cursorEOFGetter(rs, 0));
    CursorMoveFirst(rs);
    EXPECT_EQ(name(), "Dee");
    EXPECT_FALSE(cursorBOFGetter(rs, 0));
    CursorMovePrev(rs);
    EXPECT_TRUE(cursorBOFGetter(rs, 0));
    cursorMoveNext(rs);
    EXPECT_EQ(name(), "Dee");
    cursorMoveNext(rs);
    cursorMoveNext(rs);
    cursorMoveNext(rs);
    EXPECT_TRUE(cursorEOFGetter(rs, 0));
}

// Rows of about 60 bytes: 30,000 of them fill several runs of 640,000
// bytes; runs past the memory budget go to temporary files.
class SqlSortRuns : public testing::TestWithParam<size_t> {};

// gSortMemoryRuns is a global shared by every test, so it is saved first and restored at the end.
TEST_P(SqlSortRuns, OrderByMergesRunsStably) {
    size_t saved = gSortMemoryRuns;
    // The test is instantiated with 8 and with 0, per MemoryAndSpilled, so the same rows sort once
    // kept in memory and once written to temporary files.
    gSortMemoryRuns = GetParam();
    MemDatabase db;
    // Rows have columns k, seq and pad. The 50-byte pad makes each row large enough that 30,000
    // rows fill several runs.
    MemTable big{"big", {"k", "seq", "pad"}, {}};
    const int kRows = 30000;
    for (int i = 0; i < kRows; ++i)
        big.rows.push_back({I((i * 7919) % 1000), I(i), T(std::string(50, char('a' + i % 26)))});
    db.engine.tables.push_back(big);
    ObjectRef rs(Select(db, "SELECT k, seq FROM big ORDER BY k DESC"));
    ASSERT_FALSE(rs.IsNil());
    // lastK starts above every key and lastSeq below every seq, so the first row passes both
    // checks.
    int count = 0, lastK = 1 << 30, lastSeq = -1;
    while (!cursorEOFGetter(rs, 0)) {
        ObjectRef k(cursorGetFieldByIndex(rs, 1)), seq(cursorGetFieldByIndex(rs, 2));
        int kv = CursorFieldConvertToInteger(k), sv = CursorFieldConvertToInteger(seq);
        ASSERT_LE(kv, lastK);
        // Equal keys must keep ascending seq, which holds only if runs are merged stably.
        if (kv == lastK) ASSERT_GT(sv, lastSeq);  // equal keys keep scan order
        lastK = kv;
        lastSeq = sv;
        ++count;
        cursorMoveNext(rs);
    }
    // No row may be lost or duplicated across runs.
    EXPECT_EQ(count, kRows);
    gSortMemoryRuns = saved;
}

INSTANTIATE_TEST_SUITE_P(MemoryAndSpilled, SqlSortRuns, testing::Values(size_t(8), size_t(0)));

// With a budget of one run, at least one run must be spilled. The rows are added from 40000 down
// to 1 and must come back 1..40000. A text comparison would put "10" before "2", so this order
// also shows the key compares as a number.
TEST(SqlSortRuns, RunsPastTheBudgetAreSpilled) {
    size_t saved = gSortMemoryRuns;
    gSortMemoryRuns = 1;
    // One sort key, column 0, whose output below is ascending.
    RowSorter sorter({{0, false}});
    for (int i = 0; i < 40000; ++i) ASSERT_TRUE(sorter.Add({I(40000 - i), T(std::string(30, 'x'))}));
    ASSERT_TRUE(sorter.Finish());
    EXPECT_GE(sorter.SpilledRuns(), 1u);
    std::vector<DbValue> row;
    for (int i = 1; i <= 40000; ++i) {
        ASSERT_TRUE(sorter.Next(&row));
        ASSERT_EQ(DbValueText(row[0]), std::to_string(i));
    }
    // Next reports false once all 40,000 rows have been returned.
    EXPECT_FALSE(sorter.Next(&row));
    gSortMemoryRuns = saved;
}

// _ is one character, not one byte: 'caf_' missed "café" and '__'
// matched "é".
TEST(SqlLike, PatternsIgnoreAsciiCaseAndCountCharacters) {
    // Folding is for ASCII only, so two 2-byte sequences that differ in a non-ASCII byte do not
    // match. '_' takes one whole UTF-8 sequence of 2, 3 or 4 bytes. For example, three 3-byte
    // characters match '___' but not '____'.
    const struct {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"Hello", "h%", true},   {"Hello", "%LLO", true}, {"Hello", "h_llo", true}, {"Hello", "h_lo", false},
        {"", "%", true},         {"", "_", false},        {"abc", "a%c%", true},    {"abc", "%b", false},
        {"aXbXc", "%x%x%", true}, {"100%", "100%", true},  {"\xC3\x84", "\xC3\xA4", false},
        {"caf\xC3\xA9", "caf_", true}, {"\xC3\xA9", "__", false}, {"\xC3\xA9", "_", true},
        {"na\xC3\xAFve", "na_ve", true}, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "%\xE6\x9C\xAC_", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "___", true}, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "____", false},
        {"\xF0\x9F\x98\x80x", "_X", true}, {"a\xC3\xA9" "b\xC3\xA9" "c", "%\xC3\xA9_", true},
        {"a\xC3\xA9" "b\xC3\xA9", "%_\xC3\xA9", true},
    };
    // Like takes byte lengths, measured here with strlen. The failure message names both the text
    // and the pattern.
    for (const auto &c : cases)
        EXPECT_EQ(sqlv::Like(c.text, strlen(c.text), c.pattern, strlen(c.pattern)), c.match)
            << c.text << " LIKE " << c.pattern;
}

// Whole numbers past 2^53 keep every digit: conditions, ORDER BY, GROUP BY,
// MIN and MAX compare an Int64 with an Int64 exactly and with a Double by
// value, never by turning the Int64 into a Double.
TEST(SqlSelect, WholeNumbersPast2To53CompareExactly) {
    // Eleven values of mixed kinds in column v, with id giving their order.
    MemDatabase db;
    // Builds a 64-bit integer value directly from x.
    auto i64 = [](int64_t x) { return Raw(VEXA_DB_INT64, x); };
    db.engine.tables.push_back({"big",
                                {"id", "v"},
                                {{I(1), i64(9007199254740992LL)},
                                 {I(2), i64(9007199254740993LL)},
                                 {I(3), i64(INT64_MAX)},
                                 {I(4), D(9223372036854775808.0)},
                                 {I(5), D(9007199254740992.0)},
                                 {I(6), I(5)},
                                 {I(7), D(5.0)},
                                 {I(8), T("x")},
                                 {I(9), N},
                                 {I(10), D(-0.5)},
                                 {I(11), i64(-9007199254740993LL)}}});
    // v = 9007199254740992 finds id 1, and id 5 by value. It does not find id 2, whose 2^53+1
    // would round to 2^53 as a Double. Row 4's Double 2^63 lies above INT64_MAX, so v >= INT64_MAX
    // gives 3, 4 and 8. Text "x" sorts above every number and NULL below all. sum over ids 2 and
    // 11 is exactly 0.
    const QueryCase cases[] = {
        {"SELECT id FROM big WHERE v = 9007199254740993", {"2"}},
        {"SELECT id FROM big WHERE v = 9007199254740992", {"1", "5"}},
        {"SELECT id FROM big WHERE v > 9007199254740992", {"2", "3", "4", "8"}},
        {"SELECT id FROM big WHERE v >= 9223372036854775807", {"3", "4", "8"}},
        {"SELECT id FROM big WHERE v < 9223372036854775807 AND v > 5", {"1", "2", "5"}},
        {"SELECT id FROM big WHERE v = 9.223372036854775807e18", {"4"}},
        {"SELECT id FROM big WHERE v < -9007199254740992", {"11"}},
        {"SELECT id FROM big WHERE v = 5", {"6", "7"}},
        {"SELECT id FROM big WHERE v = '9007199254740993'", {"2"}},
        {"SELECT id FROM big WHERE v < 0", {"10", "11"}},
        {"SELECT id FROM big ORDER BY v, id", {"9", "11", "10", "6", "7", "1", "5", "2", "3", "4", "8"}},
        {"SELECT id FROM big ORDER BY v DESC, id DESC", {"8", "4", "3", "2", "5", "1", "7", "6", "10", "11", "9"}},
        {"SELECT count(*) FROM big GROUP BY v",
         {"|1", "-9007199254740993|1", "-0.5|1", "5|2", "9007199254740992|2", "9007199254740993|1",
          "9223372036854775807|1", "9.2233720368547758e+18|1", "x|1"}},
        {"SELECT max(v) FROM big WHERE id < 8", {"9.2233720368547758e+18"}},
        {"SELECT min(v) FROM big WHERE id < 6 AND id > 1", {"9007199254740992"}},
        {"SELECT sum(v) FROM big WHERE id = 2 OR id = 11", {"0"}},
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.sql);
        // The same database serves every case; SELECT leaves its tables unchanged.
        ObjectRef rs(Select(db, c.sql));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        EXPECT_EQ(Rows(rs), c.rows);
    }
    // The total order holds its laws over every kind of value.
    std::vector<DbValue> all;
    // Column v of each row, all eleven kinds of value.
    for (const auto &row : db.engine.tables.back().rows) all.push_back(row[1]);
    for (const auto &a : all)
        for (const auto &b : all) {
            // Antisymmetry: swapping the operands must flip the sign of the comparison.
            EXPECT_EQ(CompareDbValues(a, b), -CompareDbValues(b, a));
            // Transitivity is checked over all 11^3 = 1331 ordered triples.
            for (const auto &c : all)
                if (CompareDbValues(a, b) <= 0 && CompareDbValues(b, c) <= 0) EXPECT_LE(CompareDbValues(a, c), 0);
        }
}

}  // namespace

namespace {

// The statement is read as UTF-8 text whatever encoding its string has.
TEST(SqlSelect, AWholeSumPast64BitsIsADouble) {
    // Two values of INT64_MAX-1 plus 1 exceed the 64-bit range. The sum column must therefore
    // become a Double, 2*(2^63-2)+1, rather than wrap.
    MemDatabase db;
    DbValue big = Raw(VEXA_DB_INT64, int64_t(INT64_MAX - 1));
    db.engine.tables.push_back({"wide", {"v"}, {{big}, {big}, {I(1)}}});
    ObjectRef rs(Select(db, "SELECT sum(v) FROM wide"));
    ASSERT_FALSE(rs.IsNil());
    // The column type is checked first, so a wrapped Int64 result fails here and not only on the
    // value.
    EXPECT_EQ(RecordSetColumnType(rs, 1), VEXA_DB_DOUBLE);
    ObjectRef f(cursorGetFieldByIndex(rs, 1));
    EXPECT_DOUBLE_EQ(CursorFieldConvertToDouble(f), 2.0 * 9223372036854775806.0 + 1);
}

// The same ASCII statement converted to UTF-16 and to code page 1252 must find the same row as in
// UTF-8.
TEST(SqlSelect, StatementsInOtherEncodings) {
    MemDatabase db;
    StringRef utf8(StringFromCString("SELECT name FROM people WHERE name = 'Cid'"));
    for (uint32_t encoding : {uint32_t(VEXA_ENC_UTF16), uint32_t(VEXA_ENC_CODEPAGE(1252))}) {
        StringRef text(ConvertString(utf8.get(), encoding));
        // databaseSQLSelect is called with the converted string itself, so the statement reaches
        // the database in the other encoding.
        ObjectRef rs(databaseSQLSelect(db, text.get()));
        ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db, 0));
        EXPECT_EQ(Rows(rs), std::vector<std::string>{"Cid"});
    }
}

}  // namespace
