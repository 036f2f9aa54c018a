// The runtime's list of text encodings (the members of the Encodings
// module) and the mapping from encoding codes to Windows code pages.
#pragma once
#include <cstdint>

namespace vexa {

// Pseudo code pages of the encodings the runtime converts itself.
inline constexpr uint32_t kCodePageNone = 0;
inline constexpr uint32_t kCodePageUTF16 = 1200;
inline constexpr uint32_t kCodePageShiftJIS = 932;
inline constexpr uint32_t kCodePageEUCJP = 900000;
inline constexpr uint32_t kCodePageISO2022JP = 900001;

inline constexpr uint32_t kEncodingBaseUnicode = 0x0100;
inline constexpr uint32_t kEncodingISO2022JP = 0x0820;
inline constexpr uint32_t kEncodingEUCJP = 0x0920;
inline constexpr uint32_t kEncodingShiftJIS = 0x0A01;

// Marks the one entry whose code is only known at run time.
inline constexpr uint32_t kEncodingSystemPlaceholder = 0xFFFFFFFFu;

struct EncodingEntry {
    const char *member;        // the Encodings property
    uint32_t code;             // what strings are tagged with
    uint32_t format;           // for the Unicode base
    uint32_t codePage;         // 0: none; the ASCII and system rows are resolved at run time
    const char *internetName;  // null: none
};

inline constexpr int kEncodingEntryCount = 92;
// Entry n of the list is kEncodingEntries[n - 1].
extern const EncodingEntry kEncodingEntries[kEncodingEntryCount];

// The code an entry's object carries (the system row resolved).
uint32_t EntryCode(int n);

// The code and format split the way TextEncoding objects hold them.
inline bool IsUnicodeBase(uint32_t base) { return base == 0x0100 || base == 0x0103; }
inline uint32_t FormatOfCode(uint32_t code) { return (code >> 26) & 3; }

// The code page that converts text of `code`; `format` overrides the
// format bits of the code (TextEncoding objects keep it apart).  0: none.
uint32_t CodePageOf(uint32_t code);
uint32_t CodePageOf(uint32_t code, uint32_t format);

}  // namespace vexa
