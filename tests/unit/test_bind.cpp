// BindImports on validated in-memory images: what lands in each code word,
// what is reported, and what is left alone.
#include <gtest/gtest.h>
#include <windows.h>

#include "image_builder.h"
#include "process/exports.h"
#include "startup/loader.h"
#include "strings/string_records.h"

using namespace vexa_test;

namespace {

constexpr const char *kLoader = "Common/loaderX86";

// Fixture around one TestImage. Each test writes code words, site chains and import records into
// it, binds through BindPrinted, then reads the words back to see what binding stored and what it
// left.
class Bind : public testing::Test {
protected:
    void SetUp() override {
        // A recognisable pattern, so untouched words can be told apart.
        t.code.resize(64);
        // Byte i of the code holds 0xA0 + i, so byte 4 holds 0xA4 and byte 36 holds 0xC4; a site
        // that binding skips keeps these values instead of reading as zero.
        for (size_t i = 0; i < t.code.size(); ++i) t.code[i] = uint8_t(0xA0 + i);
        // The data segment starts as 48 zero bytes, so relocated data offsets and string records
        // begin from a known state; the string-constant test enlarges it to 64.
        t.data.assign(48, 0);
    }

    // Binds the image (after checking it is one the loader would accept)
    // and returns what was printed.
    std::string BindPrinted() {
        vexa::ImageSegments s = t.Segments();
        // EXPECT rather than ASSERT, so BindImports still runs and its printed reports are still
        // compared when validation fails.
        EXPECT_TRUE(vexa::ValidateImage(s));
        return CapturedStdout([&] { vexa::BindImports(s); });
    }

    // Displacement a relative site must hold: the target minus the address just past the 4-byte
    // word. With a code base of 0x1000, site 4 and target 0x2000 it is 0x2000 - 0x1008 = 0xFF8.
    // The subtraction wraps modulo 2^32, so Relative(0, site) is the value for an unresolved
    // address of zero.
    uint32_t Relative(uintptr_t target, uint32_t site) const {
        return uint32_t(target - (t.CodeBase() + site + 4));
    }

    TestImage t;
};

uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }
// Addresses that runtime imports naming these two entry points are expected to bind.
const uintptr_t kLock = Address(reinterpret_cast<const void *>(&RuntimeLockString));
const uintptr_t kUnlock = Address(reinterpret_cast<const void *>(&RuntimeUnlockString));

TEST_F(Bind, RelativeRuntimeChainGetsDisplacementAtEverySite) {
    // Site 13 is not a multiple of 4, so this also shows that sites need no alignment.
    t.Chain({4, 13, 36});
    t.imports = RuntimeImport(1, 4, "RuntimeLockString");
    EXPECT_EQ(BindPrinted(), "");
    for (uint32_t site : {4u, 13u, 36u}) EXPECT_EQ(t.CodeWord(site), Relative(kLock, site)) << site;
}

TEST_F(Bind, OtherModesBindTheAbsoluteAddress) {
    t.Chain({8, 24});
    t.Chain({40});
    // Modes 0 and 2 store the plain address. The lower-case name and the "VEXA" spelling are both
    // expected to resolve, the latter to RuntimeLockString's address.
    t.imports = Concat({RuntimeImport(0, 8, "runtimeunlockstring"), RuntimeImport(2, 40, "VEXALockString")});
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.CodeWord(8), kUnlock);
    EXPECT_EQ(t.CodeWord(24), kUnlock);
    EXPECT_EQ(t.CodeWord(40), kLock);
}

TEST_F(Bind, DynamicallyRegisteredNameBinds) {
    // Static, so its address stays valid for as long as the registration does; the import uses a
    // lower-case spelling of the registered name.
    static int marker;
    vexa::RegisterEntryPoint("UtBindDynamicTarget", &marker);
    t.Chain({16});
    t.imports = RuntimeImport(0, 16, "utbinddynamictarget");
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.CodeWord(16), Address(&marker));
}

TEST_F(Bind, FirstSiteZeroBindsNothing) {
    // A first site of 0 means there is no chain, in mode 1 and mode 0 alike: nothing is printed
    // and every code byte keeps its pattern.
    t.imports = Concat({RuntimeImport(1, 0, "RuntimeLockString"), RuntimeImport(0, 0, "RuntimeLockString")});
    ByteVec before = t.code;
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.code, before);
}

TEST_F(Bind, UnknownRuntimeNameIsReportedAndChainLeftAlone) {
    t.Chain({4, 20});
    t.imports = RuntimeImport(1, 4, "NoSuchRuntimeRoutine");
    ByteVec before = t.code;
    // One assertion report is printed for the unresolved name, and the whole chain, including the
    // link at 20, stays exactly as Chain wrote it.
    EXPECT_EQ(BindPrinted(), ExpectedAssertion(kLoader, 208, "foundFunction",
                                               "Function 'NoSuchRuntimeRoutine' was not exported"));
    EXPECT_EQ(t.code, before);
}

TEST_F(Bind, LaterRecordsApplyAfterAnUnknownName) {
    t.Chain({4});
    t.Chain({20});
    t.imports = Concat({RuntimeImport(1, 4, "Missing1"), RuntimeImport(1, 20, "RuntimeLockString")});
    std::string out = BindPrinted();
    EXPECT_EQ(out, ExpectedAssertion(kLoader, 208, "foundFunction", "Function 'Missing1' was not exported"));
    // The unresolved site keeps the 0 that Chain left there, while the next record is still bound
    // normally.
    EXPECT_EQ(t.CodeWord(4), 0u);
    EXPECT_EQ(t.CodeWord(20), Relative(kLock, 20));
}

TEST_F(Bind, RelocationsAddSegmentBases) {
    t.SetCodeWord(8, 0x10);
    t.SetCodeWord(12, 0x20);
    t.SetCodeWord(16, 0);
    // Kind 2 adds the data base to the offset stored at the site, and kind 3 adds the code base.
    // So 0x10 becomes DataBase() + 0x10, and an offset of 0 becomes exactly CodeBase().
    t.imports = Concat({SiteRecord(2, 8), SiteRecord(3, 12), SiteRecord(3, 16)});
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.CodeWord(8), uint32_t(t.DataBase() + 0x10));
    EXPECT_EQ(t.CodeWord(12), uint32_t(t.CodeBase() + 0x20));
    EXPECT_EQ(t.CodeWord(16), uint32_t(t.CodeBase()));
}

TEST_F(Bind, StringConstantPointsAnUnsetTextAtItsOwnTextArea) {
    // Record at data offset 4 with no text pointer, record at 32 with one;
    // each is followed by its empty text area (length byte, four zeros).
    t.data.assign(64, 0);
    t.SetCodeWord(8, 4);
    t.SetCodeWord(12, 32);
    t.SetDataWord(4, 0x3FFFFFFF);
    t.SetDataWord(8, 0);
    t.SetDataWord(36, 0x1234);
    // Kind 5 relocates the site like a data offset and then looks at the record it points to. The
    // record at 4 has 0 in its pointer word at +4, so that word becomes DataBase() + 4 + 20, its
    // own text area. The record at 32 already holds 0x1234 at 36 and keeps it. The first word of
    // each record is not touched.
    t.imports = Concat({SiteRecord(5, 8), SiteRecord(5, 12)});
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.CodeWord(8), uint32_t(t.DataBase() + 4));
    EXPECT_EQ(t.CodeWord(12), uint32_t(t.DataBase() + 32));
    EXPECT_EQ(t.DataWord(8), uint32_t(t.DataBase() + 4 + 20));
    EXPECT_EQ(t.DataWord(36), 0x1234u);
    EXPECT_EQ(t.DataWord(4), 0x3FFFFFFFu);
}

TEST_F(Bind, UnknownKindsAreSkippedAndLaterRecordsApply) {
    t.SetCodeWord(8, 0x10);
    t.SetCodeWord(12, 0x20);
    t.Chain({24});
    // The lone bytes 0, 6 and 255 are read as unknown record kinds and skipped. The records placed
    // between them are still found and applied.
    t.imports = Concat({ByteVec{0, 6, 255}, SiteRecord(2, 8), ByteVec{6}, SiteRecord(3, 12), ByteVec{0},
                        RuntimeImport(1, 24, "RuntimeLockString"), ByteVec{255}});
    EXPECT_EQ(BindPrinted(), "");
    EXPECT_EQ(t.CodeWord(8), uint32_t(t.DataBase() + 0x10));
    EXPECT_EQ(t.CodeWord(12), uint32_t(t.CodeBase() + 0x20));
    EXPECT_EQ(t.CodeWord(24), Relative(kLock, 24));
}

TEST_F(Bind, LibraryImportsBindRealAddressesAndLoadEachLibraryOnce) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    uintptr_t tick = Address(reinterpret_cast<const void *>(GetProcAddress(kernel, "GetTickCount")));
    uintptr_t pid = Address(reinterpret_cast<const void *>(GetProcAddress(kernel, "GetCurrentProcessId")));
    ASSERT_NE(tick, 0u);
    ASSERT_NE(pid, 0u);

    t.Chain({4, 20});
    t.Chain({36});
    t.imports = Concat({LibraryImport(4, "GetTickCount", "kernel32.dll"),
                        LibraryImport(36, "GetCurrentProcessId", "KERNEL32.DLL")});
    // The library name is matched without regard to case, so both spellings may load it at most
    // once. If an earlier test already loaded it, the count does not grow at all, hence LE 1 and
    // not EQ 1.
    size_t before = vexa::LoadedLibraryCount();
    EXPECT_EQ(BindPrinted(), "");
    size_t after = vexa::LoadedLibraryCount();
    EXPECT_LE(after - before, 1u);
    EXPECT_EQ(t.CodeWord(4), Relative(tick, 4));
    EXPECT_EQ(t.CodeWord(20), Relative(tick, 20));
    EXPECT_EQ(t.CodeWord(36), Relative(pid, 36));

    // A third spelling is the same library again.
    t.Chain({48});
    t.imports = LibraryImport(48, "GetTickCount", "Kernel32.Dll");
    EXPECT_EQ(BindPrinted(), "");
    // A third spelling loads nothing new, so the count stays at the value it had after the first
    // bind.
    EXPECT_EQ(vexa::LoadedLibraryCount(), after);
    EXPECT_EQ(t.CodeWord(48), Relative(tick, 48));
}

TEST_F(Bind, MissingLibraryFunctionIsReportedAndBoundToAddressZero) {
    // A function that cannot be found is reported once. Every site in its chain is still written,
    // with the displacement to address zero.
    t.Chain({4, 28});
    t.imports = LibraryImport(4, "NoSuchFunction", "kernel32.dll");
    EXPECT_EQ(BindPrinted(), ExpectedAssertion(kLoader, 282, "functionEntry",
                                               "Could not resolve function 'NoSuchFunction' in kernel32.dll"));
    EXPECT_EQ(t.CodeWord(4), Relative(0, 4));
    EXPECT_EQ(t.CodeWord(28), Relative(0, 28));
}

}  // namespace
