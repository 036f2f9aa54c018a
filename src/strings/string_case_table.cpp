// The Unicode case table and its two hash indexes, built on first use.
#include "strings/string_case_table.h"

namespace vexa {

namespace {

struct CasePair {
    uint16_t upper;
    uint16_t lower;
};

// The pairs are one-to-one. A unit absent from both sides is returned unchanged by both casing
// calls.
constexpr CasePair kCasePairs[] = {
#include "strings/string_case_table.inc"
};
constexpr int kPairCount = int(sizeof(kCasePairs) / sizeof(kCasePairs[0]));
static_assert(kPairCount == 724, "case table must hold 724 pairs");

constexpr unsigned kBuckets = 1024;
// Multiplying by 13 spreads neighbouring units over the 1024 chains.
constexpr unsigned Bucket(uint16_t unit) { return (unsigned(unit) * 13u) % kBuckets; }

// One index: chains of pair numbers keyed by one side of the pair.
struct CaseIndex {
    struct Entry {
        uint16_t unit;
        int16_t pair;
        int16_t next;  // -1 ends the chain
    };
    int16_t heads[kBuckets];
    Entry entries[kPairCount];

    // key picks which side of each pair is indexed. Each pair is pushed onto its chain's head, so
    // a chain lists pairs from highest number to lowest. Find therefore returns the
    // highest-numbered pair with that unit.
    explicit CaseIndex(uint16_t CasePair::*key) {
        for (auto &h : heads) h = -1;
        for (int i = 0; i < kPairCount; ++i) {
            uint16_t unit = kCasePairs[i].*key;
            unsigned b = Bucket(unit);
            entries[i] = {unit, int16_t(i), heads[b]};
            heads[b] = int16_t(i);
        }
    }

    int Find(uint16_t unit) const {
        for (int i = heads[Bucket(unit)]; i >= 0; i = entries[i].next)
            if (entries[i].unit == unit) return entries[i].pair;
        return -1;
    }
};

// Built on first use as a function-local static.
const CaseIndex &ByUpper() {
    static const CaseIndex index(&CasePair::upper);
    return index;
}

const CaseIndex &ByLower() {
    static const CaseIndex index(&CasePair::lower);
    return index;
}

}  // namespace

// To upper-case a unit, it is looked up among the lower sides; UnicodeLower does the reverse.
uint16_t UnicodeUpper(uint16_t unit) {
    int pair = ByLower().Find(unit);
    return pair < 0 ? unit : kCasePairs[pair].upper;
}

uint16_t UnicodeLower(uint16_t unit) {
    int pair = ByUpper().Find(unit);
    return pair < 0 ? unit : kCasePairs[pair].lower;
}

}  // namespace vexa
