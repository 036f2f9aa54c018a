#include "object/objects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "object/raise.h"
#include "process/report.h"
#include "object/objects_api.h"

namespace vexa {

namespace {
VexaObject *gLiveObjects;
uint32_t gLiveGeneration;
ObjectFreedHook gObjectFreedHook;

// The running stack's releases (NestedReleases): `deferred` holds the
// objects whose final release was asked for while another final release
// was running.
NestedReleases gReleases;

// Small objects (boxed values above all, and the arrays Split makes, which a loop over Variants makes
// and drops at every turn) come from free lists by size rather than from
// the C heap, whose allocation and release under Wine cost more than the
// rest of the boxing.  Every block carries its size class in a header
// before the object, since an object's size is not always its class's
// (arrays choose their own).  Class 0: a block of the C heap.  Objects are
// made and released on one operating-system thread (see gLiveObjects).
//
// A free list that is empty is refilled by cutting blocks from a chunk of
// the heap rather than by one heap call per block: a table of a million
// boxed pairs then costs a few hundred heap calls, not two million.  Cut
// blocks are never given back to the heap (their lists keep them all, so
// what they hold is the peak of small objects alive at once); blocks of
// the heap itself go back beyond kKeptPerClass per class, as before.
constexpr size_t kObjectHeader = 8;  // keeps the object 8-aligned
constexpr size_t kGranule = 8;
constexpr size_t kPooledMax = 128;  // boxes, arrays, most small classes
constexpr size_t kSizeClasses = kPooledMax / kGranule + 1;
constexpr uint32_t kKeptPerClass = 4096;  // beyond that, back to the heap
constexpr size_t kChunkSize = 64 * 1024;

struct BlockHeader {
    uint32_t sizeClass;
    uint32_t cut;  // cut from a chunk: never freed
};
static_assert(sizeof(BlockHeader) == kObjectHeader, "the header keeps objects 8-aligned");

// A free block's link lives in its object area, so that its header (and
// so whether it was cut) stays as it was.
struct FreeBlock {
    FreeBlock *next;
};
FreeBlock *gFreeBlocks[kSizeClasses];
uint32_t gFreeCounts[kSizeClasses];
char *gChunkNext;
size_t gChunkLeft;

// A block of `bytes` (header included) cut from the current chunk, or null
// when no new chunk can be had.
char *CutFromChunk(size_t bytes) {
    if (gChunkLeft < bytes) {
        auto *chunk = static_cast<char *>(std::malloc(kChunkSize));
        if (!chunk) return nullptr;
        gChunkNext = chunk;  // the old chunk's tail, under one block, stays unused
        gChunkLeft = kChunkSize;
    }
    char *base = gChunkNext;
    gChunkNext += bytes;
    gChunkLeft -= bytes;
    return base;
}

// Zeroed memory for an object of `size` bytes, or null.
void *AllocateObjectMemory(size_t size) {
    uint32_t sizeClass = size <= kPooledMax ? uint32_t((size + kGranule - 1) / kGranule) : 0;
    char *base;
    uint32_t cut = 0;
    if (sizeClass && gFreeBlocks[sizeClass]) {
        FreeBlock *block = gFreeBlocks[sizeClass];
        gFreeBlocks[sizeClass] = block->next;
        --gFreeCounts[sizeClass];
        base = reinterpret_cast<char *>(block) - kObjectHeader;
        cut = reinterpret_cast<BlockHeader *>(base)->cut;
        std::memset(base + kObjectHeader, 0, sizeClass * kGranule);
    } else if (sizeClass && (base = CutFromChunk(kObjectHeader + sizeClass * kGranule))) {
        cut = 1;
        std::memset(base + kObjectHeader, 0, sizeClass * kGranule);
    } else {
        if (size > SIZE_MAX - kObjectHeader) return nullptr;
        base = static_cast<char *>(std::calloc(1, kObjectHeader + (sizeClass ? sizeClass * kGranule : size)));
        if (!base) return nullptr;
    }
    *reinterpret_cast<BlockHeader *>(base) = {sizeClass, cut};
    return base + kObjectHeader;
}

void FreeObjectMemory(void *memory) {
    char *base = static_cast<char *>(memory) - kObjectHeader;
    const BlockHeader header = *reinterpret_cast<BlockHeader *>(base);
    if (header.sizeClass && (header.cut || gFreeCounts[header.sizeClass] < kKeptPerClass)) {
        auto *block = static_cast<FreeBlock *>(memory);
        block->next = gFreeBlocks[header.sizeClass];
        gFreeBlocks[header.sizeClass] = block;
        ++gFreeCounts[header.sizeClass];
        return;
    }
    std::free(base);
}

inline ClassDefinition *ClassOfObject(VexaObject *object) {
    return static_cast<ClassDefinition *>(object->classDefinition);
}

bool Push(ObjectStack &stack, VexaObject *object) {
    if (stack.count == stack.capacity) {
        size_t capacity = stack.capacity ? stack.capacity * 2 : 16;
        auto *grown = static_cast<VexaObject **>(std::realloc(stack.items, capacity * sizeof(VexaObject *)));
        if (!grown) return false;
        stack.items = grown;
        stack.capacity = capacity;
    }
    stack.items[stack.count++] = object;
    return true;
}

void RunInitializers(ClassDefinition *cls, VexaObject *object) {
    if (!cls) return;
    RunInitializers(cls->super, object);  // the root's initializer runs first
    if (cls->initializer) cls->initializer(object);
}

void UnlinkLive(VexaObject *object) {
    if (object->prevLive) object->prevLive->nextLive = object->nextLive;
    else if (gLiveObjects == object) gLiveObjects = object->nextLive;
    if (object->nextLive) object->nextLive->prevLive = object->prevLive;
    object->prevLive = object->nextLive = nullptr;
    ++gLiveGeneration;
}

void FinalRelease(VexaObject *object) {
    ClassDefinition *cls = ClassOfObject(object);
    for (ClassDefinition *c = cls; c; c = c->super)
        if (c->finalizer) c->finalizer(object);
    if (gObjectFreedHook) gObjectFreedHook(object);
    ForgetWeakReferencesTo(object);
    ForgetEventDelegatesOf(object);
    if (object->eventSlots && (!cls || object->eventSlots != cls->events)) {
        auto *slots = static_cast<EventSlot *>(object->eventSlots);
        int32_t count = cls ? cls->eventCount : 0;
        for (int32_t i = 0; i < count; ++i) RuntimeUnlockString(slots[i].name);
        std::free(slots);
    }
    UnlinkLive(object);
    FreeObjectMemory(object);
}

// Releases nest when a destructor drops the last reference to another
// object (a list's node dropping the next one in its Destructor): each
// runs at once while the releases in progress on this stack use at most
// kNestedReleaseStack bytes of it.  A deeper one is held, the object kept
// alive by the one reference the holder takes, and done once the
// outermost release has finished: a chain of any length then runs in
// bounded stack instead of overflowing it.
constexpr uintptr_t kNestedReleaseStack = 64 * 1024;
// A frame farther than this from the outermost release is on a stack the
// scheduler does not switch (a system callback's thread): its releases
// start afresh.
constexpr uintptr_t kSameStackReach = 16 * 1024 * 1024;
bool Hold(VexaObject *object) {
    if (!Push(gReleases.held, object)) return false;
    object->refCount = 1;  // the holder's reference
    return true;
}

void ReleaseNow(VexaObject *object);

// Runs when a decrement has brought the count from 1 to 0.
__attribute__((noinline)) void Release(VexaObject *object) {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t outer = gReleases.outermost;
    bool nested = outer && here < outer && outer - here < kSameStackReach;
    if (nested) {
        // Should the list not grow, nesting deeper is still better than leaking.
        if (outer - here > kNestedReleaseStack && Hold(object)) return;
        ReleaseNow(object);
        return;
    }
    gReleases.outermost = here;
    ReleaseNow(object);
    // The held ones, newest first; each may hold more.  A destructor may
    // switch threads meanwhile: gReleases is this stack's again by the time
    // it returns.
    while (gReleases.held.count > 0) {
        VexaObject *held = gReleases.held.items[--gReleases.held.count];
        if (--held->refCount == 0) ReleaseNow(held);
    }
    gReleases.outermost = outer;
}

void ReleaseNow(VexaObject *object) {
    // Counted as alive while the destructors run, so that one of them can
    // keep the object by storing a new reference to it.
    object->refCount = 1;
    for (ClassDefinition *c = ClassOfObject(object); c; c = c->super) {
        if (!c->destructor) continue;
        c->destructor(object);
        if (object->refCount > 1) {  // resurrected: the rest waits for the next release
            --object->refCount;
            return;
        }
    }
    object->refCount = 0;
    if (gReleases.finalReleaseInProgress) {
        // A finalizer dropped the last reference: free it after the current
        // object rather than nested inside its finalizer.  Should the queue
        // not grow, nesting is still better than leaking.
        if (!Push(gReleases.deferred, object)) FinalRelease(object);
        return;
    }
    gReleases.finalReleaseInProgress = true;
    FinalRelease(object);
    while (gReleases.deferred.count > 0) FinalRelease(gReleases.deferred.items[--gReleases.deferred.count]);
    gReleases.finalReleaseInProgress = false;
}
}  // namespace

void SwitchNestedReleases(NestedReleases &park, NestedReleases &resume) {
    DiscardNestedReleases(park);  // a running thread's own place is empty
    park = gReleases;
    gReleases = resume;
    resume = NestedReleases{};
}

void DiscardNestedReleases(NestedReleases &parked) {
    std::free(parked.held.items);
    std::free(parked.deferred.items);
    parked = NestedReleases{};
}

void *AllocateSmallBlock(size_t size) { return AllocateObjectMemory(size); }
void FreeSmallBlock(void *block) {
    if (block) FreeObjectMemory(block);
}

VexaObject *LiveObjects() { return gLiveObjects; }
uint32_t LiveObjectsGeneration() { return gLiveGeneration; }

void SetObjectFreedHook(ObjectFreedHook hook) { gObjectFreedHook = hook; }
ObjectFreedHook GetObjectFreedHook() { return gObjectFreedHook; }

VexaObject *NewObjectOfSize(ClassDefinition *cls, size_t size) {
    if (!cls) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    if (cls->isAnInterface) FailedAssertion(kObjectSource, 0, "!parent->isAnInterface");
    if (size < sizeof(VexaObject)) size = sizeof(VexaObject);
    auto *object = static_cast<VexaObject *>(AllocateObjectMemory(size));
    if (!object) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    object->prevLive = nullptr;
    object->nextLive = gLiveObjects;
    if (gLiveObjects) gLiveObjects->prevLive = object;
    gLiveObjects = object;
    ++gLiveGeneration;
    object->classDefinition = cls;
    object->vtable = cls->vtable;
    object->eventSlots = cls->events;
    object->refCount = 1;
    RunInitializers(cls, object);
    return object;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaObject *RuntimeNewObject(ClassDefinition *cls) {
    return NewObjectOfSize(cls, cls ? cls->objectSize : 0);
}

// Compiled code calls these two at every assignment, so they build no frame
// of their own.  Lock is a leaf that never raises.  Unlock leaves through a
// tail jump into the release, whose frame then returns straight into the
// compiled caller: a handler after that call is still found when a
// destructor raises.
__attribute__((optimize("omit-frame-pointer"))) void RuntimeLockObject(VexaObject *object) {
    if (object && object->refCount != 0) ++object->refCount;
}

__attribute__((optimize("omit-frame-pointer"))) void RuntimeUnlockObject(VexaObject *object) {
    if (object && object->refCount > 0 && --object->refCount == 0) Release(object);
}

void RuntimeLockUnlockObjects(VexaObject *newValue, VexaObject *oldValue) {
    if (newValue == oldValue) return;
    RuntimeLockObject(newValue);
    RuntimeUnlockObject(oldValue);
}

ClassDefinition *RuntimeClassOf(VexaObject *object) {
    return object ? ClassOfObject(object) : nullptr;
}

}
