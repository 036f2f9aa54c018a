#include "object/objects.h"

#include <cstdlib>
#include <cstring>

#include "errors/raise.h"
#include "errors/report.h"
#include "object/objects_api.h"

namespace vexa {

namespace {
VexaObject *gLiveObjects;

void RunInitializers(ClassDefinition *cls, VexaObject *object) {
    if (!cls) return;
    RunInitializers(cls->super, object);  // the root's initializer runs first
    if (cls->initializer) cls->initializer(object);
}

void Release(VexaObject *object) {
    auto *cls = static_cast<ClassDefinition *>(object->classDefinition);
    object->refCount = 1;
    for (ClassDefinition *c = cls; c; c = c->super) {
        if (c->destructor) {
            c->destructor(object);
            if (object->refCount > 1) {  // a destructor kept the object alive
                --object->refCount;
                return;
            }
        }
    }
    object->refCount = 0;
    for (ClassDefinition *c = cls; c; c = c->super)
        if (c->finalizer) c->finalizer(object);
    if (object->prevLive) object->prevLive->nextLive = object->nextLive;
    else if (gLiveObjects == object) gLiveObjects = object->nextLive;
    if (object->nextLive) object->nextLive->prevLive = object->prevLive;
    std::free(object);
}
}  // namespace

VexaObject *LiveObjects() { return gLiveObjects; }

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaObject *RuntimeNewObject(ClassDefinition *cls) {
    if (!cls) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    if (cls->isAnInterface) FailedAssertion("Common/Object Model/RuntimeObjectFoundation", 0, "!parent->isAnInterface");
    auto *object = static_cast<VexaObject *>(std::calloc(1, cls->objectSize < sizeof(VexaObject) ? sizeof(VexaObject) : cls->objectSize));
    if (!object) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    object->nextLive = gLiveObjects;
    if (gLiveObjects) gLiveObjects->prevLive = object;
    gLiveObjects = object;
    object->classDefinition = cls;
    object->vtable = cls->vtable;
    object->eventSlots = cls->events;
    object->refCount = 1;
    RunInitializers(cls, object);
    return object;
}

void RuntimeLockObject(VexaObject *object) {
    if (object && object->refCount != 0) ++object->refCount;
}

void RuntimeUnlockObject(VexaObject *object) {
    if (object && object->refCount > 0 && --object->refCount == 0) Release(object);
}

void RuntimeLockUnlockObjects(VexaObject *newValue, VexaObject *oldValue) {
    if (newValue == oldValue) return;
    RuntimeLockObject(newValue);
    RuntimeUnlockObject(oldValue);
}

ClassDefinition *RuntimeClassOf(VexaObject *object) {
    return object ? static_cast<ClassDefinition *>(object->classDefinition) : nullptr;
}

}
