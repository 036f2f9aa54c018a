// The UTF-8 bytes the text classes work on.
#pragma once
#include <cstddef>
#include <string>

#include "strings/string_records.h"
#include "strings/utf8_codec.h"

namespace vexa {

// A string's UTF-8 form (new reference), converted the way the string
// functions read its encoding, so that positions agree with Mid and Len.
inline VexaString *Utf8Form(VexaString *s) {
    uint32_t encoding = StringEncoding(s);
    if (encoding == VEXA_ENC_UTF8 || (encoding == VEXA_ENC_ASCII && StringIs7Bit(s))) return RuntimeLockString(s);
    return StringToUTF8(s);
}

// A string's UTF-8 form with every byte that is not part of well-formed
// UTF-8 replaced by U+FFFD (new reference; shared when nothing needs it).
inline VexaString *WellFormedUtf8(VexaString *s) {
    VexaString *u = Utf8Form(s);
    const auto *bytes = reinterpret_cast<const unsigned char *>(StringBytes(u));
    size_t length = StringLength(u), i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = Utf8SequenceLength(bytes + i, length - i);
        if (!n) break;
        i += n;
    }
    if (i == length) return u;
    std::string fixed(reinterpret_cast<const char *>(bytes), i);
    while (i < length) {
        size_t n = Utf8SequenceLength(bytes + i, length - i);
        if (n) fixed.append(reinterpret_cast<const char *>(bytes + i), n);
        else fixed += "\xEF\xBF\xBD";
        i += n ? n : 1;
    }
    RuntimeUnlockString(u);
    return StringCreate(fixed.data(), uint32_t(fixed.size()), VEXA_ENC_UTF8);
}

}  // namespace vexa
