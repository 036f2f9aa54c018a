// The BinaryStream class: typed values in a selectable byte order at a
// position of its storage (stored big-endian unless LittleEndian is set).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "files/streams.h"
#include "files/stream_support.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Filled through keepDefinition once the descriptor is built. NewBinaryStream builds the
// descriptor first whenever this is still null, so RuntimeNewObject never gets a null class from
// it.
ClassDefinition *gBinaryStreamClass;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kStringParam[] = {{"aString", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kBlockParam[] = {{"aMemoryBlock", nullptr, 0, {0}, 0, {}}};
const IntrinsicParamEntry kHandleCtorParams[] = {
    {"handle", &types::kInteger, 0, {0}, 0, {}},
    {"type", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kTypeParam[] = {{"type", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kEncodingParam[] = {{"encoding", nullptr, 0, {0}, 0, {}}};
// The row order must match the routine's parameters: BinaryStreamRead takes byteCount and then
// encoding.
const IntrinsicParamEntry kReadParams[] = {
    {"byteCount", &types::kInteger, 0, {0}, 0, {}},
    {"encoding", nullptr, 0, {0}, 0, {}},
};
// Declares a one-row parameter table whose parameter is named "value" and has the given type. Only
// the writer entries below use these tables.
#define VEXA_VALUE_PARAM(name, type) const IntrinsicParamEntry name[] = {{"value", &types::type, 0, {0}, 0, {}}}
VEXA_VALUE_PARAM(kIntegerValue, kInteger);
VEXA_VALUE_PARAM(kInt8Value, kInt8);
VEXA_VALUE_PARAM(kInt16Value, kInt16);
VEXA_VALUE_PARAM(kInt32Value, kInt32);
VEXA_VALUE_PARAM(kInt64Value, kInt64);
VEXA_VALUE_PARAM(kUInt8Value, kUInt8);
VEXA_VALUE_PARAM(kUInt16Value, kUInt16);
VEXA_VALUE_PARAM(kUInt32Value, kUInt32);
VEXA_VALUE_PARAM(kUInt64Value, kUInt64);
VEXA_VALUE_PARAM(kCurrencyValue, kCurrency);
VEXA_VALUE_PARAM(kSingleValue, kSingle);
VEXA_VALUE_PARAM(kDoubleValue, kDouble);
VEXA_VALUE_PARAM(kBooleanValue, kBoolean);
VEXA_VALUE_PARAM(kStringValue, kString);
#undef VEXA_VALUE_PARAM

// The routine's name is also kept as text through #routine, so entryName always names the same
// routine as function.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}
// Readers take no parameters and return the given type. Writers take exactly one parameter row and
// return nothing.
#define VEXA_READER(text, type, routine) VEXA_METHOD(text, &types::type, nullptr, 0, routine)
#define VEXA_WRITER(text, rows, routine) VEXA_METHOD(text, nullptr, rows, 1, routine)

// The three Constructor rows are told apart only by their parameter lists. Several names share one
// reading width: ReadByte and ReadUInt8 both read one unsigned byte, and ReadShort and ReadInt16
// both read a signed 16-bit value.
const IntrinsicMethodEntry kBinaryStreamMethods[] = {
    VEXA_METHOD("Constructor", nullptr, kStringParam, 1, BinaryStringStringCtor),
    VEXA_METHOD("Constructor", nullptr, kBlockParam, 1, BinaryStringMemoryBlockCtor),
    VEXA_METHOD("Constructor", nullptr, kHandleCtorParams, 2, BinaryStreamHandleCtor),
    VEXA_METHOD("Handle", &types::kInteger, kTypeParam, 1, BinaryStreamHandleGetter),
    VEXA_READER("ReadByte", kInteger, BinaryStreamReadByte),
    VEXA_READER("ReadShort", kInteger, BinaryStreamReadShort),
    VEXA_READER("ReadLong", kInteger, BinaryStreamReadLong),
    VEXA_READER("ReadInt8", kInt8, BinaryStreamReadInt8),
    VEXA_READER("ReadInt16", kInt16, BinaryStreamReadInt16),
    VEXA_READER("ReadInt32", kInt32, BinaryStreamReadInt32),
    VEXA_READER("ReadInt64", kInt64, BinaryStreamReadInt64),
    VEXA_READER("ReadUInt8", kUInt8, BinaryStreamReadUInt8),
    VEXA_READER("ReadUInt16", kUInt16, BinaryStreamReadUInt16),
    VEXA_READER("ReadUInt32", kUInt32, BinaryStreamReadUInt32),
    VEXA_READER("ReadUInt64", kUInt64, BinaryStreamReadUInt64),
    VEXA_READER("ReadCurrency", kCurrency, BinaryStreamReadCurrency),
    VEXA_READER("ReadSingle", kSingle, BinaryStreamReadSingle),
    VEXA_READER("ReadDouble", kDouble, BinaryStreamReadDouble),
    VEXA_READER("ReadBoolean", kBoolean, BinaryStreamReadBoolean),
    VEXA_METHOD("ReadPString", &types::kString, kEncodingParam, 1, BinaryStreamReadPString),
    VEXA_METHOD("Read", &types::kString, kReadParams, 2, BinaryStreamRead),
    VEXA_WRITER("WriteByte", kIntegerValue, BinaryStreamWriteByte),
    VEXA_WRITER("WriteShort", kIntegerValue, BinaryStreamWriteShort),
    VEXA_WRITER("WriteLong", kIntegerValue, BinaryStreamWriteLong),
    VEXA_WRITER("WriteInt8", kInt8Value, BinaryStreamWriteInt8),
    VEXA_WRITER("WriteInt16", kInt16Value, BinaryStreamWriteInt16),
    VEXA_WRITER("WriteInt32", kInt32Value, BinaryStreamWriteInt32),
    VEXA_WRITER("WriteInt64", kInt64Value, BinaryStreamWriteInt64),
    VEXA_WRITER("WriteUInt8", kUInt8Value, BinaryStreamWriteUInt8),
    VEXA_WRITER("WriteUInt16", kUInt16Value, BinaryStreamWriteUInt16),
    VEXA_WRITER("WriteUInt32", kUInt32Value, BinaryStreamWriteUInt32),
    VEXA_WRITER("WriteUInt64", kUInt64Value, BinaryStreamWriteUInt64),
    VEXA_WRITER("WriteCurrency", kCurrencyValue, BinaryStreamWriteCurrency),
    VEXA_WRITER("WritePString", kStringValue, BinaryStreamWritePString),
    VEXA_WRITER("WriteSingle", kSingleValue, BinaryStreamWriteSingle),
    VEXA_WRITER("WriteDouble", kDoubleValue, BinaryStreamWriteDouble),
    VEXA_WRITER("WriteBoolean", kBooleanValue, BinaryStreamWriteBoolean),
    VEXA_WRITER("Write", kStringValue, BinaryStreamWrite),
    VEXA_METHOD("Close", nullptr, nullptr, 0, BinaryStreamClose),
    VEXA_METHOD("Flush", nullptr, nullptr, 0, BinaryStreamFlush),
    VEXA_METHOD("EOF", &types::kBoolean, nullptr, 0, BinaryStreamEOF),
    // Both answer whether the last error is not 0.
    VEXA_METHOD("ReadError", &types::kBoolean, nullptr, 0, BinaryStreamLastErrorGetter),
    VEXA_METHOD("WriteError", &types::kBoolean, nullptr, 0, BinaryStreamLastErrorGetter),
};
#undef VEXA_READER
#undef VEXA_WRITER
#undef VEXA_METHOD

// LittleEndian alone is bound straight to a field through offsetof and the generic bool routines.
// The other rows go through their own routines and carry offset 0. LastErrorCode has no setter, so
// it can only be read.
const IntrinsicPropertyEntry kBinaryStreamProperties[] = {
    {4, "LittleEndian", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(BinaryStreamObject, littleEndian), 0},
    {4, "Length", &types::kUInt64, Code(BinaryStreamGetLength), "BinaryStreamGetLength",
     Code(BinaryStreamSetLength), "BinaryStreamSetLength", 0, 0},
    {4, "Position", &types::kUInt64, Code(BinaryStreamGetPosition), "BinaryStreamGetPosition",
     Code(BinaryStreamSetPosition), "BinaryStreamSetPosition", 0, 0},
    {4, "LastErrorCode", &types::kInteger, Code(BinaryStreamLastErrorGetter), "BinaryStreamLastErrorGetter",
     nullptr, nullptr, 0, 0},
};

// Each object reserves sizeof(BinaryStreamObject). The finalizer closes any storage still open
// when the object goes away.
const IntrinsicClassTables kBinaryStreamTables = {
    .className = "BinaryStream",
    .super = nullptr,
    .objectSize = sizeof(BinaryStreamObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(BinaryStreamDestructor), "BinaryStreamDestructor"},
    .methods = kBinaryStreamMethods,
    .properties = kBinaryStreamProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gBinaryStreamClass,
};

// --- helpers -----------------------------------------------------------------

// The stream's storage; null for a closed stream, and after the report for
// a missing stream.
StreamStorage *StorageOf(VexaObject *stream, int line) {
    // A null stream is reported with the caller's line, which ReadValue and WriteValue pass
    // through from their own callers.
    if (!stream) {
        FailedStreamAssertion(line, "stream");
        return nullptr;
    }
    // Null once the stream has been closed; every caller treats that as "do nothing".
    return AsBinaryStream(stream)->storage;
}
// Declares a local named storage in the calling function and returns failed when it is null. An
// empty failed argument suits void routines. Because it declares a variable, each function can use
// it once, at its top.
#define STORAGE_OR(stream, failed)                          \
    StreamStorage *storage = StorageOf(stream, __LINE__); \
    if (!storage) return failed

// A constructor may run on a stream that already holds storage.
void Replace(VexaObject *stream, StreamStorage *storage) {
    BinaryStreamObject *s = AsBinaryStream(stream);
    // The old storage is closed first, and its close error lands in lastError.
    if (s->storage) CloseStorage(&s->storage, &s->lastError);
    s->storage = storage;
    // Cleared afterwards, so the new storage never shows an error left by the old one.
    s->lastError = 0;
}

// Stored big-endian unless LittleEndian: the host is little-endian.
void Order(VexaObject *stream, uint8_t *bytes, size_t n) {
    // Example: the int16 value 0x1234 sits in memory as 34 12. It is reversed to 12 34 before
    // writing and reversed back after reading.
    if (!AsBinaryStream(stream)->littleEndian) std::reverse(bytes, bytes + n);
}

template <class T>
T ReadValue(VexaObject *stream, int line) {
    // Uses the passed line rather than __LINE__, so any report names the public routine that was
    // called.
    StreamStorage *storage = StorageOf(stream, line);
    if (!storage) return T{};
    uint8_t bytes[sizeof(T)];
    uint32_t got = 0;
    storage->Read(bytes, sizeof(T), &got);
    // A short read returns 0, and the bytes that were read stay consumed. Example: with 3 bytes
    // left, an Int32 read answers 0 and leaves the position at the end.
    if (got < sizeof(T)) return T{};
    Order(stream, bytes, sizeof(T));
    T value;
    // memcpy into a real T avoids reading a float or int64 through a misaligned or differently
    // typed pointer.
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <class T>
void WriteValue(VexaObject *stream, T value, int line) {
    StreamStorage *storage = StorageOf(stream, line);
    if (!storage) return;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    Order(stream, bytes, sizeof(T));
    // The write's result is ignored here; storage failures show up only through the storage's
    // lastError, for example kStorageUnsupported from a string.
    storage->Write(bytes, sizeof(T));
}

}  // namespace

ObjectDefinition gBinaryStreamDescriptor{&kBinaryStreamTables};
// Builds the class on first use; the result is what gBinaryStreamClass ends up pointing at.
ObjectDefinition *BinaryStreamDescriptor() { return BuildIntrinsicDescriptor(gBinaryStreamDescriptor); }

// Takes ownership of storage. When the object cannot be made, the storage is destroyed here, so
// the caller must not touch it after a null result. A null storage simply yields null.
VexaObject *NewBinaryStream(StreamStorage *storage) {
    if (!storage) return nullptr;
    if (!gBinaryStreamClass) BinaryStreamDescriptor();
    VexaObject *o = RuntimeNewObject(gBinaryStreamClass);
    if (!o) {
        storage->Destroy();
        return nullptr;
    }
    AsBinaryStream(o)->storage = storage;
    return o;
}

VexaObject *NewTemporaryBinaryStream() {
    auto *file = new DataFile;
    // An empty path makes OpenTemporary pick a fresh temporary name itself.
    if (!file->OpenTemporary(std::u16string())) {
        // On failure the file is destroyed here rather than handed to NewBinaryStream.
        file->Destroy();
        return nullptr;
    }
    return NewBinaryStream(file);
}

}  // namespace vexa

using namespace vexa;

// --- life cycle ---------------------------------------------------------------------

void BinaryStringStringCtor(VexaObject *stream, VexaString *s) {
    if (!stream) return FailedStreamAssertion(__LINE__, "stream");
    // String storage is read-only: its Write and SetLength fail with kStorageUnsupported.
    Replace(stream, new StringStorage(s));
}

void BinaryStringMemoryBlockCtor(VexaObject *stream, VexaObject *block) {
    if (!stream) return FailedStreamAssertion(__LINE__, "stream");
    // The exception is raised before Replace runs, so the stream keeps its previous storage.
    if (!block) return RaiseNamedException("NilObjectException");
    auto *storage = new MemoryBlockStorage(block);
    Replace(stream, storage);
    // Set after Replace, so the byte order follows the block's own flag and overrides any earlier
    // LittleEndian setting.
    AsBinaryStream(stream)->littleEndian = storage->BlockLittleEndian();
}

void BinaryStreamHandleCtor(VexaObject *stream, int32_t handle, int32_t type) {
    if (!stream) return FailedStreamAssertion(__LINE__, "stream");
    // When AttachedDataFile gives null, nothing changes: the old storage and lastError stay as
    // they were.
    if (StreamStorage *file = AttachedDataFile(handle, type)) Replace(stream, file);
}

int32_t BinaryStreamHandleGetter(VexaObject *stream, int32_t type) {
    // -1 for a closed stream. Storage types without a handle also answer -1 through the base
    // GetHandle.
    STORAGE_OR(stream, -1);
    return storage->GetHandle(type);
}

void BinaryStreamClose(VexaObject *stream) {
    STORAGE_OR(stream, );
    // CloseStorage is handed the stream's own storage slot and error field, and LastErrorGetter
    // falls back to that field once storage is null.
    CloseStorage(&AsBinaryStream(stream)->storage, &AsBinaryStream(stream)->lastError);
}

void BinaryStreamDestructor(VexaObject *stream) {
    // Checks the stream itself instead of asserting, because the finalizer may meet an object that
    // was already closed through Close.
    if (stream && AsBinaryStream(stream)->storage)
        CloseStorage(&AsBinaryStream(stream)->storage, &AsBinaryStream(stream)->lastError);
}

void BinaryStreamFlush(VexaObject *stream) {
    STORAGE_OR(stream, );
    storage->Flush();
}

int32_t BinaryStreamEOF(VexaObject *stream) {
    STORAGE_OR(stream, 0);
    // A closed stream answers 0, that is false, not true.
    return storage->AtEnd();
}

int32_t BinaryStreamLastErrorGetter(VexaObject *stream) {
    if (!stream) {
        FailedStreamAssertion(__LINE__, "stream");
        return 0;
    }
    BinaryStreamObject *s = AsBinaryStream(stream);
    // While the stream is open, the error is the storage's own. After a close it is the value
    // saved in the stream.
    return s->storage ? s->storage->lastError : s->lastError;
}

// --- length and position --------------------------------------------------------------

uint64_t BinaryStreamGetLength(VexaObject *stream) {
    STORAGE_OR(stream, 0);
    return storage->GetLength();
}
// The middle argument is not used; only the stream and the new length matter.
void BinaryStreamSetLength(VexaObject *stream, uint32_t, uint64_t length) {
    STORAGE_OR(stream, );
    storage->SetLength(length);
}
uint64_t BinaryStreamGetPosition(VexaObject *stream) {
    STORAGE_OR(stream, 0);
    return storage->GetPosition();
}
void BinaryStreamSetPosition(VexaObject *stream, uint32_t, uint64_t position) {
    STORAGE_OR(stream, );
    storage->SetPosition(position);
}

// --- typed values ------------------------------------------------------------------------

int32_t BinaryStreamReadByte(VexaObject *stream) { return ReadValue<uint8_t>(stream, __LINE__); }
// Each result is widened to the return type. UInt8 gives 0 to 255, Int8 gives -128 to 127 after
// sign extension, and UInt16 gives 0 to 65535 in an int32.
int32_t BinaryStreamReadUInt8(VexaObject *stream) { return ReadValue<uint8_t>(stream, __LINE__); }
int32_t BinaryStreamReadInt8(VexaObject *stream) { return ReadValue<int8_t>(stream, __LINE__); }
int32_t BinaryStreamReadShort(VexaObject *stream) { return ReadValue<int16_t>(stream, __LINE__); }
int32_t BinaryStreamReadInt16(VexaObject *stream) { return ReadValue<int16_t>(stream, __LINE__); }
int32_t BinaryStreamReadUInt16(VexaObject *stream) { return ReadValue<uint16_t>(stream, __LINE__); }
int32_t BinaryStreamReadLong(VexaObject *stream) { return ReadValue<int32_t>(stream, __LINE__); }
int32_t BinaryStreamReadInt32(VexaObject *stream) { return ReadValue<int32_t>(stream, __LINE__); }
uint32_t BinaryStreamReadUInt32(VexaObject *stream) { return ReadValue<uint32_t>(stream, __LINE__); }
int64_t BinaryStreamReadInt64(VexaObject *stream) { return ReadValue<int64_t>(stream, __LINE__); }
uint64_t BinaryStreamReadUInt64(VexaObject *stream) { return ReadValue<uint64_t>(stream, __LINE__); }
// The eight bytes are returned as a raw int64 with no scaling.
int64_t BinaryStreamReadCurrency(VexaObject *stream) { return ReadValue<int64_t>(stream, __LINE__); }
float BinaryStreamReadSingle(VexaObject *stream) { return ReadValue<float>(stream, __LINE__); }
double BinaryStreamReadDouble(VexaObject *stream) { return ReadValue<double>(stream, __LINE__); }
// Any nonzero byte reads as true, so a stored 0x02 gives true.
int32_t BinaryStreamReadBoolean(VexaObject *stream) { return ReadValue<uint8_t>(stream, __LINE__) != 0; }

// Only the low byte is kept. Example: 0x1FF is written as 0xFF.
void BinaryStreamWriteByte(VexaObject *stream, int32_t v) { WriteValue(stream, uint8_t(v), __LINE__); }
void BinaryStreamWriteUInt8(VexaObject *stream, int32_t v) { WriteValue(stream, uint8_t(v), __LINE__); }
// Int8 writes the same bits as UInt8: -1 becomes 0xFF.
void BinaryStreamWriteInt8(VexaObject *stream, int32_t v) { WriteValue(stream, uint8_t(v), __LINE__); }
// Only the low 16 bits are kept. Example: 70000 is written as 4464, which is 70000 minus 65536.
void BinaryStreamWriteShort(VexaObject *stream, int32_t v) { WriteValue(stream, uint16_t(v), __LINE__); }
void BinaryStreamWriteInt16(VexaObject *stream, int32_t v) { WriteValue(stream, uint16_t(v), __LINE__); }
void BinaryStreamWriteUInt16(VexaObject *stream, int32_t v) { WriteValue(stream, uint16_t(v), __LINE__); }
void BinaryStreamWriteLong(VexaObject *stream, int32_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteInt32(VexaObject *stream, int32_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteUInt32(VexaObject *stream, uint32_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteInt64(VexaObject *stream, int64_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteUInt64(VexaObject *stream, uint64_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteCurrency(VexaObject *stream, int64_t v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteSingle(VexaObject *stream, float v) { WriteValue(stream, v, __LINE__); }
void BinaryStreamWriteDouble(VexaObject *stream, double v) { WriteValue(stream, v, __LINE__); }
// Written as exactly 1 or 0, whatever nonzero value was passed.
void BinaryStreamWriteBoolean(VexaObject *stream, int32_t v) { WriteValue(stream, uint8_t(v ? 1 : 0), __LINE__); }

// --- strings ---------------------------------------------------------------------------

VexaString *BinaryStreamReadPString(VexaObject *stream, VexaObject *encoding) {
    STORAGE_OR(stream, nullptr);
    uint8_t length = 0;
    uint32_t got = 0;
    storage->Read(&length, 1, &got);
    // Both an empty stream and a zero length byte give null rather than an empty string.
    if (got == 0 || length == 0) return nullptr;
    uint8_t bytes[255];
    // A short read shrinks got, and the string is then built from only the bytes that arrived.
    storage->Read(bytes, length, &got);
    return StringCreate(bytes, got, EncodingCodeOf(encoding));
}

void BinaryStreamWritePString(VexaObject *stream, VexaString *s) {
    STORAGE_OR(stream, );
    // One length byte: a longer string is cut at 255 bytes.
    uint32_t length = std::min<uint32_t>(StringLength(s), 255);
    // One length byte plus at most 255 string bytes.
    uint8_t bytes[256];
    bytes[0] = uint8_t(length);
    std::memcpy(bytes + 1, StringBytes(s), length);
    // A 300-byte string writes the byte 255 followed by its first 255 bytes, 256 bytes in one
    // write.
    storage->Write(bytes, length + 1);
}

VexaString *BinaryStreamRead(VexaObject *stream, int32_t byteCount, VexaObject *encoding) {
    STORAGE_OR(stream, nullptr);
    // Widened to int64 so that a negative byteCount survives the unsigned sums below.
    int64_t count = byteCount;
    uint64_t position = storage->GetPosition(), length = storage->GetLength();
    // Example: length 10, position 8, byteCount 5 gives count 2. A negative byteCount adds 0 and
    // stays negative unless the position is past the end. A block of unknown length reports
    // 0xFFFFFFFF as its length here.
    if (position + uint64_t(std::max<int64_t>(count, 0)) > length)
        count = position >= length ? 0 : int64_t(std::min<uint64_t>(length - position, INT32_MAX));
    // Zero, a negative count, or nothing left all give null.
    if (count < 1) return nullptr;
    bool outOfMemory;
    VexaString *s = ReadString(storage, nullptr, 0, uint32_t(count), EncodingCodeOf(encoding), &outOfMemory);
    // ReadString has already freed its buffer and returned null by the time this is raised.
    if (outOfMemory) RaiseNamedException("OutOfMemoryException");
    return s;
}

void BinaryStreamWrite(VexaObject *stream, VexaString *s) {
    STORAGE_OR(stream, );
    // Raw bytes with no length prefix, unlike WritePString, so a reader must know the byte count.
    storage->Write(StringBytes(s), StringLength(s));
}
