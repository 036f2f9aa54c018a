// MemoryBlock: typed values in both byte orders, the bounds rule for owned
// and wrapped blocks, resizing, the string forms, colours, slices,
// comparison and conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/memoryblock.h"
#include "object_test_support.h"
#include "test_numtext_support.h"
#include "strings/string_records.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Owns one reference to a block (nil allowed).
class Block {
public:
    // Takes over a reference the caller already holds, without adding one.
    explicit Block(VexaObject *owned) : o_(owned) {}
    // newMemoryBlock returns nullptr for a negative size, so a Block made this way may hold nil.
    explicit Block(int32_t size) : o_(newMemoryBlock(size)) {}
    // Copying is deleted, since two copies would each unlock the same reference.
    Block(const Block &) = delete;
    ~Block() { RuntimeUnlockObject(o_); }
    VexaObject *get() const { return o_; }
    // The implicit conversion lets a Block be passed straight to the memory functions.
    operator VexaObject *() const { return o_; }
    // Gives the block's own fields, such as littleEndian and owned, for setting and checking.
    MemoryBlockObject *operator->() const { return AsMemoryBlock(o_); }

private:
    VexaObject *o_;
};

// A new owned block holding `bytes`.
VexaObject *Filled(const std::vector<uint8_t> &bytes) {
    VexaObject *o = newMemoryBlock(int32_t(bytes.size()));
    // An empty block has a null data pointer, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(AsMemoryBlock(o)->data, bytes.data(), bytes.size());
    return o;
}

std::vector<uint8_t> BytesOf(VexaObject *o) {
    if (!o) return {};
    MemoryBlockObject *b = AsMemoryBlock(o);
    // A null data pointer, as in a block of size 0, yields an empty vector.
    return b->data ? std::vector<uint8_t>(b->data, b->data + b->size) : std::vector<uint8_t>{};
}

// The text printed on stderr whenever an access falls outside the block.
const std::string kOutOfBounds = "OutOfBoundsException raised\n";
using Bytes = std::vector<uint8_t>;

// --- typed values ---------------------------------------------------------------

struct ValueCase {
    const char *name;
    // Takes the value as 64 bits; each case narrows it to the width its setter takes.
    void (*write)(VexaObject *, int32_t, uint64_t);
    // Widens the getter's result to 64 bits through int64_t, so a signed result such as Int8's -2
    // reads as uint64_t(-2).
    uint64_t (*read)(VexaObject *, int32_t);
    uint64_t value;
    uint64_t readBack;  // what the reading form answers
    // The stored bytes in little-endian order; the big-endian expectation is this list reversed.
    Bytes littleEndianBytes;
};

// Builds the two lambdas: the setter receives type(v), and the getter's result is sign-extended
// through int64_t.
#define VEXA_INT_CASE(name, setter, getter, type, value, back, ...)                                    \
    {name, [](VexaObject *b, int32_t o, uint64_t v) { setter(b, o, type(v)); },                        \
     [](VexaObject *b, int32_t o) { return uint64_t(int64_t(getter(b, o))); }, value, back, __VA_ARGS__}

// Byte stores only the low byte of 0x1FE; Boolean stores any nonzero value as 1; Short and UShort
// share one setter and differ only in how they read 0xFFFE; Single and Double check equality
// instead, so their read answers 1 and the value column is unused.
const ValueCase kValueCases[] = {
    VEXA_INT_CASE("Byte", memorySetByte, memoryGetByte, int32_t, 0x1FE, 0xFE, {0xFE}),
    VEXA_INT_CASE("UInt8", memorySetUInt8, memoryGetUInt8, int32_t, 0xFE, 0xFE, {0xFE}),
    VEXA_INT_CASE("Int8", memorySetInt8, memoryGetInt8, int32_t, 0xFE, uint64_t(-2), {0xFE}),
    VEXA_INT_CASE("Boolean", memorySetBoolean, memoryGetBoolean, int32_t, 7, 1, {0x01}),
    VEXA_INT_CASE("Short", memorySetShort, memoryGetShort, int32_t, 0xFFFE, uint64_t(-2), {0xFE, 0xFF}),
    VEXA_INT_CASE("UShort", memorySetShort, memoryGetUShort, int32_t, 0xFFFE, 0xFFFE, {0xFE, 0xFF}),
    VEXA_INT_CASE("UInt16", memorySetUInt16, memoryGetUInt16, int32_t, 0x1234, 0x1234, {0x34, 0x12}),
    VEXA_INT_CASE("Int16", memorySetInt16, memoryGetInt16, int32_t, 0x8001, uint64_t(-32767), {0x01, 0x80}),
    VEXA_INT_CASE("Long", memorySetLong, memoryGetLong, int32_t, 0x01020304, 0x01020304, {4, 3, 2, 1}),
    VEXA_INT_CASE("LongNegative", memorySetLong, memoryGetLong, int32_t, uint64_t(-2), uint64_t(-2),
                  {0xFE, 0xFF, 0xFF, 0xFF}),
    VEXA_INT_CASE("UInt32", memorySetUInt32, memoryGetUInt32, uint32_t, 0xFFFFFFFE, 0xFFFFFFFE,
                  {0xFE, 0xFF, 0xFF, 0xFF}),
    VEXA_INT_CASE("Int64", memorySetInt64, memoryGetInt64, int64_t, 0x0102030405060708, 0x0102030405060708,
                  {8, 7, 6, 5, 4, 3, 2, 1}),
    VEXA_INT_CASE("UInt64", memorySetUInt64, memoryGetUInt64, uint64_t, 0xF000000000000001, 0xF000000000000001,
                  {1, 0, 0, 0, 0, 0, 0, 0xF0}),
    VEXA_INT_CASE("Currency", memorySetCurrency, memoryGetCurrency, int64_t, 12345, 12345,
                  {0x39, 0x30, 0, 0, 0, 0, 0, 0}),
    {"Single", [](VexaObject *b, int32_t o, uint64_t) { memorySetSingle(b, o, 1.5f); },
     [](VexaObject *b, int32_t o) { return uint64_t(memoryGetSingle(b, o) == 1.5f); }, 0, 1, {0, 0, 0xC0, 0x3F}},
    {"Double", [](VexaObject *b, int32_t o, uint64_t) { memorySetDouble(b, o, -2.0); },
     [](VexaObject *b, int32_t o) { return uint64_t(memoryGetDouble(b, o) == -2.0); }, 0, 1,
     {0, 0, 0, 0, 0, 0, 0, 0xC0}},
};
#undef VEXA_INT_CASE

}  // namespace

// Each value lands at offset 1 of a block one byte longer than it needs, in
// the block's byte order, and reads back; the bytes around stay zero.
TEST(MemoryBlockValues, WriteAndReadInBothByteOrders) {
    for (const ValueCase &c : kValueCases)
        for (bool little : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (little ? " little" : " big"));
            size_t n = c.littleEndianBytes.size();
            // Two extra bytes leave one zero byte on each side, so a write that spills over shows
            // up as a nonzero neighbour.
            Block b(int32_t(n + 2));
            b->littleEndian = little;
            c.write(b, 1, c.value);
            Bytes expected(n + 2, 0);
            // In big-endian order byte i comes from the far end of the little-endian list: Long
            // 0x01020304 is expected as 0,1,2,3,4,0.
            for (size_t i = 0; i < n; ++i) expected[1 + i] = c.littleEndianBytes[little ? i : n - 1 - i];
            EXPECT_EQ(BytesOf(b), expected);
            EXPECT_EQ(c.read(b, 1), c.readBack);
        }
}

// A new block is owned, zero-filled and little-endian, and a negative size yields nil.
TEST(MemoryBlockValues, NewBlockIsZeroFilledLittleEndian) {
    Block b(4);
    EXPECT_TRUE(b->littleEndian);
    EXPECT_TRUE(b->owned);
    EXPECT_EQ(memoryGetLong(b, 0), 0);
    EXPECT_EQ(memoryBlockGetSize(b), 4);
    EXPECT_EQ(newMemoryBlock(-1), nullptr);
}

// --- bounds -----------------------------------------------------------------------------

TEST(MemoryBlockBounds, OwnedBlockChecksEveryAccess) {
    struct Case {
        const char *what;
        int32_t (*read)(VexaObject *, int32_t);
        int32_t offset;
        bool valid;
    };
    // A read is valid only while offset plus width stays within 4 bytes; INT32_MAX-1 checks that
    // offset plus 4 does not wrap round and pass the check.
    const Case cases[] = {
        {"Long at 0", memoryGetLong, 0, true},
        {"Long at 1", memoryGetLong, 1, false},
        {"Short at 2", memoryGetShort, 2, true},
        {"Short at 3", memoryGetShort, 3, false},
        {"Byte at 3", memoryGetByte, 3, true},
        {"Byte at 4", memoryGetByte, 4, false},
        {"Byte at -1", memoryGetByte, -1, false},
        {"Long near the top of the range", memoryGetLong, INT32_MAX - 1, false},
    };
    Block b(Filled({1, 2, 3, 4}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t value = -1;
        // A refused read prints the exception and answers 0.
        EXPECT_EQ(CapturedStderr([&] { value = c.read(b, c.offset); }), c.valid ? "" : kOutOfBounds);
        if (!c.valid) EXPECT_EQ(value, 0);
    }
    // A refused write leaves the bytes alone.
    EXPECT_EQ(CapturedStderr([&] { memorySetLong(b, 1, -1); }), kOutOfBounds);
    // An 8-byte value at 0 does not fit a 4-byte block, so even an aligned write is refused whole.
    EXPECT_EQ(CapturedStderr([&] { memorySetInt64(b, 0, -1); }), kOutOfBounds);
    EXPECT_EQ(BytesOf(b), (Bytes{1, 2, 3, 4}));
}

TEST(MemoryBlockBounds, EmptyBlockRefusesEverything) {
    // A zero-size block has no storage at all, so every read or write is refused, and the string
    // and pointer readers answer nil.
    Block b(0);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(CapturedStderr([&] { memoryGetByte(b, 0); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { memorySetByte(b, 0, 1); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { EXPECT_EQ(memoryGetCString(b, 0), nullptr); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { EXPECT_EQ(memoryGetPtr(b, 0), nullptr); }), kOutOfBounds);
}

TEST(MemoryBlockBounds, WrappedPointerIsUncheckedButNeedsAnAddress) {
    uint8_t storage[16] = {0x11, 0x22, 0x33, 0x44};
    // A wrapped pointer is not owned, reports size -1 and skips the bounds check.
    Block w(PtrToMemoryBlock(storage));
    EXPECT_FALSE(w->owned);
    EXPECT_EQ(memoryBlockGetSize(w), -1);
    EXPECT_EQ(memoryGetLong(w, 0), 0x44332211);
    memorySetLong(w, 8, 0x01020304);  // past the block's size of 0: the caller vouches for the address
    EXPECT_EQ(storage[8], 4);
    // Wrapping a null address still gives a block, but any access through it is refused.
    Block none(PtrToMemoryBlock(nullptr));
    EXPECT_EQ(CapturedStderr([&] { memoryGetLong(none, 0); }), kOutOfBounds);
}

TEST(MemoryBlockBounds, NilBlockRaisesNilObject) {
    // A nil block raises NilObjectException rather than the bounds exception, for resizing as
    // well.
    EXPECT_EQ(CapturedStderr([] { memoryGetLong(nullptr, 0); }), "NilObjectException raised\n");
    EXPECT_EQ(CapturedStderr([] { memoryBlockSetSize(nullptr, 0, 4); }), "NilObjectException raised\n");
}

// --- size -----------------------------------------------------------------------------------

TEST(MemoryBlockSize, ResizeKeepsBytesAndZeroFills) {
    Block b(Filled({1, 2, 3, 4}));
    // Growing keeps the old bytes and zero-fills the rest; shrinking drops the tail.
    memoryBlockSetSize(b, 0, 10);
    EXPECT_EQ(BytesOf(b), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
    memoryBlockSetSize(b, 0, 2);
    EXPECT_EQ(BytesOf(b), (Bytes{1, 2}));
    // A negative size is refused and the bytes stay as they were.
    EXPECT_EQ(CapturedStderr([&] { memoryBlockSetSize(b, 0, -1); }), kOutOfBounds);
    EXPECT_EQ(BytesOf(b), (Bytes{1, 2}));
    // Size 0 frees the storage, leaving a null data pointer, and later accesses are refused.
    memoryBlockSetSize(b, 0, 0);
    EXPECT_EQ(memoryBlockGetSize(b), 0);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(CapturedStderr([&] { memoryGetByte(b, 0); }), kOutOfBounds);
}

TEST(MemoryBlockSize, ResizingAWrappedPointerMakesAFreshOwnedBlock) {
    uint8_t storage[4] = {9, 9, 9, 9};
    Block w(PtrToMemoryBlock(storage));
    memoryBlockSetSize(w, 0, 0);  // equal to a wrapped block's size of 0: nothing changes
    EXPECT_EQ(memoryBlockGetPtr(w), storage);
    // Any other size makes a new owned, zero-filled block; the wrapped memory is neither copied
    // nor changed.
    memoryBlockSetSize(w, 0, 3);
    EXPECT_TRUE(w->owned);
    EXPECT_EQ(BytesOf(w), (Bytes{0, 0, 0}));
    EXPECT_EQ(storage[0], 9);
}

// --- strings --------------------------------------------------------------------------------

TEST(MemoryBlockStrings, PStringReadsExactlyToTheEnd) {
    // A length byte of 3 with three bytes after it reaches exactly the end; a length of 4 would
    // need a fifth byte, so that read is refused and answers nil.
    Block fits(Filled({3, 'a', 'b', 'c'}));
    EXPECT_EQ(Take(memoryGetPString(fits, 0)), "abc");
    Block over(Filled({4, 'a', 'b', 'c'}));
    EXPECT_EQ(CapturedStderr([&] { EXPECT_EQ(memoryGetPString(over, 0), nullptr); }), kOutOfBounds);
}

TEST(MemoryBlockStrings, PStringWrite) {
    Block b(5);
    StringRef ab(Text("ab"));
    // A length byte and then the bytes: "ab" at offset 1 fills bytes 1 to 3.
    memorySetPString(b, 1, ab.get());
    EXPECT_EQ(BytesOf(b), (Bytes{0, 2, 'a', 'b', 0}));
    StringRef abcd(Text("abcd"));
    // "abcd" at offset 1 needs 5 bytes but only 4 remain, so nothing is written.
    EXPECT_EQ(CapturedStderr([&] { memorySetPString(b, 1, abcd.get()); }), kOutOfBounds);
    EXPECT_EQ(BytesOf(b), (Bytes{0, 2, 'a', 'b', 0}));
}

TEST(MemoryBlockStrings, LongPStringIsCutSoTheLengthByteMatches) {
    Block b(400);
    StringRef text(Text(std::string(300, 'x')));
    // A 300-character string is cut to 255 so its length fits the single length byte.
    memorySetPString(b, 0, text.get());
    EXPECT_EQ(memoryGetByte(b, 0), 255);
    // The byte after the 255 characters stays zero, so nothing past the cut is written.
    EXPECT_EQ(memoryGetByte(b, 256), 0);
    EXPECT_EQ(Take(memoryGetPString(b, 0)), std::string(255, 'x'));
}

TEST(MemoryBlockStrings, CString) {
    Block b(Filled({'h', 'i', 0, 'x', 'y'}));
    VexaString *s = memoryGetCString(b, 0);
    // The string read back is marked with unknown encoding.
    EXPECT_EQ(StringEncoding(s), VEXA_ENC_UNKNOWN);
    EXPECT_EQ(Take(s), "hi");
    EXPECT_EQ(Take(memoryGetCString(b, 3)), "xy");  // no zero: the block's end stops the scan
    // Offset 5 equals the size, so even an empty scan is refused.
    EXPECT_EQ(CapturedStderr([&] { memoryGetCString(b, 5); }), kOutOfBounds);
    StringRef abcd(Text("abcd"));
    // The terminating zero counts, so "abcd" at 1 needs 5 bytes of the 4 left; at offset 0 it fits
    // exactly.
    EXPECT_EQ(CapturedStderr([&] { memorySetCString(b, 1, abcd.get()); }), kOutOfBounds);
    memorySetCString(b, 0, abcd.get());
    EXPECT_EQ(BytesOf(b), (Bytes{'a', 'b', 'c', 'd', 0}));
}

TEST(MemoryBlockStrings, WStringInBothByteOrders) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little" : "big");
        Block b(8);
        b->littleEndian = little;
        StringRef text(Text("A\xC3\xA9"));  // UTF-8 "Aé" becomes two UTF-16 units
        memorySetWString(b, 0, text.get());
        // Each UTF-16 unit is stored in the block's byte order, with zero bytes after it.
        Bytes expected = little ? Bytes{'A', 0, 0xE9, 0, 0, 0, 0, 0} : Bytes{0, 'A', 0, 0xE9, 0, 0, 0, 0};
        EXPECT_EQ(BytesOf(b), expected);
        VexaString *back = memoryGetWString(b, 0);
        EXPECT_EQ(StringEncoding(back), VEXA_ENC_UTF16);
        // The string read back is UTF-16 with the low byte first, whichever order the block uses.
        EXPECT_EQ(Take(back), std::string("A\0\xE9\0", 4));
    }
    Block tight(4);
    StringRef two(Text("ab"));
    // "ab" plus its zero unit needs 6 bytes, so a 4-byte block refuses it.
    EXPECT_EQ(CapturedStderr([&] { memorySetWString(tight, 0, two.get()); }), kOutOfBounds);
    Block unterminated(Filled({'a', 0, 'b', 0, 'c'}));  // odd last byte is no unit
    // A trailing odd byte is not read as a unit.
    EXPECT_EQ(Take(memoryGetWString(unterminated, 0)), std::string("a\0b\0", 4));
}

TEST(MemoryBlockStrings, StringValuePadsCutsAndChecks) {
    Block b(Filled({9, 9, 9, 9, 9, 9}));
    StringRef ab(Text("ab"));
    // The fixed-length form pads with zeros up to the length and leaves bytes beyond it alone.
    memorySetString(b, 0, 5, ab.get());
    EXPECT_EQ(BytesOf(b), (Bytes{'a', 'b', 0, 0, 0, 9}));
    StringRef long_(Text("wxyz"));
    // A longer string is cut to the length, so only "wx" is written.
    memorySetString(b, 4, 2, long_.get());
    EXPECT_EQ(BytesOf(b), (Bytes{'a', 'b', 0, 0, 'w', 'x'}));
    VexaString *read = memoryGetString(b, 4, 2);
    EXPECT_EQ(StringEncoding(read), VEXA_ENC_UNKNOWN);
    EXPECT_EQ(Take(read), "wx");
    // A negative length, or an offset plus length past the size (2+5 > 6), is refused, and refused
    // writes change nothing.
    EXPECT_EQ(CapturedStderr([&] { memoryGetString(b, 0, -1); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { memoryGetString(b, 2, 5); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { memorySetString(b, 0, -1, ab.get()); }), kOutOfBounds);
    EXPECT_EQ(CapturedStderr([&] { memorySetString(b, 5, 2, ab.get()); }), kOutOfBounds);
    EXPECT_EQ(BytesOf(b), (Bytes{'a', 'b', 0, 0, 'w', 'x'}));
}

// --- colours and pointers -----------------------------------------------------------------

TEST(MemoryBlockColor, PackingByWidthAndOrder) {
    struct Case {
        int32_t bits;
        bool little;
        Bytes stored;
        uint32_t readBack;
    };
    // 0xFF8040: R 0xFF, G 0x80, B 0x40.
    const Case cases[] = {
        {16, true, {0x08, 0x7E, 0, 0}, 0xF88040},  // 0x7E08 = 11111 10000 01000
        {16, false, {0x7E, 0x08, 0, 0}, 0xF88040},
        {24, true, {0x40, 0x80, 0xFF, 0}, 0xFF8040},
        {24, false, {0xFF, 0x80, 0x40, 0}, 0xFF8040},
        {32, true, {0x40, 0x80, 0xFF, 0}, 0xFF8040},
        {32, false, {0, 0xFF, 0x80, 0x40}, 0xFF8040},
        {8, true, {0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.little ? " little" : " big"));
        Block b(4);
        b->littleEndian = c.little;
        memorySetColor(b, 0, c.bits, 0xFF8040);
        EXPECT_EQ(BytesOf(b), c.stored);
        // Reading back gives each 5-bit field's top bits: 11111 becomes 0xF8 while 0x80 and 0x40
        // survive, hence 0xF88040.
        EXPECT_EQ(memoryGetColor(b, 0, c.bits), c.readBack);
    }
    Block top(Filled({0x40, 0x80, 0xFF, 0xAA}));
    EXPECT_EQ(memoryGetColor(top, 0, 32), 0xFF8040u);  // the top byte is masked off
}

TEST(MemoryBlockPtr, StoredAddressWrapsAndZeroIsNil) {
    Block holder(8);
    // A stored address of 0 reads back as nil.
    EXPECT_EQ(memoryGetPtr(holder, 0), nullptr);
    Block target(Filled({7, 8}));
    memorySetPtr(holder, 4, target);
    // The stored word equals the low 32 bits of the target's data address.
    EXPECT_EQ(memoryGetUInt32(holder, 4), uint32_t(uintptr_t(target->data)));
    // Reading a pointer gives a new wrapped block over that address, not owned by it.
    Block wrapped(memoryGetPtr(holder, 4));
    ASSERT_NE(wrapped.get(), nullptr);
    EXPECT_EQ(wrapped->data, target->data);
    EXPECT_FALSE(wrapped->owned);
    EXPECT_EQ(memoryGetByte(wrapped, 1), 8);
    memorySetPtr(holder, 4, nullptr);
    EXPECT_EQ(memoryGetUInt32(holder, 4), 0u);
}

// --- slices ----------------------------------------------------------------------------------

TEST(MemoryBlockSlices, Table) {
    enum Kind { kLeft, kMid2, kMid3, kRight };
    struct Case {
        const char *what;
        Kind kind;
        int32_t a, b;
        Bytes expected;  // empty: nil
    };
    const Case cases[] = {
        {"MidB(-2, 5) takes the first three", kMid3, -2, 5, {0, 1, 2}},
        {"MidB(3, 2)", kMid3, 3, 2, {3, 4}},
        {"MidB length cut at the end", kMid3, 8, 5, {8, 9}},
        {"MidB start at the size", kMid3, 10, 1, {}},
        {"MidB zero length", kMid3, 2, 0, {}},
        {"MidB(7)", kMid2, 7, 0, {7, 8, 9}},
        {"MidB(-1) keeps the length it would have had", kMid2, -1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"LeftB(2)", kLeft, 2, 0, {0, 1}},
        {"LeftB beyond the size", kLeft, 99, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"LeftB(0)", kLeft, 0, 0, {}},
        {"RightB(3)", kRight, 3, 0, {7, 8, 9}},
        {"RightB beyond the size", kRight, 12, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"RightB(-1)", kRight, -1, 0, {}},
        {"MidB extreme start", kMid3, INT32_MIN, INT32_MAX, {}},
    };
    Block b(Filled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The source is big-endian, so the copied byte order can be seen in each slice.
    b->littleEndian = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VexaObject *slice = c.kind == kLeft   ? MemoryBlockLeftB(b, c.a)
                            : c.kind == kMid2 ? MemoryBlockMidB2(b, c.a)
                            : c.kind == kMid3 ? MemoryBlockMidB3(b, c.a, c.b)
                                              : MemoryBlockRightB(b, c.a);
        // Taken into a Block at once, so the slice is released even when a check below stops the
        // case.
        Block owned(slice);
        // An empty expectation means the slice must be nil; slices are never empty blocks.
        if (c.expected.empty()) {
            EXPECT_EQ(slice, nullptr);
            continue;
        }
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(BytesOf(slice), c.expected);
        EXPECT_TRUE(owned->owned);
        EXPECT_FALSE(owned->littleEndian);  // copied from the source
    }
    uint8_t storage[4] = {1, 2, 3, 4};
    Block wrapped(PtrToMemoryBlock(storage));
    // Slices of a wrapped block answer nil.
    EXPECT_EQ(MemoryBlockLeftB(wrapped, 2), nullptr);
    EXPECT_EQ(MemoryBlockMidB3(wrapped, 0, 2), nullptr);
}

// --- comparison, conversions, concatenation ----------------------------------------------

TEST(MemoryBlockCompare, Table) {
    struct Case {
        const char *what;
        VexaObject *left, *right;
        int expected;
    };
    Block empty(0), ab(Filled({'a', 'b'})), abc(Filled({'a', 'b', 'c'})), ab2(Filled({'a', 'b'}));
    Block high(Filled({0x80})), low(Filled({0x01}));
    // Nil counts as an empty block; otherwise bytes compare unsigned and a shorter prefix comes
    // first.
    const Case cases[] = {
        {"nil and empty", nullptr, empty, 0},
        {"empty and nil", empty, nullptr, 0},
        {"empty below data", empty, ab, -1},
        {"data above nil", ab, nullptr, 1},
        {"prefix is smaller", ab, abc, -1},
        {"longer is larger", abc, ab, 1},
        {"same bytes", ab, ab2, 0},
        {"same object", ab, ab, 0},
        {"bytes compare unsigned", high, low, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int r = MemoryBlockCompareOperator(c.left, c.right);
        // Only the sign of the result is checked, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
    }
    uint8_t storage[2] = {'a', 'b'};
    Block w1(PtrToMemoryBlock(storage)), w2(PtrToMemoryBlock(storage));
    // Two wrapped blocks over one address compare equal.
    EXPECT_EQ(MemoryBlockCompareOperator(w1, w2), 0);  // same address
}

TEST(MemoryBlockConvert, StringsPointersAndConcatenation) {
    Block b(Filled({1, 2, 3}));
    StringRef text(Text(std::string("xyz\0w", 5)));
    // The string's bytes replace the block's contents, embedded zero included, and set its size to
    // 5.
    MemoryBlockFromStringOperator(b, text.get());
    EXPECT_EQ(BytesOf(b), (Bytes{'x', 'y', 'z', 0, 'w'}));
    VexaString *back = MemoryBlockToStringOperator(b);
    EXPECT_EQ(StringEncoding(back), VEXA_ENC_UNKNOWN);
    EXPECT_EQ(Take(back), std::string("xyz\0w", 5));
    // A nil string empties the block, and an empty block converts back to nil.
    MemoryBlockFromStringOperator(b, nullptr);
    EXPECT_EQ(memoryBlockGetSize(b), 0);
    EXPECT_EQ(MemoryBlockToStringOperator(b), nullptr);

    uint8_t storage[2] = {5, 6};
    // Converting a pointer rewraps the existing object, which then reports size -1.
    ConvertPtrToMemoryBlock(b, storage);
    EXPECT_EQ(memoryBlockGetPtr(b), storage);
    EXPECT_EQ(memoryBlockGetSize(b), -1);

    Block left(Filled({1, 2})), right(Filled({3}));
    left->littleEndian = false;
    // Concatenation makes a new block in the left operand's byte order; a nil right operand adds
    // nothing.
    Block sum(MemoryBlockAddOperator(left, right));
    EXPECT_EQ(BytesOf(sum), (Bytes{1, 2, 3}));
    EXPECT_FALSE(sum->littleEndian);
    Block withNil(MemoryBlockAddOperator(left, nullptr));
    EXPECT_EQ(BytesOf(withNil), (Bytes{1, 2}));
}

TEST(MemoryBlockClass, RegisteredWithItsMembers) {
    // The class is found by its lower-case name.
    VexaClassDefinition *cls = ClassNamed("memoryblock");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->objectSize, sizeof(MemoryBlockObject));
    // An object made through the class starts empty and little-endian until its constructor gives
    // it a size.
    VexaObject *o = RuntimeNewObject(cls);
    EXPECT_TRUE(AsMemoryBlock(o)->littleEndian);
    EXPECT_EQ(memoryBlockGetSize(o), 0);
    memoryBlockNewConstructor(o, 3);
    EXPECT_EQ(BytesOf(o), (Bytes{0, 0, 0}));
    RuntimeUnlockObject(o);
}
