/* vexa_database.h - database engines and the database classes.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 * A plugin that supplies an engine takes these declarations for its
 * records and reaches the routines through the resolver it is given.
 *
 * The runtime holds no storage of its own: a Database object carries an
 * engine handle and the engine's routine table (VEXAConstructDBDatabase),
 * and every operation is forwarded to that table.  An engine that cannot
 * run SELECT itself but can open a filtered scan of one table gets the
 * runtime's own SELECT engine (sql_grammar.md beside the runtime's
 * database sources describes the text it accepts). */
#ifndef VEXA_SDK_DATABASE_H
#define VEXA_SDK_DATABASE_H

/* ---- value type bytes: what a cursor's column value routine hands out ---- */
#define VEXA_DB_NULL      0  /* no data; length 0 */
#define VEXA_DB_BOOLEAN   1  /* 1 byte, 0 or 1 */
#define VEXA_DB_INTEGER   2  /* int32_t */
#define VEXA_DB_INT64     3  /* int64_t */
#define VEXA_DB_DOUBLE    4  /* double */
#define VEXA_DB_TEXT      5  /* UTF-8 bytes, `length` of them, not terminated */
#define VEXA_DB_DATE      6  /* VexaDBDate */
#define VEXA_DB_TIME      7  /* VexaDBTime */
#define VEXA_DB_TIMESTAMP 8  /* VexaDBTimestamp */
#define VEXA_DB_CURRENCY  9  /* int64_t in units of 1/10,000 */
#define VEXA_DB_BLOB      10 /* bytes */

/* All-zero date or time fields are the zero date ("0-00-00") and the zero
 * time ("00:00:00"). */
typedef struct VexaDBDate { int16_t year; uint8_t month, day; } VexaDBDate;
typedef struct VexaDBTime { uint8_t hour, minute, second, unused; } VexaDBTime;
typedef struct VexaDBTimestamp {
    int16_t year;
    uint8_t month, day, hour, minute, second, unused;
} VexaDBTimestamp;

/* ---- condition tree handed to an engine's table scan (6 words) ---------- */
#define VEXA_DB_OP_EQ          0
#define VEXA_DB_OP_LT          1
#define VEXA_DB_OP_GT          2
#define VEXA_DB_OP_LE          3
#define VEXA_DB_OP_GE          4
#define VEXA_DB_OP_NE          5
#define VEXA_DB_OP_LIKE        6
#define VEXA_DB_OP_NOT_LIKE    7
#define VEXA_DB_OP_IS_NULL     8
#define VEXA_DB_OP_IS_NOT_NULL 9
#define VEXA_DB_OP_AND         0x40 /* left and right are the operands */
#define VEXA_DB_OP_OR          0x41

#define VEXA_DB_MOD_NONE  0
#define VEXA_DB_MOD_UPPER 2 /* the column was written upper(column) */
#define VEXA_DB_MOD_LOWER 3 /* lower(column) */

/* A comparison names a column of the scanned table and a value as text
 * (null for IS NULL / IS NOT NULL): the text of a literal without its
 * quotes, or the current value of an earlier table of a join.  Words 6-8
 * give the same value typed, as a cursor hands values out: a quoted
 * literal is VEXA_DB_TEXT, a number literal VEXA_DB_INTEGER, _INT64 or
 * _DOUBLE, a joined value keeps the type its own engine gave it.  An AND or
 * OR node may have a null child: a part of the condition that concerns
 * another table, which stands for a condition that holds.  The tree
 * belongs to the runtime and lives only during the open-table-scan call:
 * an engine that wants it later copies it. */
typedef struct VexaDBCondition {
    struct VexaDBCondition *left;
    struct VexaDBCondition *right;
    uint32_t op;
    uint32_t modifier;
    VexaString *column;
    VexaString *value;
    uint32_t valueType;     /* word 6: a VEXA_DB_* type byte; VEXA_DB_NULL without a value */
    int32_t valueLength;    /* word 7 */
    const void *valueData;  /* word 8: int32_t, int64_t, double, UTF-8 bytes, ... */
} VexaDBCondition;

/* Filled in by the open-table-scan routine: the table's columns.  Names
 * are zero-terminated UTF-8 and, like `types` (one type byte per column,
 * or null when unknown), stay valid while the returned cursor is open. */
typedef struct VexaDBColumnInfo {
    int32_t count;
    const char *const *names;
    const uint8_t *types;
} VexaDBColumnInfo;

/* ---- cursor definition: the routines of an engine's cursors ------------
 * Columns count from 1.  A cursor handle is positioned before its first
 * row: the first nextRow call moves to it.  columnValue hands out the
 * value of a column of the current row; the data stays valid until
 * releaseValue or the next columnValue call.  Slots marked optional may be
 * null. */
typedef struct VexaDBCursorDefinition {
    uint32_t version;  /* word 0: layout version, 1 or 2 */
    uint32_t platform; /* word 1: stamped by PluginRegisterDBCursor */
    void (*close)(void *cursor);                                   /* 2: frees the handle */
    int32_t (*columnCount)(void *cursor);                          /* 3 */
    VexaString *(*columnName)(void *cursor, int32_t column);       /* 4: a new reference */
    void (*columnValue)(void *cursor, int32_t column, const void **data, uint8_t *type,
                        int32_t *length);                          /* 5 */
    void (*releaseValue)(void *cursor);                            /* 6 (optional) */
    int32_t (*nextRow)(void *cursor);                              /* 7: 1 while a row is there */
    int32_t (*endOfData)(void *cursor);                            /* 8 (optional) */
    int32_t (*columnType)(void *cursor, int32_t column);           /* 9 (optional): a type byte */
    int32_t (*recordCount)(void *cursor);                          /* 10 (optional): -1 unknown */
    void (*deleteRecord)(void *cursor);                            /* 11 (optional) */
    /* Version 2 and later: 1 when running the cursor's statement again
     * changes nothing (backward moves run it again); 0, or a version 1
     * record without the slot, makes the record set keep the rows it has
     * read and move backwards among them. */
    int32_t (*readOnly)(void *cursor);                             /* 12 (optional) */
} VexaDBCursorDefinition;

/* ---- engine definition: the routine table of an engine -----------------
 * Every slot but the first three may be null.  Routines that return a
 * cursor return a handle of `cursor`'s routines, or null.  After each
 * forwarded call the runtime asks lastError and, when it gives a non-zero
 * code, copies code and message to the database's ErrorCode and
 * ErrorMessage. */
typedef struct VexaDBEngineDefinition {
    uint32_t version;                        /* word 0: layout version, 1 or 2 */
    uint32_t platform;                       /* word 1: stamped by PluginRegisterDBEngine */
    const VexaDBCursorDefinition *cursor;    /* 2: the routines of this engine's cursors */
    int32_t (*connect)(void *engine, VexaObject *database);          /* 3: 1 when connected */
    void (*close)(void *engine);                                     /* 4: Close */
    void (*destroy)(void *engine);                                   /* 5: the database object ends */
    void *(*nativeSelect)(void *engine, VexaString *sql);            /* 6 */
    void (*execute)(void *engine, VexaString *sql);                  /* 7 */
    void *(*openTableScan)(void *engine, VexaString *table, VexaDBColumnInfo *columns,
                           const VexaDBCondition *condition);        /* 8: condition may be null */
    void (*commit)(void *engine);                                    /* 9 */
    void (*rollback)(void *engine);                                  /* 10 */
    void *(*tableSchema)(void *engine);                              /* 11 */
    void *(*fieldSchema)(void *engine, VexaString *table);           /* 12 */
    void *(*indexSchema)(void *engine, VexaString *table);           /* 13 */
    VexaString *(*getProperty)(void *engine, VexaString *name);      /* 14: a new reference */
    VexaString *(*lastError)(void *engine, int32_t *code);           /* 15: a new reference; *code 0 = none */
    /* Version 2 and later: the rows the last execute inserted, changed or
     * deleted, -1 when unknown.  Update and DeleteRecord check it is 1. */
    int32_t (*changes)(void *engine);                                /* 16 (optional) */
} VexaDBEngineDefinition;

/* Written into word 1 of a definition by the registration routines. */
#define VEXA_DB_PLATFORM_WIN32 2

/* ---- registration and callbacks (runtime entry points) ----------------- */
void PluginRegisterDBEngine(VexaDBEngineDefinition *engine);
void PluginRegisterDBCursor(VexaDBCursorDefinition *cursor);
/* New references to the database's strings. */
VexaString *VEXAGetDBHost(VexaObject *database);
VexaString *VEXAGetDBDatabaseName(VexaObject *database);
VexaString *VEXAGetDBUserName(VexaObject *database);
VexaString *VEXAGetDBPassword(VexaObject *database);
/* Gives a Database object (usually from the engine class's constructor)
 * its engine: the object destroys the handle when it ends. */
void VEXAConstructDBDatabase(VexaObject *database, const VexaDBEngineDefinition *engine, void *handle);
void VEXASetDBIsConnected(VexaObject *database, int32_t connected);

/* ---- Database ------------------------------------------------------------ */
void DatabaseConstructor(VexaObject *db);
void databaseDestructor(VexaObject *db);
int32_t DatabaseConnect(VexaObject *db);
void databaseClose(VexaObject *db);
/* A RecordSet, or Nil with ErrorCode and ErrorMessage set. */
VexaObject *databaseSQLSelect(VexaObject *db, VexaString *sql);
void databaseSQLExecute(VexaObject *db, VexaString *sql);
void databaseCommit(VexaObject *db);
void databaseRollback(VexaObject *db);
void databaseInsertRecord(VexaObject *db, VexaString *table, VexaObject *record);
VexaObject *databaseTableSchema(VexaObject *db);
VexaObject *databaseFieldSchema(VexaObject *db, VexaString *table);
VexaObject *databaseIndexSchema(VexaObject *db, VexaString *table);
VexaString *getDatabaseProperty(VexaObject *db, VexaString *name);
int32_t databaseErrorGetter(VexaObject *db, uint32_t unused);
int32_t databaseErrorCodeGetter(VexaObject *db, uint32_t unused);
VexaString *databaseErrorStringGetter(VexaObject *db, uint32_t unused);

/* ---- RecordSet / DatabaseCursor, ScrollableCursor ------------------------
 * Positions count from 1; a new record set stands on its first row. */
void cursorMoveNext(VexaObject *rs);
void CursorMovePrev(VexaObject *rs);
void CursorMoveFirst(VexaObject *rs);
void CursorMoveLast(VexaObject *rs);
int32_t cursorBOFGetter(VexaObject *rs, uint32_t unused);
int32_t cursorEOFGetter(VexaObject *rs, uint32_t unused);
int32_t cursorFieldCount(VexaObject *rs, uint32_t unused);
int32_t RecordSetRecordCount(VexaObject *rs, uint32_t unused);
int32_t RecordSetColumnType(VexaObject *rs, int32_t column);
VexaObject *cursorGetFieldByName(VexaObject *rs, VexaString *name);
VexaObject *cursorGetFieldByIndex(VexaObject *rs, int32_t column);
void cursorEdit(VexaObject *rs);
void cursorUpdate(VexaObject *rs);
void cursorDeleteRecord(VexaObject *rs);
void cursorClose(VexaObject *rs);
void cursorDestructor(VexaObject *rs);
/* Moves to row `row` (from 1); 1 when the cursor stands on it. */
int32_t scrollableCursorGetRow(VexaObject *rs, int32_t row);
int32_t scrollableCursorGetCount(VexaObject *rs);

/* ---- DatabaseField / DatabaseCursorField ---------------------------------
 * Setters need Edit first; Update writes the changed values. */
VexaString *cursorFieldNameGetter(VexaObject *f, uint32_t unused);
VexaObject *CursorFieldValueGetter(VexaObject *f, uint32_t unused);
void CursorFieldValueSetter(VexaObject *f, uint32_t unused, VexaObject *value);
VexaString *cursorFieldStringValueGetter(VexaObject *f, uint32_t unused);
void cursorFieldStringValueSetter(VexaObject *f, uint32_t unused, VexaString *value);
int32_t cursorFieldIntegerValueGetter(VexaObject *f, uint32_t unused);
void cursorFieldIntegerValueSetter(VexaObject *f, uint32_t unused, int32_t value);
int64_t CursorFieldInt64ValueGetter(VexaObject *f, uint32_t unused);
void CursorFieldInt64ValueSetter(VexaObject *f, uint32_t unused, int64_t value);
double cursorFieldDoubleValueGetter(VexaObject *f, uint32_t unused);
void cursorFieldDoubleValueSetter(VexaObject *f, uint32_t unused, double value);
int64_t CursorFieldCurrencyValueGetter(VexaObject *f, uint32_t unused);
void CursorFieldCurrencyValueSetter(VexaObject *f, uint32_t unused, int64_t value);
int32_t CursorFieldBooleanValueGetter(VexaObject *f, uint32_t unused);
void CursorFieldBooleanValueSetter(VexaObject *f, uint32_t unused, int32_t value);
/* Nil for NULL, the zero date and values that are no date. */
VexaObject *CursorFieldDateValueGetter(VexaObject *f, uint32_t unused);
void CursorFieldDateValueSetter(VexaObject *f, uint32_t unused, VexaObject *date);
/* The raw bytes of the value. */
VexaString *cursorFieldNativeValueGetter(VexaObject *f, uint32_t unused);
VexaString *CursorFieldConvertToString(VexaObject *f);
int32_t CursorFieldConvertToInteger(VexaObject *f);
int64_t CursorFieldConvertToInt64(VexaObject *f);
double CursorFieldConvertToDouble(VexaObject *f);
int32_t CursorFieldConvertToBoolean(VexaObject *f);
VexaObject *CursorFieldConvertToDate(VexaObject *f);
void cursorFieldDestructor(VexaObject *f);

/* ---- DatabaseRecord: named column values for InsertRecord ---------------
 * Values keep the type they were set with (Column: text, IntegerColumn:
 * an integer, ...); a column set twice keeps its first place. */
VexaString *getDatabaseRecordColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordColumn(VexaObject *r, VexaString *name, VexaString *value);
int32_t getDatabaseRecordBooleanColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordBooleanColumn(VexaObject *r, VexaString *name, int32_t value);
VexaString *getDatabaseRecordBlobColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordBlobColumn(VexaObject *r, VexaString *name, VexaString *value);
VexaObject *getDatabaseRecordDateColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordDateColumn(VexaObject *r, VexaString *name, VexaObject *date);
double getDatabaseRecordDoubleColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordDoubleColumn(VexaObject *r, VexaString *name, double value);
int32_t getDatabaseRecordIntegerColumn(VexaObject *r, VexaString *name);
void setDatabaseRecordIntegerColumn(VexaObject *r, VexaString *name, int32_t value);
int64_t GetDatabaseRecordInt64Column(VexaObject *r, VexaString *name);
void SetDatabaseRecordInt64Column(VexaObject *r, VexaString *name, int64_t value);
int64_t GetDatabaseRecordCurrencyColumn(VexaObject *r, VexaString *name);
void SetDatabaseRecordCurrencyColumn(VexaObject *r, VexaString *name, int64_t value);
int32_t getDatabaseRecordFieldCount(VexaObject *r, uint32_t unused);
/* The name of the column at `index` (from 1); empty out of range. */
VexaString *getDatabaseRecordIndString(VexaObject *r, int32_t index);
void databaseRecordDestructor(VexaObject *r);
#endif
