// The code scan that finds the handler block a return address leads to,
// and the two frame walks of a raise over stacks laid out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "errors/exception_classes.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "platform/platform.h"
#include "process/state.h"
#include "unit_support.h"
#include "values/arrays_support.h"

using vexa::FindHandlerBlock;
using vexa_test::Bytes;

namespace {

// A marker block as compiled code lays it out.
std::vector<uint8_t> Block(uint32_t marker, int16_t offset = 0, uint8_t jump = 0xEB) {
    Bytes b;
    b.U8(jump).U8(0x0B).U8(0).U8(0).U8(0).U32(marker).U16(0).U16(uint16_t(offset));
    return b.v;
}

std::vector<uint8_t> Head(std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

struct ScanCase {
    const char *name;
    std::vector<std::vector<uint8_t>> pieces;
    int found;  // offset of the block the scan returns, -1 for none
};

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>> &pieces) {
    std::vector<uint8_t> all;
    for (const auto &p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(HandlerScan, FindsTheRightBlock) {
    const std::vector<uint8_t> code = {0x8B, 0x45, 0xFC, 0x90};  // plain instructions
    const ScanCase cases[] = {
        {"handler right after the call", {Block(0x411, -4)}, 0},
        {"after plain code", {code, Block(0x411)}, 4},
        {"32-bit jump form", {code, Block(0x411, 0, 0xE9)}, 4},
        {"nested region passed over", {Block(0x412), Block(0x411), Block(0x413), Block(0x411)}, 39},
        {"two levels of regions",
         {Block(0x412), Block(0x412), Block(0x411), Block(0x413), Block(0x411), Block(0x413), Block(0x411)},
         78},
        {"region never closed", {Block(0x412), Block(0x411)}, -1},
        {"stray region end ignored", {Block(0x413), Block(0x411)}, 13},
        {"leave and return end the function", {code, {0xC9, 0xC3}, Block(0x411)}, -1},
        {"pop frame and return end the function", {{0x5D, 0xC3}, Block(0x411)}, -1},
        {"leave without return is not the end", {{0xC9, 0x90}, Block(0x411)}, 2},
        {"8-bit jump skips two bytes", {{0xEB, 0x5D, 0xC3}, Block(0x411)}, 3},
        {"32-bit jump skips five bytes", {{0xE9, 0xC9, 0xC3, 0, 0}, Block(0x411)}, 5},
        {"other markers are jumps", {Block(0x414), Block(0x411)}, 13},
        {"nothing before the buffer ends", {code, code}, -1},
        {"block cut short by the end", {{0xEB, 0x0B, 0, 0, 0, 0x11, 0x04}}, -1},
        // The whole block, offset word included, must lie before the end.
        {"block one byte short", {code, Head(Block(0x411, -4), 12)}, -1},
        {"block ending with its marker word", {code, Head(Block(0x411, -4), 9)}, -1},
    };
    for (const ScanCase &c : cases) {
        std::vector<uint8_t> bytes = Join(c.pieces);
        const uint8_t *hit = FindHandlerBlock(bytes.data(), bytes.data() + bytes.size());
        int offset = hit ? int(hit - bytes.data()) : -1;
        EXPECT_EQ(offset, c.found) << c.name;
    }
}

// A stack laid out at the very end of a page of its own, so that a walk
// reading past its top faults, and a page of code: the image's code at its
// start, with a handler block after a return site at code + 0, and code
// that is not the image's further on.
class FrameWalk : public testing::Test {
protected:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kHandlerAt = 4;
    static constexpr uint32_t kImageLength = 64;
    static constexpr size_t kForeignAt = 128;

    void SetUp() override {
        savedProcess = vexa::gProcess;
        stack = static_cast<uint8_t *>(vexa::platform::AllocateExecutable(kPage));
        code = static_cast<uint8_t *>(vexa::platform::AllocateExecutable(kPage));
        ASSERT_TRUE(stack && code);
        top = stack + kPage;
        std::memset(code, 0x90, kPage);
        std::vector<uint8_t> block = Block(0x411, -4);
        std::memcpy(code + kHandlerAt, block.data(), block.size());
        // Elsewhere: a routine ending in a tail jump (pop ebx, esi and ebp;
        // jmp), padding, then a routine that calls and has a handler after
        // the call, as the runtime's own GuardedCall does.
        Bytes foreign;
        foreign.Raw(std::vector<uint8_t>{0x5B, 0x5E, 0x5D, 0xE9, 0x03, 0x04, 0x00, 0x00, 0x90, 0x90, 0x90})
            .Raw(std::vector<uint8_t>{0x55, 0x89, 0xE5, 0x6A, 0x00, 0xFF, 0x55, 0x08})
            .Raw(block);
        std::memcpy(code + kForeignAt, foreign.v.data(), foreign.v.size());
        vexa::gProcess.imageCode = code;
        vexa::gProcess.imageCodeLength = kImageLength;
        exception = RuntimeNewObject(vexa::BuiltinExceptionClass("KeyNotFoundException"));
    }
    void TearDown() override {
        RuntimeUnlockObject(exception);
        vexa::platform::FreeExecutable(stack);
        vexa::platform::FreeExecutable(code);
        vexa::gProcess = savedProcess;
    }

    // The frame `below` bytes under the top: its saved frame pointer (a
    // frame given the same way, or any address) and its return address.
    void **FrameAt(size_t below) { return reinterpret_cast<void **>(top - below); }
    void SetFrame(size_t below, void *link, const void *ret) {
        FrameAt(below)[0] = link;
        FrameAt(below)[1] = const_cast<void *>(ret);
    }
    bool Arm(size_t below) { return vexa::ArmFirstHandler(exception, FrameAt(below), top); }

    vexa::ProcessState savedProcess{};
    uint8_t *stack = nullptr, *code = nullptr, *top = nullptr;
    VexaObject *exception = nullptr;
};

TEST_F(FrameWalk, ArmsTheHandlerAfterAReturnAddress) {
    SetFrame(64, FrameAt(32), code);
    SetFrame(32, nullptr, nullptr);
    FrameAt(32)[-1] = nullptr;
    const int32_t refs = exception->refCount;
    ASSERT_TRUE(Arm(64));
    EXPECT_EQ(FrameAt(64)[1], code + kHandlerAt + vexa::kHandlerEntryOffset);
    EXPECT_EQ(FrameAt(32)[-1], exception) << "the handler's local, at -4 in the caller's frame";
    EXPECT_EQ(exception->refCount, refs + 1);
}

// A runtime routine that lets go of several objects goes on after one's
// Destructor raised, its return address already leading into the caller's
// handler; a second raise from a later Destructor, met on the way out from
// a frame of runtime code, must take that handler's local over and leave
// the return address as it is (scanning on from the handler's entry would
// arm a block of some later statement, or none).
TEST_F(FrameWalk, ARaiseMeetingAnArmedReturnAddressReplacesThePassingException) {
    SetFrame(96, FrameAt(64), code + kForeignAt);  // runtime code: not scanned
    SetFrame(64, FrameAt(32), code);
    SetFrame(32, nullptr, nullptr);
    FrameAt(32)[-1] = nullptr;
    ASSERT_TRUE(Arm(64));
    const void *armed = FrameAt(64)[1];
    VexaObject *second = RuntimeNewObject(vexa::BuiltinExceptionClass("KeyNotFoundException"));
    const int32_t firstRefs = exception->refCount, secondRefs = second->refCount;
    VexaObject *replaced = nullptr;
    ASSERT_TRUE(vexa::ArmFirstHandler(second, FrameAt(96), top, &replaced));
    EXPECT_EQ(FrameAt(64)[1], armed);
    EXPECT_EQ(FrameAt(96)[1], code + kForeignAt);
    EXPECT_EQ(FrameAt(32)[-1], second);
    EXPECT_EQ(replaced, exception) << "handed back with the local's reference, for the caller to release";
    EXPECT_EQ(exception->refCount, firstRefs);
    EXPECT_EQ(second->refCount, secondRefs + 1);
    RuntimeUnlockObject(replaced);
    RuntimeUnlockObject(second);
    RuntimeUnlockObject(second);
}

// Only return addresses into the image's code are scanned (besides
// GuardedCall's own), and never past the end of that code.
// The handler's local is written at the block's offset from the frame the
// handler runs in; an offset that leads outside that frame (below the
// record of the frame being left, or past its own saved frame pointer) is
// no local of it, and nothing is written there.  A positive offset names
// an argument of the handler's routine: it lies between that frame's
// record and the frame further out (at 16 bytes under the top here, or
// none when `outer` is false).
TEST_F(FrameWalk, AHandlerLocalOutsideItsFrameIsNotWritten) {
    const struct {
        const char *what;
        int16_t offset;
        bool outer;
        bool written;
    } cases[] = {
        {"just below the saved frame pointer", -4, true, true},
        {"the lowest word above the record left", -24, true, true},
        {"inside the record left", -28, true, false},
        {"below the record left", -40, true, false},
        {"no local (offset 0)", 0, true, false},
        {"the first argument", 8, true, true},
        {"the last word of the arguments", 12, true, true},
        {"the frame's own return address", 4, true, false},
        {"the outer frame's record", 16, true, false},
        {"an argument with no frame further out", 8, false, false},
    };
    for (const auto &c : cases) {
        std::memset(stack, 0, kPage);
        std::vector<uint8_t> block = Block(0x411, c.offset);
        std::memcpy(code + kHandlerAt, block.data(), block.size());
        SetFrame(64, FrameAt(32), code);
        SetFrame(32, c.outer ? FrameAt(16) : nullptr, nullptr);
        SetFrame(16, nullptr, nullptr);
        std::vector<uint8_t> before(stack, stack + kPage);
        const int32_t refs = exception->refCount;
        ASSERT_TRUE(Arm(64)) << c.what;
        EXPECT_EQ(FrameAt(64)[1], code + kHandlerAt + vexa::kHandlerEntryOffset) << c.what;
        int changedWords = 0;
        for (size_t w = 0; w < kPage; w += 4) changedWords += std::memcmp(stack + w, before.data() + w, 4) != 0;
        EXPECT_EQ(changedWords, c.written ? 2 : 1) << c.what << ": only the return address and the local";
        EXPECT_EQ(exception->refCount, refs + (c.written ? 1 : 0)) << c.what;
        if (c.written) {
            EXPECT_EQ(*reinterpret_cast<VexaObject **>(reinterpret_cast<uint8_t *>(FrameAt(32)) + c.offset), exception);
            RuntimeUnlockObject(exception);
        }
    }
}

TEST_F(FrameWalk, ScansOnlyTheImageCode) {
    struct Case {
        const char *name;
        size_t returnAt;
        uint32_t imageLength;  // 0: no image published
        bool armed;
    };
    const Case cases[] = {
        {"image code, handler inside it", 0, kImageLength, true},
        {"image code ending inside the handler block", 0, kHandlerAt + 12, false},
        {"code that is not the image's", kForeignAt, kImageLength, false},
        {"no image published", 0, 0, false},
    };
    for (const Case &c : cases) {
        vexa::gProcess.imageCode = c.imageLength ? code : nullptr;
        vexa::gProcess.imageCodeLength = c.imageLength;
        SetFrame(64, FrameAt(32), code + c.returnAt);
        SetFrame(32, nullptr, nullptr);
        EXPECT_EQ(Arm(64), c.armed) << c.name;
        if (c.armed) RuntimeUnlockObject(exception);  // the reference the handler's local got
    }
}

// A routine that uses the frame register as an ordinary one can leave a
// saved frame pointer equal to its own frame: the walk must not take it as
// the handler's frame (nor, without a handler, go round it for ever).
TEST_F(FrameWalk, SearchStopsAtAFrameThatLinksToItself) {
    SetFrame(64, FrameAt(64), code);
    EXPECT_FALSE(Arm(64));
    EXPECT_EQ(FrameAt(64)[1], code);
}

// A corrupt chain reaching 4 bytes under the top: the frame record there
// (saved frame pointer and return address) would end past the top.
TEST_F(FrameWalk, FrameRecordsMustLieWhollyBelowTheTop) {
    SetFrame(64, FrameAt(4), nullptr);
    FrameAt(4)[0] = top - 2;  // still below the top, and above its own frame
    EXPECT_FALSE(Arm(64));

    FrameAt(4)[0] = nullptr;
    vexa::RecordCallStackFrom(exception, FrameAt(64), top);
    EXPECT_EQ(vexa::StringArrayUpperBound(reinterpret_cast<vexa::ExceptionObject *>(exception)->stack), -1);
}

}  // namespace
