// The operations tables: for each element type one table per dimension
// class (one, two, three or more), then the structure-array tables and the
// cast-wrapper table.  Compiled code calls these entries directly, so each
// is a plain cdecl routine taking the array first; indices trail.
#include <cstdarg>
#include <cstring>
#include <numeric>
#include <vector>

#include "object/raise.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "values/arrays_internal.h"
#include "values/arrays_sort.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Says which kind of reference an element holds. This decides what Lock, Unlock and ReleaseSlot do
// for that element type.
enum Ownership { kOwnsNothing, kOwnsString, kOwnsObject };

// Storage type T; Arg is how values travel in arguments and results (small
// types widened to a whole register).
template <class T, class A, int32_t Code, Ownership Own = kOwnsNothing>
struct Element {
    using Storage = T;
    using Arg = A;
    static constexpr int32_t kCode = Code;
    static constexpr Ownership kOwn = Own;
    // This is the storage width: a Boolean takes 1 byte in the buffer even though its Arg travels
    // as an int32.
    static constexpr int32_t kWidth = sizeof(T);

    // For strings and objects this takes a reference. For numbers it compiles to nothing, since
    // the branch is chosen at compile time.
    static void Lock(T v) {
        if constexpr (Own == kOwnsString) RuntimeLockString(reinterpret_cast<VexaString *>(v));
        else if constexpr (Own == kOwnsObject) RuntimeLockObject(reinterpret_cast<VexaObject *>(v));
    }
    static void Unlock(T v) {
        if constexpr (Own == kOwnsString) RuntimeUnlockString(reinterpret_cast<VexaString *>(v));
        else if constexpr (Own == kOwnsObject) RuntimeUnlockObject(reinterpret_cast<VexaObject *>(v));
    }
    // Drops the slot's reference, then zeroes the slot so it no longer names the released value.
    static void ReleaseSlot(void *slot) {
        T v;
        std::memcpy(&v, slot, sizeof v);
        Unlock(v);
        std::memset(slot, 0, sizeof v);
    }
    // A null release tells the shape operations to skip their per-element release loops entirely.
    static constexpr ElementRelease kRelease = Own == kOwnsNothing ? nullptr : &ReleaseSlot;

    // Strings go through RuntimeStringCompare. Every other kind, objects included, goes through
    // CompareNumbers, so object arrays sort by address.
    static int Compare(T a, T b) {
        if constexpr (Own == kOwnsString)
            return RuntimeStringCompare(reinterpret_cast<VexaString *>(a), reinterpret_cast<VexaString *>(b));
        else return CompareNumbers(a, b);
    }
    // A distinct type per element kind, so that the sort inlines it rather
    // than calling through a pointer for every comparison.
    struct Comparer {
        // The locale order of strings is not trusted to be transitive.
        static constexpr bool kConsistent = Own != kOwnsString;
        int operator()(T a, T b) const { return Compare(a, b); }
    };
    // IndexOf's string equality uses StringCompareBytesNoCase rather than the Compare used by the
    // sort. Numbers use ==, so a NaN in a Single or Double array never matches.
    static bool Equal(T a, T b) {
        if constexpr (Own == kOwnsString)
            return StringCompareBytesNoCase(reinterpret_cast<VexaString *>(a), reinterpret_cast<VexaString *>(b)) ==
                   0;
        else return a == b;
    }
};

using IntegerElement = Element<int32_t, int32_t, kArrayInteger>;
using SingleElement = Element<float, float, kArraySingle>;
using DoubleElement = Element<double, double, kArrayDouble>;
// Reference elements are stored as addresses, ordered by the comparison of
// their kind.
using StringElement = Element<VexaString *, VexaString *, kArrayString, kOwnsString>;
using ObjectElement = Element<VexaObject *, VexaObject *, kArrayObject, kOwnsObject>;
using UInt8Element = Element<uint8_t, uint32_t, kArrayUInt8>;
using Int8Element = Element<int8_t, int32_t, kArrayInt8>;
using UInt16Element = Element<uint16_t, uint32_t, kArrayUInt16>;
using Int16Element = Element<int16_t, int32_t, kArrayInt16>;
using UInt32Element = Element<uint32_t, uint32_t, kArrayUInt32>;
using UInt64Element = Element<uint64_t, uint64_t, kArrayUInt64>;
using Int64Element = Element<int64_t, int64_t, kArrayInt64>;
using PtrElement = Element<int32_t, int32_t, kArrayPtr>;
using ColorElement = Element<int32_t, int32_t, kArrayColor>;
using CurrencyElement = Element<int64_t, int64_t, kArrayCurrency>;
// Booleans order as signed bytes.
using BooleanElement = Element<int8_t, int32_t, kArrayBoolean>;

// Returns the buffer as typed elements. It is null for an array that has never held storage.
template <class E>
typename E::Storage *Data(ArrayObject *a) {
    return static_cast<typename E::Storage *>(a->buffer);
}

// Reads `count` int32 arguments in order. The count comes from the array's dimensions, so the
// caller must pass exactly that many.
int32_t ReadIndices(va_list args, int32_t count, int32_t *out) {
    for (int32_t d = 0; d < count; ++d) out[d] = va_arg(args, int32_t);
    return count;
}

// Index tuples of many-dimension arrays live on the stack up to this many
// dimensions; more is rare enough for the heap.
constexpr int32_t kInlineDimensions = 16;

// Gives room for up to kInlineDimensions indices on the stack, or a heap vector beyond that. The
// pointer Get returns stays valid only while the tuple lives.
struct IndexTuple {
    int32_t inlineSlots[kInlineDimensions];
    std::vector<int32_t> more;
    int32_t *Get(int32_t n) {
        if (n <= kInlineDimensions) return inlineSlots;
        more.resize(size_t(n));
        return more.data();
    }
};

// --- element access ------------------------------------------------------

template <class E>
typename E::Arg Get1(ArrayObject *a, int32_t i) {
    // Unsigned against bound + 1: a negative index, an index past the bound, or any index into an
    // empty array raises. The zero value is returned after raising.
    if (uint32_t(i) >= uint32_t(a->shape.bounds()[0] + 1)) {
        RaiseArrayOutOfBounds();
        return typename E::Arg();
    }
    typename E::Storage v = Data<E>(a)[i];
    // Locking before returning hands the caller its own reference for string and object elements.
    E::Lock(v);
    return typename E::Arg(v);
}

template <class E>
void Set1(ArrayObject *a, typename E::Arg value, int32_t i) {
    if (uint32_t(i) >= uint32_t(a->shape.bounds()[0] + 1)) {
        RaiseArrayOutOfBounds();
        return;
    }
    auto v = typename E::Storage(value);
    typename E::Storage &slot = Data<E>(a)[i];
    // The new value is locked before the old one is unlocked. Storing the element that already
    // sits in the slot therefore never drops its last reference first.
    E::Lock(v);
    E::Unlock(slot);
    slot = v;
}

template <class E>
typename E::Arg UncheckedGet1(ArrayObject *a, int32_t i) {
    // Has no bounds test and no Lock. The caller receives the stored value as it is.
    return typename E::Arg(Data<E>(a)[i]);
}

template <class E>
void UncheckedSet1(ArrayObject *a, typename E::Arg value, int32_t i) {
    // A plain store: it neither locks the new value nor unlocks the old one.
    Data<E>(a)[i] = typename E::Storage(value);
}

// Many-dimension access: checked or not, the element's ownership rules hold.
template <class E>
typename E::Arg GetAt(ArrayObject *a, const int32_t *indices, bool checked) {
    // `checked` only chooses the index routine. Both paths lock the value they return.
    int32_t flat;
    if (checked) {
        if (!CheckedFlatIndex(a->shape, indices, flat)) return typename E::Arg();
    } else {
        flat = UncheckedFlatIndex(a->shape, indices);
    }
    typename E::Storage v = Data<E>(a)[flat];
    E::Lock(v);
    return typename E::Arg(v);
}

template <class E>
void SetAt(ArrayObject *a, typename E::Arg value, const int32_t *indices, bool checked) {
    int32_t flat;
    if (checked) {
        if (!CheckedFlatIndex(a->shape, indices, flat)) return;
    } else {
        flat = UncheckedFlatIndex(a->shape, indices);
    }
    auto v = typename E::Storage(value);
    typename E::Storage &slot = Data<E>(a)[flat];
    E::Lock(v);
    E::Unlock(slot);
    slot = v;
}

// The Checked parameter decides which table slot this instance fills.
template <class E, bool Checked>
typename E::Arg Get2(ArrayObject *a, int32_t i, int32_t j) {
    int32_t indices[2] = {i, j};
    return GetAt<E>(a, indices, Checked);
}

template <class E, bool Checked>
void Set2(ArrayObject *a, typename E::Arg value, int32_t i, int32_t j) {
    int32_t indices[2] = {i, j};
    SetAt<E>(a, value, indices, Checked);
}

// The indices follow the array as variadic int32 words, one per dimension the array currently has.
template <class E, bool Checked>
typename E::Arg GetN(ArrayObject *a, ...) {
    IndexTuple tuple;
    int32_t *indices = tuple.Get(a->shape.dimensions);
    va_list args;
    va_start(args, a);
    ReadIndices(args, a->shape.dimensions, indices);
    va_end(args);
    return GetAt<E>(a, indices, Checked);
}

template <class E, bool Checked>
void SetN(ArrayObject *a, typename E::Arg value, ...) {
    IndexTuple tuple;
    int32_t *indices = tuple.Get(a->shape.dimensions);
    va_list args;
    va_start(args, value);
    ReadIndices(args, a->shape.dimensions, indices);
    va_end(args);
    SetAt<E>(a, value, indices, Checked);
}

// --- shape -------------------------------------------------------------------

template <class E>
void Redim1(ArrayObject *a, int32_t newBound) {
    // A null array is reported through ArrayReport here, not raised as an exception.
    if (!a) {
        ArrayReport("array");
        return;
    }
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    ShapeRedim1(&a->buffer, a->shape, E::kWidth, newBound, E::kRelease);
}

template <class E>
void Redim2(ArrayObject *a, int32_t b1, int32_t b2) {
    if (!a) {
        ArrayReport("array");
        return;
    }
    int32_t bounds[2] = {b1, b2};
    // Two-dimension arrays always go through the general ShapeRedimN, even though they have a
    // table of their own.
    ShapeRedimN(&a->buffer, a->shape, E::kWidth, bounds, E::kRelease);
}

template <class E>
void RedimN(ArrayObject *a, ...) {
    if (!a) {
        ArrayReport("array");
        return;
    }
    IndexTuple tuple;
    int32_t *bounds = tuple.Get(a->shape.dimensions);
    va_list args;
    va_start(args, a);
    ReadIndices(args, a->shape.dimensions, bounds);
    va_end(args);
    ShapeRedimN(&a->buffer, a->shape, E::kWidth, bounds, E::kRelease);
}

// Everything but appending into the reserve: checks, growth, moving the tail.
template <class E>
[[gnu::noinline]] void InsertGeneral(ArrayObject *a, int32_t index, typename E::Arg value) {
    if (!a) {
        RaiseArrayNilObject();
        return;
    }
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    int32_t upper = a->shape.bounds()[0];
    // Any index from 0 to upper + 1 is accepted, and upper + 1 appends. With upper 2, index 3
    // appends, while 4 or -1 raises.
    if (uint32_t(index) > uint32_t(upper + 1)) {
        RaiseArrayOutOfBounds();
        return;
    }
    // The bound is raised only after OpenSlot succeeds, and the value is locked after the store so
    // the array holds its own reference.
    auto *slot = static_cast<typename E::Storage *>(OpenSlot(&a->buffer, a->shape, E::kWidth, index));
    if (!slot) return;
    a->shape.bounds()[0] = upper + 1;
    *slot = typename E::Storage(value);
    E::Lock(*slot);
}

// Appending into the reserve is what compiled loops do: that case alone is
// handled here, small enough to need no stack frame of its own, and the
// rest goes on to InsertGeneral.
template <class E>
void Insert(ArrayObject *a, int32_t index, typename E::Arg value) {
    if (a && a->shape.dimensions == 1) {
        int32_t &upper = a->shape.bounds()[0];
        // index == upper + 1 is at least 0, and its slot ends within the
        // buffer exactly when index < bufferLength / width.
        if (index == upper + 1 && uint32_t(index) < uint32_t(a->shape.bufferLength) / E::kWidth) {
            // No growth or move is needed here, because OpenSlot's earlier growth already reserved
            // this slot.
            typename E::Storage &slot = Data<E>(a)[index];
            upper = index;
            slot = typename E::Storage(value);
            E::Lock(slot);
            return;
        }
    }
    InsertGeneral<E>(a, index, value);
}

template <class E>
void Remove(ArrayObject *a, int32_t index) {
    if (!a) {
        RaiseArrayOutOfBounds();
        return;
    }
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    // ShapeRemove releases the removed element, so the array's reference goes with it.
    ShapeRemove(&a->buffer, a->shape, E::kWidth, index, E::kRelease);
}

template <class E>
void Sort(ArrayObject *a) {
    // Null, bufferless or single-element arrays are already sorted and return quietly, before the
    // dimension check.
    if (!a || !a->buffer || a->shape.bounds()[0] < 1) return;
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    // String arrays use the guarded insertion sort, because their Comparer does not declare
    // kConsistent.
    QuickSort<false>(Data<E>(a), a->shape.bounds()[0] + 1, nullptr, typename E::Comparer());
}

// The other arrays trail the array and end with a null.
template <class E>
void SortWith(ArrayObject *a, ...) {
    if (!a) return;
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    const int32_t upper = a->shape.bounds()[0];
    std::vector<ArrayParts> others;
    va_list args;
    va_start(args, a);
    bool matching = true;
    // The arguments are read up to the first null. Each other array must be one-dimensional with
    // the same upper bound, or OutOfBoundsException is raised.
    while (VexaObject *other = va_arg(args, VexaObject *)) {
        ArrayParts parts;
        if (!GetArrayParts(other, parts) || parts.shape->dimensions != 1 || parts.shape->bounds()[0] != upper)
            matching = false;
        else if (parts.shape != &a->shape)  // the array itself is sorted anyway
            others.push_back(parts);
    }
    va_end(args);
    if (!matching) {
        RaiseArrayOutOfBounds();
        return;
    }
    // Widths are checked before anything moves, so a report leaves every array unchanged.
    for (const ArrayParts &parts : others)
        if (parts.width != 1 && parts.width != 2 && parts.width != 4 && parts.width != 8) {
            ArrayReport("0");
            return;
        }
    if (!a->buffer || upper < 1) return;
    // The identity permutation is mirrored by QuickSort. Example: keys {30, 10, 20} yield perm {1,
    // 2, 0}, and another array {a, b, c} becomes {b, c, a}.
    std::vector<int32_t> perm(size_t(upper) + 1);
    std::iota(perm.begin(), perm.end(), 0);
    QuickSort<true>(Data<E>(a), upper + 1, perm.data(), typename E::Comparer());
    for (const ArrayParts &parts : others) ApplyPermutation(*parts.buffer, upper + 1, parts.width, perm.data());
}

template <class E>
int32_t IndexOf(ArrayObject *a, typename E::Arg value, int32_t start) {
    // Returns -1 for null or empty arrays. A start of -1 means the whole array, and a start past
    // the upper bound raises.
    if (!a || !a->buffer || a->shape.bounds()[0] < 0) return -1;
    if (a->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return -1;
    }
    const int32_t upper = a->shape.bounds()[0];
    if (start < -1 || start > upper) {
        RaiseArrayOutOfBounds();
        return -1;
    }
    // A start of -1 searches the whole array.
    if (start < 0) start = 0;
    // The argument is narrowed to the storage type before comparing.
    auto wanted = typename E::Storage(value);
    const typename E::Storage *x = Data<E>(a);
    for (int32_t i = start; i <= upper; ++i)
        if (E::Equal(x[i], wanted)) return i;
    return -1;
}

template <class E>
void Shuffle(ArrayObject *a) {
    // A null array is ignored. Arrays of any dimension count are shuffled over their flat storage.
    if (a) ShapeShuffle(a->buffer, a->shape, E::kWidth);
}

// One routine serves every dimension count, since it reads only the shape.
int32_t UBound(ArrayObject *a, int32_t dimension) { return ShapeUBound(a->shape, dimension); }

// Releases every element and frees the buffer, leaving the object with no buffer and all bounds at
// -1.
template <class E>
void Destroy(ArrayObject *a) {
    if constexpr (E::kOwn == kOwnsString) {
        // Held once for all the elements: each release that frees a record
        // then re-enters the lock this thread owns instead of taking it.
        StringLockGuard guard;
        ShapeDestroy(&a->buffer, a->shape, E::kWidth, E::kRelease);
    } else {
        ShapeDestroy(&a->buffer, a->shape, E::kWidth, E::kRelease);
    }
}

// Both answers are fixed by E at compile time, so the array argument is unused.
template <class E>
int32_t ElementSize(ArrayObject *) {
    return E::kWidth;
}

template <class E>
int32_t ElementType(ArrayObject *) {
    return E::kCode;
}

// Written as address constants (no helper calls) so that the tables are
// filled at load time, before any static initialiser can create an array.
#define Entry(...) ((void *)(__VA_ARGS__))
// Owning kinds expose the runtime's own lock and unlock routines; number kinds get null slots.
#define LockEntry(E)                                                                                 \
    (E::kOwn == kOwnsString ? Entry(&RuntimeLockString)                                              \
                            : E::kOwn == kOwnsObject ? Entry(&RuntimeLockObject) : nullptr)
#define UnlockEntry(E)                                                                               \
    (E::kOwn == kOwnsString ? Entry(&RuntimeUnlockString)                                            \
                            : E::kOwn == kOwnsObject ? Entry(&RuntimeUnlockObject) : nullptr)

// Each element type gets three tables, one per dimension class. The slot order is the order of
// ArrayOperation.
template <class E>
struct Tables {
    static void *const one[kArrayOperationCount];
    static void *const two[kArrayOperationCount];
    static void *const many[kArrayOperationCount];
};

// The one-dimension table fills every slot except kOpElementInfo.
template <class E>
void *const Tables<E>::one[kArrayOperationCount] = {
    Entry(&Get1<E>),        Entry(&Set1<E>),        Entry(&UncheckedGet1<E>), Entry(&UncheckedSet1<E>),
    Entry(&Redim1<E>),      Entry(&Insert<E>),      Entry(&Remove<E>),        Entry(&Sort<E>),
    Entry(&SortWith<E>),    Entry(&IndexOf<E>),     Entry(&Shuffle<E>),       Entry(&UBound),
    LockEntry(E),         UnlockEntry(E),       Entry(&Destroy<E>),       Entry(&ElementSize<E>),
    Entry(&ElementType<E>), nullptr,
};

// Two-dimension arrays have no insert, remove, sort, sortWith or indexOf; those slots are null.
template <class E>
void *const Tables<E>::two[kArrayOperationCount] = {
    Entry(&Get2<E, true>),  Entry(&Set2<E, true>), Entry(&Get2<E, false>), Entry(&Set2<E, false>),
    Entry(&Redim2<E>),      nullptr,               nullptr,                nullptr,
    nullptr,                nullptr,               Entry(&Shuffle<E>),     Entry(&UBound),
    LockEntry(E),         UnlockEntry(E),      Entry(&Destroy<E>),     Entry(&ElementSize<E>),
    Entry(&ElementType<E>), nullptr,
};

template <class E>
void *const Tables<E>::many[kArrayOperationCount] = {
    Entry(&GetN<E, true>),  Entry(&SetN<E, true>), Entry(&GetN<E, false>), Entry(&SetN<E, false>),
    Entry(&RedimN<E>),      nullptr,               nullptr,                nullptr,
    nullptr,                nullptr,               Entry(&Shuffle<E>),     Entry(&UBound),
    LockEntry(E),         UnlockEntry(E),      Entry(&Destroy<E>),     Entry(&ElementSize<E>),
    Entry(&ElementType<E>), nullptr,
};

// Dimension counts other than 1 and 2, including 0, all get the many table.
template <class E>
ArrayOperations Pick(int32_t dimensions) {
    return dimensions == 1 ? Tables<E>::one : dimensions == 2 ? Tables<E>::two : Tables<E>::many;
}

// --- arrays of structures ----------------------------------------------------


char *StructureAt(StructureArrayObject *s, const int32_t *indices) {
    // Returns the element's address inside the buffer rather than a copy, or null after raising.
    // The address stays valid only until the buffer is next reallocated.
    int32_t flat;
    if (!CheckedFlatIndex(s->shape, indices, flat)) return nullptr;
    return static_cast<char *>(s->buffer) + size_t(flat) * s->elementWidth;
}

void StoreStructure(StructureArrayObject *s, const void *value, const int32_t *indices) {
    if (char *slot = StructureAt(s, indices)) {
        // memmove is used because `value` may point into this same buffer, for example when one
        // element is copied onto another. A null value zeroes the element.
        if (value) std::memmove(slot, value, size_t(s->elementWidth));
        else std::memset(slot, 0, size_t(s->elementWidth));
    }
}

// The single index is passed as a one-element tuple.
void *StructGet1(StructureArrayObject *s, int32_t i) { return StructureAt(s, &i); }
void *StructGet2(StructureArrayObject *s, int32_t i, int32_t j) {
    int32_t indices[2] = {i, j};
    return StructureAt(s, indices);
}
void *StructGetN(StructureArrayObject *s, ...) {
    IndexTuple tuple;
    int32_t *indices = tuple.Get(s->shape.dimensions);
    va_list args;
    va_start(args, s);
    ReadIndices(args, s->shape.dimensions, indices);
    va_end(args);
    return StructureAt(s, indices);
}
void StructSet1(StructureArrayObject *s, const void *value, int32_t i) { StoreStructure(s, value, &i); }
void StructSet2(StructureArrayObject *s, const void *value, int32_t i, int32_t j) {
    int32_t indices[2] = {i, j};
    StoreStructure(s, value, indices);
}
void StructSetN(StructureArrayObject *s, const void *value, ...) {
    IndexTuple tuple;
    int32_t *indices = tuple.Get(s->shape.dimensions);
    va_list args;
    va_start(args, value);
    ReadIndices(args, s->shape.dimensions, indices);
    va_end(args);
    StoreStructure(s, value, indices);
}

void StructRedim1(StructureArrayObject *s, int32_t newBound) {
    if (!s) {
        ArrayReport("array");
        return;
    }
    if (s->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    // The release is null because the shape operations treat structure bytes as owning nothing.
    ShapeRedim1(&s->buffer, s->shape, s->elementWidth, newBound, nullptr);
}
void StructRedim2(StructureArrayObject *s, int32_t b1, int32_t b2) {
    int32_t bounds[2] = {b1, b2};
    ShapeRedimN(&s->buffer, s->shape, s->elementWidth, bounds, nullptr);
}
void StructRedimN(StructureArrayObject *s, ...) {
    IndexTuple tuple;
    int32_t *bounds = tuple.Get(s->shape.dimensions);
    va_list args;
    va_start(args, s);
    ReadIndices(args, s->shape.dimensions, bounds);
    va_end(args);
    ShapeRedimN(&s->buffer, s->shape, s->elementWidth, bounds, nullptr);
}

// Follows the same steps as InsertGeneral, but copies `elementWidth` bytes, or zeroes them when
// `value` is null. There is no append fast path.
void StructInsert(StructureArrayObject *s, int32_t index, const void *value) {
    if (!s) {
        RaiseArrayNilObject();
        return;
    }
    if (s->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    int32_t upper = s->shape.bounds()[0];
    if (uint32_t(index) > uint32_t(upper + 1)) {
        RaiseArrayOutOfBounds();
        return;
    }
    void *slot = OpenSlot(&s->buffer, s->shape, s->elementWidth, index);
    if (!slot) return;
    s->shape.bounds()[0] = upper + 1;
    if (value) std::memcpy(slot, value, size_t(s->elementWidth));
    else std::memset(slot, 0, size_t(s->elementWidth));
}

void StructRemove(StructureArrayObject *s, int32_t index) {
    if (!s) {
        RaiseArrayOutOfBounds();
        return;
    }
    if (s->shape.dimensions != 1) {
        ArrayReport("1 == array->dimensions");
        return;
    }
    ShapeRemove(&s->buffer, s->shape, s->elementWidth, index, nullptr);
}

void StructShuffle(StructureArrayObject *s) {
    if (s) ShapeShuffle(s->buffer, s->shape, s->elementWidth);
}
int32_t StructUBound(StructureArrayObject *s, int32_t dimension) { return ShapeUBound(s->shape, dimension); }
void StructDestroy(StructureArrayObject *s) {
    ShapeDestroy(&s->buffer, s->shape, s->elementWidth, nullptr);
    // The counted structure name is dropped too; std::exchange nulls the field before the unlock.
    RuntimeUnlockString(std::exchange(s->structureName, nullptr));
}
int32_t StructElementSize(StructureArrayObject *s) { return s->elementWidth; }
int32_t StructElementType(StructureArrayObject *) { return kArrayStructure; }
// Returns the name locked, so the caller owns one reference.
VexaString *StructElementInfo(StructureArrayObject *s) { return RuntimeLockString(s->structureName); }

#define VEXA_STRUCTURE_TABLE(get, set, redim)                                                               \
    {                                                                                                       \
        Entry(&get), Entry(&set), Entry(&get), Entry(&set), Entry(&redim), Entry(&StructInsert),            \
            Entry(&StructRemove), nullptr, nullptr, nullptr, Entry(&StructShuffle), Entry(&StructUBound),   \
            nullptr, nullptr, Entry(&StructDestroy), Entry(&StructElementSize), Entry(&StructElementType), \
            Entry(&StructElementInfo),                                                                      \
    }

// The checked and unchecked slots share the checked routines. Sort, sortWith, indexOf, lock and
// unlock are null.
void *const kStructureOne[kArrayOperationCount] = VEXA_STRUCTURE_TABLE(StructGet1, StructSet1, StructRedim1);
void *const kStructureTwo[kArrayOperationCount] = VEXA_STRUCTURE_TABLE(StructGet2, StructSet2, StructRedim2);
void *const kStructureMany[kArrayOperationCount] = VEXA_STRUCTURE_TABLE(StructGetN, StructSetN, StructRedimN);
#undef VEXA_STRUCTURE_TABLE

// --- cast wrappers -------------------------------------------------------
//
// Every call is passed on to the wrapped array's own entry with the same
// arguments.  Entries read only as many trailing words as they need, so a
// fixed-width call with spare words serves every dimension count up to
// kForwardedWords.

constexpr int32_t kForwardedWords = 12;
using Word = uint32_t;
using WideCall = uint64_t (*)(VexaObject *, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word,
                              Word, Word);


// Calls the wrapped array's entry `op` with `lead` words, then the
// trailing words of the wrapper's own call (their count comes from the
// wrapped array's dimensions unless given).
uint64_t Forward(CastWrapperObject *w, int op, const Word *words, int32_t count) {
    // Reports when there is no wrapped array, when it has no entry for `op`, or when more than
    // kForwardedWords + 1 words are given.
    VexaObject *target = w->wrapped;
    void *entry = target ? OperationsOf(target)[op] : nullptr;
    if (!entry) {
        ArrayReport("0");
        return 0;
    }
    if (count > kForwardedWords + 1) {
        ArrayReport("0");
        return 0;
    }
    // Unused words are zero, and an entry that takes fewer arguments simply never reads them.
    Word x[kForwardedWords + 1] = {};
    std::memcpy(x, words, size_t(count) * sizeof(Word));
    uint64_t result = reinterpret_cast<WideCall>(entry)(target, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7],
                                                         x[8], x[9], x[10], x[11], x[12]);
    // The call may have reallocated the wrapped array (insert, remove, redim), so the wrapper's
    // copy of the buffer pointer is refreshed.
    w->buffer = reinterpret_cast<ArrayObject *>(target)->buffer;
    return result;
}

int32_t WrappedDimensions(CastWrapperObject *w) {
    ArrayParts parts;
    // Returns 1 when the wrapped object is not an array that GetArrayParts recognises.
    return GetArrayParts(w->wrapped, parts) ? parts.shape->dimensions : 1;
}

bool AcceptsValue(CastWrapperObject *w, VexaObject *value) {
    // Null is always accepted. Anything else must be an instance of the target class, or
    // IllegalCastException is raised.
    if (!value || RuntimeObjectIsa(value, w->targetClass)) return true;
    RaiseNamedException("IllegalCastException");
    return false;
}

template <bool Set>
uint64_t ForwardAccess(int op, CastWrapperObject *w, va_list args) {
    Word words[kForwardedWords + 1];
    // For a set, the value comes first and is followed by the indices. Example: a three-dimension
    // set reads 4 words, and words[0] is the value checked by AcceptsValue.
    int32_t count = WrappedDimensions(w) + (Set ? 1 : 0);
    // An over-long count is pushed past Forward's limit so that it reports, while reading still
    // stops at kForwardedWords + 1 words.
    if (count > kForwardedWords + 1) count = kForwardedWords + 2;  // refused by Forward
    for (int32_t k = 0; k < count && k <= kForwardedWords; ++k) words[k] = va_arg(args, Word);
    if (Set && !AcceptsValue(w, reinterpret_cast<VexaObject *>(words[0]))) return 0;
    return Forward(w, op, words, count);
}

#define VEXA_WRAPPER_ACCESS(name, op, set)                      \
    Word name(CastWrapperObject *w, ...) {                      \
        va_list args;                                           \
        va_start(args, w);                                      \
        uint64_t result = ForwardAccess<set>(op, w, args);      \
        va_end(args);                                           \
        return Word(result);                                    \
    }
// Redim shares this path without a value check: its words are the new bounds, one per dimension.
VEXA_WRAPPER_ACCESS(WrapperCheckedGet, kOpCheckedGet, false)
VEXA_WRAPPER_ACCESS(WrapperCheckedSet, kOpCheckedSet, true)
VEXA_WRAPPER_ACCESS(WrapperUncheckedGet, kOpUncheckedGet, false)
VEXA_WRAPPER_ACCESS(WrapperUncheckedSet, kOpUncheckedSet, true)
VEXA_WRAPPER_ACCESS(WrapperRedim, kOpRedim, false)
#undef VEXA_WRAPPER_ACCESS

void WrapperInsert(CastWrapperObject *w, int32_t index, VexaObject *value) {
    if (!AcceptsValue(w, value)) return;
    // The index comes before the value, matching the parameter order of Insert<E>.
    Word words[2] = {Word(index), Word(reinterpret_cast<uintptr_t>(value))};
    Forward(w, kOpInsert, words, 2);
}
void WrapperRemove(CastWrapperObject *w, int32_t index) {
    Word word = Word(index);
    Forward(w, kOpRemove, &word, 1);
}
void WrapperSort(CastWrapperObject *w) { Forward(w, kOpSort, nullptr, 0); }
void WrapperSortWith(CastWrapperObject *w, ...) {
    Word words[kForwardedWords + 1];
    int32_t count = 0;
    va_list args;
    va_start(args, w);
    // The null terminator is copied along with the list. Once the count passes kForwardedWords,
    // the extra 1 added below pushes it over Forward's limit.
    for (;;) {
        Word other = va_arg(args, Word);
        if (count > kForwardedWords) break;  // too many: Forward reports it
        words[count++] = other;
        if (!other) break;
    }
    va_end(args);
    Forward(w, kOpSortWith, words, count + (count > kForwardedWords ? 1 : 0));
}
int32_t WrapperIndexOf(CastWrapperObject *w, VexaObject *value, int32_t start) {
    // The value comes before the start, matching the parameter order of IndexOf<E>.
    Word words[2] = {Word(reinterpret_cast<uintptr_t>(value)), Word(start)};
    return int32_t(Forward(w, kOpIndexOf, words, 2));
}
void WrapperShuffle(CastWrapperObject *w) { Forward(w, kOpShuffle, nullptr, 0); }
int32_t WrapperUBound(CastWrapperObject *w, int32_t dimension) {
    Word word = Word(dimension);
    return int32_t(Forward(w, kOpUBound, &word, 1));
}
// The wrapped array is shared with its other holders: destroying the
// wrapper gives back its reference instead of emptying that array.
void WrapperDestroy(CastWrapperObject *w) {
    // Clearing the cached buffer means nothing reaches the wrapped array's storage through this
    // wrapper any more.
    w->buffer = nullptr;
    RuntimeUnlockObject(std::exchange(w->wrapped, nullptr));
}
// The size comes from the wrapped array, while the type is always Object. The info is the target
// class, returned without a lock.
int32_t WrapperElementSize(CastWrapperObject *w) { return int32_t(Forward(w, kOpElementSize, nullptr, 0)); }
int32_t WrapperElementType(CastWrapperObject *) { return kArrayObject; }
ClassDefinition *WrapperElementInfo(CastWrapperObject *w) { return w->targetClass; }

// The lock and unlock slots use the runtime's object routines, since the wrapper is itself an
// object.
void *const kCastWrapperTable[kArrayOperationCount] = {
    Entry(&WrapperCheckedGet), Entry(&WrapperCheckedSet),   Entry(&WrapperUncheckedGet),
    Entry(&WrapperUncheckedSet), Entry(&WrapperRedim),      Entry(&WrapperInsert),
    Entry(&WrapperRemove),     Entry(&WrapperSort),         Entry(&WrapperSortWith),
    Entry(&WrapperIndexOf),    Entry(&WrapperShuffle),      Entry(&WrapperUBound),
    Entry(&RuntimeLockObject), Entry(&RuntimeUnlockObject), Entry(&WrapperDestroy),
    Entry(&WrapperElementSize), Entry(&WrapperElementType), Entry(&WrapperElementInfo),
};

}  // namespace

// kArrayStructure and codes outside the enum get null. Structure arrays take their tables from
// StructureTable.
ArrayOperations PlainTable(int32_t type, int32_t dimensions) {
    switch (type) {
    case kArrayInteger: return Pick<IntegerElement>(dimensions);
    case kArraySingle: return Pick<SingleElement>(dimensions);
    case kArrayDouble: return Pick<DoubleElement>(dimensions);
    case kArrayString: return Pick<StringElement>(dimensions);
    case kArrayObject: return Pick<ObjectElement>(dimensions);
    case kArrayUInt8: return Pick<UInt8Element>(dimensions);
    case kArrayInt8: return Pick<Int8Element>(dimensions);
    case kArrayUInt16: return Pick<UInt16Element>(dimensions);
    case kArrayInt16: return Pick<Int16Element>(dimensions);
    case kArrayUInt32: return Pick<UInt32Element>(dimensions);
    case kArrayUInt64: return Pick<UInt64Element>(dimensions);
    case kArrayInt64: return Pick<Int64Element>(dimensions);
    case kArrayPtr: return Pick<PtrElement>(dimensions);
    case kArrayColor: return Pick<ColorElement>(dimensions);
    case kArrayCurrency: return Pick<CurrencyElement>(dimensions);
    case kArrayBoolean: return Pick<BooleanElement>(dimensions);
    default: return nullptr;
    }
}

ArrayOperations StructureTable(int32_t dimensions) {
    return dimensions == 1 ? kStructureOne : dimensions == 2 ? kStructureTwo : kStructureMany;
}

ArrayOperations CastWrapperTable() { return kCastWrapperTable; }

// A structure array is recognised only by which of the three table addresses it holds.
bool IsStructureArray(const VexaObject *object) {
    if (!IsArray(object)) return false;
    ArrayOperations ops = OperationsOf(object);
    return ops == kStructureOne || ops == kStructureTwo || ops == kStructureMany;
}

// Recognition is by table identity alone, so an object counts as a cast wrapper only if it holds
// kCastWrapperTable.
bool IsCastWrapper(const VexaObject *object) {
    return IsArray(object) && OperationsOf(object) == kCastWrapperTable;
}

}  // namespace vexa
