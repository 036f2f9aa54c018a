// ReadContainer: segment lengths and bytes, absent optional segments, and
// refusal of every container that ends early or claims impossible lengths.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "platform/platform.h"
#include "startup/loader.h"

using namespace vexa_test;

namespace {

struct Parts {
    ByteVec code, data, imports, symbols, resources, options;
    // Stored lengths of the optional segments; the bytes follow only when
    // the stored value is positive as a signed number.
    uint32_t symbolsLength, resourcesLength, optionsLength;
};

// Writes each segment as a 32-bit length followed by its bytes, in the order code, data, imports,
// symbols, resources, options. The optional segments write their stored length field as given,
// followed by whatever bytes their vector holds.
ByteVec Container(const Parts &p, uint32_t *resourceBytesAt = nullptr) {
    Bytes b;
    b.U32(uint32_t(p.code.size())).Raw(p.code);
    b.U32(uint32_t(p.data.size())).Raw(p.data);
    b.U32(uint32_t(p.imports.size())).Raw(p.imports);
    b.U32(p.symbolsLength).Raw(p.symbols);
    b.U32(p.resourcesLength);
    // Records the offset just after the resource length field. For FullParts this is 12 + 9 + 7 +
    // 10 + 4 = 42.
    if (resourceBytesAt) *resourceBytesAt = uint32_t(b.v.size());
    b.Raw(p.resources);
    b.U32(p.optionsLength).Raw(p.options);
    return b.v;
}

ByteVec Text(const std::string &s) { return ByteVec(s.begin(), s.end()); }

// Every segment is non-empty and its stored length matches its bytes.
Parts FullParts() {
    Parts p;
    p.code = Text("CODEcode");
    p.data = Text("data!");
    p.imports = Text("imp");
    p.symbols = Text("symbol");
    p.resources = Text("rsrc---");
    p.options = Text("options..");
    p.symbolsLength = uint32_t(p.symbols.size());
    p.resourcesLength = uint32_t(p.resources.size());
    p.optionsLength = uint32_t(p.options.size());
    return p;
}

// An empty expected segment must come back as a null pointer; otherwise the bytes must match. The
// ASSERTs return only from this helper, not from the test.
void ExpectSegment(const uint8_t *at, uint32_t length, const ByteVec &want, const char *what) {
    ASSERT_EQ(length, want.size()) << what;
    if (want.empty()) {
        EXPECT_EQ(at, nullptr) << what;
    } else {
        ASSERT_NE(at, nullptr) << what;
        EXPECT_EQ(ByteVec(at, at + length), want) << what;
    }
}

TEST(ReadContainer, ReadsEverySegment) {
    Parts p = FullParts();
    uint32_t resourceBytesAt = 0;
    ByteVec bytes = Container(p, &resourceBytesAt);
    vexa::ImageSegments image;
    // Starts from an arbitrary value so the check shows that ReadContainer wrote the offset.
    uint32_t resourceOffset = 12345;
    ASSERT_TRUE(vexa::ReadContainer(bytes.data(), bytes.size(), image, resourceOffset));
    ExpectSegment(image.code, image.codeLength, p.code, "code");
    ExpectSegment(image.data, image.dataLength, p.data, "data");
    ExpectSegment(image.imports, image.importLength, p.imports, "imports");
    ExpectSegment(image.symbols, image.symbolsLength, p.symbols, "symbols");
    ExpectSegment(image.resources, image.resourcesLength, p.resources, "resources");
    ExpectSegment(image.options, image.optionsLength, p.options, "options");
    EXPECT_EQ(resourceOffset, resourceBytesAt);
    // Copies, not views of the caller's bytes.
    EXPECT_NE(image.code, bytes.data() + 4);
}

// Bytes after the options segment are ignored rather than refused.
TEST(ReadContainer, TrailingBytesAfterOptionsAreAllowed) {
    ByteVec bytes = Container(FullParts());
    bytes.push_back(0xAA);
    vexa::ImageSegments image;
    uint32_t resourceOffset;
    EXPECT_TRUE(vexa::ReadContainer(bytes.data(), bytes.size(), image, resourceOffset));
}

// Every shorter prefix ends inside a length field or a segment.
TEST(ReadContainer, RefusesEveryTruncation) {
    // A second layout in which symbols (length 0) and options (0xFFFFFFFF, negative as signed) are
    // absent, so truncations are also tried where absent segments take no bytes.
    Parts absent = FullParts();
    absent.symbols.clear();
    absent.symbolsLength = 0;
    absent.options.clear();
    absent.optionsLength = 0xFFFFFFFF;
    for (const Parts &p : {FullParts(), absent}) {
        ByteVec bytes = Container(p);
        // Cuts run from 0 up to one byte short of the whole, so every prefix ends inside a length
        // field or a segment.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            ByteVec prefix(bytes.begin(), bytes.begin() + cut);
            vexa::ImageSegments image;
            uint32_t resourceOffset;
            EXPECT_FALSE(vexa::ReadContainer(prefix.data(), prefix.size(), image, resourceOffset))
                << "cut at " << cut << " of " << bytes.size();
        }
    }
}

struct HugeLength {
    int field;  // 0 code ... 5 options
    uint32_t length;
};

void PrintTo(const HugeLength &h, std::ostream *os) {
    *os << "field " << h.field << " length 0x" << std::hex << h.length;
}

class ReadContainerHugeLength : public testing::TestWithParam<HugeLength> {};

// Overwrites one length field in a valid container, leaving the segment bytes as they are. Any of
// the values used claims more bytes than the container holds.
TEST_P(ReadContainerHugeLength, IsRefused) {
    Parts p = FullParts();
    ByteVec bytes = Container(p);
    // Offset of each length field in the full container.
    size_t at[6];
    // Offsets for FullParts: 0, 12, 21, 28, 38, 49. Each field is 4 bytes plus the size of the
    // segment before it.
    size_t offset = 0;
    const ByteVec *segs[6] = {&p.code, &p.data, &p.imports, &p.symbols, &p.resources, &p.options};
    for (int i = 0; i < 6; ++i) {
        at[i] = offset;
        offset += 4 + segs[i]->size();
    }
    uint32_t length = GetParam().length;
    std::memcpy(bytes.data() + at[GetParam().field], &length, 4);
    vexa::ImageSegments image;
    uint32_t resourceOffset;
    EXPECT_FALSE(vexa::ReadContainer(bytes.data(), bytes.size(), image, resourceOffset));
}

// The first three lengths are unsigned; the optional ones are signed, so
// only a large positive value is impossible for them.
INSTANTIATE_TEST_SUITE_P(Fields, ReadContainerHugeLength,
                         testing::Values(HugeLength{0, 0xFFFFFFF0u}, HugeLength{1, 0xFFFFFFF0u},
                                         HugeLength{2, 0xFFFFFFF0u}, HugeLength{0, 0x80000000u},
                                         HugeLength{2, 0xFFFFFFFFu}, HugeLength{3, 0x7FFFFFF0u},
                                         HugeLength{4, 0x7FFFFFF0u}, HugeLength{5, 0x7FFFFFF0u}));

// Zero, and any value with the top bit set, mean "absent" for the optional fields. Container then
// writes the length with no bytes, and the reader must take no bytes for that segment.
TEST(ReadContainer, NonPositiveOptionalLengthsMeanAbsent) {
    const uint32_t nonPositive[] = {0, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u};
    for (int field = 3; field < 6; ++field) {
        for (uint32_t stored : nonPositive) {
            Parts p = FullParts();
            ByteVec &seg = field == 3 ? p.symbols : field == 4 ? p.resources : p.options;
            uint32_t &length = field == 3 ? p.symbolsLength : field == 4 ? p.resourcesLength : p.optionsLength;
            seg.clear();
            length = stored;
            ByteVec bytes = Container(p);
            vexa::ImageSegments image;
            uint32_t resourceOffset;
            ASSERT_TRUE(vexa::ReadContainer(bytes.data(), bytes.size(), image, resourceOffset))
                << "field " << field << " length " << stored;
            // No bytes were consumed for the absent segment: the others
            // still come out whole.
            ExpectSegment(image.symbols, image.symbolsLength, p.symbols, "symbols");
            ExpectSegment(image.resources, image.resourcesLength, p.resources, "resources");
            ExpectSegment(image.options, image.optionsLength, p.options, "options");
            ExpectSegment(image.code, image.codeLength, p.code, "code");
        }
    }
}

// FullParts reads as a container, but its symbol table claims a count its
// bytes cannot hold.
TEST(AcceptImage, ARefusedImageIsReportedAndItsMemoryReleased) {
    // The container itself reads, but AcceptImage refuses the image. It prints the loader
    // assertion on stdout and the reason on stderr, returns false, frees the executable block that
    // holds the code and clears the code pointer and length.
    ByteVec bytes = Container(FullParts());
    vexa::ImageSegments image;
    uint32_t resourceOffset;
    ASSERT_TRUE(vexa::ReadContainer(bytes.data(), bytes.size(), image, resourceOffset));
    const uint8_t *code = image.code;
    // A non-null end shows that ReadContainer put the code into an executable region; a null end
    // later shows that the region was freed.
    ASSERT_NE(vexa::platform::ExecutableRegionEnd(code), nullptr);
    bool accepted = true;
    // Flushing before the capture keeps earlier buffered output out of it; flushing again before
    // reading it makes sure the message is in it.
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CapturedStdout([&] { accepted = vexa::AcceptImage(image); }),
              ExpectedAssertion("Common/loaderX86", 647, "0", "Executable is corrupt!"));
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Executable is corrupt: the symbol table holds fewer entries than its count\n");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(vexa::platform::ExecutableRegionEnd(code), nullptr) << "the code block is released";
    EXPECT_EQ(image.code, nullptr);
    EXPECT_EQ(image.codeLength, 0u);
}

}  // namespace
