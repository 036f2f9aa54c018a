// Object creation, reference counting, the two-stage release, the live-object
// list, weak references and delegates: what the rest of the runtime needs of
// them beyond the entry points in objects_api.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "object/class_definition.h"

namespace vexa {

// Source named by the internal checks of object lifetime.
inline constexpr const char *kObjectSource = "Common/Object Model/RuntimeObjectFoundation";

// Head of the list of live objects (newest first).
VexaObject *LiveObjects();
// Changes whenever an object joins or leaves the list, so a walker that
// caches a position can tell the position went stale.
uint32_t LiveObjectsGeneration();
// The id RuntimeDebugObjectID gives an object (its address masked), so the
// debugger can name an object and find it on the list again.
uint32_t DebugObjectId(const VexaObject *object);

// RuntimeNewObject with an explicit instance size (never below the header),
// for objects whose size is not the class's (arrays).
VexaObject *NewObjectOfSize(ClassDefinition *cls, size_t size);

// A stack of objects in plain C memory, so that releases during the static
// finalisers at exit never meet an already destroyed container.
struct ObjectStack {
    VexaObject **items = nullptr;
    size_t count = 0, capacity = 0;
};

// The releases in progress on one stack: the outermost one's frame (0 when
// none is) and the objects held until it finishes; whether a final release
// is running, and the objects whose final release waits for it.  Each
// language thread has its own; the scheduler parks the running thread's
// and takes the next one's as it switches stacks, so a release on one
// thread never waits for one that another thread is in the middle of.
struct NestedReleases {
    uintptr_t outermost = 0;
    ObjectStack held;
    bool finalReleaseInProgress = false;
    ObjectStack deferred;
};
// Parks the running stack's releases in `park` and takes those parked in
// `resume`, which is left empty.
void SwitchNestedReleases(NestedReleases &park, NestedReleases &resume);
// Frees the lists of a parked state whose thread has ended (nothing is
// left on them: a thread's releases finish before its stack is let go).
void DiscardNestedReleases(NestedReleases &parked);

// Called with each object after its finalizers, just before its memory is
// freed.  The remote debugger installs one; null when none.
using ObjectFreedHook = void (*)(VexaObject *object);
void SetObjectFreedHook(ObjectFreedHook hook);
ObjectFreedHook GetObjectFreedHook();

// An instance's private event table (installed by the event code when an
// instance handler is set) must come from malloc: the final release frees
// it with free after releasing the name of each of the class's slots.

// --- weak references ---------------------------------------------------------

// The runtime's view of a weak-reference object: ordinary object, then the
// list links and the uncounted target.
struct WeakReferenceObject {
    VexaObject header;
    WeakReferenceObject *next;
    WeakReferenceObject *prev;
    VexaObject *target;
};

// Head of the list of registered weak references (newest first).
WeakReferenceObject *WeakReferences();
// Clears and unlinks every weak reference whose target is `object`; also
// unlinks `object` itself when it is a registered weak reference, so a
// freed weak reference can never be left dangling on the list.
void ForgetWeakReferencesTo(VexaObject *object);

// Zeroed memory of `size` bytes from the small objects' free lists (the C
// heap beyond their sizes), or null; for the runtime's own small records
// (a Dictionary's entries), on the thread objects are made on.
void *AllocateSmallBlock(size_t size);
void FreeSmallBlock(void *block);
// Forgets the event handlers whose sender or receiver is `object`
// (event_delegates.cpp); a receiver's go out of their senders' slots too.
void ForgetEventDelegatesOf(VexaObject *object);

// --- delegates -----------------------------------------------------------------

struct DelegateObject {
    VexaObject header;
    void *code;          // supplied by compiled code, not interpreted here
    void *function;      // the target routine
    VexaObject *target;  // counted, may be null
    VexaString *signature;  // counted
};
static_assert(sizeof(DelegateObject) == 40, "delegates are 40 bytes");

// The static class "Delegate": no superclass, not in the class list.
ClassDefinition *DelegateClass();

}  // namespace vexa
