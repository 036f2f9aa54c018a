// Event slots of instances: installing a handler on one object, finding a
// built-in class's own handlers, and the lookup behind raising an event.
#include <cstdlib>
#include <cstring>
#include <string>

#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "strings/string_records.h"

namespace vexa {

void *EventHandlerOf(VexaObject *object, int32_t slotIndex) {
    if (!object || !object->eventSlots) return nullptr;
    auto *cls = static_cast<ClassDefinition *>(object->classDefinition);
    if (!cls || slotIndex < 0 || slotIndex >= cls->eventCount) return nullptr;
    return static_cast<EventSlot *>(object->eventSlots)[slotIndex].handler;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RuntimeInstallInstanceEventHandler(VexaObject *target, VexaString *eventName, void *handler) {
    if (!target) {
        FailedAssertion(kObjectsSource, 0, "target");
        return;
    }
    auto *cls = static_cast<ClassDefinition *>(target->classDefinition);
    if (!cls) {
        FailedAssertion(kObjectsSource, 0, "target->classPtr");
        return;
    }
    if (StringLength(eventName) == 0) return;
    auto *slots = static_cast<EventSlot *>(target->eventSlots);
    const bool shared = !slots || slots == cls->events;
    if (shared) slots = cls->events;

    // From the last slot down: a subclass's own event shadows an inherited
    // one of the same name.
    int32_t ctr = cls->eventCount - 1;
    while (ctr >= 0 && !StringEqualsNoCase(slots[ctr].name, eventName)) --ctr;
    // Unknown event: the object keeps whatever table it had.
    if (ctr < 0) return;

    if (shared) {
        auto *own = static_cast<EventSlot *>(std::malloc(size_t(cls->eventCount) * sizeof(EventSlot)));
        if (!own) {
            RaiseNamedException("NilObjectException");
            return;
        }
        std::memcpy(own, cls->events, size_t(cls->eventCount) * sizeof(EventSlot));
        for (int32_t i = 0; i < cls->eventCount; ++i) RuntimeLockString(own[i].name);
        target->eventSlots = own;
        slots = own;
    }
    if (slots[ctr].handler) {
        std::string extra = "Attempting to implement an event that was already implemented. Class " +
                            std::string(StringBytes(cls->name), StringLength(cls->name)) + ", Event " +
                            std::string(StringBytes(eventName), StringLength(eventName));
        FailedAssertion(kObjectsSource, 0, "NULL == target->eventTable[ctr].vector", extra.c_str());
    }
    slots[ctr].handler = handler;
}

void *RuntimeFindHookCode(void *classRef, int32_t slotIndex) {
    if (!classRef) return nullptr;
    // Only the record's second word, the descriptor, is used.
    auto *defn = static_cast<ObjectDefinition **>(classRef)[1];
    for (; defn; defn = defn->super)
        for (HookInstance *hi = defn->hookInstances; hi; hi = hi->next)
            if (hi->slotIndex == slotIndex) return hi->handler;
    return nullptr;
}

}
