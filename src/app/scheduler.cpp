/*
 * Runs a cooperative scheduler in which a language thread's context becomes current only when some
 * thread yields. Live contexts form a singly linked list headed by sLiveThreads, which starts with
 * the static main context alone. Retired contexts move to a dead list and are freed on a later
 * yield, from a context that survives. Picking uses a slot table in which a context owns one slot
 * per unit of priority, visited round-robin with a mark per slot. BlockingYield records the stack
 * position, asks PickNextThread for a context and hands it to SwitchToContext; the main context
 * can be given a callback to run when it is switched back to.
 */
#include "app/scheduler.h"

#include <cstdlib>
#include <vector>

#include "app/timer.h"

#include "errors/exceptions.h"
#include "object/raise.h"
#include "process/report.h"

namespace vexa {

namespace {

constexpr const char *kThreadSource = "Common/ClassLib/RuntimeThread";

// One turn in the round-robin table. ranThisRound is set when the slot is chosen, and every mark
// is cleared together when no awake context has a turn left.
struct ScheduleSlot {
    ThreadContext *context;
    bool ranThisRound;
};

ThreadContext gMainContext;
ThreadContext *sCurrentThread = &gMainContext;
ThreadContext *sLiveThreads = &gMainContext;
ThreadContext *sDeadThreadList;
// Created on first use and never deleted, so the table exists before any static code needs it and
// stays valid to the end.
std::vector<ScheduleSlot *> &Slots() {
    static std::vector<ScheduleSlot *> *slots = new std::vector<ScheduleSlot *>;
    return *slots;
}
// Makes the deadlock report happen once; ResetSchedulerForTesting clears it.
bool sReportedInfiniteLoop;
bool sThreadYieldTask;
void (*sMainEndRun)();  // to run on the main thread when it is switched back to

// The address of this function's own frame, recorded as the position a yielding context's stack
// had reached.
uintptr_t CurrentStackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Milliseconds left of a context's sleep, 0 once it is over.  Both the
// sleep and the time slept are measured from its start, so a wake time
// past the clock's wrap is neither reached at once nor (after the wrap)
// missed; a sleep of no or negative length is over at once.
uint32_t SleepLeft(const ThreadContext *c, uint32_t now) {
    // Example across the wrap: sleepStart 0xFFFFFFF0 and wakeTime 0x10 give length 32. At now
    // 0xFFFFFFF8, slept is 8 and 24 remain. At now 0x14, slept is 36, which is at least 32, so the
    // sleep is over.
    int32_t length = int32_t(c->wakeTime - c->sleepStart);
    uint32_t slept = now - c->sleepStart;
    return length <= 0 || slept >= uint32_t(length) ? 0 : uint32_t(length) - slept;
}
bool IsAwake(const ThreadContext *c, uint32_t now) { return SleepLeft(c, now) == 0; }

// Unlinks each dead context before freeing it. It stops with an assertion if the current context
// is on the list, because that context is still in use.
void FreeDeadContexts() {
    while (sDeadThreadList) {
        ThreadContext *dead = sDeadThreadList;
        if (dead == sCurrentThread) {
            FailedAssertion(kThreadSource, 0, "sDeadThreadList != sCurrentThread");
            return;
        }
        sDeadThreadList = dead->next;
        // The main context is static, so it is only unlinked. For other contexts, a fiber is
        // deleted only when the platform offers DeleteFiber; otherwise an assertion is reported
        // and the context object is still deleted.
        if (dead != &gMainContext) {
            DiscardNestedReleases(dead->releases);
            if (dead->fiber) {
                if (platform::HaveDeleteFiber())
                    platform::DeleteFiber(dead->fiber);
                else
                    FailedAssertion(kThreadSource, 0, "DeleteFiber");
            }
            delete dead;
        }
    }
}

}  // namespace

bool gDebuggerHoldsBreak;

ThreadContext *CurrentThreadContext() { return sCurrentThread; }

// Yields 0 when there is no current context.
uintptr_t LanguageThreadStackTop() { return sCurrentThread ? sCurrentThread->stackTopValue() : 0; }
ThreadContext *MainThreadContext() { return &gMainContext; }
ThreadContext *LiveThreadList() { return sLiveThreads; }

int32_t LiveThreadCount() {
    int32_t n = 0;
    for (ThreadContext *c = sLiveThreads; c; c = c->next)
        if (!c->dead) ++n;
    return n;
}

// The timers' clock, so that a test's tick source moves both.
uint32_t SchedulerClock() { return TimerClock(); }

// Keeps the context's slot count equal to its priority by applying the difference d. Lowering
// removes up to -d of its slots, starting from the end of the table. Raising inserts d unmarked
// slots at the front, so they have turns in the current round. Example: going from 5 to 2 deletes
// its last three slots, and going from 2 to 5 adds three at the front. The priority is stored even
// if fewer slots were found to remove.
void SetContextPriority(ThreadContext *context, int32_t newPriority) {
    if (!context) context = &gMainContext;
    auto &slots = Slots();
    int32_t d = newPriority - context->priority;
    if (d < 0) {
        for (int32_t i = int32_t(slots.size()) - 1; i >= 0 && d < 0; --i) {
            if (slots[size_t(i)]->context != context) continue;
            delete slots[size_t(i)];
            slots.erase(slots.begin() + i);
            ++d;
        }
    }
    for (; d > 0; --d) slots.insert(slots.begin(), new ScheduleSlot{context, false});
    context->priority = newPriority;
}

// Returns 0 as soon as some live context can run now, either because its sleep is over or because
// it has no state flags at all. Otherwise it returns the shortest sleep still left. Waiting or
// suspended contexts don't count. When nothing sleeps, the starting value is turned into 0.
uint32_t TimeUntilNextWake() {
    uint32_t now = SchedulerClock();
    uint32_t best = 0x7FFFFFFF;
    for (ThreadContext *c = sLiveThreads; c; c = c->next) {
        if (c->dead) continue;
        if (c->stateFlags & kThreadSleeping) {
            uint32_t left = SleepLeft(c, now);
            if (left == 0) return 0;
            if (left < best) best = left;
        } else if (c->stateFlags == 0) {
            return 0;
        }
    }
    return best < 0x7FFFFFFF ? best : 0;
}

ThreadContext *PickNextThread(bool mayBlock) {
    auto &slots = Slots();
    for (;;) {
        int32_t live = 0;
        // Counting stops at two, since only "fewer than two" matters. With one live context or
        // none, the main context runs, after idling until the next wake when blocking is allowed.
        for (ThreadContext *c = sLiveThreads; c && live < 2; c = c->next)
            if (!c->dead) ++live;
        if (live < 2) {
            if (mayBlock) {
                if (uint32_t wait = TimeUntilNextWake()) WaitIdle(wait);
            }
            return &gMainContext;
        }

        bool anyRunnable = false;
        for (ThreadContext *c = sLiveThreads; c; c = c->next)
            if (!c->dead && c->suspendCount == 0) anyRunnable = true;
        // If every live context is suspended, nothing can ever run. This is reported once, and
        // null is returned, which SwitchToContext ignores.
        if (!anyRunnable) {
            if (!sReportedInfiniteLoop) {
                sReportedInfiniteLoop = true;
                RuntimeErrorReport(kErrorFailedAssertion, kThreadSource, 682, "false",
                                   "Infinite loop detected in the thread scheduler.  This is likely caused by "
                                   "incorrectly locking resources with semaphores or critical sections.");
            }
            return nullptr;
        }

        uint32_t now = SchedulerClock();
        ScheduleSlot *chosen = nullptr, *firstReady = nullptr, *earlyRiser = nullptr;
        // The first awake, unsuspended slot without a turn this round wins. The scan also
        // remembers the first awake slot that has already run, and the first early-waking sleeper
        // without a turn. Example: A (ran), B (asleep, wakeEarly, no turn), C (ran) gives B.
        for (ScheduleSlot *slot : slots) {
            ThreadContext *c = slot->context;
            if (c->suspendCount != 0) continue;
            if (IsAwake(c, now)) {
                if (!slot->ranThisRound) {
                    chosen = slot;
                    break;
                }
                if (!firstReady) firstReady = slot;
            } else if (c->wakeEarly && !slot->ranThisRound && !earlyRiser) {
                earlyRiser = slot;
            }
        }
        // A sleeper that may wake early goes before a new round starts, not
        // ahead of threads that still have turns in this one.
        if (!chosen) chosen = earlyRiser;
        // Starts a new round. All marks are cleared, then the first awake slot, which had already
        // run, goes again.
        if (!chosen) {
            for (ScheduleSlot *slot : slots) slot->ranThisRound = false;
            chosen = firstReady;
        }
        // Nothing is awake. A non-blocking caller gets null; a blocking one idles until the next
        // wake and scans again.
        if (!chosen) {
            if (!mayBlock) return nullptr;
            if (uint32_t wait = TimeUntilNextWake()) WaitIdle(wait);
            continue;
        }
        chosen->ranThisRound = true;
        // Choosing a context clears all its flags, including the sleeping flag of an early riser.
        chosen->context->stateFlags = 0;
        return chosen->context;
    }
}

// Null is ignored. The current pointer is moved before the switch, so code on the target fiber
// sees itself as current. A context with no fiber only becomes current, and no fiber switch is
// made.
void SwitchToContext(ThreadContext *context) {
    if (!context) return;
    if (!platform::HaveSwitchToFiber()) {
        FailedAssertion(kThreadSource, 0, "SwitchToFiberAPI");
        return;
    }
    if (context->fiber && context != sCurrentThread) {
        // The releases in progress belong to the stack being left.
        SwitchNestedReleases(sCurrentThread->releases, context->releases);
    }
    sCurrentThread = context;
    if (context->fiber) platform::SwitchToFiber(context->fiber);
    // Back on the fiber that called: whichever of its yields, waits or
    // hand-overs the main thread was in, that is where its code unwinds.
    if (sCurrentThread == &gMainContext && sMainEndRun) {
        // The callback is cleared before it runs, so it runs once even if it yields back here.
        void (*endRun)() = sMainEndRun;
        sMainEndRun = nullptr;
        endRun();
    }
}

// Saves this stack's position, switches to the scheduler's pick and, once resumed, either raises
// ThreadEndException in a killed non-main thread or frees contexts retired while it was away.
void BlockingYield() {
    ThreadContext *self = sCurrentThread;
    self->savedStackPosition = CurrentStackPosition();
    SwitchToContext(PickNextThread(true));
    // The main thread is never killed; its end of the run unwinds it.
    if (self->killRequested && self != &gMainContext) {
        RaiseNamedException("ThreadEndException");
        return;
    }
    FreeDeadContexts();
}

void EndRunOnMainThread(void (*endRun)()) {
    // Ready at once, as Kill makes a thread: out of any sleep, and out of
    // any wait, which it leaves without the lock.
    ThreadContext *main = &gMainContext;
    main->killRequested = true;
    main->suspendCount = 0;
    main->stateFlags &= ~uint32_t(kThreadSuspended | kThreadSleeping);
    // Equal wake and start times make the sleep length zero, so SleepLeft reports the main context
    // awake at once. This function does not switch to it.
    main->wakeTime = main->sleepStart = SchedulerClock() - 1;
    sMainEndRun = endRun;
}

void YieldToReadyThread() {
    if (ThreadContext *next = PickNextThread(false)) SwitchToContext(next);
}

void SleepContext(ThreadContext *context, int32_t milliseconds, bool wakeEarly) {
    if (!context) return;
    uint32_t now = SchedulerClock();
    context->stateFlags |= kThreadSleeping;
    context->sleepStart = now;
    // The value is taken as unsigned. Example: -5 puts wakeTime 5 before sleepStart, the signed
    // length is -5, and the sleep is over at once.
    context->wakeTime = now + uint32_t(milliseconds);
    context->wakeEarly = wakeEarly;
    if (context == sCurrentThread) BlockingYield();
}

void InsertLiveContext(ThreadContext *context) {
    // Pushes at the head; it adds no schedule slots.
    context->next = sLiveThreads;
    sLiveThreads = context;
}

// Unlinks the context if it is found, but marks and queues it for freeing in either case. The
// memory is freed by the next FreeDeadContexts.
void RetireContext(ThreadContext *context) {
    for (ThreadContext **link = &sLiveThreads; *link; link = &(*link)->next) {
        if (*link == context) {
            *link = context->next;
            break;
        }
    }
    context->dead = true;
    context->next = sDeadThreadList;
    sDeadThreadList = context;
    context->stateFlags = kThreadFinished;
}

bool ThreadYieldTaskExists() { return sThreadYieldTask; }
void SetThreadYieldTask(bool exists) { sThreadYieldTask = exists; }
void ThreadYieldTaskAction() {
    // No yield happens while the debugger holds a break, so a stopped thread stays current.
    if (sThreadYieldTask && !gDebuggerHoldsBreak) BlockingYield();
}

int32_t SlotCount() { return int32_t(Slots().size()); }
ThreadContext *SlotContext(int32_t index) { return Slots()[size_t(index)]->context; }
bool SlotRanThisRound(int32_t index) { return Slots()[size_t(index)]->ranThisRound; }
bool InfiniteLoopReported() { return sReportedInfiniteLoop; }

// Deletes every slot, restores the main context's fields and makes it the only live and current
// context. Calling SetContextPriority last gives it the default slots, so PickNextThread has a
// turn to find.
void ResetSchedulerForTesting() {
    for (ScheduleSlot *slot : Slots()) delete slot;
    Slots().clear();
    gMainContext.priority = 0;
    gMainContext.stateFlags = 0;
    gMainContext.suspendCount = 0;
    gMainContext.wakeTime = gMainContext.sleepStart = 0;
    gMainContext.killRequested = false;
    gMainContext.next = nullptr;
    sMainEndRun = nullptr;
    sLiveThreads = sCurrentThread = &gMainContext;
    FreeDeadContexts();
    sReportedInfiniteLoop = false;
    SetContextPriority(&gMainContext, kDefaultPriority);
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void YieldToNextThread(void) { BlockingYield(); }

void AppSleepCurrentThread(VexaObject *app, int32_t milliseconds) {
    if (!app) FailedAssertion("Common/application", 550, "self");
    SleepContext(sCurrentThread, milliseconds, false);
}

uintptr_t gVexaCurrentStackLimit;

void VEXAInitStackChecker(int32_t stackSize, void *stackTop) {
    // With no top given, the word stored at this function's frame address is used as the top.
    uintptr_t top = stackTop ? reinterpret_cast<uintptr_t>(stackTop)
                             : reinterpret_cast<uintptr_t>(*static_cast<void **>(__builtin_frame_address(0)));
    // The stack grows downward from top. Example: top 0x100000 and size 262144 give a limit of
    // 0xC0000. The global copy serves checks that don't read the context.
    sCurrentThread->stackLimit = top - uint32_t(stackSize);
    sCurrentThread->stackTop = top;
    gVexaCurrentStackLimit = sCurrentThread->stackLimit;
    if (sCurrentThread == &gMainContext) SetContextPriority(&gMainContext, kDefaultPriority);
}

void RuntimeStackCheck(void) {
    uintptr_t position = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Raises when this frame is within kStackSafetyMargin (8192) bytes of the limit. With a limit
    // of 0xC0000, any frame below 0xC2000 raises.
    if (position - kStackSafetyMargin < sCurrentThread->stackLimit)
        RaiseNamedException("StackOverflowException");
}

}  // extern "C"
