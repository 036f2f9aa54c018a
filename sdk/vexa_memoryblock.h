/* vexa_memoryblock.h - the MemoryBlock class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Offsets are 0-based byte offsets.  An owned block checks every access
 * against its size; a block wrapping a foreign pointer checks only that it
 * has one.  A failed check raises OutOfBoundsException and reads 0, nil or
 * the empty string, or writes nothing. */
#ifndef VEXA_SDK_MEMORYBLOCK_H
#define VEXA_SDK_MEMORYBLOCK_H

/* A MemoryBlock object: the object header, then the size (0 for a wrapped
 * pointer), the bytes, whether the block owns them, and LittleEndian. */
typedef struct VexaMemoryBlock {
    VexaObject header;
    int32_t size;
    uint8_t *data;
    uint8_t owned;
    uint8_t littleEndian;
} VexaMemoryBlock;

/* Life cycle and size. */
void MemoryBlockInitializer(VexaObject *block);
void MemoryBlockFinalizer(VexaObject *block);
void memoryBlockNewConstructor(VexaObject *block, int32_t size);
int32_t memoryBlockGetSize(VexaObject *block);  /* -1 for a wrapped pointer */
void memoryBlockSetSize(VexaObject *block, uint32_t offset, int32_t size);
VexaObject *newMemoryBlock(int32_t size);       /* nil when size < 0 */
VexaObject *PtrToMemoryBlock(void *address);

/* Integers. */
int32_t memoryGetByte(VexaObject *block, int32_t offset);
int32_t memoryGetUInt8(VexaObject *block, int32_t offset);
int32_t memoryGetInt8(VexaObject *block, int32_t offset);
void memorySetByte(VexaObject *block, int32_t offset, int32_t value);
void memorySetUInt8(VexaObject *block, int32_t offset, int32_t value);
void memorySetInt8(VexaObject *block, int32_t offset, int32_t value);
int32_t memoryGetBoolean(VexaObject *block, int32_t offset);
void memorySetBoolean(VexaObject *block, int32_t offset, int32_t value);
int32_t memoryGetShort(VexaObject *block, int32_t offset);
int32_t memoryGetUShort(VexaObject *block, int32_t offset);
int32_t memoryGetUInt16(VexaObject *block, int32_t offset);
int32_t memoryGetInt16(VexaObject *block, int32_t offset);
void memorySetShort(VexaObject *block, int32_t offset, int32_t value);
void memorySetUInt16(VexaObject *block, int32_t offset, int32_t value);
void memorySetInt16(VexaObject *block, int32_t offset, int32_t value);
int32_t memoryGetLong(VexaObject *block, int32_t offset);
void memorySetLong(VexaObject *block, int32_t offset, int32_t value);
uint32_t memoryGetUInt32(VexaObject *block, int32_t offset);
void memorySetUInt32(VexaObject *block, int32_t offset, uint32_t value);
int64_t memoryGetInt64(VexaObject *block, int32_t offset);
uint64_t memoryGetUInt64(VexaObject *block, int32_t offset);
int64_t memoryGetCurrency(VexaObject *block, int32_t offset);
void memorySetInt64(VexaObject *block, int32_t offset, int64_t value);
void memorySetUInt64(VexaObject *block, int32_t offset, uint64_t value);
void memorySetCurrency(VexaObject *block, int32_t offset, int64_t value);

/* Floating point, pointers, colours. */
float memoryGetSingle(VexaObject *block, int32_t offset);
void memorySetSingle(VexaObject *block, int32_t offset, float value);
double memoryGetDouble(VexaObject *block, int32_t offset);
void memorySetDouble(VexaObject *block, int32_t offset, double value);
VexaObject *memoryGetPtr(VexaObject *block, int32_t offset);   /* nil for address 0 */
void memorySetPtr(VexaObject *block, int32_t offset, VexaObject *value);
uint32_t memoryGetColor(VexaObject *block, int32_t offset, int32_t bits);  /* bits 16, 24 or 32 */
void memorySetColor(VexaObject *block, int32_t offset, int32_t bits, uint32_t color);

/* Strings. */
VexaString *memoryGetPString(VexaObject *block, int32_t offset);
void memorySetPString(VexaObject *block, int32_t offset, VexaString *value);
VexaString *memoryGetCString(VexaObject *block, int32_t offset);
void memorySetCString(VexaObject *block, int32_t offset, VexaString *value);
VexaString *memoryGetWString(VexaObject *block, int32_t offset);
void memorySetWString(VexaObject *block, int32_t offset, VexaString *value);
VexaString *memoryGetString(VexaObject *block, int32_t offset, int32_t length);
void memorySetString(VexaObject *block, int32_t offset, int32_t length, VexaString *value);

/* Conversions, operators and slices (start is 0-based). */
VexaString *MemoryBlockToStringOperator(VexaObject *block);
void MemoryBlockFromStringOperator(VexaObject *block, VexaString *text);
void *memoryBlockGetPtr(VexaObject *block);
void ConvertPtrToMemoryBlock(VexaObject *block, void *address);
VexaObject *MemoryBlockAddOperator(VexaObject *left, VexaObject *right);
int32_t MemoryBlockCompareOperator(VexaObject *left, VexaObject *right);
VexaObject *MemoryBlockLeftB(VexaObject *block, int32_t count);
VexaObject *MemoryBlockMidB2(VexaObject *block, int32_t start);
VexaObject *MemoryBlockMidB3(VexaObject *block, int32_t start, int32_t length);
VexaObject *MemoryBlockRightB(VexaObject *block, int32_t count);

#endif
