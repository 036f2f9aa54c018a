// The UTF-8 bytes the text classes work on.
#pragma once
#include "strings/string_records.h"

namespace vexa {

// A string's UTF-8 form (new reference).  Text of no declared encoding is
// taken as UTF-8 already, as the program's own literals and files are.
inline VexaString *Utf8Form(VexaString *s) {
    uint32_t encoding = StringEncoding(s);
    if (encoding == VEXA_ENC_UTF8 || encoding == VEXA_ENC_ASCII || encoding == VEXA_ENC_UNKNOWN)
        return RuntimeLockString(s);
    return StringToUTF8(s);
}

}  // namespace vexa
