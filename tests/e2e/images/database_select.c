/* The database classes in a compiled program: an engine of the image's own
 * (one table, scans that apply "n > value"), registered and given to a
 * Database object as a plugin would, then SELECTs run by the runtime's
 * engine, an error stored on the database, and an insert's SQL text. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(databaseName, "Database");
VEXA_STRING(recordName, "DatabaseRecord");
VEXA_STRING(sorted, "SELECT n, sq FROM nums WHERE n > 2 ORDER BY n DESC;;");
VEXA_STRING(summed, "SELECT sum(n) FROM nums");
VEXA_STRING(badCount, "select count(x) from nums");
VEXA_STRING(tableName, "nums");
VEXA_STRING(columnN, "n");
VEXA_STRING(quoted, "it's");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Cursor handles: the row reached and the lower bound of n. */
typedef struct Scan { int32_t at; int32_t above; int32_t value; char text[12]; } Scan;
/* Four cursor slots. An at of -1 marks a free slot: main sets this at start and ScanClose sets it
   again. OpenScan returns 0 when all four are in use. */
static Scan scans[4];
static const char *columnNames[2];
static VexaDBCursorDefinition cursorDef;
static VexaDBEngineDefinition engineDef;
static int scansOpened;

static void ScanClose(void *h) { ((Scan *)h)->at = -1; }
static int32_t ScanColumns(void *h) { (void)h; return 2; }
/* Columns are numbered from 1, so column c is named by columnNames[c - 1]. */
static VexaString *ScanName(void *h, int32_t c) { (void)h; return StringFromCString(columnNames[c - 1]); }
/* Jumps to the lower bound and then steps one row: with above 2 the rows are n = 3, 4 and 5, and
   the call that raises at to 6 returns false. */
static int32_t ScanNext(void *h) {
    Scan *s = (Scan *)h;
    if (s->at < s->above) s->at = s->above;
    return ++s->at <= 5;
}
/* Column 1 gives n as a 4-byte integer; any other column gives n squared as one or two decimal
   digits (3 gives "9", 4 gives "16"). The data points into the slot, so it stays valid until the
   slot's next call. */
static void ScanValue(void *h, int32_t c, const void **data, uint8_t *type, int32_t *length) {
    Scan *s = (Scan *)h;
    int32_t sq = s->at * s->at, i = 0;
    if (c == 1) {
        s->value = s->at;
        *data = &s->value;
        *type = VEXA_DB_INTEGER;
        *length = 4;
        return;
    }
    if (sq >= 10) s->text[i++] = (char)('0' + sq / 10);
    s->text[i++] = (char)('0' + sq % 10);
    *data = s->text;
    *type = VEXA_DB_TEXT;
    *length = i;
}
static void *OpenScan(void *engine, VexaString *table, VexaDBColumnInfo *info, const VexaDBCondition *cond) {
    int i;
    (void)engine;
    (void)table;
    /* The empty loop stops at the first free slot, or at 4 when none is free. */
    for (i = 0; i < 4 && scans[i].at >= 0; ++i) {
    }
    if (i == 4) return 0;
    scans[i].at = 0;
    scans[i].above = 0;
    /* Only a greater-than condition with a value sets the bound, read as one character of the
       value's text, so only single-digit bounds work. */
    if (cond && cond->op == VEXA_DB_OP_GT && cond->value) scans[i].above = cond->value->text[1] - '0';
    ++scansOpened;
    info->count = 2;
    info->names = columnNames;
    info->types = 0;
    return &scans[i];
}
/* Prints any SQL the runtime hands to the engine to run, which is how the insert's SQL text
   becomes visible. */
static void Execute(void *engine, VexaString *sql) {
    (void)engine;
    printf("execute: %s\n", Text(sql));
}

/* Fields are numbered from 1; values are joined with "|", and each row ends with a line end after
   its last field. */
static void PrintRows(VexaObject *rs) {
    int32_t c, n = cursorFieldCount(rs, 0);
    while (!cursorEOFGetter(rs, 0)) {
        for (c = 1; c <= n; ++c) {
            VexaObject *f = cursorGetFieldByIndex(rs, c);
            VexaString *s = CursorFieldConvertToString(f);
            printf(c < n ? "%s|" : "%s\n", Text(s));
            RuntimeUnlockString(s);
            RuntimeUnlockObject(f);
        }
        cursorMoveNext(rs);
    }
}

/* The slots are marked free and the cursor and engine tables filled and registered before the
   Database object is built on engineDef. The sorted query's scan receives n > 2, so it yields n =
   3, 4 and 5, and the runtime then orders them in descending order. */
VEXA_MAIN {
    VexaObject *db, *rs, *record;
    VexaString *message;
    int i;

    for (i = 0; i < 4; ++i) scans[i].at = -1;
    columnNames[0] = "n";
    columnNames[1] = "sq";
    cursorDef.version = 1;
    cursorDef.close = ScanClose;
    cursorDef.columnCount = ScanColumns;
    cursorDef.columnName = ScanName;
    cursorDef.columnValue = ScanValue;
    cursorDef.nextRow = ScanNext;
    engineDef.version = 1;
    engineDef.cursor = &cursorDef;
    engineDef.openTableScan = OpenScan;
    engineDef.execute = Execute;
    PluginRegisterDBCursor(&cursorDef);
    PluginRegisterDBEngine(&engineDef);
    printf("platform: %u\n", engineDef.platform);

    RuntimeInitExternalClasses();
    db = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(databaseName)));
    VEXAConstructDBDatabase(db, &engineDef, 0);

    rs = databaseSQLSelect(db, VEXA_STR(sorted));
    PrintRows(rs);
    CursorMoveFirst(rs);
    printf("first again: EOF %d, scans opened %d\n", cursorEOFGetter(rs, 0), scansOpened);
    RuntimeUnlockObject(rs);

    rs = databaseSQLSelect(db, VEXA_STR(summed));
    PrintRows(rs);
    RuntimeUnlockObject(rs);

    rs = databaseSQLSelect(db, VEXA_STR(badCount));
    message = databaseErrorStringGetter(db, 0);
    printf("bad count: %s, error %d, code %d, %s\n", rs ? "record set" : "Nil", databaseErrorGetter(db, 0),
           databaseErrorCodeGetter(db, 0), Text(message));
    RuntimeUnlockString(message);

    record = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(recordName)));
    setDatabaseRecordColumn(record, VEXA_STR(columnN), VEXA_STR(quoted));
    databaseInsertRecord(db, VEXA_STR(tableName), record);
    databaseCommit(db);
    RuntimeUnlockObject(record);
    RuntimeUnlockObject(db);
}
