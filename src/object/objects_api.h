// Entry points of objects, type checks, weak references, delegates and the
// debugger's object enumeration, declared for the export list.  Booleans
// come back as 0 or 1 in the whole register, so callers that test a byte
// and callers that test the word both read them right.
#pragma once
#include <cstdint>

#include "object/class_definition.h"

extern "C" {
// creation and reference counts
VexaObject *RuntimeNewObject(VexaClassDefinition *cls);
void RuntimeLockObject(VexaObject *object);
void RuntimeUnlockObject(VexaObject *object);
void RuntimeLockUnlockObjects(VexaObject *newValue, VexaObject *oldValue);

// type checks
int32_t RuntimeObjectIsa(VexaObject *object, VexaClassDefinition *cls);
VexaObject *RuntimeCheckCast(VexaObject *object, VexaClassDefinition *cls);
VexaClassDefinition *RuntimeClassOf(VexaObject *object);
void **RuntimeLookupInterfaceVtable(VexaObject *object, VexaClassDefinition *iface);
void RuntimeNilObject(void);

// weak references
void RegisterWeakRef(VexaObject *weakRef, VexaObject *target);
void UnregisterWeakRef(VexaObject *weakRef);
VexaObject *ResolveWeakRef(VexaObject *weakRef);

// delegates
VexaObject *RuntimeCreateDelegate(void *code, void *function, VexaObject *target, VexaString *signature);
VexaObject *RuntimeCheckDelegateCast(VexaObject *delegate, VexaString *signature);
int32_t RuntimeCompareDelegates(VexaObject *a, VexaObject *b);
VexaString *DelegateTargetGetter(VexaObject *delegate);

// Self and Me
void RuntimeExchangeSelfAndMeObj(VexaObject **slot, VexaObject **out, VexaObject *value);
void RuntimeExchangeSelfAndMe(void);
void RuntimeExchangeSelfAndMeClass(void);

// the debugger's view of the live objects
int32_t RuntimeDebugObjectCount(void);
uint32_t RuntimeDebugObjectID(int32_t index);
VexaString *RuntimeDebugObjectClass(int32_t index);
int32_t RuntimeDebugObjectRefs(int32_t index);
uint32_t RuntimeDebugMemoryUsed(void);
}
