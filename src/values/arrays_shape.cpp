// Shape operations on raw element bytes: they serve every element type and
// structure arrays, so the width is a run-time value here.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "object/raise.h"
#include "process/report.h"
#include "values/arrays_internal.h"

namespace vexa {

namespace {
char *Bytes(void *buffer) { return static_cast<char *>(buffer); }

// Exchanges elements i and j of `width` bytes each. The common widths 1, 2, 4 and 8 move as one
// word through memcpy, so no alignment is assumed. Any other width, such as a structure's, is
// swapped byte by byte.
void SwapElements(char *buffer, int32_t i, int32_t j, int32_t width) {
    char *a = buffer + size_t(i) * width;
    char *b = buffer + size_t(j) * width;
    switch (width) {
    case 1: std::swap(*a, *b); return;
    case 2: { uint16_t t; std::memcpy(&t, a, 2); std::memcpy(a, b, 2); std::memcpy(b, &t, 2); return; }
    case 4: { uint32_t t; std::memcpy(&t, a, 4); std::memcpy(a, b, 4); std::memcpy(b, &t, 4); return; }
    case 8: { uint64_t t; std::memcpy(&t, a, 8); std::memcpy(a, b, 8); std::memcpy(b, &t, 8); return; }
    default:
        for (int32_t k = 0; k < width; ++k) std::swap(a[k], b[k]);
    }
}

// Byte size of `count` elements, or -1 when it does not fit the 32-bit
// bufferLength.
int64_t ByteSize(int64_t count, int32_t width) {
    // The product is taken in 64 bits. For example, 600 million elements of 4 bytes give 2.4e9,
    // which is above INT32_MAX and so yields -1 rather than a wrapped length.
    int64_t n = count * width;
    return n > INT32_MAX ? -1 : n;
}
}  // namespace

// These are marked noinline and cold, so the raise and report code stays out of the callers' fast
// paths.
__attribute__((noinline, cold)) void RaiseArrayOutOfBounds() { RaiseNamedException("OutOfBoundsException"); }
__attribute__((noinline, cold)) void RaiseArrayNilObject() { RaiseNamedException("NilObjectException"); }
// Every report of this module passes kArraySource and a zero second argument; only the condition
// text tells the reports apart.
__attribute__((noinline, cold)) void ArrayReport(const char *condition) {
    FailedAssertion(kArraySource, 0, condition);
}

// Multiplies bound + 1 over all dimensions in 64 bits. A dimension with bound -1 makes the product
// 0: bounds {2, -1} give 3 * 0 = 0. An array with zero dimensions counts as 1.
int32_t FlatCount(const ArrayShape &shape) {
    int64_t count = 1;
    for (int32_t d = 0; d < shape.dimensions; ++d) count *= int64_t(shape.bounds()[d]) + 1;
    return count > 0 ? int32_t(count) : 0;
}

// The first index varies fastest. With bounds {2, 3} the extents are 3 and 4, so indices (1, 2)
// land at 1 + 2 * 3 = 7.
bool CheckedFlatIndex(const ArrayShape &shape, const int32_t *indices, int32_t &flat) {
    const int32_t *bounds = shape.bounds();
    int32_t position = 0, stride = 1;
    for (int32_t d = 0; d < shape.dimensions; ++d) {
        // Comparing as unsigned rejects a negative index and an index above the bound in one test.
        // An index of -1 becomes 0xFFFFFFFF, and a bound of -1 gives extent 0, which every index
        // fails.
        uint32_t extent = uint32_t(bounds[d] + 1);
        if (uint32_t(indices[d]) >= extent) {
            RaiseArrayOutOfBounds();
            return false;
        }
        position += indices[d] * stride;
        stride *= int32_t(extent);
    }
    flat = position;
    return true;
}

// Uses the same layout as CheckedFlatIndex but tests nothing, so every index must already be
// within its dimension.
int32_t UncheckedFlatIndex(const ArrayShape &shape, const int32_t *indices) {
    const int32_t *bounds = shape.bounds();
    int32_t position = 0, stride = 1;
    for (int32_t d = 0; d < shape.dimensions; ++d) {
        position += indices[d] * stride;
        stride *= bounds[d] + 1;
    }
    return position;
}

// `needed` is the room for one more element. `tail` is the bytes from `index` to the last element
// that must shift right. Example: width 4, bufferLength 64 (16 elements), growth 16 gives a new
// length of 64 + 16 * 4 = 128, and growth becomes 32.
void *OpenSlot(void **buffer, ArrayShape &shape, int32_t width, int32_t index) {
    int32_t upper = shape.bounds()[0];
    int64_t needed = (int64_t(upper) + 2) * width;
    char *data = Bytes(*buffer);
    size_t tail = size_t(upper + 1 - index) * width;
    if (needed > shape.bufferLength) {
        int64_t length = int64_t(shape.bufferLength) + int64_t(shape.growth) * width;
        if (length > INT32_MAX) {
            ArrayReport("out");
            return nullptr;
        }
        if (length < needed) {
            ArrayReport("array->bufferLength >= minimumBufferSize");
            return nullptr;
        }
        // Once the step has reached its cap, each growth would copy the
        // whole buffer for a fixed gain; the block underneath is then made
        // to grow geometrically so that most steps find their room already
        // there.  bufferLength still moves by the step.
        size_t held = data ? _msize(data) : 0;
        // The block may already be larger than bufferLength, as _msize reports. Then no allocation
        // happens and only the tail is moved below.
        if (held < size_t(length)) {
            int64_t block = length;
            // At the cap the block is at least twice what is held, but never more than INT32_MAX.
            if (shape.growth >= kArrayMaxGrowth)
                block = std::min<int64_t>(INT32_MAX, std::max<int64_t>(length, int64_t(held) * 2));
            // A fresh block with the elements copied around the new slot:
            // the heap's realloc of large blocks costs more than this copy.
            auto *grown = static_cast<char *>(std::malloc(size_t(block)));
            // If the larger block cannot be had, this retries with exactly the length the step
            // needs before reporting.
            if (!grown && block > length) grown = static_cast<char *>(std::malloc(size_t(length)));
            if (!grown) {
                ArrayReport("out");
                return nullptr;
            }
            if (data) {
                size_t head = size_t(index) * width;
                std::memcpy(grown, data, head);
                std::memcpy(grown + head + width, data + head, tail);
                std::free(data);
            }
            data = grown;
            *buffer = data;
            // The copy above already left a gap at `index`, so the memmove below must be skipped.
            tail = 0;  // already in place
        }
        // bufferLength records the step's length, not the block's; any extra room is found again
        // through _msize on a later growth.
        shape.bufferLength = int32_t(length);
        // The step doubles 16, 32, 64 and so on until it reaches kArrayMaxGrowth, then stays
        // there.
        if (shape.growth < kArrayMaxGrowth) shape.growth *= 2;
    }
    // The slot still holds stale bytes: either the old element at `index` or uninitialised memory.
    // The caller must overwrite it.
    char *slot = data + size_t(index) * width;
    if (tail) std::memmove(slot + width, slot, tail);
    return slot;
}

void ShapeRemove(void **buffer, ArrayShape &shape, int32_t width, int32_t index, ElementRelease release) {
    int32_t upper = shape.bounds()[0];
    // Without the `upper < 0` test, an empty array's bound of -1 would read as 0xFFFFFFFF and let
    // any index through.
    if (uint32_t(index) > uint32_t(upper) || upper < 0) {
        RaiseArrayOutOfBounds();
        return;
    }
    char *data = Bytes(*buffer);
    char *slot = data + size_t(index) * width;
    // The removed element's reference is dropped before the memmove overwrites its bytes.
    if (release) release(slot);
    std::memmove(slot, slot + width, size_t(upper - index) * width);
    // The buffer is trimmed to exactly the elements left.
    size_t length = size_t(upper) * width;
    // `upper` is the new element count, so `length` covers exactly the elements left. When none
    // are left, the block is freed and the buffer becomes null.
    if (length == 0) {
        std::free(data);
        data = nullptr;
    } else if (auto *trimmed = static_cast<char *>(std::realloc(data, length))) {
        data = trimmed;
    }
    *buffer = data;
    shape.bufferLength = int32_t(length);
    // Resetting the step means the next growing insert adds 16 elements again.
    shape.growth = kArrayInitialGrowth;
    shape.bounds()[0] = upper - 1;
}

// Growing example: width 4, upper 2 and newBound 5 give length 24 and kept 3, so the last 12 bytes
// are zeroed. A newBound of -1 empties the array and frees the buffer.
void ShapeRedim1(void **buffer, ArrayShape &shape, int32_t width, int32_t newBound, ElementRelease release) {
    int32_t upper = shape.bounds()[0];
    if (newBound == upper) return;
    if (newBound < -1) {
        RaiseArrayOutOfBounds();
        return;
    }
    int64_t length = ByteSize(int64_t(newBound) + 1, width);
    if (length < 0) {
        ArrayReport("out");
        return;
    }
    char *data = Bytes(*buffer);
    // The release runs only for a shrink; when growing, the loop's range is empty.
    if (release)
        for (int32_t i = newBound + 1; i <= upper; ++i) release(data + size_t(i) * width);
    if (length == 0) {
        std::free(data);
        data = nullptr;
    } else {
        auto *resized = static_cast<char *>(std::realloc(data, size_t(length)));
        // On failure the buffer and shape keep their old values.
        if (!resized) {
            ArrayReport("out");
            return;
        }
        data = resized;
        int32_t kept = (upper < newBound ? upper : newBound) + 1;
        std::memset(data + size_t(kept) * width, 0, size_t(length) - size_t(kept) * width);
    }
    *buffer = data;
    shape.bufferLength = int32_t(length);
    shape.growth = kArrayInitialGrowth;
    shape.bounds()[0] = newBound;
}

void ShapeRedimN(void **buffer, ArrayShape &shape, int32_t width, const int32_t *newBounds,
                 ElementRelease release) {
    const int32_t dims = shape.dimensions;
    int32_t *bounds = shape.bounds();
    bool same = true;
    int64_t count = 1;
    for (int32_t d = 0; d < dims; ++d) {
        if (newBounds[d] < -1) {
            RaiseArrayOutOfBounds();
            return;
        }
        same = same && newBounds[d] == bounds[d];
        count *= int64_t(newBounds[d]) + 1;
        // Saturating at INT32_MAX + 1 keeps the running product from overflowing, and still makes
        // ByteSize return -1.
        if (count > INT32_MAX) count = INT32_MAX + int64_t(1);
    }
    if (same) return;
    int64_t length = ByteSize(count, width);
    if (length < 0) {
        ArrayReport("out");
        return;
    }
    // calloc zero-fills, so positions with no old element start as zero, which means null
    // references for owning element types.
    char *fresh = length ? static_cast<char *>(std::calloc(1, size_t(length))) : nullptr;
    if (length && !fresh) {
        ArrayReport("out");
        return;
    }
    // Walk the old storage in flat order with its index tuple; an element
    // whose tuple fits the new shape moves there, the rest are released.
    char *old = Bytes(*buffer);
    // The shape still holds the old bounds here, so this counts the old elements.
    int32_t oldCount = FlatCount(shape);
    std::vector<int32_t> index(size_t(dims), 0);
    for (int32_t flat = 0; flat < oldCount; ++flat) {
        char *element = old + size_t(flat) * width;
        bool fits = true;
        int32_t target = 0, stride = 1;
        for (int32_t d = 0; d < dims; ++d) {
            // The target uses the new strides. Example: old bounds {2, 1} and new bounds {1, 1}
            // send old flat 4, tuple (1, 1), to 1 + 1 * 2 = 3.
            if (index[d] > newBounds[d]) fits = false;
            target += index[d] * stride;
            stride *= newBounds[d] + 1;
        }
        if (fits) std::memcpy(fresh + size_t(target) * width, element, size_t(width));
        else if (release) release(element);
        // Advances the tuple like an odometer. Index 0 is bumped; when it passes its bound it
        // resets to 0 and carries into the next dimension.
        for (int32_t d = 0; d < dims && ++index[d] > bounds[d]; ++d) index[d] = 0;
    }
    std::free(old);
    *buffer = fresh;
    shape.bufferLength = int32_t(length);
    shape.growth = kArrayInitialGrowth;
    for (int32_t d = 0; d < dims; ++d) bounds[d] = newBounds[d];
}

// A Fisher–Yates pass over the flat storage, so a many-dimension array is shuffled across all of
// its dimensions.
void ShapeShuffle(void *buffer, const ArrayShape &shape, int32_t width) {
    int32_t count = FlatCount(shape);
    if (count < 2 || !buffer) return;
    for (int32_t i = count - 1; i >= 1; --i) {
        int32_t j = int32_t(ArrayRandom() * (i + 1));
        // Keeps j within 0..i even if the product rounds up to i + 1.
        if (j > i) j = i;
        SwapElements(Bytes(buffer), i, j, width);
    }
}

// Dimensions are numbered from 1. Passing -1 returns the number of dimensions instead of a bound.
int32_t ShapeUBound(const ArrayShape &shape, int32_t dimension) {
    if (dimension == -1) return shape.dimensions;
    if (dimension < 1 || dimension > shape.dimensions) {
        RaiseArrayOutOfBounds();
        return -1;
    }
    return shape.bounds()[dimension - 1];
}

// Releases each element, then sets every bound to -1 so the shape reads as empty before the block
// is freed. The growth step is left as it was.
void ShapeDestroy(void **buffer, ArrayShape &shape, int32_t width, ElementRelease release) {
    char *data = Bytes(*buffer);
    if (release && data) {
        int32_t count = FlatCount(shape);
        for (int32_t i = 0; i < count; ++i) release(data + size_t(i) * width);
    }
    for (int32_t d = 0; d < shape.dimensions; ++d) shape.bounds()[d] = -1;
    *buffer = nullptr;
    shape.bufferLength = 0;
    std::free(data);
}

namespace {
// Gathers from a copy, because a gather done in place would read values it had already
// overwritten.
template <class Word>
void Permute(void *buffer, int32_t count, const int32_t *perm) {
    auto *x = static_cast<Word *>(buffer);
    std::vector<Word> copy(x, x + count);
    for (int32_t k = 0; k < count; ++k) x[k] = copy[size_t(perm[k])];
}
}  // namespace

// Arrays with fewer than two elements or no buffer need no reordering and count as success. Only
// the widths 1, 2, 4 and 8 are accepted.
bool ApplyPermutation(void *buffer, int32_t count, int32_t width, const int32_t *perm) {
    if (count < 2 || !buffer) return true;
    switch (width) {
    case 1: Permute<uint8_t>(buffer, count, perm); return true;
    case 2: Permute<uint16_t>(buffer, count, perm); return true;
    case 4: Permute<uint32_t>(buffer, count, perm); return true;
    case 8: Permute<uint64_t>(buffer, count, perm); return true;
    default: ArrayReport("0"); return false;
    }
}

}  // namespace vexa
