// What the three stream classes share: the report for a missing stream,
// closing the storage, the handle constructors' data file, encoding codes.
#pragma once
#include <cstdint>

#include "files/stream_storage.h"
#include "object/raise.h"
#include "process/report.h"

namespace vexa {

inline void FailedStreamAssertion(int line, const char *condition) {
    FailedAssertion("Common/runFileAccess", line, condition);
}

// Closes and destroys *storage, keeping its last error in *lastError.
inline void CloseStorage(StreamStorage **storage, int32_t *lastError) {
    StreamStorage *s = *storage;
    *storage = nullptr;
    s->Close();
    *lastError = s->lastError;
    s->Destroy();
}

// A data file attached to `handle` of `type`; null after raising
// UnsupportedFormatException when it cannot be attached.
inline StreamStorage *AttachedDataFile(int32_t handle, int32_t type) {
    auto *file = new DataFile;
    if (file->Attach(handle, type)) return file;
    // The handle stays its owner's: nothing was attached to close.
    file->Destroy();
    RaiseNamedException("UnsupportedFormatException");
    return nullptr;
}

// A string of `prefix` followed by up to `count` bytes read from the
// storage, tagged with `encoding`.  Its buffer grows with what arrives, so a
// count far beyond what the storage holds costs no more memory than what
// is there.  When memory runs out the result is null and *outOfMemory is
// set; the caller raises OutOfMemoryException once nothing of its own is
// left to free.
VexaString *ReadString(StreamStorage *storage, const uint8_t *prefix, uint32_t prefixLength, uint32_t count,
                       uint32_t encoding, bool *outOfMemory);

// The code strings read with `encoding` are tagged with.
inline uint32_t EncodingCodeOf(VexaObject *encoding) {
    return encoding ? GetEncodingFromTEObject(encoding) : VEXA_ENC_UNKNOWN;
}

}  // namespace vexa
