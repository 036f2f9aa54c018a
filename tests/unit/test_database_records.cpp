// Changing records through a RecordSet and InsertRecord on a real SQLite
// engine: the row an Update or DeleteRecord reaches (never more than one,
// never one that is not there), values written with their own types, and
// the statements that must not run twice.  The tables are read back with
// SQLite's typeof() and quote(), which say what was stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database_test_support.h"
#include "sqlite_engine.h"

using namespace vexa;
using namespace vexa_test;

namespace {

VexaString *S(const std::string &text) { return VEXABuildString(text.data(), int32_t(text.size())); }

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLiteRegister(LookupEntryPoint), 1);
        const char *temp = std::getenv("TEMP");
        path_ = std::string(temp ? temp : ".") + "\\vexa_records_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        std::remove(path_.c_str());
        db_.Reset(RuntimeNewObject(ClassNamed("Database")));
        SQLiteDatabaseConstructor(db_);
        StringRef name(S(path_));
        stringSetter(db_, offsetof(DatabaseObject, databaseName), name.get());
        ASSERT_EQ(DatabaseConnect(db_), 1);
    }
    void TearDown() override {
        db_.Reset(nullptr);
        std::remove(path_.c_str());
    }

    void Exec(const std::string &sql) {
        StringRef text(S(sql));
        databaseSQLExecute(db_, text.get());
        ASSERT_EQ(databaseErrorGetter(db_, 0), 0) << sql << ": " << Take(databaseErrorStringGetter(db_, 0));
    }
    // The rows of a query, as Rows() gives them.
    std::vector<std::string> Query(const std::string &sql) {
        ObjectRef rs(Select(db_, sql));
        EXPECT_FALSE(rs.IsNil()) << sql << ": " << Take(databaseErrorStringGetter(db_, 0));
        return rs.IsNil() ? std::vector<std::string>{} : Rows(rs);
    }
    VexaObject *Field(VexaObject *rs, const char *name) {
        StringRef n(S(name));
        return cursorGetFieldByName(rs, n.get());
    }
    int32_t ErrorCode() { return databaseErrorCodeGetter(db_, 0); }

    std::string path_;
    ObjectRef db_;
};

// After a SELECT that matched nothing (or past the last row) there is no
// row: Update and DeleteRecord change nothing and say so.  The row
// condition of no row was "every column IS NULL", which reached every row
// whose columns were NULL.
TEST_F(Records, NoCurrentRowChangesNothing) {
    Exec("CREATE TABLE t(id, name, score); INSERT INTO t VALUES (NULL, NULL, NULL), (1, 'a', 2.5), (NULL, NULL, NULL)");
    const std::vector<std::string> before = Query("SELECT quote(id), quote(name), quote(score) FROM t");
    for (const char *where : {"id = 99", "id = 1"}) {
        SCOPED_TRACE(where);
        ObjectRef rs(Select(db_, std::string("SELECT * FROM t WHERE ") + where));
        ASSERT_FALSE(rs.IsNil());
        while (!cursorEOFGetter(rs, 0)) cursorMoveNext(rs);  // past the last row
        cursorEdit(rs);
        ObjectRef name(Field(rs, "name"));
        StringRef text(S("changed"));
        cursorFieldStringValueSetter(name, 0, text.get());
        cursorUpdate(rs);
        EXPECT_EQ(ErrorCode(), kNoCurrentRow);
        EXPECT_EQ(Take(databaseErrorStringGetter(db_, 0)), "No current row to update");
        cursorDeleteRecord(rs);
        EXPECT_EQ(ErrorCode(), kNoCurrentRow);
        EXPECT_EQ(Query("SELECT quote(id), quote(name), quote(score) FROM t"), before);
    }
}

// Each setter writes its own type, on columns declared without a type
// (where quoted text stays text and a condition of quoted text matched no
// number) and on typed ones.
TEST_F(Records, UpdateWritesValuesWithTheirTypes) {
    Exec("CREATE TABLE u(id, c); CREATE TABLE typed(id INTEGER, c REAL)");
    const struct {
        const char *name;
        void (*set)(VexaObject *field);
        const char *stored;  // typeof(c)|quote(c) in u
    } cases[] = {
        {"Integer", [](VexaObject *f) { cursorFieldIntegerValueSetter(f, 0, -42); }, "integer|-42"},
        {"Int64 past 2^53", [](VexaObject *f) { CursorFieldInt64ValueSetter(f, 0, 9007199254740993LL); },
         "integer|9007199254740993"},
        {"Int64 2^63-1", [](VexaObject *f) { CursorFieldInt64ValueSetter(f, 0, INT64_MAX); },
         "integer|9223372036854775807"},
        {"Double whole", [](VexaObject *f) { cursorFieldDoubleValueSetter(f, 0, 2.0); }, "real|2.0"},
        {"Double", [](VexaObject *f) { cursorFieldDoubleValueSetter(f, 0, 0.1); }, "real|0.1"},
        {"Boolean", [](VexaObject *f) { CursorFieldBooleanValueSetter(f, 0, 1); }, "integer|1"},
        {"Nil", [](VexaObject *f) { CursorFieldValueSetter(f, 0, nullptr); }, "null|NULL"},
        {"Variant Int64", [](VexaObject *f) {
             ObjectRef v(Int64ToVariant(-9007199254740993LL));
             CursorFieldValueSetter(f, 0, v);
         }, "integer|-9007199254740993"},
        {"Variant Double", [](VexaObject *f) {
             ObjectRef v(DoubleToVariant(1.5));
             CursorFieldValueSetter(f, 0, v);
         }, "real|1.5"},
        {"text", [](VexaObject *f) {
             StringRef t(S("it's caf\xC3\xA9"));
             cursorFieldStringValueSetter(f, 0, t.get());
         }, "text|'it''s caf\xC3\xA9'"},
    };
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // The row holds a value of another type first: a blob, a real, text.
        const char *first = id % 3 == 0 ? "X'00FF'" : id % 3 == 1 ? "0.5" : "'x'";
        Exec("INSERT INTO u VALUES (" + std::to_string(id) + ", " + first + ")");
        ObjectRef rs(Select(db_, "SELECT * FROM u WHERE id = " + std::to_string(id)));
        ASSERT_FALSE(rs.IsNil());
        cursorEdit(rs);
        ObjectRef f(Field(rs, "c"));
        c.set(f);
        cursorUpdate(rs);
        EXPECT_EQ(ErrorCode(), 0) << Take(databaseErrorStringGetter(db_, 0));
        EXPECT_EQ(Query("SELECT typeof(c), quote(c) FROM u WHERE id = " + std::to_string(id)),
                  std::vector<std::string>{c.stored});
    }
    // A row of the typed table found again by its values and deleted.
    Exec("INSERT INTO typed VALUES (9007199254740993, 0.1), (9007199254740992, 0.1)");
    ObjectRef rs(Select(db_, "SELECT * FROM typed WHERE id > 9007199254740992"));
    ASSERT_FALSE(rs.IsNil());
    cursorDeleteRecord(rs);
    EXPECT_EQ(ErrorCode(), 0) << Take(databaseErrorStringGetter(db_, 0));
    EXPECT_EQ(Query("SELECT id FROM typed"), std::vector<std::string>{"9007199254740992"});
}

// Identical rows read with every column: exactly one changes (by rowid).
// Rows that only look the same through the selected columns: refused.
TEST_F(Records, DuplicateRowsChangeOneOrNone) {
    Exec("CREATE TABLE d(a, b); INSERT INTO d VALUES (1, 'x'), (1, 'x'), (1, 'x'), (2, 'x')");
    ObjectRef rs(Select(db_, "SELECT * FROM d WHERE a = 1"));
    ASSERT_FALSE(rs.IsNil());
    cursorEdit(rs);
    ObjectRef b(Field(rs, "b"));
    StringRef y(S("y"));
    cursorFieldStringValueSetter(b, 0, y.get());
    cursorUpdate(rs);
    EXPECT_EQ(ErrorCode(), 0) << Take(databaseErrorStringGetter(db_, 0));
    EXPECT_EQ(Query("SELECT a, b FROM d ORDER BY b, a"), (std::vector<std::string>{"1|x", "1|x", "2|x", "1|y"}));
    cursorMoveNext(rs);
    cursorDeleteRecord(rs);
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM d WHERE b = 'x'"), std::vector<std::string>{"2"});

    ObjectRef partial(Select(db_, "SELECT b FROM d WHERE b = 'x'"));
    ASSERT_FALSE(partial.IsNil());
    cursorEdit(partial);
    ObjectRef pb(Field(partial, "b"));
    cursorFieldStringValueSetter(pb, 0, y.get());
    cursorUpdate(partial);
    EXPECT_EQ(ErrorCode(), kRowNotChanged);
    EXPECT_EQ(Take(databaseErrorStringGetter(db_, 0)), "2 rows match the row as it was read: none changed");
    cursorDeleteRecord(partial);
    EXPECT_EQ(ErrorCode(), kRowNotChanged);
    EXPECT_EQ(Query("SELECT count(*) FROM d WHERE b = 'x'"), std::vector<std::string>{"2"});
}

// A row deleted behind the record set's back is not there to change.
TEST_F(Records, ARowThatIsGoneIsAnError) {
    Exec("CREATE TABLE g(id INTEGER, v TEXT); INSERT INTO g VALUES (1, 'a'), (2, 'b')");
    ObjectRef rs(Select(db_, "SELECT * FROM g WHERE id = 1"));
    ASSERT_FALSE(rs.IsNil());
    Exec("DELETE FROM g WHERE id = 1");
    cursorEdit(rs);
    ObjectRef v(Field(rs, "v"));
    StringRef z(S("z"));
    cursorFieldStringValueSetter(v, 0, z.get());
    cursorUpdate(rs);
    EXPECT_EQ(ErrorCode(), kRowNotChanged);
    EXPECT_EQ(Query("SELECT id, v FROM g"), std::vector<std::string>{"2|b"});
}

// InsertRecord: names bracketed, values typed.  A Boolean was 'true' (so
// "active = 1" found nothing) and "my col" a syntax error.
TEST_F(Records, InsertRecordWritesTypedValuesUnderBracketedNames) {
    Exec("CREATE TABLE r([my col] TEXT, active BOOLEAN, big, ratio, data, missing, money)");
    ObjectRef rec(RuntimeNewObject(ClassNamed("DatabaseRecord")));
    StringRef myCol(S("my col")), active(S("active")), big(S("big")), ratio(S("ratio")), data(S("data")),
        missing(S("missing")), money(S("money")), text(S("O'Hare")), bytes(VEXABuildString("\0\xff", 2));
    setDatabaseRecordColumn(rec, myCol.get(), text.get());
    setDatabaseRecordBooleanColumn(rec, active.get(), 1);
    SetDatabaseRecordInt64Column(rec, big.get(), 9007199254740993LL);
    setDatabaseRecordDoubleColumn(rec, ratio.get(), 3.0);
    setDatabaseRecordBlobColumn(rec, data.get(), bytes.get());
    setDatabaseRecordDateColumn(rec, missing.get(), nullptr);
    SetDatabaseRecordCurrencyColumn(rec, money.get(), 123450);
    EXPECT_EQ(getDatabaseRecordBooleanColumn(rec, active.get()), 1);
    EXPECT_EQ(GetDatabaseRecordInt64Column(rec, big.get()), 9007199254740993LL);
    EXPECT_EQ(Take(getDatabaseRecordColumn(rec, ratio.get())), "3");
    StringRef table(S("r"));
    databaseInsertRecord(db_, table.get(), rec);
    ASSERT_EQ(ErrorCode(), 0) << Take(databaseErrorStringGetter(db_, 0));
    EXPECT_EQ(Query("SELECT quote([my col]), typeof(active), quote(big), typeof(ratio), quote(data), typeof(missing), "
                    "quote(money) FROM r WHERE active = 1"),
              std::vector<std::string>{"'O''Hare'|integer|9007199254740993|real|X'00FF'|null|12.345"});
}

// A statement that writes is not run again by a backward move: its rows
// are kept.  INSERT ... RETURNING then MoveFirst, MoveLast inserted the
// rows three times.
TEST_F(Records, BackwardMovesDoNotRunAWritingStatementAgain) {
    Exec("CREATE TABLE w(id INTEGER PRIMARY KEY, v)");
    ObjectRef rs(Select(db_, "INSERT INTO w(v) VALUES ('a'), ('b'), ('c') RETURNING id, v"));
    ASSERT_FALSE(rs.IsNil()) << Take(databaseErrorStringGetter(db_, 0));
    ObjectRef v(Field(rs, "v"));
    auto current = [&] { return Take(CursorFieldConvertToString(v)); };
    EXPECT_EQ(current(), "a");
    cursorMoveNext(rs);
    CursorMoveFirst(rs);
    EXPECT_EQ(current(), "a");
    CursorMoveLast(rs);
    EXPECT_EQ(current(), "c");
    CursorMovePrev(rs);
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(scrollableCursorGetCount(rs), 3);
    EXPECT_EQ(scrollableCursorGetRow(rs, 1), 1);
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(Query("SELECT count(*) FROM w"), std::vector<std::string>{"3"});

    // A SELECT is read-only: it runs again and sees rows added since.
    ObjectRef sel(Select(db_, "SELECT v FROM w ORDER BY id"));
    Exec("INSERT INTO w(v) VALUES ('d')");
    CursorMoveLast(sel);
    ObjectRef sv(cursorGetFieldByIndex(sel, 1));
    EXPECT_EQ(Take(CursorFieldConvertToString(sv)), "d");
}

// A step that fails after the first row ends the rows with the error.
TEST_F(Records, AFailedStepAfterTheFirstRowIsAnError) {
    Exec("CREATE TABLE o(id, x); INSERT INTO o VALUES (1, -5), (2, -9223372036854775808), (3, 1)");
    ObjectRef rs(Select(db_, "SELECT id, abs(x) FROM o"));
    ASSERT_FALSE(rs.IsNil());
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(Rows(rs), std::vector<std::string>{"1|5"});
    EXPECT_NE(ErrorCode(), 0);
    EXPECT_NE(Take(databaseErrorStringGetter(db_, 0)).find("integer overflow"), std::string::npos);
}

}  // namespace
