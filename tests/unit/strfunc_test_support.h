// Building and reading strings of a given encoding for the string-function
// tests.
#pragma once
#include <cstdint>
#include <string>

#include "strings/string_records.h"

namespace strfunc_test {

constexpr uint32_t kUTF8 = VEXA_ENC_UTF8;
constexpr uint32_t kASCII = VEXA_ENC_ASCII;
constexpr uint32_t kUTF16 = VEXA_ENC_UTF16;
constexpr uint32_t kUnknown = VEXA_ENC_UNKNOWN;
constexpr uint32_t kCP1252 = VEXA_ENC_CODEPAGE(1252);
constexpr uint32_t kSJIS = VEXA_ENC_CODEPAGE(932);

inline vexa::StringRef Make(const std::string &bytes, uint32_t encoding = kUTF8) {
    return vexa::StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}

// UTF-16 from UTF-8 source text, by the runtime's own converter.
inline vexa::StringRef Wide(const std::string &utf8) {
    vexa::StringRef u = Make(utf8);
    return vexa::StringRef(vexa::StringToUTF16(u.get()));
}

inline std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

// The text as UTF-8 whatever its encoding (for readable expectations).
inline std::string Utf8(VexaString *s) {
    vexa::StringRef u(vexa::StringToUTF8(s));
    return Text(u.get());
}

// ASCII text as little-endian UTF-16 bytes.
inline std::string Units(const std::string &ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// A record that claims far more text than the few bytes it owns, the way a
// string constant of an image is a record the runtime never allocated.  A
// result too long for any record must be refused before a byte is copied,
// so the claim is never read.  The count is high enough never to reach 0.
struct ClaimedRecord {
    unsigned char area[8] = {};
    VexaString record;
    explicit ClaimedRecord(uint32_t length, uint32_t encoding = VEXA_ENC_UTF8)
        : record{1000, area, int32_t(length + 5), length, encoding} {}
    VexaString *get() { return &record; }
};

}  // namespace strfunc_test
