// The export table: name hash, the indexed search against the linear one,
// lookup and run-time registration.  Registrations are process-wide and
// permanent, so every test registers names no other test uses.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "process/exports.h"
#include "unit_support.h"
#include "strings/string_records.h"

using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

struct HashCase {
    const char *name;
    uint32_t hash;
};

TEST(ExportNameHash, HandComputedValues) {
    const HashCase cases[] = {
        {"", 0},
        {"A", 65},
        {"a", 65},  // folded to 'A'
        {"ab", 65 * 31 + 66},
        {"AB", 65 * 31 + 66},
        {"_", 95},                           // not a letter: untouched
        {"{", 123},                          // just past 'z': not folded
        {"\xE9", 0xFFFFFFE9u},               // 0xE9 counts as -23
        {"a\xE9", 65 * 31 - 23},             // negative byte after a letter
        {"\xFF\xFF", uint32_t(-1 * 31 - 1)}, // wraps below zero
    };
    for (const HashCase &c : cases) EXPECT_EQ(vexa::ExportNameHash(c.name), c.hash) << '"' << c.name << '"';
}

// Longer names, worked out by hand from the rule (h = h * 31 + byte, a-z
// counted as A-Z, bytes above 0x7F as negative, modulo 2^32):
//   "Abc"      (65 * 31 + 66) * 31 + 67 = 64578, as "ABC" and "abc"
//   "\x80\x81"  -128 * 31 - 127 = -4095 = 0xFFFFF001
// and the rest with a calculator.
TEST(ExportNameHash, LongAndHighByteNames) {
    const HashCase cases[] = {
        {"Abc", 64578},
        {"abc", 64578},
        {"\x80\x81", 0xFFFFF001u},
        {"RuntimeLockString", 933124788u},
        {"RUNTIMELOCKSTRING", 933124788u},
        {"VEXABuildStringWithEncoding", 2210152608u},
        {"a much longer name that wraps the thirty-two bit hash many times", 2806400146u},
        {"\x80\x81\xC0\xE0\xFE mixed High bytes", 1612898101u},
    };
    for (const HashCase &c : cases) EXPECT_EQ(vexa::ExportNameHash(c.name), c.hash) << '"' << c.name << '"';
    // Only ASCII letters fold: 0xE9 and 0xC9 stay different.
    EXPECT_NE(vexa::ExportNameHash("\xE9"), vexa::ExportNameHash("\xC9"));
}

std::string WithCase(const char *name, int style) {
    std::string s = name;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (style) {
        case 0: break;
        case 1: s[i] = char(std::toupper(c)); break;
        case 2: s[i] = char(std::tolower(c)); break;
        default: s[i] = char(i % 2 ? std::toupper(c) : std::tolower(c)); break;
        }
    }
    return s;
}

bool SameIgnoringCase(const char *a, const char *b) {
    return WithCase(a, 1) == WithCase(b, 1);
}

TEST(ExportSearch, IndexAgreesWithLinearSearchForEveryStaticName) {
    const vexa::ExportEntry *table = vexa::StaticExports();
    const size_t count = vexa::StaticExportCount();
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        // The first entry spelling this name is the one both must find.
        size_t first = 0;
        while (!SameIgnoringCase(table[first].name, table[i].name)) ++first;
        for (int style = 0; style < 4; ++style) {
            std::string name = WithCase(table[i].name, style);
            const vexa::ExportEntry *linear = vexa::FindExportLinear(name.c_str());
            EXPECT_EQ(linear, &table[first]) << name;
            EXPECT_EQ(vexa::FindExportForBinding(name.c_str()), linear) << name;
        }
    }
}

TEST(ExportSearch, UnknownNamesFindNothing) {
    const char *names[] = {"", "NoSuchRoutine", "RuntimeLockStrin", "RuntimeLockStringX",
                           " RuntimeLockString", "RuntimeLock\xE9String"};
    for (const char *n : names) {
        EXPECT_EQ(vexa::FindExportLinear(n), nullptr) << n;
        EXPECT_EQ(vexa::FindExportForBinding(n), nullptr) << n;
        EXPECT_EQ(vexa::LookupEntryPoint(n), nullptr) << n;
    }
}

TEST(ExportSearch, UpperCaseNameFindsTheRoutine) {
    const vexa::ExportEntry *e = vexa::FindExportForBinding("RUNTIMELOCKSTRING");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->routine, reinterpret_cast<void *>(&RuntimeLockString));
}

TEST(LookupEntryPoint, IgnoresCaseAndRejectsNull) {
    EXPECT_EQ(vexa::LookupEntryPoint("runtimelockstring"), reinterpret_cast<void *>(&RuntimeLockString));
    EXPECT_EQ(vexa::LookupEntryPoint("VEXAUNLOCKSTRING"), reinterpret_cast<void *>(&RuntimeUnlockString));
    EXPECT_EQ(vexa::LookupEntryPoint("StringToCString"), reinterpret_cast<void *>(&StringToCString));
    EXPECT_EQ(vexa::LookupEntryPoint(nullptr), nullptr);
}

// Distinct bodies so the two can never be folded into one address.
int UtRoutineOne() { return 1; }
int UtRoutineTwo() { return 2; }
void *const kOne = reinterpret_cast<void *>(&UtRoutineOne);
void *const kTwo = reinterpret_cast<void *>(&UtRoutineTwo);

bool IsStaticEntry(const vexa::ExportEntry *e) {
    return e >= vexa::StaticExports() && e < vexa::StaticExports() + vexa::StaticExportCount();
}

TEST(RegisterEntryPoint, NullRoutineIsIgnored) {
    std::string out = CapturedStdout([] { vexa::RegisterEntryPoint("UtNullRoutine", nullptr); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(vexa::LookupEntryPoint("UtNullRoutine"), nullptr);
    EXPECT_EQ(vexa::FindExportLinear("UtNullRoutine"), nullptr);
    // The name is still free afterwards.
    vexa::RegisterEntryPoint("UtNullRoutine", kOne);
    EXPECT_EQ(vexa::LookupEntryPoint("UtNullRoutine"), kOne);
}

TEST(RegisterEntryPoint, StaticNameWithSameRoutineChangesNothing) {
    const vexa::ExportEntry *before = vexa::FindExportForBinding("RuntimeLockString");
    std::string out = CapturedStdout([] {
        vexa::RegisterEntryPoint("RuntimeLockString", reinterpret_cast<void *>(&RuntimeLockString));
        vexa::RegisterEntryPoint("runtimeLOCKstring", reinterpret_cast<void *>(&RuntimeLockString));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(vexa::FindExportForBinding("RuntimeLockString"), before);
    EXPECT_EQ(vexa::FindExportLinear("runtimelockstring"), before);
}

TEST(RegisterEntryPoint, StaticNameWithOtherRoutineIsReportedAndKeepsOld) {
    const std::string expected =
        ExpectedAssertion("Common/relocentry", 3375, "functionPtr == oldEntry->code");
    std::string out = CapturedStdout([] { vexa::RegisterEntryPoint("RuntimeUnlockString", kTwo); });
    EXPECT_EQ(out, expected);
    out = CapturedStdout([] { vexa::RegisterEntryPoint("RUNTIMEUNLOCKSTRING", kTwo); });
    EXPECT_EQ(out, expected);
    EXPECT_EQ(vexa::LookupEntryPoint("RuntimeUnlockString"), reinterpret_cast<void *>(&RuntimeUnlockString));
    EXPECT_TRUE(IsStaticEntry(vexa::FindExportForBinding("RuntimeUnlockString")));
}

TEST(RegisterEntryPoint, DynamicNameKeepsFirstRoutine) {
    vexa::RegisterEntryPoint("UtDynamicKeep", kOne);
    EXPECT_EQ(CapturedStdout([] { vexa::RegisterEntryPoint("utdynamickeep", kOne); }), "");
    EXPECT_EQ(CapturedStdout([] { vexa::RegisterEntryPoint("UTDYNAMICKEEP", kTwo); }),
              ExpectedAssertion("Common/relocentry", 3375, "functionPtr == oldEntry->code"));
    EXPECT_EQ(vexa::LookupEntryPoint("UtDynamicKeep"), kOne);
}

TEST(RegisterEntryPoint, NewNameIsFoundByEverySearch) {
    vexa::RegisterEntryPoint("UtDynamicAlpha", kOne);
    vexa::RegisterEntryPoint("UtDynamicBeta", kTwo);
    EXPECT_EQ(vexa::LookupEntryPoint("utdynamicalpha"), kOne);
    EXPECT_EQ(vexa::LookupEntryPoint("UTDYNAMICBETA"), kTwo);
    for (const char *name : {"UtDynamicAlpha", "utDYNAMICalpha", "UtDynamicBeta"}) {
        const vexa::ExportEntry *e = vexa::FindExportForBinding(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e, vexa::FindExportLinear(name)) << name;
        EXPECT_FALSE(IsStaticEntry(e)) << name;
        EXPECT_TRUE(SameIgnoringCase(e->name, name)) << name;
    }
    // Static names are untouched by the additions.
    EXPECT_TRUE(IsStaticEntry(vexa::FindExportForBinding("StringFromCString")));
}

// "A@" and "B!" hash alike (65*31+64 == 66*31+33), so these two land in one
// bucket chain and only the name comparison tells them apart.
TEST(RegisterEntryPoint, NamesWithEqualHashesStayDistinct) {
    ASSERT_EQ(vexa::ExportNameHash("UtCollide_A@"), vexa::ExportNameHash("UtCollide_B!"));
    vexa::RegisterEntryPoint("UtCollide_A@", kOne);
    EXPECT_EQ(CapturedStdout([] { vexa::RegisterEntryPoint("UtCollide_B!", kTwo); }), "");
    EXPECT_EQ(vexa::LookupEntryPoint("UtCollide_A@"), kOne);
    EXPECT_EQ(vexa::LookupEntryPoint("utcollide_b!"), kTwo);
    EXPECT_EQ(vexa::FindExportForBinding("UtCollide_B!"), vexa::FindExportLinear("UtCollide_B!"));
    EXPECT_EQ(vexa::LookupEntryPoint("UtCollide_C\""), nullptr);
}

}  // namespace
