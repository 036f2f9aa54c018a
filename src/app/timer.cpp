#include "app/timer.h"

#include <cstdlib>
#include <vector>

#include "app/console_app.h"
#include "app/scheduler.h"
#include "errors/exceptions.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr const char *kTimerSource = "Common/RunTimer";

IntrinsicEventEntry kTimerEvents[] = {
    {0, "Action", "", nullptr, nullptr, 0},
};

const IntrinsicParamEntry kReceiverParams[] = {
    {"receiver", &gObjectDescriptor, 0, {0}, 0, {}},
};

const IntrinsicMethodEntry kTimerMethods[] = {
    {.name = "Reset", .function = Code(RuntimeTimerReset), .entryName = "RuntimeTimerReset", .flags = 4},
    {.name = "addActionNotificationReceiver",
     .params = kReceiverParams,
     .paramCount = 1,
     .function = Code(TimerAddActionNotificationReceiver),
     .entryName = "TimerAddActionNotificationReceiver",
     .flags = 4},
    {.name = "removeActionNotificationReceiver",
     .params = kReceiverParams,
     .paramCount = 1,
     .function = Code(TimerRemoveActionNotificationReceiver),
     .entryName = "TimerRemoveActionNotificationReceiver",
     .flags = 4},
};

const IntrinsicPropertyEntry kTimerProperties[] = {
    {4, "Mode", &types::kInteger, Code(intGetter), "intGetter", Code(timerModeSetter), "timerModeSetter",
     offsetof(TimerObject, mode), 0},
    {4, "Period", &types::kInteger, Code(intGetter), "intGetter", Code(timerPeriodSetter), "timerPeriodSetter",
     offsetof(TimerObject, period), 0},
    {4, "Enabled", &types::kBoolean, Code(boolGetter), "boolGetter", Code(TimerEnabledSetter), "TimerEnabledSetter",
     offsetof(TimerObject, enabled), 0},
    // Hidden (flags 0) and without accessors: it only names the slot.
    {0, "__vxf_mImp", &types::kInteger, nullptr, nullptr, nullptr, nullptr, offsetof(TimerObject, implementation), 0},
};

const IntrinsicClassTables kTimerTables = {
    .className = "Timer",
    .super = nullptr,
    .objectSize = sizeof(TimerObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeTimerConstructor), "RuntimeTimerConstructor"},
    .finalizer = {Code(RuntimeTimerDestructor), "RuntimeTimerDestructor"},
    .methods = kTimerMethods,
    .properties = kTimerProperties,
    .events = kTimerEvents,
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = nullptr,
};
ObjectDefinition gTimerDescriptor{&kTimerTables};

TickSource sTickSource;
IdleWait sIdleWait;
TimerObject *sTimerList;
uint32_t sLastPoll;
// Timers whose receivers or Action are running.  An Action that loops on
// DoEvents polls the timers from inside itself; its own timer must not fire
// again (and again, ever deeper) before it has returned.
std::vector<TimerObject *> sFiring;

bool Firing(const TimerObject *timer) {
    for (const TimerObject *t : sFiring)
        if (t == timer) return true;
    return false;
}

inline TimerObject *AsTimer(VexaObject *o) { return reinterpret_cast<TimerObject *>(o); }

bool InTimerList(TimerObject *timer) {
    for (TimerObject *t = sTimerList; t; t = t->next)
        if (t == timer) return true;
    return false;
}

using PerformActionRoutine = void (*)(VexaObject *);

// The receiver's own method list first, then the interfaces it implements:
// a compiled class that implements an interface declaring PerformAction
// lists the implementation only in that interface's method table.
PerformActionRoutine PerformActionOf(VexaObject *receiver) {
    for (ClassDefinition *cls = RuntimeClassOf(receiver); cls; cls = cls->super)
        for (int32_t i = 0; i < cls->methodCount; ++i)
            if (cls->methods[i].implementation && StringEqualsNoCase(cls->methods[i].name, "PerformAction"))
                return reinterpret_cast<PerformActionRoutine>(cls->methods[i].implementation);
    for (ClassDefinition *cls = RuntimeClassOf(receiver); cls; cls = cls->super)
        for (int32_t i = 0; i < cls->interfaceCount; ++i) {
            const VexaInterfaceEntry &entry = cls->interfaces[i];
            if (!entry.iface || !entry.methods) continue;
            for (int32_t m = 0; m < entry.iface->methodCount && m < entry.methodCount; ++m)
                if (entry.methods[m] && StringEqualsNoCase(entry.iface->methods[m].name, "PerformAction"))
                    return reinterpret_cast<PerformActionRoutine>(entry.methods[m]);
        }
    return nullptr;
}

// Each PerformAction and the Action event run guarded: an exception that
// escapes one goes to the unhandled-exception hook at once and the poll
// stops there, the run ending.  Unguarded, the rest of the poll ran with
// the exception pending, and it surfaced later in whatever code had
// called DoEvents.
struct PerformActionCall {
    VexaObject *receiver;
    PerformActionRoutine routine;
};

void CallPerformAction(void *context) {
    auto *call = static_cast<PerformActionCall *>(context);
    call->routine(call->receiver);
}

void RaiseActionEvent(void *timer) { RaiseEventNoResult(static_cast<VexaObject *>(timer), kTimerEvents[0].hookItem); }

void FireTimer(TimerObject *timer) {
    VexaObject *object = &timer->header;
    RuntimeLockObject(object);
    sFiring.push_back(timer);
    // A receiver may add or remove receivers while it runs: work from a
    // snapshot that holds its own references.
    std::vector<VexaObject *> receivers;
    for (TimerReceiverNode *n = timer->receivers; n; n = n->next) {
        RuntimeLockObject(n->receiver);
        receivers.push_back(n->receiver);
    }
    for (VexaObject *receiver : receivers) {
        PerformActionRoutine routine = PerformActionOf(receiver);
        if (!routine || RunEnding()) continue;
        PerformActionCall call{receiver, routine};
        GuardedCall(CallPerformAction, &call);
    }
    for (VexaObject *receiver : receivers) RuntimeUnlockObject(receiver);
    if (!RunEnding()) {
        GuardedCall(RaiseActionEvent, object);
    }
    // Nested firings of other timers have ended before this one's: it is
    // the last entry.
    sFiring.pop_back();
    RuntimeUnlockObject(object);
}

}  // namespace

ObjectDefinition *TimerDescriptor() { return BuildIntrinsicDescriptor(gTimerDescriptor); }

void SetTickSourceForTesting(TickSource source) { sTickSource = source; }
uint32_t CurrentTickCount() { return sTickSource ? sTickSource() : platform::TickCount(); }
void SetIdleWaitForTesting(IdleWait wait) { sIdleWait = wait; }
void WaitIdle(uint32_t milliseconds) {
    if (sIdleWait)
        sIdleWait(milliseconds);
    else
        platform::SleepMilliseconds(milliseconds);
}
uint32_t TimerClock() { return CurrentTickCount() - 0x80000000u; }
int32_t Tick60Clock() { return Tick60Of(CurrentTickCount()); }
int32_t Tick60Elapsed(int32_t now, int32_t then) {
    int64_t elapsed = (int64_t(now) - then) % kTick60Range;
    return int32_t(elapsed < 0 ? elapsed + kTick60Range : elapsed);
}

TimerObject *TimerListHead() { return sTimerList; }

void RunTimers() {
    if (!sTimerList || gDebuggerHoldsBreak) return;
    uint32_t now = TimerClock();
    if (now == sLastPoll) return;  // at most one poll per millisecond
    sLastPoll = now;
    TimerObject *timer = sTimerList;
    while (timer) {
        TimerObject *next = timer->next;
        bool due = timer->enabled && timer->mode && int32_t(now - timer->lastFire) > timer->period &&
                   !Firing(timer);
        if (!due) {
            timer = next;
            continue;
        }
        timer->lastFire = now;
        if (timer->mode == 1) timer->mode = 0;
        FireTimer(timer);
        // Its Action may have destroyed it: then its successor is unknown
        // and the rest wait for the next poll.  Once the run is ending
        // (a Quit, an exception nothing handled) none fires.
        if (!InTimerList(timer) || RunEnding()) return;
        timer = timer->next;
    }
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterTimerClasses() { RegisterIntrinsicClass(TimerDescriptor()); }

void RuntimeTimerConstructor(VexaObject *object) {
    if (!object) return;
    TimerObject *t = AsTimer(object);
    t->period = 1000;
    t->implementation = 0;
    t->lastFire = TimerClock();
    t->enabled = 1;
    t->receivers = nullptr;
    t->next = sTimerList;
    sTimerList = t;
}

void RuntimeTimerDestructor(VexaObject *object) {
    if (!object) return;
    TimerObject *t = AsTimer(object);
    for (TimerObject **link = &sTimerList; *link; link = &(*link)->next)
        if (*link == t) {
            *link = t->next;
            break;
        }
    t->next = nullptr;
    TimerReceiverNode *n = t->receivers;
    t->receivers = nullptr;
    while (n) {
        TimerReceiverNode *next = n->next;
        RuntimeUnlockObject(n->receiver);
        std::free(n);
        n = next;
    }
}

void timerModeSetter(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    AsTimer(object)->mode = value;
    AsTimer(object)->lastFire = TimerClock();
}

void timerPeriodSetter(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    AsTimer(object)->period = value > 0 ? value : 1;
}

void TimerEnabledSetter(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    AsTimer(object)->enabled = value;
    AsTimer(object)->lastFire = TimerClock();
}

void RuntimeTimerReset(VexaObject *object) {
    if (!object) {
        FailedAssertion(kTimerSource, 0, "timer");
        return;
    }
    AsTimer(object)->lastFire = TimerClock();
}

void TimerAddActionNotificationReceiver(VexaObject *object, VexaObject *receiver) {
    if (!object) return;
    auto *node = static_cast<TimerReceiverNode *>(std::malloc(sizeof(TimerReceiverNode)));
    if (!node) return;
    RuntimeLockObject(receiver);
    node->receiver = receiver;
    node->next = AsTimer(object)->receivers;
    AsTimer(object)->receivers = node;
}

void TimerRemoveActionNotificationReceiver(VexaObject *object, VexaObject *receiver) {
    if (!object) return;
    for (TimerReceiverNode **link = &AsTimer(object)->receivers; *link; link = &(*link)->next) {
        TimerReceiverNode *n = *link;
        if (n->receiver != receiver) continue;
        *link = n->next;
        RuntimeUnlockObject(n->receiver);
        std::free(n);
        return;
    }
}

}  // extern "C"
