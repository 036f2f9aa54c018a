// The built-in stream classes BinaryStream, TextInputStream and
// TextOutputStream, each over a storage mechanism it owns.
#pragma once
#include <cstdint>

#include "files/stream_storage.h"
#include "object/descriptor.h"

namespace vexa {

constexpr int32_t kTextBufferSize = 1024;

// Field order is what compiled code and the debugger see after the header.
struct BinaryStreamObject {
    VexaObject header;
    StreamStorage *storage;  // owned; null after Close
    uint8_t littleEndian;
    int32_t lastError;  // the storage's, kept when it is closed
};

struct TextInputStreamObject {
    VexaObject header;
    StreamStorage *storage;
    VexaObject *encoding;  // TextEncoding or nil; one reference
    int32_t readIndex;
    int32_t fillCount;
    uint8_t buffer[kTextBufferSize];
    int32_t lastError;
};

struct TextOutputStreamObject {
    VexaObject header;
    StreamStorage *storage;
    VexaString *delimiter;  // empty: the runtime's end of line
    int32_t lastError;
};

inline BinaryStreamObject *AsBinaryStream(VexaObject *o) { return reinterpret_cast<BinaryStreamObject *>(o); }
inline TextInputStreamObject *AsTextInputStream(VexaObject *o) {
    return reinterpret_cast<TextInputStreamObject *>(o);
}
inline TextOutputStreamObject *AsTextOutputStream(VexaObject *o) {
    return reinterpret_cast<TextOutputStreamObject *>(o);
}

// For tables that name the classes as types; built by the getters below.
extern ObjectDefinition gBinaryStreamDescriptor;
extern ObjectDefinition gTextInputStreamDescriptor;
extern ObjectDefinition gTextOutputStreamDescriptor;

ObjectDefinition *BinaryStreamDescriptor();
ObjectDefinition *TextInputStreamDescriptor();
ObjectDefinition *TextOutputStreamDescriptor();

// New streams taking over `storage`; nil (and the storage destroyed) when
// no object can be made, nil for null storage.
VexaObject *NewBinaryStream(StreamStorage *storage);
VexaObject *NewTextInputStream(StreamStorage *storage);
VexaObject *NewTextOutputStream(StreamStorage *storage);

// A BinaryStream over a new temporary file that the system deletes when it
// is closed; nil when none could be made.
VexaObject *NewTemporaryBinaryStream();

}  // namespace vexa

extern "C" void RegisterStreamClasses();
