/* The CSV engine plugin as the plugin loader installs it: class
 * CSVDatabase looked up by name and created, DatabaseName set through the
 * class's own property table and by name, SELECTs over a folder of CSV
 * files this program writes, then malformed files, each of which must
 * give an error on the database and never a crash. */
#include "vexa.h"

/* FILE is handled only as an opaque void pointer, so no stdio header is needed. */
int printf(const char *format, ...);
void *fopen(const char *path, const char *mode);
uint32_t fwrite(const void *data, uint32_t size, uint32_t count, void *file);
int fclose(void *file);
int _mkdir(const char *path);
void *memset(void *p, int c, uint32_t n);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", fopen);
VEXA_LIBRARY("msvcrt.dll", fwrite);
VEXA_LIBRARY("msvcrt.dll", fclose);
VEXA_LIBRARY("msvcrt.dll", _mkdir);
VEXA_LIBRARY("msvcrt.dll", memset);

/* These are the runtime's by-name property callbacks, used here next to the property-table path. */
uint32_t VEXAGetPropValueString(VexaObject *o, const char *name, VexaString **out);
uint32_t VEXAGetPropValueInt(VexaObject *o, const char *name, int32_t *out);
uint32_t VEXASetPropValueString(VexaObject *o, const char *name, VexaString *value);
uint32_t VEXASetPropValueInt(VexaObject *o, const char *name, int32_t value);

/* This is the name of the subclass made at the end of main, locked by its class record. */
VEXA_STRING(subName, "MyCSVDatabase");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Counts bytes up to the first zero, so WriteText cannot write embedded zeros. binary.csv goes
   through WriteFile with an explicit length. */
static uint32_t Length(const char *s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

/* Binary mode writes the bytes exactly as given, including \r\n pairs and zeros. If the file
   cannot be opened it prints a line and writes nothing. */
static void WriteFile(const char *path, const char *bytes, uint32_t length) {
    void *f = fopen(path, "wb");
    if (!f) {
        printf("cannot write %s\n", path);
        return;
    }
    fwrite(bytes, 1, length, f);
    fclose(f);
}

static void WriteText(const char *path, const char *text) { WriteFile(path, text, Length(text)); }

/* A file whose second line is one quoted field of 10 MB. */
static char chunk[65536];
/* 160 chunks of 65536 bytes give 10,485,760 bytes of 'x'. They sit between the quote that follows
   "a\n" and the closing quote and newline. The function returns silently if the file cannot be
   opened. */
static void WriteHugeField(const char *path) {
    void *f = fopen(path, "wb");
    int i;
    if (!f) return;
    memset(chunk, 'x', sizeof chunk);
    fwrite("a\n\"", 1, 3, f);
    for (i = 0; i < 160; ++i) fwrite(chunk, 1, sizeof chunk, f);
    fwrite("\"\n", 1, 2, f);
    fclose(f);
}

/* The property as compiled code reaches it: the entry of the class's
 * table (inherited ones included), its setter called with the field's
 * offset. */
static VexaPropertyEntry *PropertyOf(VexaClassDefinition *cls, const char *name) {
    /* Scans only cls->properties up to propertyCount and stops at the first entry whose name
       compares equal. It returns null if none does. The key is unlocked before return; the result
       points into the class's table. */
    VexaString *key = StringFromCString(name);
    VexaPropertyEntry *found = 0;
    int32_t i;
    for (i = 0; i < cls->propertyCount && !found; ++i)
        if (RuntimeStringCompare(cls->properties[i].name, key) == 0) found = &cls->properties[i];
    RuntimeUnlockString(key);
    return found;
}

/* Calls the Database getters with 0 as the second argument and unlocks the message string they
   return. */
static void ShowError(VexaObject *db) {
    VexaString *message = databaseErrorStringGetter(db, 0);
    printf("  Error %d, ErrorCode %d, ErrorMessage \"%s\"\n", databaseErrorGetter(db, 0),
           databaseErrorCodeGetter(db, 0), Text(message));
    RuntimeUnlockString(message);
}

/* The SQL string is unlocked right after the select. A null recordset prints the database's error
   instead of rows. Every field object and converted string is unlocked once its cell is printed. */
static void Query(VexaObject *db, const char *sql) {
    VexaString *text = StringFromCString(sql);
    VexaObject *rs = databaseSQLSelect(db, text);
    int32_t c, n, rows = 0;
    RuntimeUnlockString(text);
    printf("%s\n", sql);
    if (!rs) {
        ShowError(db);
        return;
    }
    n = cursorFieldCount(rs, 0);
    printf("  ");
    /* Fields are numbered from 1 to n. Each is printed with a trailing | except the last, which
       ends the line. */
    for (c = 1; c <= n; ++c) {
        VexaObject *f = cursorGetFieldByIndex(rs, c);
        VexaString *name = cursorFieldNameGetter(f, 0);
        printf(c < n ? "%s|" : "%s\n", Text(name));
        RuntimeUnlockString(name);
        RuntimeUnlockObject(f);
    }
    /* Rows are read until EOF; rows counts them for the closing line. */
    while (!cursorEOFGetter(rs, 0)) {
        printf("  ");
        for (c = 1; c <= n; ++c) {
            VexaObject *f = cursorGetFieldByIndex(rs, c);
            VexaString *s = CursorFieldConvertToString(f);
            printf(c < n ? "%s|" : "%s\n", Text(s));
            RuntimeUnlockString(s);
            RuntimeUnlockObject(f);
        }
        ++rows;
        cursorMoveNext(rs);
    }
    printf("  (%d rows)\n", rows);
    RuntimeUnlockObject(rs);
}

/* The class is looked up by lowercase "csvdatabase". DatabaseName is set twice: through the
   class's property table and by name. The queries cover filters, LIKE, a join, grouping, sums, IS
   NULL, a missing table and a misspelt keyword. The malformed files come next, followed by a count
   on people. MaxFieldBytes is then set to 16, 20 and 19 against a 20-byte field. Last, a subclass
   of the same size is queried. */
VEXA_MAIN {
    VexaString *className = StringFromCString("csvdatabase");
    VexaClassDefinition *cls = RuntimeLookupClass(className);
    VexaPropertyEntry *nameProperty;
    VexaObject *db;
    VexaString *folder, *readBack = 0;
    int32_t code = -1, limit = -1;
    uint32_t ok;
    RuntimeUnlockString(className);
    if (!cls) {
        printf("no class CSVDatabase\n");
        return;
    }
    printf("class %s, superclass %s, plugin data %d bytes after the superclass's instance\n", Text(cls->name),
           cls->super ? Text(cls->super->name) : "-",
           cls->super ? (int32_t)(cls->objectSize - cls->super->objectSize) : -1);

    _mkdir("tables");
    WriteText("tables\\people.csv",
              "id,name,city,age\r\n"
              "1,Ann,Oslo,34\r\n"
              "2,Bob,Rome,27\r\n"
              "3,\"Cid, Jr.\",Oslo,41\r\n"
              "4,Dee,Lima,\r\n"
              "5,Eve,rome,30\r\n");
    WriteText("tables\\orders.csv",
              "id,person,item,price\n"
              "10,1,lamp,19.5\n"
              "11,2,desk,120\n"
              "12,1,chair,45\n"
              "13,5,lamp,21\n"
              "14,9,rug,60\n");

    db = RuntimeNewObject(cls);
    nameProperty = PropertyOf(cls, "DatabaseName");
    folder = StringFromCString("tables");
    if (nameProperty && nameProperty->setter) {
        ((void (*)(VexaObject *, uint32_t, VexaString *))nameProperty->setter)(db, nameProperty->fieldOffset, folder);
        /* The setter is called like compiled code would call it: object, field offset, new string. */
        printf("DatabaseName set through the class's property table\n");
    } else {
        printf("DatabaseName missing from the class's property table\n");
    }
    ok = VEXASetPropValueString(db, "DatabaseName", folder);
    printf("by name: set %u", ok);
    ok = VEXAGetPropValueString(db, "DatabaseName", &readBack);
    printf(", read %u \"%s\"", ok, Text(readBack));
    ok = VEXAGetPropValueInt(db, "ErrorCode", &code);
    printf(", ErrorCode %u %d\n", ok, code);
    RuntimeUnlockString(readBack);
    RuntimeUnlockString(folder);
    /* The plugin's own property lies after Database's instance data. */
    ok = VEXAGetPropValueInt(db, "MaxFieldBytes", &limit);
    printf("MaxFieldBytes %u %d\n", ok, limit);

    Query(db, "SELECT name, age FROM people WHERE age >= 30 ORDER BY age DESC");
    Query(db, "SELECT id, name FROM people WHERE city LIKE 'r_ME' OR name LIKE '%jr%'");
    Query(db, "SELECT people.name, orders.item, orders.price FROM people, orders "
              "WHERE people.id = orders.person ORDER BY orders.price");
    Query(db, "SELECT count(*) FROM people GROUP BY city");
    Query(db, "SELECT sum(price) FROM orders WHERE item LIKE '%a%'");
    Query(db, "SELECT name FROM people WHERE age IS NULL");
    Query(db, "SELECT name FROM nobody");
    Query(db, "SELEC name FROM people");

    /* Malformed files: an error each, and the database goes on working. */
    WriteText("tables\\ragged.csv", "a,b\n1,2\n3\n");
    WriteText("tables\\open.csv", "a,b\n1,\"never closed\n2,3\n");
    WriteHugeField("tables\\huge.csv");
    WriteFile("tables\\binary.csv", "a\nx\0\xff\n", 6);
    Query(db, "SELECT * FROM ragged");
    Query(db, "SELECT * FROM open");
    Query(db, "SELECT * FROM huge");
    Query(db, "SELECT * FROM binary");
    Query(db, "SELECT count(*) FROM people");

    /* MaxFieldBytes set by name: a 20-byte field is refused below it. */
    WriteText("tables\\wide.csv", "w\n\"twenty bytes, quoted\"\n");
    printf("set MaxFieldBytes 16: %u\n", VEXASetPropValueInt(db, "MaxFieldBytes", 16));
    Query(db, "SELECT w FROM wide");
    printf("set MaxFieldBytes 20: %u\n", VEXASetPropValueInt(db, "MaxFieldBytes", 20));
    Query(db, "SELECT w FROM wide");
    /* The table read under 20 is kept, but not for a lower limit. */
    printf("set MaxFieldBytes 19: %u\n", VEXASetPropValueInt(db, "MaxFieldBytes", 19));
    Query(db, "SELECT w FROM wide");
    RuntimeUnlockObject(db);

    /* A subclass made by compiled code: its objects get the engine too. */
    {
        VexaClassDefinition *sub = RuntimeNewClass(cls, cls->methodCount, cls->interfaceCount, cls->eventCount, 0,
                                                   cls->propertyCount);
        VexaObject *own;
        sub->name = RuntimeLockString(VEXA_STR(subName));
        sub->objectSize = cls->objectSize;
        own = RuntimeNewObject(sub);
        folder = StringFromCString("tables");
        VEXASetPropValueString(own, "DatabaseName", folder);
        RuntimeUnlockString(folder);
        printf("subclass %s:\n", Text(sub->name));
        Query(own, "SELECT name FROM people WHERE id = 2");
        RuntimeUnlockObject(own);
    }
}
