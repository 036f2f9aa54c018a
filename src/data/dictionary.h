// The Dictionary class: a separately chained hash table of variant keys
// and values plus an entry list that gives every pair a stable index.
// The layout is the instance data compiled code and the debugger see.
#pragma once
#include <cstdint>

#include "object/class_definition.h"
#include "object/descriptor.h"

namespace vexa {

inline constexpr const char *kDictionarySource = "Common/Dictionary";

struct DictionaryEntry {
    VexaObject *key;    // counted
    VexaObject *value;  // counted; may be Nil
    uint32_t hash;      // VariantHash of the key
    int32_t index;      // position in the entry list
    DictionaryEntry *nextInBin;
    // The key's class and, for a String box, its text (held by the key):
    // a read of a plain key compares through these without touching the
    // key object, which in a large table is one cache miss fewer.
    void *keyClass;
    VexaString *keyText;
    // A short String key's bytes are copied behind the entry, so that a
    // read meeting its own key compares them without reaching for the
    // key's record; kNoInlineKey for other keys.
    uint32_t inlineLength;
    uint32_t inlineEncoding;
};

inline constexpr uint32_t kDictionaryInlineKeyBytes = 32;
inline constexpr uint32_t kNoInlineKey = 0xFFFFFFFFu;
inline const unsigned char *InlineKeyBytes(const DictionaryEntry *e) {
    return reinterpret_cast<const unsigned char *>(e + 1);
}

struct DictionaryEntryList {
    int32_t growStep;
    DictionaryEntry **items;
    int32_t count;
    int32_t capacity;
};

struct DictionaryObject {
    VexaObject header;
    bool binsFixed;  // BinCount set to a positive value: no automatic growth
    bool caseSensitive;  // String keys compare with letter case (CaseSensitive)
    // Each bin is split into 1 << chainShift chains (in the padding, so the
    // instance keeps its size): 0 but in automatic mode at the largest bin
    // count, where a table of a million keys would otherwise walk chains of
    // fifteen, every link a cache miss.
    uint8_t chainShift;
    DictionaryEntryList entries;
    uint32_t binCount;
    // binCount << chainShift chains (ChainIndex), each in entry-list order:
    // older keys (often the most used) first.
    DictionaryEntry **bins;
    bool busy;               // a bin walk or a rearrangement is in progress
    uint16_t walks;          // how many: reads nest, busy while any runs
};

// The chain of `hash`: bin hash mod binCount, then split by the quotient's
// low bits when the bin has several chains.
inline uint32_t ChainIndex(const DictionaryObject *d, uint32_t hash) {
    uint32_t bin = hash % d->binCount;
    if (!d->chainShift) return bin;
    return (bin << d->chainShift) | ((hash / d->binCount) & ((1u << d->chainShift) - 1));
}
inline uint32_t ChainCount(const DictionaryObject *d) { return d->binCount << d->chainShift; }

// The automatic bin sizes, smallest first.
inline constexpr uint32_t kDictionaryBinSizes[] = {61,   127,  251,  509,   1021,  2039,
                                                   4093, 8191, 16381, 32749, 65521};
inline constexpr uint32_t kDictionaryInitialBins = 61;

extern ObjectDefinition gDictionaryDescriptor;
ObjectDefinition *DictionaryDescriptor();

// The bin count automatic sizing picks for `count` pairs.
uint32_t AutomaticBinCount(int32_t count);
// The chain split automatic sizing picks for `count` pairs in `bins` bins:
// beyond the largest bin count, enough chains for at most 3/4 of a pair each.
uint8_t AutomaticChainShift(int32_t count, uint32_t bins);

}  // namespace vexa

extern "C" {
// CaseSensitive = value: only while the dictionary is empty (a
// RuntimeException otherwise), since its pairs were found by the other rule.
void dictionarySetCaseSensitive(VexaObject *dictionary, uint32_t offset, int32_t value);
}
