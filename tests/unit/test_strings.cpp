// String records: the layout compiled code relies on and reference counts.
#include <gtest/gtest.h>

#include <string>

#include "values/vstring.h"

namespace {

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
            EXPECT_EQ(s->allocatedSize, int32_t(length + 5));
            EXPECT_EQ(s->encoding, 0x600u);
            EXPECT_EQ(s->text[0], length > 255 ? 255 : length) << length;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(s->text + 1) % 2, 0u) << length;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->text + 1), length), bytes);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(s->text[1 + length + i], 0) << length;
            RuntimeUnlockString(s);
        }
    }
}

TEST(StringCreate, EmptyIsNull) {
    EXPECT_EQ(vexa::StringCreate("abc", 0), nullptr);
    EXPECT_EQ(vexa::StringCreate(nullptr, 0), nullptr);
    EXPECT_EQ(VEXABuildString("abc", 0), nullptr);
    EXPECT_EQ(StringFromCString(""), nullptr);
}

TEST(StringCreate, DefaultEncodingIsUnknown) {
    VexaString *s = vexa::StringCreate("q", 1);
    EXPECT_EQ(VEXAGetStringEncoding(s), uint32_t(VEXA_ENC_UNKNOWN));
    RuntimeUnlockString(s);
}

TEST(StringRefCount, LockUnlockAndSwap) {
    VexaString *a = StringFromCString("alpha");
    VexaString *b = StringFromCString("beta");
    EXPECT_EQ(VEXAGetStringEncoding(a), uint32_t(VEXA_ENC_ASCII));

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
    RuntimeLockUnlockStrings(nullptr, b);
    EXPECT_EQ(b->refCount, 1);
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
    EXPECT_EQ(VEXAGetStringEncoding(nullptr), 0x0600u);
}

}  // namespace
