/*
 * Maps export names to routines, matching ASCII letters without regard to case, over a static
 * table plus entries registered at run time. A 256-bucket hash index is built from both sets on
 * the first lookup or registration. Each later registration is appended to both the dynamic list
 * and the index. FindExportLinear scans the same two sets in order without the index.
 */
#include "process/exports.h"

#include <cstdlib>
#include <vector>

#include "process/report.h"
#include "process/state.h"

namespace vexa {

namespace {


constexpr unsigned kBuckets = 256;

// Folds only lowercase ASCII letters; bytes above 127 are unchanged, so hashing and comparison
// fold the same way.
inline unsigned char FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Returns true only when both strings end at the same position after folding, e.g. "Foo" and
// "fOO".
bool SameNameIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
        unsigned char y = FoldAscii(static_cast<unsigned char>(*b));
        if (x != y) return false;
        if (x == 0) return true;
    }
}

std::vector<ExportEntry *> &DynamicExports() {
    static std::vector<ExportEntry *> list;
    return list;
}

// Bucket chains keep insertion order, so the first entry of a name found in
// a chain is the one the linear search would find first.
struct EntryIndex {
    std::vector<const ExportEntry *> buckets[kBuckets];

    void Add(const ExportEntry *entry) {
        if (!entry->name) return;
        buckets[ExportNameHash(entry->name) % kBuckets].push_back(entry);
    }
    const ExportEntry *Find(const char *name) const {
        for (const ExportEntry *e : buckets[ExportNameHash(name) % kBuckets])
            if (SameNameIgnoringCase(e->name, name)) return e;
        return nullptr;
    }
};

EntryIndex &Index() {
    // Created on first use and never freed.
    static EntryIndex *index = [] {
        auto *made = new EntryIndex;
        for (size_t i = 0, n = StaticExportCount(); i < n; ++i) made->Add(&StaticExports()[i]);
        for (const ExportEntry *e : DynamicExports()) made->Add(e);
        return made;
    }();
    return *index;
}

}  // namespace

uint32_t ExportNameHash(const char *name) {
    uint32_t h = 0;
    for (const char *p = name; *p; ++p) {
        unsigned char c = FoldAscii(static_cast<unsigned char>(*p));
        // Each folded byte is sign-extended before adding, so bytes above 127 add negative values;
        // e.g. "ab" gives 65, then 65*31+66 = 2081.
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return h;
}

void RegisterEntryPoint(const char *name, void *routine) {
    if (!routine || !name) return;
    EntryIndex &index = Index();
    // A name already indexed keeps its first routine: registering the same routine again does
    // nothing, and a different one raises an assertion.
    if (const ExportEntry *old = index.Find(name)) {
        if (old->routine != routine)
            FailedAssertion("Common/relocentry", 3375, "functionPtr == oldEntry->code");
        return;
    }
    auto *entry = static_cast<ExportEntry *>(std::malloc(sizeof(ExportEntry)));
    if (!entry) {
        FailedAssertion("Common/relocentry", 3379, "newEntry");
        return;
    }
    *entry = ExportEntry{name, routine, 0, 0};
    DynamicExports().push_back(entry);
    index.Add(entry);
}

void *LookupEntryPoint(const char *name) {
    if (!name) return nullptr;
    const ExportEntry *e = Index().Find(name);
    return e ? e->routine : nullptr;
}

const ExportEntry *FindExportForBinding(const char *name) { return Index().Find(name); }

// Scans static entries first, then dynamic ones in registration order, so it returns the same
// first match as the index.
const ExportEntry *FindExportLinear(const char *name) {
    for (size_t i = 0, n = StaticExportCount(); i < n; ++i) {
        const ExportEntry &e = StaticExports()[i];
        if (e.name && SameNameIgnoringCase(e.name, name)) return &e;
    }
    for (const ExportEntry *e : DynamicExports())
        if (e->name && SameNameIgnoringCase(e->name, name)) return e;
    return nullptr;
}

}  // namespace vexa
