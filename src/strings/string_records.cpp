// String records: creation, reference counts, cutting, building and the
// entry points that move strings in and out of C, Pascal, type-code and
// structure form.
#include "strings/string_records.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "process/report.h"
#include "process/state.h"
#include "strings/string_blocks.h"

namespace vexa {

namespace {
constexpr uint32_t kHeaderSize = sizeof(VexaString);
static_assert(kHeaderSize == 20, "string record header is five words");
constexpr const char *kSource = "Common/RuntimeStringFoundation";

unsigned char gEmptyText[2] = {0, 0};  // length byte, then the terminator
unsigned char gScratchByte;

using records::BlockSize;
using records::BlockOf;
using records::RoomOf;
using records::SetLength;
static_assert(BlockSize(kMaxStringLength) > kMaxStringLength, "the longest record's block size wraps");

unsigned char *TextAreaOf(unsigned char *block) {
    unsigned char *area = block + kHeaderSize;
    if ((reinterpret_cast<uintptr_t>(area + 1) & 1) != 0) ++area;
    return area;
}

unsigned char *MutableBytes(VexaString *s) { return s->text + 1; }

// Stores `value` (a reference the caller hands over) in the slot and drops
// the slot's old value.
void Replace(VexaString **slot, VexaString *value) {
    VexaString *old;
    {
        StringLockGuard guard;
        old = *slot;
        *slot = value;
    }
    RuntimeUnlockString(old);
}

// A record of old bytes followed by new ones, grown in place when the slot
// holds the only reference (builders append often) and the new bytes are
// not its own.
VexaString *NewRecord(uint32_t length, uint32_t encoding, uint32_t room = 0);

void AppendRaw(VexaString **slot, const void *bytes, uint32_t count, uint32_t encoding, uint32_t roomIfNew = 0) {
    VexaString *old = *slot;
    if (count == 0) return;
    uint32_t oldLength = StringLength(old);
    // Too long for a record: the slot stays as it is, as when memory runs out.
    if (uint64_t(oldLength) + count > kMaxStringLength) return;
    uint32_t length = oldLength + count;
    auto *from = static_cast<const unsigned char *>(bytes);
    auto *oldBlock = reinterpret_cast<const unsigned char *>(old);
    bool fromOwnText = old && from >= oldBlock && from < oldBlock + BlockSize(oldLength);
    if (old && old->refCount == 1 && !fromOwnText) {
        if (records::AppendInPlace(old, bytes, count)) {
            old->encoding = encoding;
            return;
        }
        StringLockGuard guard;
        size_t oldOffset = size_t(old->text - reinterpret_cast<unsigned char *>(old));
        // The block grows with room for more (kept in allocatedSize): by
        // half again for a heap block, to twice the text and at least a
        // line's worth for a recycled one (filling its size class), so a
        // String built by appending is copied a bounded number of times
        // per byte, not once per append.
        uint32_t room = RoomOf(old);
        uint32_t capacity = room;
        unsigned char *block = reinterpret_cast<unsigned char *>(old);
        if (length > room) {
            uint64_t grown = BlockSize(oldLength) > kLargestRecycledStringBlock
                                 ? uint64_t(oldLength) + oldLength / 2
                                 : (oldLength < kBuilderRoom / 2 ? kBuilderRoom : uint64_t(oldLength) * 2);
            if (grown > kMaxStringLength) grown = kMaxStringLength;
            capacity = grown > length ? uint32_t(grown) : length;
            if (BlockSize(capacity) <= kLargestRecycledStringBlock)
                capacity = uint32_t((BlockSize(capacity) + kStringBlockGrain - 1) / kStringBlockGrain *
                                    kStringBlockGrain - BlockSize(0));
            block = static_cast<unsigned char *>(
                ResizeStringBlock(old, BlockSize(room), BlockSize(capacity), BlockSize(oldLength)));
        }
        if (!block) return;
        if (gTrackedStringRecords && block != reinterpret_cast<unsigned char *>(old) &&
            gTrackedStringRecords->erase(old))
            gTrackedStringRecords->insert(reinterpret_cast<VexaString *>(block));
        unsigned char *area = TextAreaOf(block);
        if (area != block + oldOffset) std::memmove(area, block + oldOffset, 1 + oldLength);
        auto *s = reinterpret_cast<VexaString *>(block);
        s->text = area;
        std::memcpy(area + 1 + oldLength, bytes, count);
        SetLength(s, length);
        if (capacity > length) s->allocatedSize = int32_t(capacity + 5);
        s->encoding = encoding;
        *slot = s;
        return;
    }
    VexaString *s = old ? StringCreate(nullptr, length, encoding) : NewRecord(length, encoding, roomIfNew);
    if (!s) return;
    if (oldLength) std::memcpy(MutableBytes(s), StringBytes(old), oldLength);
    std::memcpy(MutableBytes(s) + oldLength, bytes, count);
    Replace(slot, s);
}

// A record of `count` bytes of `s` from `start`; `s` itself when that is
// all of it.
VexaString *Cut(VexaString *s, uint32_t start, uint32_t count) {
    if (count == 0) return nullptr;
    if (start == 0 && count == s->length) return RuntimeLockString(s);
    if (count == 1)
        if (VexaString *shared = SharedOneByteString(static_cast<unsigned char>(StringBytes(s)[start]), s->encoding))
            return shared;
    return StringCreate(StringBytes(s) + start, count, s->encoding);
}

}  // namespace

namespace {
// One constant record per 7-bit byte, in the two encodings text is mostly
// tagged with: cutting text one character at a time then makes and frees
// nothing.  Constant records are never freed and never written in place
// (a count above one makes every writer copy first).
struct OneByteRecord {
    VexaString record;
    unsigned char text[6];  // length byte, the byte, four zero bytes
};
struct OneByteTable {
    OneByteRecord ascii[0x80], utf8[0x80];
    constexpr OneByteTable() : ascii{}, utf8{} {
        for (unsigned b = 0; b < 0x80; ++b) {
            Fill(ascii[b], b, VEXA_ENC_ASCII);
            Fill(utf8[b], b, VEXA_ENC_UTF8);
        }
    }
    static constexpr void Fill(OneByteRecord &r, unsigned b, uint32_t encoding) {
        r.record = {VEXA_CONSTANT_REFCOUNT, r.text, 1 + 5, 1, encoding};
        r.text[0] = 1;
        r.text[1] = static_cast<unsigned char>(b);
    }
};
// Built by the compiler: ready before any static constructor cuts text,
// and a cut needs no first-use guard.
constinit OneByteTable gOneByteTable;
}  // namespace

namespace {
// The shared record of `byte` in `encoding` (no reference taken), or null.
VexaString *OneByteRecordOf(unsigned char byte, uint32_t encoding) {
    if (byte >= 0x80 || (encoding != VEXA_ENC_ASCII && encoding != VEXA_ENC_UTF8)) return nullptr;
    return &(encoding == VEXA_ENC_ASCII ? gOneByteTable.ascii[byte] : gOneByteTable.utf8[byte]).record;
}
}  // namespace

VexaString *SharedOneByteString(unsigned char byte, uint32_t encoding) {
    return RuntimeLockString(OneByteRecordOf(byte, encoding));
}

bool IsSharedOneByteString(const VexaString *s) {
    auto at = reinterpret_cast<uintptr_t>(s), table = reinterpret_cast<uintptr_t>(&gOneByteTable);
    return at - table < sizeof gOneByteTable;
}

bool MoveToSharedOneByteString(VexaString **slot, unsigned char byte, uint32_t encoding) {
    VexaString *next = OneByteRecordOf(byte, encoding);
    if (!next) return false;
    // Both are constants: their counts only move, and never reach zero.
    ++next->refCount;
    --(*slot)->refCount;
    *slot = next;
    return true;
}

std::unordered_set<VexaString *> *gTrackedStringRecords;

namespace {
// Counted by the thread that owns the string blocks' private lists without
// the lock, by the others under it.  A record freed on another thread than
// the one that made it moves one count down and the other up: the sum, in
// 32-bit arithmetic, is still the number alive.
uint32_t gOwnLiveRecords;
uint32_t gOtherLiveRecords;

// Whether making or freeing a record on this thread takes the string
// lock: not on the owner thread, unless the records are being tracked.
inline bool RecordsNeedLock() { return gTrackedStringRecords || StringBlocksNeedLock(); }

// A record whose text the caller fills in, with room for `room` bytes of
// text when that is more (a recycled block's whole size class).
VexaString *NewRecord(uint32_t length, uint32_t encoding, uint32_t room) {
    // A length whose block size cannot be represented is refused like a
    // failed allocation.
    if (length > kMaxStringLength) return nullptr;
    if (room <= length || room > kMaxStringLength) room = length;
    else if (BlockSize(room) <= kLargestRecycledStringBlock)
        room = uint32_t((BlockSize(room) + kStringBlockGrain - 1) / kStringBlockGrain * kStringBlockGrain - BlockSize(0));
    unsigned char *block;
    if (!RecordsNeedLock()) {
        block = static_cast<unsigned char *>(AllocateStringBlock(BlockSize(room)));
        if (!block) return nullptr;
        ++gOwnLiveRecords;
    } else {
        StringLockGuard guard;
        block = static_cast<unsigned char *>(AllocateStringBlock(BlockSize(room)));
        if (block) {
            if (StringBlocksNeedLock()) ++gOtherLiveRecords;
            else ++gOwnLiveRecords;
            if (gTrackedStringRecords) gTrackedStringRecords->insert(reinterpret_cast<VexaString *>(block));
        }
    }
    if (!block) return nullptr;
    auto *s = reinterpret_cast<VexaString *>(block);
    s->refCount = 1;
    s->text = TextAreaOf(block);
    s->encoding = encoding;
    SetLength(s, length);
    if (room > length) s->allocatedSize = int32_t(room + 5);
    return s;
}

// Most joined texts are short: copying them inline beats a call into the
// C library's memcpy.  Up to 32 bytes: a head and a tail piece that
// overlap in the middle, no loop.  The two areas never overlap.
template <typename Word>
inline void CopyHeadAndTail(unsigned char *to, const unsigned char *from, uint32_t n) {
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}
struct Bytes16 {
    uint64_t lo, hi;
};
inline void CopyBytes(unsigned char *to, const unsigned char *from, uint32_t n) {
    if (n > 32) std::memcpy(to, from, n);
    else if (n >= 16) CopyHeadAndTail<Bytes16>(to, from, n);
    else if (n >= 8) CopyHeadAndTail<uint64_t>(to, from, n);
    else if (n >= 4) CopyHeadAndTail<uint32_t>(to, from, n);
    else if (n >= 2) CopyHeadAndTail<uint16_t>(to, from, n);
    else if (n == 1) *to = *from;
}
}  // namespace

uint32_t LiveStringRecords() {
    StringLockGuard guard;
    return gOwnLiveRecords + gOtherLiveRecords;
}

VexaString *StringCreate(const void *bytes, uint32_t length, uint32_t encoding) {
    if (length == 0) return nullptr;
    VexaString *s = NewRecord(length, encoding);
    if (!s) return nullptr;
    if (bytes) CopyBytes(s->text + 1, static_cast<const unsigned char *>(bytes), length);
    else std::memset(s->text + 1, 0, length);
    return s;
}

VexaString *StringCreateJoined(const unsigned char *a, uint32_t la, const unsigned char *b, uint32_t lb,
                               uint32_t encoding) {
    if (la + uint64_t(lb) == 0 || la + uint64_t(lb) > kMaxStringLength) return nullptr;
    VexaString *s = NewRecord(la + lb, encoding);
    if (!s) return nullptr;
    CopyBytes(s->text + 1, a, la);
    CopyBytes(s->text + 1 + la, b, lb);
    return s;
}

VexaString *StringCreateWide(const uint16_t *units, uint32_t count) {
    if (count > kMaxStringLength / 2) return nullptr;  // the doubled count would not fit
    return StringCreate(units, count * 2, VEXA_ENC_UTF16);
}

bool StringOverwrite(VexaString *s, const void *bytes, uint32_t length, uint32_t encoding) {
    // The same length only: the block, its size and its room stay as they were.
    if (!s || s->refCount != 1 || length == 0 || length != s->length) return false;
    ForgetTextPositionIn(s, BlockSize(length));
    CopyBytes(MutableBytes(s), static_cast<const unsigned char *>(bytes), length);
    s->encoding = encoding;
    return true;
}

void StringAssign(VexaString **slot, VexaString *value) {
    if (*slot == value) return;
    Replace(slot, RuntimeLockString(value));
}

// --- cutting ---------------------------------------------------------------

VexaString *StringPrefix(VexaString *s, int32_t n) {
    if (!s || n <= 0) return nullptr;
    return Cut(s, 0, uint32_t(n) < s->length ? uint32_t(n) : s->length);
}

VexaString *StringSuffix(VexaString *s, int32_t n) {
    if (!s || n < 1) return nullptr;
    if (uint32_t(n) >= s->length) return RuntimeLockString(s);
    return Cut(s, s->length - uint32_t(n), uint32_t(n));
}

VexaString *StringMiddle(VexaString *s, int32_t start) {
    if (!s) return nullptr;
    if (start < 0) start = 0;
    if (uint32_t(start) >= s->length) return nullptr;
    return Cut(s, uint32_t(start), s->length - uint32_t(start));
}

VexaString *StringMiddle(VexaString *s, int32_t start, int32_t count) {
    if (!s) return nullptr;
    if (start < 0) {
        // The part before position 0 is taken from the count.
        count = int64_t(count) + start < INT32_MIN ? INT32_MIN : count + start;
        start = 0;
    }
    if (count <= 0 || uint32_t(start) >= s->length) return nullptr;
    uint32_t available = s->length - uint32_t(start);
    return Cut(s, uint32_t(start), uint32_t(count) < available ? uint32_t(count) : available);
}

// --- building --------------------------------------------------------------

void StringAppendCString(VexaString **slot, const char *bytes) {
    if (!bytes || !*bytes) return;
    AppendRaw(slot, bytes, uint32_t(std::strlen(bytes)), StringEncoding(*slot));
}

void StringAppendString(VexaString **slot, VexaString *s) {
    if (!s) return;
    VexaString *left = *slot;
    if (!left) {
        StringAssign(slot, s);
        return;
    }
    if (left->encoding == s->encoding) {
        AppendRaw(slot, StringBytes(s), s->length, left->encoding);
        return;
    }
    Replace(slot, RuntimeAddString(left, s));
}

void StringAppendBytes(VexaString **slot, const void *bytes, uint32_t count, uint32_t encoding, uint32_t roomIfNew) {
    AppendRaw(slot, bytes, count, encoding, roomIfNew);
}

void StringAppendByte(VexaString **slot, unsigned char byte) {
    uint32_t old = StringEncoding(*slot);
    uint32_t encoding = VEXA_ENC_UNKNOWN;
    if (byte < 0x80) {
        if (!*slot || old == VEXA_ENC_ASCII) encoding = VEXA_ENC_ASCII;
        else if (old == VEXA_ENC_UTF8) encoding = VEXA_ENC_UTF8;
        else if (IsUTF16Family(old)) encoding = VEXA_ENC_UNKNOWN;
        else encoding = old;
    }
    AppendRaw(slot, &byte, 1, encoding);
}

unsigned char *StringWritableByte(VexaString **slot, int32_t pos) {
    VexaString *s = *slot;
    if (!s) {
        if (pos != 0) FailedAssertion(kSource, 0, "not pos");
        gScratchByte = 0;
        return &gScratchByte;
    }
    if (pos < 0 || uint32_t(pos) >= s->length) {
        FailedAssertion(kSource, 0, "not (pos < 0 || pos >= Length())");
        return &gScratchByte;
    }
    if (s->refCount != 1) {
        s = StringCreate(StringBytes(s), s->length, s->encoding);
        Replace(slot, s);
    }
    ForgetTextPositionIn(s, BlockSize(s->length));
    return MutableBytes(s) + pos;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *RuntimeLockString(VexaString *s) {
    if (s) ++s->refCount;
    return s;
}

void RuntimeUnlockString(VexaString *s) {
    if (!s) return;
    // A count that stays above zero only moves, as RuntimeLockString moves
    // it, without the lock: the lock guards the blocks, which only the last
    // release touches.  Compiled code drops a string reference at nearly
    // every assignment.
    if (s->refCount > 1) {
        --s->refCount;
        return;
    }
    if (!RecordsNeedLock()) {
        if (--s->refCount == 0) {
            FreeStringBlock(s, BlockOf(s));
            --gOwnLiveRecords;
        }
        return;
    }
    StringLockGuard guard;
    if (--s->refCount == 0) {
        if (gTrackedStringRecords) gTrackedStringRecords->erase(s);
        FreeStringBlock(s, BlockOf(s));
        if (StringBlocksNeedLock()) --gOtherLiveRecords;
        else --gOwnLiveRecords;
    }
}

void RuntimeLockUnlockStrings(VexaString *newValue, VexaString *oldValue) {
    if (newValue == oldValue) return;
    RuntimeLockString(newValue);
    RuntimeUnlockString(oldValue);
}

// Compiled code's s = s + piece: a builder's append (the slot holding the
// only reference, a piece of the same encoding) is done here at once.
void RuntimeAppendString(VexaString **slot, VexaString *s) {
    VexaString *left = *slot;
    if (s && left && left != s && left->refCount == 1 && left->encoding == s->encoding &&
        records::AppendInPlace(left, StringBytes(s), s->length))
        return;
    StringAppendString(slot, s);
}

}  // extern "C"

namespace {
// The join of two texts of different encodings, both first converted to
// the one they share.
__attribute__((noinline)) VexaString *AddConverted(VexaString *a, VexaString *b) {
    StringRef left = StringRef::Borrow(a), right = StringRef::Borrow(b);
    uint32_t encoding = CommonEncoding(left.slot(), right.slot());
    a = left.get();
    b = right.get();
    return StringCreateJoined(reinterpret_cast<const unsigned char *>(StringBytes(a)), StringLength(a),
                              reinterpret_cast<const unsigned char *>(StringBytes(b)), StringLength(b), encoding);
}
}  // namespace

extern "C" {

VexaString *RuntimeAddString(VexaString *a, VexaString *b) {
    if (!b) return RuntimeLockString(a);
    if (!a) return RuntimeLockString(b);
    if (a->encoding != b->encoding) return AddConverted(a, b);
    return StringCreateJoined(a->text + 1, a->length, b->text + 1, b->length, a->encoding);
}

VexaString *StringFromCString(const char *bytes) {
    if (!bytes) return nullptr;
    return StringCreate(bytes, uint32_t(std::strlen(bytes)), VEXA_ENC_ASCII);
}

VexaString *StringFromPString(const unsigned char *pascal) {
    if (!pascal) return nullptr;
    return StringCreate(pascal + 1, pascal[0], VEXA_ENC_ASCII);
}

VexaString *StringFromWString(const uint16_t *units) {
    if (!units) return nullptr;
    uint32_t count = 0;
    while (units[count]) ++count;
    return StringCreateWide(units, count);
}

VexaString *StringFromOSType(uint32_t type) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(type >> 24),
                                    static_cast<unsigned char>(type >> 16),
                                    static_cast<unsigned char>(type >> 8),
                                    static_cast<unsigned char>(type)};
    return StringCreate(bytes, 4, VEXA_ENC_MACROMAN);
}

const char *StringToCString(VexaString *s) {
    return s ? reinterpret_cast<const char *>(s->text + 1) : reinterpret_cast<const char *>(gEmptyText + 1);
}
const char *StringGetCString(VexaString *s) { return StringToCString(s); }

const unsigned char *StringToPString(VexaString *s) { return s ? s->text : gEmptyText; }
const unsigned char *StringGetPString(VexaString *s) { return StringToPString(s); }

uint32_t StringToOSType(VexaString *s) {
    if (!s) return 0x3F3F3F3Fu;  // "????"
    StringRef roman(ConvertString(s, VEXA_ENC_MACROMAN));
    unsigned char bytes[4] = {0, 0, 0, 0};
    uint32_t n = StringLength(roman.get());
    std::memcpy(bytes, StringBytes(roman.get()), n < 4 ? n : 4);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

VexaString *RuntimeGetStructureString(const void *base, int32_t offset, int32_t fieldLength) {
    if (!base || fieldLength <= 0) return nullptr;
    auto *field = static_cast<const unsigned char *>(base) + offset;
    uint32_t length = uint32_t(fieldLength);
    while (length > 0 && field[length - 1] == 0) --length;
    return StringCreate(field, length, VEXA_ENC_UNKNOWN);
}

void RuntimeSetStructureString(void *base, int32_t offset, int32_t fieldLength, VexaString *s) {
    if (fieldLength == 0) return;
    if (offset < 0) {
        FailedAssertion(kSource, 0, "offset >= 0");
        return;
    }
    if (!base) {
        FailedAssertion(kSource, 0, "buf");
        return;
    }
    if (fieldLength < 0) return;
    auto *field = static_cast<unsigned char *>(base) + offset;
    uint32_t length = uint32_t(fieldLength);
    uint32_t n = StringLength(s) < length ? StringLength(s) : length;
    std::memcpy(field, StringBytes(s), n);
    std::memset(field + n, 0, length - n);
}

VexaString *RuntimeGetStructureContents(const void *base, int32_t length) {
    if (!base || length <= 0) return nullptr;
    return StringCreate(base, uint32_t(length), VEXA_ENC_UNKNOWN);
}

VexaString *VEXABuildString(const void *bytes, uint32_t length) {
    return StringCreate(bytes, length, VEXA_ENC_UNKNOWN);
}

VexaString *VEXABuildStringWithEncoding(const void *bytes, uint32_t length, uint32_t encoding) {
    return StringCreate(bytes, length, encoding);
}

uint32_t VEXAGetStringEncoding(VexaString *s) { return StringEncoding(s); }

void VEXASetStringEncoding(VexaString *s, uint32_t encoding) {
    if (s) s->encoding = encoding;
}

VexaString *VEXAConvertString(VexaString *s, uint32_t encoding) { return ConvertString(s, encoding); }

}
