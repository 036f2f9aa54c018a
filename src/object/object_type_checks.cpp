// Type tests, casts, interface method tables and the small Self/Me helpers.
#include "object/raise.h"
#include "object/objects.h"
#include "object/objects_api.h"
#include "strings/string_records.h"

namespace vexa {
namespace {

inline ClassDefinition *ClassOfObject(VexaObject *object) {
    return static_cast<ClassDefinition *>(object->classDefinition);
}

bool IsSameOrAncestor(ClassDefinition *start, ClassDefinition *wanted) {
    for (ClassDefinition *c = start; c; c = c->super)
        if (c == wanted) return true;
    return false;
}

bool Isa(VexaObject *object, ClassDefinition *cls) {
    if (!object) return false;
    if (!cls) return true;
    ClassDefinition *own = ClassOfObject(object);
    if (!cls->isAnInterface) return IsSameOrAncestor(own, cls);
    if (!own) return false;
    // A class's entries already include those it inherits.
    for (int32_t i = 0; i < own->interfaceCount; ++i)
        if (IsSameOrAncestor(own->interfaces[i].iface, cls)) return true;
    return false;
}

// A generic automation object may be cast to any class derived directly
// from OLEObject: the real type is only known to the automation server.
bool IsAutomationCast(VexaObject *object, ClassDefinition *cls) {
    ClassDefinition *own = ClassOfObject(object);
    return cls->super && own && StringEqualsNoCase(own->name, "OLEObject") &&
           StringEqualsNoCase(cls->super->name, "OLEObject");
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

int32_t RuntimeObjectIsa(VexaObject *object, ClassDefinition *cls) { return Isa(object, cls) ? 1 : 0; }

VexaObject *RuntimeCheckCast(VexaObject *object, ClassDefinition *cls) {
    if (!object) return nullptr;
    if (!cls) return object;  // nothing to check against; the caller's reference stands
    if (Isa(object, cls) || IsAutomationCast(object, cls)) {
        RuntimeLockObject(object);
        return object;
    }
    RaiseNamedException("IllegalCastException");
    return nullptr;
}

void **RuntimeLookupInterfaceVtable(VexaObject *object, ClassDefinition *iface) {
    if (!object || !iface) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    ClassDefinition *own = ClassOfObject(object);
    if (iface->isAnInterface && own) {
        // Only an entry for exactly this interface has its method order.
        for (int32_t i = 0; i < own->interfaceCount; ++i)
            if (own->interfaces[i].iface == iface) return own->interfaces[i].methods;
    }
    RaiseNamedException("IllegalCastException");
    return nullptr;
}

void RuntimeNilObject(void) { RaiseNamedException("NilObjectException"); }

void RuntimeExchangeSelfAndMeObj(VexaObject **slot, VexaObject **out, VexaObject *value) {
    VexaObject *held = slot ? *slot : nullptr;
    if (out) *out = held;
    if (slot) *slot = value;
}

// Self and Me need no swapping of class context on this platform.
void RuntimeExchangeSelfAndMe(void) {}
void RuntimeExchangeSelfAndMeClass(void) {}

}
