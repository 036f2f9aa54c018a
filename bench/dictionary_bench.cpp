// Dictionary adds, lookups and removals of boxed Integer keys against
// std::unordered_map at several sizes, with the load factor and longest
// chain the automatic sizing leaves: per-pair costs should stay flat as the
// table grows (removal fills the hole with the last pair, nothing shifts).
#include <cstdio>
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

void ChainFigures(VexaObject *dictionary) {
    auto *d = reinterpret_cast<DictionaryObject *>(dictionary);
    int longest = 0;
    for (uint32_t b = 0; b < d->binCount; ++b) {
        int length = 0;
        for (DictionaryEntry *e = d->bins[b]; e; e = e->nextInBin) ++length;
        if (length > longest) longest = length;
    }
    std::printf("    %d pairs in %u bins: load %.2f, longest chain %d\n", d->entries.count, d->binCount,
                double(d->entries.count) / d->binCount, longest);
}

void Run(VexaClassDefinition *cls, int n) {
    std::printf("-- %d pairs\n", n);
    Keys keys(n);
    VexaObject *dict = nullptr;
    std::unordered_map<int32_t, int32_t> map;
    auto fresh = [&] {
        RuntimeUnlockObject(dict);
        dict = RuntimeNewObject(cls);
    };
    auto freshMap = [&] { map.clear(); };
    auto fill = [&] {
        for (VexaObject *k : keys.boxes) dictionaryValueSetter(dict, k, k);
    };
    auto fillMap = [&] {
        for (int i = 0; i < n; ++i) map[int32_t(uint32_t(i) * 2654435761u >> 1)] = i;
    };
    double add = bench::Seconds(fresh, fill);
    double addMap = bench::Seconds(freshMap, fillMap);
    bench::Row("add every pair (automatic growth)", add, addMap, 0);
    ChainFigures(dict);

    long found = 0, foundMap = 0;
    double look = bench::Seconds([&] {
        for (VexaObject *k : keys.boxes) found += dictionaryHasKey(dict, k);
    });
    double lookMap = bench::Seconds([&] {
        for (int i = 0; i < n; ++i) foundMap += long(map.count(int32_t(uint32_t(i) * 2654435761u >> 1)));
    });
    bench::Row("HasKey of every key", look, lookMap, 0);

    double remove = bench::Seconds([&] { fresh(), fill(); }, [&] {
        for (VexaObject *k : keys.boxes) dictionaryRemove(dict, k);
    });
    double removeMap = bench::Seconds([&] { freshMap(), fillMap(); }, [&] {
        for (int i = 0; i < n; ++i) map.erase(int32_t(uint32_t(i) * 2654435761u >> 1));
    });
    bench::Row("Remove every key, oldest first", remove, removeMap, 0);
    std::printf("    per pair: add %.0f ns, HasKey %.0f ns, Remove %.0f ns (found %ld of %ld)\n",
                add / n * 1e9, look / n * 1e9, remove / n * 1e9, found, foundMap);
    RuntimeUnlockObject(dict);
}

}  // namespace

int main() {
    gUnhandledExceptionHook = HandleUnhandledException;
    RuntimeInitExternalClasses();
    VexaClassDefinition *cls = RuntimeLookupDictionaryClass();
    for (int n : {1000, 10000, 100000}) Run(cls, n);
    return 0;
}
