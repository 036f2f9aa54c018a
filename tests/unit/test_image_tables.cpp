// The process-wide tables an image leaves behind: resources, option text
// and the code symbol lookup.  All of them only grow, and the symbol table
// is built once, so each behaviour is checked in a single ordered test.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "startup/loader.h"
#include "strings/string_records.h"

using namespace vexa_test;

namespace {

// Registration appends one entry per resource record and copies nothing, so each entry's data
// pointer points into this segment.
TEST(RegisterResources, RecordsBecomeEntriesWithFileOffsets) {
    // Entries point into the segment, so it must outlive the test.
    static TestImage t;
    // Each record has a 14-byte header before its payload, so the records start at 0, 0+14+5=19
    // and 19+14+0=33; an empty payload still yields an entry.
    t.resources = Concat({ResourceRecord(0x54584554, 128, "hello"), ResourceRecord(7, 0xFFFF, ""),
                          ResourceRecord(9, 2, "xy")});
    vexa::ImageSegments s = t.Segments();
    ASSERT_TRUE(vexa::ValidateImage(s));
    // The table is process-wide and only grows, so entries are located relative to its size before
    // this call.
    const size_t before = vexa::ImageResources().size();
    // Well-formed records produce no report on stdout.
    EXPECT_EQ(CapturedStdout([&] { vexa::RegisterResources(s, 1000); }), "");

    const auto &all = vexa::ImageResources();
    ASSERT_EQ(all.size(), before + 3);
    struct Want {
        uint32_t type;
        uint16_t id;
        uint32_t recordOffset;
        uint32_t length;
    };
    // The third field is the record's start in the segment, not the payload's; the payload sits 14
    // bytes further on.
    const Want want[] = {{0x54584554, 128, 0, 5}, {7, 0xFFFF, 19, 0}, {9, 2, 33, 2}};
    for (size_t i = 0; i < 3; ++i) {
        const vexa::ImageResource &r = all[before + i];
        EXPECT_EQ(r.type, want[i].type) << i;
        EXPECT_EQ(r.id, want[i].id) << i;
        EXPECT_EQ(r.length, want[i].length) << i;
        EXPECT_EQ(r.data, s.resources + want[i].recordOffset + 14) << i;
        // The file offset is the base passed to RegisterResources plus the payload's place in the
        // segment, for example 1000+33+14=1047 for the third record.
        EXPECT_EQ(r.fileOffset, 1000 + want[i].recordOffset + 14) << i;
    }
    // The payload bytes are read straight out of the segment through the entry's pointer.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(all[before].data), 5), "hello");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(all[before + 2].data), 2), "xy");
}

TEST(RegisterOptions, TextRecordsSetTheOptionTextAndUnknownKindsAreReportedAlone) {
    TestImage t;
    // The second argument is the encoding, and the string produced carries it unchanged.
    t.options = OptionText("first text", 0x08000100);
    vexa::ImageSegments s = t.Segments();
    ASSERT_TRUE(vexa::ValidateImage(s));
    EXPECT_EQ(CapturedStdout([&] { vexa::RegisterOptions(s); }), "");
    // Registration records that an options segment was seen, separately from the text it holds.
    EXPECT_TRUE(vexa::ImageOptionsSeen());
    VexaString *text = vexa::ImageOptionText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(StringToCString(text), "first text");
    EXPECT_EQ(vexa::StringLength(text), 10u);
    EXPECT_EQ(VEXAGetStringEncoding(text), 0x08000100u);

    // Each unknown kind byte is one report; the text record between them
    // still replaces the earlier text.
    t.options = Concat({ByteVec{9}, OptionText("abc", 0x600), ByteVec{255}});
    // The segments are rebuilt after the option bytes change, so the earlier snapshot is not
    // reused.
    s = t.Segments();
    ASSERT_TRUE(vexa::ValidateImage(s));
    // Every unknown kind byte produces this same assertion report, so the two unknown bytes give
    // it twice, one after the other.
    const std::string report = ExpectedAssertion("Common/loaderX86", 428, "0");
    EXPECT_EQ(CapturedStdout([&] { vexa::RegisterOptions(s); }), report + report);
    // The later text record replaces the earlier one, together with its encoding.
    text = vexa::ImageOptionText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(StringToCString(text), "abc");
    EXPECT_EQ(VEXAGetStringEncoding(text), 0x600u);
}

TEST(LookupCodeSymbol, BeforeAndAfterPublishingAnImage) {
    VexaString *name = reinterpret_cast<VexaString *>(0x1);
    int32_t delta = -7;
    // With no image published the lookup fails and clears both outputs; the address looked up here
    // is only a stack address.
    EXPECT_FALSE(vexa::LookupCodeSymbol(&name, &name, &delta));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(delta, 0);

    // The published image stays the process's image from here on.
    static TestImage t;
    // 64 bytes of code, so offsets 0 to 63 are inside and 64 is the first outside.
    t.code.assign(64, 0xC3);
    t.symbols = SymbolTable({{0, "Entry"}, {16, "Second"}, {40, "Third"}});
    vexa::ImageSegments s = t.Segments();
    ASSERT_TRUE(vexa::ValidateImage(s));
    // Publishing happens once per process, and the static TestImage keeps the published code and
    // symbols valid after the test ends.
    vexa::PublishImage(s);
    const uint8_t *base = s.code;

    struct Hit {
        uint32_t offset;
        const char *name;
        int32_t delta;
    };
    // An address resolves to the symbol with the greatest start not above it, and delta is the
    // distance from that start: 39 gives Second at 16 with 23, and 63 gives Third at 40 with 23.
    const Hit hits[] = {{20, "Second", 4}, {0, "Entry", 0}, {63, "Third", 23}, {16, "Second", 0},
                        {39, "Second", 23}, {40, "Third", 0}, {15, "Entry", 15}};
    for (const Hit &h : hits) {
        name = nullptr;
        delta = -1;
        ASSERT_TRUE(vexa::LookupCodeSymbol(base + h.offset, &name, &delta)) << h.offset;
        EXPECT_STREQ(StringToCString(name), h.name) << h.offset;
        EXPECT_EQ(delta, h.delta) << h.offset;
        // Each successful lookup hands out a reference to the name that the caller must unlock.
        RuntimeUnlockString(name);
    }

    // Each lookup hands out its own reference to the name.
    VexaString *first = nullptr, *second = nullptr;
    ASSERT_TRUE(vexa::LookupCodeSymbol(base + 1, &first, nullptr));
    ASSERT_NE(first, nullptr);
    const int32_t count = first->refCount;
    ASSERT_TRUE(vexa::LookupCodeSymbol(base + 2, &second, nullptr));
    // Both addresses fall under Entry, so the same string object comes back, and its count rises
    // by one per lookup.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, count + 1);
    RuntimeUnlockString(second);
    RuntimeUnlockString(first);

    // Once an image is published, a failed lookup leaves both outputs as they were, unlike the
    // lookup before publishing.
    for (const uint8_t *outside : {base + 64, base - 1, base + 4096}) {
        VexaString *untouchedName = reinterpret_cast<VexaString *>(0x1);
        int32_t untouchedDelta = -7;
        EXPECT_FALSE(vexa::LookupCodeSymbol(outside, &untouchedName, &untouchedDelta));
        EXPECT_EQ(untouchedName, reinterpret_cast<VexaString *>(0x1));
        EXPECT_EQ(untouchedDelta, -7);
    }

    // Either output may be null; only the outputs given are filled, for example 50-40=10 as the
    // delta.
    EXPECT_TRUE(vexa::LookupCodeSymbol(base + 20, nullptr, nullptr));
    int32_t onlyDelta = -1;
    EXPECT_TRUE(vexa::LookupCodeSymbol(base + 50, nullptr, &onlyDelta));
    EXPECT_EQ(onlyDelta, 10);
}

}  // namespace
