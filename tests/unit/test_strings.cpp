// String records: the layout compiled code relies on, reference counts,
// cutting, building, writable access, type codes, structure fields and the
// wide-string lock table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "strfunc_test_support.h"
#include "unit_support.h"
#include "strings/string_records.h"

using vexa::StringRef;
using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

// Tests for the string record itself: the header fields and text block StringCreate lays out, lock
// and unlock counts with null as the empty string, the C, Pascal, wide and four-byte type-code
// views, cutting with StringPrefix, StringSuffix and StringMiddle, growth by appending, writable
// access, fixed-size structure fields, and the count table for wide copies. Most records are held
// in StringRef, which unlocks on destruction, and slot() is passed wherever a call may replace the
// record. A record with two holders is never written: every append or write on a shared record is
// checked to yield a private copy while the other holder keeps its text.
constexpr uint32_t kCP1252 = VEXA_ENC_CODEPAGE(1252);

// Wraps a new record of these bytes and this tag; empty bytes give null, as EmptyIsNull checks.
StringRef Make(const std::string &bytes, uint32_t encoding) {
    return StringRef(vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding));
}

// Reads a record by its length, so embedded zero bytes stay and null reads as empty.
std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

// For each length a new record must have refCount 1, allocatedSize length + 5, a length byte
// capped at 255, the text at an even address and four zero bytes after it; e.g. 256 bytes give
// allocatedSize 261 and text[0] 255.
TEST(StringCreate, LayoutForVariousLengths) {
    for (uint32_t length : {1u, 2u, 3u, 254u, 255u, 256u, 1000u}) {
        std::string bytes(length, 'x');
        bytes[0] = 'a';
        bytes[length - 1] = 'z';
        // Several records, so both parities of the block address show up.
        for (int round = 0; round < 4; ++round) {
            VexaString *s = vexa::StringCreate(bytes.data(), length, 0x600);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->refCount, 1);
            EXPECT_EQ(s->length, length);
            // The five extra bytes are the length byte and the four zeros after the text.
            EXPECT_EQ(s->allocatedSize, int32_t(length + 5));
            EXPECT_EQ(s->encoding, 0x600u);
            EXPECT_EQ(s->text[0], length > 255 ? 255 : length) << length;
            // text + 1 is the first text byte, and it must be even for every record, whichever
            // parity the block address has.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(s->text + 1) % 2, 0u) << length;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->text + 1), length), bytes);
            // The four zeros after the text let it be read as a C string or as a zero-terminated
            // run of 16-bit units.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(s->text[1 + length + i], 0) << length;
            RuntimeUnlockString(s);
        }
    }
}

// Length zero gives null, the empty string, whatever the pointer; the C-string and plugin builders
// follow the same rule.
TEST(StringCreate, EmptyIsNull) {
    EXPECT_EQ(vexa::StringCreate("abc", 0), nullptr);
    EXPECT_EQ(vexa::StringCreate(nullptr, 0), nullptr);
    EXPECT_EQ(VEXABuildString("abc", 0), nullptr);
    EXPECT_EQ(StringFromCString(""), nullptr);
}

// Without an encoding argument the record is tagged unknown.
TEST(StringCreate, DefaultEncodingIsUnknown) {
    VexaString *s = vexa::StringCreate("q", 1);
    EXPECT_EQ(VEXAGetStringEncoding(s), uint32_t(VEXA_ENC_UNKNOWN));
    RuntimeUnlockString(s);
}

TEST(StringRefCount, LockUnlockAndSwap) {
    VexaString *a = StringFromCString("alpha");
    VexaString *b = StringFromCString("beta");
    EXPECT_EQ(VEXAGetStringEncoding(a), uint32_t(VEXA_ENC_ASCII));

    // RuntimeLockString returns its argument, so a value can be locked and passed on in one
    // expression.
    EXPECT_EQ(RuntimeLockString(a), a);
    EXPECT_EQ(a->refCount, 2);
    RuntimeUnlockString(a);
    EXPECT_EQ(a->refCount, 1);

    RuntimeLockString(a);
    RuntimeLockUnlockStrings(b, a);  // b gains, a loses
    EXPECT_EQ(b->refCount, 2);
    EXPECT_EQ(a->refCount, 1);
    RuntimeLockUnlockStrings(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 1);
    RuntimeLockUnlockStrings(a, a);  // same value: no change
    EXPECT_EQ(a->refCount, 2);

    // Null is the empty string and has no count.
    EXPECT_EQ(RuntimeLockString(nullptr), nullptr);
    RuntimeUnlockString(nullptr);
    RuntimeLockString(b);
    // With a null new value only the old value, b, is unlocked: 2 falls to 1.
    RuntimeLockUnlockStrings(nullptr, b);
    EXPECT_EQ(b->refCount, 1);
    // With a null old value only b is locked, back to 2, and the two unlocks below bring each
    // record to zero.
    RuntimeLockUnlockStrings(b, nullptr);
    EXPECT_EQ(b->refCount, 2);
    RuntimeUnlockString(b);
    RuntimeUnlockString(b);
    RuntimeUnlockString(a);
    RuntimeUnlockString(a);
}

TEST(StringNull, ReadsAsEmpty) {
    EXPECT_STREQ(StringToCString(nullptr), "");
    EXPECT_STREQ(StringGetCString(nullptr), "");
    EXPECT_EQ(StringToPString(nullptr)[0], 0);
    // A null record reports a fixed nonzero tag rather than 0.
    EXPECT_EQ(VEXAGetStringEncoding(nullptr), 0x0600u);
}

// A 300-byte text keeps its length byte at 255 and StringToPString returns the record's own text
// field, so a Pascal reader sees the first 255 bytes while the C view, one byte on, sees all 300.
TEST(StringCreate, LengthByteOfLongStringIsPascalView) {
    StringRef s = Make(std::string(300, 'q'), VEXA_ENC_ASCII);
    const unsigned char *pascal = StringToPString(s.get());
    EXPECT_EQ(pascal, s.get()->text);
    EXPECT_EQ(pascal[0], 255);
    EXPECT_EQ(StringGetPString(s.get()), pascal);
    EXPECT_EQ(StringToCString(s.get()), reinterpret_cast<const char *>(pascal + 1));
}

TEST(StringFrom, CPascalWideAndTypeCode) {
    // StringFromCString tags ASCII without looking at the bytes, so a UTF-8 sequence keeps that
    // tag.
    StringRef c(StringFromCString("caf\xC3\xA9"));  // high bytes: still tagged ASCII
    EXPECT_EQ(Text(c.get()), "caf\xC3\xA9");
    EXPECT_EQ(c.get()->encoding, uint32_t(VEXA_ENC_ASCII));
    EXPECT_EQ(StringFromCString(nullptr), nullptr);

    // The Pascal length byte, 3, limits the copy, so the trailing 'z' is not taken.
    const unsigned char pascal[] = {3, 'a', 'b', 'c', 'z'};
    StringRef p(StringFromPString(pascal));
    EXPECT_EQ(Text(p.get()), "abc");
    EXPECT_EQ(p.get()->encoding, uint32_t(VEXA_ENC_ASCII));
    const unsigned char emptyPascal[] = {0};
    EXPECT_EQ(StringFromPString(emptyPascal), nullptr);

    // Three units become six text bytes tagged UTF-16; comparing eight bytes also checks the zero
    // unit after them.
    const uint16_t wide[] = {'h', 0xE9, 0x20AC, 0};
    StringRef w(StringFromWString(wide));
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w.get()->length, 6u);
    EXPECT_EQ(w.get()->encoding, uint32_t(VEXA_ENC_UTF16));
    EXPECT_EQ(std::memcmp(vexa::StringUTF16Text(w.get()), wide, 8), 0);  // terminator included
    const uint16_t emptyWide[] = {0};
    EXPECT_EQ(StringFromWString(emptyWide), nullptr);
    EXPECT_EQ(StringFromWString(nullptr), nullptr);

    // The four bytes of the code, high byte first, become the text: 0x54455854 reads TEXT, tagged
    // Mac Roman.
    StringRef t(StringFromOSType(0x54455854));
    EXPECT_EQ(Text(t.get()), "TEXT");
    EXPECT_EQ(t.get()->encoding, uint32_t(VEXA_ENC_MACROMAN));
    StringRef z(StringFromOSType(0x61000000));  // zero bytes are part of the code
    EXPECT_EQ(Text(z.get()), std::string("a\0\0\0", 4));
}

// The first four bytes pack high byte first and a shorter text pads with zero bytes, e.g. "ab"
// gives 0x61620000; null gives the fixed code noted below.
TEST(StringToOSType, PacksFirstFourBytes) {
    EXPECT_EQ(StringToOSType(Make("TEXT", VEXA_ENC_MACROMAN).get()), 0x54455854u);
    EXPECT_EQ(StringToOSType(Make("abcdef", VEXA_ENC_ASCII).get()), 0x61626364u);
    EXPECT_EQ(StringToOSType(Make("ab", VEXA_ENC_ASCII).get()), 0x61620000u);
    EXPECT_EQ(StringToOSType(nullptr), 0x3F3F3F3Fu);  // "????"
    // Converted to Mac Roman first: UTF-8 e-acute is 0x8E there.
    EXPECT_EQ(StringToOSType(Make("\xC3\xA9xyz", VEXA_ENC_UTF8).get()), 0x8E78797Au);
}

// Adding null on either side returns the other record itself with one more lock, not a copy; r is
// unlocked in each round so the count is back to 1 for the next order.
TEST(StringAdd, EmptySideSharesTheOtherRecord) {
    StringRef s = Make("abc", VEXA_ENC_UTF8);
    for (auto order : {0, 1}) {
        VexaString *r = order ? RuntimeAddString(nullptr, s.get()) : RuntimeAddString(s.get(), nullptr);
        EXPECT_EQ(r, s.get());
        EXPECT_EQ(s.get()->refCount, 2);
        RuntimeUnlockString(r);
    }
    EXPECT_EQ(RuntimeAddString(nullptr, nullptr), nullptr);
}

// With equal tags the bytes are joined into a new record with one lock, the tag kept and both
// operands left at one.
TEST(StringAdd, SameEncodingJoinsBytes) {
    StringRef a = Make("foo", kCP1252), b = Make("bar\xE9", kCP1252);
    StringRef r(RuntimeAddString(a.get(), b.get()));
    EXPECT_EQ(Text(r.get()), "foobar\xE9");
    EXPECT_EQ(r.get()->encoding, kCP1252);
    EXPECT_EQ(r.get()->refCount, 1);
    EXPECT_EQ(a.get()->refCount, 1);
    EXPECT_EQ(b.get()->refCount, 1);
}

// Every pair of short lengths, across the sizes the join copies in one
// piece, in two and through the C library, against std::string.
TEST(StringAdd, EveryShortLengthPair) {
    // 1600 joins, each compared with the std::string sum and checked for a zero byte at index la +
    // lb, e.g. 3 + 5 must leave byte 8 zero.
    for (uint32_t la = 1; la <= 40; ++la)
        for (uint32_t lb = 1; lb <= 40; ++lb) {
            std::string x, y;
            for (uint32_t i = 0; i < la; ++i) x += char('A' + i % 26);
            for (uint32_t i = 0; i < lb; ++i) y += char('a' + (i * 7) % 26);
            StringRef a = Make(x, VEXA_ENC_UTF8), b = Make(y, VEXA_ENC_UTF8);
            StringRef r(RuntimeAddString(a.get(), b.get()));
            ASSERT_EQ(Text(r.get()), x + y) << la << "+" << lb;
            EXPECT_EQ(StringToCString(r.get())[la + lb], 0) << la << "+" << lb;
        }
}

// Header, spare byte, length byte and four zero bytes leave 0xFFFFFFE5 as
// the longest text a 32-bit block can hold.  Longer texts, and joins whose
// sum passes that or wraps 32 bits, fail as an allocation does: the empty
// string, or a slot left as it was.
TEST(StringCreate, LengthsNoBlockCanHoldFailLikeAllocation) {
    const unsigned char bytes[16] = {};
    const uint16_t units[8] = {};
    // 0xFFFFFFE0 plus the 8 bytes of small is 0xFFFFFFE8, past 0xFFFFFFE5; 0x80000000 plus
    // 0x80000010 wraps 32 bits to 0x10.
    strfunc_test::ClaimedRecord nearlyLongest(0xFFFFFFE0), half(0x80000000), overHalf(0x80000010);
    StringRef small = Make("abcdefgh", VEXA_ENC_UTF8);
    // Wide lengths count units: 0x7FFFFFF3 units are 0xFFFFFFE6 bytes, one past the longest, and
    // 0x80000001 units double to 0x100000002, which wraps to 2.
    const struct {
        const char *name;
        std::function<VexaString *()> make;
    } cases[] = {
        {"one past the longest", [&] { return VEXABuildString(bytes, 0xFFFFFFE6u); }},
        {"largest length", [&] { return vexa::StringCreate(nullptr, 0xFFFFFFFFu); }},
        {"code units past the longest", [&] { return vexa::StringCreateWide(units, 0x7FFFFFF3u); }},
        {"code units past 32 bits", [&] { return vexa::StringCreateWide(units, 0x80000001u); }},
        {"join past the longest", [&] { return RuntimeAddString(nearlyLongest.get(), small.get()); }},
        {"join past 32 bits", [&] { return RuntimeAddString(half.get(), overHalf.get()); }},
    };
    // Each attempt must give null; unlocking null does nothing, so a wrongly made record would
    // still be released here.
    for (const auto &c : cases) {
        VexaString *s = c.make();
        EXPECT_EQ(s, nullptr) << c.name;
        RuntimeUnlockString(s);
    }

    // Appending, in place to a private record or to a copy of a shared one:
    // 3 + 0xFFFFFFFE bytes wrap round to 1.
    strfunc_test::ClaimedRecord wrapping(0xFFFFFFFE);
    // In both forms the append must fail without touching the slot: the same record stays, with
    // its text, rather than a block sized by the wrapped total of 1.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "private");
        StringRef s = Make("abc", VEXA_ENC_UTF8);
        // Borrow adds a second holder, so the shared case takes the copying path.
        StringRef other = shared ? StringRef::Borrow(s.get()) : StringRef();
        VexaString *before = s.get();
        vexa::StringAppendString(s.slot(), wrapping.get());
        EXPECT_EQ(s.get(), before);
        EXPECT_EQ(Text(s.get()), "abc");
    }
}

// --- cutting ------------------------------------------------------------

enum class Cut { Prefix, Suffix, MiddleFrom, Middle };

struct CutCase {
    Cut op;
    int32_t a, b;
    const char *expected;  // "" for the empty string
    bool sameRecord;       // the whole source comes back shared
};

// Prefix and Suffix take a count clamped to the length; MiddleFrom takes a zero-based start with
// negatives read as 0; Middle takes a zero-based start and count, e.g. -2 and 4 keep 2 bytes from
// 0. Whenever the whole text comes back, the source record itself is returned.
const CutCase kCuts[] = {
    {Cut::Prefix, -1, 0, "", false},
    {Cut::Prefix, 0, 0, "", false},
    {Cut::Prefix, 3, 0, "hel", false},
    {Cut::Prefix, 5, 0, "hello", true},
    {Cut::Prefix, 99, 0, "hello", true},
    {Cut::Suffix, -1, 0, "", false},
    {Cut::Suffix, 0, 0, "", false},
    {Cut::Suffix, 2, 0, "lo", false},
    {Cut::Suffix, 5, 0, "hello", true},
    {Cut::Suffix, 99, 0, "hello", true},
    {Cut::MiddleFrom, -3, 0, "hello", true},
    {Cut::MiddleFrom, 0, 0, "hello", true},
    {Cut::MiddleFrom, 1, 0, "ello", false},
    {Cut::MiddleFrom, 4, 0, "o", false},
    {Cut::MiddleFrom, 5, 0, "", false},
    {Cut::MiddleFrom, 99, 0, "", false},
    {Cut::Middle, 1, 3, "ell", false},
    {Cut::Middle, 3, 99, "lo", false},
    {Cut::Middle, 0, 5, "hello", true},
    {Cut::Middle, 0, 99, "hello", true},
    {Cut::Middle, -2, 4, "he", false},     // the negative start eats into the count
    {Cut::Middle, -2, 2, "", false},
    {Cut::Middle, -9, 3, "", false},
    {Cut::Middle, 1, 0, "", false},
    {Cut::Middle, 1, -1, "", false},
    {Cut::Middle, 5, 1, "", false},
    {Cut::Middle, 4, 1, "o", false},
};

TEST(StringCut, RulesTable) {
    StringRef source = Make("hello", VEXA_ENC_UTF8);
    for (const CutCase &c : kCuts) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " " << c.a << " " << c.b);
        VexaString *s = source.get();
        StringRef r(c.op == Cut::Prefix       ? vexa::StringPrefix(s, c.a)
                    : c.op == Cut::Suffix     ? vexa::StringSuffix(s, c.a)
                    : c.op == Cut::MiddleFrom ? vexa::StringMiddle(s, c.a)
                                              : vexa::StringMiddle(s, c.a, c.b));
        EXPECT_EQ(Text(r.get()), c.expected);
        // An empty result must be null, and then there is no record or tag to check.
        if (*c.expected == 0) {
            EXPECT_EQ(r.get(), nullptr);
            continue;
        }
        EXPECT_EQ(r.get() == s, c.sameRecord);
        // A cut keeps the source's tag.
        EXPECT_EQ(r.get()->encoding, uint32_t(VEXA_ENC_UTF8));
    }
    // Each shared return was released by its r, so the source ends with its single lock.
    EXPECT_EQ(source.get()->refCount, 1);
    EXPECT_EQ(vexa::StringPrefix(nullptr, 3), nullptr);
    EXPECT_EQ(vexa::StringMiddle(nullptr, 0, 3), nullptr);
}

// --- building -------------------------------------------------------------

struct AppendByteCase {
    bool startEmpty;
    uint32_t encoding;
    unsigned char byte;
    uint32_t expected;
};

// Appending keeps the tag only while it still fits the bytes: ASCII, UTF-8 and byte encodings keep
// it below 0x80, a high byte makes it unknown, both UTF-16 tags become unknown even for 'a', and
// an empty start takes ASCII or unknown by the byte.
const AppendByteCase kAppendBytes[] = {
    {true, 0, 'a', VEXA_ENC_ASCII},
    {true, 0, 0xE9, VEXA_ENC_UNKNOWN},
    {false, VEXA_ENC_ASCII, 'a', VEXA_ENC_ASCII},
    {false, VEXA_ENC_ASCII, 0x80, VEXA_ENC_UNKNOWN},
    {false, VEXA_ENC_UTF8, 'a', VEXA_ENC_UTF8},
    {false, VEXA_ENC_UTF8, 0xC3, VEXA_ENC_UNKNOWN},
    {false, VEXA_ENC_UTF16, 'a', VEXA_ENC_UNKNOWN},
    {false, 0x0103, 'a', VEXA_ENC_UNKNOWN},
    {false, VEXA_ENC_MACROMAN, 'a', VEXA_ENC_MACROMAN},
    {false, kCP1252, 0x7F, kCP1252},
    {false, kCP1252, 0xE9, VEXA_ENC_UNKNOWN},
    {false, VEXA_ENC_UNKNOWN, 'a', VEXA_ENC_UNKNOWN},
};

TEST(StringAppend, ByteEncodingTable) {
    for (const AppendByteCase &c : kAppendBytes) {
        SCOPED_TRACE(testing::Message() << std::hex << c.encoding << " byte " << int(c.byte));
        StringRef s = c.startEmpty ? StringRef() : Make("xy", c.encoding);
        vexa::StringAppendByte(s.slot(), c.byte);
        EXPECT_EQ(Text(s.get()), (c.startEmpty ? "" : "xy") + std::string(1, char(c.byte)));
        EXPECT_EQ(s.get()->encoding, c.expected);
    }
}

TEST(StringAppend, GrowsPrivateRecordButLeavesSharedOneAlone) {
    StringRef s = Make("ab", VEXA_ENC_ASCII);
    // Appends 24 bytes one at a time to a private record.
    for (char c = 'c'; c <= 'z'; ++c) vexa::StringAppendByte(s.slot(), static_cast<unsigned char>(c));
    EXPECT_EQ(Text(s.get()), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(s.get()->text[0], 26);
    // Outgrowing its first block left room for a line of text: 70 bytes
    // in a 96-byte block, so the appends up to there stay in place.
    EXPECT_EQ(s.get()->allocatedSize, 75);
    // The text stays at an even address after the record moves.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.get()->text + 1) % 2, 0u);
    // The zero after byte 26 is kept by each append.
    EXPECT_EQ(s.get()->text[27], 0);

    // With a second holder the next append must copy: other keeps 26 letters and its count falls
    // back to 1 once s moves to the copy.
    StringRef other = StringRef::Borrow(s.get());
    vexa::StringAppendCString(s.slot(), "!");
    EXPECT_NE(s.get(), other.get());
    EXPECT_EQ(Text(other.get()), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(other.get()->refCount, 1);
    EXPECT_EQ(Text(s.get()), "abcdefghijklmnopqrstuvwxyz!");
}

// A builder grown one byte at a time: each move to a new block leaves
// room (allocatedSize - 5), the appends up to it stay in the block, and
// the text is right at every length, across the recycled size classes and
// into heap blocks.
TEST(StringAppend, GrowthKeepsRoomAndMovesRarely) {
    StringRef s;
    std::string expected;
    int moves = 0;
    for (uint32_t n = 1; n <= 3000; ++n) {
        VexaString *before = s.get();
        unsigned char byte = static_cast<unsigned char>('a' + n % 26);
        vexa::StringAppendByte(s.slot(), byte);
        expected.push_back(char(byte));
        if (s.get() != before) ++moves;
        ASSERT_EQ(s.get()->length, n);
        // Room never falls below n + 5, so the length byte and four zeros always fit.
        ASSERT_GE(s.get()->allocatedSize, int32_t(n + 5)) << n;
        // The length byte tracks the length up to 255 and stays there beyond.
        ASSERT_EQ(s.get()->text[0], n > 255 ? 255 : n);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(s.get()->text[1 + n + i], 0) << n;
    }
    EXPECT_EQ(Text(s.get()), expected);
    // Moving at each of the 14 size classes a short record passes through
    // would be more.
    EXPECT_LE(moves, 8) << moves;
    // Another holder of the grown record: the next append copies, and the
    // copy is made to its length.
    StringRef other = StringRef::Borrow(s.get());
    vexa::StringAppendByte(s.slot(), 'z');
    EXPECT_EQ(Text(other.get()), expected);
    EXPECT_EQ(Text(s.get()), expected + "z");
    // The copy for a shared record is sized exactly: 3001 text bytes plus 5, with no room left to
    // grow.
    EXPECT_EQ(s.get()->allocatedSize, int32_t(3001 + 5));
}

// Mid(x, start, count) appended to a slot by StringAppendDBCSMid3: 1 when
// done (x has one byte a character, the slot's text its encoding or none),
// 0 with nothing changed when the caller must cut and append.
struct AppendCutCase {
    const char *left;  // nullptr: the empty string
    uint32_t leftEncoding;
    const char *source;
    uint32_t sourceEncoding;
    int32_t start, count;
    int32_t answer;
    const char *result;
};
// start is one-based here, unlike StringMiddle: start 2 count 1 of xyz is y. A count past the end
// stops at the end, and the ASCII-tagged row copies a lone 0xC3 byte.
const AppendCutCase kAppendCuts[] = {
    {"ab", VEXA_ENC_UTF8, "xyz", VEXA_ENC_UTF8, 2, 1, 1, "aby"},
    {"ab", VEXA_ENC_UTF8, "xyz", VEXA_ENC_UTF8, 2, 9, 1, "abyz"},
    {nullptr, 0, "xyz", VEXA_ENC_UTF8, 3, 1, 1, "z"},
    {"ab", VEXA_ENC_ASCII, "x\xC3\xA9", VEXA_ENC_ASCII, 2, 1, 1, "ab\xC3"},  // ASCII-tagged: bytes
    {"ab", kCP1252, "\xE9t\xE9", kCP1252, 1, 2, 1, "ab\xE9t"},
    {"ab", VEXA_ENC_UTF8, "\xC3\xA9z", VEXA_ENC_UTF8, 2, 1, 0, "ab"},  // multi-byte characters
    {"ab", VEXA_ENC_ASCII, "xyz", VEXA_ENC_UTF8, 1, 1, 0, "ab"},  // encodings differ
    {"ab", VEXA_ENC_UTF8, "xyz", VEXA_ENC_UTF8, 0, 2, 0, "ab"},   // start below 1
    {"ab", VEXA_ENC_UTF8, "xyz", VEXA_ENC_UTF8, 4, 1, 0, "ab"},   // start past the end
    {"ab", VEXA_ENC_UTF8, "xyz", VEXA_ENC_UTF8, 1, 0, 0, "ab"},   // nothing to cut
    {"ab", VEXA_ENC_UTF8, nullptr, 0, 1, 1, 0, "ab"},             // empty source
};

TEST(StringAppend, CutTable) {
    for (const AppendCutCase &c : kAppendCuts) {
        SCOPED_TRACE(testing::Message() << (c.left ? c.left : "(empty)") << " + Mid(" << (c.source ? c.source : "")
                                        << ", " << c.start << ", " << c.count << ")");
        StringRef left = c.left ? Make(c.left, c.leftEncoding) : StringRef();
        StringRef source = c.source ? Make(c.source, c.sourceEncoding) : StringRef();
        VexaString *before = left.get();
        EXPECT_EQ(StringAppendDBCSMid3(left.slot(), source.get(), c.start, c.count), c.answer);
        EXPECT_EQ(Text(left.get()), c.result);
        // A 0 answer leaves the very same record in the slot so the caller can cut and append
        // itself; a 1 answer leaves the source's tag on the result.
        if (c.answer == 0) EXPECT_EQ(left.get(), before);
        if (c.answer == 1) EXPECT_EQ(left.get()->encoding, c.sourceEncoding);
    }
    // A shared left side is copied, the other holder keeps its text.
    StringRef left = Make("ab", VEXA_ENC_UTF8), source = Make("xyz", VEXA_ENC_UTF8);
    StringRef other = StringRef::Borrow(left.get());
    // Start 1 count 2 of xyz appends xy to a private copy, so the borrowed holder is not written.
    EXPECT_EQ(StringAppendDBCSMid3(left.slot(), source.get(), 1, 2), 1);
    EXPECT_EQ(Text(left.get()), "abxy");
    EXPECT_EQ(Text(other.get()), "ab");
    // An empty slot starts a builder: its record has room for a line.
    StringRef built;
    EXPECT_EQ(StringAppendDBCSMid3(built.slot(), source.get(), 3, 1), 1);
    EXPECT_EQ(Text(built.get()), "z");
    EXPECT_EQ(built.get()->allocatedSize, 70 + 5);
    // The slot's own text as the source: left to the caller.
    EXPECT_EQ(StringAppendDBCSMid3(left.slot(), left.get(), 1, 1), 0);
    // Nothing was written, so the slot still holds abxy.
    EXPECT_EQ(Text(left.get()), "abxy");
}

// Appending a record or the C view of itself must give the doubled text, though the source is the
// very buffer being grown; two doublings give eight bytes with one lock.
TEST(StringAppend, OwnTextAppendedToItself) {
    StringRef s = Make("ab", VEXA_ENC_ASCII);
    vexa::StringAppendString(s.slot(), s.get());
    EXPECT_EQ(Text(s.get()), "abab");
    vexa::StringAppendCString(s.slot(), StringToCString(s.get()));
    EXPECT_EQ(Text(s.get()), "abababab");
    EXPECT_EQ(s.get()->refCount, 1);
}

// A C string appended to UTF-8 keeps UTF-8; empty and null C strings change nothing; into an empty
// slot a C string starts an ASCII record.
TEST(StringAppend, CStringKeepsLeftEncoding) {
    StringRef s = Make("\xC3\xA9", VEXA_ENC_UTF8);
    vexa::StringAppendCString(s.slot(), "x");
    EXPECT_EQ(Text(s.get()), "\xC3\xA9x");
    EXPECT_EQ(s.get()->encoding, uint32_t(VEXA_ENC_UTF8));
    vexa::StringAppendCString(s.slot(), "");
    vexa::StringAppendCString(s.slot(), nullptr);
    EXPECT_EQ(Text(s.get()), "\xC3\xA9x");

    StringRef e;
    vexa::StringAppendCString(e.slot(), "q");
    EXPECT_EQ(Text(e.get()), "q");
    EXPECT_EQ(e.get()->encoding, uint32_t(VEXA_ENC_ASCII));
}

TEST(StringAppend, StringRules) {
    StringRef right = Make("cd", kCP1252);

    StringRef empty;
    vexa::StringAppendString(empty.slot(), right.get());
    EXPECT_EQ(empty.get(), right.get());  // the right side, shared

    StringRef same = Make("ab", kCP1252);
    VexaString *before = same.get();
    // Appending null leaves the same record in place.
    vexa::StringAppendString(same.slot(), nullptr);
    EXPECT_EQ(same.get(), before);
    vexa::StringAppendString(same.slot(), right.get());
    EXPECT_EQ(Text(same.get()), "abcd");
    EXPECT_EQ(same.get()->encoding, kCP1252);

    // Different encodings: the full concatenation, here converting to UTF-16.
    const uint16_t units[] = {'a'};
    StringRef wide(vexa::StringCreateWide(units, 1));
    StringRef accent = Make("\xE9", kCP1252);
    vexa::StringAppendString(wide.slot(), accent.get());
    EXPECT_EQ(wide.get()->encoding, uint32_t(VEXA_ENC_UTF16));
    // The result is two UTF-16 units, written here in little-endian byte order.
    EXPECT_EQ(Text(wide.get()), std::string("a\0\xE9\0", 4));
}

// --- writable access --------------------------------------------------------

TEST(StringWritableByte, PrivateRecordIsWrittenInPlace) {
    StringRef s = Make("abc", VEXA_ENC_ASCII);
    VexaString *before = s.get();
    *vexa::StringWritableByte(s.slot(), 1) = 'X';
    EXPECT_EQ(s.get(), before);
    EXPECT_EQ(Text(s.get()), "aXc");
}

// Writing through a shared record first gives the slot a private copy, so other keeps abc and both
// counts are 1.
TEST(StringWritableByte, SharedRecordIsCopiedFirst) {
    StringRef s = Make("abc", VEXA_ENC_UTF8);
    StringRef other = StringRef::Borrow(s.get());
    *vexa::StringWritableByte(s.slot(), 2) = 'Z';
    EXPECT_NE(s.get(), other.get());
    EXPECT_EQ(Text(s.get()), "abZ");
    EXPECT_EQ(Text(other.get()), "abc");
    EXPECT_EQ(other.get()->refCount, 1);
    EXPECT_EQ(s.get()->refCount, 1);
}

TEST(StringWritableByte, OutOfRangeReports) {
    const std::string outOfRange = ExpectedAssertion("Common/RuntimeStringFoundation", 0,
                                                     "not (pos < 0 || pos >= Length())");
    StringRef s = Make("abc", VEXA_ENC_ASCII);
    for (int32_t pos : {-1, 3, 100}) {
        unsigned char *p = nullptr;
        // An out-of-range position is reported but still gives a non-null pointer, and the text
        // does not change.
        EXPECT_EQ(CapturedStdout([&] { p = vexa::StringWritableByte(s.slot(), pos); }), outOfRange) << pos;
        EXPECT_NE(p, nullptr);
    }
    EXPECT_EQ(Text(s.get()), "abc");

    StringRef empty;
    unsigned char *p = nullptr;
    // An empty slot accepts position 0 without a report and still gives a pointer; position 1 is
    // reported; neither makes a record.
    EXPECT_EQ(CapturedStdout([&] { p = vexa::StringWritableByte(empty.slot(), 0); }), "");
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(CapturedStdout([&] { vexa::StringWritableByte(empty.slot(), 1); }),
              ExpectedAssertion("Common/RuntimeStringFoundation", 0, "not pos"));
    EXPECT_EQ(empty.get(), nullptr);
}

// --- structure fields ---------------------------------------------------------

TEST(StructureString, GetDropsTrailingZeros) {
    const char buffer[] = "xxabc\0\0\0\0\0\0\0yy";  // a 10-byte field at offset 2
    StringRef s(RuntimeGetStructureString(buffer, 2, 10));
    EXPECT_EQ(Text(s.get()), "abc");
    // The field is tagged unknown, since a structure says nothing of its encoding.
    EXPECT_EQ(s.get()->encoding, uint32_t(VEXA_ENC_UNKNOWN));

    // Only trailing zeros go; zeros inside the field stay.
    const char inner[] = "a\0b\0\0";
    StringRef kept(RuntimeGetStructureString(inner, 0, 5));
    EXPECT_EQ(Text(kept.get()), std::string("a\0b", 3));

    const char zeros[8] = {};
    // A field of only zeros, or of zero length, gives null.
    EXPECT_EQ(RuntimeGetStructureString(zeros, 0, 8), nullptr);
    EXPECT_EQ(RuntimeGetStructureString(zeros, 0, 0), nullptr);
}

// Longer values are cut to the field, shorter ones and null are padded with zero bytes, and
// nothing outside is written: indexes 1 and 5 keep '#'.
TEST(StructureString, SetCutsOrPads) {
    struct SetCase {
        int32_t fieldLength;
        const char *value;
        std::string expected;  // the field, then the byte after it
    };
    const SetCase cases[] = {
        {3, "abcdef", std::string("abc#")},
        {3, "a", std::string("a\0\0#", 4)},
        {3, "abc", std::string("abc#")},
        {3, nullptr, std::string("\0\0\0#", 4)},
    };
    for (const SetCase &c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        StringRef s(c.value ? StringFromCString(c.value) : nullptr);
        RuntimeSetStructureString(buffer, 2, c.fieldLength, s.get());
        EXPECT_EQ(std::string(buffer + 2, 4), c.expected) << (c.value ? c.value : "(empty)");
        EXPECT_EQ(buffer[1], '#');
    }
}

TEST(StructureString, SetReportsBadArguments) {
    char buffer[4] = {'#', '#', '#', '#'};
    StringRef s(StringFromCString("ab"));
    EXPECT_EQ(CapturedStdout([&] { RuntimeSetStructureString(buffer, -1, 2, s.get()); }),
              ExpectedAssertion("Common/RuntimeStringFoundation", 0, "offset >= 0"));
    EXPECT_EQ(CapturedStdout([&] { RuntimeSetStructureString(nullptr, 0, 2, s.get()); }),
              ExpectedAssertion("Common/RuntimeStringFoundation", 0, "buf"));
    // With a zero field length the call returns with no report, even with both other arguments
    // bad.
    EXPECT_EQ(CapturedStdout([&] { RuntimeSetStructureString(nullptr, -1, 0, s.get()); }), "");
    EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST(StructureString, ContentsAreRawBytes) {
    const char record[] = {'a', 0, 'b', 0, 0};
    // Contents are copied whole, zeros included, tagged unknown; length 0 gives null.
    StringRef s(RuntimeGetStructureContents(record, 5));
    EXPECT_EQ(Text(s.get()), std::string(record, 5));
    EXPECT_EQ(s.get()->encoding, uint32_t(VEXA_ENC_UNKNOWN));
    EXPECT_EQ(RuntimeGetStructureContents(record, 0), nullptr);
}

// --- wide strings ---------------------------------------------------------------

TEST(WideString, CopyIsLockCounted) {
    // StringToWString gives a UTF-16 copy whose count sits in a table of its own; LockWString and
    // UnlockWString move it by one.
    StringRef s = Make("h\xC3\xA9", VEXA_ENC_UTF8);
    uint16_t *w = StringToWString(s.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 'h');
    EXPECT_EQ(w[1], 0xE9);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(vexa::WideStringLocks(w), 1);
    LockWString(w);
    EXPECT_EQ(vexa::WideStringLocks(w), 2);
    UnlockWString(w);
    EXPECT_EQ(vexa::WideStringLocks(w), 1);
    UnlockWString(w);
    EXPECT_EQ(vexa::WideStringLocks(w), 0);  // removed and freed
}

TEST(WideString, ForeignAddressesAreIgnored) {
    // Null still gives a zero-terminated buffer counted in the table, while addresses the table
    // never gave out are left as they are and read a count of 0.
    uint16_t *w = StringToWString(nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 0);
    uint16_t foreign[2] = {'x', 0};
    UnlockWString(foreign);
    LockWString(foreign);
    UnlockWString(nullptr);
    EXPECT_EQ(vexa::WideStringLocks(foreign), 0);
    EXPECT_EQ(foreign[0], 'x');
    EXPECT_EQ(vexa::WideStringLocks(w), 1);
    UnlockWString(w);
}

TEST(WideString, SwapLocksNewThenUnlocksOld) {
    uint16_t *a = StringToWString(Make("a", VEXA_ENC_ASCII).get());
    uint16_t *b = StringToWString(Make("b", VEXA_ENC_ASCII).get());
    LockWString(a);
    // SwapWStringLocks locks its first argument and unlocks its second, so b rises to 2 and a
    // falls to 1.
    SwapWStringLocks(b, a);
    EXPECT_EQ(vexa::WideStringLocks(a), 1);
    EXPECT_EQ(vexa::WideStringLocks(b), 2);
    SwapWStringLocks(b, b);  // same buffer: the count survives
    EXPECT_EQ(vexa::WideStringLocks(b), 2);
    UnlockWString(a);
    UnlockWString(b);
    UnlockWString(b);
    EXPECT_EQ(vexa::WideStringLocks(b), 0);
}

// --- plugin callbacks -----------------------------------------------------------

TEST(PluginStrings, BuildAndEncodingField) {
    // VEXABuildString copies exactly the given length, zero byte included, and tags unknown;
    // VEXASetStringEncoding then writes the field.
    StringRef s(VEXABuildString("ab\0c", 4));
    EXPECT_EQ(Text(s.get()), std::string("ab\0c", 4));
    EXPECT_EQ(VEXAGetStringEncoding(s.get()), uint32_t(VEXA_ENC_UNKNOWN));
    VEXASetStringEncoding(s.get(), VEXA_ENC_UTF8);
    EXPECT_EQ(s.get()->encoding, uint32_t(VEXA_ENC_UTF8));
    VEXASetStringEncoding(nullptr, VEXA_ENC_UTF8);  // nothing to write

    // VEXABuildStringWithEncoding sets the tag when the record is made.
    StringRef e(VEXABuildStringWithEncoding("x", 1, kCP1252));
    EXPECT_EQ(VEXAGetStringEncoding(e.get()), kCP1252);
}

}  // namespace
