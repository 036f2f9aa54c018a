// Character tables, one per encoding, in a 1024-bucket hash keyed by
// (encoding x 13) mod 1024.  Case maps and white space are derived through
// the code page's own UTF-16 mapping and the runtime's Unicode case table,
// so a table is right for its code page whatever the thread's ANSI page is.
#include "strings/encoding_char_tables.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "platform/platform_text.h"
#include "strings/string_case_table.h"
#include "strings/encoding_table.h"
#include "strings/string_records.h"

namespace vexa {

bool IsUnicodeSpace(uint32_t cp) {
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0) return true;
    if (cp < 0x1680) return false;
    if (cp >= 0x2000 && cp <= 0x200A) return true;
    switch (cp) {
        case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return false;
    }
}

namespace {

struct Node {
    CharTable table;
    Node *next;
};
Node *gBuckets[1024];

inline uint32_t Bucket(uint32_t encoding) { return (encoding * 13u) % 1024u; }

void FillIdentity(CharTable &t) {
    for (int i = 0; i < 256; ++i) {
        t.leadByte[i] = false;
        t.upper[i] = t.lower[i] = t.order[i] = uint8_t(i);
        t.space[i] = false;
    }
}

void FillAscii(CharTable &t) {
    FillIdentity(t);
    for (int c = 'a'; c <= 'z'; ++c) {
        t.upper[c] = uint8_t(c - 32);
        t.lower[c - 32] = uint8_t(c);
    }
    for (int c = 9; c <= 13; ++c) t.space[c] = true;
    t.space[32] = true;
}

// The byte's UTF-16 unit in the code page, or 0 when it has none.
char16_t UnitOf(uint32_t codePage, uint8_t byte) {
    std::u16string out;
    if (!platform::BytesToUtf16(codePage, &byte, 1, out) || out.size() != 1) return 0;
    return out[0];
}

// The single byte a unit maps back to, or -1.
int ByteOf(uint32_t codePage, char16_t unit) {
    std::string out;
    if (!platform::Utf16ToBytes(codePage, &unit, 1, out) || out.size() != 1) return -1;
    return uint8_t(out[0]);
}

// EUC-JP is converted by the runtime itself, so Windows knows nothing of
// its lead bytes: two-byte characters start at 0x8E (half-width kana) and
// 0xA1-0xFE; 0x8F starts the three-byte JIS X 0212 row, counted here as a
// two-byte character followed by one byte.
void FillEucJp(CharTable &t) {
    FillAscii(t);
    t.hasLeadBytes = true;
    t.leadByte[0x8E] = t.leadByte[0x8F] = true;
    for (int b = 0xA1; b <= 0xFE; ++b) t.leadByte[b] = true;
}

void FillFromCodePage(CharTable &t) {
    FillIdentity(t);
    uint32_t cp = t.codePage;
    if (cp == kCodePageEUCJP) return FillEucJp(t);
    if (cp == 0 || cp == kCodePageUTF16 || cp == 65001) return;
    char16_t units[256];
    for (int b = 0; b < 256; ++b) {
        t.leadByte[b] = platform::IsLeadByte(cp, uint8_t(b));
        if (t.leadByte[b]) t.hasLeadBytes = true;
        units[b] = t.leadByte[b] ? 0 : UnitOf(cp, uint8_t(b));
    }
    for (int b = 0; b < 256; ++b) {
        char16_t u = units[b];
        if (u == 0) continue;
        t.space[b] = IsUnicodeSpace(u);
        // Only a mapping that comes back to the same character is kept.
        char16_t up = UnicodeUpper(u), low = UnicodeLower(u);
        int ub = up != u ? ByteOf(cp, up) : -1, lb = low != u ? ByteOf(cp, low) : -1;
        if (ub >= 0 && units[ub] == up) t.upper[b] = uint8_t(ub);
        if (lb >= 0 && units[lb] == low) t.lower[b] = uint8_t(lb);
    }
    // Ordering: the single-byte characters sorted by the locale; bytes that
    // are no character of their own keep their byte order behind them.
    uint8_t bytes[256];
    for (int b = 0; b < 256; ++b) bytes[b] = uint8_t(b);
    std::stable_sort(bytes, bytes + 256, [&](uint8_t x, uint8_t y) {
        char16_t ux = units[x], uy = units[y];
        if (!ux || !uy) return ux && !uy;
        if (ux == uy) return false;
        return platform::CompareTextInLocale(&ux, 1, &uy, 1) == platform::TextOrder::Less;
    });
    for (int r = 0; r < 256; ++r) t.order[bytes[r]] = uint8_t(r);
}

}  // namespace

const CharTable &CharTableFor(uint32_t encoding) {
    if (encoding == VEXA_ENC_UNKNOWN) encoding = SystemEncoding();
    uint32_t bucket = Bucket(encoding);
    for (Node *n = gBuckets[bucket]; n; n = n->next)
        if (n->table.encoding == encoding) return n->table;
    Node *n = new Node{};
    n->table.encoding = encoding;
    if (encoding == VEXA_ENC_ASCII) {
        FillAscii(n->table);
    } else {
        n->table.codePage = CodePageOf(encoding);
        FillFromCodePage(n->table);
    }
    n->next = gBuckets[bucket];
    gBuckets[bucket] = n;
    return n->table;
}

}  // namespace vexa
