/* csvquery: runs one SELECT over a folder of CSV files and prints the
 * result as a table.  The CSV engine plugin travels inside the program
 * (a 'VXPl' resource), so CSVDatabase is there by class lookup.
 *
 *   csvquery FOLDER "SELECT ..."
 *
 * Prints the column names, the rows aligned under them (numbers to the
 * right) and the row count, exit code 0; a failed query prints its error
 * code and message, exit code 1; wrong arguments give the usage, exit
 * code 2. */
#include "vexa.h"

/* These C library functions are declared here and each is bound to msvcrt.dll through
   VEXA_LIBRARY, not through the standard headers. */
int printf(const char *format, ...);
void *malloc(uint32_t size);
void *realloc(void *p, uint32_t size);
void free(void *p);
void *memcpy(void *to, const void *from, uint32_t n);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", malloc);
VEXA_LIBRARY("msvcrt.dll", realloc);
VEXA_LIBRARY("msvcrt.dll", free);
VEXA_LIBRARY("msvcrt.dll", memcpy);

/* Query uses this to set the DatabaseName property by its name. */
uint32_t VEXASetPropValueString(VexaObject *o, const char *name, VexaString *value);

VEXA_STRING(consoleApplication, "ConsoleApplication");
VEXA_STRING(appName, "CSVQueryApp");
VEXA_STRING(csvDatabase, "CSVDatabase");
VEXA_STRING(usage, "usage: csvquery FOLDER \"SELECT ...\"");

/* The result, every cell kept as text: cells[row * columns + column], row
 * 0 the column names. */
typedef struct Cell {
    /* A null text marks a database NULL, and it prints as "NULL". */
    char *text;     /* UTF-8, zero-terminated; null for NULL */
    uint32_t width; /* in characters */
} Cell;

typedef struct Table {
    int32_t columns;
    /* The count includes the header, so there are rows - 1 data rows. */
    int32_t rows; /* with the header row */
    /* Capacity is counted in rows, so the cell block holds capacity * columns cells. */
    int32_t capacity;
    Cell *cells;
    /* The flag starts at 1 for each column. The first non-NULL value of a non-number type clears
       it, and NULL values leave it alone. */
    uint8_t *numeric; /* per column: every value a number */
} Table;

static uint32_t Width(const char *s) {
    uint32_t n = 0;
    for (; *s; ++s)
        if (((unsigned char)*s & 0xC0) != 0x80) ++n;  /* continuation bytes add nothing */
    return n;
}

static char *Copy(VexaString *s) {
    /* A null string is copied as an empty string. */
    const char *text = s ? StringToCString(s) : "";
    uint32_t n = 0;
    char *out;
    while (text[n]) ++n;
    out = (char *)malloc(n + 1);
    if (out) memcpy(out, text, n + 1);
    return out;
}

static int AddRow(Table *t) {
    if (t->rows == t->capacity) {
        /* Capacity doubles from 16 rows: 16, 32, 64 and so on. */
        int32_t more = t->capacity ? t->capacity * 2 : 16;
        Cell *cells = (Cell *)realloc(t->cells, (uint32_t)(more * t->columns) * sizeof(Cell));
        /* If realloc fails, the old block stays in t->cells, so FreeTable can still free it. */
        if (!cells) return 0;
        t->cells = cells;
        t->capacity = more;
    }
    /* Only the count grows here. The new row's cells are undefined until SetCell fills every
       column. */
    ++t->rows;
    return 1;
}

static void SetCell(Table *t, int32_t row, int32_t column, char *text) {
    Cell *c = &t->cells[row * t->columns + column];
    c->text = text;
    /* A width of 4 matches the "NULL" that PrintTable prints for a null text. */
    c->width = text ? Width(text) : 4;
}

static void Pad(uint32_t n) {
    while (n--) printf(" ");
}

static void PrintTable(Table *t) {
    /* 256 entries, the same cap ReadTable puts on the column count. */
    uint32_t widths[256];
    int32_t r, c;
    for (c = 0; c < t->columns; ++c) {
        widths[c] = 0;
        for (r = 0; r < t->rows; ++r)
            if (t->cells[r * t->columns + c].width > widths[c]) widths[c] = t->cells[r * t->columns + c].width;
    }
    for (r = 0; r < t->rows; ++r) {
        for (c = 0; c < t->columns; ++c) {
            Cell *cell = &t->cells[r * t->columns + c];
            /* This never underflows, because widths[c] is the largest width in that column. */
            uint32_t gap = widths[c] - cell->width;
            /* The header row is always left-aligned. Data in an all-numeric column is padded on
               the left, so numbers line up on the right. */
            int right = r > 0 && t->numeric[c];
            if (c > 0) printf(" | ");
            if (right) Pad(gap);
            printf("%s", cell->text ? cell->text : "NULL");
            /* The last column's left-aligned cells get no padding, which avoids trailing spaces. */
            if (!right && c + 1 < t->columns) Pad(gap);
        }
        printf("\n");
        if (r == 0) {
            /* The dash line under the header uses "-+-", which lines up with the " | " separators. */
            for (c = 0; c < t->columns; ++c) {
                uint32_t i;
                if (c > 0) printf("-+-");
                for (i = 0; i < widths[c]; ++i) printf("-");
            }
            printf("\n");
        }
    }
    /* With rows == 2 this prints "(1 row)". With only the header it prints "(0 rows)". */
    printf("(%d row%s)\n", t->rows - 1, t->rows == 2 ? "" : "s");
}

static void FreeTable(Table *t) {
    int32_t i;
    /* Every counted row has all its cells set: AddRow raises rows only on success, and each added
       row is filled completely. */
    for (i = 0; i < t->rows * t->columns; ++i) free(t->cells[i].text);
    free(t->cells);
    free(t->numeric);
}

/* Reads the whole record set; 0 when memory ran out. */
static int ReadTable(VexaObject *rs, Table *t) {
    int32_t c;
    /* The column count is capped at 256 so it fits PrintTable's widths array. */
    t->columns = cursorFieldCount(rs, 0);
    if (t->columns > 256) t->columns = 256;
    /* The extra byte keeps the request nonzero even when there are no columns. */
    t->numeric = (uint8_t *)malloc((uint32_t)t->columns + 1);
    if (!t->numeric || !AddRow(t)) return 0;
    for (c = 0; c < t->columns; ++c) {
        /* Fields are indexed from 1, so column c is field c + 1. */
        VexaObject *f = cursorGetFieldByIndex(rs, c + 1);
        VexaString *name = cursorFieldNameGetter(f, 0);
        SetCell(t, 0, c, Copy(name));
        RuntimeUnlockString(name);
        RuntimeUnlockObject(f);
        t->numeric[c] = 1;
    }
    while (!cursorEOFGetter(rs, 0)) {
        if (!AddRow(t)) return 0;
        for (c = 0; c < t->columns; ++c) {
            /* The column type is read first, and a NULL cell skips fetching the field entirely. */
            int32_t type = RecordSetColumnType(rs, c + 1);
            char *text = 0;
            if (type != VEXA_DB_NULL) {
                VexaObject *f = cursorGetFieldByIndex(rs, c + 1);
                VexaString *s = CursorFieldConvertToString(f);
                text = Copy(s);
                RuntimeUnlockString(s);
                RuntimeUnlockObject(f);
                /* Only integer, int64, double and currency values keep a column numeric. */
                if (type != VEXA_DB_INTEGER && type != VEXA_DB_INT64 && type != VEXA_DB_DOUBLE &&
                    type != VEXA_DB_CURRENCY)
                    t->numeric[c] = 0;
            }
            SetCell(t, t->rows - 1, c, text);
        }
        /* The loop moves the cursor forward one record at a time until cursorEOFGetter reports the
           end. */
        cursorMoveNext(rs);
    }
    return 1;
}

/* Writes the usage line to standard error and quits with exit code 2. */
static void QuitWithUsage(void *unused) {
    VexaObject *err = RuntimeGetStdErr();
    (void)unused;
    RuntimeStdOutputStreamWriteLine(err, VEXA_STR(usage));
    RuntimeUnlockObject(err);
    VX_ApplicationQuit(2);
}

static int32_t Query(VexaString *folder, VexaString *sql) {
    VexaClassDefinition *cls = RuntimeLookupClass(VEXA_STR(csvDatabase));
    VexaObject *db, *rs;
    /* Zero-filled, so FreeTable is harmless even if ReadTable stops early. */
    Table table = {0, 0, 0, 0, 0};
    int32_t result = 0;
    /* Without the class, the function returns 1 before any object is made. */
    if (!cls) {
        printf("The CSV plugin is not installed: no class CSVDatabase\n");
        return 1;
    }
    db = RuntimeNewObject(cls);
    /* The folder must be set before the select, which is the first call that reads it. */
    VEXASetPropValueString(db, "DatabaseName", folder);
    rs = databaseSQLSelect(db, sql);
    /* A null record set means the query failed, and the code and message come from the database
       object. */
    if (!rs) {
        VexaString *message = databaseErrorStringGetter(db, 0);
        /* A null message prints as empty. */
        printf("Error %d: %s\n", databaseErrorCodeGetter(db, 0), message ? StringToCString(message) : "");
        RuntimeUnlockString(message);
        RuntimeUnlockObject(db);
        return 1;
    }
    if (ReadTable(rs, &table)) {
        PrintTable(&table);
    } else {
        printf("Out of memory\n");
        result = 1;
    }
    /* FreeTable runs on both the success and the out-of-memory paths. */
    FreeTable(&table);
    RuntimeUnlockObject(rs);
    RuntimeUnlockObject(db);
    return result;
}

/* Run(args): args(0) is the program itself. */
static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaString *folder, *sql;
    int32_t result;
    (void)self;
    /* An upper bound of 2 means exactly program, folder and query. Any other count shows the
       usage. */
    if (RuntimeUBound(args) != 2) VEXA_CALL_OR_LEAVE(QuitWithUsage, 0, 0);
    folder = RuntimeDirectReadStringArray(args, 1);
    sql = RuntimeDirectReadStringArray(args, 2);
    /* Query's 0 or 1 becomes Run's return value. */
    result = Query(folder, sql);
    RuntimeUnlockString(sql);
    RuntimeUnlockString(folder);
    return result;
}

/* Builds a subclass of ConsoleApplication with the base's counts and object size, puts Run in
   event slot 0, creates one instance and hands control to RuntimeRun. */
VEXA_MAIN {
    VexaClassDefinition *base, *cls;
    VexaObject *app;
    RuntimeInitExternalClasses();
    base = RuntimeLookupClass(VEXA_STR(consoleApplication));
    cls = RuntimeNewClass(base, base->methodCount, base->interfaceCount, base->eventCount, 0,
                          base->propertyCount);
    cls->name = RuntimeLockString(VEXA_STR(appName));
    cls->objectSize = base->objectSize;
    cls->events[0].handler = (void *)Run; /* slot 0: Run */
    app = RuntimeNewObject(cls);
    RuntimeUnlockObject(app);
    RuntimeRun();
}
