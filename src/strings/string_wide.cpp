// Zero-terminated UTF-16 copies of strings handed to compiled code, and the
// table of their lock counts.  Only buffers made by StringToWString are in
// the table; locking or unlocking any other address does nothing.
#include <cstdlib>
#include <cstring>

#include "strings/string_records.h"

namespace vexa {

namespace {

struct WideEntry {
    const uint16_t *buffer;
    int32_t locks;
    WideEntry *chain;             // next in the same bucket
    WideEntry *older, *newer;     // insertion order
};

constexpr unsigned kBuckets = 1024;

struct WideLockTable {
    WideEntry *buckets[kBuckets];
    WideEntry *oldest, *newest;
};
WideLockTable gTable;  // zero-initialised; compiled code calls in from one thread

unsigned Bucket(const uint16_t *buffer) {
    return unsigned((reinterpret_cast<uintptr_t>(buffer) * 13u) % kBuckets);
}

WideEntry **FindLink(const uint16_t *buffer) {
    WideEntry **link = &gTable.buckets[Bucket(buffer)];
    while (*link && (*link)->buffer != buffer) link = &(*link)->chain;
    return link;
}

void Add(const uint16_t *buffer) {
    auto *e = new WideEntry{buffer, 1, nullptr, gTable.newest, nullptr};
    WideEntry **head = &gTable.buckets[Bucket(buffer)];
    e->chain = *head;
    *head = e;
    if (gTable.newest) gTable.newest->newer = e;
    else gTable.oldest = e;
    gTable.newest = e;
}

void Remove(WideEntry **link) {
    WideEntry *e = *link;
    *link = e->chain;
    (e->older ? e->older->newer : gTable.oldest) = e->newer;
    (e->newer ? e->newer->older : gTable.newest) = e->older;
    std::free(const_cast<uint16_t *>(e->buffer));
    delete e;
}

}  // namespace

int32_t WideStringLocks(const uint16_t *buffer) {
    WideEntry *e = buffer ? *FindLink(buffer) : nullptr;
    return e ? e->locks : 0;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

uint16_t *StringToWString(VexaString *s) {
    StringRef wide(StringToUTF16(s));
    uint32_t count = StringUnitCount(wide.get());
    auto *buffer = static_cast<uint16_t *>(std::malloc((size_t(count) + 1) * sizeof(uint16_t)));
    if (!buffer) return nullptr;
    std::memcpy(buffer, StringBytes(wide.get()), size_t(count) * sizeof(uint16_t));
    buffer[count] = 0;
    Add(buffer);
    return buffer;
}

void LockWString(const uint16_t *units) {
    if (!units) return;
    if (WideEntry *e = *FindLink(units)) ++e->locks;
}

void UnlockWString(const uint16_t *units) {
    if (!units) return;
    WideEntry **link = FindLink(units);
    if (*link && --(*link)->locks <= 0) Remove(link);
}

void SwapWStringLocks(const uint16_t *newUnits, const uint16_t *oldUnits) {
    LockWString(newUnits);
    UnlockWString(oldUnits);
}

}
