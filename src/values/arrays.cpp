// Array creation, the built-in array class, the array entry points that are
// not table entries, the random source of shuffle and the String-array
// helpers the rest of the runtime uses.
#include "values/arrays.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "object/raise.h"
#include "platform/platform.h"
#include "process/report.h"
#include "object/objects.h"
#include "object/objects_api.h"
#include "values/arrays_support.h"
#include "values/arrays_internal.h"
#include "strings/string_records.h"

namespace vexa {

namespace {
// The one class every array object shares, whether plain, structure or cast wrapper; ArrayClass
// fills it in on first use, and gArrayClassReady records that.
ClassDefinition gArrayClass;
bool gArrayClassReady;

// Frees an array through its own operations table, so each kind of array releases its buffer and
// elements in its own way.
void ArrayFinalizer(VexaObject *object) {
    ArrayOperations ops = OperationsOf(object);
    if (!ops) return;  // creation failed before a table was chosen
    auto destroy = reinterpret_cast<void (*)(VexaObject *)>(ops[kOpDestroy]);
    if (destroy) destroy(object);
}

constexpr int32_t kElementWidths[kArrayTypeCount] = {4, 4, 8, 4, 4, 1, 1, 2, 2, 4, 8, 8, 0, 4, 4, 8, 1};

// Reads `dimensions` upper bounds from a variadic list.
std::vector<int32_t> ReadBounds(va_list args, int32_t dimensions) {
    std::vector<int32_t> bounds(size_t(dimensions > 0 ? dimensions : 0));
    for (int32_t &b : bounds) b = va_arg(args, int32_t);
    return bounds;
}

// Allocates the object and its zero-filled buffer for a shape placed at
// `shapeOffset`; null after the report or raise.
VexaObject *AllocateArray(size_t shapeOffset, int32_t dimensions, const int32_t *upperBounds, int32_t width,
                          ArrayOperations ops) {
    int64_t count = 1;
    for (int32_t d = 0; d < dimensions; ++d) {
        if (upperBounds[d] < -1) {
            RaiseArrayOutOfBounds();
            return nullptr;
        }
        count *= int64_t(upperBounds[d]) + 1;
        if (count > INT32_MAX) count = INT32_MAX + int64_t(1);
    }
    int64_t length = count * width;
    if (length > INT32_MAX) {
        ArrayReport("out");
        return nullptr;
    }
    void *buffer = nullptr;
    if (length > 0 && !(buffer = std::calloc(1, size_t(length)))) {
        ArrayReport("out");
        return nullptr;
    }
    size_t size = shapeOffset + sizeof(ArrayShape) + sizeof(int32_t) * size_t(dimensions);
    VexaObject *object = NewObjectOfSize(ArrayClass(), size);
    if (!object) {
        std::free(buffer);
        ArrayReport("out");
        return nullptr;
    }
    auto *array = reinterpret_cast<ArrayObject *>(object);
    array->operations = ops;
    array->buffer = buffer;
    auto *shape = reinterpret_cast<ArrayShape *>(reinterpret_cast<char *>(object) + shapeOffset);
    shape->dimensions = dimensions;
    shape->bufferLength = int32_t(length);
    shape->growth = kArrayInitialGrowth;
    for (int32_t d = 0; d < dimensions; ++d) shape->bounds()[d] = upperBounds[d];
    return object;
}

uint32_t gRandomSeed;
bool gRandomReady;

// Integer division rounded toward minus infinity rather than toward zero: for -7 / 2, q is -3 and
// the remainder -1 is nonzero with differing signs, so the result is -4.
int32_t FloorDivide(int32_t a, int32_t b) {
    int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Steps gRandomSeed and maps its low 20 bits onto [0, 1). From seed 1: FloorDivide(1, 12773) is 0,
// next is 16807, and the draw is 16807 / 1048576, about 0.016.
double DrawRandom() {
    // 16807 x seed - floor(seed / 12773) x 214678647, wrapping at 32 bits.
    auto seed = int32_t(gRandomSeed);
    auto next = int32_t(16807u * uint32_t(seed) - uint32_t(FloorDivide(seed, 12773)) * 214678647u);
    // A result of zero or below is moved back up by 2147483647, so the stored seed stays positive.
    if (next <= 0) next = int32_t(uint32_t(next) + 2147483647u);
    gRandomSeed = uint32_t(next);
    return double(gRandomSeed & 0xFFFFFu) / 1048576.0;
}

using CheckedGet = uint32_t (*)(VexaObject *, int32_t);
using UBoundEntry = int32_t (*)(VexaObject *, int32_t);
}  // namespace

// Set up lazily, so the class name string is created only when an array or an IsArray check first
// needs it.
ClassDefinition *ArrayClass() {
    if (!gArrayClassReady) {
        gArrayClass.name = StringCreate("Array", 5, VEXA_ENC_ASCII);
        gArrayClass.objectSize = sizeof(ArrayObject) + sizeof(int32_t);
        gArrayClass.finalizer = ArrayFinalizer;
        gArrayClassReady = true;
    }
    return &gArrayClass;
}

// Cast wrappers also use this class, so a true result does not mean the object has its own shape.
bool IsArray(const VexaObject *object) { return object && object->classDefinition == ArrayClass(); }

// Types outside the table give width 0, which NewArray treats as an unknown type.
int32_t ArrayElementWidth(int32_t type) {
    return type >= 0 && type < kArrayTypeCount ? kElementWidths[type] : 0;
}

// Needs at least one dimension, a type with a nonzero width and a table from PlainTable; otherwise
// it reports "0" and returns null.
VexaObject *NewArray(int32_t type, int32_t dimensions, const int32_t *upperBounds) {
    int32_t width = ArrayElementWidth(type);
    ArrayOperations ops = dimensions >= 1 ? PlainTable(type, dimensions) : nullptr;
    if (!ops || width == 0) {
        ArrayReport("0");
        return nullptr;
    }
    return AllocateArray(offsetof(ArrayObject, shape), dimensions, upperBounds, width, ops);
}

// Unwraps one cast wrapper and fails if that yields another wrapper. Parts holds the addresses of
// the buffer pointer and shape rather than copies, so a later reallocation is still seen through
// them. A plain array's width comes from its table and is 0 if the table has no element-size
// entry.
bool GetArrayParts(VexaObject *array, ArrayParts &parts) {
    if (IsCastWrapper(array)) array = reinterpret_cast<CastWrapperObject *>(array)->wrapped;
    if (!IsArray(array) || IsCastWrapper(array)) return false;
    if (IsStructureArray(array)) {
        auto *s = reinterpret_cast<StructureArrayObject *>(array);
        parts = {&s->buffer, &s->shape, s->elementWidth};
        return true;
    }
    auto *a = reinterpret_cast<ArrayObject *>(array);
    auto size = reinterpret_cast<int32_t (*)(VexaObject *)>(a->operations[kOpElementSize]);
    parts = {&a->buffer, &a->shape, size ? size(array) : 0};
    return true;
}

double ArrayRandom() {
    // The first draw without an explicit seed takes one from the tick count, masked to 31 bits,
    // and uses 1 in place of 0.
    if (!gRandomReady) {
        uint32_t seed = platform::TickCount() & 0x7FFFFFFFu;
        SeedArrayRandom(seed ? seed : 1);
    }
    return DrawRandom();
}

void SeedArrayRandom(uint32_t seed) {
    gRandomSeed = seed;
    gRandomReady = true;
    // Seeding always discards seven draws, so the same seed always gives the same following
    // sequence.
    for (int i = 0; i < 7; ++i) DrawRandom();  // the first draws are dropped
}

// --- String arrays for the rest of the runtime --------------------------------

VexaObject *NewStringArray() {
    // An upper bound of -1 makes a one-dimensional array with no elements.
    int32_t bound = -1;
    return NewArray(kArrayString, 1, &bound);
}

void StringArrayAppend(VexaObject *array, VexaString *s) {
    if (!array) {
        RaiseArrayNilObject();
        return;
    }
    // Inserting at upper bound plus one appends: an empty array has bound -1, so its first string
    // goes to index 0.
    auto insert = reinterpret_cast<void (*)(VexaObject *, int32_t, VexaString *)>(OperationsOf(array)[kOpInsert]);
    insert(array, StringArrayUpperBound(array) + 1, s);
}

void StringArrayClear(VexaObject *array) {
    if (!array) return;
    auto redim = reinterpret_cast<void (*)(VexaObject *, int32_t)>(OperationsOf(array)[kOpRedim]);
    // Redimensioning to -1 empties the array but keeps the object.
    redim(array, -1);
}

int32_t StringArrayUpperBound(VexaObject *array) {
    ArrayParts parts;
    // Reads only the first dimension, and gives -1 both for an empty array and for anything
    // GetArrayParts rejects.
    return GetArrayParts(array, parts) ? parts.shape->bounds()[0] : -1;
}

VexaString *StringArrayItem(VexaObject *array, int32_t index) {
    ArrayParts parts;
    // Out-of-range indexes and an array with no buffer give null instead of raising. The stored
    // pointer is returned without taking a reference here.
    if (!GetArrayParts(array, parts) || index < 0 || index > parts.shape->bounds()[0] || !*parts.buffer)
        return nullptr;
    return static_cast<VexaString **>(*parts.buffer)[index];
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// The variadic arguments are one int32 upper bound per dimension, in order.
VexaObject *CreateArray(int32_t dimensions, int32_t type, ...) {
    va_list args;
    va_start(args, type);
    // The bounds are read before NewArray checks them, so a dimension count below 1 reads none.
    std::vector<int32_t> bounds = ReadBounds(args, dimensions);
    va_end(args);
    return NewArray(type, dimensions, bounds.data());
}

VexaObject *RuntimeArrayCreateSingleDimBoundedArray(int32_t type, int32_t upperBound) {
    return NewArray(type, 1, &upperBound);
}

VexaObject *RuntimeCreateStructureArray(VexaString *name, int32_t dimensions, int32_t width, ...) {
    va_list args;
    va_start(args, width);
    std::vector<int32_t> bounds = ReadBounds(args, dimensions);
    va_end(args);
    // This check runs after the bounds are read, so the argument list has been consumed whether or
    // not the array is made.
    if (dimensions < 1 || width < 1) {
        ArrayReport("0");
        return nullptr;
    }
    VexaObject *object = AllocateArray(offsetof(StructureArrayObject, shape), dimensions, bounds.data(), width,
                                       StructureTable(dimensions));
    if (!object) return nullptr;
    auto *s = reinterpret_cast<StructureArrayObject *>(object);
    // The array keeps its own reference to the structure name.
    s->structureName = RuntimeLockString(name);
    s->elementWidth = width;
    return object;
}

VexaObject *RuntimeCreateArrayCastWrapper(VexaObject *array, VexaClassDefinition *cls) {
    if (!array) return nullptr;
    // With no target class, or when the array is already a wrapper, the same object comes back
    // with one more reference instead of a new wrapper.
    if (!cls || IsCastWrapper(array)) {
        RuntimeLockObject(array);
        return array;
    }
    VexaObject *object = NewObjectOfSize(ArrayClass(), sizeof(CastWrapperObject));
    if (!object) return nullptr;
    auto *w = reinterpret_cast<CastWrapperObject *>(object);
    w->operations = CastWrapperTable();
    // The wrapper copies the buffer pointer as it is now and holds a reference to the wrapped
    // array, which keeps that array alive.
    w->buffer = reinterpret_cast<ArrayObject *>(array)->buffer;
    RuntimeLockObject(array);
    w->wrapped = array;
    w->targetClass = cls;
    return object;
}

// Always asks the table for dimension 1. On a nil array it raises and returns 0, where
// RuntimeUBound2Param returns -1.
int32_t RuntimeUBound(VexaObject *array) {
    if (!array) {
        RaiseArrayNilObject();
        return 0;
    }
    return reinterpret_cast<UBoundEntry>(OperationsOf(array)[kOpUBound])(array, 1);
}

int32_t RuntimeUBound2Param(VexaObject *array, int32_t dimension) {
    if (!array) {
        RaiseArrayNilObject();
        return -1;
    }
    return reinterpret_cast<UBoundEntry>(OperationsOf(array)[kOpUBound])(array, dimension);
}

// These three return the raw table entry for the array's kind, so the caller can call it directly
// instead of going through the runtime each time.
void *RuntimeArrayDirectGetGetProc(VexaObject *array) {
    if (!array) {
        RaiseArrayNilObject();
        return nullptr;
    }
    return OperationsOf(array)[kOpCheckedGet];
}

void *RuntimeArrayDirectGetSetProc(VexaObject *array) {
    if (!array) {
        RaiseArrayNilObject();
        return nullptr;
    }
    return OperationsOf(array)[kOpCheckedSet];
}

void *RuntimeArrayDirectGetInsertProc(VexaObject *array) {
    if (!array) {
        RaiseArrayNilObject();
        return nullptr;
    }
    return OperationsOf(array)[kOpInsert];
}

// The three word-sized readers share one body: checkedGet of a 4-byte
// element, the reference (if any) added for the caller.
static uint32_t DirectReadWord(VexaObject *array, int32_t index) {
    if (!array) {
        RaiseArrayNilObject();
        return 0;
    }
    // The caller reinterprets the 32-bit result as an integer, a string or an object.
    return reinterpret_cast<CheckedGet>(OperationsOf(array)[kOpCheckedGet])(array, index);
}

int32_t RuntimeDirectReadIntArray(VexaObject *array, int32_t index) {
    return int32_t(DirectReadWord(array, index));
}

VexaString *RuntimeDirectReadStringArray(VexaObject *array, int32_t index) {
    return reinterpret_cast<VexaString *>(DirectReadWord(array, index));
}

VexaObject *RuntimeDirectReadObjectArray(VexaObject *array, int32_t index) {
    return reinterpret_cast<VexaObject *>(DirectReadWord(array, index));
}

void RuntimeDirectReadStructureArray(VexaObject *array, int32_t index, void *destination) {
    // A missing destination is reported as a failed assertion and nothing is read.
    if (!destination) {
        FailedAssertion("Common/commonruntime", 0, "structure");
        return;
    }
    if (!array) {
        RaiseArrayNilObject();
        return;
    }
    ArrayOperations ops = OperationsOf(array);
    auto locate = reinterpret_cast<void *(*)(VexaObject *, int32_t)>(ops[kOpCheckedGet]);
    auto size = reinterpret_cast<int32_t (*)(VexaObject *)>(ops[kOpElementSize]);
    // Here the checked-get entry gives the address of the element, and null leaves the destination
    // untouched. The copy has the length from the table's element-size entry.
    if (void *element = locate(array, index)) std::memcpy(destination, element, size_t(size(array)));
}

}
