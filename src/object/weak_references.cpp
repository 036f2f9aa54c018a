// Weak references: the framework's weak-reference class is compiled code;
// the runtime keeps the registered ones on a list so that freeing a target
// clears every reference to it.
#include "object/objects.h"
#include "object/objects_api.h"

namespace vexa {

namespace {
WeakReferenceObject *gWeakReferences;

void Unlink(WeakReferenceObject *weak) {
    if (weak->prev) weak->prev->next = weak->next;
    else if (gWeakReferences == weak) gWeakReferences = weak->next;
    if (weak->next) weak->next->prev = weak->prev;
    weak->next = weak->prev = nullptr;
}
}  // namespace

WeakReferenceObject *WeakReferences() { return gWeakReferences; }

void ForgetWeakReferencesTo(VexaObject *object) {
    for (WeakReferenceObject *weak = gWeakReferences; weak;) {
        WeakReferenceObject *following = weak->next;
        if (weak->target == object) {
            weak->target = nullptr;
            Unlink(weak);
        } else if (&weak->header == object) {
            Unlink(weak);  // freed while still registered
        }
        weak = following;
    }
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterWeakRef(VexaObject *weakRef, VexaObject *target) {
    if (!weakRef || !target) return;
    auto *weak = reinterpret_cast<WeakReferenceObject *>(weakRef);
    // Registering again retargets; pushing it twice would corrupt the list.
    if (weak->target) Unlink(weak);
    weak->target = target;
    weak->prev = nullptr;
    weak->next = gWeakReferences;
    if (gWeakReferences) gWeakReferences->prev = weak;
    gWeakReferences = weak;
}

void UnregisterWeakRef(VexaObject *weakRef) {
    if (!weakRef) return;
    auto *weak = reinterpret_cast<WeakReferenceObject *>(weakRef);
    if (!weak->target) return;
    weak->target = nullptr;
    Unlink(weak);
}

VexaObject *ResolveWeakRef(VexaObject *weakRef) {
    if (!weakRef) return nullptr;
    VexaObject *target = reinterpret_cast<WeakReferenceObject *>(weakRef)->target;
    RuntimeLockObject(target);
    return target;
}

}
