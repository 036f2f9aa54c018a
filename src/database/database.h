// The database classes: object layouts and what the SELECT engine and the
// field code share with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "object/descriptor.h"
#include "vexa.h"

namespace vexa {

// Error codes of Update and DeleteRecord (beside the SELECT engine's).
inline constexpr int32_t kNoCurrentRow = 208;   // no row to change
inline constexpr int32_t kRowNotChanged = 209;  // not exactly one row matched or changed

// Source named by the database classes' internal checks.
inline constexpr const char *kDatabaseSource = "Common/dbInterface";

// Field order after the header is what compiled code and plugins see.
struct DatabaseObject {
    VexaObject header;
    void *engine;                           // engine handle
    const VexaDBEngineDefinition *routines;  // engine routine table
    void *connection;                       // connection descriptor: the engine's, not read here
    int32_t errorCode;
    VexaString *errorMessage;
    VexaString *databaseName;
    VexaString *host;
    VexaString *password;
    VexaString *userName;
    int32_t connected;
};

// One value copied out of a cursor: the type byte and the bytes.
struct DbValue {
    uint8_t type = VEXA_DB_NULL;
    std::string bytes;
    bool IsNull() const { return type == VEXA_DB_NULL; }

    // A number of the given type byte, held as its machine bytes.
    template <class T>
    static DbValue Of(uint8_t type, T x) {
        DbValue v;
        v.type = type;
        v.bytes.assign(reinterpret_cast<const char *>(&x), sizeof x);
        return v;
    }
};

// What a record set keeps besides the engine cursor.
struct CursorState {
    std::vector<DbValue> row;         // cached values of the current row
    std::vector<bool> cached;
    // A statement that is not read-only (an INSERT ... RETURNING) must not
    // run twice: its record set keeps every row it reads and moves
    // backwards among them.  kept[i] is row i + 1.
    bool keepRows = false;
    bool engineEnded = false;  // the engine cursor gave its last row
    std::vector<std::vector<DbValue>> kept;
    bool editing = false;
    std::vector<int32_t> changedColumns;  // in the order first changed
    std::vector<DbValue> changedValues;
};

struct CursorObject {
    VexaObject header;
    const VexaDBCursorDefinition *defn;  // null: a subclass made by compiled code
    void *handle;
    VexaObject *database;  // counted; null for a cursor nobody selected
    VexaString *sql;       // the statement that made it, for backward moves
    int32_t bof;
    int32_t eof;
    int32_t position;  // from 1
    CursorState *state;
};

struct FieldObject {
    VexaObject header;
    VexaObject *cursor;  // counted
    int32_t column;      // from 1
};

// A DatabaseRecord column: the value with the type it was set with.
struct RecordColumn {
    std::string name;
    DbValue value;
};

struct RecordObject {
    VexaObject header;
    std::vector<RecordColumn> *columns;
};

inline DatabaseObject *AsDatabase(VexaObject *o) { return reinterpret_cast<DatabaseObject *>(o); }
inline CursorObject *AsCursor(VexaObject *o) { return reinterpret_cast<CursorObject *>(o); }
inline FieldObject *AsField(VexaObject *o) { return reinterpret_cast<FieldObject *>(o); }
inline RecordObject *AsRecord(VexaObject *o) { return reinterpret_cast<RecordObject *>(o); }

// Sets the database's error code and message (code 0 clears both).
void SetDatabaseError(VexaObject *db, int32_t code, const std::string &message);
// Copies the engine's last error, if it reports one, to the database.
void TakeEngineError(VexaObject *db);
// Connects when not yet connected; false when that fails.
bool EnsureConnected(VexaObject *db);

// A new record set over an engine cursor handle (positioned before its
// first row: this moves to the first row).  Null handle: nil.
VexaObject *NewRecordSet(VexaObject *db, const VexaDBCursorDefinition *defn, void *handle, VexaString *sql);

// The value of a column of the record set's current row (cached).  Null
// when the cursor has no definition (reported) or the column is outside.
const DbValue *CursorColumnValue(VexaObject *rs, int32_t column);
std::string CursorColumnName(VexaObject *rs, int32_t column);

// A value as text, as StringValue shows it.
std::string DbValueText(const DbValue &v);
// Quoted for SQL text: 'text' with each single quote doubled.
std::string SqlQuoted(const std::string &text);
// A value as an SQL literal of its own type: NULL, 12, -3.5, 1 / 0 for
// Booleans, X'00FF' for blobs, quoted text otherwise.
std::string SqlLiteral(const DbValue &v);

// Descriptors of the classes, for the class sequence.
ObjectDefinition *DatabaseDescriptor();
ObjectDefinition *DatabaseCursorDescriptor();
ObjectDefinition *RecordSetDescriptor();
ObjectDefinition *ScrollableCursorDescriptor();
ObjectDefinition *DatabaseCursorFieldDescriptor();
ObjectDefinition *DatabaseFieldDescriptor();
ObjectDefinition *DatabaseRecordDescriptor();

// A new DatabaseField for a column of the record set.
VexaObject *NewCursorField(VexaObject *rs, int32_t column);

}  // namespace vexa

extern "C" void RegisterDatabaseClasses();
