/*
 * Implements the MemoryBlock class: a byte area that is either owned (allocated here, with a size
 * that every access is checked against) or a wrapped outside address with no known size and no
 * bounds checks. Each typed accessor goes through Access, and Load or Store then reverses the
 * bytes when the block's littleEndian flag differs from the host's order. The owned flag decides
 * both whether the area is freed and whether bounds apply, and ReleaseData resets a block to an
 * empty owned one before any new area is attached. Slices and the add operator copy bytes into new
 * owned blocks, and the tables below register the members and the life-cycle routines under the
 * name MemoryBlock.
 */
#include "data/memoryblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "object/raise.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Receives the built class through the tables' keepDefinition pointer; newMemoryBlock checks it
// for null before making an object.
ClassDefinition *gMemoryBlockClass;
// Declared ahead so that kBlockParam and the method rows can name the descriptor before its
// definition further down.
extern ObjectDefinition gMemoryBlockDescriptor;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kOffsetParam[] = {
    {"offset", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kOffsetBitsParams[] = {
    {"offset", &types::kInteger, 0, {0}, 0, {}},
    {"bits", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kOffsetLengthParams[] = {
    {"offset", &types::kInteger, 0, {0}, 0, {}},
    {"length", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kSizeParam[] = {{"size", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kCountParam[] = {{"count", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kStartParam[] = {{"start", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kStartLengthParams[] = {
    {"start", &types::kInteger, 0, {0}, 0, {}},
    {"length", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kStringParam[] = {{"s", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kPtrParam[] = {{"p", &types::kPtr, 0, {0}, 0, {}}};
// The parameter of Operator_Add and Operator_Compare is typed as a MemoryBlock through the
// descriptor itself.
const IntrinsicParamEntry kBlockParam[] = {{"other", &gMemoryBlockDescriptor, 0, {0}, 0, {}}};

// A member with a reading and an assignment form.
#define VEXA_ACCESSOR(text, type, rows, getter, setter)                                          \
    {.name = text, .result = type, .params = rows, .paramCount = int32_t(std::size(rows)),    \
     .function = Code(getter), .entryName = #getter, .assigner = Code(setter), .assignerName = #setter, \
     .flags = 4}
// Unlike VEXA_ACCESSOR, the parameter count is passed in, because std::size cannot be applied to
// the nullptr rows that the Operator_Convert entries use.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine, .flags = 4}

// Entries that share a name (Operator_Convert, MidB) are told apart by their result and parameter
// rows. UShort reads unsigned but assigns through memorySetShort, because both write the same 16
// bits.
const IntrinsicMethodEntry kMemoryBlockMethods[] = {
    VEXA_METHOD("Constructor", nullptr, kSizeParam, 1, memoryBlockNewConstructor),
    VEXA_ACCESSOR("Byte", &types::kInteger, kOffsetParam, memoryGetByte, memorySetByte),
    VEXA_ACCESSOR("UInt8Value", &types::kUInt8, kOffsetParam, memoryGetUInt8, memorySetUInt8),
    VEXA_ACCESSOR("Int8Value", &types::kInt8, kOffsetParam, memoryGetInt8, memorySetInt8),
    VEXA_ACCESSOR("BooleanValue", &types::kBoolean, kOffsetParam, memoryGetBoolean, memorySetBoolean),
    VEXA_ACCESSOR("Short", &types::kInteger, kOffsetParam, memoryGetShort, memorySetShort),
    VEXA_ACCESSOR("UShort", &types::kInteger, kOffsetParam, memoryGetUShort, memorySetShort),
    VEXA_ACCESSOR("UInt16Value", &types::kUInt16, kOffsetParam, memoryGetUInt16, memorySetUInt16),
    VEXA_ACCESSOR("Int16Value", &types::kInt16, kOffsetParam, memoryGetInt16, memorySetInt16),
    VEXA_ACCESSOR("Long", &types::kInteger, kOffsetParam, memoryGetLong, memorySetLong),
    VEXA_ACCESSOR("Int32Value", &types::kInt32, kOffsetParam, memoryGetLong, memorySetLong),
    VEXA_ACCESSOR("UInt32Value", &types::kUInt32, kOffsetParam, memoryGetUInt32, memorySetUInt32),
    VEXA_ACCESSOR("Int64Value", &types::kInt64, kOffsetParam, memoryGetInt64, memorySetInt64),
    VEXA_ACCESSOR("UInt64Value", &types::kUInt64, kOffsetParam, memoryGetUInt64, memorySetUInt64),
    VEXA_ACCESSOR("CurrecyValue", &types::kCurrency, kOffsetParam, memoryGetCurrency, memorySetCurrency),
    VEXA_ACCESSOR("SingleValue", &types::kSingle, kOffsetParam, memoryGetSingle, memorySetSingle),
    VEXA_ACCESSOR("DoubleValue", &types::kDouble, kOffsetParam, memoryGetDouble, memorySetDouble),
    VEXA_ACCESSOR("Ptr", &gMemoryBlockDescriptor, kOffsetParam, memoryGetPtr, memorySetPtr),
    VEXA_ACCESSOR("ColorValue", &types::kColor, kOffsetBitsParams, memoryGetColor, memorySetColor),
    VEXA_ACCESSOR("PString", &types::kString, kOffsetParam, memoryGetPString, memorySetPString),
    VEXA_ACCESSOR("CString", &types::kString, kOffsetParam, memoryGetCString, memorySetCString),
    VEXA_ACCESSOR("WString", &types::kString, kOffsetParam, memoryGetWString, memorySetWString),
    VEXA_ACCESSOR("StringValue", &types::kString, kOffsetLengthParams, memoryGetString, memorySetString),
    VEXA_METHOD("Operator_Convert", &types::kString, nullptr, 0, MemoryBlockToStringOperator),
    VEXA_METHOD("Operator_Convert", nullptr, kStringParam, 1, MemoryBlockFromStringOperator),
    VEXA_METHOD("Operator_Convert", &types::kPtr, nullptr, 0, memoryBlockGetPtr),
    VEXA_METHOD("Operator_Convert", nullptr, kPtrParam, 1, ConvertPtrToMemoryBlock),
    VEXA_METHOD("Operator_Add", &gMemoryBlockDescriptor, kBlockParam, 1, MemoryBlockAddOperator),
    VEXA_METHOD("Operator_Compare", &types::kInteger, kBlockParam, 1, MemoryBlockCompareOperator),
    VEXA_METHOD("LeftB", &gMemoryBlockDescriptor, kCountParam, 1, MemoryBlockLeftB),
    VEXA_METHOD("MidB", &gMemoryBlockDescriptor, kStartParam, 1, MemoryBlockMidB2),
    VEXA_METHOD("MidB", &gMemoryBlockDescriptor, kStartLengthParams, 2, MemoryBlockMidB3),
    VEXA_METHOD("RightB", &gMemoryBlockDescriptor, kCountParam, 1, MemoryBlockRightB),
};
#undef VEXA_ACCESSOR
#undef VEXA_METHOD

// LittleEndian is read and written by the generic bool accessors at the field's offset, while Size
// needs its own routines because changing it reallocates the area.
const IntrinsicPropertyEntry kMemoryBlockProperties[] = {
    {4, "LittleEndian", &types::kBoolean, Code(boolGetter), "boolGetter", Code(boolSetter), "boolSetter",
     offsetof(MemoryBlockObject, littleEndian), 0},
    {4, "Size", &types::kInteger, Code(memoryBlockGetSize), "memoryBlockGetSize", Code(memoryBlockSetSize),
     "memoryBlockSetSize", 0, 0},
};

const IntrinsicClassTables kMemoryBlockTables = {
    .className = "MemoryBlock",
    .super = nullptr,
    .objectSize = sizeof(MemoryBlockObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(MemoryBlockInitializer), "MemoryBlockInitializer"},
    .finalizer = {Code(MemoryBlockFinalizer), "MemoryBlockFinalizer"},
    .methods = kMemoryBlockMethods,
    .properties = kMemoryBlockProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gMemoryBlockClass,
};
// Holds only the tables; MemoryBlockDescriptor builds the usable class from it on first request.
ObjectDefinition gMemoryBlockDescriptor{&kMemoryBlockTables};

// --- helpers -----------------------------------------------------------------

// The host stores multi-byte values little-endian.
constexpr bool kHostLittleEndian = true;

// Every failed bounds or size check raises this same named exception.
void RaiseOutOfBounds() { RaiseNamedException("OutOfBoundsException"); }

// The block's bytes for an access of n bytes at offset, or null after
// raising.  64-bit sums: offset + n must not wrap past the size check.
uint8_t *Access(VexaObject *o, int32_t offset, int64_t n) {
    // A nil receiver raises NilObjectException and returns null, so each caller only has to test
    // for null after raising.
    if (!o) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    MemoryBlockObject *b = AsMemoryBlock(o);
    if (!b->data) {
        RaiseOutOfBounds();
        return nullptr;
    }
    // A wrapped pointer has no known size: the caller vouches for it.
    if (!b->owned) return b->data + offset;
    // Example: an owned 8-byte block, offset 6, n 4 gives 10 > 8 and raises. A size of 0 always
    // raises, even for n 0.
    if (offset < 0 || n < 0 || b->size == 0 || int64_t(offset) + n > b->size) {
        RaiseOutOfBounds();
        return nullptr;
    }
    return b->data + offset;
}

// True when the block's stated order differs from the host's, which means multi-byte values must
// be byte-reversed. With a little-endian host, that is exactly the big-endian blocks.
bool SwapFor(VexaObject *o) { return bool(AsMemoryBlock(o)->littleEndian) != kHostLittleEndian; }

template <class T>
T Load(VexaObject *o, int32_t offset) {
    // On a failed access the zero value of T is returned after the exception has been raised.
    uint8_t *p = Access(o, offset, sizeof(T));
    if (!p) return T{};
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    // Example: in a big-endian block the bytes 01 02 read as a uint16_t come out as 0x0102.
    if (SwapFor(o))
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    // The value is assembled with memcpy rather than a cast, so offsets that are not aligned for T
    // are fine.
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <class T>
void Store(VexaObject *o, int32_t offset, T value) {
    // Mirrors Load: the value's host bytes are reversed for a block of the other order before they
    // are copied in.
    uint8_t *p = Access(o, offset, sizeof(T));
    if (!p) return;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (SwapFor(o))
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(p, bytes, sizeof(T));
}

// Only owned areas are freed. Afterwards the block is an empty owned one, so the next area
// attached to it is freed or bounds-checked by the owned rule.
void ReleaseData(MemoryBlockObject *b) {
    if (b->owned) std::free(b->data);
    b->data = nullptr;
    b->size = 0;
    b->owned = 1;
}

// A new owned block holding a copy of n bytes (zeros when bytes is null);
// nil after raising when the area cannot be had.
VexaObject *NewBlockWith(const uint8_t *bytes, int32_t n, uint8_t littleEndian) {
    // newMemoryBlock runs the constructor, which raises OutOfMemoryException when calloc fails and
    // leaves data null.
    VexaObject *o = newMemoryBlock(n);
    if (!o) return nullptr;
    MemoryBlockObject *b = AsMemoryBlock(o);
    if (n > 0 && !b->data) {
        // The half-made object is handed to RuntimeUnlockObject and the caller sees nil.
        RuntimeUnlockObject(o);
        return nullptr;
    }
    // With bytes null the area stays as calloc left it, all zeros, which MemoryBlockAddOperator
    // relies on before filling it.
    if (bytes && n > 0) std::memcpy(b->data, bytes, size_t(n));
    b->littleEndian = littleEndian;
    return o;
}

// Owned blocks and wrapped pointers both report the size they know.
int32_t KnownSize(MemoryBlockObject *b) { return b->owned ? b->size : 0; }

}  // namespace

// Calls BuildIntrinsicDescriptor with the static descriptor and returns what it returns.
ObjectDefinition *MemoryBlockDescriptor() { return BuildIntrinsicDescriptor(gMemoryBlockDescriptor); }

}  // namespace vexa

using namespace vexa;

// Registers the class that MemoryBlockDescriptor returns.
void RegisterMemoryBlockClass() { RegisterIntrinsicClass(MemoryBlockDescriptor()); }

// --- life cycle and size ---------------------------------------------------------

void MemoryBlockInitializer(VexaObject *block) {
    // littleEndian starts at 1, so a new block stores values in the host's order and Load and
    // Store do not swap.
    MemoryBlockObject *b = AsMemoryBlock(block);
    b->littleEndian = 1;
    // A block made without a size is an empty block of its own.
    b->owned = 1;
}

// A wrapped address is only forgotten, never freed.
void MemoryBlockFinalizer(VexaObject *block) {
    MemoryBlockObject *b = AsMemoryBlock(block);
    if (b->owned) std::free(b->data);
    b->data = nullptr;
    b->size = 0;
}

// Any previous area is released first, so calling the constructor again on a live block does not
// leave the old owned area allocated.
void memoryBlockNewConstructor(VexaObject *block, int32_t size) {
    if (!block) return RaiseNamedException("NilObjectException");
    MemoryBlockObject *b = AsMemoryBlock(block);
    ReleaseData(b);
    // A size below 1 leaves an empty owned block with data null, and every access to it then
    // raises OutOfBounds.
    if (size < 1) return;
    b->data = static_cast<uint8_t *>(std::calloc(size_t(size), 1));
    if (!b->data) return RaiseNamedException("OutOfMemoryException");
    b->size = size;
}

// Returns -1 for a wrapped address, whose size is unknown, to keep it apart from an empty owned
// block's 0.
int32_t memoryBlockGetSize(VexaObject *block) {
    if (!block) {
        RaiseNamedException("NilObjectException");
        return 0;
    }
    MemoryBlockObject *b = AsMemoryBlock(block);
    return b->owned ? b->size : -1;
}

void memoryBlockSetSize(VexaObject *block, uint32_t, int32_t size) {
    if (!block) return RaiseNamedException("NilObjectException");
    MemoryBlockObject *b = AsMemoryBlock(block);
    // A wrapped block carries size 0 after ReleaseData, so setting 0 on it returns here and leaves
    // it wrapped.
    if (size == b->size) return;
    if (size < 0) return RaiseOutOfBounds();
    if (size == 0) return ReleaseData(b);
    // The new area is allocated before the old one is dropped, so a failed calloc raises and
    // leaves the block unchanged.
    auto *area = static_cast<uint8_t *>(std::calloc(size_t(size), 1));
    if (!area) return RaiseNamedException("OutOfMemoryException");
    // Example: growing from 4 to 8 keeps the 4 bytes and zeroes the rest, and shrinking from 8 to
    // 4 keeps the first 4. A wrapped block has KnownSize 0, so nothing is copied from it and it
    // becomes a zeroed owned area.
    int32_t keep = std::min(KnownSize(b), size);
    if (keep > 0) std::memcpy(area, b->data, size_t(keep));
    if (b->owned) std::free(b->data);
    b->data = area;
    b->size = size;
    b->owned = 1;
}

// A negative size gives nil without raising; callers such as NewBlockWith pass the nil on.
VexaObject *newMemoryBlock(int32_t size) {
    if (size < 0) return nullptr;
    // Builds the class on first use so that gMemoryBlockClass can be passed to RuntimeNewObject.
    if (!gMemoryBlockClass) MemoryBlockDescriptor();
    VexaObject *o = RuntimeNewObject(gMemoryBlockClass);
    if (!o) return nullptr;
    memoryBlockNewConstructor(o, size);
    return o;
}

// Builds an empty owned block and then points it at address, which makes it a wrapped block whose
// bounds are not checked.
VexaObject *PtrToMemoryBlock(void *address) {
    VexaObject *o = newMemoryBlock(0);
    if (o) ConvertPtrToMemoryBlock(o, address);
    return o;
}

// --- integers ------------------------------------------------------------------------

int32_t memoryGetByte(VexaObject *block, int32_t offset) { return Load<uint8_t>(block, offset); }
int32_t memoryGetUInt8(VexaObject *block, int32_t offset) { return Load<uint8_t>(block, offset); }
// Int8 sign-extends, so byte 0xFF reads as -1 here and as 255 through Byte or UInt8.
int32_t memoryGetInt8(VexaObject *block, int32_t offset) { return Load<int8_t>(block, offset); }
// Setters keep only the low 8 bits: 300 stores 44, and -1 stores 0xFF.
void memorySetByte(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint8_t(value)); }
void memorySetUInt8(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint8_t(value)); }
void memorySetInt8(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint8_t(value)); }

// Any nonzero byte reads as true, while the setter always writes exactly 0 or 1.
int32_t memoryGetBoolean(VexaObject *block, int32_t offset) { return Load<uint8_t>(block, offset) != 0; }
void memorySetBoolean(VexaObject *block, int32_t offset, int32_t value) {
    Store(block, offset, uint8_t(value ? 1 : 0));
}

// Short sign-extends and UShort does not, so 0xFFFF reads as -1 and 65535 respectively.
int32_t memoryGetShort(VexaObject *block, int32_t offset) { return Load<int16_t>(block, offset); }
int32_t memoryGetUShort(VexaObject *block, int32_t offset) { return Load<uint16_t>(block, offset); }
int32_t memoryGetUInt16(VexaObject *block, int32_t offset) { return Load<uint16_t>(block, offset); }
int32_t memoryGetInt16(VexaObject *block, int32_t offset) { return Load<int16_t>(block, offset); }
void memorySetShort(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint16_t(value)); }
void memorySetUInt16(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint16_t(value)); }
void memorySetInt16(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, uint16_t(value)); }

int32_t memoryGetLong(VexaObject *block, int32_t offset) { return Load<int32_t>(block, offset); }
void memorySetLong(VexaObject *block, int32_t offset, int32_t value) { Store(block, offset, value); }
uint32_t memoryGetUInt32(VexaObject *block, int32_t offset) { return Load<uint32_t>(block, offset); }
void memorySetUInt32(VexaObject *block, int32_t offset, uint32_t value) { Store(block, offset, value); }

int64_t memoryGetInt64(VexaObject *block, int32_t offset) { return Load<int64_t>(block, offset); }
uint64_t memoryGetUInt64(VexaObject *block, int32_t offset) { return Load<uint64_t>(block, offset); }
// Currency is the raw 64-bit integer, without any scaling, in the block's byte order.
int64_t memoryGetCurrency(VexaObject *block, int32_t offset) { return Load<int64_t>(block, offset); }
void memorySetInt64(VexaObject *block, int32_t offset, int64_t value) { Store(block, offset, value); }
void memorySetUInt64(VexaObject *block, int32_t offset, uint64_t value) { Store(block, offset, value); }
void memorySetCurrency(VexaObject *block, int32_t offset, int64_t value) { Store(block, offset, value); }

// --- floating point, pointers, colours ----------------------------------------------

float memoryGetSingle(VexaObject *block, int32_t offset) { return Load<float>(block, offset); }
void memorySetSingle(VexaObject *block, int32_t offset, float value) { Store(block, offset, value); }
double memoryGetDouble(VexaObject *block, int32_t offset) { return Load<double>(block, offset); }
void memorySetDouble(VexaObject *block, int32_t offset, double value) { Store(block, offset, value); }

VexaObject *memoryGetPtr(VexaObject *block, int32_t offset) {
    // The address is kept as 32 bits in the block's byte order. Zero reads as nil, and any other
    // value becomes a new wrapped block.
    uint32_t address = Load<uint32_t>(block, offset);
    return address ? PtrToMemoryBlock(reinterpret_cast<void *>(uintptr_t(address))) : nullptr;
}

void memorySetPtr(VexaObject *block, int32_t offset, VexaObject *value) {
    // Stores the other block's data address, or 0 for nil, as a 32-bit value.
    uintptr_t address = value ? uintptr_t(AsMemoryBlock(value)->data) : 0;
    Store(block, offset, uint32_t(address));
}

uint32_t memoryGetColor(VexaObject *block, int32_t offset, int32_t bits) {
    if (bits == 16) {
        uint32_t v = Load<uint16_t>(block, offset);
        // Three 5-bit channels are each shifted up 3 bits into 0xRRGGBB. Example: 0x7FFF gives 31
        // << 3 = 0xF8 per channel, which is 0xF8F8F8.
        return (((v >> 10) & 0x1F) << 19) | (((v >> 5) & 0x1F) << 11) | ((v & 0x1F) << 3);
    }
    if (bits == 24) {
        // The three bytes are read directly rather than through Load, so the littleEndian flag
        // alone chooses which end holds red.
        uint8_t *p = Access(block, offset, 3);
        if (!p) return 0;
        // Little-endian blocks keep the bytes as B, G, R.
        bool bgr = AsMemoryBlock(block)->littleEndian;
        uint32_t first = p[0], last = p[2];
        if (bgr) std::swap(first, last);
        // Example: bytes 10 20 30 in a little-endian block give 0x302010, and in a big-endian
        // block 0x102030.
        return (first << 16) | (uint32_t(p[1]) << 8) | last;
    }
    // The top byte is masked off, and any bits value other than 16, 24 or 32 reads as 0.
    if (bits == 32) return Load<uint32_t>(block, offset) & 0xFFFFFF;
    return 0;
}

void memorySetColor(VexaObject *block, int32_t offset, int32_t bits, uint32_t color) {
    uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, bl = color & 0xFF;
    // Each channel keeps its top 5 bits, so the low 3 bits are lost. Example: 0xFF8040 gives r 31,
    // g 16, b 8, which packs to 0x7E08.
    if (bits == 16) return Store(block, offset, uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3)));
    if (bits == 24) {
        uint8_t *p = Access(block, offset, 3);
        if (!p) return;
        bool bgr = AsMemoryBlock(block)->littleEndian;
        p[0] = uint8_t(bgr ? bl : r);
        p[1] = uint8_t(g);
        p[2] = uint8_t(bgr ? r : bl);
        return;
    }
    // Other bits values write nothing and raise nothing.
    if (bits == 32) Store(block, offset, color & 0xFFFFFF);
}

// --- strings ---------------------------------------------------------------------------

VexaString *memoryGetPString(VexaObject *block, int32_t offset) {
    // The first check covers the length byte alone, and the second covers the length byte plus
    // that many bytes, so a length running past the end raises.
    uint8_t *p = Access(block, offset, 1);
    if (!p) return nullptr;
    uint8_t length = *p;
    if (!Access(block, offset, 1 + int64_t(length))) return nullptr;
    return StringCreate(p + 1, length, VEXA_ENC_UNKNOWN);
}

// A Pascal string holds at most 255 bytes: longer strings are cut there so
// the length byte always matches the bytes that follow it.
void memorySetPString(VexaObject *block, int32_t offset, VexaString *value) {
    uint32_t length = std::min<uint32_t>(StringLength(value), 255);
    uint8_t *p = Access(block, offset, 1 + int64_t(length));
    if (!p) return;
    p[0] = uint8_t(length);
    std::memcpy(p + 1, StringBytes(value), length);
}

// Encoding is left unknown, since the block carries raw bytes.
VexaString *memoryGetCString(VexaObject *block, int32_t offset) {
    uint8_t *p = Access(block, offset, 1);
    if (!p) return nullptr;
    MemoryBlockObject *b = AsMemoryBlock(block);
    size_t length = 0;
    if (b->owned) {
        // In an owned block the search stays within the bytes left after offset. With no zero
        // there, the whole remainder becomes the string.
        size_t room = size_t(b->size - offset);
        const void *zero = std::memchr(p, 0, room);
        length = zero ? size_t(static_cast<const uint8_t *>(zero) - p) : room;
    } else {
        // A wrapped address has no known end, so the search runs until the first zero byte.
        length = std::strlen(reinterpret_cast<const char *>(p));
    }
    return StringCreate(p, uint32_t(length), VEXA_ENC_UNKNOWN);
}

void memorySetCString(VexaObject *block, int32_t offset, VexaString *value) {
    uint32_t length = StringLength(value);
    // Needs room for the bytes plus the terminating zero. An empty string writes the single zero
    // byte.
    uint8_t *p = Access(block, offset, int64_t(length) + 1);
    if (!p) return;
    std::memcpy(p, StringBytes(value), length);
    p[length] = 0;
}

VexaString *memoryGetWString(VexaObject *block, int32_t offset) {
    // Only the first byte is checked up front; the unit limit below keeps owned reads inside the
    // block.
    uint8_t *p = Access(block, offset, 1);
    if (!p) return nullptr;
    MemoryBlockObject *b = AsMemoryBlock(block);
    bool swap = SwapFor(block);
    // Whole units only: an odd last byte of an owned block is not one.
    size_t limit = b->owned ? size_t(b->size - offset) / 2 : SIZE_MAX;
    std::basic_string<uint16_t> units;
    for (size_t i = 0; i < limit; ++i) {
        uint16_t unit;
        std::memcpy(&unit, p + 2 * i, 2);
        // The zero test comes before the swap, since a zero unit is zero in either order.
        if (unit == 0) break;
        if (swap) unit = uint16_t((unit >> 8) | (unit << 8));
        units.push_back(unit);
    }
    // A string with no units comes back as nil rather than an empty string.
    return units.empty() ? nullptr : StringCreateWide(units.data(), uint32_t(units.size()));
}

void memorySetWString(VexaObject *block, int32_t offset, VexaString *value) {
    StringRef wide(StringToUTF16(value));
    uint32_t units = StringUnitCount(wide.get());
    // Needs room for every UTF-16 unit plus a zero unit, which is 2 bytes per unit plus 2.
    uint8_t *p = Access(block, offset, 2 * int64_t(units) + 2);
    if (!p) return;
    const uint8_t *source = reinterpret_cast<const uint8_t *>(StringBytes(wide.get()));
    bool swap = SwapFor(block);
    // Each unit's two source bytes are copied in host order, or exchanged when the block's order
    // differs from the host's.
    for (uint32_t i = 0; i < units; ++i) {
        p[2 * i] = source[2 * i + (swap ? 1 : 0)];
        p[2 * i + 1] = source[2 * i + (swap ? 0 : 1)];
    }
    p[2 * units] = p[2 * units + 1] = 0;
}

VexaString *memoryGetString(VexaObject *block, int32_t offset, int32_t length) {
    // A negative length raises before Access, with NilObjectException when the receiver is nil so
    // that it matches the other members.
    if (length < 0) {
        if (!block) RaiseNamedException("NilObjectException");
        else RaiseOutOfBounds();
        return nullptr;
    }
    // A length of 0 gives an empty string, except on an empty owned block, where Access raises.
    uint8_t *p = Access(block, offset, length);
    if (!p) return nullptr;
    return StringCreate(p, uint32_t(length), VEXA_ENC_UNKNOWN);
}

void memorySetString(VexaObject *block, int32_t offset, int32_t length, VexaString *value) {
    if (length < 0) {
        if (!block) RaiseNamedException("NilObjectException");
        else RaiseOutOfBounds();
        return;
    }
    uint8_t *p = Access(block, offset, length);
    if (!p) return;
    // The value is cut or zero-padded to exactly length bytes. Example: length 5 with "abc" writes
    // a, b, c, 0, 0.
    uint32_t n = std::min<uint32_t>(StringLength(value), uint32_t(length));
    std::memcpy(p, StringBytes(value), n);
    std::memset(p + n, 0, size_t(length) - n);
}

// --- conversions and operators ---------------------------------------------------

VexaString *MemoryBlockToStringOperator(VexaObject *block) {
    if (!block) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    MemoryBlockObject *b = AsMemoryBlock(block);
    // A wrapped address (KnownSize 0), a null area or an empty block all convert to nil.
    if (!b->data || KnownSize(b) <= 0) return nullptr;
    return StringCreate(b->data, uint32_t(b->size), VEXA_ENC_UNKNOWN);
}

void MemoryBlockFromStringOperator(VexaObject *block, VexaString *text) {
    if (!block) return RaiseNamedException("NilObjectException");
    MemoryBlockObject *b = AsMemoryBlock(block);
    uint32_t length = StringLength(text);
    // The copy is made before ReleaseData, so a failed malloc raises and leaves the old contents
    // in place.
    uint8_t *area = nullptr;
    if (length > 0) {
        area = static_cast<uint8_t *>(std::malloc(length));
        if (!area) return RaiseNamedException("OutOfMemoryException");
        std::memcpy(area, StringBytes(text), length);
    }
    ReleaseData(b);
    // ReleaseData has set owned, so the new area is freed and bounds-checked as the block's own.
    // An empty string leaves data null and size 0.
    b->data = area;
    b->size = int32_t(length);
}

// A nil block gives a null pointer without raising.
void *memoryBlockGetPtr(VexaObject *block) { return block ? AsMemoryBlock(block)->data : nullptr; }

void ConvertPtrToMemoryBlock(VexaObject *block, void *address) {
    if (!block) return RaiseNamedException("NilObjectException");
    MemoryBlockObject *b = AsMemoryBlock(block);
    // Any owned area is freed before the block takes the outside address. Its size stays 0, and
    // Access then skips the bounds checks.
    ReleaseData(b);
    b->data = static_cast<uint8_t *>(address);
    b->owned = 0;
}

VexaObject *MemoryBlockAddOperator(VexaObject *left, VexaObject *right) {
    if (!left) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    MemoryBlockObject *a = AsMemoryBlock(left);
    // A wrapped left or right side counts as 0 bytes, and a nil right side counts as empty.
    int32_t la = a->data ? KnownSize(a) : 0;
    MemoryBlockObject *c = right ? AsMemoryBlock(right) : nullptr;
    int32_t lc = c && c->data ? KnownSize(c) : 0;
    // The sum is formed in 64 bits. Example: 4 and 3 bytes give a 7-byte block in the left side's
    // byte order.
    if (int64_t(la) + lc > INT32_MAX) {
        RaiseNamedException("OutOfMemoryException");
        return nullptr;
    }
    VexaObject *sum = NewBlockWith(nullptr, la + lc, a->littleEndian);
    if (!sum) return nullptr;
    uint8_t *out = AsMemoryBlock(sum)->data;
    if (la) std::memcpy(out, a->data, size_t(la));
    if (lc) std::memcpy(out + la, c->data, size_t(lc));
    return sum;
}

int32_t MemoryBlockCompareOperator(VexaObject *left, VexaObject *right) {
    // The same object, or two blocks over the same area, compare equal before their bytes are
    // looked at.
    if (left == right) return 0;
    MemoryBlockObject *a = left ? AsMemoryBlock(left) : nullptr;
    MemoryBlockObject *c = right ? AsMemoryBlock(right) : nullptr;
    if (a && c && a->data == c->data) return 0;
    auto empty = [](MemoryBlockObject *b) { return !b || !b->data || (b->owned && b->size == 0); };
    bool ea = empty(a), ec = empty(c);
    // Nil, arealess and empty owned blocks are all equal to each other and sort before every other
    // block.
    if (ea || ec) return ea == ec ? 0 : (ea ? -1 : 1);
    int32_t sa = KnownSize(a), sc = KnownSize(c);
    int32_t n = std::min(sa, sc);
    if (n > 0)
        if (int d = std::memcmp(a->data, c->data, size_t(n))) return d < 0 ? -1 : 1;
    // After an equal common prefix the shorter block sorts first: "ab" against "abc" gives -1.
    return sa == sc ? 0 : (sa < sc ? -1 : 1);
}

// --- slices --------------------------------------------------------------------------------

VexaObject *MemoryBlockMidB3(VexaObject *block, int32_t start, int32_t length) {
    if (!block) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    MemoryBlockObject *b = AsMemoryBlock(block);
    // A wrapped address has no known size, so every slice of it is nil.
    int64_t size = b->data ? KnownSize(b) : 0;
    int64_t from = start, count = length;
    // A negative start shortens the slice: start -2 with length 5 becomes start 0 with length 3.
    if (from < 0) {
        count += from;
        from = 0;
    }
    if (from >= size) return nullptr;
    // Example: in a 10-byte block, start 8 with length 5 is cut to 2 bytes.
    count = std::min(count, size - from);
    // Empty or negative lengths give nil rather than an empty block.
    if (count <= 0) return nullptr;
    return NewBlockWith(b->data + from, int32_t(count), b->littleEndian);
}

VexaObject *MemoryBlockMidB2(VexaObject *block, int32_t start) {
    // A nil block is passed on so that MemoryBlockMidB3 raises NilObjectException.
    if (!block) return MemoryBlockMidB3(block, start, 0);
    int64_t size = KnownSize(AsMemoryBlock(block));
    int64_t length = size - start;
    // Example: size 10 with start 3 gives length 7. The length is clamped because size - start
    // with a very negative start does not fit in int32.
    return MemoryBlockMidB3(block, start, int32_t(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX)));
}

// Takes count bytes from the front through MemoryBlockMidB3, so a count beyond the size is cut and
// a count of 0 or less gives nil.
VexaObject *MemoryBlockLeftB(VexaObject *block, int32_t count) { return MemoryBlockMidB3(block, 0, count); }

VexaObject *MemoryBlockRightB(VexaObject *block, int32_t count) {
    if (!block) return MemoryBlockMidB3(block, 0, 0);
    int64_t size = KnownSize(AsMemoryBlock(block));
    // A count of 0 or less, or an empty or wrapped block, gives nil.
    if (count <= 0 || size <= 0) return nullptr;
    int64_t start = size - count;  // a count beyond the size takes the whole block
    // Example: size 10 with count 4 starts at 6 and copies the last 4 bytes.
    return MemoryBlockMidB3(block, int32_t(std::max<int64_t>(start, 0)), int32_t(std::min<int64_t>(count, size)));
}
