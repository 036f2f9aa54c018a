// Dictionary adds, lookups and removals of boxed Integer keys against
// std::unordered_map at several sizes, with the load factor and longest
// chain the automatic sizing leaves: per-pair costs should stay flat as the
// table grows (removal fills the hole with the last pair, nothing shifts).
// Then adds and lookups of String keys against std::unordered_map of
// std::string.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/dictionary.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

// Owns n boxed Integer keys for a whole Run and unlocks them when destroyed. Each key is i *
// 2654435761 wrapped to 32 bits, then shifted right once so it stays non-negative. Example: i = 1
// gives 1327217880; i = 2 gives 5308871522 mod 2^32 = 1013904226, shifted to 506952113.
struct Keys {
    std::vector<VexaObject *> boxes;
    explicit Keys(int n) {
        // Spread keys so that consecutive integers are not the only pattern.
        for (int i = 0; i < n; ++i) boxes.push_back(Int32ToVariant(int32_t(uint32_t(i) * 2654435761u >> 1)));
    }
    ~Keys() {
        for (VexaObject *k : boxes) RuntimeUnlockObject(k);
    }
};

// How far searches walk: the longest run of used places from a key's home
// to the key, and the mean.
void IndexFigures(VexaObject *dictionary) {
    auto *d = reinterpret_cast<DictionaryObject *>(dictionary);
    // The slot count is the mask plus one.
    uint32_t places = SlotMask(d) + 1, longest = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < places; ++i) {
        // Empty places carry no entry and are skipped.
        if (!d->slots[i].entry) continue;
        // Masking after unsigned subtraction handles a search that wrapped past the end. Example:
        // 8 places (mask 7), home 6, found at 1: (1 - 6) & 7 = 3.
        uint32_t distance = (i - HomeSlot(d, d->slots[i].hash)) & SlotMask(d);
        total += distance;
        longest = std::max(longest, distance);
    }
    // Load is pairs / places. The mean distance divides by pairs and falls back to 0 for an empty
    // dictionary.
    std::printf("    %d pairs in %u places (BinCount %u): load %.2f, mean distance from home %.2f, longest %u\n",
                d->entries.count, places, d->binCount, double(d->entries.count) / places,
                d->entries.count ? double(total) / d->entries.count : 0.0, longest);
}

void Run(VexaClassDefinition *cls, int n) {
    std::printf("-- %d pairs\n", n);
    Keys keys(n);
    VexaObject *dict = nullptr;
    std::unordered_map<int32_t, int32_t> map;
    // Unlocks the previous dictionary (null on the first round) and makes a new one, so every add
    // round includes growth from empty.
    auto fresh = [&] {
        RuntimeUnlockObject(dict);
        dict = RuntimeNewObject(cls);
    };
    auto freshMap = [&] { map.clear(); };
    auto fill = [&] {
        // Each boxed key is stored as its own value.
        for (VexaObject *k : keys.boxes) dictionaryValueSetter(dict, k, k);
    };
    auto fillMap = [&] {
        for (int i = 0; i < n; ++i) map[int32_t(uint32_t(i) * 2654435761u >> 1)] = i;
    };
    // When this returns, dict still holds the last round's n pairs. IndexFigures and the HasKey
    // rounds use that table.
    double add = bench::Seconds(fresh, fill);
    double addMap = bench::Seconds(freshMap, fillMap);
    bench::Row("add every pair (automatic growth)", add, addMap, 0);
    IndexFigures(dict);

    long found = 0, foundMap = 0;
    // found accumulates over all five rounds, so it reaches 5n when every key is present. foundMap
    // counts the same way, and the two are printed side by side.
    double look = bench::Seconds([&] {
        for (VexaObject *k : keys.boxes) found += dictionaryHasKey(dict, k);
    });
    double lookMap = bench::Seconds([&] {
        for (int i = 0; i < n; ++i) foundMap += long(map.count(int32_t(uint32_t(i) * 2654435761u >> 1)));
    });
    bench::Row("HasKey of every key", look, lookMap, 3);

    // Prepare rebuilds a full table every round. Keys are removed in insertion order, oldest
    // first.
    double remove = bench::Seconds([&] { fresh(), fill(); }, [&] {
        for (VexaObject *k : keys.boxes) dictionaryRemove(dict, k);
    });
    double removeMap = bench::Seconds([&] { freshMap(), fillMap(); }, [&] {
        for (int i = 0; i < n; ++i) map.erase(int32_t(uint32_t(i) * 2654435761u >> 1));
    });
    bench::Row("Remove every key, oldest first", remove, removeMap, 0);
    // Seconds over n pairs, e.g. 0.005 s for 100,000 pairs * 1e9 = 50 ns.
    std::printf("    per pair: add %.0f ns, HasKey %.0f ns, Remove %.0f ns (found %ld of %ld)\n",
                add / n * 1e9, look / n * 1e9, remove / n * 1e9, found, foundMap);
    // The table is empty after the removal rounds. Keys' destructor unlocks the boxes when Run
    // returns.
    RuntimeUnlockObject(dict);
}

// Keys like "Key-1234567", UTF-8 as compiled string literals are.
std::string KeyText(int i) { return "Key-" + std::to_string(uint32_t(i) * 2654435761u >> 1); }

void RunStrings(VexaClassDefinition *cls, int n) {
    std::printf("-- %d String keys\n", n);
    std::vector<std::string> texts;
    std::vector<VexaObject *> boxes;
    for (int i = 0; i < n; ++i) {
        texts.push_back(KeyText(i));
        // The length comes from the std::string, so the text needs no terminator scan.
        VexaString *s = StringCreate(texts.back().data(), uint32_t(texts.back().size()), VEXA_ENC_UTF8);
        boxes.push_back(StringToVariant(s));
        // Only the local string reference is released here; the boxes are unlocked at the end of
        // RunStrings.
        RuntimeUnlockString(s);
    }
    VexaObject *dict = nullptr;
    std::unordered_map<std::string, int> map;
    // Same pattern as fresh in Run: the prior dictionary is released and a new one starts empty
    // each round.
    double add = bench::Seconds([&] { RuntimeUnlockObject(dict), dict = RuntimeNewObject(cls); }, [&] {
        for (VexaObject *k : boxes) dictionaryValueSetter(dict, k, k);
    });
    double addMap = bench::Seconds([&] { map.clear(); }, [&] {
        for (int i = 0; i < n; ++i) map[texts[size_t(i)]] = i;
    });
    bench::Row("add every String pair", add, addMap, 0);

    long found = 0, foundMap = 0;
    double look = bench::Seconds([&] {
        for (VexaObject *k : boxes) found += dictionaryHasKey(dict, k);
    });
    double lookMap = bench::Seconds([&] {
        for (const std::string &t : texts) foundMap += long(map.count(t));
    });
    bench::Row("HasKey of every String key", look, lookMap, 3);
    std::printf("    per pair: add %.0f ns, HasKey %.0f ns (found %ld of %ld)\n", add / n * 1e9, look / n * 1e9,
                found, foundMap);
    // The dictionary is unlocked before the boxes it was filled with.
    RuntimeUnlockObject(dict);
    for (VexaObject *k : boxes) RuntimeUnlockObject(k);
}

}  // namespace

int main() {
    gUnhandledExceptionHook = HandleUnhandledException;
    RuntimeInitExternalClasses();
    // One dictionary class serves every size, Integer and String alike.
    VexaClassDefinition *cls = RuntimeLookupDictionaryClass();
    for (int n : {1000, 10000, 100000}) Run(cls, n);
    for (int n : {1000, 10000, 100000}) RunStrings(cls, n);
    return 0;
}
