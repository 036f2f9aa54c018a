// ValidateImage: every length, site and offset that binding or registration
// would follow must stay inside its segment.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "startup/loader.h"

using namespace vexa_test;

namespace {

// With 64 code bytes the last whole 32-bit word starts at 60; a word starting at 61 would end at
// 65.
constexpr uint32_t kCodeLength = 64;
constexpr uint32_t kDataLength = 48;

// A valid image touching every record kind: a runtime chain 4 -> 20, a
// library chain at 52, relocations at 44 and 48, a string constant at 40
// whose record sits at data offset 8.
TestImage BaseImage() {
    TestImage t;
    t.code.assign(kCodeLength, 0);
    t.data.assign(kDataLength, 0);
    // The runtime chain is written into code, its first site at 4 linking to 20; the library chain
    // starts at 52.
    t.Chain({4, 20});
    t.Chain({52});
    // The string constant site at code offset 40 holds data offset 8, where its record begins.
    t.SetCodeWord(40, 8);
    // Kinds 2 and 3 are the relocations at 44 and 48, kind 5 the string constant site at 40.
    t.imports = Concat({RuntimeImport(1, 4, "RuntimeLockString"), SiteRecord(2, 44), SiteRecord(3, 48),
                        SiteRecord(5, 40), LibraryImport(52, "GetTickCount", "kernel32.dll")});
    t.symbols = SymbolTable({{0, "Entry"}, {16, "Second"}});
    t.resources = Concat({ResourceRecord(1, 128, "abc"), ResourceRecord(2, 129, "")});
    t.options = OptionText("opt", 0x600);
    return t;
}

// Checks the verdict only and ignores the refusal reason.
bool Valid(TestImage &t) { return vexa::ValidateImage(t.Segments()); }

TEST(ValidateImage, AcceptsTheBaseImage) {
    TestImage t = BaseImage();
    EXPECT_TRUE(Valid(t));
}

struct ImageCase {
    const char *name;
    void (*change)(TestImage &);
    bool valid;
};

// Lets gtest print a parameter by its case name.
void PrintTo(const ImageCase &c, std::ostream *os) { *os << c.name; }

class ValidateImageCase : public testing::TestWithParam<ImageCase> {};

TEST_P(ValidateImageCase, Verdict) {
    TestImage t = BaseImage();
    GetParam().change(t);
    // Preset to a non-null text so the check below sees ValidateImage write null on acceptance and
    // a reason on refusal.
    const char *refusal = "not set";
    EXPECT_EQ(vexa::ValidateImage(t.Segments(), &refusal), GetParam().valid);
    EXPECT_EQ(refusal == nullptr, GetParam().valid) << "a refused image is given its reason";
}

// Worked bounds: the string record is 20 header bytes, a length byte, the text and four zero
// bytes, so length 3 needs 28 bytes and fits at 48 - 28 = 20 but not at 21. The symbol names Entry
// and Second with terminators fill 13 bytes, the last terminator at 12. The first resource, "abc"
// after a 14-byte header, is 17 bytes long.
const ImageCase kCases[] = {
    // --- runtime and library chains
    {"ChainFirstSiteOneBytePastCode", [](TestImage &t) { t.imports = RuntimeImport(1, kCodeLength - 3, "X"); }, false},
    {"ChainFirstSiteOnLastWord",
     [](TestImage &t) { t.Chain({kCodeLength - 4}); t.imports = RuntimeImport(1, kCodeLength - 4, "X"); }, true},
    {"ChainFirstSiteHuge", [](TestImage &t) { t.imports = RuntimeImport(1, 0xFFFFFFFE, "X"); }, false},
    {"ChainLinkPastCode", [](TestImage &t) { t.SetCodeWord(20, kCodeLength); }, false},
    {"ChainLinkOneBytePastCode", [](TestImage &t) { t.SetCodeWord(20, kCodeLength - 3); }, false},
    {"ChainLoop", [](TestImage &t) { t.SetCodeWord(20, 4); }, false},
    {"ChainSelfLoop", [](TestImage &t) { t.SetCodeWord(4, 4); }, false},
    {"ChainUnalignedSites", [](TestImage &t) { t.Chain({4, 13, 30}); }, true},
    {"ChainFirstSiteZero", [](TestImage &t) { t.imports = RuntimeImport(1, 0, "X"); }, true},
    {"LibraryChainLoop", [](TestImage &t) { t.SetCodeWord(52, 56); t.SetCodeWord(56, 52); }, false},
    {"LibraryChainPastCode", [](TestImage &t) { t.imports = LibraryImport(100, "f", "l.dll"); }, false},
    {"ChainInEmptyCode", [](TestImage &t) { t.code.clear(); t.imports = RuntimeImport(1, 4, "X"); }, false},
    // --- relocations and string constants
    {"DataRelocationPastCode", [](TestImage &t) { t.imports = SiteRecord(2, kCodeLength - 3); }, false},
    {"CodeRelocationHugeSite", [](TestImage &t) { t.imports = SiteRecord(3, 0xFFFFFFFF); }, false},
    {"CodeRelocationOnLastWord", [](TestImage &t) { t.imports = SiteRecord(3, kCodeLength - 4); }, true},
    {"StringConstantSitePastCode", [](TestImage &t) { t.imports = SiteRecord(5, kCodeLength - 2); }, false},
    // A record is its 20-byte header, then its text area: the length byte,
    // the bytes (as many as the length word says) and four zero bytes.
    {"StringConstantRecordEndsAtDataEnd",
     [](TestImage &t) { t.SetCodeWord(40, kDataLength - 28); t.SetDataWord(kDataLength - 28 + 12, 3); }, true},
    {"StringConstantTextOneBytePastData",
     [](TestImage &t) { t.SetCodeWord(40, kDataLength - 27); t.SetDataWord(kDataLength - 27 + 12, 3); }, false},
    {"StringConstantHeaderEndsAtDataEnd", [](TestImage &t) { t.SetCodeWord(40, kDataLength - 20); }, false},
    {"StringConstantLengthHuge", [](TestImage &t) { t.SetDataWord(8 + 12, 0xFFFFFFF0); }, false},
    {"StringConstantRecordOneBytePastData", [](TestImage &t) { t.SetCodeWord(40, kDataLength - 19); }, false},
    {"StringConstantRecordHugeOffset", [](TestImage &t) { t.SetCodeWord(40, 0xFFFFFFF0); }, false},
    {"StringConstantDataShorterThanRecord", [](TestImage &t) { t.data.resize(19); t.SetCodeWord(40, 0); }, false},
    {"StringConstantNoData", [](TestImage &t) { t.data.clear(); t.SetCodeWord(40, 0); }, false},
    // --- unknown kinds are skipped a byte at a time
    {"UnknownImportKinds",
     [](TestImage &t) { t.imports = Concat({ByteVec{0, 6, 255}, t.imports, ByteVec{0, 6, 255}}); }, true},
    {"EmptyImports", [](TestImage &t) { t.imports.clear(); }, true},
    // --- symbols
    {"NoSymbols", [](TestImage &t) { t.symbols.clear(); }, true},
    {"SymbolsShorterThanCount", [](TestImage &t) { t.symbols = ByteVec{0, 0, 0}; }, false},
    {"SymbolCountTooLarge", [](TestImage &t) { t.symbols[0] = 5; }, false},
    {"SymbolCountHuge", [](TestImage &t) { std::memset(t.symbols.data(), 0xFF, 4); }, false},
    // 8 * 0x20000001 wraps to 8 in 32 bits.
    {"SymbolCountWrapsWhenScaled",
     [](TestImage &t) { uint32_t n = 0x20000001; std::memcpy(t.symbols.data(), &n, 4); }, false},
    {"SymbolCountZero", [](TestImage &t) { t.symbols = ByteVec{0, 0, 0, 0}; }, true},
    {"SymbolNameOffsetAtPoolEnd",
     [](TestImage &t) { uint32_t off = 13; std::memcpy(t.symbols.data() + 16, &off, 4); }, false},
    {"SymbolNameOffsetHuge",
     [](TestImage &t) { uint32_t off = 0xFFFFFFFF; std::memcpy(t.symbols.data() + 16, &off, 4); }, false},
    {"SymbolNameOffsetOnLastTerminator",
     [](TestImage &t) { uint32_t off = 12; std::memcpy(t.symbols.data() + 16, &off, 4); }, true},
    {"SymbolNameUnterminated", [](TestImage &t) { t.symbols.pop_back(); }, false},
    // --- resources
    {"ResourceDataPastSegment", [](TestImage &t) { t.resources = ResourceRecord(1, 1, "abc"); t.resources.pop_back(); }, false},
    {"ResourceLengthHuge",
     [](TestImage &t) { uint32_t n = 0xFFFFFFFF; std::memcpy(t.resources.data() + 10, &n, 4); }, false},
    {"ResourceHeaderCut", [](TestImage &t) { t.resources.resize(13); }, false},
    {"ResourceSecondHeaderCut", [](TestImage &t) { t.resources.resize(17 + 5); }, false},
    {"NoResources", [](TestImage &t) { t.resources.clear(); }, true},
    // --- options
    {"OptionKindOnly", [](TestImage &t) { t.options = ByteVec{0}; }, false},
    {"OptionLengthCut", [](TestImage &t) { t.options = ByteVec{0, 3, 0}; }, false},
    {"OptionTextCut", [](TestImage &t) { t.options.resize(1 + 4 + 2); }, false},
    {"OptionEncodingCut", [](TestImage &t) { t.options.pop_back(); }, false},
    {"OptionLengthLargePositive",
     [](TestImage &t) { t.options = Bytes().U8(0).U32(0x7FFFFFFF).Raw("abcd").U32(0).v; }, false},
    {"OptionSecondRecordCut", [](TestImage &t) { t.options = Concat({t.options, ByteVec{0, 1}}); }, false},
    {"OptionUnknownKinds", [](TestImage &t) { t.options = Concat({ByteVec{7}, t.options, ByteVec{255}}); }, true},
};

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ValidateImageCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ImageCase> &info) { return std::string(info.param.name); });

// Each import record, alone, is valid in full and invalid when it stops
// after any of its bytes.
TEST(ValidateImage, RefusesEveryImportRecordCutShort) {
    // RuntimeImport(0, 4, "") shows that an empty name is still a whole record.
    const ByteVec records[] = {
        RuntimeImport(1, 4, "RuntimeLockString"),
        RuntimeImport(0, 4, ""),
        LibraryImport(52, "GetTickCount", "kernel32.dll"),
        SiteRecord(2, 44),
        SiteRecord(3, 48),
        SiteRecord(5, 40),
    };
    for (const ByteVec &record : records) {
        TestImage t = BaseImage();
        t.imports = record;
        EXPECT_TRUE(Valid(t)) << "kind " << int(record[0]) << " whole";
        // Every prefix from one byte up to one byte short of the full record must be refused.
        for (size_t cut = 1; cut < record.size(); ++cut) {
            t.imports.assign(record.begin(), record.begin() + cut);
            EXPECT_FALSE(Valid(t)) << "kind " << int(record[0]) << " cut after " << cut << " bytes";
        }
    }
}

}  // namespace
