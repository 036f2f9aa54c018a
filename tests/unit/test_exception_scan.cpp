// The code scan that finds the handler block a return address leads to.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "errors/exceptions.h"
#include "unit_support.h"

using vexa::FindHandlerBlock;
using vexa_test::Bytes;

namespace {

// A marker block as compiled code lays it out.
std::vector<uint8_t> Block(uint32_t marker, int16_t offset = 0, uint8_t jump = 0xEB) {
    Bytes b;
    b.U8(jump).U8(0x0B).U8(0).U8(0).U8(0).U32(marker).U16(0).U16(uint16_t(offset));
    return b.v;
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
    };
    for (const ScanCase &c : cases) {
        std::vector<uint8_t> bytes = Join(c.pieces);
        const uint8_t *hit = FindHandlerBlock(bytes.data(), bytes.data() + bytes.size());
        int offset = hit ? int(hit - bytes.data()) : -1;
        EXPECT_EQ(offset, c.found) << c.name;
    }
}

}  // namespace
