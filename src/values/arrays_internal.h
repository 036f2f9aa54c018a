// Pieces shared by the array files: the shape operations that work on any
// element width (plain and structure arrays alike), failure helpers and the
// tables' lookup.
#pragma once
#include <cstdint>

#include "values/arrays.h"

namespace vexa {

// Drops whatever reference the element at `slot` owns; null for element
// types that own nothing.
using ElementRelease = void (*)(void *slot);

// Raise and return (the caller then returns its failure value).
void RaiseArrayOutOfBounds();
void RaiseArrayNilObject();
// The runtime error report of this module with `condition`.
void ArrayReport(const char *condition);

// Number of elements of the flat storage (0 when any dimension is empty).
int32_t FlatCount(const ArrayShape &shape);

// Flat position of `indices` (one per dimension); false after raising
// OutOfBoundsException when one is outside its dimension.
bool CheckedFlatIndex(const ArrayShape &shape, const int32_t *indices, int32_t &flat);
int32_t UncheckedFlatIndex(const ArrayShape &shape, const int32_t *indices);

// insert's slow path: makes room for one element at `index` (already
// checked), growing the buffer by the growth step when it is full.  Does
// not change the upper bound.  The slot, or null after a report.
void *OpenSlot(void **buffer, ArrayShape &shape, int32_t width, int32_t index);

// The operations of the same names; every argument already checked for
// null by the caller.
void ShapeRemove(void **buffer, ArrayShape &shape, int32_t width, int32_t index, ElementRelease release);
void ShapeRedim1(void **buffer, ArrayShape &shape, int32_t width, int32_t newBound, ElementRelease release);
void ShapeRedimN(void **buffer, ArrayShape &shape, int32_t width, const int32_t *newBounds,
                 ElementRelease release);
void ShapeShuffle(void *buffer, const ArrayShape &shape, int32_t width);
int32_t ShapeUBound(const ArrayShape &shape, int32_t dimension);
void ShapeDestroy(void **buffer, ArrayShape &shape, int32_t width, ElementRelease release);

// Reorders `count` elements of `width` bytes so that new element k is old
// element perm[k]; false (after the report "0") for an unsupported width.
bool ApplyPermutation(void *buffer, int32_t count, int32_t width, const int32_t *perm);

// Operations tables.
ArrayOperations PlainTable(int32_t type, int32_t dimensions);  // null: no table
ArrayOperations StructureTable(int32_t dimensions);
ArrayOperations CastWrapperTable();

}  // namespace vexa
