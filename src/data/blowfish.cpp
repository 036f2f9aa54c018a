/*
 * Implements the Blowfish block cipher as the script class _Blowfish. The constructor turns a key
 * string into the P array and four S-boxes held in the object. The Encipher and Decipher overloads
 * then transform either a pair of 32-bit halves passed by reference or a MemoryBlock in place,
 * eight bytes at a time. Both directions share one round loop and differ only in the order the P
 * entries are used. The start tables come from an included file and are also exposed through
 * BlowfishStartP and BlowfishStartS.
 */
#include "data/blowfish.h"

#include <cstring>

#include "object/raise.h"
#include "process/report.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "data/memoryblock.h"
#include "process/exports.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

#include "data/blowfish_pi_table.inc"

constexpr const char *kBlowfishSource = "Common/Blowfish";
constexpr int kRounds = 16;

const IntrinsicParamEntry kInitParam[] = {{"init", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kHalvesParams[] = {
    {"xl", &types::kInteger, kParamByRef, {0}, 0, {}},
    {"xr", &types::kInteger, kParamByRef, {0}, 0, {}},
};
// MemoryBlock's descriptor is private to its file: the type is filled in
// from its getter before this class is built.
IntrinsicParamEntry kBlockParam[] = {{"block", nullptr, 0, {0}, 0, {}}};

const IntrinsicMethodEntry kBlowfishMethods[] = {
    {.name = "Constructor", .params = kInitParam, .paramCount = 1, .function = Code(BlowfishInitialize),
     .entryName = "BlowfishInitialize", .flags = 4},
    {.name = "Encipher", .params = kHalvesParams, .paramCount = 2, .function = Code(BlowfishEncipher),
     .entryName = "BlowfishEncipher", .flags = 4},
    {.name = "Encipher", .params = kBlockParam, .paramCount = 1, .function = Code(BlowfishEncipherByBlock),
     .entryName = "BlowfishEncipherByBlock", .flags = 4},
    {.name = "Decipher", .params = kHalvesParams, .paramCount = 2, .function = Code(BlowfishDecipher),
     .entryName = "BlowfishDecipher", .flags = 4},
    {.name = "Decipher", .params = kBlockParam, .paramCount = 1, .function = Code(BlowfishDecipherByBlock),
     .entryName = "BlowfishDecipherByBlock", .flags = 4},
};

const IntrinsicClassTables kBlowfishTables = {
    .className = "_Blowfish",
    .super = nullptr,
    .objectSize = sizeof(BlowfishObject),
    .visibility = {1, 1},
    .isInterface = false,
    .methods = kBlowfishMethods,
};

// The Blowfish F function. The four bytes of x, highest first, index the four S-boxes, and the
// results are combined by add, xor and add modulo 2^32.
inline uint32_t Round(const BlowfishObject *b, uint32_t x) {
    return ((b->s[0][x >> 24] + b->s[1][(x >> 16) & 0xFF]) ^ b->s[2][(x >> 8) & 0xFF]) + b->s[3][x & 0xFF];
}

// Enciphering runs P forwards, deciphering backwards; otherwise the same.
template <bool Forward>
void Transform(const BlowfishObject *b, uint32_t &xl, uint32_t &xr) {
    uint32_t l = xl, r = xr;
    // Sixteen rounds. Each xors one P entry into the left half, feeds it through Round into the
    // right half, and swaps the halves.
    for (int i = 0; i < kRounds; ++i) {
        l ^= b->p[Forward ? i : 17 - i];
        r ^= Round(b, l);
        uint32_t t = l;
        l = r;
        r = t;
    }
    // The last round's swap is undone before the two final P entries whiten the halves: 16 and 17
    // forwards, 1 and 0 backwards, mirroring the use of 0 to 15 against 17 down to 2.
    uint32_t t = l;
    l = r;
    r = t;
    r ^= b->p[Forward ? 16 : 1];
    l ^= b->p[Forward ? 17 : 0];
    xl = l;
    xr = r;
}

// Every 8-byte block in place, each half read in the block's own byte order.
template <bool Forward>
void TransformMemoryBlock(VexaObject *self, VexaObject *block, const char *sizeMessage) {
    if (!self || !block) return;
    MemoryBlockObject *m = AsMemoryBlock(block);
    // A null or empty block is left alone without an error.
    if (!m->data || m->size <= 0) return;
    // For example, a 12-byte block raises UnsupportedFormatException and is left unchanged, since
    // the check comes before any bytes are touched.
    if (m->size % 8 != 0) {
        RaiseNamedException("UnsupportedFormatException",
                            StringCreate(sizeMessage, uint32_t(std::strlen(sizeMessage)), VEXA_ENC_ASCII), 0);
        return;
    }
    const BlowfishObject *b = AsBlowfish(self);
    for (int32_t offset = 0; offset < m->size; offset += 8) {
        uint32_t xl = uint32_t(memoryGetLong(block, offset));
        uint32_t xr = uint32_t(memoryGetLong(block, offset + 4));
        Transform<Forward>(b, xl, xr);
        memorySetLong(block, offset, int32_t(xl));
        memorySetLong(block, offset + 4, int32_t(xr));
    }
}

}  // namespace

ObjectDefinition gBlowfishDescriptor{&kBlowfishTables};
ObjectDefinition *BlowfishDescriptor() {
    // Filled in on the first build, because the MemoryBlock type is only reachable through its
    // getter.
    if (!kBlockParam[0].type) kBlockParam[0].type = MemoryBlockDescriptor();
    return BuildIntrinsicDescriptor(gBlowfishDescriptor);
}

const uint32_t *BlowfishStartP() { return kBlowfishStartP; }
const uint32_t *BlowfishStartS(int box) { return kBlowfishStartS[box]; }

void BlowfishEncipherBlock(const BlowfishObject *b, uint32_t &xl, uint32_t &xr) { Transform<true>(b, xl, xr); }
void BlowfishDecipherBlock(const BlowfishObject *b, uint32_t &xl, uint32_t &xr) { Transform<false>(b, xl, xr); }

// length must be nonzero, since k wraps modulo length. With key "abc", P word 0 takes the bytes a,
// b, c, a and word 1 takes b, c, a, b.
void BlowfishSetKey(BlowfishObject *b, const uint8_t *key, uint32_t length) {
    // The key position carries over from one P word to the next, so a key
    // longer than 72 bytes has its tail ignored.
    uint32_t k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int n = 0; n < 4; ++n) {
            word = (word << 8) | key[k];
            k = (k + 1) % length;
        }
        b->p[i] = kBlowfishStartP[i] ^ word;
    }
    // The S-boxes start from the table, while P is already mixed with the key.
    std::memcpy(b->s, kBlowfishStartS, sizeof b->s);
    // An all-zero block is enciphered again and again with the evolving schedule, and each output
    // pair replaces the next two entries. That is 9 pairs for P and 128 per S-box, 521
    // encipherings in all. l and r carry across, so each result depends on every earlier one.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Transform<true>(b, l, r);
        b->p[i] = l;
        b->p[i + 1] = r;
    }
    for (int box = 0; box < 4; ++box)
        for (int i = 0; i < 256; i += 2) {
            Transform<true>(b, l, r);
            b->s[box][i] = l;
            b->s[box][i + 1] = r;
        }
}

}  // namespace vexa

using namespace vexa;

extern "C" void RegisterBlowfishClass() { RegisterIntrinsicClass(BlowfishDescriptor()); }

extern "C" {

void BlowfishInitialize(VexaObject *self, VexaString *key) {
    if (!self) return;
    // The key ends at its first zero byte; its encoding is not consulted.
    const char *bytes = StringBytes(key);
    uint32_t length = 0;
    uint32_t total = StringLength(key);
    while (bytes && length < total && bytes[length] != 0) ++length;
    if (length == 0) {
        // An empty key fails an assertion and leaves the schedule as it was.
        FailedAssertion(kBlowfishSource, 0, "initStr", "Cannot initialize blowfish with an empty string");
        return;
    }
    BlowfishSetKey(AsBlowfish(self), reinterpret_cast<const uint8_t *>(bytes), length);
}

void BlowfishEncipher(VexaObject *self, uint32_t *xl, uint32_t *xr) {
    // The halves are changed in place through the by-reference parameters.
    if (!self || !xl || !xr) return;
    Transform<true>(AsBlowfish(self), *xl, *xr);
}

void BlowfishDecipher(VexaObject *self, uint32_t *xl, uint32_t *xr) {
    if (!self || !xl || !xr) return;
    Transform<false>(AsBlowfish(self), *xl, *xr);
}

void BlowfishEncipherByBlock(VexaObject *self, VexaObject *block) {
    TransformMemoryBlock<true>(self, block, "The data being encrypted must be in multiples of 8 bytes");
}

void BlowfishDecipherByBlock(VexaObject *self, VexaObject *block) {
    TransformMemoryBlock<false>(self, block, "The data being decrypted must be in multiples of 8 bytes");
}

}  // extern "C"
