// The built-in Timer class and the timer poll that the event loop runs.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

struct TimerReceiverNode {
    TimerReceiverNode *next;
    VexaObject *receiver;  // holds a reference
};

// Field order is what compiled code and the debugger see after the header.
struct TimerObject {
    VexaObject header;
    TimerObject *next;  // timer list, newest first
    int32_t mode;       // 0 off, 1 once, anything else repeatedly
    int32_t period;     // milliseconds, at least 1
    uint32_t lastFire;  // timer clock
    int32_t enabled;
    int32_t implementation;  // the hidden __vxf_mImp slot, always 0
    TimerReceiverNode *receivers;  // newest first
};

ObjectDefinition *TimerDescriptor();

// Both clocks derive from one millisecond tick count, which tests replace.
using TickSource = uint32_t (*)();
void SetTickSourceForTesting(TickSource source);  // null: the system tick count
uint32_t CurrentTickCount();
// The scheduler's sleep until its next wake time.  A test that replaces the
// tick source replaces this too, moving its clock on instead of sleeping.
using IdleWait = void (*)(uint32_t milliseconds);
void SetIdleWaitForTesting(IdleWait wait);  // null: a real sleep
void WaitIdle(uint32_t milliseconds);
// Milliseconds minus 2^31; compare differences as signed 32-bit values.
uint32_t TimerClock();
// Sixtieths of a second: the millisecond tick times 0.06, so it falls back
// to 0 when the tick wraps (every 49.7 days), from kTick60Range - 1.
int32_t Tick60Clock();
// The tick-60 reading of a millisecond reading.
inline int32_t Tick60Of(uint32_t milliseconds) { return int32_t(double(milliseconds) * 0.06); }
inline constexpr int32_t kTick60Range = int32_t(double(0xFFFFFFFFu) * 0.06) + 1;
// Sixtieths from `then` to `now` on that clock, across its fall: 0 up to
// kTick60Range - 1.  A `now` before `then` reads as almost a whole range
// later, as it would after a wrap.
int32_t Tick60Elapsed(int32_t now, int32_t then);

// One poll of the timer list; the event-loop pass calls it.
void RunTimers();
TimerObject *TimerListHead();

}  // namespace vexa

extern "C" void RegisterTimerClasses();
