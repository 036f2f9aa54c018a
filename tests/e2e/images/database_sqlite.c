/* The SQLite engine plugin carried as a resource: a SQLiteDatabase made by
 * class name, a file database created on Connect, a table, rows inserted
 * through InsertRecord and SQLExecute, typed fields read back, Edit/Update
 * and DeleteRecord, a transaction rolled back and one committed, the
 * schemas, and SQLite's errors on the database. */
#include "vexa.h"

/* printf and remove are declared here by hand and bound to msvcrt.dll through VEXA_LIBRARY, so the
   image calls the C library directly. */
int printf(const char *format, ...);
int remove(const char *path);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", remove);

/* Sets a property on an object by its name; main uses it to give the database its file name, which
   has to happen before DatabaseConnect. */
uint32_t VEXASetPropValueString(VexaObject *o, const char *name, VexaString *value);

/* A nil string becomes "", so printf never receives a null pointer for %s. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }
/* Each caller of S releases the string with RuntimeUnlockString once the call that reads it has
   returned. */
static VexaString *S(const char *text) { return StringFromCString(text); }

/* Runs a statement that returns no rows, then prints the error code and message if the database
   reports an error. */
static void Exec(VexaObject *db, const char *sql) {
    VexaString *s = S(sql), *message;
    databaseSQLExecute(db, s);
    RuntimeUnlockString(s);
    /* The error flag is read straight after the execute, so the report belongs to this statement;
       inserting id 1 a second time in main reports its primary key clash here. */
    if (databaseErrorGetter(db, 0)) {
        message = databaseErrorStringGetter(db, 0);
        printf("execute error %d: %s\n", databaseErrorCodeGetter(db, 0), Text(message));
        RuntimeUnlockString(message);
    }
}

/* Returns the record set, or nil when the select fails; the caller releases a non-nil result with
   RuntimeUnlockObject. */
static VexaObject *Select(VexaObject *db, const char *sql) {
    VexaString *s = S(sql);
    VexaObject *rs = databaseSQLSelect(db, s);
    RuntimeUnlockString(s);
    return rs;
}

/* A switch, not a table: images relocate code only. */
static const char *TypeName(int32_t type) {
    /* Gives the label PrintRows prints before each value; VEXA_DB_BLOB is not listed because
       PrintRows handles it itself, and any other unlisted type prints as "?". */
    switch (type) {
    case VEXA_DB_NULL: return "null";
    case VEXA_DB_BOOLEAN: return "boolean";
    case VEXA_DB_INTEGER: return "integer";
    case VEXA_DB_INT64: return "int64";
    case VEXA_DB_DOUBLE: return "double";
    case VEXA_DB_TEXT: return "text";
    case VEXA_DB_DATE: return "date";
    case VEXA_DB_TIME: return "time";
    case VEXA_DB_TIMESTAMP: return "timestamp";
    case VEXA_DB_CURRENCY: return "currency";
    default: return "?";
    }
}

/* Each field as type:StringValue; a blob as its length. */
static void PrintRows(VexaObject *rs) {
    /* The field count is read once; fields are numbered from 1, so the loop runs c from 1 through
       n inclusive. */
    int32_t c, n = cursorFieldCount(rs, 0), type;
    /* Each row is printed and then cursorMoveNext advances, so a record set that starts at EOF
       prints nothing. */
    while (rs && !cursorEOFGetter(rs, 0)) {
        for (c = 1; c <= n; ++c) {
            VexaObject *f = cursorGetFieldByIndex(rs, c);
            VexaString *s;
            /* The column type decides the branch: a blob's native value is printed as its byte
               count, not its bytes, so a three-byte blob shows as "blob:3 bytes". */
            type = RecordSetColumnType(rs, c);
            if (type == VEXA_DB_BLOB) {
                s = cursorFieldNativeValueGetter(f, 0);
                printf("blob:%d bytes", s ? (int)s->length : 0);
            } else {
                s = cursorFieldStringValueGetter(f, 0);
                printf("%s:%s", TypeName(type), Text(s));
            }
            /* " | " goes between fields and a newline after the last one, so each row prints on
               one line. */
            printf(c < n ? " | " : "\n");
            /* Each field and each value string comes back with a reference, so both are released
               on every pass. */
            RuntimeUnlockString(s);
            RuntimeUnlockObject(f);
        }
        cursorMoveNext(rs);
    }
}

/* Prints the label, then either the rows or, when the select gives nil, the database's error flag,
   code and message. */
static void Query(VexaObject *db, const char *label, const char *sql) {
    VexaObject *rs = Select(db, sql);
    printf("%s:\n", label);
    /* A nil record set is how a failed select shows here, as with the missing table nope and the
       abs call later in main. */
    if (!rs) {
        VexaString *message = databaseErrorStringGetter(db, 0);
        printf("  Nil, error %d, code %d: %s\n", databaseErrorGetter(db, 0), databaseErrorCodeGetter(db, 0),
               Text(message));
        RuntimeUnlockString(message);
        return;
    }
    PrintRows(rs);
    RuntimeUnlockObject(rs);
}

/* Every column value goes into the DatabaseRecord as text, numbers and dates included; the name
   and value strings are released afterwards. */
static void SetColumn(VexaObject *record, const char *name, const char *value) {
    VexaString *n = S(name), *v = S(value);
    setDatabaseRecordColumn(record, n, v);
    RuntimeUnlockString(n);
    RuntimeUnlockString(v);
}

/* Any people.sqlite left from an earlier run is deleted first, so CREATE TABLE starts on an empty
   file; the file is removed again at the end. All steps use one connection in order: rows 1 to 3
   are inserted, row 1 is edited and row 2 deleted through their own record sets, and id 4 is
   rolled back and then committed. A second Commit runs with no transaction open, abs of the most
   negative 64-bit integer makes the select's step fail, and a Query still runs after
   databaseClose. */
VEXA_MAIN {
    VexaString *name, *path, *table;
    VexaClassDefinition *cls;
    VexaObject *db, *record, *rs, *f;

    name = S("SQLiteDatabase");
    cls = RuntimeLookupClass(name);
    RuntimeUnlockString(name);
    if (!cls) {
        /* Without the SQLiteDatabase class there is nothing to test, so main stops before touching
           the file. */
        printf("no class SQLiteDatabase\n");
        return;
    }
    remove("people.sqlite");
    db = RuntimeNewObject(cls);
    path = S("people.sqlite");
    VEXASetPropValueString(db, "DatabaseName", path);
    RuntimeUnlockString(path);
    printf("connect: %d\n", DatabaseConnect(db));

    Exec(db, "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, score DOUBLE, big INTEGER, "
             "born DATE, seen TIMESTAMP, at TIME, photo BLOB, note TEXT)");
    record = RuntimeNewObject(RuntimeLookupClass(name = S("DatabaseRecord")));
    RuntimeUnlockString(name);
    SetColumn(record, "id", "1");
    SetColumn(record, "name", "O'Hara");
    SetColumn(record, "score", "2.5");
    SetColumn(record, "big", "3000000000");
    SetColumn(record, "born", "1990-04-01");
    SetColumn(record, "seen", "2024-02-29 13:05:09");
    SetColumn(record, "at", "07:30:00");
    table = S("people");
    databaseInsertRecord(db, table, record);
    printf("InsertRecord: error %d\n", databaseErrorGetter(db, 0));
    RuntimeUnlockObject(record);
    Exec(db, "INSERT INTO people VALUES (2, 'Bo', -0.125, 7, '1990-4-1', NULL, NULL, x'00ff41', 'free text')");
    Exec(db, "INSERT INTO people (id, name) VALUES (3, 'Cy')");

    Query(db, "all rows", "SELECT * FROM people ORDER BY id");

    /* Edit the first row's name and score; the row is found by its values. */
    rs = Select(db, "SELECT * FROM people WHERE id = 1");
    cursorEdit(rs);
    f = cursorGetFieldByName(rs, name = S("name"));
    RuntimeUnlockString(name);
    cursorFieldStringValueSetter(f, 0, name = S("Ann"));
    RuntimeUnlockString(name);
    RuntimeUnlockObject(f);
    f = cursorGetFieldByName(rs, name = S("score"));
    RuntimeUnlockString(name);
    cursorFieldDoubleValueSetter(f, 0, 9.75);
    RuntimeUnlockObject(f);
    cursorUpdate(rs);
    printf("Update: error %d\n", databaseErrorGetter(db, 0));
    RuntimeUnlockObject(rs);
    /* Delete the row with NULLs and a blob. */
    rs = Select(db, "SELECT * FROM people WHERE id = 2");
    cursorDeleteRecord(rs);
    printf("DeleteRecord: error %d\n", databaseErrorGetter(db, 0));
    RuntimeUnlockObject(rs);
    Query(db, "after Update and DeleteRecord", "SELECT id, name, score FROM people ORDER BY id");

    Exec(db, "BEGIN");
    Exec(db, "INSERT INTO people (id, name) VALUES (4, 'Di')");
    databaseRollback(db);
    Query(db, "rolled back", "SELECT count(*) FROM people");
    Exec(db, "BEGIN");
    Exec(db, "INSERT INTO people (id, name) VALUES (4, 'Di')");
    databaseCommit(db);
    Query(db, "committed", "SELECT count(*) FROM people");
    databaseCommit(db);
    printf("Commit with no transaction: error %d\n", databaseErrorGetter(db, 0));

    rs = databaseTableSchema(db);
    printf("TableSchema:\n");
    PrintRows(rs);
    RuntimeUnlockObject(rs);
    rs = databaseFieldSchema(db, table);
    printf("FieldSchema:\n");
    PrintRows(rs);
    RuntimeUnlockObject(rs);

    Query(db, "a missing table", "SELECT * FROM nope");
    Exec(db, "INSERT INTO people (id, name) VALUES (1, 'again')");
    Query(db, "a failing step", "SELECT abs(-9223372036854775807 - 1)");

    databaseClose(db);
    Query(db, "after Close (connects again)", "SELECT name FROM people WHERE id = 4");
    RuntimeUnlockString(table);
    RuntimeUnlockObject(db);
    remove("people.sqlite");
}
