// Raising an event of a built-in class: the handler in the object's event
// slot is called with the object first, then the event's parameters.  When
// there is no handler the caller's default result stands.
//
//   IntrinsicEventEntry kEvents[] = {{0, "Tick", "", nullptr, nullptr, 0}};
//   RaiseEventNoResult(timer, kEvents[0].hookItem);
//   bool handled = RaiseEvent(app, kAppEvents[1].hookItem, int32_t(0), error);
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

// The handler in slot `slotIndex` of the object's slots, or null: no
// object, no slots, a class without event slots, an index out of range.
void *EventHandlerOf(VexaObject *object, int32_t slotIndex);

// Slot of an event declared by a descriptor's table row; -1 before the
// class has been converted.
inline int32_t EventSlotOf(const HookItem *hook) { return hook ? hook->slotIndex : -1; }

template <class Result, class... Args>
Result RaiseEvent(VexaObject *object, int32_t slotIndex, Result defaultResult, Args... args) {
    void *handler = EventHandlerOf(object, slotIndex);
    if (!handler) return defaultResult;
    return reinterpret_cast<Result (*)(VexaObject *, Args...)>(handler)(object, args...);
}

template <class Result, class... Args>
Result RaiseEvent(VexaObject *object, const HookItem *hook, Result defaultResult, Args... args) {
    return RaiseEvent(object, EventSlotOf(hook), defaultResult, args...);
}

// For events without a result; true when a handler ran.
template <class... Args>
bool RaiseEventNoResult(VexaObject *object, const HookItem *hook, Args... args) {
    void *handler = EventHandlerOf(object, EventSlotOf(hook));
    if (!handler) return false;
    reinterpret_cast<void (*)(VexaObject *, Args...)>(handler)(object, args...);
    return true;
}

}  // namespace vexa
