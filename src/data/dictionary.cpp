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
// A new table's index: 16 places, room for 8 pairs before it doubles.
constexpr uint8_t kInitialSlotBits = 4;
// Indexes of fewer places (128 KB) are kept at most three eighths full.
constexpr uint8_t kSparseIndexBits = 14;
// Past this the index could not be addressed in a 32-bit process.
constexpr uint8_t kMaxSlotBits = 28;

inline DictionaryObject *AsDictionary(VexaObject *o) { return reinterpret_cast<DictionaryObject *>(o); }

// Null for a missing dictionary, after raising.
DictionaryObject *Self(VexaObject *o) {
    if (!o) RaiseNamedException("NilObjectException");
    return AsDictionary(o);
}

void RaiseOutOfMemory() { RaiseNamedException("OutOfMemoryException"); }

DictionarySlot *NewIndex(uint8_t bits) {
    return static_cast<DictionarySlot *>(std::calloc(size_t(1) << bits, sizeof(DictionarySlot)));
}

// Fresh, empty table in automatic mode.  The index stays null when it
// cannot be allocated; every path checks for that before searching it.
void ResetTable(DictionaryObject *d) {
    d->binsFixed = false;
    d->entries = {kInitialGrowStep, nullptr, 0, 0};
    d->binCount = kDictionaryInitialBins;
    d->slotBits = kInitialSlotBits;
    d->slots = NewIndex(kInitialSlotBits);
}

// --- the index -----------------------------------------------------------------
//
// Linear probing from each hash's home place; a search ends at a free
// place, which at most three quarters used always exists.

enum class PlainFind { kFound, kAbsent, kUnsure };

// Walks the places of `hash` from its home: match(entry) for each entry of
// that hash, which says kFound (that entry), kUnsure (stop: the caller
// must search another way) or kAbsent (go on).  kAbsent at a free place.
// The index must exist.
template <class Match>
[[gnu::always_inline]] inline PlainFind Probe(const DictionaryObject *d, uint32_t hash, DictionaryEntry *&found, Match match) {
    const DictionarySlot *slots = d->slots;
    for (uint32_t i = HomeSlot(d, hash), mask = SlotMask(d);; i = (i + 1) & mask) {
        DictionaryEntry *e = slots[i].entry;
        if (!e) return PlainFind::kAbsent;
        if (slots[i].hash != hash) continue;
        PlainFind verdict = match(e);
        if (verdict == PlainFind::kAbsent) continue;
        if (verdict == PlainFind::kFound) found = e;
        return verdict;
    }
}

// Puts e, known absent, at the first free place of its hash.
void PlaceInIndex(DictionarySlot *slots, uint8_t bits, uint32_t hash, DictionaryEntry *e) {
    uint32_t mask = (1u << bits) - 1;
    uint32_t i = HomeSlot(bits, hash);
    while (slots[i].entry) i = (i + 1) & mask;
    slots[i] = {hash, e};
}

// Moves the index to 1 << bits places, from the old places' hashes alone:
// the entries are not touched.  False when it cannot be allocated.
bool ResizeIndex(DictionaryObject *d, uint8_t bits) {
    if (bits > kMaxSlotBits) return false;
    DictionarySlot *fresh = NewIndex(bits);
    if (!fresh) return false;
    if (d->slots)
        for (uint32_t i = 0, n = SlotMask(d) + 1; i < n; ++i)
            if (d->slots[i].entry) PlaceInIndex(fresh, bits, d->slots[i].hash, d->slots[i].entry);
    std::free(d->slots);
    d->slots = fresh;
    d->slotBits = bits;
    return true;
}

// The fewest bits (at least the initial ones) whose index holds `pairs` at
// most half full; more than kMaxSlotBits when none can.
uint8_t BitsFor(uint64_t pairs) {
    uint8_t bits = kInitialSlotBits;
    while (bits <= kMaxSlotBits && (uint64_t(1) << bits) < 2 * pairs) ++bits;
    return bits;
}

// Takes e out of the index, pulling back the places after it that its
// place lay on the way to (so every search still meets no free place
// before its key); false when it is not there.
bool UnlinkFromIndex(DictionaryObject *d, DictionaryEntry *e) {
    if (!d->slots) return false;
    DictionarySlot *slots = d->slots;
    uint32_t mask = SlotMask(d);
    uint32_t hole = HomeSlot(d, e->hash);
    for (; slots[hole].entry != e; hole = (hole + 1) & mask)
        if (!slots[hole].entry) return false;
    for (uint32_t j = (hole + 1) & mask; slots[j].entry; j = (j + 1) & mask) {
        uint32_t home = HomeSlot(d, slots[j].hash);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = {0, nullptr};
    return true;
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

VexaObject *Locked(VexaObject *o) {
    RuntimeLockObject(o);
    return o;
}

// Gives an entry that holds only its key's bytes the key's String and box;
// false, having raised, when memory runs out.
bool HaveKeyBox(DictionaryEntry *e) {
    if (e->key || e->keyKind != kBoxString) return true;
    // The empty String is no record.
    VexaString *text = StringCreate(InlineKeyBytes(e), e->inlineLength, e->inlineEncoding);
    if (!text && e->inlineLength) {
        RaiseOutOfMemory();
        return false;
    }
    VexaObject *box = StringToVariant(text);
    RuntimeUnlockString(text);
    if (!box) return false;
    e->key = box;
    e->keyText = AsBox(box)->value.string;
    return true;
}

// Gives an entry that holds its Integer value as a number the value's box;
// false, having raised, when memory runs out.
bool HaveValueBox(DictionaryEntry *e) {
    if (!e->valueInline) return true;
    VexaObject *box = Int32ToVariant(e->inlineValue);
    if (!box) return false;
    e->value = box;
    e->valueInline = false;
    return true;
}

// The entry's value with a reference taken for the caller; null, having
// raised, when its box cannot be made.
VexaObject *LockedValue(DictionaryEntry *e) { return HaveValueBox(e) ? Locked(e->value) : nullptr; }

// The value an entry held before it takes another: its reference, for the
// caller to release, or null for a number.
VexaObject *TakeValue(DictionaryEntry *e) {
    VexaObject *old = e->valueInline ? nullptr : e->value;
    e->value = nullptr;
    e->valueInline = false;
    return old;
}

// Call only inside a TableUse: the comparisons may run application code,
// and the use keeps the index from changing under the walk.  `failed` is
// set, having raised, when a key's box could not be made for comparing.
DictionaryEntry *FindWithHash(DictionaryObject *d, VexaObject *key, uint32_t hash, bool &failed) {
    failed = false;
    if (!d->slots) return nullptr;
    DictionaryEntry *found = nullptr;
    PlainFind verdict = Probe(d, hash, found, [&](DictionaryEntry *e) {
        if (!HaveKeyBox(e)) return PlainFind::kUnsure;
        return SameKey(d, key, e->key) ? PlainFind::kFound : PlainFind::kAbsent;
    });
    failed = verdict == PlainFind::kUnsure;
    return found;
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
    uint32_t n = x->length, i = 0;  // at most kDictionaryInlineKeyBytes
    for (; i + 4 <= n; i += 4) {
        uint32_t wa, wb;
        std::memcpy(&wa, a + i, 4);
        std::memcpy(&wb, b + i, 4);
        if (wa != wb) return false;
    }
    for (; i < n; ++i)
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

// The String key `text` on the places of `hash`, through each entry's
// copy of its key's kind and text, so the key objects themselves are never
// touched.  The index must exist.
[[gnu::always_inline]] inline PlainFind FindText(const DictionaryObject *d, VexaString *text, uint32_t hash,
                                                 DictionaryEntry *&found) {
    return Probe(d, hash, found, [&](DictionaryEntry *e) {
        if (e->keyKind != kBoxString) return PlainFind::kUnsure;
        if (SameInlineText(text, e)) return PlainFind::kFound;
        // A key kept as bytes alone, met in another encoding or letter
        // case: the generic comparison, on its box.
        if (!e->keyText) return PlainFind::kUnsure;
        return SameText(text, e->keyText) ? PlainFind::kFound : PlainFind::kAbsent;
    });
}

// The entry for a plain box key of `kind`, or kUnsure when the walk meets
// an entry it cannot compare without the guarded path.
inline PlainFind FindPlain(DictionaryObject *d, VexaObject *key, BoxKind kind, uint32_t hash,
                           DictionaryEntry *&found) {
    if (!d->slots) return PlainFind::kAbsent;
    if (kind == kBoxString) return FindText(d, AsBox(key)->value.string, hash, found);
    if (kind == kBoxInt32) {
        // The commonest key, without the per-entry switch.
        int32_t value = AsBox(key)->value.i32;
        return Probe(d, hash, found, [&](DictionaryEntry *e) {
            if (e->keyKind != kBoxInt32) return PlainFind::kUnsure;
            return e->keyInt == value ? PlainFind::kFound : PlainFind::kAbsent;
        });
    }
    return Probe(d, hash, found, [&](DictionaryEntry *e) {
        if (!e->key || e->keyKind != kind) return PlainFind::kUnsure;
        return SameKindKeysEqual(AsBox(key), AsBox(e->key), kind) ? PlainFind::kFound : PlainFind::kAbsent;
    });
}

// Finds `key` for a read and returns use(entry or null), the table held
// while `use` runs; `use` must run no application code.  Null too when a
// key's box could not be made for comparing: raised, and the callers'
// null results stand for that.
template <class Use>
auto ReadEntry(DictionaryObject *d, VexaObject *key, Use use) {
    BoxKind kind = BoxKindOf(key);
    if (IsPlainKeyKind(kind) && !IsExactTextKey(d, key)) {
        // An Integer in range is its own hash (IntegerHash); others through their box.
        uint32_t hash = kind == kBoxInt32 ? AsBox(key)->value.u32
                                          : uint32_t(reinterpret_cast<int32_t (*)(VexaObject *)>(BoxHash(kind))(key));
        DictionaryEntry *found = nullptr;
        if (FindPlain(d, key, kind, hash, found) != PlainFind::kUnsure) return use(found, false);
    }
    uint32_t hash = KeyHash(d, key);
    TableUse read(d, TableUse::kRead);
    bool failed = false;
    DictionaryEntry *found = FindWithHash(d, key, hash, failed);
    return use(found, failed);
}

bool EnsureIndex(DictionaryObject *d) {
    if (!d->slots) d->slots = NewIndex(d->slotBits);
    return d->slots != nullptr;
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

// BinCount = n (n <= 0: sized from the count, growth following it again).
// A fixed count gives the index at least that many places (it still grows
// with the pairs).  False, having changed nothing, when the table is in use or that
// index cannot be allocated; only the setter's caller raises for the latter.
bool SetBinCount(DictionaryObject *d, int32_t n) {
    uint32_t bins = n > 0 ? uint32_t(n) : AutomaticBinCount(d->entries.count);
    if (bins == d->binCount) return true;
    TableUse change(d, TableUse::kChange);
    if (!change) return false;
    uint8_t bits = BitsFor(std::max<uint64_t>(n > 0 ? uint64_t(n) / 2 : 0, uint64_t(d->entries.count)));
    if (bits > d->slotBits && !ResizeIndex(d, bits)) {
        change.end();
        RaiseOutOfMemory();
        return false;
    }
    d->binCount = bins;
    d->entries.growStep = int32_t(std::min<uint32_t>(bins / 4, kMaxGrowStep));
    return true;
}

// A new entry for a key known to be absent, in the index and at the end of
// the list, with the bytes of `text` (a String key's) copied behind it when
// short; key and value still to be given.  Null when memory runs out.  The
// index must exist.
DictionaryEntry *PlaceNewEntry(DictionaryObject *d, VexaString *text, uint32_t hash) {
    uint8_t inlineLength = text && text->length <= kDictionaryInlineKeyBytes ? uint8_t(text->length) : kNoInlineKey;
    // The index grows before it would be more than three quarters full, a
    // small one (in the cache whole) before three eighths: there a search
    // costs its probes, in a large one the misses of a larger index.  A
    // failed doubling is tried again at the next pair while a free place is
    // left.
    int32_t count = d->entries.count;
    uint64_t places = uint64_t(1) << d->slotBits;
    bool due = d->slotBits < kSparseIndexBits ? uint64_t(count + 1) * 8 > places * 3
                                              : uint64_t(count + 1) * 4 > places * 3;
    bool room = !due || ResizeIndex(d, d->slotBits + 1) || uint64_t(count + 1) < places;
    size_t size = sizeof(DictionaryEntry) + (inlineLength == kNoInlineKey ? 0 : inlineLength);
    auto *e = !room ? nullptr : static_cast<DictionaryEntry *>(AllocateSmallBlock(size));
    if (!e || !EnsureRoomForOneMore(d->entries)) {
        FreeSmallBlock(e);
        return nullptr;
    }
    e->key = nullptr;
    e->value = nullptr;
    e->keyKind = uint8_t(kNotABox);
    e->keyText = nullptr;
    e->inlineLength = inlineLength;
    e->inlineEncoding = text ? text->encoding : 0;
    if (inlineLength != kNoInlineKey) std::memcpy(e + 1, StringBytes(text), inlineLength);
    e->inlineValue = 0;
    e->valueInline = false;
    e->hash = hash;
    e->index = count;
    PlaceInIndex(d->slots, d->slotBits, hash, e);
    d->entries.items[d->entries.count++] = e;
    if (!d->binsFixed && uint64_t(d->entries.count) > (3 * uint64_t(d->binCount)) / 4) {
        d->binCount = AutomaticBinCount(d->entries.count);
        d->entries.growStep = int32_t(std::min<uint32_t>(d->binCount / 4, kMaxGrowStep));
    }
    return e;
}

// Appends the pair (key: a reference handed over; value: one is taken)
// for a key known to be absent, then ends `change` (when there is one).
// The index must exist.  Raises (dropping the key) when memory runs out.
void AppendEntry(DictionaryObject *d, VexaObject *key, VexaObject *value, uint32_t hash, TableUse *change) {
    VexaString *text = BoxKindOf(key) == kBoxString ? AsBox(key)->value.string : nullptr;
    DictionaryEntry *e = PlaceNewEntry(d, text, hash);
    if (!e) {
        if (change) change->end();
        RuntimeUnlockObject(key);
        RaiseOutOfMemory();
        return;
    }
    e->key = key;
    e->keyKind = uint8_t(BoxKindOf(key));
    if (e->keyKind == kBoxInt32) e->keyInt = AsBox(key)->value.i32;
    else e->keyText = text;
    e->value = Locked(value);
    if (change) change->end();
}

// Appends the pair of the String key `text`, known to be absent, and
// `value` (a reference taken), or of the Integer *number when `number` is
// given, for the String-keyed calls: a short key is kept as its bytes and
// the number as a number, their boxes made when asked for.  Raises when
// memory runs out.  The index must exist and the String box class be made.
void AppendTextEntry(DictionaryObject *d, VexaString *text, VexaObject *value, const int32_t *number,
                     uint32_t hash) {
    if (!text || text->length > kDictionaryInlineKeyBytes) {
        VexaObject *boxed = StringToVariant(text);
        if (!boxed) return;  // raised
        VexaObject *made = number ? Int32ToVariant(*number) : nullptr;
        if (number && !made) {
            RuntimeUnlockObject(boxed);
            return;
        }
        AppendEntry(d, boxed, number ? made : value, hash, nullptr);
        RuntimeUnlockObject(made);
        return;
    }
    DictionaryEntry *e = PlaceNewEntry(d, text, hash);
    if (!e) {
        RaiseOutOfMemory();
        return;
    }
    e->keyKind = kBoxString;
    if (number) {
        e->inlineValue = *number;
        e->valueInline = true;
    } else {
        e->value = Locked(value);
    }
}

void ReleaseEntries(DictionaryEntry **items, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        RuntimeUnlockObject(items[i]->key);
        RuntimeUnlockObject(TakeValue(items[i]));
        FreeSmallBlock(items[i]);
    }
    std::free(items);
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
    if (!wantKey) return LockedValue(e);
    return HaveKeyBox(e) ? Locked(e->key) : nullptr;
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
        if (!(wantKeys ? HaveKeyBox(e) : HaveValueBox(e))) {
            RuntimeUnlockObject(array);  // raised; the slots not filled are Nil
            return nullptr;
        }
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
    std::free(d->slots);
    d->slots = nullptr;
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
    // A refused or failed change leaves the table and its mode as they were.
    if (SetBinCount(d, bins)) d->binsFixed = bins > 0;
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
    std::free(d->slots);
    ResetTable(d);
    change.end();
    // Released only now: a key or value's destructor may use this dictionary.
    ReleaseEntries(old.items, old.count);
}

int32_t dictionaryHasKey(VexaObject *dictionary, VexaObject *key) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return 0;
    return ReadEntry(d, key, [](DictionaryEntry *e, bool) { return e ? 1 : 0; });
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
    bool failed = false;
    DictionaryEntry *e = FindWithHash(d, key, hash, failed);
    if (!e) {
        change.end();
        if (!failed) RaiseNamedException("KeyNotFoundException");
        return;
    }
    if (!change.Alone()) return;
    if (!UnlinkFromIndex(d, e)) FailedAssertion(kDictionarySource, 0, "ok");
    UnlinkFromList(d, e);
    change.end();
    RuntimeUnlockObject(e->key);
    RuntimeUnlockObject(TakeValue(e));
    FreeSmallBlock(e);
}

VexaObject *dictionaryValueGetter(VexaObject *dictionary, VexaObject *key) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    bool found = false, failed = false;
    VexaObject *value = ReadEntry(d, key, [&](DictionaryEntry *e, bool failedToCompare) {
        found = e != nullptr;
        failed = failedToCompare;
        return e ? LockedValue(e) : nullptr;
    });
    // Raised with the table no longer in use.
    if (!found && !failed) RaiseNamedException("KeyNotFoundException");
    return value;
}

void dictionaryValueSetter(VexaObject *dictionary, VexaObject *key, VexaObject *value) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return;
    uint32_t hash = KeyHash(d, key);
    TableUse change(d, TableUse::kChange);
    if (!change) return;
    if (!EnsureIndex(d)) {
        change.end();
        RaiseOutOfMemory();
        return;
    }
    bool failed = false;
    DictionaryEntry *found = FindWithHash(d, key, hash, failed);
    if (failed) {
        change.end();
        return;
    }
    if (!change.Alone()) return;
    if (found) {
        // The pair keeps its first key object and its index.
        VexaObject *old = TakeValue(found);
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
    return ReadEntry(d, key, [&](DictionaryEntry *e, bool failed) {
        return failed ? nullptr : e ? LockedValue(e) : Locked(defaultValue);
    });
}

// Lookup with a String key, as DictionaryLookup with the key boxed would
// give: the String branch of FindPlain without the box, which a hit (the
// common case) never needs.  A walk that meets an entry it cannot compare
// plainly takes the boxed path.
VexaObject *DictionaryLookupString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue) {
    DictionaryObject *d = Self(dictionary);
    if (!d) return nullptr;
    if (!d->slots) return Locked(defaultValue);
    void *cls = d->caseSensitive ? nullptr : gBoxClasses[kBoxString];
    if (cls) {  // none made yet: no String key to meet
        uint32_t hash = StringBoxHash(key);
        DictionaryEntry *found = nullptr;
        switch (FindText(d, key, hash, found)) {
        case PlainFind::kFound: return LockedValue(found);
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
    if (d->slots && cls && !d->busy && !d->caseSensitive) {
        uint32_t hash = StringBoxHash(key);
        DictionaryEntry *found = nullptr;
        switch (FindText(d, key, hash, found)) {
        case PlainFind::kFound: {
            // The pair keeps its first key object and its index.
            VexaObject *old = TakeValue(found);
            found->value = Locked(value);
            RuntimeUnlockObject(old);
            return;
        }
        case PlainFind::kAbsent:
            // Nothing since the walk has run application code: its verdict holds.
            AppendTextEntry(d, key, value, nullptr, hash);
            return;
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
// variants does, the pair keeps its place, and a new pair is kept as
// AppendTextEntry keeps it.  Returns 0, having changed
// nothing, for anything else (a Nil dictionary included), which the
// caller then does in the three steps.
int32_t DictionaryAddString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue,
                            VexaObject *addend) {
    void *integer = gBoxClasses[kBoxInt32], *text = gBoxClasses[kBoxString];
    if (!dictionary || !integer || !text || !addend || addend->classDefinition != integer) return 0;
    DictionaryObject *d = AsDictionary(dictionary);
    if (!d->slots || d->busy || d->caseSensitive) return 0;
    uint32_t hash = StringBoxHash(key);
    DictionaryEntry *found = nullptr;
    switch (FindText(d, key, hash, found)) {
    case PlainFind::kFound: {
        if (found->valueInline) {
            found->inlineValue = int32_t(uint32_t(found->inlineValue) + AsBox(addend)->value.u32);
            return 1;
        }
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
        int32_t sum = int32_t(AsBox(defaultValue)->value.u32 + AsBox(addend)->value.u32);
        AppendTextEntry(d, key, nullptr, &sum, hash);
        return 1;
    }
    case PlainFind::kUnsure: break;
    }
    return 0;
}

VexaObject *dictionaryValues(VexaObject *dictionary) { return AllEntries(dictionary, false); }
VexaObject *dictionaryKeys(VexaObject *dictionary) { return AllEntries(dictionary, true); }

}  // extern "C"
