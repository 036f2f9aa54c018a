/* Record changes through the runtime, for the record-changing differential
 * (records_differential.py): reads plan.txt from the current folder, one
 * change a line, fields separated by tabs, and makes each one through the
 * SQLite engine plugin as a program would:
 *   open FILE                       a new SQLiteDatabase on FILE
 *   exec HEX                        SQLExecute of the (hex) statement
 *   insert TABLE {NAME TYPE VALUE}  InsertRecord of a DatabaseRecord
 *   update TABLE N {NAME TYPE VALUE}  row N of SELECT * ... ORDER BY rowid:
 *                                   Edit, the fields set, Update
 *   delete TABLE N                  row N: DeleteRecord
 * TYPE is i (Integer), I (Int64), d (Double), b (Boolean), s (text, hex
 * UTF-8), x (blob, hex; InsertRecord only) or n (NULL).  Prints "ok" or
 * "error CODE MESSAGE" for each change. */
#include "vexa.h"

int printf(const char *format, ...);
void *fopen(const char *path, const char *mode);
char *fgets(char *buffer, int size, void *file);
int fclose(void *file);
double strtod(const char *text, char **end);
long long _strtoi64(const char *text, char **end, int base);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fopen);
VEXA_LIBRARY("msvcrt.dll", fgets);
VEXA_LIBRARY("msvcrt.dll", fclose);
VEXA_LIBRARY("msvcrt.dll", strtod);
VEXA_LIBRARY("msvcrt.dll", _strtoi64);

uint32_t VEXASetPropValueString(VexaObject *o, const char *name, VexaString *value);

static char gLine[16384];
static char gBytes[8192];
static char *gFields[64];
static int gCount;

static VexaString *S(const char *text) { return StringFromCString(text); }

/* Splits gLine at tabs (the line end removed). */
static void Split(void) {
    char *p = gLine;
    gCount = 0;
    gFields[gCount++] = p;
    for (; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            *p = 0;
            break;
        }
        if (*p == '\t' && gCount < 64) {
            *p = 0;
            gFields[gCount++] = p + 1;
        }
    }
}

static int Hex(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10; }

/* Hex text to bytes in gBytes; their count. */
static int Unhex(const char *hex) {
    int n = 0;
    while (hex[0] && hex[1] && n < (int)sizeof gBytes) {
        gBytes[n++] = (char)(Hex(hex[0]) * 16 + Hex(hex[1]));
        hex += 2;
    }
    return n;
}

static void Report(VexaObject *db) {
    VexaString *message;
    if (!databaseErrorGetter(db, 0)) {
        printf("ok\n");
        return;
    }
    message = databaseErrorStringGetter(db, 0);
    printf("error %d %s\n", databaseErrorCodeGetter(db, 0), message ? StringToCString(message) : "");
    RuntimeUnlockString(message);
}

static void SetRecordColumn(VexaObject *record, const char *column, const char *type, const char *value) {
    VexaString *name = S(column), *text;
    int n;
    switch (type[0]) {
    case 'i': setDatabaseRecordIntegerColumn(record, name, (int32_t)_strtoi64(value, 0, 10)); break;
    case 'I': SetDatabaseRecordInt64Column(record, name, _strtoi64(value, 0, 10)); break;
    case 'd': setDatabaseRecordDoubleColumn(record, name, strtod(value, 0)); break;
    case 'b': setDatabaseRecordBooleanColumn(record, name, value[0] == '1'); break;
    case 'n': setDatabaseRecordDateColumn(record, name, 0); break;
    case 'x':
    case 's':
        n = Unhex(value);
        text = VEXABuildStringWithEncoding(gBytes, n, VEXA_ENC_UTF8);
        if (type[0] == 'x') setDatabaseRecordBlobColumn(record, name, text);
        else setDatabaseRecordColumn(record, name, text);
        RuntimeUnlockString(text);
        break;
    }
    RuntimeUnlockString(name);
}

static void SetField(VexaObject *rs, const char *column, const char *type, const char *value) {
    VexaString *name = S(column), *text;
    VexaObject *f = cursorGetFieldByName(rs, name);
    RuntimeUnlockString(name);
    if (!f) {
        printf("no field %s\n", column);
        return;
    }
    switch (type[0]) {
    case 'i': cursorFieldIntegerValueSetter(f, 0, (int32_t)_strtoi64(value, 0, 10)); break;
    case 'I': CursorFieldInt64ValueSetter(f, 0, _strtoi64(value, 0, 10)); break;
    case 'd': cursorFieldDoubleValueSetter(f, 0, strtod(value, 0)); break;
    case 'b': CursorFieldBooleanValueSetter(f, 0, value[0] == '1'); break;
    case 'n': CursorFieldValueSetter(f, 0, 0); break;
    case 's':
        text = VEXABuildStringWithEncoding(gBytes, Unhex(value), VEXA_ENC_UTF8);
        cursorFieldStringValueSetter(f, 0, text);
        RuntimeUnlockString(text);
        break;
    }
    RuntimeUnlockObject(f);
}

/* Row n (from 1) of the table in rowid order, or Nil. */
static VexaObject *RowOf(VexaObject *db, const char *table, int n) {
    static const char kSelect[] = "SELECT * FROM ", kOrder[] = " ORDER BY rowid";
    char sql[512];
    VexaString *text;
    VexaObject *rs;
    int i, at = 0;
    for (i = 0; kSelect[i]; ++i) sql[at++] = kSelect[i];
    for (i = 0; table[i] && at < 400; ++i) sql[at++] = table[i];
    for (i = 0; kOrder[i]; ++i) sql[at++] = kOrder[i];
    sql[at] = 0;
    text = S(sql);
    rs = databaseSQLSelect(db, text);
    RuntimeUnlockString(text);
    for (i = 1; rs && i < n; ++i) cursorMoveNext(rs);
    return rs;
}

VEXA_MAIN {
    VexaClassDefinition *databaseClass, *recordClass;
    VexaObject *db = 0, *record, *rs;
    VexaString *name;
    void *plan;
    int i;

    databaseClass = RuntimeLookupClass(name = S("SQLiteDatabase"));
    RuntimeUnlockString(name);
    recordClass = RuntimeLookupClass(name = S("DatabaseRecord"));
    RuntimeUnlockString(name);
    plan = fopen("plan.txt", "rb");
    if (!databaseClass || !recordClass || !plan) {
        printf("no SQLiteDatabase, DatabaseRecord or plan.txt\n");
        return;
    }
    while (fgets(gLine, sizeof gLine, plan)) {
        Split();
        if (gCount >= 2 && gFields[0][0] == 'o') {  /* open */
            RuntimeUnlockObject(db);
            db = RuntimeNewObject(databaseClass);
            name = S(gFields[1]);
            VEXASetPropValueString(db, "DatabaseName", name);
            RuntimeUnlockString(name);
            printf(DatabaseConnect(db) ? "ok\n" : "error connect\n");
        } else if (!db) {
            printf("error no database\n");
        } else if (gCount >= 2 && gFields[0][0] == 'e') {  /* exec */
            name = VEXABuildStringWithEncoding(gBytes, Unhex(gFields[1]), VEXA_ENC_UTF8);
            databaseSQLExecute(db, name);
            RuntimeUnlockString(name);
            Report(db);
        } else if (gCount >= 2 && gFields[0][0] == 'i') {  /* insert */
            record = RuntimeNewObject(recordClass);
            for (i = 2; i + 2 < gCount; i += 3) SetRecordColumn(record, gFields[i], gFields[i + 1], gFields[i + 2]);
            name = S(gFields[1]);
            databaseInsertRecord(db, name, record);
            RuntimeUnlockString(name);
            RuntimeUnlockObject(record);
            Report(db);
        } else if (gCount >= 3 && (gFields[0][0] == 'u' || gFields[0][0] == 'd')) {  /* update, delete */
            rs = RowOf(db, gFields[1], (int)_strtoi64(gFields[2], 0, 10));
            if (!rs) {
                Report(db);
                continue;
            }
            if (gFields[0][0] == 'u') {
                cursorEdit(rs);
                for (i = 3; i + 2 < gCount; i += 3) SetField(rs, gFields[i], gFields[i + 1], gFields[i + 2]);
                cursorUpdate(rs);
            } else {
                cursorDeleteRecord(rs);
            }
            RuntimeUnlockObject(rs);
            Report(db);
        } else {
            printf("error unknown change %s\n", gFields[0]);
        }
    }
    fclose(plan);
    RuntimeUnlockObject(db);
}
