// The SQLite engine: DatabaseName is the database file's path; Connect
// opens it (creating it when missing).  SELECT runs in SQLite itself (the
// engine has a native select, so the runtime's own engine is not used);
// other statements go to sqlite3_exec.  Statements commit on their own
// unless the program opened a transaction (BEGIN): Commit and Rollback end
// one when it is open and do nothing otherwise.
//
// Values reach the runtime typed: NULL, whole numbers (Integer, or Int64
// past 32 bits), doubles, text and blobs as SQLite stores them; text in a
// column declared DATE, TIME or TIMESTAMP/DATETIME that has the runtime's
// text form ("yyyy-MM-dd", "HH:mm:ss", both with a space between) is handed
// out as a date, a time or a timestamp, so that it reads back as the same
// text and Update's row condition still matches it.
#include "sqlite_engine.h"

#include <cstring>
#include <memory>
#include <string>

#include "sqlite3.h"

namespace {

struct Runtime {
    void (*registerEngine)(VexaDBEngineDefinition *);
    void (*registerCursor)(VexaDBCursorDefinition *);
    VexaString *(*databaseName)(VexaObject *);
    void (*constructDatabase)(VexaObject *, const VexaDBEngineDefinition *, void *);
    VexaString *(*buildString)(const void *, uint32_t, uint32_t);
    void (*unlockString)(VexaString *);
    void (*registerClass)(void *);
    void (*registerVersion)(uint32_t);
};
Runtime rt;
bool gRegistered;

// Errors of the engine itself; SQLite's own carry its result codes.
constexpr int32_t kNotConnected = SQLITE_MISUSE;

// A connection: closed when the engine and every cursor over it let go.
struct Connection {
    sqlite3 *db = nullptr;
    ~Connection() {
        if (db) sqlite3_close_v2(db);
    }
};

// The engine's last error, shared with its cursors: a step that fails
// after the first row is reported through the engine.
struct Errors {
    int32_t code = 0;
    std::string message;
};

struct Engine {
    std::shared_ptr<Connection> conn;
    std::shared_ptr<Errors> errors = std::make_shared<Errors>();

    void Fail(int32_t code, std::string message) {
        errors->code = code ? code : SQLITE_ERROR;
        errors->message = std::move(message);
    }
    void FailFromSqlite() {
        Fail(sqlite3_errcode(conn->db), sqlite3_errmsg(conn->db));
    }
    bool Connected() {
        if (conn && conn->db) return true;
        Fail(kNotConnected, "The database is not connected");
        return false;
    }
};

struct Cursor {
    std::shared_ptr<Connection> conn;  // keeps the statement's connection open
    std::shared_ptr<Errors> errors;    // the engine's
    sqlite3_stmt *stmt = nullptr;
    int pending = -1;  // the first step's result, taken when the cursor was made
    bool onRow = false;
    bool done = false;
    union {
        int32_t i32;
        int64_t i64;
        double d;
        VexaDBDate date;
        VexaDBTime time;
        VexaDBTimestamp stamp;
    } value;

    ~Cursor() { sqlite3_finalize(stmt); }
};

std::string Bytes(VexaString *s) {
    return s && s->text ? std::string(reinterpret_cast<const char *>(s->text) + 1, s->length) : std::string();
}

// "n" digits at p; -1 when they are not all digits.
int Digits(const char *p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// "yyyy-MM-dd" (and the zero date "0-00-00"), strictly in that form.
bool ParseDate(const char *p, int n, VexaDBDate *out) {
    if (n == 7 && std::memcmp(p, "0-00-00", 7) == 0) {
        *out = VexaDBDate{0, 0, 0};
        return true;
    }
    if (n != 10 || p[4] != '-' || p[7] != '-') return false;
    int y = Digits(p, 4), m = Digits(p + 5, 2), d = Digits(p + 8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    *out = VexaDBDate{int16_t(y), uint8_t(m), uint8_t(d)};
    return true;
}

bool ParseTime(const char *p, int n, VexaDBTime *out) {
    if (n != 8 || p[2] != ':' || p[5] != ':') return false;
    int h = Digits(p, 2), m = Digits(p + 3, 2), s = Digits(p + 6, 2);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
    *out = VexaDBTime{uint8_t(h), uint8_t(m), uint8_t(s), 0};
    return true;
}

// The declared type's word, upper case ("DATE", "DATETIME", ...).
bool DeclaredAs(const char *decl, const char *word) {
    if (!decl) return false;
    size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i) {
        char c = decl[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != word[i]) return false;
    }
    char next = decl[n];
    return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '_');
}

// The value of a column of the current row; data stays valid until the
// next step.
uint8_t Value(Cursor *c, int32_t column, const void **data, int32_t *length) {
    *data = nullptr;
    *length = 0;
    if (!c->onRow || column < 1 || column > sqlite3_column_count(c->stmt)) return VEXA_DB_NULL;
    int col = column - 1;
    switch (sqlite3_column_type(c->stmt, col)) {
    case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(c->stmt, col);
        if (v >= INT32_MIN && v <= INT32_MAX) {
            c->value.i32 = int32_t(v);
            *data = &c->value.i32;
            *length = 4;
            return VEXA_DB_INTEGER;
        }
        c->value.i64 = v;
        *data = &c->value.i64;
        *length = 8;
        return VEXA_DB_INT64;
    }
    case SQLITE_FLOAT:
        c->value.d = sqlite3_column_double(c->stmt, col);
        *data = &c->value.d;
        *length = 8;
        return VEXA_DB_DOUBLE;
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(c->stmt, col));
        int n = sqlite3_column_bytes(c->stmt, col);
        const char *decl = sqlite3_column_decltype(c->stmt, col);
        if (DeclaredAs(decl, "DATE") && ParseDate(text, n, &c->value.date)) {
            *data = &c->value.date;
            *length = sizeof(VexaDBDate);
            return VEXA_DB_DATE;
        }
        if (DeclaredAs(decl, "TIME") && ParseTime(text, n, &c->value.time)) {
            *data = &c->value.time;
            *length = sizeof(VexaDBTime);
            return VEXA_DB_TIME;
        }
        if ((DeclaredAs(decl, "TIMESTAMP") || DeclaredAs(decl, "DATETIME")) && n >= 9 && text[n - 9] == ' ') {
            VexaDBDate d;
            VexaDBTime t;
            if (ParseDate(text, n - 9, &d) && ParseTime(text + n - 8, 8, &t)) {
                c->value.stamp = VexaDBTimestamp{d.year, d.month, d.day, t.hour, t.minute, t.second, 0};
                *data = &c->value.stamp;
                *length = sizeof(VexaDBTimestamp);
                return VEXA_DB_TIMESTAMP;
            }
        }
        *data = text;
        *length = n;
        return VEXA_DB_TEXT;
    }
    case SQLITE_BLOB:
        *data = sqlite3_column_blob(c->stmt, col);
        *length = sqlite3_column_bytes(c->stmt, col);
        return VEXA_DB_BLOB;
    default: return VEXA_DB_NULL;
    }
}

// No exception leaves the plugin: an allocation that fails in a routine
// becomes the engine's error (SQLITE_NOMEM) and the routine's empty answer.
template <class R, class F>
R Guarded(Errors &errors, R fallback, F &&body) {
    try {
        return body();
    } catch (const std::exception &) {
        errors.code = SQLITE_NOMEM;
        errors.message = "out of memory";
        return fallback;
    }
}

// --- cursor routines -------------------------------------------------------------------

Cursor *C(void *h) { return static_cast<Cursor *>(h); }

void CursorClose(void *h) { delete C(h); }
int32_t CursorColumnCount(void *h) { return sqlite3_column_count(C(h)->stmt); }
VexaString *CursorColumnName(void *h, int32_t column) {
    Cursor *c = C(h);
    if (column < 1 || column > sqlite3_column_count(c->stmt)) return nullptr;
    const char *name = sqlite3_column_name(c->stmt, column - 1);
    if (!name) return nullptr;
    return rt.buildString(name, uint32_t(std::strlen(name)), VEXA_ENC_UTF8);
}
void CursorColumnValue(void *h, int32_t column, const void **data, uint8_t *type, int32_t *length) {
    *type = Value(C(h), column, data, length);
}
int32_t CursorNext(void *h) {
    Cursor *c = C(h);
    int rc;
    if (c->pending >= 0) {
        rc = c->pending;
        c->pending = -1;
    } else if (c->done) {
        return 0;
    } else {
        rc = sqlite3_step(c->stmt);
    }
    c->onRow = rc == SQLITE_ROW;
    if (!c->onRow) c->done = true;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The rows end at an error (an integer overflow in abs(), a busy
        // file): the runtime takes it from the engine at the end.
        c->errors->code = rc;
        c->errors->message = sqlite3_errmsg(c->conn->db);
    }
    return c->onRow ? 1 : 0;
}
int32_t CursorEnd(void *h) { return C(h)->done ? 1 : 0; }
int32_t CursorColumnType(void *h, int32_t column) {
    const void *data;
    int32_t length;
    return Value(C(h), column, &data, &length);
}
int32_t CursorRecordCount(void *) { return -1; }
// A statement that writes (INSERT ... RETURNING) must not run again.
int32_t CursorReadOnly(void *h) { return sqlite3_stmt_readonly(C(h)->stmt) ? 1 : 0; }

VexaDBCursorDefinition gCursorDef = {2,       0,         CursorClose, CursorColumnCount, CursorColumnName,
                                     CursorColumnValue, nullptr, CursorNext,  CursorEnd,         CursorColumnType,
                                     CursorRecordCount, nullptr, CursorReadOnly};

// --- engine routines -------------------------------------------------------------------

Engine *E(void *h) { return static_cast<Engine *>(h); }

// A cursor over a statement, its first step taken here so that an error
// there (a constraint, a type fault) is reported by the call that made it.
// `argument` is bound to ?1 when given.
void *QueryUnguarded(Engine *e, const std::string &sql, const std::string *argument) {
    if (!e->Connected()) return nullptr;
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(e->conn->db, sql.c_str(), int(sql.size()), &stmt, &tail) != SQLITE_OK) {
        e->FailFromSqlite();
        return nullptr;
    }
    if (!stmt) {  // only white space or comments
        e->Fail(SQLITE_MISUSE, "No statement to run");
        return nullptr;
    }
    if (argument) sqlite3_bind_text(stmt, 1, argument->data(), int(argument->size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        e->FailFromSqlite();
        sqlite3_finalize(stmt);
        return nullptr;
    }
    auto c = new Cursor;
    c->conn = e->conn;
    c->errors = e->errors;
    c->stmt = stmt;
    c->pending = rc;
    return c;
}

void *Query(Engine *e, const std::string &sql, const std::string *argument) {
    return Guarded(*e->errors, static_cast<void *>(nullptr), [&] { return QueryUnguarded(e, sql, argument); });
}

int32_t EngineConnectUnguarded(Engine *e, VexaObject *db) {
    VexaString *name = rt.databaseName(db);
    std::string path = Bytes(name);
    rt.unlockString(name);
    e->conn.reset();
    if (path.empty() || path.find('\0') != std::string::npos) {
        e->Fail(SQLITE_CANTOPEN, "No database file named \"" + path + "\"");
        return 0;
    }
    auto conn = std::make_shared<Connection>();
    // Plain paths only: no URI forms that could name another file's options.
    int rc = sqlite3_open_v2(path.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        e->Fail(rc, conn->db ? sqlite3_errmsg(conn->db) : "Cannot open the database");
        return 0;
    }
    sqlite3_busy_timeout(conn->db, 2000);
    e->conn = conn;
    return 1;
}

int32_t EngineConnect(void *h, VexaObject *db) {
    Engine *e = E(h);
    return Guarded(*e->errors, int32_t(0), [&] { return EngineConnectUnguarded(e, db); });
}

void EngineClose(void *h) { E(h)->conn.reset(); }
void EngineDestroy(void *h) { delete E(h); }

void *EngineSelect(void *h, VexaString *sql) {
    Engine *e = E(h);
    return Guarded(*e->errors, static_cast<void *>(nullptr), [&] { return Query(e, Bytes(sql), nullptr); });
}

void EngineExecute(void *h, VexaString *sql) {
    Engine *e = E(h);
    Guarded(*e->errors, 0, [&] {
        if (!e->Connected()) return 0;
        std::string text = Bytes(sql);
        char *message = nullptr;
        int rc = sqlite3_exec(e->conn->db, text.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) e->Fail(rc, message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return 0;
    });
}

// Ends an open transaction; with none open there is nothing to end.
void EndTransaction(Engine *e, const char *sql) {
    if (!e->Connected() || sqlite3_get_autocommit(e->conn->db)) return;
    int rc = sqlite3_exec(e->conn->db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) e->FailFromSqlite();
}
void EngineCommit(void *h) { EndTransaction(E(h), "COMMIT"); }
void EngineRollback(void *h) { EndTransaction(E(h), "ROLLBACK"); }

void *EngineTableSchema(void *h) {
    return Query(E(h),
                 "SELECT name AS TableName FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                 "ESCAPE '\\' ORDER BY name",
                 nullptr);
}
void *EngineFieldSchema(void *h, VexaString *table) {
    std::string name = Bytes(table);
    return Query(E(h),
                 "SELECT name AS ColumnName, type AS FieldType, pk > 0 AS IsPrimary, \"notnull\" AS \"NotNull\", "
                 "dflt_value AS DefaultValue FROM pragma_table_info(?1) ORDER BY cid",
                 &name);
}
void *EngineIndexSchema(void *h, VexaString *table) {
    std::string name = Bytes(table);
    return Query(E(h), "SELECT name AS IndexName, \"unique\" AS IsUnique FROM pragma_index_list(?1) ORDER BY name",
                 &name);
}

// "Version": the SQLite library's version; "LastInsertID": the rowid of
// the last row inserted.
VexaString *EngineGetPropertyUnguarded(Engine *e, VexaString *name) {
    std::string key = Bytes(name), value;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (key == "version") value = sqlite3_libversion();
    else if (key == "lastinsertid" && e->conn && e->conn->db)
        value = std::to_string(sqlite3_last_insert_rowid(e->conn->db));
    else return nullptr;
    return rt.buildString(value.data(), uint32_t(value.size()), VEXA_ENC_UTF8);
}

VexaString *EngineGetProperty(void *h, VexaString *name) {
    Engine *e = E(h);
    return Guarded(*e->errors, static_cast<VexaString *>(nullptr), [&] { return EngineGetPropertyUnguarded(e, name); });
}

VexaString *EngineLastError(void *h, int32_t *code) {
    Errors &errors = *E(h)->errors;
    *code = errors.code;
    VexaString *message =
        errors.code ? rt.buildString(errors.message.data(), uint32_t(errors.message.size()), VEXA_ENC_UTF8) : nullptr;
    errors.code = 0;
    errors.message.clear();
    return message;
}

// Rows changed by the last execute (its last statement).
int32_t EngineChanges(void *h) {
    Engine *e = E(h);
    return e->conn && e->conn->db ? sqlite3_changes(e->conn->db) : -1;
}

VexaDBEngineDefinition gEngineDef = {
    2,
    0,
    &gCursorDef,
    EngineConnect,
    EngineClose,
    EngineDestroy,
    EngineSelect,
    EngineExecute,
    nullptr,  // no table scans: SELECT is SQLite's
    EngineCommit,
    EngineRollback,
    EngineTableSchema,
    EngineFieldSchema,
    EngineIndexSchema,
    EngineGetProperty,
    EngineLastError,
    EngineChanges,
};

// The plugin class record, in the word order the runtime reads.
struct PluginClassRecord {
    uint32_t version;
    const char *name;
    const char *superName;
    uint32_t dataSize;
    uint32_t dataOffset;
    void (*constructor)(VexaObject *);
    void (*destructor)(VexaObject *);
    void *properties;
    uint32_t propertyCount;
    void *methods;
    uint32_t methodCount;
    void *events;
    uint32_t eventCount;
    void *eventInstances;
    uint32_t eventInstanceCount;
    const char *interfaces;
    uint32_t unused[9];
};
PluginClassRecord gClass = {7, "SQLiteDatabase", "Database", 0, 0, SQLiteDatabaseConstructor, nullptr,
                            nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, "", {}};

}  // namespace

extern "C" {

int32_t SQLiteRegister(VexaResolver resolver) {
    if (!resolver) return 0;
    Runtime r{};
    r.registerEngine = reinterpret_cast<decltype(r.registerEngine)>(resolver("PluginRegisterDBEngine"));
    r.registerCursor = reinterpret_cast<decltype(r.registerCursor)>(resolver("PluginRegisterDBCursor"));
    r.databaseName = reinterpret_cast<decltype(r.databaseName)>(resolver("VEXAGetDBDatabaseName"));
    r.constructDatabase = reinterpret_cast<decltype(r.constructDatabase)>(resolver("VEXAConstructDBDatabase"));
    r.buildString = reinterpret_cast<decltype(r.buildString)>(resolver("VEXABuildStringWithEncoding"));
    r.unlockString = reinterpret_cast<decltype(r.unlockString)>(resolver("VEXAUnlockString"));
    r.registerClass = reinterpret_cast<decltype(r.registerClass)>(resolver("PluginRegisterClass"));
    r.registerVersion = reinterpret_cast<decltype(r.registerVersion)>(resolver("RegisterPluginVersion"));
    if (!r.registerEngine || !r.registerCursor || !r.databaseName || !r.constructDatabase || !r.buildString ||
        !r.unlockString)
        return 0;
    rt = r;
    // The loader takes class records only from plugins that said which
    // layout they write (the record below is version 7's).
    if (rt.registerVersion) rt.registerVersion(gClass.version);
    rt.registerCursor(&gCursorDef);
    rt.registerEngine(&gEngineDef);
    if (rt.registerClass && !gRegistered) rt.registerClass(&gClass);
    gRegistered = true;
    return 1;
}

void SQLiteDatabaseConstructor(VexaObject *self) {
    if (!self || !rt.constructDatabase) return;
    rt.constructDatabase(self, &gEngineDef, new Engine);
}

}  // extern "C"
