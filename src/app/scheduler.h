// The cooperative scheduler: every language thread is a fiber on the one
// operating-system thread, switched only at yield points.
#pragma once
#include <cstdint>

#include "object/objects.h"
#include "platform/platform.h"
#include "vexa.h"

namespace vexa {

enum ThreadStateFlags : uint32_t {
    kThreadSuspended = 1,
    kThreadSleeping = 2,
    kThreadWaiting = 4,
    kThreadFinished = 8,
};

inline constexpr int32_t kDefaultThreadStackSize = 925696;
inline constexpr int32_t kMainStackBudget = 262144;
inline constexpr uint32_t kStackSafetyMargin = 8192;
inline constexpr int32_t kDefaultPriority = 5;

// The scheduler's record of one live thread.  The two virtual operations
// come first in the table because the debugger reads them by slot.
struct ThreadContext final {
    virtual uintptr_t savedStackPositionValue() const { return savedStackPosition; }
    virtual uintptr_t stackTopValue() const { return stackTop; }

    platform::FiberHandle fiber = nullptr;
    uintptr_t stackLimit = 0;
    uintptr_t stackTop = 0;
    uintptr_t savedStackPosition = 0;
    VexaObject *threadObject = nullptr;
    ThreadContext *next = nullptr;
    uint32_t wakeTime = 0;
    uint32_t sleepStart = 0;
    int32_t suspendCount = 0;
    int32_t priority = 0;
    bool wakeEarly = false;
    bool dead = false;
    // Must leave what it runs or waits for: a killed thread, or the main
    // thread once another thread has ended the run.
    bool killRequested = false;
    bool handedOver = false;  // a synchronisation object passed to this waiter
    uint32_t stateFlags = 0;
    bool runEscaped = false;  // an exception escaped its Run event, or it called Quit, during the run
    NestedReleases releases;  // parked while another thread runs
};

ThreadContext *CurrentThreadContext();
ThreadContext *MainThreadContext();
ThreadContext *LiveThreadList();
int32_t LiveThreadCount();  // contexts not marked dead

// Milliseconds: the tick count minus 2^31, wrapping.
uint32_t SchedulerClock();

// A null context means the main context.
void SetContextPriority(ThreadContext *context, int32_t newPriority);
ThreadContext *PickNextThread(bool mayBlock);
void SwitchToContext(ThreadContext *context);
uint32_t TimeUntilNextWake();
void BlockingYield();
void YieldToReadyThread();
void KillAllThreads();
// From a language thread other than the main one: the main thread leaves
// its sleep, wait or yield as if killed, and as soon as it runs again (the
// caller should switch to it) it calls `endRun`, which unwinds its code.
void EndRunOnMainThread(void (*endRun)());
// Sleeps `context` (the current one yields at once).
void SleepContext(ThreadContext *context, int32_t milliseconds, bool wakeEarly);

// Live-list maintenance for the Thread class.
void InsertLiveContext(ThreadContext *context);
void RetireContext(ThreadContext *context);  // unlinks, marks dead, queues for freeing

// The thread-yield background task exists while two or more threads live;
// the timer part runs ThreadYieldTaskAction on each of its passes.
bool ThreadYieldTaskExists();
void SetThreadYieldTask(bool exists);
void ThreadYieldTaskAction();
extern bool gDebuggerHoldsBreak;

// The slot table, for inspection: the owner of slot i and its mark.
int32_t SlotCount();
ThreadContext *SlotContext(int32_t index);
bool SlotRanThisRound(int32_t index);
bool InfiniteLoopReported();

// Resets the scheduler to the main context alone (no fiber frees); for tests
// that must start from a known state.
void ResetSchedulerForTesting();

}  // namespace vexa
