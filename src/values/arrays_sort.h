// The array sort: an iterative three-way quicksort (median-of-three pivot,
// equal keys gathered in the middle and left alone) that finishes ranges
// of fewer than 16 elements by insertion sort.  With a permutation array
// every move is mirrored there, which is how sortWith learns what the sort
// did.
#pragma once
#include <cstdint>
#include <algorithm>
#include <utility>

namespace vexa {

inline constexpr int32_t kInsertionSortBelow = 16;

// A comparer declares `kConsistent` when its order is transitive (numbers;
// NaN compares equal to everything and so stops every scan).  Only then may
// the insertion sort trust the element before a range to stop its scan: an
// order that is not transitive could otherwise walk off the array.
template <class Compare>
concept ConsistentOrder = Compare::kConsistent;

// Unguarded: the element just before lo is no greater than any element of
// the range, so it stops the scan without a bounds test.
template <bool WithPerm, bool Guarded, class T, class Compare>
void InsertionSortRange(T *x, int32_t *perm, int32_t lo, int32_t hi, Compare cmp) {
    for (int32_t i = lo + 1; i <= hi; ++i) {
        T v = x[i];
        if (cmp(x[i - 1], v) <= 0) continue;
        int32_t pv = WithPerm ? perm[i] : 0;
        int32_t j = i;
        do {
            x[j] = x[j - 1];
            if constexpr (WithPerm) perm[j] = perm[j - 1];
            --j;
        } while ((!Guarded || j > lo) && cmp(x[j - 1], v) > 0);
        x[j] = v;
        if constexpr (WithPerm) perm[j] = pv;
    }
}

// Sorts x[0 .. count-1] ascending by cmp (negative, zero, positive).
template <bool WithPerm, class T, class Compare>
void QuickSort(T *x, int32_t count, int32_t *perm, Compare cmp) {
    auto swap = [&](T *i, T *j) {
        std::swap(*i, *j);
        if constexpr (WithPerm) std::swap(perm[i - x], perm[j - x]);
    };
    auto swapRun = [&](T *i, T *j, int32_t n) {
        for (; n > 0; --n) swap(i++, j++);
    };
    struct Range {
        int32_t lo, hi;
    };
    // Only the larger part is pushed, so the stack never holds more than
    // log2(count) ranges.
    Range stack[64];
    int sp = 0;
    int32_t lo = 0, hi = count - 1;
    for (;;) {
        if (hi - lo < kInsertionSortBelow) {
            // Every range but the leftmost has a finished smaller element
            // just before it: everything left of a part is no greater.
            if (lo == 0 || !ConsistentOrder<Compare>) InsertionSortRange<WithPerm, true>(x, perm, lo, hi, cmp);
            else InsertionSortRange<WithPerm, false>(x, perm, lo, hi, cmp);
            if (sp == 0) return;
            --sp;
            lo = stack[sp].lo;
            hi = stack[sp].hi;
            continue;
        }
        int32_t mid = lo + (hi - lo) / 2;
        T a = x[lo], b = x[mid], c = x[hi];
        const T pivot = cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                                      : (cmp(a, c) < 0 ? a : (cmp(b, c) < 0 ? c : b));
        // Equal keys are parked at both ends while the rest is split, then
        // swapped into the middle.
        T *pa = x + lo, *pb = pa, *pc = x + hi, *pd = pc;
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(*pb, pivot)) <= 0) {
                if (r == 0) swap(pa++, pb);
                ++pb;
            }
            while (pb <= pc && (r = cmp(*pc, pivot)) >= 0) {
                if (r == 0) swap(pc, pd--);
                --pc;
            }
            if (pb > pc) break;
            swap(pb++, pc--);
        }
        const int32_t lessCount = int32_t(pb - pa), greaterCount = int32_t(pd - pc);
        int32_t n = std::min(int32_t(pa - (x + lo)), lessCount);
        swapRun(x + lo, pb - n, n);
        n = std::min(greaterCount, int32_t(x + hi - pd));
        swapRun(pb, x + hi - n + 1, n);
        Range less{lo, lo + lessCount - 1};
        Range greater{hi - greaterCount + 1, hi};
        if (less.hi - less.lo > greater.hi - greater.lo) std::swap(less, greater);
        stack[sp++] = greater;
        lo = less.lo;
        hi = less.hi;
    }
}

// Three-way comparison of two numbers.  Written as branches rather than
// (a > b) - (a < b): the sort tests only the sign, and in this form the
// compiler folds each test into a single comparison of the elements.
template <class T>
inline int CompareNumbers(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace vexa
