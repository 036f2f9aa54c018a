/*
 * Implements the built-in Thread class, each instance running its Run event on a fiber of its own.
 * threadRun creates a ThreadContext, locks the object, builds a fiber on ThreadBody and switches
 * to it at once. ThreadBody raises Run, then releases held sections, clears t->context, unlocks
 * the object, retires the context and switches away without returning. ThreadKill and
 * KillAllThreads depend on that order: a killer yields until t->context is null. The tables at the
 * top bind the method and property names to these extern "C" functions.
 */
#include "app/thread.h"

#include <vector>

#include "app/console_app.h"
#include "app/sync.h"
#include "errors/exceptions.h"
#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr const char *kThreadSource = "Common/ClassLib/RuntimeThread";

IntrinsicEventEntry kThreadEvents[] = {
    {0, "Run", "", nullptr, nullptr, 0},
};

// wakeEarly carries kParamHasDefault, so Sleep may be called with milliseconds alone; paramCount 2
// in kThreadMethods must match this array.
const IntrinsicParamEntry kSleepParams[] = {
    {"milliseconds", &types::kInteger, 0, {0}, 0, {}},
    {"wakeEarly", &types::kBoolean, kParamHasDefault, {0}, 0, {}},
};

const IntrinsicMethodEntry kThreadMethods[] = {
    {.name = "Run", .function = Code(threadRun), .entryName = "threadRun", .flags = 4},
    {.name = "Suspend", .function = Code(ThreadSuspend), .entryName = "ThreadSuspend", .flags = 4},
    {.name = "Resume", .function = Code(ThreadResume), .entryName = "ThreadResume", .flags = 4},
    {.name = "Sleep", .params = kSleepParams, .paramCount = 2, .function = Code(ThreadSleep),
     .entryName = "ThreadSleep", .flags = 4},
    {.name = "Kill", .function = Code(ThreadKill), .entryName = "ThreadKill", .flags = 4},
};

const IntrinsicPropertyEntry kThreadProperties[] = {
    {4, "StackSize", &types::kInteger, Code(ThreadGetStackSize), "ThreadGetStackSize", Code(ThreadSetStackSize),
     "ThreadSetStackSize", 0, 0},
    {4, "ThreadID", &types::kInteger, Code(ThreadGetID), "ThreadGetID", nullptr, nullptr, 0, 0},
    {4, "Priority", &types::kInteger, Code(ThreadGetPriority), "ThreadGetPriority", Code(ThreadSetPriority),
     "ThreadSetPriority", 0, 0},
    {4, "State", &types::kInteger, Code(ThreadGetState), "ThreadGetState", nullptr, nullptr, 0, 0},
};

const IntrinsicClassTables kThreadTables = {
    .className = "Thread",
    .super = nullptr,
    .objectSize = sizeof(ThreadObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(ThreadInitializer), "ThreadInitializer"},
    .finalizer = {},
    .methods = kThreadMethods,
    .properties = kThreadProperties,
    .events = kThreadEvents,
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = nullptr,
};
}  // namespace

ObjectDefinition gThreadDescriptor{&kThreadTables};

namespace {

inline ThreadObject *AsThread(VexaObject *o) { return reinterpret_cast<ThreadObject *>(o); }

// Zero or a negative stackSize both read as kDefaultThreadStackSize.
int32_t EffectiveStackSize(const ThreadObject *t) { return t->stackSize > 0 ? t->stackSize : kDefaultThreadStackSize; }

void RunEventOfStartingThread(void *thread) {
    RaiseEventNoResult(static_cast<VexaObject *>(thread), kThreadEvents[0].hookItem);
}

// Entry point of every thread fiber; it never returns, and after teardown it only switches away.
void __stdcall ThreadBody(void *parameter) {
    VexaObject *object = static_cast<VexaObject *>(parameter);
    ThreadObject *t = AsThread(object);
    ThreadContext *context = t->context;
    VEXAInitStackChecker(EffectiveStackSize(t), __builtin_frame_address(0));
    // With no Run handler bound, the thread skips straight to teardown and ends at once.
    if (EventHandlerOf(object, EventSlotOf(kThreadEvents[0].hookItem))) {
        if (!ThreadYieldTaskExists()) SetThreadYieldTask(true);
        // A ThreadEndException ends up here and is dropped silently; any
        // other exception has been through the UnhandledException event and
        // the report, and ends the run below.
        GuardedCall(RunEventOfStartingThread, object);
    }
    // Sections must be released before RetireContext: ownership is by context address, and a later
    // context reusing that address must not find itself the owner.
    bool endsRun = EndRunIfEscaped(context);
    ReleaseSectionsOwnedBy(context);
    // t->context becomes null before the unlock, which is the signal ThreadKill's wait loop
    // watches for.
    t->context = nullptr;
    // Drops the lock taken in threadRun; neither t nor object is touched after this point.
    RuntimeUnlockObject(object);
    context->threadObject = nullptr;
    SetContextPriority(context, 0);
    RetireContext(context);
    // With only the main context left, no yield task is needed.
    if (LiveThreadCount() <= 1) SetThreadYieldTask(false);
    // The main thread unwinds next when this thread ended the run: no other
    // thread gets a turn before it.  Otherwise the scheduler picks; nothing
    // else runnable (all blocked) still must not end the fiber: the main
    // context then wakes and finds its wait unsatisfied.
    ThreadContext *next = endsRun ? MainThreadContext() : PickNextThread(true);
    SwitchToContext(next ? next : MainThreadContext());
    // Reached only if something switched back into this retired fiber.
    FailedAssertion(kThreadSource, 0, "finished thread resumed");
    for (;;) SwitchToContext(MainThreadContext());
}

}  // namespace

ObjectDefinition *ThreadDescriptor() { return BuildIntrinsicDescriptor(gThreadDescriptor); }

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterThreadClasses() {
    RegisterIntrinsicClass(ThreadDescriptor());
    RegisterIntrinsicClass(SemaphoreDescriptor());
    RegisterIntrinsicClass(CriticalSectionDescriptor());
    RegisterIntrinsicClass(MutexDescriptor());
}

void ThreadInitializer(VexaObject *thread) {
    if (!thread) return;
    ThreadObject *t = AsThread(thread);
    t->context = nullptr;
    t->stackSize = 0;
    t->priority = kDefaultPriority;
}

void threadRun(VexaObject *thread) {
    if (!thread) {
        RaiseNamedException("NilObjectException");
        return;
    }
    ThreadObject *t = AsThread(thread);
    // A non-null context means Run has already started and the thread has not finished.
    if (t->context) {
        static const char kText[] = "You cannot call Run on a thread that is already running.";
        RaiseNamedException("ThreadAlreadyRunningException", StringCreate(kText, sizeof kText - 1, VEXA_ENC_ASCII));
        return;
    }
    if (!platform::HaveCreateFiber()) {
        FailedAssertion(kThreadSource, 0, "CreateFiber");
        return;
    }
    if (!platform::HaveConvertThreadToFiber()) {
        FailedAssertion(kThreadSource, 0, "ConvertThreadToFiber");
        return;
    }
    auto *context = new ThreadContext;
    InsertLiveContext(context);
    t->context = context;
    context->threadObject = thread;
    SetContextPriority(context, t->priority);
    // The lock keeps the object alive while its fiber runs; ThreadBody releases it.
    RuntimeLockObject(thread);
    context->fiber = platform::CreateFiber(size_t(EffectiveStackSize(t)), ThreadBody, thread);
    ThreadContext *main = MainThreadContext();
    // The main thread becomes a fiber lazily, on the first Run, so that other fibers can switch
    // back to it.
    if (!main->fiber) main->fiber = platform::ConvertThreadToFiber(nullptr);
    // The new context is retired and the lock dropped, so a later Run can try again.
    if (!context->fiber) {
        // No fiber, no thread: undo as if it had ended at once.
        FailedAssertion(kThreadSource, 0, "context->fiber");
        t->context = nullptr;
        context->threadObject = nullptr;
        SetContextPriority(context, 0);
        RetireContext(context);
        RuntimeUnlockObject(thread);
        return;
    }
    // The new thread runs immediately; threadRun returns only when the scheduler switches back to
    // the caller's context.
    CurrentThreadContext()->savedStackPosition = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    SwitchToContext(context);
}

void ThreadSuspend(VexaObject *thread) {
    ThreadContext *c = thread ? AsThread(thread)->context : nullptr;
    if (!c) return;
    // suspendCount counts nested Suspend calls; suspending the current thread yields at once.
    c->suspendCount += 1;
    c->stateFlags |= kThreadSuspended;
    if (c == CurrentThreadContext()) BlockingYield();
}

void ThreadResume(VexaObject *thread) {
    ThreadContext *c = thread ? AsThread(thread)->context : nullptr;
    if (!c) return;
    c->suspendCount -= 1;
    c->stateFlags &= ~uint32_t(kThreadSuspended | kThreadSleeping);
    // Setting wakeTime to one tick before now makes the context due straight away.
    c->wakeTime = c->sleepStart = SchedulerClock() - 1;
    // The count never goes below zero: two Resumes after one Suspend leave 0, not -1.
    if (c->suspendCount < 0) c->suspendCount = 0;
}

void ThreadSleep(VexaObject *thread, int32_t milliseconds, int32_t wakeEarly) {
    ThreadContext *c = thread ? AsThread(thread)->context : nullptr;
    if (c) SleepContext(c, milliseconds, wakeEarly != 0);
}

// The lock keeps the object alive across the yields below, even if ThreadBody drops its own lock.
void ThreadKill(VexaObject *thread) {
    ThreadObject *t = thread ? AsThread(thread) : nullptr;
    ThreadContext *c = t ? t->context : nullptr;
    if (!c) return;
    RuntimeLockObject(thread);
    c->suspendCount = 0;
    c->wakeTime = c->sleepStart = SchedulerClock() - 1;
    // A thread killing itself raises ThreadEndException, which ThreadBody's GuardedCall swallows
    // silently.
    if (c == CurrentThreadContext()) {
        RaiseNamedException("ThreadEndException");
        RuntimeUnlockObject(thread);
        return;
    }
    // For another thread, the kill is flagged, the thread is woken through ThreadResume, and the
    // caller yields until ThreadBody has cleared t->context.
    c->killRequested = true;
    ThreadResume(thread);
    while (t->context) BlockingYield();
    RuntimeUnlockObject(thread);
}

int32_t ThreadGetStackSize(VexaObject *thread, uint32_t) {
    return thread ? EffectiveStackSize(AsThread(thread)) : kDefaultThreadStackSize;
}

void ThreadSetStackSize(VexaObject *thread, uint32_t, int32_t value) {
    if (!thread) return;
    ThreadObject *t = AsThread(thread);
    if (t->context) {
        RaiseNamedException("ThreadAlreadyRunningException");
        return;
    }
    // Non-positive values store the default, so the getter never returns 0.
    t->stackSize = value > 0 ? value : kDefaultThreadStackSize;
}

int32_t ThreadGetID(VexaObject *thread, uint32_t) {
    // The ID is the context address truncated to 32 bits; it is 0 while not running, and a later
    // thread may get the same value.
    return thread ? int32_t(reinterpret_cast<uintptr_t>(AsThread(thread)->context)) : 0;
}

int32_t ThreadGetPriority(VexaObject *thread, uint32_t) { return thread ? AsThread(thread)->priority : 0; }

void ThreadSetPriority(VexaObject *thread, uint32_t, int32_t value) {
    // Values below 1 are ignored; a running thread gets the new priority immediately.
    if (!thread || value < 1) return;
    ThreadObject *t = AsThread(thread);
    t->priority = value;
    if (t->context) SetContextPriority(t->context, value);
}

// Codes: 0 when no flag is set, 1 waiting, 2 suspended, 3 sleeping, and 4 when not running or only
// other flags are set. Waiting wins over suspended, and suspended over sleeping.
int32_t ThreadGetState(VexaObject *thread, uint32_t) {
    ThreadContext *c = thread ? AsThread(thread)->context : nullptr;
    if (!c) return 4;
    uint32_t f = c->stateFlags;
    if (f == 0) return 0;
    if (f & kThreadWaiting) return 1;
    if (f & kThreadSuspended) return 2;
    if (f & kThreadSleeping) return 3;
    return 4;
}

VexaObject *VEXAGetCurrentThread(void) {
    // The returned object carries a lock the caller must release. It is null when the current
    // context has no thread object, a case the debugger functions below also skip.
    VexaObject *object = CurrentThreadContext()->threadObject;
    RuntimeLockObject(object);
    return object;
}

// Only contexts with a thread object are counted, matching the indexing of DebuggerThreadLookup.
int32_t DebuggerThreadCount(void) {
    int32_t n = 0;
    for (ThreadContext *c = LiveThreadList(); c; c = c->next)
        if (c->threadObject) ++n;
    return n;
}

// index is zero-based over the same contexts. A found object is returned locked; an index out of
// range gives null.
VexaObject *DebuggerThreadLookup(int32_t index) {
    for (ThreadContext *c = LiveThreadList(); c; c = c->next) {
        if (!c->threadObject) continue;
        if (index-- == 0) {
            RuntimeLockObject(c->threadObject);
            return c->threadObject;
        }
    }
    return nullptr;
}

}  // extern "C"

namespace vexa {

// The thread objects are collected and locked first, because ThreadKill yields and finished
// threads leave the live list while it runs. Each lock is released after that thread's kill
// returns.
void KillAllThreads() {
    std::vector<VexaObject *> threads;
    for (ThreadContext *c = LiveThreadList(); c; c = c->next) {
        if (!c->threadObject) continue;
        RuntimeLockObject(c->threadObject);
        threads.push_back(c->threadObject);
    }
    for (VexaObject *thread : threads) {
        ThreadKill(thread);
        RuntimeUnlockObject(thread);
    }
}

}  // namespace vexa
