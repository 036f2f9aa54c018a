// The one way the communications objects -- TCP, IPC and UDP sockets and
// serial ports -- raise their events.
//
// Every event goes through RaiseCommsEvent: the object is held across the
// call, what the event ends (an error's stop-and-reset) is done before the
// handler runs, so that whatever the handler starts (a reconnect, a new
// Listen) stands; the handler runs guarded; and afterwards the object is
// checked again, so that events made stale by a Close, Connect or Listen
// inside the handler are not raised after it.
#pragma once
#include <cstdint>

#include "object/descriptor.h"
#include "vexa.h"

namespace vexa::comms {

// The parameter and result shapes of the comms events' handlers.
enum class EventShape {
    kNone,                  // Sub()
    kInteger,               // Sub(a As Integer) -- also a Boolean
    kTwoIntegersToBoolean,  // Function(a, b As Integer) As Boolean
    kToObject,              // Function() As TCPSocket
    kObject,                // Sub(argument As Object)
};

struct EventCall {
    EventShape shape = EventShape::kNone;
    int32_t a = 0, b = 0;
    VexaObject *argument = nullptr;      // kObject: borrowed
    int32_t result = 0;                  // kTwoIntegersToBoolean
    VexaObject *objectResult = nullptr;  // kToObject: a new reference, or null
};

// What raises events: `resets` grows at every reset, which is how the
// raiser tells that a handler closed or restarted the object.
struct EventSource {
    uint32_t resets = 0;
    // Handlers of this object running now, further up the stack.  A pass
    // nested inside one (DoEvents, or a compiled loop's tick) still moves
    // the object's bytes but keeps its data events for later: a handler
    // entered again for newer data would act on it before the first one
    // had finished with the older.
    int32_t raising = 0;
};

// Raises `event` (null: a class without that event) on `target` after
// running ends(); true when `source` still stands as it was after the
// handler -- false when the handler reset it or the run is ending, and the
// caller raises nothing more of what was pending.  A caller that touches
// `source` afterwards holds `target` itself: the handler may drop the last
// other reference.
bool RaiseCommsEvent(VexaObject *target, EventSource &source, const IntrinsicEventEntry *event, EventCall &call,
                     void (*ends)(EventSource &source) = nullptr);

}  // namespace vexa::comms
