// The Dictionary class: variant keys and values in an entry list that gives
// every pair a stable index, found through an open-addressed index of
// (hash, entry) places.  The instance keeps the size and the field places
// compiled code and the debugger know.
#pragma once
#include <cstdint>

#include "object/class_definition.h"
#include "object/descriptor.h"

namespace vexa {

inline constexpr const char *kDictionarySource = "Common/Dictionary";

// A pair added through the String-keyed calls may hold its short key only
// as the bytes behind the entry (key and keyText null, keyKind the String
// box's) and an Integer value only as inlineValue (valueInline set, value
// null): the boxes are made when something asks for them, so that a large
// table of counted substrings costs one block a pair.
struct DictionaryEntry {
    VexaObject *key;    // counted; null for Nil, or not made yet (see above)
    VexaObject *value;  // counted; may be Nil
    uint32_t hash;      // VariantHash of the key
    int32_t index;      // position in the entry list
    // A String key's text (held by the key) or an Integer key's value: a
    // read of a plain key compares through these without touching the key
    // object, which in a large table is one cache miss fewer.
    union {
        VexaString *keyText;
        int32_t keyInt;
    };
    uint32_t inlineEncoding;
    int32_t inlineValue;
    uint8_t keyKind;  // the key's BoxKind, kNotABox for Nil and objects
    // A short String key's bytes are copied behind the entry, so that a
    // read meeting its own key compares them without reaching for the
    // key's record; kNoInlineKey for other keys.
    uint8_t inlineLength;
    bool valueInline;
};

inline constexpr uint32_t kDictionaryInlineKeyBytes = 32;
inline constexpr uint8_t kNoInlineKey = 0xFF;
inline const unsigned char *InlineKeyBytes(const DictionaryEntry *e) {
    return reinterpret_cast<const unsigned char *>(e + 1);
}

// A place of the index: the entry's hash is kept beside it, so that a
// search passes over other keys' places without reaching for their entries
// (in a large table each would be a cache miss).  Null entry: free.
struct DictionarySlot {
    uint32_t hash;
    DictionaryEntry *entry;
};

struct DictionaryEntryList {
    int32_t growStep;
    DictionaryEntry **items;
    int32_t count;
    int32_t capacity;
};

struct DictionaryObject {
    VexaObject header;
    bool binsFixed;  // BinCount set to a positive value: it no longer follows the count
    bool caseSensitive;  // String keys compare with letter case (CaseSensitive)
    // The index has 1 << slotBits places, at most three quarters of them used.
    uint8_t slotBits;
    DictionaryEntryList entries;
    // What BinCount reports: the bin count of the sizing rule (or the one
    // the program fixed).  The index grows with the pairs whatever it says.
    uint32_t binCount;
    DictionarySlot *slots;   // null until it can be allocated
    bool busy;               // a search or a rearrangement is in progress
    uint16_t walks;          // how many: reads nest, busy while any runs
};

// Where the search for `hash` starts: its top bits once mixed, so that keys
// hashing to neighbours (Integers are their own hash) spread over the index.
inline uint32_t HomeSlot(uint8_t slotBits, uint32_t hash) { return (hash * 0x9E3779B1u) >> (32 - slotBits); }
inline uint32_t HomeSlot(const DictionaryObject *d, uint32_t hash) { return HomeSlot(d->slotBits, hash); }
inline uint32_t SlotMask(const DictionaryObject *d) { return (1u << d->slotBits) - 1; }

// The automatic bin sizes, smallest first.
inline constexpr uint32_t kDictionaryBinSizes[] = {61,   127,  251,  509,   1021,  2039,
                                                   4093, 8191, 16381, 32749, 65521};
inline constexpr uint32_t kDictionaryInitialBins = 61;

extern ObjectDefinition gDictionaryDescriptor;
ObjectDefinition *DictionaryDescriptor();

// The bin count automatic sizing picks for `count` pairs.
uint32_t AutomaticBinCount(int32_t count);

}  // namespace vexa

extern "C" {
// CaseSensitive = value: only while the dictionary is empty (a
// RuntimeException otherwise), since its pairs were found by the other rule.
void dictionarySetCaseSensitive(VexaObject *dictionary, uint32_t offset, int32_t value);
}
