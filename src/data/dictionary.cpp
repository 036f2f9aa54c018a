#include "data/dictionary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "object/objects.h"
#include "object/raise.h"
#include "process/report.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "values/arrays.h"
#include "strings/string_records.h"
#include "values/variant_boxes.h"

namespace vexa {

namespace {

// Keys and values are variants: a null type, as the Variant class's own
// operators declare their results.
const IntrinsicParamEntry kKeyParam[] = {
    {"key", nullptr, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kIndexParam[] = {
    {"index", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kLookupParams[] = {
    {"key", nullptr, 0, {0}, 0, {}},
    {"defaultValue", nullptr, 0, {0}, 0, {}},
};
constexpr ArrayTypeRef kVariantArray{nullptr, 1};

const IntrinsicMethodEntry kDictionaryMethods[] = {
    {.name = "Clear", .function = Code(dictionaryRemoveAll), .entryName = "dictionaryRemoveAll", .flags = 4},
    {.name = "HasKey",
     .result = &types::kBoolean,
     .params = kKeyParam,
     .paramCount = 1,
     .function = Code(dictionaryHasKey),
     .entryName = "dictionaryHasKey",
     .flags = 4},
    {.name = "Key",
     .result = nullptr,
     .params = kIndexParam,
     .paramCount = 1,
     .function = Code(dictionaryKey),
     .entryName = "dictionaryKey",
     .flags = 4},
    {.name = "Remove",
     .params = kKeyParam,
     .paramCount = 1,
     .function = Code(dictionaryRemove),
     .entryName = "dictionaryRemove",
     .flags = 4},
    {.name = "Value",
     .result = nullptr,
     .params = kKeyParam,
     .paramCount = 1,
     .function = Code(dictionaryValueGetter),
     .entryName = "dictionaryValueGetter",
     .assigner = Code(dictionaryValueSetter),
     .assignerName = "dictionaryValueSetter",
     .flags = 4},
    {.name = "Lookup",
     .result = nullptr,
     .params = kLookupParams,
     .paramCount = 2,
     .function = Code(DictionaryLookup),
     .entryName = "DictionaryLookup",
     .flags = 4},
    {.name = "Values",
     .result = &kVariantArray,
     .function = Code(dictionaryValues),
     .entryName = "dictionaryValues",
     .flags = 4},
    {.name = "Keys", .result = &kVariantArray, .function = Code(dictionaryKeys), .entryName = "dictionaryKeys", .flags = 4},
};

const IntrinsicPropertyEntry kDictionaryProperties[] = {
    {4, "Count", &types::kInteger, Code(dictionaryCount), "dictionaryCount", nullptr, nullptr, 0, 0},
    {4, "BinCount", &types::kInteger, Code(dictionaryGetBins), "dictionaryGetBins", Code(dictionarySetBins),
     "dictionarySetBins", 0, 0},
    {4, "CaseSensitive", &types::kBoolean, Code(boolGetter), "boolGetter", Code(dictionarySetCaseSensitive),
     "dictionarySetCaseSensitive", offsetof(DictionaryObject, caseSensitive), 0},
};

const IntrinsicClassTables kDictionaryTables = {
    .className = "Dictionary",
    .super = nullptr,
    .objectSize = sizeof(DictionaryObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(dictionaryConstructor), "dictionaryConstructor"},
    .finalizer = {Code(dictionaryDestructor), "dictionaryDestructor"},
    .methods = kDictionaryMethods,
    .properties = kDictionaryProperties,
};

constexpr int32_t kInitialGrowStep = kDictionaryInitialBins / 4;
constexpr int32_t kMaxGrowStep = 1024;
constexpr int32_t kMinGrowth = 16;

inline DictionaryObject *AsDictionary(VexaObject *o) { return reinterpret_cast<DictionaryObject *>(o); }

// Null for a missing dictionary, after raising.
DictionaryObject *Self(VexaObject *o) {
    if (!o) RaiseNamedException("NilObjectException");
    return AsDictionary(o);
}

void RaiseOutOfMemory() { RaiseNamedException("OutOfMemoryException"); }

// Fresh, empty table in automatic mode.  Bins stay null when they cannot
// be allocated; every path checks for that before hashing into them.
void ResetTable(DictionaryObject *d) {
    d->binsFixed = false;
    d->chainShift = 0;
    d->entries = {kInitialGrowStep, nullptr, 0, 0};
    d->binCount = kDictionaryInitialBins;
    d->bins = static_cast<DictionaryEntry **>(std::calloc(kDictionaryInitialBins, sizeof(DictionaryEntry *)));
}

void RaiseChangeRefused() {
    RaiseNamedException("RuntimeException",
                        StringFromCString("The dictionary cannot be changed while it is being changed"));
}

// Every bin walk compares keys with VariantCompare, which can run the
// application's code (a Date's TotalSeconds getter, a conversion operator),
// and that code can reach this dictionary again.  So a walk, like a
// rearrangement, is a use of the table: it sets busy and counts in walks
// from construction to end(), and holds a reference to the dictionary
// until destroyed, so that dropping the last one cannot free it under the
// walk.
//
// While busy, reads may nest: nothing can unlink or free an entry then.  A
// change is refused instead: waiting cannot help, since every language
// thread runs on one operating-system thread, so the walk it would wait for
// could never finish.  A change is also refused when, its own walk done,
// another walk is still under way (begun on another thread while one of
// this change's comparisons had switched threads): that walk may stand on
// the entry it would free.
class TableUse {
public:
    enum Kind { kRead, kChange };
    // A change that cannot start raises (unless `quiet`) and leaves the
    // use inactive.
    TableUse(DictionaryObject *d, Kind kind, bool quiet = false) {
        if (kind == kChange && d->busy) {
            if (!quiet) RaiseChangeRefused();
            return;
        }
        d_ = d;
        RuntimeLockObject(&d->header);
        ++d->walks;
        d->busy = true;
        active_ = true;
    }
    ~TableUse() {
        end();
        if (d_) RuntimeUnlockObject(&d_->header);
    }
    TableUse(const TableUse &) = delete;
    TableUse &operator=(const TableUse &) = delete;

    explicit operator bool() const { return active_; }

    // For a change about to rearrange the table: false, after ending the
    // use and raising, when another walk is still under way.
    bool Alone() {
        if (d_->walks == 1) return true;
        end();
        RaiseChangeRefused();
        return false;
    }

    // Clears the marks (before raising, or before releasing keys and values,
    // whose code may use the dictionary again); the reference stays.
    void end() {
        if (!active_) return;
        active_ = false;
        d_->busy = --d_->walks != 0;
    }

private:
    DictionaryObject *d_ = nullptr;
    bool active_ = false;
};

// --- String keys of a case-sensitive dictionary --------------------------------
//
// The same key when they are the same text, letter case counting: the same
// bytes in one encoding, or the same UTF-8 bytes once converted.  Hashed on
// those UTF-8 bytes, so that equal keys hash equally whatever their
// encodings.  Other keys (and every key of a dictionary that ignores case)
// go by VariantCompare and VariantHash.

bool IsExactTextKey(const DictionaryObject *d, VexaObject *key) {
    return d->caseSensitive && BoxKindOf(key) == kBoxString;
}

uint32_t ExactTextHash(VexaString *s) {
    VexaString *utf8 = StringToUTF8(s);
    const auto *p = reinterpret_cast<const unsigned char *>(StringBytes(utf8));
    uint32_t h = 2166136261u;  // FNV-1a
    for (uint32_t i = 0, n = StringLength(utf8); i < n; ++i) h = (h ^ p[i]) * 16777619u;
    RuntimeUnlockString(utf8);
    return h;
}

bool SameBytes(VexaString *x, VexaString *y) {
    return StringLength(x) == StringLength(y) &&
           std::memcmp(StringBytes(x), StringBytes(y), StringLength(x)) == 0;
}

bool ExactTextEqual(VexaString *x, VexaString *y) {
    if (!x || !y || x->encoding == y->encoding) return SameBytes(x, y);
    VexaString *a = StringToUTF8(x), *b = StringToUTF8(y);
    bool same = SameBytes(a, b);
    RuntimeUnlockString(a);
    RuntimeUnlockString(b);
    return same;
}

uint32_t KeyHash(const DictionaryObject *d, VexaObject *key) {
    if (IsExactTextKey(d, key)) return ExactTextHash(AsBox(key)->value.string);
    return uint32_t(VariantHash(key));
}

bool SameKey(const DictionaryObject *d, VexaObject *key, VexaObject *other) {
    if (IsExactTextKey(d, key) && BoxKindOf(other) == kBoxString)
        return ExactTextEqual(AsBox(key)->value.string, AsBox(other)->value.string);
    return VariantCompare(key, other) == 0;
}

// Call only inside a TableUse.
DictionaryEntry *FindWithHash(DictionaryObject *d, VexaObject *key, uint32_t hash) {
    if (!d->bins) return nullptr;
    for (DictionaryEntry *e = d->bins[ChainIndex(d, hash)]; e; e = e->nextInBin)
        if (e->hash == hash && SameKey(d, key, e->key)) return e;
    return nullptr;
}

// --- reads that run no application code -------------------------------------
//
// Boxes of these kinds hash and compare with the runtime's own code, so a
// read whose key is one of them and whose hash-equal entries hold boxes of
// the same class needs neither the busy marks nor a reference to the
// dictionary: nothing can reach the table while it walks.  Any other entry
// on the way (another box kind, a Date, an application object) sends the
// read down the guarded path, which compares exactly as before.
bool IsPlainKeyKind(BoxKind kind) {
    return kind == kBoxInt32 || kind == kBoxInt64 || kind == kBoxDouble || kind == kBoxString;
}

// True when x holds exactly the bytes copied into e (and so equals its
// key); false says nothing.
inline bool SameInlineText(const VexaString *x, const DictionaryEntry *e) {
    if (!x || x->length != e->inlineLength || x->encoding != e->inlineEncoding) return false;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(StringBytes(x)), *b = InlineKeyBytes(e);
    for (uint32_t i = 0; i < x->length; ++i)  // at most kDictionaryInlineKeyBytes
        if (a[i] != b[i]) return false;
    return true;
}

// VariantCompare(a, b) == 0 for two String boxes holding x and y.
inline bool SameText(VexaString *x, VexaString *y) {
    // The same bytes in the same encoding are the same text whatever the
    // encoding; anything else is left to the text comparison.
    if (x && y && x->encoding == y->encoding && x->length == y->length &&
        std::memcmp(StringBytes(x), StringBytes(y), x->length) == 0)
        return true;
    return RuntimeStringCompare(x, y) == 0;
}

// VariantCompare(a, b) == 0 for two boxes of the same plain kind.
bool SameKindKeysEqual(const BoxObject *a, const BoxObject *b, BoxKind kind) {
    switch (kind) {
    case kBoxInt32: return a->value.i32 == b->value.i32;
    case kBoxInt64: return a->value.i64 == b->value.i64;
    case kBoxDouble: {
        // Unordered (NaN) counts as equal, as the generic ordering has it.
        double x = a->value.f64, y = b->value.f64;
        return !(x < y) && !(x > y);
    }
    default: return SameText(a->value.string, b->value.string);
    }
}

enum class PlainFind { kFound, kAbsent, kUnsure };

// The String key `text` (String boxes are of class `cls`) in the chain
// from `e`, through each entry's copy of its key's class and text, so the
// key objects themselves are never touched.
inline PlainFind FindText(DictionaryEntry *e, VexaString *text, void *cls, uint32_t hash,
                          DictionaryEntry *&found) {
    for (; e; e = e->nextInBin) {
        if (e->hash != hash) continue;
        if (!e->key || e->keyClass != cls) return PlainFind::kUnsure;
        if (SameInlineText(text, e) || SameText(text, e->keyText)) {
            found = e;
            return PlainFind::kFound;
        }
    }
    return PlainFind::kAbsent;
}

// The entry for a plain box key of `kind`, or kUnsure when the walk meets
// an entry it cannot compare without the guarded path.
inline PlainFind FindPlain(DictionaryObject *d, VexaObject *key, BoxKind kind, uint32_t hash,
                           DictionaryEntry *&found) {
    if (!d->bins) return PlainFind::kAbsent;
    void *cls = key->classDefinition;
    DictionaryEntry *e = d->bins[ChainIndex(d, hash)];
    if (kind == kBoxInt32) {
        // The commonest key, without the per-entry switch.
        int32_t value = AsBox(key)->value.i32;
        for (; e; e = e->nextInBin) {
            if (e->hash != hash) continue;
            if (!e->key || e->key->classDefinition != cls) return PlainFind::kUnsure;
            if (AsBox(e->key)->value.i32 == value) {
                found = e;
                return PlainFind::kFound;
            }
        }
        return PlainFind::kAbsent;
    }
    if (kind == kBoxString) return FindText(e, AsBox(key)->value.string, cls, hash, found);
    for (; e; e = e->nextInBin) {
        if (e->hash != hash) continue;
        if (!e->key || e->key->classDefinition != cls) return PlainFind::kUnsure;
        if (SameKindKeysEqual(AsBox(key), AsBox(e->key), kind)) {
            found = e;
            return PlainFind::kFound;
        }
    }
    return PlainFind::kAbsent;
}

// Finds `key` for a read and returns use(entry or null), the table held
// while `use` runs; `use` must run no application code.
template <class Use>
auto ReadEntry(DictionaryObject *d, VexaObject *key, Use use) {
    BoxKind kind = BoxKindOf(key);
    if (IsPlainKeyKind(kind) && !IsExactTextKey(d, key)) {
        // An Integer in range is its own hash (IntegerHash); others through their box.
        uint32_t hash = kind == kBoxInt32 ? AsBox(key)->value.u32
                                          : uint32_t(reinterpret_cast<int32_t (*)(VexaObject *)>(BoxHash(kind))(key));
        DictionaryEntry *found = nullptr;
        if (FindPlain(d, key, kind, hash, found) != PlainFind::kUnsure) return use(found);
    }
    uint32_t hash = KeyHash(d, key);
    TableUse read(d, TableUse::kRead);
    return use(FindWithHash(d, key, hash));
}

VexaObject *Locked(VexaObject *o) {
    RuntimeLockObject(o);
    return o;
}

bool EnsureBins(DictionaryObject *d) {
    if (d->bins) return true;
    d->bins = static_cast<DictionaryEntry **>(std::calloc(ChainCount(d), sizeof(DictionaryEntry *)));
    return d->bins != nullptr;
}

bool EnsureRoomForOneMore(DictionaryEntryList &list) {
    if (list.count < list.capacity) return true;
    int32_t step = list.growStep ? list.growStep : list.capacity;
    // The step is capped, so a large table grows by half its size at least:
    // copied a bounded number of times per entry, not once per step.
    step = std::max({step, list.capacity / 2, kMinGrowth});
    if (step > INT32_MAX - list.capacity) step = INT32_MAX - list.capacity;
    if (step <= 0) return false;
    int32_t capacity = list.capacity + step;
    void *grown = std::realloc(list.items, size_t(capacity) * sizeof(DictionaryEntry *));
    if (!grown) return false;
    list.items = static_cast<DictionaryEntry **>(grown);
    list.capacity = capacity;
    return true;
}

// Rehash to n bins (n <= 0: sized from the count).  False when nothing
// could be done; an allocation failure is raised only when asked, since
// automatic growth can simply try again at the next addition.
bool Rehash(DictionaryObject *d, int32_t n, bool raiseOnFailure) {
    uint32_t bins = n > 0 ? uint32_t(n) : AutomaticBinCount(d->entries.count);
    // A bin count the caller fixed is taken as it is, one chain a bin.
    uint8_t shift = n > 0 ? 0 : AutomaticChainShift(d->entries.count, bins);
    if (bins == d->binCount && shift == d->chainShift && d->bins) return true;
    TableUse change(d, TableUse::kChange, !raiseOnFailure);
    if (!change) return false;
    auto *fresh = static_cast<DictionaryEntry **>(std::calloc(size_t(bins) << shift, sizeof(DictionaryEntry *)));
    if (!fresh) {
        change.end();
        if (raiseOnFailure) RaiseOutOfMemory();
        return false;
    }
    std::free(d->bins);
    d->bins = fresh;
    d->binCount = bins;
    d->chainShift = shift;
    for (int32_t i = d->entries.count - 1; i >= 0; --i) {  // each chain in entry-list order
        DictionaryEntry *e = d->entries.items[i];
        DictionaryEntry *&head = fresh[ChainIndex(d, e->hash)];
        e->nextInBin = head;
        head = e;
    }
    d->entries.growStep = int32_t(std::min<uint32_t>(bins / 4, kMaxGrowStep));
    return true;
}

// Appends the pair (key: a reference handed over; value: one is taken)
// for a key known to be absent, at its chain's end behind the older keys,
// then ends `change` (when there is one) and grows the table if due.  Bins
// must exist.  Raises (dropping the key) when memory runs out.
void AppendEntry(DictionaryObject *d, VexaObject *key, VexaObject *value, uint32_t hash, TableUse *change) {
    VexaString *text = BoxKindOf(key) == kBoxString ? AsBox(key)->value.string : nullptr;
    uint32_t inlineLength = text && text->length <= kDictionaryInlineKeyBytes ? text->length : kNoInlineKey;
    auto *e = static_cast<DictionaryEntry *>(
        AllocateSmallBlock(sizeof(DictionaryEntry) + (inlineLength == kNoInlineKey ? 0 : inlineLength)));
    if (!e || !EnsureRoomForOneMore(d->entries)) {
        FreeSmallBlock(e);
        if (change) change->end();
        RuntimeUnlockObject(key);
        RaiseOutOfMemory();
        return;
    }
    e->key = key;
    e->keyClass = key ? key->classDefinition : nullptr;
    e->keyText = text;
    e->inlineLength = inlineLength;
    e->inlineEncoding = text ? text->encoding : 0;
    if (inlineLength != kNoInlineKey) std::memcpy(e + 1, StringBytes(text), inlineLength);
    e->value = Locked(value);
    e->hash = hash;
    e->index = d->entries.count;
    DictionaryEntry **link = &d->bins[ChainIndex(d, hash)];
    while (*link) link = &(*link)->nextInBin;
    e->nextInBin = nullptr;
    *link = e;
    d->entries.items[d->entries.count++] = e;
    if (change) change->end();
    if (!d->binsFixed && uint64_t(d->entries.count) > (3 * uint64_t(ChainCount(d))) / 4) Rehash(d, 0, false);
}

void ReleaseEntries(DictionaryEntry **items, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        RuntimeUnlockObject(items[i]->key);
        RuntimeUnlockObject(items[i]->value);
        FreeSmallBlock(items[i]);
    }
    std::free(items);
}

// Unlinks e from its bin chain; false when it is not there.
bool UnlinkFromBin(DictionaryObject *d, DictionaryEntry *e) {
    if (!d->bins) return false;
    for (DictionaryEntry **link = &d->bins[ChainIndex(d, e->hash)]; *link; link = &(*link)->nextInBin)
        if (*link == e) {
            *link = e->nextInBin;
            e->nextInBin = nullptr;
            return true;
        }
    return false;
}

// Takes e out of the entry list, the last entry filling its place.
void UnlinkFromList(DictionaryObject *d, DictionaryEntry *e) {
    DictionaryEntryList &list = d->entries;
    int32_t last = list.count - 1;
    int32_t position = e->index;
    if (position < 0 || position > last || list.items[position] != e) {
        if (position < 0 || position > last)
            FailedAssertion(kDictionarySource, 0, "index >= 0 and index <= lastIndex");
        // Its recorded index is wrong: find where it really is so that no
        // pointer to the freed entry stays behind.
        position = -1;
        for (int32_t i = 0; i <= last; ++i)
            if (list.items[i] == e) position = i;
        if (position < 0) return;
    }
    if (position < last) {
        list.items[position] = list.items[last];
        list.items[position]->index = position;
    }
    list.count = last;
}

VexaObject *EntryAt(VexaObject *dictionary, int32_t index, bool wantKey) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    if (uint32_t(index) >= uint32_t(d->entries.count)) {
        RaiseNamedException("OutOfBoundsException");
        return nullptr;
    }
    DictionaryEntry *e = d->entries.items[index];
    return Locked(wantKey ? e->key : e->value);
}

VexaObject *AllEntries(VexaObject *dictionary, bool wantKeys) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    int32_t count = d->entries.count;
    VexaObject *array = RuntimeArrayCreateSingleDimBoundedArray(kArrayObject, count - 1);
    if (!array) return nullptr;
    auto *slots = static_cast<VexaObject **>(reinterpret_cast<ArrayObject *>(array)->buffer);
    for (int32_t i = 0; i < count; ++i) {
        DictionaryEntry *e = d->entries.items[i];
        slots[i] = Locked(wantKeys ? e->key : e->value);
    }
    return array;
}

}  // namespace

ObjectDefinition gDictionaryDescriptor{&kDictionaryTables};
ObjectDefinition *DictionaryDescriptor() { return BuildIntrinsicDescriptor(gDictionaryDescriptor); }

uint32_t AutomaticBinCount(int32_t count) {
    uint32_t target = uint32_t((4 * int64_t(std::max(count, 0))) / 3);
    // The largest size is reached only when none of the others suffices.
    for (size_t i = 0; i + 1 < std::size(kDictionaryBinSizes); ++i)
        if (kDictionaryBinSizes[i] >= target) return kDictionaryBinSizes[i];
    return kDictionaryBinSizes[std::size(kDictionaryBinSizes) - 1];
}

uint8_t AutomaticChainShift(int32_t count, uint32_t bins) {
    if (bins != kDictionaryBinSizes[std::size(kDictionaryBinSizes) - 1]) return 0;
    uint8_t shift = 0;
    // The same load as the growth rule's: more than 3/4 of a pair per chain splits again.
    while (shift < 8 && uint64_t(std::max(count, 0)) > ((3 * uint64_t(bins)) << shift) / 4) ++shift;
    return shift;
}

}  // namespace vexa

using namespace vexa;

extern "C" void RegisterDictionaryClass() {
    RegisterIntrinsicClass(DictionaryDescriptor());
    // Not members of the class tables: the debugger and compiled code
    // reach them by name.
    RegisterEntryPoint("dictionaryValueByIndex", Code(dictionaryValueByIndex));
    RegisterEntryPoint("RuntimeLookupDictionaryClass", Code(RuntimeLookupDictionaryClass));
}

extern "C" {

VexaClassDefinition *RuntimeLookupDictionaryClass(void) { return ConvertDefinition(DictionaryDescriptor()); }

void dictionaryConstructor(VexaObject *dictionary) {
    if (!dictionary) return;
    DictionaryObject *d = AsDictionary(dictionary);
    d->busy = false;
    d->walks = 0;
    d->caseSensitive = false;
    ResetTable(d);
}

void dictionaryDestructor(VexaObject *dictionary) {
    if (!dictionary) return;
    DictionaryObject *d = AsDictionary(dictionary);
    DictionaryEntryList list = d->entries;
    std::free(d->bins);
    d->bins = nullptr;
    d->entries = {};
    ReleaseEntries(list.items, list.count);
}

int32_t dictionaryCount(VexaObject *dictionary, uint32_t) {
    DictionaryObject *d = Self(dictionary);
    return d ? d->entries.count : 0;
}

int32_t dictionaryGetBins(VexaObject *dictionary, uint32_t) {
    DictionaryObject *d = Self(dictionary);
    return d ? int32_t(d->binCount) : 0;
}

void dictionarySetBins(VexaObject *dictionary, uint32_t, int32_t bins) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    // A failed rehash leaves the table and its mode as they were.
    if (Rehash(d, bins, true)) d->binsFixed = bins > 0;
}

void dictionarySetCaseSensitive(VexaObject *dictionary, uint32_t, int32_t value) {
    DictionaryObject *d = Self(dictionary);
    if (!d || d->caseSensitive == (value != 0)) return;
    if (d->entries.count) {
        RaiseNamedException("RuntimeException",
                            StringFromCString("CaseSensitive can be changed only while the dictionary is empty"));
        return;
    }
    d->caseSensitive = value != 0;
}

void dictionaryRemoveAll(VexaObject *dictionary) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    TableUse change(d, TableUse::kChange);
    if (!change) return;
    DictionaryEntryList old = d->entries;
    std::free(d->bins);
    ResetTable(d);
    change.end();
    // Released only now: a key or value's destructor may use this dictionary.
    ReleaseEntries(old.items, old.count);
}

int32_t dictionaryHasKey(VexaObject *dictionary, VexaObject *key) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return 0;
    return ReadEntry(d, key, [](DictionaryEntry *e) { return e ? 1 : 0; });
}

VexaObject *dictionaryKey(VexaObject *dictionary, int32_t index) { return EntryAt(dictionary, index, true); }

VexaObject *dictionaryValueByIndex(VexaObject *dictionary, int32_t index) {
    return EntryAt(dictionary, index, false);
}

void dictionaryRemove(VexaObject *dictionary, VexaObject *key) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    uint32_t hash = KeyHash(d, key);
    // A change from the start: the entry found must still be there when it
    // is unlinked.
    TableUse change(d, TableUse::kChange);
    if (!change) return;
    DictionaryEntry *e = FindWithHash(d, key, hash);
    if (!e) {
        change.end();
        RaiseNamedException("KeyNotFoundException");
        return;
    }
    if (!change.Alone()) return;
    if (!UnlinkFromBin(d, e)) FailedAssertion(kDictionarySource, 0, "ok");
    UnlinkFromList(d, e);
    change.end();
    RuntimeUnlockObject(e->key);
    RuntimeUnlockObject(e->value);
    FreeSmallBlock(e);
}

VexaObject *dictionaryValueGetter(VexaObject *dictionary, VexaObject *key) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    bool found = false;
    VexaObject *value = ReadEntry(d, key, [&](DictionaryEntry *e) {
        found = e != nullptr;
        return e ? Locked(e->value) : nullptr;
    });
    // Raised with the table no longer in use.
    if (!found) RaiseNamedException("KeyNotFoundException");
    return value;
}

void dictionaryValueSetter(VexaObject *dictionary, VexaObject *key, VexaObject *value) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    uint32_t hash = KeyHash(d, key);
    TableUse change(d, TableUse::kChange);
    if (!change) return;
    if (!EnsureBins(d)) {
        change.end();
        RaiseOutOfMemory();
        return;
    }
    DictionaryEntry *found = FindWithHash(d, key, hash);
    if (!change.Alone()) return;
    if (found) {
        // The pair keeps its first key object and its index.
        VexaObject *old = found->value;
        found->value = Locked(value);
        change.end();
        RuntimeUnlockObject(old);
        return;
    }
    AppendEntry(d, Locked(key), value, hash, &change);
}

VexaObject *DictionaryLookup(VexaObject *dictionary, VexaObject *key, VexaObject *defaultValue) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    return ReadEntry(d, key, [&](DictionaryEntry *e) { return Locked(e ? e->value : defaultValue); });
}

// Lookup with a String key, as DictionaryLookup with the key boxed would
// give: the String branch of FindPlain without the box, which a hit (the
// common case) never needs.  A walk that meets an entry it cannot compare
// plainly takes the boxed path.
VexaObject *DictionaryLookupString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    if (!d->bins) return Locked(defaultValue);
    void *cls = d->caseSensitive ? nullptr : gBoxClasses[kBoxString];
    if (cls) {  // none made yet: no String key to meet
        uint32_t hash = StringBoxHash(key);
        DictionaryEntry *found = nullptr;
        switch (FindText(d->bins[ChainIndex(d, hash)], key, cls, hash, found)) {
        case PlainFind::kFound: return Locked(found->value);
        case PlainFind::kAbsent: return Locked(defaultValue);
        case PlainFind::kUnsure: break;
        }
    }
    VexaObject *boxed = StringToVariant(key);
    if (!boxed) return nullptr;  // raised
    VexaObject *value = DictionaryLookup(dictionary, boxed, defaultValue);
    RuntimeUnlockObject(boxed);
    return value;
}

// Value(key) = value with a String key, as dictionaryValueSetter with the
// key boxed would do: an existing entry is found as DictionaryLookupString
// finds it and gets the new value, and a key that walk shows absent is
// boxed and appended at once; only a walk that meets an entry it cannot
// compare plainly, or a table in use, takes the boxed path.  Nothing here
// runs application code, so the table needs no busy marks.
void DictionaryValueSetString(VexaObject *dictionary, VexaString *key, VexaObject *value) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    void *cls = gBoxClasses[kBoxString];
    if (d->bins && cls && !d->busy && !d->caseSensitive) {
        uint32_t hash = StringBoxHash(key);
        DictionaryEntry *found = nullptr;
        switch (FindText(d->bins[ChainIndex(d, hash)], key, cls, hash, found)) {
        case PlainFind::kFound: {
            // The pair keeps its first key object and its index.
            VexaObject *old = found->value;
            found->value = Locked(value);
            RuntimeUnlockObject(old);
            return;
        }
        case PlainFind::kAbsent: {
            VexaObject *boxed = StringToVariant(key);
            if (!boxed) return;  // raised
            // Boxing runs no application code: the walk's verdict holds.
            AppendEntry(d, boxed, value, hash, nullptr);
            return;
        }
        case PlainFind::kUnsure: break;
        }
    }
    VexaObject *boxed = StringToVariant(key);
    if (!boxed) return;  // raised
    dictionaryValueSetter(dictionary, boxed, value);
    RuntimeUnlockObject(boxed);
}

// dict.Value(key) = dict.Lookup(key, defaultValue) + addend in one search,
// when the value found (or the default) and the addend are Integer
// variants and the table is plain: the sum wraps as Integer arithmetic on
// variants does, the pair keeps its place, and a new key is boxed as
// DictionaryValueSetString would box it.  Returns 0, having changed
// nothing, for anything else (a Nil dictionary included), which the
// caller then does in the three steps.
int32_t DictionaryAddString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue,
                            VexaObject *addend) {
    void *integer = gBoxClasses[kBoxInt32], *text = gBoxClasses[kBoxString];
    if (!dictionary || !integer || !text || !addend || addend->classDefinition != integer) return 0;
    DictionaryObject *d = AsDictionary(dictionary);
    if (!d->bins || d->busy || d->caseSensitive) return 0;
    uint32_t hash = StringBoxHash(key);
    DictionaryEntry *found = nullptr;
    switch (FindText(d->bins[ChainIndex(d, hash)], key, text, hash, found)) {
    case PlainFind::kFound: {
        VexaObject *old = found->value;
        if (!old || old->classDefinition != integer) return 0;
        uint32_t total = AsBox(old)->value.u32 + AsBox(addend)->value.u32;
        if (old->refCount == 1 && !WeakReferences()) {
            // The table holds the only reference and no weak one can reach
            // the box: giving it the sum is giving the pair a new box.
            AsBox(old)->value.i32 = int32_t(total);
            return 1;
        }
        VexaObject *sum = Int32ToVariant(int32_t(total));
        if (!sum) return 1;  // raised
        found->value = sum;
        RuntimeUnlockObject(old);  // an Integer box: its release runs no code
        return 1;
    }
    case PlainFind::kAbsent: {
        if (!defaultValue || defaultValue->classDefinition != integer) return 0;
        VexaObject *sum = Int32ToVariant(int32_t(AsBox(defaultValue)->value.u32 + AsBox(addend)->value.u32));
        if (!sum) return 1;
        VexaObject *boxed = StringToVariant(key);
        if (boxed) AppendEntry(d, boxed, sum, hash, nullptr);
        RuntimeUnlockObject(sum);
        return 1;
    }
    case PlainFind::kUnsure: break;
    }
    return 0;
}

VexaObject *dictionaryValues(VexaObject *dictionary) { return AllEntries(dictionary, false); }
VexaObject *dictionaryKeys(VexaObject *dictionary) { return AllEntries(dictionary, true); }

}  // extern "C"
