/*
 * Creates, reference-counts and compares the runtime's string records. StringCreate allocates one
 * block that holds the header, then a text area with a length byte, the bytes and four zero bytes.
 * RuntimeLockString and RuntimeUnlockString change refCount under StringLockGuard, and the unlock
 * frees the block when the count reaches zero. StringAssign and RuntimeLockUnlockStrings build on
 * that pair to swap references. A null record stands for the empty string throughout: text falls
 * back to gEmptyText, length to zero and encoding to ASCII. Every comparison goes through
 * CompareBytes, which folds case with AsciiUpper when the lengths match and with kCaseFold when
 * they differ.
 */
#include "values/vstring.h"

#include <cstdlib>
#include <cstring>

#include "startup/state.h"

namespace vexa {

namespace {
// The header is the VexaString record itself, and the text area begins right after these bytes in
// the same malloc block.
constexpr uint32_t kHeaderSize = sizeof(VexaString);
static_assert(kHeaderSize == 20, "string record header is five words");

// Stands in for a null record. StringToPString sees a zero length byte, and StringToCString,
// starting one byte in, sees an empty C string.
unsigned char gEmptyText[2] = {0, 0};  // length byte, then the terminator
}  // namespace

VexaString *StringCreate(const void *bytes, uint32_t length, uint32_t encoding) {
    // A zero length gives null, which every accessor here treats as the empty string, so empty
    // texts never allocate.
    if (length == 0) return nullptr;
    // Header, one spare byte to put the text on an even address, the length
    // byte, the text, four zero bytes.
    size_t blockSize = size_t(kHeaderSize) + 1 + 1 + length + 4;
    auto *block = static_cast<unsigned char *>(std::malloc(blockSize));
    if (!block) return nullptr;
    auto *s = reinterpret_cast<VexaString *>(block);
    unsigned char *area = block + kHeaderSize;
    // Shifts the area one byte so that the text at area + 1 sits on an even address. For example,
    // area at 0x1014 makes area + 1 odd, so area moves to 0x1015 and the text starts at 0x1016.
    // The spare byte counted in blockSize pays for this shift.
    if ((reinterpret_cast<uintptr_t>(area + 1) & 1) != 0) ++area;
    s->refCount = 1;
    s->text = area;
    // length + 5 covers the length byte, the text and the four trailing zeros.
    s->allocatedSize = int32_t(length + 5);
    s->length = length;
    s->encoding = encoding;
    // The length byte stops at 255, so StringToPString shows at most 255 bytes of a longer text,
    // while length keeps the full count.
    area[0] = static_cast<unsigned char>(length > 255 ? 255 : length);
    // With null bytes, the result is a zero-filled text of the requested length.
    if (bytes) std::memcpy(area + 1, bytes, length);
    else std::memset(area + 1, 0, length);
    std::memset(area + 1 + length, 0, 4);
    return s;
}

void StringAssign(VexaString **slot, VexaString *value) {
    if (*slot == value) return;
    // The new value gains its reference before it is published in the slot.
    RuntimeLockString(value);
    VexaString *old;
    {
        StringLockGuard guard;
        old = *slot;
        *slot = value;
    }
    // The old value is released after the guarded block, so any free of its memory happens outside
    // the lock.
    RuntimeUnlockString(old);
}

namespace {

// a-z to A-Z, and the Mac Roman upper-case mapping above 0x7F.
struct CaseFoldTable {
    unsigned char map[256];
    constexpr CaseFoldTable() : map() {
        for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 32);
        constexpr unsigned char kHigh[][2] = {
            {0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81},
            {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8}, {0x92, 0xEA},
            {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84}, {0x97, 0xEE}, {0x98, 0xF1},
            {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3},
            {0x9F, 0x86}, {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9}, {0xF5, 0x49},
        };
        for (const auto &pair : kHigh) map[pair[0]] = pair[1];
    }
};
constexpr CaseFoldTable kCaseFold;

// Upper-cases ASCII only: bytes above 0x7F pass through unchanged, unlike with kCaseFold.
inline unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Equal lengths return the difference of the first unequal bytes, while unequal lengths return -1
// or 1, so callers may rely only on the sign.
int CompareBytes(const unsigned char *a, uint32_t la, const unsigned char *b, uint32_t lb, bool fold) {
    if (la == lb) {
        for (uint32_t i = 0; i < la; ++i) {
            unsigned char x = a[i], y = b[i];
            if (fold) {
                // Equal lengths: ASCII-only folding, a zero byte ends the text.
                x = AsciiUpper(x);
                y = AsciiUpper(y);
                if (x != y) return int(x) - int(y);
                // With folding, a shared zero byte ends the comparison as equal, so bytes after an
                // embedded zero are ignored.
                if (x == 0) return 0;
            } else if (x != y) {
                return int(x) - int(y);
            }
        }
        return 0;
    }
    uint32_t n = la < lb ? la : lb;
    for (uint32_t i = 0; i < n; ++i) {
        // Bytes are compared as signed char, so any byte of 0x80 or above counts as negative and
        // sorts before every ASCII byte.
        signed char x = static_cast<signed char>(fold ? kCaseFold.map[a[i]] : a[i]);
        signed char y = static_cast<signed char>(fold ? kCaseFold.map[b[i]] : b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When the common prefix matches, the shorter text comes first: "ab" against "abc" gives -1.
    return la < lb ? -1 : 1;
}

// A null record gets the terminator of gEmptyText, which pairs with StringLength giving 0.
const unsigned char *Bytes(const VexaString *s) { return s ? s->text + 1 : gEmptyText + 1; }

}  // namespace

int StringCompareBytes(VexaString *a, VexaString *b) {
    // The same pointer, including two nulls, is equal without reading any bytes.
    if (a == b) return 0;
    return CompareBytes(Bytes(a), StringLength(a), Bytes(b), StringLength(b), false);
}

int StringCompareBytesNoCase(VexaString *a, VexaString *b) {
    if (a == b) return 0;
    return CompareBytes(Bytes(a), StringLength(a), Bytes(b), StringLength(b), true);
}

bool StringEqualsNoCase(VexaString *a, const char *b) {
    // b is read by strlen, so it must not be null. Unequal lengths never give 0, so only
    // same-length texts can match, and they are folded as ASCII.
    uint32_t lb = uint32_t(std::strlen(b));
    return CompareBytes(Bytes(a), StringLength(a), reinterpret_cast<const unsigned char *>(b), lb, true) == 0;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// Returns s so a caller can take a reference and store it in one expression, as cls->name =
// RuntimeLockString(...) does.
VexaString *RuntimeLockString(VexaString *s) {
    if (s) {
        StringLockGuard guard;
        ++s->refCount;
    }
    return s;
}

void RuntimeUnlockString(VexaString *s) {
    if (!s) return;
    bool release;
    {
        StringLockGuard guard;
        // The decrement and the zero test happen together under the guard, so one caller alone
        // sees the count reach zero.
        release = --s->refCount == 0;
    }
    // The header starts the malloc block, so freeing the record also frees its text.
    if (release) std::free(s);
}

void RuntimeLockUnlockStrings(VexaString *newValue, VexaString *oldValue) {
    // Same record: nothing changes. Otherwise the new record is locked before the old one is
    // released.
    if (newValue == oldValue) return;
    RuntimeLockString(newValue);
    RuntimeUnlockString(oldValue);
}

VexaString *StringFromCString(const char *bytes) {
    if (!bytes) return nullptr;
    // An empty C string has length 0 and so yields null, the empty string.
    return StringCreate(bytes, uint32_t(std::strlen(bytes)), VEXA_ENC_ASCII);
}

const char *StringToCString(VexaString *s) {
    // Skips the length byte, and the zeros that StringCreate wrote after the text end the C
    // string.
    return s ? reinterpret_cast<const char *>(s->text + 1) : reinterpret_cast<const char *>(gEmptyText + 1);
}
const char *StringGetCString(VexaString *s) { return StringToCString(s); }

// The Pascal form starts at the length byte itself.
const unsigned char *StringToPString(VexaString *s) { return s ? s->text : gEmptyText; }
const unsigned char *StringGetPString(VexaString *s) { return StringToPString(s); }

VexaString *VEXABuildString(const void *bytes, uint32_t length) {
    return StringCreate(bytes, length, VEXA_ENC_UNKNOWN);
}

VexaString *VEXABuildStringWithEncoding(const void *bytes, uint32_t length, uint32_t encoding) {
    return StringCreate(bytes, length, encoding);
}

// A null record reports ASCII.
uint32_t VEXAGetStringEncoding(VexaString *s) { return s ? s->encoding : VEXA_ENC_ASCII; }

void VEXASetStringEncoding(VexaString *s, uint32_t encoding) {
    if (s) s->encoding = encoding;
}

}
