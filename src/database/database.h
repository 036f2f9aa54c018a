// The database classes: object layouts and what the SELECT engine and the
// field code share with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "object/descriptor.h"
#include "vexa.h"

namespace vexa {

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
};

// What a record set keeps besides the engine cursor.
struct CursorState {
    std::vector<DbValue> row;         // cached values of the current row
    std::vector<bool> cached;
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

struct RecordColumn {
    std::string name;
    std::string value;
    bool isNull = false;
    bool isBlob = false;  // set by BlobColumn: written as a blob literal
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
