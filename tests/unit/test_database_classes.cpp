// The database classes: forwarding to the engine's routines, connecting
// on demand, the SQL texts of Update and InsertRecord, field values as
// text and other types, and the plugin callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_support.h"
#include "unit_support.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Shorthand for a new VexaString from C text; the callers here wrap each result in a StringRef.
VexaString *S(const char *text) { return StringFromCString(text); }


TEST(DatabaseClasses, EntryPointsReachableThroughTheResolver) {
    // Each routine name must resolve through LookupEntryPoint, and each class name below through
    // ClassNamed.
    for (const char *name : {"PluginRegisterDBEngine", "PluginRegisterDBCursor", "VEXAGetDBHost", "VEXAGetDBDatabaseName",
                             "VEXAGetDBUserName", "VEXAGetDBPassword", "VEXAConstructDBDatabase", "VEXASetDBIsConnected",
                             "databaseSQLSelect", "cursorMoveNext", "CursorFieldInt64ValueGetter",
                             "SetDatabaseRecordInt64Column", "scrollableCursorGetRow"})
        EXPECT_NE(LookupEntryPoint(name), nullptr) << name;
    for (const char *name : {"Database", "RecordSet", "DatabaseCursor", "DatabaseField", "DatabaseCursorField",
                             "DatabaseRecord", "ScrollableCursor"})
        EXPECT_NE(ClassNamed(name), nullptr) << name;
}

TEST(DatabaseClasses, RegistrationStampsThePlatformWord) {
    // The definitions start zeroed, so any field the registration sets shows up as nonzero.
    VexaDBEngineDefinition e{};
    VexaDBCursorDefinition c{};
    PluginRegisterDBEngine(&e);
    PluginRegisterDBCursor(&c);
    EXPECT_EQ(e.platform, uint32_t(VEXA_DB_PLATFORM_WIN32));
    EXPECT_EQ(c.platform, uint32_t(VEXA_DB_PLATFORM_WIN32));
    EXPECT_EQ(e.openTableScan, nullptr);  // nothing else is touched
}

TEST(DatabaseClasses, StringPropertiesReachTheEngineCallbacks) {
    MemDatabase db;
    // Each DatabaseObject property is set through stringSetter at its offset and must come back,
    // unchanged, from the engine callback that reads it.
    const struct {
        size_t offset;
        VexaString *(*callback)(VexaObject *);
        const char *value;
    } cases[] = {
        {offsetof(DatabaseObject, databaseName), VEXAGetDBDatabaseName, "C:\\data"},
        {offsetof(DatabaseObject, host), VEXAGetDBHost, "db.local"},
        {offsetof(DatabaseObject, userName), VEXAGetDBUserName, "ann"},
        {offsetof(DatabaseObject, password), VEXAGetDBPassword, "s3cret"},
    };
    for (const auto &c : cases) {
        StringRef v(S(c.value));
        stringSetter(db, uint32_t(c.offset), v.get());
        EXPECT_EQ(Take(c.callback(db)), c.value);
    }
}

TEST(DatabaseClasses, SelectConnectsOnDemandAndGivesUpWhenItCannot) {
    MemDatabase db;
    ObjectRef rs(Select(db, "SELECT name FROM people"));
    EXPECT_FALSE(rs.IsNil());
    // The first Select connects the engine.
    EXPECT_EQ(db.engine.connects, 1);
    ObjectRef again(Select(db, "SELECT name FROM people"));
    // The second Select reuses that connection, so the count stays at 1.
    EXPECT_EQ(db.engine.connects, 1);

    MemDatabase refused;
    refused.engine.refuseConnect = true;
    ObjectRef none(Select(refused, "SELECT name FROM people"));
    EXPECT_TRUE(none.IsNil());
    StringRef sql(S("delete from people"));
    databaseSQLExecute(refused, sql.get());
    // Without a connection, Execute runs nothing and no scan is opened.
    EXPECT_TRUE(refused.engine.executed.empty());
    EXPECT_EQ(refused.engine.scans.size(), 0u);

    // Marking the database connected lets Execute reach the engine without trying to connect.
    VEXASetDBIsConnected(refused, 1);
    databaseSQLExecute(refused, sql.get());
    EXPECT_EQ(refused.engine.executed, std::vector<std::string>{"delete from people"});
}

TEST(DatabaseClasses, CommitAndRollbackExecuteTheirWordWithoutARoutine) {
    MemDatabase plain;
    databaseCommit(plain);
    databaseRollback(plain);
    // This engine has no commit or rollback routine, so each becomes the bare statement text
    // executed.
    EXPECT_EQ(plain.engine.executed, (std::vector<std::string>{"commit", "rollback"}));

    // Passing true gives this engine a commit routine, which is counted; rollback still runs as
    // text.
    MemDatabase own(true);
    databaseCommit(own);
    EXPECT_EQ(own.engine.commits, 1);
    databaseRollback(own);
    EXPECT_EQ(own.engine.executed, std::vector<std::string>{"rollback"});
}

TEST(DatabaseClasses, UpdateWritesChangedColumnsWithQuotesDoubled) {
    MemDatabase db;
    ObjectRef rs(Select(db, "SELECT * FROM people WHERE id = 2"));
    ASSERT_FALSE(rs.IsNil());
    StringRef name(S("NAME")), city(S("city"));
    // Looking up "NAME" finds the column name, so field lookup by name ignores case.
    ObjectRef nameField(cursorGetFieldByName(rs, name.get())), cityField(cursorGetFieldByName(rs, city.get()));
    ASSERT_FALSE(nameField.IsNil());
    StringRef value(S("O'Brien's"));
    cursorFieldStringValueSetter(nameField, 0, value.get());  // before Edit: ignored
    cursorUpdate(rs);
    EXPECT_TRUE(db.engine.executed.empty());

    cursorEdit(rs);
    cursorFieldStringValueSetter(nameField, 0, value.get());
    CursorFieldValueSetter(cityField, 0, nullptr);
    ObjectRef age(cursorGetFieldByIndex(rs, 3));
    cursorFieldIntegerValueSetter(age, 0, 26);
    // SET lists the changed columns in the order they were set, with the quotes in O'Brien's
    // doubled. WHERE lists every original value of the row in column order, and the NULL city
    // becomes IS NULL.
    cursorUpdate(rs);
    ASSERT_EQ(db.engine.executed.size(), 1u);
    EXPECT_EQ(db.engine.executed[0],
              "UPDATE [people] SET [name] = 'O''Brien''s', [city] = NULL, [age] = 26 "
              "WHERE [id] = 2 AND [name] = 'bob' AND [age] = 25 AND [city] IS NULL");
}

// A blob in the row condition is written as a blob literal: as quoted
// text its bytes (a NUL among them) made a statement that matched nothing
// or did not parse.
TEST(DatabaseClasses, RowConditionWritesBlobsAsBlobLiterals) {
    MemDatabase db;
    DbValue blob;
    blob.type = VEXA_DB_BLOB;
    // The literal is split after \xff because "\xffA" would read A as one more hex digit of that
    // escape. The four bytes are 00 FF 41 27.
    blob.bytes = std::string("\0\xff" "A'", 4);
    db.engine.tables.push_back({"files", {"id", "data"}, {{I(1), blob}}});
    ObjectRef rs(Select(db, "SELECT * FROM files"));
    ASSERT_FALSE(rs.IsNil());
    // The delete and the later update both name the row by its original values, with the blob
    // written as X'' and its bytes in hex.
    cursorDeleteRecord(rs);
    cursorEdit(rs);
    ObjectRef id(cursorGetFieldByIndex(rs, 1));
    cursorFieldIntegerValueSetter(id, 0, 2);
    cursorUpdate(rs);
    EXPECT_EQ(db.engine.executed, (std::vector<std::string>{"DELETE FROM [files] WHERE [id] = 1 AND [data] = X'00FF4127'",
                                                           "UPDATE [files] SET [id] = 2 WHERE [id] = 1 AND [data] = X'00FF4127'"}));
}

TEST(DatabaseClasses, InsertRecordJoinsBracketedNamesAndTypedValues) {
    MemDatabase db;
    ObjectRef rec(RuntimeNewObject(ClassNamed("DatabaseRecord")));
    StringRef id(S("id")), name(S("name")), age(S("Age")), eve(S("Eve's"));
    setDatabaseRecordIntegerColumn(rec, id.get(), 5);
    setDatabaseRecordColumn(rec, name.get(), eve.get());
    setDatabaseRecordDoubleColumn(rec, age.get(), 2.5);
    // Setting id again changes its value but keeps its first position, so there are three columns,
    // not four.
    setDatabaseRecordIntegerColumn(rec, id.get(), 6);  // keeps its place
    EXPECT_EQ(getDatabaseRecordFieldCount(rec, 0), 3);
    // Columns are counted from 1, so 3 is Age; asking for 4, past the count, gives empty text.
    EXPECT_EQ(Take(getDatabaseRecordIndString(rec, 3)), "Age");
    EXPECT_EQ(Take(getDatabaseRecordIndString(rec, 4)), "");
    EXPECT_EQ(getDatabaseRecordIntegerColumn(rec, id.get()), 6);
    EXPECT_EQ(getDatabaseRecordDoubleColumn(rec, age.get()), 2.5);
    StringRef table(S("people"));
    databaseInsertRecord(db, table.get(), rec);
    // Names are bracketed and the table name is not. Text is quoted with ' doubled, and numbers
    // are written bare.
    EXPECT_EQ(db.engine.executed, std::vector<std::string>{"insert into people([id],[name],[Age]) values (6,'Eve''s',2.5)"});
    // A name that cannot stand in brackets is refused, not written.
    StringRef odd(S("a]b"));
    setDatabaseRecordColumn(rec, odd.get(), eve.get());
    databaseInsertRecord(db, table.get(), rec);
    // With "a]b" among the columns the insert sets error code 201 and nothing new is executed.
    EXPECT_EQ(databaseErrorCodeGetter(db, 0), 201);
    EXPECT_EQ(db.engine.executed.size(), 1u);
}

// A BlobColumn's bytes go into the statement as a blob literal: quoted,
// a NUL among them cut the statement short.
TEST(DatabaseClasses, InsertRecordWritesBlobColumnsAsBlobLiterals) {
    MemDatabase db;
    ObjectRef rec(RuntimeNewObject(ClassNamed("DatabaseRecord")));
    // The length 3 keeps the leading NUL, so the blob holds 00 FF 41.
    StringRef id(S("id")), data(S("data")), bytes(VEXABuildString("\0\xff" "A", 3));
    setDatabaseRecordIntegerColumn(rec, id.get(), 1);
    setDatabaseRecordBlobColumn(rec, data.get(), bytes.get());
    EXPECT_EQ(Take(getDatabaseRecordBlobColumn(rec, data.get())), std::string("\0\xff" "A", 3));
    StringRef table(S("files"));
    databaseInsertRecord(db, table.get(), rec);
    EXPECT_EQ(db.engine.executed, std::vector<std::string>{"insert into files([id],[data]) values (1,X'00FF41')"});
}

TEST(DatabaseClasses, FieldValuesAsTextAndOtherTypes) {
    MemDatabase db;
    VexaDBDate date{2008, 5, 7}, zeroDate{0, 0, 0};
    VexaDBTime time{9, 3, 0, 0}, zeroTime{};
    VexaDBTimestamp stamp{2008, 5, 7, 9, 3, 4, 0};
    // Currency carries four implied decimal places: 123450 / 10000 = 12.345.
    int64_t money = 123450;  // 12.345
    uint8_t yes = 1, no = 0;
    db.engine.tables.push_back({"kinds",
                                {"yes", "no", "date", "zerodate", "time", "zerotime", "stamp", "money", "int", "dbl", "txt"},
                                {{Raw(VEXA_DB_BOOLEAN, yes), Raw(VEXA_DB_BOOLEAN, no), Raw(VEXA_DB_DATE, date),
                                  Raw(VEXA_DB_DATE, zeroDate), Raw(VEXA_DB_TIME, time), Raw(VEXA_DB_TIME, zeroTime),
                                  Raw(VEXA_DB_TIMESTAMP, stamp), Raw(VEXA_DB_CURRENCY, money), I(-42), D(0.1), T("17")}}});
    ObjectRef rs(Select(db, "SELECT * FROM kinds"));
    ASSERT_FALSE(rs.IsNil());
    // As text, booleans read true/false. The all-zero date reads 0-00-00 and the zero time
    // 00:00:00.
    EXPECT_EQ(Rows(rs), std::vector<std::string>{"true|false|2008-05-07|0-00-00|09:03:00|00:00:00|2008-05-07 09:03:04|"
                                                 "12.345|-42|0.1|17"});
    CursorMoveFirst(rs);
    auto field = [&](int col) { return cursorGetFieldByIndex(rs, col); };
    ObjectRef b(field(1)), money1(field(8)), i(field(9)), d(field(10)), t(field(11)), stampField(field(7)), zd(field(4));
    EXPECT_EQ(CursorFieldBooleanValueGetter(b, 0), 1);
    EXPECT_EQ(CursorFieldCurrencyValueGetter(money1, 0), 123450);
    EXPECT_EQ(cursorFieldIntegerValueGetter(i, 0), -42);
    // Text "17" converts on demand: Int64 gives 17, and Currency gives 17 × 10000 = 170000.
    EXPECT_EQ(CursorFieldInt64ValueGetter(t, 0), 17);
    EXPECT_DOUBLE_EQ(cursorFieldDoubleValueGetter(d, 0), 0.1);
    EXPECT_EQ(CursorFieldCurrencyValueGetter(t, 0), 170000);
    ObjectRef when(CursorFieldDateValueGetter(stampField, 0));
    ASSERT_FALSE(when.IsNil());
    EXPECT_EQ(Take(dateSQLDateTimeGetter(when, 0)), "2008-05-07 09:03:04");
    ObjectRef zero(CursorFieldDateValueGetter(zd, 0));
    // The date getter gives nil for the all-zero date.
    EXPECT_TRUE(zero.IsNil());
    ObjectRef boxed(CursorFieldValueGetter(i, 0));
    EXPECT_EQ(VariantToInt32(boxed), -42);
    EXPECT_EQ(Take(cursorFieldNameGetter(money1, 0)), "money");
    EXPECT_EQ(Take(cursorFieldNativeValueGetter(t, 0)), "17");
}

TEST(DatabaseClasses, ASubclassedRecordSetIsReportedWhenItsFieldsAreAsked) {
    // A RecordSet made directly has no cursor definition behind it.
    ObjectRef rs(RuntimeNewObject(ClassNamed("RecordSet")));
    // Asking it for a field gives nil and prints the failure condition, its reason and the source
    // path to stdout, which CapturedStdout collects.
    std::string out = CapturedStdout([&] {
        ObjectRef f(cursorGetFieldByIndex(rs, 1));
        EXPECT_TRUE(f.IsNil());
    });
    EXPECT_NE(out.find("Failure Condition: obj and obj->defn\nSubclassing recordset is not allowed."), std::string::npos)
        << out;
    EXPECT_NE(out.find("Common/dbInterface"), std::string::npos);
}

// An engine that runs SELECT itself.
int gNativeSelects;
// Counts its calls. The text "nothing" yields no scan; any other text yields a scan over people,
// so every statement gets the same four rows.
void *NativeSelect(void *e, VexaString *sql) {
    ++gNativeSelects;
    std::string text(StringBytes(sql), StringLength(sql));
    if (text == "nothing") return nullptr;
    VexaDBColumnInfo info;
    StringRef table(S("people"));
    return MemScan(e, table.get(), &info, nullptr);
}

// Always reports its statement as read-only.
int32_t ReadOnlyCursor(void *) { return 1; }

// A native select is run again for a backward move only when its cursor
// says the statement is read-only; otherwise the record set keeps the
// rows it has read and moves among them.
TEST(DatabaseClasses, ANativeSelectIsHandedTheStatementAndRerunOnlyWhenReadOnly) {
    // A copy of gMemCursor with version 2 and the readOnly routine set; the loop runs once with
    // each definition.
    VexaDBCursorDefinition readOnly = gMemCursor;
    readOnly.version = 2;
    readOnly.readOnly = ReadOnlyCursor;
    const VexaDBCursorDefinition *cursors[] = {&gMemCursor, &readOnly};
    for (const VexaDBCursorDefinition *cursor : cursors) {
        bool reruns = cursor == &readOnly;
        SCOPED_TRACE(reruns);
        MemDatabase db;
        db.definition().nativeSelect = NativeSelect;
        db.definition().cursor = cursor;
        gNativeSelects = 0;
        ObjectRef rs(Select(db, "anything at all;"));
        ASSERT_FALSE(rs.IsNil());
        // The record set keeps its database and the statement exactly as given, ";" included.
        EXPECT_EQ(AsCursor(rs)->database, static_cast<VexaObject *>(db));
        EXPECT_EQ(Take(RuntimeLockString(AsCursor(rs)->sql)), "anything at all;");
        cursorMoveNext(rs);
        CursorMovePrev(rs);
        // Moving back after a move forward reruns the select only for the read-only cursor.
        EXPECT_EQ(gNativeSelects, reruns ? 2 : 1);
        EXPECT_EQ(Rows(rs), (std::vector<std::string>{"1|Ann|30|Oslo", "2|bob|25|", "3|Cid|35|Rome", "4|Dee|25|Oslo"}));
        CursorMoveLast(rs);
        ObjectRef f(cursorGetFieldByIndex(rs, 2));
        EXPECT_EQ(Take(CursorFieldConvertToString(f)), "Dee");
        // Reading to the end and moving to the last row rerun a read-only statement at least once
        // more. The other cursor is served from the rows it already holds.
        if (reruns) EXPECT_GE(gNativeSelects, 3);
        else EXPECT_EQ(gNativeSelects, 1);
        ObjectRef none(Select(db, "nothing"));
        EXPECT_TRUE(none.IsNil());
    }
}

TEST(DatabaseClasses, ScrollableCursorRowsAndCount) {
    MemDatabase db;
    ObjectRef rs(Select(db, "SELECT name FROM people"));
    // The count covers all four rows of people.
    EXPECT_EQ(scrollableCursorGetCount(rs), 4);
    // Row numbers start at 1, so row 3 is Cid.
    EXPECT_EQ(scrollableCursorGetRow(rs, 3), 1);
    ObjectRef f(cursorGetFieldByIndex(rs, 1));
    EXPECT_EQ(Take(CursorFieldConvertToString(f)), "Cid");
    // The field object made earlier follows the cursor, so it now reads bob.
    EXPECT_EQ(scrollableCursorGetRow(rs, 2), 1);
    EXPECT_EQ(Take(CursorFieldConvertToString(f)), "bob");
    // Row 5 is past the four rows, so GetRow gives 0.
    EXPECT_EQ(scrollableCursorGetRow(rs, 5), 0);
    EXPECT_EQ(RecordSetRecordCount(rs, 0), -1);
    ObjectRef counted(Select(db, "SELECT count(*) FROM people GROUP BY age"));
    // This plain select reports -1 as its record count. The grouped one reports 3, one row per
    // distinct age among 30, 25, 35 and 25.
    EXPECT_EQ(RecordSetRecordCount(counted, 0), 3);
}

}  // namespace
