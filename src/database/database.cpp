// Database, RecordSet / DatabaseCursor and ScrollableCursor: forwarding to
// the engine's routine tables, the SQL texts of Update and InsertRecord,
// and the plugin callbacks of database engines.
#include "database/database.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "database/sql_engine.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/report.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

VexaString *Utf8(const std::string &s) { return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8); }
std::string Bytes(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

const IntrinsicParamEntry kSqlParam[] = {{"sqlString", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kTableParam[] = {{"tableName", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"name", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};

// Stringizes the routine, so each row's entry name always matches its function.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}
#define VEXA_READ(text, type, getter) {4, text, type, Code(getter), #getter, nullptr, nullptr, 0, 0}
// A string property stored in the DatabaseObject field and read and written by the generic string
// accessors.
#define VEXA_STRING_FIELD(text, field) \
    {4, text, &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter", \
     offsetof(DatabaseObject, field), 0}

}  // namespace

// Declared ahead because the Database and cursor tables below take these descriptors' addresses as
// result and parameter types.
extern ObjectDefinition gRecordSetDescriptor;
extern ObjectDefinition gDatabaseFieldDescriptor;
extern ObjectDefinition gDatabaseCursorDescriptor;
extern ObjectDefinition gDatabaseRecordDescriptor;
// Filled through the RecordSet tables' keepDefinition. NewRecordSet builds the RecordSet
// descriptor before reading it.
ClassDefinition *gRecordSetClass;

namespace {

const IntrinsicParamEntry kInsertParams[] = {
    {"tableName", &types::kString, 0, {0}, 0, {}},
    {"dbRecord", &gDatabaseRecordDescriptor, 0, {0}, 0, {}},
};

const IntrinsicMethodEntry kDatabaseMethods[] = {
    VEXA_METHOD("Constructor", nullptr, nullptr, 0, DatabaseConstructor),
    VEXA_METHOD("Connect", &types::kBoolean, nullptr, 0, DatabaseConnect),
    VEXA_METHOD("Close", nullptr, nullptr, 0, databaseClose),
    VEXA_METHOD("SQLSelect", &gRecordSetDescriptor, kSqlParam, 1, databaseSQLSelect),
    VEXA_METHOD("SQLExecute", nullptr, kSqlParam, 1, databaseSQLExecute),
    VEXA_METHOD("Commit", nullptr, nullptr, 0, databaseCommit),
    VEXA_METHOD("Rollback", nullptr, nullptr, 0, databaseRollback),
    VEXA_METHOD("InsertRecord", nullptr, kInsertParams, 2, databaseInsertRecord),
    VEXA_METHOD("TableSchema", &gRecordSetDescriptor, nullptr, 0, databaseTableSchema),
    VEXA_METHOD("FieldSchema", &gRecordSetDescriptor, kTableParam, 1, databaseFieldSchema),
    VEXA_METHOD("IndexSchema", &gRecordSetDescriptor, kTableParam, 1, databaseIndexSchema),
    VEXA_METHOD("GetProperty", &types::kString, kNameParam, 1, getDatabaseProperty),
};

const IntrinsicPropertyEntry kDatabaseProperties[] = {
    VEXA_READ("Error", &types::kBoolean, databaseErrorGetter),
    VEXA_READ("ErrorCode", &types::kInteger, databaseErrorCodeGetter),
    VEXA_READ("ErrorMessage", &types::kString, databaseErrorStringGetter),
    VEXA_STRING_FIELD("DatabaseName", databaseName),
    VEXA_STRING_FIELD("Host", host),
    VEXA_STRING_FIELD("Password", password),
    VEXA_STRING_FIELD("UserName", userName),
};

const IntrinsicClassTables kDatabaseTables = {
    .className = "Database",
    .super = nullptr,
    .objectSize = sizeof(DatabaseObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(databaseDestructor), "databaseDestructor"},
    .methods = kDatabaseMethods,
    .properties = kDatabaseProperties,
};

const IntrinsicParamEntry kColumnParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};

const IntrinsicMethodEntry kCursorMethods[] = {
    VEXA_METHOD("MoveNext", nullptr, nullptr, 0, cursorMoveNext),
    VEXA_METHOD("MovePrevious", nullptr, nullptr, 0, CursorMovePrev),
    VEXA_METHOD("MoveFirst", nullptr, nullptr, 0, CursorMoveFirst),
    VEXA_METHOD("MoveLast", nullptr, nullptr, 0, CursorMoveLast),
    VEXA_METHOD("ColumnType", &types::kInteger, kColumnParam, 1, RecordSetColumnType),
    VEXA_METHOD("Field", &gDatabaseFieldDescriptor, kNameParam, 1, cursorGetFieldByName),
    VEXA_METHOD("IdxField", &gDatabaseFieldDescriptor, kIndexParam, 1, cursorGetFieldByIndex),
    VEXA_METHOD("Edit", nullptr, nullptr, 0, cursorEdit),
    VEXA_METHOD("Update", nullptr, nullptr, 0, cursorUpdate),
    VEXA_METHOD("DeleteRecord", nullptr, nullptr, 0, cursorDeleteRecord),
    VEXA_METHOD("Close", nullptr, nullptr, 0, cursorClose),
};

const IntrinsicPropertyEntry kCursorProperties[] = {
    VEXA_READ("BOF", &types::kBoolean, cursorBOFGetter),
    VEXA_READ("EOF", &types::kBoolean, cursorEOFGetter),
    VEXA_READ("FieldCount", &types::kInteger, cursorFieldCount),
    VEXA_READ("RecordCount", &types::kInteger, RecordSetRecordCount),
};

const IntrinsicClassTables kDatabaseCursorTables = {
    .className = "DatabaseCursor",
    .super = nullptr,
    .objectSize = sizeof(CursorObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(cursorDestructor), "cursorDestructor"},
    .methods = kCursorMethods,
    .properties = kCursorProperties,
};

}  // namespace

// Defined before the RecordSet and ScrollableCursor tables, which name it as their super.
ObjectDefinition gDatabaseCursorDescriptor{&kDatabaseCursorTables};

namespace {

// Adds no methods of its own and has the cursor's object size, so every RecordSet is a
// CursorObject using the DatabaseCursor routines.
const IntrinsicClassTables kRecordSetTables = {
    .className = "RecordSet",
    .super = &gDatabaseCursorDescriptor,
    .objectSize = sizeof(CursorObject),
    .visibility = {1, 1},
    .isInterface = false,
    .keepDefinition = &gRecordSetClass,
};

const IntrinsicParamEntry kRowParam[] = {{"row", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicMethodEntry kScrollableMethods[] = {
    VEXA_METHOD("GetRow", &types::kBoolean, kRowParam, 1, scrollableCursorGetRow),
    VEXA_METHOD("GetCount", &types::kInteger, nullptr, 0, scrollableCursorGetCount),
};

const IntrinsicClassTables kScrollableCursorTables = {
    .className = "ScrollableCursor",
    .super = &gDatabaseCursorDescriptor,
    .objectSize = sizeof(CursorObject),
    .visibility = {1, 1},
    .isInterface = false,
    .methods = kScrollableMethods,
};

}  // namespace

ObjectDefinition gDatabaseDescriptor{&kDatabaseTables};
ObjectDefinition gRecordSetDescriptor{&kRecordSetTables};
ObjectDefinition gScrollableCursorDescriptor{&kScrollableCursorTables};

ObjectDefinition *DatabaseDescriptor() { return BuildIntrinsicDescriptor(gDatabaseDescriptor); }
ObjectDefinition *DatabaseCursorDescriptor() { return BuildIntrinsicDescriptor(gDatabaseCursorDescriptor); }
ObjectDefinition *RecordSetDescriptor() { return BuildIntrinsicDescriptor(gRecordSetDescriptor); }
ObjectDefinition *ScrollableCursorDescriptor() { return BuildIntrinsicDescriptor(gScrollableCursorDescriptor); }

// --- errors and connection ------------------------------------------------------

void SetDatabaseError(VexaObject *db, int32_t code, const std::string &message) {
    if (!db) return;
    DatabaseObject *d = AsDatabase(db);
    d->errorCode = code;
    // A zero code clears the message. Otherwise the new text replaces the old one, and the old
    // one's lock is released.
    VexaString *text = code ? Utf8(message) : nullptr;
    RuntimeUnlockString(d->errorMessage);
    d->errorMessage = text;
}

void TakeEngineError(VexaObject *db) {
    DatabaseObject *d = AsDatabase(db);
    if (!d->routines || !d->routines->lastError) return;
    int32_t code = 0;
    StringRef message(d->routines->lastError(d->engine, &code));
    // Only a nonzero engine code overwrites the database's error, so an error set earlier survives
    // an engine that reports none.
    if (code) SetDatabaseError(db, code, Bytes(message.get()));
}

bool EnsureConnected(VexaObject *db) {
    if (!db) return false;
    // When not yet connected this connects now. A failed connect leaves the error that
    // DatabaseConnect recorded.
    return AsDatabase(db)->connected || DatabaseConnect(db);
}

namespace {

// A cursor over the SELECT: the engine's own, or the runtime's engine over
// its table scans.  Null with the database's error set.
void *Select(VexaObject *db, VexaString *sql, const VexaDBCursorDefinition **defn) {
    DatabaseObject *d = AsDatabase(db);
    const VexaDBEngineDefinition *e = d->routines;
    *defn = nullptr;
    if (!e) return nullptr;
    if (e->nativeSelect) {
        void *h = e->nativeSelect(d->engine, sql);
        // The engine's error is taken even when it returns a handle. A handle counts only if the
        // engine also has cursor routines to read it.
        TakeEngineError(db);
        *defn = e->cursor;
        return e->cursor ? h : nullptr;
    }
    // Without a native select, the runtime's own SELECT engine is used, and it needs table scans
    // plus the row and column routines.
    if (!e->openTableScan || !e->cursor || !e->cursor->nextRow || !e->cursor->columnValue) return nullptr;
    SqlError error;
    StringRef text(StringToUTF8(sql));  // the statement may come in any encoding
    void *h = RunRuntimeSelect(db, WithoutTrailingSemicolons(Bytes(text.get())), &error);
    if (!h) {
        if (error.code) SetDatabaseError(db, error.code, error.message);
        return nullptr;
    }
    *defn = SqlCursorDefinition();
    return h;
}

// Dereferences the state without a check, so callers must have a cursor whose state is set.
CursorState &State(VexaObject *rs) { return *AsCursor(rs)->state; }

// Every row move calls this, so moving discards an Edit whose changes were not followed by Update.
void ClearRowCache(VexaObject *rs) {
    CursorState &s = State(rs);
    s.row.clear();
    s.cached.clear();
    s.editing = false;
    s.changedColumns.clear();
    s.changedValues.clear();
}

void CloseHandle(CursorObject *c) {
    if (c->handle && c->defn && c->defn->close) c->defn->close(c->handle);
    c->handle = nullptr;
}

// Every column of the engine cursor's current row.
std::vector<DbValue> ReadRow(CursorObject *c) {
    int32_t n = c->defn->columnCount(c->handle);
    std::vector<DbValue> row(size_t(n > 0 ? n : 0));
    for (int32_t col = 1; col <= n; ++col) {
        const void *data = nullptr;
        uint8_t type = VEXA_DB_NULL;
        int32_t length = 0;
        c->defn->columnValue(c->handle, col, &data, &type, &length);
        DbValue &v = row[col - 1];
        v.type = type;
        if (type != VEXA_DB_NULL && data && length > 0) v.bytes.assign(static_cast<const char *>(data), size_t(length));
        if (c->defn->releaseValue) c->defn->releaseValue(c->handle);
    }
    return row;
}

bool StepForward(VexaObject *rs) {
    CursorObject *c = AsCursor(rs);
    if (c->state) ClearRowCache(rs);
    CursorState *s = c->state;
    bool got;
    // position counts steps. Stepping from position p in kept mode serves kept[p], the (p+1)th
    // row, while p is below the number of rows already read.
    if (s && s->keepRows && size_t(c->position) < s->kept.size()) {
        got = true;  // a row read before
    } else if (s && s->engineEnded) {
        got = false;
    } else {
        got = c->handle && c->defn && c->defn->nextRow(c->handle);
        if (!got && s) s->engineEnded = true;
        // A step that fails after the first row ends the rows with the
        // engine's error, not as if the rows were all there.
        if (!got && c->database) TakeEngineError(c->database);
        if (got && s && s->keepRows) s->kept.push_back(ReadRow(c));
    }
    c->eof = !got;
    // position advances even on a failed step, so after the last of n rows it equals n + 1.
    // MoveLast and GetCount rely on this.
    c->position += 1;
    return got;
}

// Runs the statement again and steps forward to `row` (0: before the
// first row).  False when the statement cannot be run again.  A record
// set that keeps its rows moves among them instead.
bool Rerun(VexaObject *rs, int32_t row) {
    CursorObject *c = AsCursor(rs);
    // Kept rows are replayed from memory without touching the engine. Row 0 leaves the set before
    // its first row with bof set.
    if (c->state && c->state->keepRows) {
        ClearRowCache(rs);
        c->position = 0;
        c->eof = 0;
        c->bof = row < 1;
        while (c->position < row && StepForward(rs)) {
        }
        return true;
    }
    // Schema record sets have no SQL, so they cannot run again and cannot move backward.
    if (!c->database || !c->sql || !c->defn) return false;
    const VexaDBCursorDefinition *defn;
    // The new cursor opens before the old handle closes. When the SELECT fails, the old definition
    // is kept, eof is set, and the loop below ends at once.
    void *h = Select(c->database, c->sql, &defn);
    CloseHandle(c);
    ClearRowCache(rs);
    c->handle = h;
    c->defn = defn ? defn : c->defn;
    if (c->state) c->state->engineEnded = false;
    c->position = 0;
    c->eof = h == nullptr;
    c->bof = row < 1;
    while (c->position < row && StepForward(rs)) {
    }
    return true;
}

// The table of a one-table statement, and whether it selects every
// column; empty when the statement is no such SELECT.
std::string TableOfStatement(VexaObject *rs, bool *allColumns = nullptr) {
    CursorObject *c = AsCursor(rs);
    if (!c->sql) return {};
    SqlStatement st;
    SqlError error;
    // Only a SELECT that parses and names exactly one table yields a table; joins and other
    // statements yield an empty string.
    if (!ParseSelect(WithoutTrailingSemicolons(Bytes(c->sql)), &st, &error) || st.tables.size() != 1) return {};
    if (allColumns) *allColumns = st.selectAll;
    return st.tables[0];
}

// "[column] = value" for SET lists.
std::string Assignment(const std::string &column, const DbValue &v) { return "[" + column + "] = " + SqlLiteral(v); }

// The row as it was read: every column's value with its own type, NULLs
// as IS NULL.
std::string RowCondition(VexaObject *rs) {
    std::string where;
    int32_t n = cursorFieldCount(rs, 0);
    for (int32_t col = 1; col <= n; ++col) {
        const DbValue *v = CursorColumnValue(rs, col);
        std::string name = CursorColumnName(rs, col);
        if (!where.empty()) where += " AND ";
        where += !v || v->IsNull() ? "[" + name + "] IS NULL" : "[" + name + "] = " + SqlLiteral(*v);
    }
    return where;
}

void Execute(VexaObject *db, const std::string &sql) {
    DatabaseObject *d = AsDatabase(db);
    // Does nothing when the engine has no execute routine. Otherwise the text goes to the engine
    // as a UTF-8 string.
    if (!d->routines || !d->routines->execute) return;
    StringRef text(Utf8(sql));
    d->routines->execute(d->engine, text.get());
    TakeEngineError(db);
}

// The rows the engine's last execute changed; -1 when it does not say.
int32_t Changes(VexaObject *db) {
    DatabaseObject *d = AsDatabase(db);
    // The changes routine is read only from engine definitions of version 2 or later.
    if (!d->routines || d->routines->version < 2 || !d->routines->changes) return -1;
    return d->routines->changes(d->engine);
}

// Drops an error the engine holds without making it the database's.
void DropEngineError(VexaObject *db) {
    DatabaseObject *d = AsDatabase(db);
    if (!d->routines || !d->routines->lastError) return;
    int32_t code = 0;
    // The code and message are discarded, so the count and rowid probes below cannot leave their
    // failures as the database's error.
    StringRef message(d->routines->lastError(d->engine, &code));
}

// The first column of the first row of a statement the engine runs
// itself, as a whole number; false when the engine has no native select,
// the statement fails or the value is no whole number.
bool ScalarWhole(VexaObject *db, const std::string &sql, int64_t *out) {
    DatabaseObject *d = AsDatabase(db);
    const VexaDBEngineDefinition *e = d->routines;
    if (!e || !e->nativeSelect || !e->cursor) return false;
    StringRef text(Utf8(sql));
    void *h = e->nativeSelect(d->engine, text.get());
    bool ok = false;
    if (h && e->cursor->nextRow(h)) {
        const void *data = nullptr;
        uint8_t type = VEXA_DB_NULL;
        int32_t length = 0;
        e->cursor->columnValue(h, 1, &data, &type, &length);
        // Only a 4-byte INTEGER or an 8-byte INT64 counts as a whole number; any other type or
        // length fails.
        if (type == VEXA_DB_INTEGER && data && length == 4) {
            int32_t x;
            std::memcpy(&x, data, 4);
            *out = x;
            ok = true;
        } else if (type == VEXA_DB_INT64 && data && length == 8) {
            std::memcpy(out, data, 8);
            ok = true;
        }
        if (e->cursor->releaseValue) e->cursor->releaseValue(h);
    }
    // The probe cursor is closed whether or not a value was read.
    if (h && e->cursor->close) e->cursor->close(h);
    DropEngineError(db);
    return ok;
}

// Names are written between [ and ]. A name containing ']' would end the bracket early, so such
// names and empty names are refused.
bool BracketableName(const std::string &name) { return !name.empty() && name.find(']') == std::string::npos; }

// Update and DeleteRecord: the WHERE text that names the record set's
// current row and no other, or false with the database's error set.
// Where the engine runs SQL itself it is asked how many rows match the
// row as it was read; identical duplicates of a row read with every
// column are told apart by SQLite's rowid, any other ambiguity refuses.
bool TargetRow(VexaObject *rs, const char *verb, std::string *table, std::string *where) {
    CursorObject *c = AsCursor(rs);
    VexaObject *db = c->database;
    // A current row needs an open handle, a position of at least 1, and neither bof nor eof.
    if (!c->handle || c->eof || c->bof || c->position < 1) {
        SetDatabaseError(db, kNoCurrentRow, std::string("No current row to ") + verb);
        return false;
    }
    bool allColumns = false;
    *table = TableOfStatement(rs, &allColumns);
    if (table->empty() || !BracketableName(*table)) {
        SetDatabaseError(db, 203, "Internal validation error");
        return false;
    }
    int32_t n = cursorFieldCount(rs, 0);
    for (int32_t col = 1; col <= n; ++col)
        if (!BracketableName(CursorColumnName(rs, col))) {
            SetDatabaseError(db, 201, "Invalid column name");
            return false;
        }
    *where = RowCondition(rs);
    int64_t count = 0;
    // Without a native select the count cannot be asked, so the condition is used unchecked. A
    // count of 1 also accepts it.
    if (!ScalarWhole(db, "SELECT count(*) FROM [" + *table + "] WHERE " + *where, &count) || count == 1) return true;
    if (count == 0) {
        SetDatabaseError(db, kRowNotChanged, "The row is no longer in the table: none changed");
        return false;
    }
    int64_t rowid = 0;
    // Example: a SELECT * row with two identical copies in the table gives count 2. The first
    // copy's rowid then names it. A row read with only some columns is refused with "2 rows
    // match…".
    if (allColumns && ScalarWhole(db, "SELECT rowid FROM [" + *table + "] WHERE " + *where + " LIMIT 1", &rowid)) {
        *where = "rowid = " + std::to_string(rowid);
        return true;
    }
    SetDatabaseError(db, kRowNotChanged,
                     std::to_string(count) + " rows match the row as it was read: none changed");
    return false;
}

// Runs an UPDATE or DELETE meant for one row; an engine that counts the
// rows it changed must have changed exactly one.
void ExecuteForOneRow(VexaObject *db, const std::string &sql) {
    SetDatabaseError(db, 0, {});
    Execute(db, sql);
    if (AsDatabase(db)->errorCode) return;
    // -1 means the engine does not count changed rows, so that outcome is accepted.
    int32_t changed = Changes(db);
    if (changed >= 0 && changed != 1)
        SetDatabaseError(db, kRowNotChanged, std::to_string(changed) + " rows changed instead of 1");
}

VexaObject *Schema(VexaObject *db, void *(*routine)(void *, VexaString *), void *(*plain)(void *), VexaString *table) {
    if (!db || !AsDatabase(db)->routines) return nullptr;
    if (!EnsureConnected(db)) return nullptr;
    DatabaseObject *d = AsDatabase(db);
    SetDatabaseError(db, 0, {});
    // Field and index schemas call a routine that takes the table name; the table schema calls the
    // plain routine instead.
    void *h = routine ? routine(d->engine, table) : plain ? plain(d->engine) : nullptr;
    TakeEngineError(db);
    // A null SQL means the rows are not kept and the set cannot move backward. A null handle makes
    // NewRecordSet return null.
    return NewRecordSet(db, d->routines->cursor, h, nullptr);
}

}  // namespace

VexaObject *NewRecordSet(VexaObject *db, const VexaDBCursorDefinition *defn, void *handle, VexaString *sql) {
    if (!handle || !defn) return nullptr;
    RecordSetDescriptor();
    VexaObject *o = gRecordSetClass ? RuntimeNewObject(gRecordSetClass) : nullptr;
    if (!o) {
        // The set would own the handle, so it is closed here when no object can be made for it.
        if (defn->close) defn->close(handle);
        return nullptr;
    }
    CursorObject *c = AsCursor(o);
    c->defn = defn;
    c->handle = handle;
    // The database and SQL stay locked for the record set's life; cursorDestructor releases them.
    RuntimeLockObject(db);
    c->database = db;
    c->sql = RuntimeLockString(sql);
    c->state = new CursorState;
    // Only a statement the engine says is read-only may run again for a
    // backward move (the runtime's own SELECT engine runs nothing else).
    c->state->keepRows = sql && !(defn->version >= 2 && defn->readOnly && defn->readOnly(handle));
    c->position = 0;
    // Steps onto the first row, so a new set is at position 1, or at eof when there are no rows.
    StepForward(o);
    return o;
}

const DbValue *CursorColumnValue(VexaObject *rs, int32_t column) {
    CursorObject *c = rs ? AsCursor(rs) : nullptr;
    if (!c || !c->defn) {
        FailedAssertion(kDatabaseSource, __LINE__, "obj and obj->defn", "Subclassing recordset is not allowed.");
        return nullptr;
    }
    // Columns are 1-based and bounded by the engine's column count. Off-row reads yield null.
    if (!c->handle || c->eof || c->bof || column < 1 || column > c->defn->columnCount(c->handle)) return nullptr;
    CursorState &s = State(rs);
    if (s.keepRows) {
        if (c->position < 1 || size_t(c->position) > s.kept.size()) return nullptr;
        auto &row = s.kept[size_t(c->position) - 1];
        return size_t(column) <= row.size() ? &row[size_t(column) - 1] : nullptr;
    }
    // Otherwise each column is read from the engine at most once per row. The cache grows to the
    // highest column asked, and StepForward clears it.
    if (size_t(column) > s.row.size()) {
        s.row.resize(column);
        s.cached.resize(column, false);
    }
    if (!s.cached[column - 1]) {
        const void *data = nullptr;
        uint8_t type = VEXA_DB_NULL;
        int32_t length = 0;
        c->defn->columnValue(c->handle, column, &data, &type, &length);
        DbValue &v = s.row[column - 1];
        v.type = type;
        v.bytes.clear();
        if (type != VEXA_DB_NULL && data && length > 0) v.bytes.assign(static_cast<const char *>(data), size_t(length));
        if (c->defn->releaseValue) c->defn->releaseValue(c->handle);
        s.cached[column - 1] = true;
    }
    return &s.row[column - 1];
}

std::string CursorColumnName(VexaObject *rs, int32_t column) {
    CursorObject *c = rs ? AsCursor(rs) : nullptr;
    if (!c || !c->defn) {
        FailedAssertion(kDatabaseSource, __LINE__, "obj and obj->defn", "Subclassing recordset is not allowed.");
        return {};
    }
    if (!c->handle || !c->defn->columnName) return {};
    StringRef name(c->defn->columnName(c->handle, column));
    return Bytes(name.get());
}

namespace {

void AppendNumber(std::string &out, const char *format, double value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

template <class T>
T Load(const DbValue &v) {
    T x{};
    // Too few bytes leave a zero-initialized value instead of reading past the end.
    if (v.bytes.size() >= sizeof(T)) std::memcpy(&x, v.bytes.data(), sizeof(T));
    return x;
}

std::string DateText(int year, int month, int day) {
    // An all-zero date is written as "0-00-00" rather than "0000-00-00".
    if (year == 0 && month == 0 && day == 0) return "0-00-00";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string TimeText(int hour, int minute, int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    return buf;
}

}  // namespace

std::string DbValueText(const DbValue &v) {
    char buf[48];
    switch (v.type) {
    case VEXA_DB_NULL: return {};
    case VEXA_DB_BOOLEAN: return !v.bytes.empty() && v.bytes[0] ? "true" : "false";
    case VEXA_DB_INTEGER: std::snprintf(buf, sizeof buf, "%ld", long(Load<int32_t>(v))); return buf;
    case VEXA_DB_INT64: std::snprintf(buf, sizeof buf, "%lld", (long long)Load<int64_t>(v)); return buf;
    case VEXA_DB_DOUBLE: {
        // The shortest of 15 or 17 digits that reads back as the same double.
        double d = Load<double>(v);
        std::string out;
        AppendNumber(out, "%.15g", d);
        if (std::strtod(out.c_str(), nullptr) != d) {
            out.clear();
            AppendNumber(out, "%.17g", d);
        }
        return out;
    }
    case VEXA_DB_CURRENCY: {
        int64_t units = Load<int64_t>(v);
        // The magnitude is taken in unsigned arithmetic so that the most negative value also
        // negates. Example: 12345000 units give "1234.5000", trimmed to "1234.5"; -50000 gives
        // "-5.0000", then "-5.", then "-5".
        uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
        std::snprintf(buf, sizeof buf, "%s%llu.%04u", units < 0 ? "-" : "", (unsigned long long)(magnitude / 10000),
                      unsigned(magnitude % 10000));
        std::string out = buf;
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
        return out;
    }
    case VEXA_DB_DATE: {
        auto d = Load<VexaDBDate>(v);
        return DateText(d.year, d.month, d.day);
    }
    case VEXA_DB_TIME: {
        auto t = Load<VexaDBTime>(v);
        return TimeText(t.hour, t.minute, t.second);
    }
    case VEXA_DB_TIMESTAMP: {
        auto s = Load<VexaDBTimestamp>(v);
        return DateText(s.year, s.month, s.day) + " " + TimeText(s.hour, s.minute, s.second);
    }
    // Any other type, such as text, returns its bytes unchanged.
    default: return v.bytes;
    }
}

std::string SqlQuoted(const std::string &text) {
    std::string out = "'";
    for (char ch : text) {
        // A quote is doubled, so O'Neil becomes 'O''Neil'.
        if (ch == '\'') out += '\'';
        out += ch;
    }
    return out + "'";
}

std::string SqlLiteral(const DbValue &v) {
    switch (v.type) {
    case VEXA_DB_NULL: return "NULL";
    case VEXA_DB_BOOLEAN: return !v.bytes.empty() && v.bytes[0] ? "1" : "0";
    case VEXA_DB_INTEGER:
    case VEXA_DB_INT64:
    case VEXA_DB_CURRENCY: return DbValueText(v);
    case VEXA_DB_DOUBLE: {
        double d = Load<double>(v);
        if (d != d) return "NULL";  // SQL has no NaN: engines store it as NULL
        // Infinities are written as a literal too large to read back as a finite value.
        if (d > 1.7976931348623157e308) return "9e999";
        if (d < -1.7976931348623157e308) return "-9e999";
        // Every digit it takes to read back the same double, and a point
        // or exponent, so that a column without a type keeps a real.
        std::string out = DbValueText(v);
        // Example: 3.0 prints as "3" and is written as "3.0"; 2.5 and 1e+20 are left as they are.
        if (out.find_first_of(".e") == std::string::npos) out += ".0";
        return out;
    }
    case VEXA_DB_BLOB: {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out = "X'";
        // Two hex digits per byte, high nibble first, so the bytes 0x0A and 0xFF become X'0AFF'.
        for (unsigned char ch : v.bytes) {
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
        return out + "'";
    }
    default: return SqlQuoted(DbValueText(v));
    }
}

}  // namespace vexa

using namespace vexa;

extern "C" void RegisterDatabaseClasses() {
    RegisterIntrinsicClass(DatabaseDescriptor());
    RegisterIntrinsicClass(DatabaseCursorDescriptor());
    RegisterIntrinsicClass(RecordSetDescriptor());
    RegisterIntrinsicClass(ScrollableCursorDescriptor());
    RegisterIntrinsicClass(DatabaseCursorFieldDescriptor());
    RegisterIntrinsicClass(DatabaseFieldDescriptor());
    RegisterIntrinsicClass(DatabaseRecordDescriptor());
}

extern "C" {

// --- plugin registration and callbacks ------------------------------------------

void PluginRegisterDBEngine(VexaDBEngineDefinition *engine) {
    // Stamps the engine definition's platform field; nothing else is registered here.
    if (engine) engine->platform = VEXA_DB_PLATFORM_WIN32;
}
void PluginRegisterDBCursor(VexaDBCursorDefinition *cursor) {
    if (cursor) cursor->platform = VEXA_DB_PLATFORM_WIN32;
}
// Each getter hands the plugin a locked reference to the stored string, or null for a null
// database.
VexaString *VEXAGetDBHost(VexaObject *db) { return db ? RuntimeLockString(AsDatabase(db)->host) : nullptr; }
VexaString *VEXAGetDBDatabaseName(VexaObject *db) {
    return db ? RuntimeLockString(AsDatabase(db)->databaseName) : nullptr;
}
VexaString *VEXAGetDBUserName(VexaObject *db) { return db ? RuntimeLockString(AsDatabase(db)->userName) : nullptr; }
VexaString *VEXAGetDBPassword(VexaObject *db) { return db ? RuntimeLockString(AsDatabase(db)->password) : nullptr; }

void VEXAConstructDBDatabase(VexaObject *db, const VexaDBEngineDefinition *engine, void *handle) {
    if (!db) return;
    DatabaseObject *d = AsDatabase(db);
    // A handle given earlier goes with its engine.
    if (d->routines && d->routines->destroy && d->engine && d->engine != handle) d->routines->destroy(d->engine);
    d->routines = engine;
    d->engine = handle;
    d->connected = 0;
}

void VEXASetDBIsConnected(VexaObject *db, int32_t connected) {
    if (db) AsDatabase(db)->connected = connected ? 1 : 0;
}

// --- Database -------------------------------------------------------------------

void DatabaseConstructor(VexaObject *) {}

void databaseDestructor(VexaObject *db) {
    if (!db) return;
    DatabaseObject *d = AsDatabase(db);
    // Destroys the engine handle, then releases every string the object holds and nulls each
    // field.
    if (d->routines && d->routines->destroy && d->engine) d->routines->destroy(d->engine);
    d->engine = nullptr;
    d->routines = nullptr;
    for (VexaString **s : {&d->errorMessage, &d->databaseName, &d->host, &d->password, &d->userName}) {
        RuntimeUnlockString(*s);
        *s = nullptr;
    }
}

int32_t DatabaseConnect(VexaObject *db) {
    if (!db) return 0;
    DatabaseObject *d = AsDatabase(db);
    SetDatabaseError(db, 0, {});
    if (!d->routines) return 0;
    // An engine without a connect routine counts as connected.
    int32_t ok = d->routines->connect ? (d->routines->connect(d->engine, db) ? 1 : 0) : 1;
    TakeEngineError(db);
    d->connected = ok;
    return ok;
}

void databaseClose(VexaObject *db) {
    if (!db) return;
    DatabaseObject *d = AsDatabase(db);
    if (d->routines && d->routines->close) d->routines->close(d->engine);
    d->connected = 0;
}

VexaObject *databaseSQLSelect(VexaObject *db, VexaString *sql) {
    if (!db) return nullptr;
    // The error is cleared before connecting, so a failed connect leaves its own error. A failed
    // Select makes NewRecordSet return null.
    SetDatabaseError(db, 0, {});
    if (!EnsureConnected(db)) return nullptr;
    const VexaDBCursorDefinition *defn;
    void *h = Select(db, sql, &defn);
    return NewRecordSet(db, defn, h, sql);
}

void databaseSQLExecute(VexaObject *db, VexaString *sql) {
    // A failed connect returns before the error is cleared, so the connect error stays visible.
    if (!db || !EnsureConnected(db)) return;
    SetDatabaseError(db, 0, {});
    Execute(db, Bytes(sql));
}

void databaseCommit(VexaObject *db) {
    if (!db || !AsDatabase(db)->routines) return;
    DatabaseObject *d = AsDatabase(db);
    SetDatabaseError(db, 0, {});
    // Engines without a commit routine get a plain "commit" statement through execute; rollback
    // below works the same way.
    if (d->routines->commit) {
        d->routines->commit(d->engine);
        TakeEngineError(db);
    } else {
        Execute(db, "commit");
    }
}

void databaseRollback(VexaObject *db) {
    if (!db || !AsDatabase(db)->routines) return;
    DatabaseObject *d = AsDatabase(db);
    SetDatabaseError(db, 0, {});
    if (d->routines->rollback) {
        d->routines->rollback(d->engine);
        TakeEngineError(db);
    } else {
        Execute(db, "rollback");
    }
}

// Column names bracketed, values as literals of their own types.
void databaseInsertRecord(VexaObject *db, VexaString *table, VexaObject *record) {
    if (!db || !record || !EnsureConnected(db)) return;
    SetDatabaseError(db, 0, {});
    // Example: columns a = 1 and b = 'x' give "insert into T([a],[b]) values (1,'x')". Any
    // unbracketable name stops the insert before anything runs.
    const auto &columns = *AsRecord(record)->columns;
    std::string names, values;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!BracketableName(columns[i].name)) {
            SetDatabaseError(db, 201, "Invalid column name");
            return;
        }
        if (i) {
            names += ",";
            values += ",";
        }
        names += "[" + columns[i].name + "]";
        values += SqlLiteral(columns[i].value);
    }
    Execute(db, "insert into " + Bytes(table) + "(" + names + ") values (" + values + ")");
}

VexaObject *databaseTableSchema(VexaObject *db) {
    return Schema(db, nullptr, db && AsDatabase(db)->routines ? AsDatabase(db)->routines->tableSchema : nullptr, nullptr);
}
VexaObject *databaseFieldSchema(VexaObject *db, VexaString *table) {
    return Schema(db, db && AsDatabase(db)->routines ? AsDatabase(db)->routines->fieldSchema : nullptr, nullptr, table);
}
VexaObject *databaseIndexSchema(VexaObject *db, VexaString *table) {
    return Schema(db, db && AsDatabase(db)->routines ? AsDatabase(db)->routines->indexSchema : nullptr, nullptr, table);
}

VexaString *getDatabaseProperty(VexaObject *db, VexaString *name) {
    if (!db || !AsDatabase(db)->routines || !AsDatabase(db)->routines->getProperty) return nullptr;
    return AsDatabase(db)->routines->getProperty(AsDatabase(db)->engine, name);
}

int32_t databaseErrorGetter(VexaObject *db, uint32_t) { return db && AsDatabase(db)->errorCode != 0 ? 1 : 0; }
int32_t databaseErrorCodeGetter(VexaObject *db, uint32_t) { return db ? AsDatabase(db)->errorCode : 0; }
VexaString *databaseErrorStringGetter(VexaObject *db, uint32_t) {
    return db ? RuntimeLockString(AsDatabase(db)->errorMessage) : nullptr;
}

// --- RecordSet / DatabaseCursor ---------------------------------------------------

void cursorMoveNext(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return;
    AsCursor(rs)->bof = 0;
    StepForward(rs);
}

void CursorMovePrev(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return;
    // From row 1 this reruns to row 0, which leaves the set before its first row with bof set.
    Rerun(rs, AsCursor(rs)->position - 1);
}

void CursorMoveFirst(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return;
    Rerun(rs, 1);
}

void CursorMoveLast(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return;
    CursorObject *c = AsCursor(rs);
    // Steps to eof, then reruns to the last row. Example: with 5 rows the loop ends at position 6,
    // and the set returns to row 5. A set that does not keep its rows runs its statement twice.
    if (c->bof) Rerun(rs, 1);
    while (!c->eof) StepForward(rs);
    int32_t last = c->position - 1;
    if (last >= 1) Rerun(rs, last);
}

int32_t cursorBOFGetter(VexaObject *rs, uint32_t) { return rs && AsCursor(rs)->bof ? 1 : 0; }
// A null record set reads as at end.
int32_t cursorEOFGetter(VexaObject *rs, uint32_t) { return !rs || AsCursor(rs)->eof ? 1 : 0; }

int32_t cursorFieldCount(VexaObject *rs, uint32_t) {
    CursorObject *c = rs ? AsCursor(rs) : nullptr;
    if (!c || !c->defn || !c->handle) return 0;
    return c->defn->columnCount(c->handle);
}

int32_t RecordSetRecordCount(VexaObject *rs, uint32_t) {
    CursorObject *c = rs ? AsCursor(rs) : nullptr;
    // -1 when the engine cannot give a count.
    if (!c || !c->defn || !c->handle || !c->defn->recordCount) return -1;
    return c->defn->recordCount(c->handle);
}

int32_t RecordSetColumnType(VexaObject *rs, int32_t column) {
    CursorObject *c = rs ? AsCursor(rs) : nullptr;
    if (!c || !c->defn || !c->handle) return VEXA_DB_NULL;
    // The engine's column type is used only when rows are not kept. In kept mode the engine cursor
    // may sit on a different row from the one shown, so the shown value's own type is used.
    if (c->defn->columnType && !(c->state && c->state->keepRows)) return c->defn->columnType(c->handle, column);
    const DbValue *v = CursorColumnValue(rs, column);
    return v ? v->type : VEXA_DB_NULL;
}

VexaObject *cursorGetFieldByName(VexaObject *rs, VexaString *name) {
    if (!rs) return nullptr;
    if (!AsCursor(rs)->defn) {
        FailedAssertion(kDatabaseSource, __LINE__, "obj and obj->defn", "Subclassing recordset is not allowed.");
        return nullptr;
    }
    int32_t n = cursorFieldCount(rs, 0);
    // Names are compared without case, and the first matching column wins. Null when none matches.
    for (int32_t col = 1; col <= n; ++col) {
        StringRef columnName(Utf8(CursorColumnName(rs, col)));
        if (StringEqualsNoCase(columnName.get(), name)) return NewCursorField(rs, col);
    }
    return nullptr;
}

VexaObject *cursorGetFieldByIndex(VexaObject *rs, int32_t column) {
    if (!rs) return nullptr;
    if (!AsCursor(rs)->defn) {
        FailedAssertion(kDatabaseSource, __LINE__, "obj and obj->defn", "Subclassing recordset is not allowed.");
        return nullptr;
    }
    if (column < 1 || column > cursorFieldCount(rs, 0)) return nullptr;
    return NewCursorField(rs, column);
}

void cursorEdit(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->state) return;
    CursorState &s = State(rs);
    // Starting an edit drops any changes recorded by an earlier Edit.
    s.editing = true;
    s.changedColumns.clear();
    s.changedValues.clear();
}

// UPDATE [table] SET [c] = v, ... WHERE the row's values as read.
void cursorUpdate(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->state) return;
    CursorObject *c = AsCursor(rs);
    CursorState &s = State(rs);
    if (!s.editing || s.changedColumns.empty() || !c->database) {
        s.editing = false;
        return;
    }
    // The pending changes are taken and the edit ended before the row is checked, so a refused
    // update does not leave them pending.
    std::vector<int32_t> columns = std::move(s.changedColumns);
    std::vector<DbValue> values = std::move(s.changedValues);
    s.editing = false;
    s.changedColumns.clear();
    s.changedValues.clear();
    SetDatabaseError(c->database, 0, {});
    std::string table, where;
    if (!TargetRow(rs, "update", &table, &where)) return;
    std::string sets;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) sets += ", ";
        sets += Assignment(CursorColumnName(rs, columns[i]), values[i]);
    }
    ExecuteForOneRow(c->database, "UPDATE [" + table + "] SET " + sets + " WHERE " + where);
}

void cursorDeleteRecord(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return;
    CursorObject *c = AsCursor(rs);
    // An engine that deletes rows itself does so on its handle, and the SQL path below is used
    // only without that routine.
    if (c->defn->deleteRecord) {
        if (c->handle) c->defn->deleteRecord(c->handle);
        return;
    }
    if (!c->database) return;
    SetDatabaseError(c->database, 0, {});
    std::string table, where;
    if (!TargetRow(rs, "delete", &table, &where)) return;
    ExecuteForOneRow(c->database, "DELETE FROM [" + table + "] WHERE " + where);
}

void cursorClose(VexaObject *rs) {
    if (!rs) return;
    CursorObject *c = AsCursor(rs);
    CloseHandle(c);
    if (c->state) ClearRowCache(rs);
    // The handle is gone, so eof is set. The database and SQL stay locked until the destructor.
    c->eof = 1;
}

void cursorDestructor(VexaObject *rs) {
    if (!rs) return;
    CursorObject *c = AsCursor(rs);
    CloseHandle(c);
    delete c->state;
    c->state = nullptr;
    RuntimeUnlockObject(c->database);
    c->database = nullptr;
    RuntimeUnlockString(c->sql);
    c->sql = nullptr;
}

int32_t scrollableCursorGetRow(VexaObject *rs, int32_t row) {
    if (!rs || !AsCursor(rs)->defn || row < 1) return 0;
    CursorObject *c = AsCursor(rs);
    // Rows are 1-based. A backward move, or one from before the first row, reruns straight to the
    // row; forward moves step, so from position 3, row 5 takes two steps.
    if (row < c->position || c->bof) {
        if (!Rerun(rs, row)) return 0;
    }
    while (c->position < row && !c->eof) StepForward(rs);
    return c->position == row && !c->eof ? 1 : 0;
}

int32_t scrollableCursorGetCount(VexaObject *rs) {
    if (!rs || !AsCursor(rs)->defn) return 0;
    int32_t known = RecordSetRecordCount(rs, 0);
    if (known >= 0) return known;
    CursorObject *c = AsCursor(rs);
    int32_t at = c->position;
    while (!c->eof) StepForward(rs);
    int32_t count = c->position - 1;
    // Without an engine count the rows are walked to the end and the set returns to the row it was
    // on. Example: at row 2 of 5 it counts 5 and reruns to row 2.
    if (at >= 1 && at <= count) Rerun(rs, at);
    return count;
}

}  // extern "C"
