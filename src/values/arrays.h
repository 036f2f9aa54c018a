// Arrays: reference-counted objects of the built-in array class whose
// every operation goes through a table chosen at creation from the element
// type and the number of dimensions.  The layouts below are the ones
// compiled code reads; the entry points are declared in sdk/vexa.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/class_definition.h"

namespace vexa {

inline constexpr const char *kArraySource = "Common/RuntimeArrayFoundation";

// Element type codes.
enum ArrayElementType : int32_t {
    kArrayInteger = 0,
    kArraySingle = 1,
    kArrayDouble = 2,
    kArrayString = 3,
    kArrayObject = 4,
    kArrayUInt8 = 5,
    kArrayInt8 = 6,
    kArrayUInt16 = 7,
    kArrayInt16 = 8,
    kArrayUInt32 = 9,
    kArrayUInt64 = 10,
    kArrayInt64 = 11,
    kArrayStructure = 12,
    kArrayPtr = 13,
    kArrayColor = 14,
    kArrayCurrency = 15,
    kArrayBoolean = 16,
    kArrayTypeCount = 17,
};

// Slots of an operations table.
enum ArrayOperation : int {
    kOpCheckedGet,
    kOpCheckedSet,
    kOpUncheckedGet,
    kOpUncheckedSet,
    kOpRedim,
    kOpInsert,
    kOpRemove,
    kOpSort,
    kOpSortWith,
    kOpIndexOf,
    kOpShuffle,
    kOpUBound,
    kOpLockElement,
    kOpUnlockElement,
    kOpDestroy,
    kOpElementSize,
    kOpElementTypeGetter,
    kOpElementInfo,
    kArrayOperationCount,
};

using ArrayOperations = void *const *;

// dimensions, bufferLength, growth, then one upper bound per dimension.
struct ArrayShape {
    int32_t dimensions;
    int32_t bufferLength;
    int32_t growth;
    int32_t *bounds() { return reinterpret_cast<int32_t *>(this + 1); }
    const int32_t *bounds() const { return reinterpret_cast<const int32_t *>(this + 1); }
};
static_assert(sizeof(ArrayShape) == 12, "three words before the bounds");

struct ArrayObject {
    VexaObject header;
    ArrayOperations operations;
    void *buffer;
    ArrayShape shape;
};

struct StructureArrayObject {
    VexaObject header;
    ArrayOperations operations;
    void *buffer;
    VexaString *structureName;  // counted
    int32_t elementWidth;
    ArrayShape shape;
};

struct CastWrapperObject {
    VexaObject header;
    ArrayOperations operations;
    void *buffer;            // the wrapped array's buffer when last seen
    VexaObject *wrapped;     // counted
    ClassDefinition *targetClass;
};

static_assert(offsetof(ArrayObject, shape) == 32 && offsetof(StructureArrayObject, shape) == 40 &&
                  sizeof(CastWrapperObject) == 40,
              "array layouts are fixed by compiled code");

// Initial (and reset) growth step of insert, and its cap, in elements.
inline constexpr int32_t kArrayInitialGrowth = 16;
inline constexpr int32_t kArrayMaxGrowth = 131072;

// The static class every array belongs to (not in the class list).
ClassDefinition *ArrayClass();
bool IsArray(const VexaObject *object);
bool IsCastWrapper(const VexaObject *object);
bool IsStructureArray(const VexaObject *object);

inline ArrayOperations OperationsOf(const VexaObject *array) {
    return reinterpret_cast<const ArrayObject *>(array)->operations;
}

// Width in bytes of an element type code; 0 for codes without a table.
int32_t ArrayElementWidth(int32_t type);

// CreateArray with the upper bounds in memory.
VexaObject *NewArray(int32_t type, int32_t dimensions, const int32_t *upperBounds);

// The buffer slot, shape and element width of a plain or structure array,
// or of the array a cast wrapper holds; false for anything else.
struct ArrayParts {
    void **buffer;
    ArrayShape *shape;
    int32_t width;
};
bool GetArrayParts(VexaObject *array, ArrayParts &parts);

// The runtime's random source used by shuffle: a value in [0, 1).
double ArrayRandom();
// Restarts the source at `seed` (tests, reproducible shuffles).
void SeedArrayRandom(uint32_t seed);

}  // namespace vexa
