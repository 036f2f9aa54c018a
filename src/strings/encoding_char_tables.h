// Per-encoding character tables for text that is neither UTF-8, UTF-16 nor
// ASCII: which bytes lead a two-byte character, byte case maps, white space
// and an ordering rank.  Built on first use and kept for the process.
#pragma once
#include <cstdint>

namespace vexa {

struct CharTable {
    uint32_t encoding;
    uint32_t codePage;  // 0 when the system cannot convert the encoding
    bool hasLeadBytes;  // a double-byte code page
    bool leadByte[256];
    // Single-byte characters only: a lead byte maps to itself.
    uint8_t upper[256];
    uint8_t lower[256];
    bool space[256];
    uint8_t order[256];  // rank of each byte in the locale's order
};

// The table of `encoding`; kEncodingUnknown means the system encoding.
// ASCII gets a table of its own with a-z/A-Z as the only letters.
const CharTable &CharTableFor(uint32_t encoding);

// Byte length of the character starting at `pos` (1 or 2; never past `end`).
inline uint32_t CharLengthAt(const CharTable &t, const unsigned char *text, uint32_t pos, uint32_t end) {
    return (t.leadByte[text[pos]] && pos + 1 < end) ? 2 : 1;
}

// Whether a code point is in the runtime's Unicode white-space set.
bool IsUnicodeSpace(uint32_t cp);

}  // namespace vexa
