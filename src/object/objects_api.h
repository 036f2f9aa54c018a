// Entry points of objects, weak references, delegates, events and the generic
// accessors, declared for the export list.
#pragma once

#include "object/class_definition.h"

extern "C" {
VexaObject *RuntimeNewObject(VexaClassDefinition *cls);
void RuntimeLockObject(VexaObject *object);
void RuntimeUnlockObject(VexaObject *object);
void RuntimeLockUnlockObjects(VexaObject *newValue, VexaObject *oldValue);
VexaClassDefinition *RuntimeClassOf(VexaObject *object);
}
