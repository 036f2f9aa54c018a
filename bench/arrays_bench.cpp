// Array append and sort against their plain C++ counterparts, measured side
// by side in one run.  Appending goes through the insert entry fetched
// once, as compiled loops do; sorting uses the same comparison as std::sort.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "values/arrays.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using bench::Row;
using bench::Seconds;

// Fetches entry `op` from the array's operation table and calls it with the array plus args. The
// argument types are deduced at the call site, so callers must pass exactly the types the
// operation expects. Call(ints, kOpSort) passes no extra arguments and returns void.
template <class R = void, class... A>
R Call(VexaObject *array, int op, A... args) {
    return reinterpret_cast<R (*)(VexaObject *, A...)>(vexa::OperationsOf(array)[op])(array, args...);
}

}  // namespace

int main() {
    using namespace vexa;

    // Appending 1,000,000 integers one by one.
    constexpr int32_t kAppends = 1'000'000;
    // Starts null, so the first prepare unlocks nullptr. After that, each prepare releases the
    // previous round's array.
    VexaObject *appended = nullptr;
    double insertTime = Seconds(
        [&] {
            RuntimeUnlockObject(appended);
            // An upper bound of -1 gives an empty array. Compare kInts - 1 below, which gives
            // kInts elements. Every round therefore appends from zero.
            appended = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, -1);
        },
        [&] {
            auto insert = reinterpret_cast<void (*)(VexaObject *, int32_t, int32_t)>(
                RuntimeArrayDirectGetInsertProc(appended));
            for (int32_t i = 0; i < kAppends; ++i) insert(appended, i, i);
        });
    std::vector<int32_t> pushed;
    // Swapping with a temporary releases the capacity, so each round's push_back grows from empty
    // like the runtime array.
    double pushTime = Seconds([&] { std::vector<int32_t>().swap(pushed); },
                              [&] {
                                  for (int32_t i = 0; i < kAppends; ++i) pushed.push_back(i);
                                  // An empty asm that takes the data pointer and clobbers memory,
                                  // so the compiler cannot drop the pushes as unused.
                                  asm volatile("" ::"r"(pushed.data()) : "memory");
                              });
    RuntimeUnlockObject(appended);

    // Sorting 1,000,000 random integers.
    constexpr int32_t kInts = 1'000'000;
    // A fixed seed makes the integers and the string keys identical from run to run.
    std::mt19937 rng(2024);
    std::vector<int32_t> source(kInts);
    for (int32_t &v : source) v = int32_t(rng());
    VexaObject *ints = RuntimeArrayCreateSingleDimBoundedArray(kArrayInteger, kInts - 1);
    auto *intBuffer = static_cast<int32_t *>(reinterpret_cast<ArrayObject *>(ints)->buffer);
    // The sort works in place, so prepare recopies the unsorted source into the buffer before
    // every round.
    double intSort = Seconds([&] { std::copy(source.begin(), source.end(), intBuffer); },
                             [&] { Call(ints, kOpSort); });
    std::vector<int32_t> plain;
    // Restores the unsorted copy before each round, matching the runtime side.
    double stdIntSort = Seconds([&] { plain = source; }, [&] { std::sort(plain.begin(), plain.end()); });
    // Compares the final round's outputs element by element.
    bool intsAgree = std::equal(plain.begin(), plain.end(), intBuffer);
    RuntimeUnlockObject(ints);

    // Sorting 100,000 strings with RuntimeStringCompare.
    constexpr int32_t kStrings = 100'000;
    std::vector<VexaString *> words(kStrings);
    for (VexaString *&s : words) {
        char text[16];
        // "w" plus eight hex digits and the terminator need 10 bytes, which fits text[16].
        std::snprintf(text, sizeof text, "w%08x", unsigned(rng()));
        s = StringFromCString(text);
    }
    VexaObject *strings = RuntimeArrayCreateSingleDimBoundedArray(kArrayString, kStrings - 1);
    auto *stringBuffer = static_cast<VexaString **>(reinterpret_cast<ArrayObject *>(strings)->buffer);
    // The array only borrows the words here: its buffer is filled directly.
    double stringSort = Seconds([&] { std::copy(words.begin(), words.end(), stringBuffer); },
                                [&] { Call(strings, kOpSort); });
    std::vector<VexaString *> plainWords;
    double stdStringSort = Seconds([&] { plainWords = words; },
                                   [&] {
                                       std::sort(plainWords.begin(), plainWords.end(),
                                                 [](VexaString *a, VexaString *b) {
                                                     return RuntimeStringCompare(a, b) < 0;
                                                 });
                                   });
    bool stringsAgree = true;
    // After the first mismatch, && skips the remaining compares.
    for (int32_t i = 0; i < kStrings; ++i)
        stringsAgree = stringsAgree && RuntimeStringCompare(stringBuffer[i], plainWords[size_t(i)]) == 0;
    // Zeroes the buffer so the array holds no pointers to the borrowed words when it is unlocked.
    // The loop that follows releases each word once.
    std::memset(stringBuffer, 0, sizeof(VexaString *) * kStrings);
    RuntimeUnlockObject(strings);
    for (VexaString *s : words) RuntimeUnlockString(s);

    // Append must stay within 3x push_back; both sorts must stay within 1.3x std::sort.
    Row("append 1,000,000 Integers (insert/push_back)", insertTime, pushTime, 3.0);
    Row("sort 1,000,000 random Integers", intSort, stdIntSort, 1.3);
    Row("sort 100,000 Strings (RuntimeStringCompare)", stringSort, stdStringSort, 1.3);
    std::printf("results agree with std::sort: integers %s, strings %s\n", intsAgree ? "yes" : "NO",
                stringsAgree ? "yes" : "NO");
    // Exits with 1 if either sort disagrees with std::sort.
    return intsAgree && stringsAgree ? 0 : 1;
}
