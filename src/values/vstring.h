// String records: reference-counted, immutable while shared, tagged with a
// text encoding.  The null pointer is the empty string.
#pragma once
#include <cstdint>

#include "vexa.h"

namespace vexa {

// A new record holding a copy of the bytes, encoding unknown; null for 0 bytes.
VexaString *StringCreate(const void *bytes, uint32_t length, uint32_t encoding = VEXA_ENC_UNKNOWN);
// The bytes of the text (zero-terminated); a static empty text for null.
inline const char *StringBytes(const VexaString *s) {
    return s ? reinterpret_cast<const char *>(s->text + 1) : "";
}
inline uint32_t StringLength(const VexaString *s) { return s ? s->length : 0; }

// Stores `value` in `*slot` with one reference, dropping the old value.
void StringAssign(VexaString **slot, VexaString *value);

// Byte comparisons (negative, zero, positive).  The no-case form folds with
// the runtime's case-fold table; it is the comparison used for names of
// classes, properties, methods and the keys of the runtime's own tables.
int StringCompareBytes(VexaString *a, VexaString *b);
int StringCompareBytesNoCase(VexaString *a, VexaString *b);
inline bool StringEqualsNoCase(VexaString *a, VexaString *b) { return StringCompareBytesNoCase(a, b) == 0; }
// The same comparison against a C string (taken as ASCII).
bool StringEqualsNoCase(VexaString *a, const char *b);

}  // namespace vexa
