// _Blowfish: the pi start tables, published vectors, round trips, key
// handling and the MemoryBlock form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/blowfish.h"
#include "data/memoryblock.h"
#include "object_test_support.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using namespace vexa_test;

namespace {

// Owns one _Blowfish object: it is made in the constructor and unlocked in the destructor, and
// copying is deleted so the object is unlocked only once. It converts to VexaObject * for the
// runtime calls, and -> exposes the p and s tables.
class Cipher {
public:
    Cipher() : o_(RuntimeNewObject(ClassNamed("_Blowfish"))) {}
    explicit Cipher(const std::string &key) : Cipher() { Key(key); }
    Cipher(const Cipher &) = delete;
    ~Cipher() { RuntimeUnlockObject(o_); }
    void Key(const std::string &key) {
        // An empty key goes to BlowfishInitialize as null, not as a string. A string made here is
        // unlocked right after the tables are set up.
        VexaString *s = key.empty() ? nullptr : StringCreate(key.data(), uint32_t(key.size()));
        BlowfishInitialize(o_, s);
        RuntimeUnlockString(s);
    }
    operator VexaObject *() const { return o_; }
    BlowfishObject *operator->() const { return AsBlowfish(o_); }

private:
    VexaObject *o_;
};

uint64_t Encipher(VexaObject *c, uint64_t block) {
    // The high 32 bits become the left half and the low 32 bits the right half. For
    // 0x0123456789ABCDEF that gives l = 0x01234567 and r = 0x89ABCDEF; the halves are rejoined in
    // the same order after enciphering in place.
    uint32_t l = uint32_t(block >> 32), r = uint32_t(block);
    BlowfishEncipher(c, &l, &r);
    return uint64_t(l) << 32 | r;
}

uint64_t Decipher(VexaObject *c, uint64_t block) {
    uint32_t l = uint32_t(block >> 32), r = uint32_t(block);
    BlowfishDecipher(c, &l, &r);
    return uint64_t(l) << 32 | r;
}

std::vector<uint8_t> BigEndianBytes(uint64_t v) {
    std::vector<uint8_t> b(8);
    // The most significant byte comes first, so 0x0123456789ABCDEF gives 01 23 45 67 89 AB CD EF,
    // the order in which the test vectors are written.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (56 - 8 * i));
    return b;
}

VexaObject *Filled(const std::vector<uint8_t> &bytes, bool littleEndian) {
    VexaObject *o = newMemoryBlock(int32_t(bytes.size()));
    AsMemoryBlock(o)->littleEndian = littleEndian;
    // The copy is skipped for size 0. Unlocking the returned block is the caller's job.
    if (!bytes.empty()) std::memcpy(AsMemoryBlock(o)->data, bytes.data(), bytes.size());
    return o;
}

std::vector<uint8_t> BytesOf(VexaObject *o) {
    MemoryBlockObject *b = AsMemoryBlock(o);
    // A block with null data reads as empty instead of being dereferenced.
    return b->data ? std::vector<uint8_t>(b->data, b->data + b->size) : std::vector<uint8_t>{};
}

}  // namespace

TEST(BlowfishTables, StartWithThePiDigits) {
    const uint32_t *p = BlowfishStartP();
    EXPECT_EQ(p[0], 0x243F6A88u);
    EXPECT_EQ(p[1], 0x85A308D3u);
    EXPECT_EQ(p[17], 0x8979FB1Bu);
    EXPECT_EQ(BlowfishStartS(0)[0], 0xD1310BA6u);
    EXPECT_EQ(BlowfishStartS(0)[1], 0x98DFB5ACu);
}

// Published vectors; keys with zero bytes go through the raw key schedule
// because a key string ends at its first zero byte.
TEST(BlowfishVectors, Table) {
    struct Case {
        std::vector<uint8_t> key;
        uint64_t plain, cipher;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0x0000000000000000, 0x4EF997456198DD78},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
        {{0x30, 0, 0, 0, 0, 0, 0, 0}, 0x1000000000000001, 0x7D856F9A613063F2},
        {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, 0x1111111111111111, 0x2466DD878B963C9D},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0x1111111111111111, 0x61F9C3802281B096},
        {{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    };
    for (const Case &c : cases) {
        Cipher bf;
        // The raw schedule takes a pointer and a length, so an all-zero or zero-led key keeps
        // every byte. Each case uses a fresh Cipher and checks both directions with the same
        // tables.
        BlowfishSetKey(bf.operator->(), c.key.data(), uint32_t(c.key.size()));
        EXPECT_EQ(Encipher(bf, c.plain), c.cipher) << std::hex << c.plain;
        EXPECT_EQ(Decipher(bf, c.cipher), c.plain) << std::hex << c.cipher;
    }
    struct TextCase {
        const char *key;
        uint64_t plain, cipher;
    };
    const TextCase textCases[] = {
        {"abcdefghijklmnopqrstuvwxyz", 0x424C4F5746495348, 0x324ED0FEF413A203},
        {"Who is John Galt?", 0xFEDCBA9876543210, 0xCC91732B8022F684},
    };
    for (const TextCase &c : textCases) {
        // Text keys go through BlowfishInitialize, like Key; their bytes end only at the string's
        // end.
        Cipher bf(c.key);
        EXPECT_EQ(Encipher(bf, c.plain), c.cipher) << c.key;
        EXPECT_EQ(Decipher(bf, c.cipher), c.plain) << c.key;
    }
}

TEST(BlowfishKeys, KeyBytesEndAtZeroAndBeyond72) {
    std::string longKey(100, 'k');
    // The key cycles through A..Z instead of repeating one letter. Blowfish cycles the key bytes
    // through its schedule, so a key made of one repeated byte gives the same tables at every
    // length and would hide the 72-byte cut; the 72nd byte here is 'T'.
    for (int i = 0; i < 100; ++i) longKey[i] = char('A' + i % 26);
    struct Case {
        const char *name;
        std::string key, equivalent;
        bool same;
    };
    const Case cases[] = {
        {"zero byte ends the key", std::string("abc\0def", 7), "abc", true},
        {"past 72 bytes ignored", longKey, longKey.substr(0, 72), true},
        {"72nd byte still counts", longKey.substr(0, 72), longKey.substr(0, 71), false},
        {"text encoding not consulted", "key", "key", true},
    };
    for (const Case &c : cases) {
        Cipher a(c.key), b(c.equivalent);
        // Two keys count as the same only when the whole P array and all S boxes match byte for
        // byte after setup.
        EXPECT_EQ(std::memcmp(a->p, b->p, sizeof a->p) == 0 && std::memcmp(a->s, b->s, sizeof a->s) == 0, c.same)
            << c.name;
    }
}

TEST(BlowfishKeys, EmptyKeyIsReportedAndKeepsTheTables) {
    Cipher bf("secret");
    uint64_t before = Encipher(bf, 0x0123456789ABCDEF);
    const std::string report = ExpectedAssertion("Common/Blowfish", 0, "initStr",
                                                 "Cannot initialize blowfish with an empty string");
    // Both the empty key and a key whose first byte is zero give the same report. The tables from
    // "secret" stay, so the same plaintext still enciphers to the same value.
    EXPECT_EQ(CapturedStdout([&] { bf.Key(""); }), report);
    EXPECT_EQ(CapturedStdout([&] { bf.Key(std::string("\0abc", 4)); }), report);
    EXPECT_EQ(Encipher(bf, 0x0123456789ABCDEF), before);
}

TEST(BlowfishBlocks, RoundTripsManyBlocks) {
    Cipher bf("round trip key");
    uint64_t v = 0x9E3779B97F4A7C15;
    // A 64-bit linear congruential step gives 1000 varied blocks from a fixed seed. ASSERT stops
    // at the first bad block instead of printing up to 1000 failures.
    for (int i = 0; i < 1000; ++i) {
        v = v * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t c = Encipher(bf, v);
        ASSERT_NE(c, v);
        ASSERT_EQ(Decipher(bf, c), v);
    }
}

// Each half is read in the block's byte order: a big-endian block gives the
// published cipher bytes, a little-endian one different bytes; both decipher.
TEST(BlowfishMemoryBlock, ByteOrderAndRoundTrip) {
    Cipher bf("abcdefghijklmnopqrstuvwxyz");
    // This uses the same key and plaintext as a text vector. Doubling the plaintext gives two
    // equal 8-byte blocks, and each must encipher to the same published bytes.
    std::vector<uint8_t> plain = BigEndianBytes(0x424C4F5746495348);
    plain.insert(plain.end(), plain.begin(), plain.end());  // ECB: equal blocks, equal output
    std::vector<uint8_t> cipher = BigEndianBytes(0x324ED0FEF413A203);
    cipher.insert(cipher.end(), cipher.begin(), cipher.end());

    // A false littleEndian flag means the block is big-endian, so each half is read most
    // significant byte first and the output matches the vector bytes.
    VexaObject *big = Filled(plain, false);
    BlowfishEncipherByBlock(bf, big);
    EXPECT_EQ(BytesOf(big), cipher);
    BlowfishDecipherByBlock(bf, big);
    EXPECT_EQ(BytesOf(big), plain);
    RuntimeUnlockObject(big);

    VexaObject *little = Filled(plain, true);
    BlowfishEncipherByBlock(bf, little);
    // Little-endian reading reverses each 32-bit half, so the cipher bytes differ from the vector
    // and from the plaintext. Deciphering in the same order still restores the plaintext.
    EXPECT_NE(BytesOf(little), cipher);
    EXPECT_NE(BytesOf(little), plain);
    BlowfishDecipherByBlock(bf, little);
    EXPECT_EQ(BytesOf(little), plain);
    RuntimeUnlockObject(little);
}

TEST(BlowfishMemoryBlock, SizesThatAreRefusedOrLeftAlone) {
    Cipher bf("key");
    struct Case {
        int32_t size;
        const char *stderrText;
    };
    const Case cases[] = {
        {12, "UnsupportedFormatException raised\n"},
        {7, "UnsupportedFormatException raised\n"},
        {0, ""},
    };
    for (const Case &c : cases) {
        // The bytes are numbered 1..n, so any change to a refused block would show. Sizes 12 and 7
        // are not multiples of 8: each call raises UnsupportedFormatException and leaves the
        // bytes. Size 0 and a null block print nothing.
        std::vector<uint8_t> bytes(size_t(c.size));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
        VexaObject *block = Filled(bytes, true);
        EXPECT_EQ(CapturedStderr([&] { BlowfishEncipherByBlock(bf, block); }), c.stderrText) << c.size;
        EXPECT_EQ(CapturedStderr([&] { BlowfishDecipherByBlock(bf, block); }), c.stderrText) << c.size;
        EXPECT_EQ(BytesOf(block), bytes) << c.size;
        RuntimeUnlockObject(block);
    }
    EXPECT_EQ(CapturedStderr([&] { BlowfishEncipherByBlock(bf, nullptr); }), "");
}

TEST(BlowfishClass, RegisteredAt4192Bytes) {
    VexaClassDefinition *cls = ClassNamed("_Blowfish");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->objectSize, 4192u);
}
