/*
 * Runs a comms object's event handler while holding a reference to the object and inside a guarded
 * call. The handler is called through the function type that EventCall::shape names.
 */
#include "comms/comms_event.h"

#include "app/console_app.h"
#include "errors/exceptions.h"
#include "object/event_raise.h"
#include "object/objects_api.h"

namespace vexa::comms {

namespace {

struct GuardedEvent {
    VexaObject *target;
    void *handler;
    EventCall *call;
};

// Each shape casts the handler to its own signature. Results land in call.result or
// call.objectResult for the raiser to read after GuardedCall returns.
void CallHandler(void *context) {
    auto *event = static_cast<GuardedEvent *>(context);
    VexaObject *target = event->target;
    EventCall &call = *event->call;
    switch (call.shape) {
    case EventShape::kNone:
        reinterpret_cast<void (*)(VexaObject *)>(event->handler)(target);
        break;
    case EventShape::kInteger:
        reinterpret_cast<void (*)(VexaObject *, int32_t)>(event->handler)(target, call.a);
        break;
    case EventShape::kTwoIntegersToBoolean:
        call.result = reinterpret_cast<int32_t (*)(VexaObject *, int32_t, int32_t)>(event->handler)(target, call.a,
                                                                                                      call.b);
        break;
    case EventShape::kToObject:
        call.objectResult = reinterpret_cast<VexaObject *(*)(VexaObject *)>(event->handler)(target);
        break;
    case EventShape::kObject:
        reinterpret_cast<void (*)(VexaObject *, VexaObject *)>(event->handler)(target, call.argument);
        break;
    }
}

}  // namespace

bool RaiseCommsEvent(VexaObject *target, EventSource &source, const IntrinsicEventEntry *event, EventCall &call,
                     void (*ends)(EventSource &source)) {
    // With no target, ends still runs so nothing stays half open, and false tells the caller to
    // raise nothing more.
    if (!target) {
        if (ends) ends(source);
        return false;
    }
    // The lock is taken before ends and the handler run, because either may drop the object's
    // other references.
    RuntimeLockObject(target);
    // What the event ends is ended even when the run is: nothing is left
    // half open.
    if (ends) ends(source);
    if (RunEnding()) {
        RuntimeUnlockObject(target);
        return false;
    }
    // A handler that closes, connects or listens advances resets, and comparing with this snapshot
    // afterwards detects that.
    uint32_t resets = source.resets;
    if (void *handler = event ? EventHandlerOf(target, EventSlotOf(event->hookItem)) : nullptr) {
        GuardedEvent guarded{target, handler, &call};
        // raising counts this handler as running, so that nested passes defer this object's data
        // events until it returns.
        ++source.raising;
        GuardedCall(CallHandler, &guarded);
        --source.raising;
    }
    bool stands = source.resets == resets && !RunEnding();
    RuntimeUnlockObject(target);  // may free the target, and `source` with it
    return stands;
}

}  // namespace vexa::comms
