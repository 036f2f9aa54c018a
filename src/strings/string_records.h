// String records: reference-counted, immutable while shared, tagged with a
// text encoding.  The null pointer is the empty string.
//
// Every function here that returns a VexaString* returns a new reference
// the caller drops with RuntimeUnlockString; arguments are borrowed unless
// a function says it works on a slot (a VexaString** that owns one
// reference and may be replaced).  The runtime entry points themselves are
// declared in sdk/vexa.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "strings/string_blocks.h"
#include "strings/utf8_codec.h"
#include "vexa.h"

namespace vexa {

// --- records ------------------------------------------------------------

// The longest text a record can hold: its block (header, spare byte, length
// byte, text, four zero bytes) must have a size the allocator can be asked
// for.  Creating a longer record fails as an allocation failure does.
constexpr uint32_t kMaxStringLength =
    uint32_t((SIZE_MAX < UINT32_MAX ? SIZE_MAX : UINT32_MAX) - (sizeof(VexaString) + 1 + 1 + 4));

// A new record holding a copy of the bytes (zeros when `bytes` is null);
// null for 0 bytes, and null when the record cannot be had.
VexaString *StringCreate(const void *bytes, uint32_t length, uint32_t encoding = VEXA_ENC_UNKNOWN);
// A shared constant record of the one 7-bit `byte` tagged ASCII or UTF-8
// (a new reference); null for other bytes and encodings.
VexaString *SharedOneByteString(unsigned char byte, uint32_t encoding);
// Whether s is one of those shared records.
bool IsSharedOneByteString(const VexaString *s);
// *slot, one of those shared records, becomes the shared record of `byte`
// in `encoding` (the references moved along); false, nothing changed, when
// there is none.
bool MoveToSharedOneByteString(VexaString **slot, unsigned char byte, uint32_t encoding);
// A new string holding a's bytes then b's, tagged `encoding`; null when both
// are empty or together too long for a record.
VexaString *StringCreateJoined(const unsigned char *a, uint32_t la, const unsigned char *b, uint32_t lb,
                               uint32_t encoding);
// A UTF-16 record of `count` code units.
VexaString *StringCreateWide(const uint16_t *units, uint32_t count);

// The bytes of the text (zero-terminated); a static empty text for null.
inline const char *StringBytes(const VexaString *s) {
    return s ? reinterpret_cast<const char *>(s->text + 1) : "";
}
inline uint32_t StringLength(const VexaString *s) { return s ? s->length : 0; }
// The encoding field; the empty string counts as ASCII.
inline uint32_t StringEncoding(const VexaString *s) { return s ? s->encoding : VEXA_ENC_ASCII; }

// Stores `value` in `*slot` with one reference, dropping the old value.
void StringAssign(VexaString **slot, VexaString *value);
// Writes `length` bytes of text in `encoding` over the record `s`, when
// nothing else holds it (a count of one) and it holds `length` bytes
// already; false, with nothing changed, otherwise.  `bytes` must not lie
// in `s`.
bool StringOverwrite(VexaString *s, const void *bytes, uint32_t length, uint32_t encoding);

// The record's layout, for the few places that grow text in place.
namespace records {
// Header, one spare byte to put the text on an even address, the length
// byte, the text, four zero bytes.  Only for lengths up to kMaxStringLength:
// beyond it the sum wraps.
constexpr size_t BlockSize(uint32_t length) { return sizeof(VexaString) + 1 + 1 + size_t(length) + 4; }
static_assert(BlockSize(0) == VEXA_STRING_OVERHEAD, "compiled code grows records by this layout");

inline void SetLength(VexaString *s, uint32_t length) {
    s->length = length;
    s->allocatedSize = int32_t(length + 5);
    s->text[0] = static_cast<unsigned char>(length > 255 ? 255 : length);
    std::memset(s->text + 1 + length, 0, 4);
}

// The longest text the record's block holds: the room appending left
// (allocatedSize, less the terminator and length byte), never below the
// length.  A record made to its length has allocatedSize = length + 5.
inline uint32_t RoomOf(const VexaString *s) {
    if (s->allocatedSize < 5) return s->length;
    uint32_t room = uint32_t(s->allocatedSize) - 5;
    return room > s->length ? room : s->length;
}

// The size the record's block was allocated with (the size class of a
// recycled block).
inline size_t BlockOf(const VexaString *s) { return BlockSize(RoomOf(s)); }

// Appends to `s`, which the caller's slot alone holds, in the block it has
// when that holds the bytes: true; otherwise false, unchanged.  The
// allocator, which the string lock guards, has nothing to do, and a record
// whose only reference is the caller's is no other thread's to read: a
// builder's appends mostly end here, often of one character, which is not
// worth the C library's copy.  `bytes` must not lie in `s`.
inline bool AppendInPlace(VexaString *s, const void *bytes, uint32_t count) {
    uint32_t oldLength = s->length, length = oldLength + count;
    uint32_t room = RoomOf(s);
    if (length > room && !RecycledBlockHolds(BlockSize(room), BlockSize(length))) return false;
    unsigned char *to = s->text + 1 + oldLength;
    auto *from = static_cast<const unsigned char *>(bytes);
    if (count == 1) {
        *to = *from;
    } else {
        std::memcpy(to, from, count);
    }
    SetLength(s, length);
    if (room > length) s->allocatedSize = int32_t(room + 5);
    return true;
}
}  // namespace records

// Owns one reference and drops it when it goes away.
class StringRef {
public:
    StringRef() = default;
    explicit StringRef(VexaString *owned) : s_(owned) {}  // takes over `owned`
    static StringRef Borrow(VexaString *s) { return StringRef(RuntimeLockString(s)); }
    ~StringRef() { RuntimeUnlockString(s_); }
    StringRef(StringRef &&other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    StringRef &operator=(StringRef &&other) noexcept {
        if (this != &other) {
            RuntimeUnlockString(s_);
            s_ = std::exchange(other.s_, nullptr);
        }
        return *this;
    }
    StringRef(const StringRef &) = delete;
    StringRef &operator=(const StringRef &) = delete;

    VexaString *get() const { return s_; }
    VexaString **slot() { return &s_; }
    VexaString *release() { return std::exchange(s_, nullptr); }

private:
    VexaString *s_ = nullptr;
};

// --- cutting (zero-based, in bytes; the result keeps the encoding) -------
VexaString *StringPrefix(VexaString *s, int32_t n);
VexaString *StringSuffix(VexaString *s, int32_t n);
VexaString *StringMiddle(VexaString *s, int32_t start);
VexaString *StringMiddle(VexaString *s, int32_t start, int32_t count);

// --- building (on a slot; the record grows in place when not shared) ----
void StringAppendCString(VexaString **slot, const char *bytes);
void StringAppendString(VexaString **slot, VexaString *s);
void StringAppendByte(VexaString **slot, unsigned char byte);
// Appends `count` bytes (not lying in the slot's record) and tags the
// result `encoding`: in place when the slot alone holds its record and the
// block has room, else grown or copied as every append is.  An empty slot
// gets a record with room for `roomIfNew` bytes of text when that is more.
void StringAppendBytes(VexaString **slot, const void *bytes, uint32_t count, uint32_t encoding,
                       uint32_t roomIfNew = 0);
// The room a String built by appending gets at its first move (and a
// builder's first record): a line of text.
constexpr uint32_t kBuilderRoom = 64;

// Writable byte `pos` of the slot's string: a private copy is made first
// when the record is shared.  Out of range gives the runtime error report
// and a scratch byte.
unsigned char *StringWritableByte(VexaString **slot, int32_t pos);

// --- encodings ---------------------------------------------------------
inline bool IsUTF16Family(uint32_t encoding) { return encoding >= 0x0100 && encoding <= 0x01FF; }

// The ANSI code page coded as an encoding (code page - 0x10000).
uint32_t SystemEncoding();

// How two encodings join without converting.  The plain form answers
// VEXA_ENC_UNKNOWN when the bytes cannot be joined as they are; the target
// form then names the encoding to convert to.
uint32_t JoinEncodings(uint32_t left, uint32_t right);
uint32_t JoinTargetEncodings(uint32_t left, uint32_t right);

// Brings two strings to their common encoding and answers it.  Both slots
// own a reference; an operand that needs converting is replaced by its
// converted copy.
uint32_t CommonEncoding(VexaString **s1, VexaString **s2);

// `s` converted to `encoding` (shared when it already has it); the empty
// string when the conversion fails.  The one gateway between encodings.
VexaString *ConvertString(VexaString *s, uint32_t encoding);
VexaString *StringToUTF16(VexaString *s);
VexaString *StringToUTF8(VexaString *s);
// True for the empty string, false for UTF-16, else no byte above 0x7F.
bool StringIs7Bit(VexaString *s);
// The UTF-16 code units of a kEncodingUTF16 string (zero-terminated); a
// static empty text for null; the runtime error report for other encodings.
const uint16_t *StringUTF16Text(VexaString *s);
inline uint32_t StringUnitCount(const VexaString *s) { return StringLength(s) / 2; }

// The lock count of a buffer made by StringToWString; 0 once it is freed
// or for any other address.
int32_t WideStringLocks(const uint16_t *buffer);

// --- comparing ------------------------------------------------------------

// Byte comparisons (negative, zero, positive).  The no-case form folds with
// the runtime's case-fold table; it is the comparison used for names of
// classes, properties, methods and the keys of the runtime's own tables.
int StringCompareBytes(VexaString *a, VexaString *b);
// Through UTF-16 by the user default locale (CompareStringW), -1/0/1.
int CompareInLocale(VexaString *a, VexaString *b, bool ignoreCase);
int StringCompareBytesNoCase(VexaString *a, VexaString *b);
inline bool StringEqualsNoCase(VexaString *a, VexaString *b) { return StringCompareBytesNoCase(a, b) == 0; }
// The same comparison against a C string (taken as ASCII).
bool StringEqualsNoCase(VexaString *a, const char *b);

// String records alive now (made and not yet freed), for the report of
// what a program leaves behind at exit.
uint32_t LiveStringRecords();
// When set, every record made from then on is entered here and leaves when
// freed (the exit report's view of the strings a run made).
extern std::unordered_set<VexaString *> *gTrackedStringRecords;

}  // namespace vexa
