// Entry points of class definitions, the class registry, events, mass
// property setting, the generic accessors and the built-in classes declared
// from the registry's tables, declared for the export list.
#pragma once
#include <cstdint>

#include "object/class_definition.h"

extern "C" {
// class definitions and the registry
VexaClassDefinition *RuntimeNewClass(VexaClassDefinition *super, int32_t methodCount, int32_t interfaceCount,
                                     int32_t eventCount, int32_t staticTableSize, int32_t propertyCount);
void RuntimeDestroyClass(VexaClassDefinition *cls);
void **RuntimeNewVtable(int32_t count);
VexaClassDefinition *RuntimeGetClassList(void);
VexaClassDefinition *RuntimeLookupClass(VexaString *name);
void RuntimeInitExternalClasses(void);

// events and property initialisation
void RuntimeInstallInstanceEventHandler(VexaObject *target, VexaString *eventName, void *handler);
void *RuntimeFindHookCode(void *classRef, int32_t slotIndex);
void RuntimeMassPropertySetter(VexaObject *object, VexaString *data);

// indirect calls: the result comes back in whatever register the routine
// used (EAX, EDX:EAX or the FPU stack)
uint64_t RuntimeGenericInvoker(void *routine, uint32_t a, uint32_t b, uint32_t c);
uint64_t RuntimeGenericSetter(void *routine, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// generic accessors: (object, field offset[, value])
uint32_t byteGetter(VexaObject *object, uint32_t offset);
void byteSetter(VexaObject *object, uint32_t offset, uint32_t value);
int32_t boolGetter(VexaObject *object, uint32_t offset);
void boolSetter(VexaObject *object, uint32_t offset, uint32_t value);
int32_t shortGetter(VexaObject *object, uint32_t offset);
void shortSetter(VexaObject *object, uint32_t offset, int32_t value);
int32_t intGetter(VexaObject *object, uint32_t offset);
void intSetter(VexaObject *object, uint32_t offset, int32_t value);
float singleGetter(VexaObject *object, uint32_t offset);
double doubleGetter(VexaObject *object, uint32_t offset);
void doubleSetter(VexaObject *object, uint32_t offset, double value);
int64_t int64Getter(VexaObject *object, uint32_t offset);
void int64Setter(VexaObject *object, uint32_t offset, int64_t value);
VexaString *stringGetter(VexaObject *object, uint32_t offset);
void stringSetter(VexaObject *object, uint32_t offset, VexaString *value);
VexaString *StringToSSGetter(VexaObject *object, uint32_t offset);
void SSToStringSetter(VexaObject *object, uint32_t offset, VexaString *value);
VexaObject *objGetter(VexaObject *object, uint32_t offset);
void objSetter(VexaObject *object, uint32_t offset, VexaObject *value);
void arraySetter(VexaObject *object, uint32_t offset, VexaObject *value);

// pane accessors: offset packs the control's field (bits 0-9) and the
// pane's (bits 10-19)
int32_t paneBoolGetter(VexaObject *control, uint32_t offsets);
void paneBoolSetter(VexaObject *control, uint32_t offsets, uint32_t value);
int32_t paneIntGetter(VexaObject *control, uint32_t offsets);
void paneIntSetter(VexaObject *control, uint32_t offsets, int32_t value);
int32_t paneShortGetter(VexaObject *control, uint32_t offsets);
void paneShortSetter(VexaObject *control, uint32_t offsets, int32_t value);
VexaString *paneStringGetter(VexaObject *control, uint32_t offsets);
void paneStringSetter(VexaObject *control, uint32_t offsets, VexaString *value);
VexaObject *paneObjGetter(VexaObject *control, uint32_t offsets);
void paneObjSetter(VexaObject *control, uint32_t offsets, VexaObject *value);

// RuntimeException
void RuntimeExceptionFinalizer(VexaObject *exception);

// ObjectCursor
void objectCursorConstructor(VexaObject *cursor);
void objectCursorDestructor(VexaObject *cursor);
VexaObject *objectCursorNextObject(VexaObject *cursor);
VexaObject *objectCursorGetItem(VexaObject *cursor, int32_t index);
int32_t objectCursorCountGetter(VexaObject *cursor, uint32_t offset);
}
