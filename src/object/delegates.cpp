// Delegates: instances of the runtime's own static class "Delegate", holding
// a routine, the object it is bound to and the signature it was made for.
#include <cstdio>

#include "object/raise.h"
#include "object/objects.h"
#include "object/objects_api.h"
#include "object/code_symbols.h"
#include "strings/string_records.h"

namespace vexa {

namespace {
// Filled in by DelegateClass on its first call, with gDelegateClassReady as the guard, so the
// "Delegate" name string is created only once.
ClassDefinition gDelegateClass;
bool gDelegateClassReady;

// Releases the two references RuntimeCreateDelegate took. Both fields are cleared before either
// unlock runs, so the delegate no longer points at a string or object whose release may be under
// way.
void DelegateFinalizer(VexaObject *object) {
    auto *delegate = reinterpret_cast<DelegateObject *>(object);
    VexaObject *target = delegate->target;
    VexaString *signature = delegate->signature;
    delegate->target = nullptr;
    delegate->signature = nullptr;
    RuntimeUnlockString(signature);
    RuntimeUnlockObject(target);
}

// A delegate is recognised only by its class record being the same address as DelegateClass(). A
// null object or any other class gives null.
DelegateObject *AsDelegate(VexaObject *object) {
    return object && object->classDefinition == DelegateClass() ? reinterpret_cast<DelegateObject *>(object)
                                                                 : nullptr;
}
}  // namespace

// Each call returns the same static record. The first call also fills in the name, size and
// finalizer.
ClassDefinition *DelegateClass() {
    if (!gDelegateClassReady) {
        gDelegateClass.name = StringCreate("Delegate", 8, VEXA_ENC_ASCII);
        gDelegateClass.objectSize = sizeof(DelegateObject);
        gDelegateClass.finalizer = DelegateFinalizer;
        gDelegateClassReady = true;
    }
    return &gDelegateClass;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// A missing code or function pointer raises NilObjectException and creates nothing. The target and
// signature each get a reference that DelegateFinalizer later drops.
VexaObject *RuntimeCreateDelegate(void *code, void *function, VexaObject *target, VexaString *signature) {
    if (!code || !function) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    auto *delegate = reinterpret_cast<DelegateObject *>(RuntimeNewObject(DelegateClass()));
    if (!delegate) return nullptr;
    delegate->code = code;
    delegate->function = function;
    RuntimeLockObject(target);
    delegate->target = target;
    delegate->signature = RuntimeLockString(signature);
    return &delegate->header;
}

// A null object passes through as null without raising. A delegate whose signature matches,
// ignoring case, is returned with one more reference for the caller. Anything else raises
// IllegalCastException.
VexaObject *RuntimeCheckDelegateCast(VexaObject *object, VexaString *signature) {
    if (!object) return nullptr;
    DelegateObject *delegate = AsDelegate(object);
    if (delegate && StringEqualsNoCase(delegate->signature, signature)) {
        RuntimeLockObject(object);
        return object;
    }
    RaiseNamedException("IllegalCastException");
    return nullptr;
}

// Two nils compare equal (1) and one nil against an object unequal (0). Otherwise both are read as
// delegates and are equal when function and target match; code and signature are not compared.
int32_t RuntimeCompareDelegates(VexaObject *a, VexaObject *b) {
    if (!a || !b) return a == b ? 1 : 0;
    auto *x = reinterpret_cast<DelegateObject *>(a);
    auto *y = reinterpret_cast<DelegateObject *>(b);
    return x->function == y->function && x->target == y->target ? 1 : 0;
}

// Gives a new string reference: the symbol's name when function is a symbol's exact start,
// otherwise the address in hex, such as "&h401000", or "Nil" for no delegate.
VexaString *DelegateTargetGetter(VexaObject *object) {
    auto *delegate = reinterpret_cast<DelegateObject *>(object);
    if (!delegate || !delegate->function) return StringFromCString("Nil");
    VexaString *name = nullptr;
    int32_t delta = 0;
    if (LookupCodeSymbol(delegate->function, &name, &delta)) {
        // Only a symbol that starts exactly here names this function; an
        // enclosing one would name some other routine.
        if (name && delta == 0) return name;
        // Drops the lookup's reference when the symbol only encloses the function and its name
        // will not be returned.
        RuntimeUnlockString(name);
    }
    // "&h", at most eight hex digits and the terminator need 11 bytes, which fits in 16.
    char text[16];
    std::snprintf(text, sizeof text, "&h%X", unsigned(reinterpret_cast<uintptr_t>(delegate->function)));
    return StringFromCString(text);
}

}
