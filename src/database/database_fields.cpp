// DatabaseField / DatabaseCursorField (a column of a record set's current
// row, read and written as any type) and DatabaseRecord (named values for
// InsertRecord).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database.h"
#include "database/sql_engine.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"
#include "values/variant_boxes.h"

namespace vexa {

namespace {

// Makes a runtime string from the bytes as UTF-8, passing the length explicitly so embedded zero
// bytes are kept.
VexaString *Utf8(const std::string &s) { return StringCreate(s.data(), uint32_t(s.size()), VEXA_ENC_UTF8); }
// Copies exactly StringLength bytes, so the result may hold zero bytes and is not cut at the first
// one.
std::string Bytes(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// Date lives on another floor of the class library: named, not referenced.
constexpr NamedClassTypeRef kDateType{"Date"};

// Method rows name the routine twice: once as code and once, through #routine, as its entry name.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}
// Read-only property rows: the setter code and its name stay null.
#define VEXA_READ(text, type, getter) {4, text, type, Code(getter), #getter, nullptr, nullptr, 0, 0}
#define VEXA_READ_WRITE(text, type, getter, setter) {4, text, type, Code(getter), #getter, Code(setter), #setter, 0, 0}

// Properties of a field over the current row; "Value" has no fixed type because its getter and
// setter pass variants.
const IntrinsicPropertyEntry kFieldProperties[] = {
    VEXA_READ("Name", &types::kString, cursorFieldNameGetter),
    VEXA_READ_WRITE("Value", nullptr, CursorFieldValueGetter, CursorFieldValueSetter),
    VEXA_READ_WRITE("StringValue", &types::kString, cursorFieldStringValueGetter, cursorFieldStringValueSetter),
    VEXA_READ_WRITE("IntegerValue", &types::kInteger, cursorFieldIntegerValueGetter, cursorFieldIntegerValueSetter),
    VEXA_READ_WRITE("Int64Value", &types::kInt64, CursorFieldInt64ValueGetter, CursorFieldInt64ValueSetter),
    VEXA_READ_WRITE("DoubleValue", &types::kDouble, cursorFieldDoubleValueGetter, cursorFieldDoubleValueSetter),
    VEXA_READ_WRITE("CurrencyValue", &types::kCurrency, CursorFieldCurrencyValueGetter, CursorFieldCurrencyValueSetter),
    VEXA_READ_WRITE("BooleanValue", &types::kBoolean, CursorFieldBooleanValueGetter, CursorFieldBooleanValueSetter),
    VEXA_READ_WRITE("DateValue", &kDateType, CursorFieldDateValueGetter, CursorFieldDateValueSetter),
    VEXA_READ("NativeValue", &types::kString, cursorFieldNativeValueGetter),
};

// Conversions that take no parameters; each reads the current row through the same helpers as the
// matching property getter.
const IntrinsicMethodEntry kFieldMethods[] = {
    VEXA_METHOD("ConvertToString", &types::kString, nullptr, 0, CursorFieldConvertToString),
    VEXA_METHOD("ConvertToInteger", &types::kInteger, nullptr, 0, CursorFieldConvertToInteger),
    VEXA_METHOD("ConvertToInt64", &types::kInt64, nullptr, 0, CursorFieldConvertToInt64),
    VEXA_METHOD("ConvertToDouble", &types::kDouble, nullptr, 0, CursorFieldConvertToDouble),
    VEXA_METHOD("ConvertToBoolean", &types::kBoolean, nullptr, 0, CursorFieldConvertToBoolean),
    VEXA_METHOD("ConvertToDate", &kDateType, nullptr, 0, CursorFieldConvertToDate),
};

// Each field object holds a counted cursor, so the finalizer must run to release it.
const IntrinsicClassTables kCursorFieldTables = {
    .className = "DatabaseCursorField",
    .super = nullptr,
    .objectSize = sizeof(FieldObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(cursorFieldDestructor), "cursorFieldDestructor"},
    .methods = kFieldMethods,
    .properties = kFieldProperties,
};

}  // namespace

// Defined outside the anonymous namespace because DatabaseField's tables name it as their super
// class.
ObjectDefinition gDatabaseCursorFieldDescriptor{&kCursorFieldTables};
// Filled through kFieldTables.keepDefinition; NewCursorField reads it to create fields.
ClassDefinition *gDatabaseFieldClass;

namespace {

// Lists no methods or properties of its own: DatabaseField takes all of them, and the finalizer,
// from DatabaseCursorField.
const IntrinsicClassTables kFieldTables = {
    .className = "DatabaseField",
    .super = &gDatabaseCursorFieldDescriptor,
    .objectSize = sizeof(FieldObject),
    .visibility = {1, 1},
    .isInterface = false,
    .keepDefinition = &gDatabaseFieldClass,
};

// The one string parameter of Column and its typed forms.
const IntrinsicParamEntry kColumnNameParam[] = {{"name", &types::kString, 0, {0}, 0, {}}};
// FieldName's index, counted from 1.
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};

// Column(name) and its typed forms are properties with a parameter: the
// getter takes the name, the setter the name and the value.
const IntrinsicMethodEntry kRecordMethods[] = {
    {.name = "Column", .result = &types::kString, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordColumn), .entryName = "getDatabaseRecordColumn",
     .assigner = Code(setDatabaseRecordColumn), .assignerName = "setDatabaseRecordColumn", .flags = 4},
    {.name = "BooleanColumn", .result = &types::kBoolean, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordBooleanColumn), .entryName = "getDatabaseRecordBooleanColumn",
     .assigner = Code(setDatabaseRecordBooleanColumn), .assignerName = "setDatabaseRecordBooleanColumn", .flags = 4},
    {.name = "BlobColumn", .result = &types::kString, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordBlobColumn), .entryName = "getDatabaseRecordBlobColumn",
     .assigner = Code(setDatabaseRecordBlobColumn), .assignerName = "setDatabaseRecordBlobColumn", .flags = 4},
    {.name = "DateColumn", .result = &kDateType, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordDateColumn), .entryName = "getDatabaseRecordDateColumn",
     .assigner = Code(setDatabaseRecordDateColumn), .assignerName = "setDatabaseRecordDateColumn", .flags = 4},
    {.name = "DoubleColumn", .result = &types::kDouble, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordDoubleColumn), .entryName = "getDatabaseRecordDoubleColumn",
     .assigner = Code(setDatabaseRecordDoubleColumn), .assignerName = "setDatabaseRecordDoubleColumn", .flags = 4},
    {.name = "IntegerColumn", .result = &types::kInteger, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(getDatabaseRecordIntegerColumn), .entryName = "getDatabaseRecordIntegerColumn",
     .assigner = Code(setDatabaseRecordIntegerColumn), .assignerName = "setDatabaseRecordIntegerColumn", .flags = 4},
    {.name = "Int64Column", .result = &types::kInt64, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(GetDatabaseRecordInt64Column), .entryName = "GetDatabaseRecordInt64Column",
     .assigner = Code(SetDatabaseRecordInt64Column), .assignerName = "SetDatabaseRecordInt64Column", .flags = 4},
    {.name = "CurrencyColumn", .result = &types::kCurrency, .params = kColumnNameParam, .paramCount = 1,
     .function = Code(GetDatabaseRecordCurrencyColumn), .entryName = "GetDatabaseRecordCurrencyColumn",
     .assigner = Code(SetDatabaseRecordCurrencyColumn), .assignerName = "SetDatabaseRecordCurrencyColumn", .flags = 4},
    VEXA_METHOD("FieldName", &types::kString, kIndexParam, 1, getDatabaseRecordIndString),
};

// FieldCount counts distinct names, since setting an existing name replaces its value.
const IntrinsicPropertyEntry kRecordProperties[] = {
    VEXA_READ("FieldCount", &types::kInteger, getDatabaseRecordFieldCount),
};

// The finalizer frees the lazily made column vector.
const IntrinsicClassTables kRecordTables = {
    .className = "DatabaseRecord",
    .super = nullptr,
    .objectSize = sizeof(RecordObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(databaseRecordDestructor), "databaseRecordDestructor"},
    .methods = kRecordMethods,
    .properties = kRecordProperties,
};

}  // namespace

// DatabaseField's tables refer to gDatabaseCursorFieldDescriptor, which is defined above.
ObjectDefinition gDatabaseFieldDescriptor{&kFieldTables};
ObjectDefinition gDatabaseRecordDescriptor{&kRecordTables};

// Each accessor hands its descriptor to BuildIntrinsicDescriptor; NewCursorField calls
// DatabaseFieldDescriptor before reading gDatabaseFieldClass.
ObjectDefinition *DatabaseCursorFieldDescriptor() { return BuildIntrinsicDescriptor(gDatabaseCursorFieldDescriptor); }
ObjectDefinition *DatabaseFieldDescriptor() { return BuildIntrinsicDescriptor(gDatabaseFieldDescriptor); }
ObjectDefinition *DatabaseRecordDescriptor() { return BuildIntrinsicDescriptor(gDatabaseRecordDescriptor); }

// The field counts a reference to the record set and keeps a column number from 1;
// cursorFieldDestructor releases the reference.
VexaObject *NewCursorField(VexaObject *rs, int32_t column) {
    // Called for its effect: the descriptor must be built so gDatabaseFieldClass can be set before
    // it is read below.
    DatabaseFieldDescriptor();
    VexaObject *o = gDatabaseFieldClass ? RuntimeNewObject(gDatabaseFieldClass) : nullptr;
    if (!o) return nullptr;
    // Locking before storing keeps the record set alive as long as the field exists.
    RuntimeLockObject(rs);
    AsField(o)->cursor = rs;
    AsField(o)->column = column;
    return o;
}

namespace {

// The field's value in the current row; null for none (no row, no field).
const DbValue *FieldValue(VexaObject *f) {
    // A field whose destructor already ran has a null cursor and reads as no value.
    if (!f || !AsField(f)->cursor) return nullptr;
    return CursorColumnValue(AsField(f)->cursor, AsField(f)->column);
}

// No value reads as an empty string.
std::string FieldText(VexaObject *f) {
    const DbValue *v = FieldValue(f);
    return v ? DbValueText(*v) : std::string();
}

// Numeric types come straight from DbValueNumber; other text is parsed: "true" gives 1, "3.5kg"
// gives 3.5 and "abc" gives 0.
double FieldNumber(VexaObject *f) {
    const DbValue *v = FieldValue(f);
    double d = 0;
    if (!v || DbValueNumber(*v, &d)) return d;
    std::string text = DbValueText(*v);
    // Only the exact lowercase text "true" is taken as 1 here; "TRUE" falls through to strtod and
    // gives 0.
    if (text == "true") return 1;
    return std::strtod(text.c_str(), nullptr);
}

// INT64 values are read directly, so whole numbers above 2^53 keep every digit instead of going
// through a double.
int64_t FieldWhole(VexaObject *f) {
    const DbValue *v = FieldValue(f);
    if (v && v->type == VEXA_DB_INT64) {
        int64_t x;
        std::memcpy(&x, v->bytes.data(), 8);
        return x;
    }
    if (v && v->type == VEXA_DB_TEXT) {
        // Text is parsed in base 10 and stops at the first non-digit, so "12.9" gives 12 rather
        // than 13.
        std::string text = DbValueText(*v);
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    double d = FieldNumber(f);
    // Out-of-range doubles are clamped: 1e19 gives INT64_MAX and -1e19 gives INT64_MIN. NaN fails
    // both tests and gives 0.
    if (!(d > -9.2e18 && d < 9.2e18)) return d > 0 ? INT64_MAX : d < 0 ? INT64_MIN : 0;
    return int64_t(d);
}

// Records a new value for the edited row (after Edit only).
void Change(VexaObject *f, DbValue value) {
    // Changes are dropped silently when there is no cursor, no cursor state, or no Edit in
    // progress.
    if (!f || !AsField(f)->cursor) return;
    CursorObject *c = AsCursor(AsField(f)->cursor);
    if (!c->state || !c->state->editing) return;
    CursorState &s = *c->state;
    int32_t column = AsField(f)->column;
    // A column changed twice keeps its first place with the latest value: setting 3, then 1, then
    // 3 leaves changedColumns [3, 1].
    for (size_t i = 0; i < s.changedColumns.size(); ++i)
        if (s.changedColumns[i] == column) {
            s.changedValues[i] = std::move(value);
            return;
        }
    s.changedColumns.push_back(column);
    s.changedValues.push_back(std::move(value));
}

// Plain text value; it carries no encoding mark of its own.
DbValue Text(std::string bytes) {
    DbValue v;
    v.type = VEXA_DB_TEXT;
    v.bytes = std::move(bytes);
    return v;
}


// Picks the narrowest integer type: 5 is stored as a 4-byte INTEGER, while 3000000000 is stored as
// an 8-byte INT64.
DbValue Whole(int64_t x) {
    return x >= INT32_MIN && x <= INT32_MAX ? DbValue::Of<int32_t>(VEXA_DB_INTEGER, int32_t(x)) : DbValue::Of<int64_t>(VEXA_DB_INT64, x);
}
// Only the low byte counts: 1 gives true and 256 gives false, because 256 & 0xFF is 0. The stored
// byte is always 0 or 1.
DbValue Boolean(int32_t x) { return DbValue::Of<uint8_t>(VEXA_DB_BOOLEAN, (x & 0xFF) ? 1 : 0); }

// A variant's value with the type it holds; text for what has no column
// type of its own.
DbValue FromVariant(VexaObject *value) {
    // A nil variant becomes a NULL value, not empty text.
    if (!value) return DbValue{};
    switch (VarType(value, kVarObject)) {
    case kVarInt32:
    case kVarInt64: return Whole(VariantToInt64(value));
    case kVarSingle:
    case kVarDouble: return DbValue::Of<double>(VEXA_DB_DOUBLE, VariantToDouble(value));
    case kVarCurrency: return DbValue::Of<int64_t>(VEXA_DB_CURRENCY, VariantToCurrency(value));
    case kVarBoolean: return Boolean(VariantToBoolean(value));
    // Strings, dates and any other variant kinds are stored as their text form.
    default: {
        StringRef text(VariantToString(value));
        return Text(Bytes(text.get()));
    }
    }
}

// A new Date for the fields, made through the class registry; nil for the
// zero date.
VexaObject *NewDate(int year, int month, int day, int hour, int minute, int second) {
    // Year, month and day all zero mean no date, and nil is returned whatever the time parts are.
    if (year == 0 && month == 0 && day == 0) return nullptr;
    StringRef name(StringFromCString("Date"));
    // The class is looked up by name on each call; if it is not registered, the result is nil.
    ClassDefinition *dateClass = RuntimeLookupClass(name.get());
    VexaObject *date = dateClass ? RuntimeNewObject(dateClass) : nullptr;
    if (!date) return nullptr;
    const int fields[] = {year, month, day, hour, minute, second};
    // Indices 0 to 5 set year, month, day, hour, minute and second, in the order of fields[].
    for (int i = 0; i < 6; ++i) dateFieldSetter(date, i, fields[i]);
    return date;
}

// "yyyy-mm-dd", "hh:mm:ss" or both: the numbers, false for other text.
bool ReadMoment(const std::string &s, int out[6]) {
    // The %n count must equal the string length, so trailing text such as "2024-01-02x" is
    // rejected.
    int n = 0;
    // Zeroing first means a date-only match leaves hour, minute and second at 0.
    for (int i = 0; i < 6; ++i) out[i] = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%n", &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &n) == 6 &&
        size_t(n) == s.size())
        return true;
    n = 0;
    // The second form is tried only after the full date-time form fails; on false, out may be
    // partly filled and callers ignore it.
    if (std::sscanf(s.c_str(), "%d-%d-%d%n", &out[0], &out[1], &out[2], &n) == 3 && size_t(n) == s.size()) return true;
    return false;
}

// The returned Date carries a reference that the caller gives up; CursorFieldValueGetter releases
// it after boxing.
VexaObject *FieldDate(VexaObject *f) {
    const DbValue *v = FieldValue(f);
    if (!v || v->IsNull()) return nullptr;
    int m[6] = {};
    if (v->type == VEXA_DB_DATE || v->type == VEXA_DB_TIMESTAMP) {
        VexaDBTimestamp t{};
        // Copies at most sizeof(VexaDBTimestamp) bytes. A shorter value leaves the remaining parts
        // zero.
        std::memcpy(&t, v->bytes.data(), std::min(v->bytes.size(), sizeof t));
        // A DATE value keeps only its calendar part, even if the engine filled the time fields.
        if (v->type == VEXA_DB_DATE) t.hour = t.minute = t.second = 0;
        return NewDate(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    // Text is parsed as a date or date-time. Unparseable text, and every other type, gives nil.
    if (v->type == VEXA_DB_TEXT && ReadMoment(v->bytes, m)) return NewDate(m[0], m[1], m[2], m[3], m[4], m[5]);
    return nullptr;
}

// The output has the same layout as ReadMoment's full form, so a Date stored as text can be read
// back as a Date.
std::string DateObjectText(VexaObject *date) {
    int m[6];
    for (int i = 0; i < 6; ++i) m[i] = dateFieldGetter(date, i);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// The column vector is created on first use, so a fresh record behaves like an empty one.
// databaseRecordDestructor frees it.
std::vector<RecordColumn> &Columns(VexaObject *r) {
    RecordObject *rec = AsRecord(r);
    if (!rec->columns) rec->columns = new std::vector<RecordColumn>;
    return *rec->columns;
}

// A linear, case-insensitive name search. It builds a temporary runtime string for each stored
// name it compares.
const RecordColumn *FindColumn(VexaObject *r, VexaString *name) {
    if (!r) return nullptr;
    for (const auto &c : Columns(r)) {
        StringRef n(Utf8(c.name));
        if (StringEqualsNoCase(n.get(), name)) return &c;
    }
    return nullptr;
}

// An existing name, matched case-insensitively, keeps its original spelling and place but takes
// the new value and type. A new name is added at the end, which fixes its FieldName index.
void SetColumn(VexaObject *r, VexaString *name, DbValue value) {
    if (!r) return;
    for (auto &c : Columns(r)) {
        StringRef n(Utf8(c.name));
        if (StringEqualsNoCase(n.get(), name)) {
            c.value = std::move(value);
            return;
        }
    }
    Columns(r).push_back({Bytes(name), std::move(value)});
}

const DbValue *ColumnValue(VexaObject *r, VexaString *name) {
    const RecordColumn *c = FindColumn(r, name);
    return c ? &c->value : nullptr;
}

std::string ColumnText(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    return v ? DbValueText(*v) : std::string();
}

// Unlike FieldNumber, text "true" gets no special case here; it parses to 0.
double ColumnNumber(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    double d = 0;
    if (!v || DbValueNumber(*v, &d)) return d;
    return std::strtod(DbValueText(*v).c_str(), nullptr);
}

int64_t ColumnWhole(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    if (v && v->type == VEXA_DB_INT64) {
        int64_t x;
        std::memcpy(&x, v->bytes.data(), 8);
        return x;
    }
    // A missing column falls back to ColumnText's empty string, which strtoll reads as 0.
    if (!v || v->type == VEXA_DB_TEXT) return std::strtoll(ColumnText(r, name).c_str(), nullptr, 10);
    double d = ColumnNumber(r, name);
    // Same clamping as FieldWhole: 1e19 gives INT64_MAX and NaN gives 0.
    if (!(d > -9.2e18 && d < 9.2e18)) return d > 0 ? INT64_MAX : d < 0 ? INT64_MIN : 0;
    return int64_t(d);
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" {

// The name comes from the record set for this column number; a field without a cursor gives nil.
VexaString *cursorFieldNameGetter(VexaObject *f, uint32_t) {
    if (!f || !AsField(f)->cursor) return nullptr;
    return Utf8(CursorColumnName(AsField(f)->cursor, AsField(f)->column));
}

// Returns a variant of the column's own type. NULL gives nil; INTEGER and DOUBLE go through
// DbValueNumber's double.
VexaObject *CursorFieldValueGetter(VexaObject *f, uint32_t) {
    const DbValue *v = FieldValue(f);
    if (!v) return nullptr;
    double d = 0;
    switch (v->type) {
    case VEXA_DB_NULL: return nullptr;
    // True when the first stored byte is nonzero; empty bytes read as false.
    case VEXA_DB_BOOLEAN: return BooleanToVariant(!v->bytes.empty() && v->bytes[0]);
    case VEXA_DB_INTEGER: DbValueNumber(*v, &d); return Int32ToVariant(int32_t(d));
    case VEXA_DB_INT64: return Int64ToVariant(FieldWhole(f));
    case VEXA_DB_DOUBLE: DbValueNumber(*v, &d); return DoubleToVariant(d);
    case VEXA_DB_CURRENCY: {
        int64_t units;
        std::memcpy(&units, v->bytes.data(), 8);
        return CurrencyToVariant(units);
    }
    case VEXA_DB_DATE:
    case VEXA_DB_TIMESTAMP: {
        VexaObject *date = FieldDate(f);
        // FieldDate gives nil for an unreadable date; DateToVariant is called only with a real
        // Date.
        VexaObject *boxed = date ? DateToVariant(date) : nullptr;
        RuntimeUnlockObject(date);
        return boxed;
    }
    default: {
        StringRef text(Utf8(DbValueText(*v)));
        return StringToVariant(text.get());
    }
    }
}

// The value keeps the variant's kind, chosen by FromVariant: a variant holding 5 is stored as
// INTEGER, not as text.
void CursorFieldValueSetter(VexaObject *f, uint32_t, VexaObject *value) { Change(f, FromVariant(value)); }

VexaString *cursorFieldStringValueGetter(VexaObject *f, uint32_t) { return CursorFieldConvertToString(f); }
// Whatever the column's type, the new value is stored as text.
void cursorFieldStringValueSetter(VexaObject *f, uint32_t, VexaString *value) { Change(f, Text(Bytes(value))); }
int32_t cursorFieldIntegerValueGetter(VexaObject *f, uint32_t) { return CursorFieldConvertToInteger(f); }
void cursorFieldIntegerValueSetter(VexaObject *f, uint32_t, int32_t value) { Change(f, Whole(value)); }
int64_t CursorFieldInt64ValueGetter(VexaObject *f, uint32_t) { return CursorFieldConvertToInt64(f); }
void CursorFieldInt64ValueSetter(VexaObject *f, uint32_t, int64_t value) { Change(f, Whole(value)); }
double cursorFieldDoubleValueGetter(VexaObject *f, uint32_t) { return CursorFieldConvertToDouble(f); }
// Stored as an 8-byte DOUBLE in machine byte order.
void cursorFieldDoubleValueSetter(VexaObject *f, uint32_t, double value) { Change(f, DbValue::Of(VEXA_DB_DOUBLE, value)); }

// CURRENCY values return their stored units directly. Other values are scaled by 10000 and rounded
// half away from zero: 1.23456 gives 12345.6, then 12346.
int64_t CursorFieldCurrencyValueGetter(VexaObject *f, uint32_t) {
    const DbValue *v = FieldValue(f);
    if (v && v->type == VEXA_DB_CURRENCY) {
        int64_t units;
        std::memcpy(&units, v->bytes.data(), 8);
        return units;
    }
    double d = FieldNumber(f) * 10000;
    // Unlike FieldWhole, out-of-range results become 0 here, not the nearest limit.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return int64_t(d < 0 ? d - 0.5 : d + 0.5);
}
void CursorFieldCurrencyValueSetter(VexaObject *f, uint32_t, int64_t value) {
    Change(f, DbValue::Of(VEXA_DB_CURRENCY, value));
}
int32_t CursorFieldBooleanValueGetter(VexaObject *f, uint32_t) { return CursorFieldConvertToBoolean(f); }
void CursorFieldBooleanValueSetter(VexaObject *f, uint32_t, int32_t value) { Change(f, Boolean(value)); }
VexaObject *CursorFieldDateValueGetter(VexaObject *f, uint32_t) { return FieldDate(f); }
// Dates are stored as "yyyy-mm-dd hh:mm:ss" text; a nil Date stores NULL.
void CursorFieldDateValueSetter(VexaObject *f, uint32_t, VexaObject *date) {
    Change(f, date ? Text(DateObjectText(date)) : DbValue{});
}

// The stored bytes are returned with no conversion; NULL and empty text both give nil.
VexaString *cursorFieldNativeValueGetter(VexaObject *f, uint32_t) {
    const DbValue *v = FieldValue(f);
    return v && !v->bytes.empty() ? StringCreate(v->bytes.data(), uint32_t(v->bytes.size())) : nullptr;
}

VexaString *CursorFieldConvertToString(VexaObject *f) { return Utf8(FieldText(f)); }

// Only the low 32 bits are kept, so 4294967297 (2^32 + 1) reads as 1.
int32_t CursorFieldConvertToInteger(VexaObject *f) {
    int64_t x = FieldWhole(f);
    return int32_t(uint32_t(uint64_t(x)));
}
int64_t CursorFieldConvertToInt64(VexaObject *f) { return FieldWhole(f); }
double CursorFieldConvertToDouble(VexaObject *f) { return FieldNumber(f); }

// Numbers are true when nonzero. Text is ASCII-lowercased, then "true", "t" or "yes" is true, as
// is any text starting with a nonzero number: "YES" and "2.5abc" are true, "no" is false.
int32_t CursorFieldConvertToBoolean(VexaObject *f) {
    const DbValue *v = FieldValue(f);
    if (!v || v->IsNull()) return 0;
    double d;
    if (DbValueNumber(*v, &d)) return d != 0;
    std::string text = DbValueText(*v);
    for (char &c : text) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text == "true" || text == "t" || text == "yes" || std::strtod(text.c_str(), nullptr) != 0;
}

VexaObject *CursorFieldConvertToDate(VexaObject *f) { return FieldDate(f); }

// Clearing cursor after the unlock makes any later getter see no cursor instead of a released
// object.
void cursorFieldDestructor(VexaObject *f) {
    if (!f) return;
    RuntimeUnlockObject(AsField(f)->cursor);
    AsField(f)->cursor = nullptr;
}

// --- DatabaseRecord -----------------------------------------------------------------

VexaString *getDatabaseRecordColumn(VexaObject *r, VexaString *name) { return Utf8(ColumnText(r, name)); }
// The value is stored as TEXT, replacing any earlier value and type under that name.
void setDatabaseRecordColumn(VexaObject *r, VexaString *name, VexaString *value) { SetColumn(r, name, Text(Bytes(value))); }
// Narrower than CursorFieldConvertToBoolean: only "true", in any case, or nonzero numeric text is
// true, so "yes" reads false.
int32_t getDatabaseRecordBooleanColumn(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    double d;
    if (v && DbValueNumber(*v, &d)) return d != 0;
    std::string t = ColumnText(r, name);
    for (char &c : t) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t == "true" || std::strtod(t.c_str(), nullptr) != 0;
}
void setDatabaseRecordBooleanColumn(VexaObject *r, VexaString *name, int32_t value) { SetColumn(r, name, Boolean(value)); }
// BLOB columns return their raw bytes; other types return their text form. An empty result gives
// nil.
VexaString *getDatabaseRecordBlobColumn(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    std::string t = v && v->type == VEXA_DB_BLOB ? v->bytes : ColumnText(r, name);
    return t.empty() ? nullptr : StringCreate(t.data(), uint32_t(t.size()));
}
void setDatabaseRecordBlobColumn(VexaObject *r, VexaString *name, VexaString *value) {
    DbValue v;
    v.type = VEXA_DB_BLOB;
    v.bytes = Bytes(value);
    SetColumn(r, name, std::move(v));
}
// Reads the text form back. Values set through setDatabaseRecordDateColumn always parse;
// unparsable or missing columns give nil.
VexaObject *getDatabaseRecordDateColumn(VexaObject *r, VexaString *name) {
    int m[6];
    if (!ReadMoment(ColumnText(r, name), m)) return nullptr;
    return NewDate(m[0], m[1], m[2], m[3], m[4], m[5]);
}
// Stored as text in DateObjectText's layout, not as a DATE value; a nil Date stores NULL.
void setDatabaseRecordDateColumn(VexaObject *r, VexaString *name, VexaObject *date) {
    SetColumn(r, name, date ? Text(DateObjectText(date)) : DbValue{});
}
double getDatabaseRecordDoubleColumn(VexaObject *r, VexaString *name) { return ColumnNumber(r, name); }
void setDatabaseRecordDoubleColumn(VexaObject *r, VexaString *name, double value) {
    SetColumn(r, name, DbValue::Of(VEXA_DB_DOUBLE, value));
}
// Keeps the low 32 bits of ColumnWhole, like CursorFieldConvertToInteger.
int32_t getDatabaseRecordIntegerColumn(VexaObject *r, VexaString *name) {
    return int32_t(uint32_t(uint64_t(ColumnWhole(r, name))));
}
void setDatabaseRecordIntegerColumn(VexaObject *r, VexaString *name, int32_t value) { SetColumn(r, name, Whole(value)); }
int64_t GetDatabaseRecordInt64Column(VexaObject *r, VexaString *name) { return ColumnWhole(r, name); }
void SetDatabaseRecordInt64Column(VexaObject *r, VexaString *name, int64_t value) { SetColumn(r, name, Whole(value)); }
// Same scaling and rounding as the field form: 0.00005 becomes 0.5, then 1 unit. Out-of-range
// values give 0.
int64_t GetDatabaseRecordCurrencyColumn(VexaObject *r, VexaString *name) {
    const DbValue *v = ColumnValue(r, name);
    if (v && v->type == VEXA_DB_CURRENCY) {
        int64_t units;
        std::memcpy(&units, v->bytes.data(), 8);
        return units;
    }
    double d = ColumnNumber(r, name) * 10000;
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return int64_t(d < 0 ? d - 0.5 : d + 0.5);
}
void SetDatabaseRecordCurrencyColumn(VexaObject *r, VexaString *name, int64_t value) {
    SetColumn(r, name, DbValue::Of(VEXA_DB_CURRENCY, value));
}
int32_t getDatabaseRecordFieldCount(VexaObject *r, uint32_t) { return r ? int32_t(Columns(r).size()) : 0; }
// The index counts from 1, in the order names were first set; anything outside 1 to FieldCount
// gives nil.
VexaString *getDatabaseRecordIndString(VexaObject *r, int32_t index) {
    if (!r || index < 1 || size_t(index) > Columns(r).size()) return nullptr;
    return Utf8(Columns(r)[index - 1].name);
}
// Clearing the pointer means a later Columns call would start a new empty vector instead of
// reusing freed memory.
void databaseRecordDestructor(VexaObject *r) {
    if (!r) return;
    delete AsRecord(r)->columns;
    AsRecord(r)->columns = nullptr;
}

}  // extern "C"
