// Receivers that implement PerformAction only through an interface, the
// Timer's hidden slot row, and a lock handed to a suspended waiter that is
// killed before it runs.
#include <gtest/gtest.h>

#include <string>

#include "app/background_task.h"
#include "app/scheduler.h"
#include "app/sync.h"
#include "app/thread.h"
#include "app/timer.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "object_test_support.h"
#include "process/state.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::ClassNamed;

namespace {

// Log of calls the tests compare against; each test clears it before use.
std::string gLog;
// Fake tick counter that the runtime reads through Now once SetTickSourceForTesting installs it.
uint32_t gNow;
uint32_t Now() { return gNow; }

void Other(VexaObject *) { gLog += "other "; }
void Perform(VexaObject *) { gLog += "perform "; }

// The receiver class has no methods of its own, only an interface entry. The interface names its
// second method "performAction", yet the timer calls Perform, so the name is matched without
// regard to case and by name, not by slot position.
TEST(TimerReceivers, PerformActionThroughAnInterface) {
    gLog.clear();
    gNow = 0x20000000u;
    SetTickSourceForTesting(&Now);
    // An interface declaring Other and PerformAction, and a class that
    // lists them only in its interface entry.
    VexaClassDefinition *iface = RuntimeNewClass(nullptr, 2, 0, 0, 0, 0);
    iface->name = StringFromCString("UtActionReceiver");
    iface->isAnInterface = 1;
    iface->methods[0].name = StringFromCString("Other");
    iface->methods[1].name = StringFromCString("performAction");
    VexaClassDefinition *cls = RuntimeNewClass(nullptr, 0, 1, 0, 0, 0);
    cls->name = StringFromCString("UtInterfaceReceiver");
    void *table[2] = {reinterpret_cast<void *>(&Other), reinterpret_cast<void *>(&Perform)};
    // The table's order follows the interface's method list: Other in slot 0, Perform in slot 1.
    cls->interfaces[0] = {iface, 2, table};

    VexaObject *timer = RuntimeNewObject(ClassNamed("Timer"));
    VexaObject *receiver = RuntimeNewObject(cls);
    EXPECT_EQ(receiver->refCount, 1);
    TimerAddActionNotificationReceiver(timer, receiver);
    EXPECT_EQ(receiver->refCount, 2) << "the timer holds its receiver";
    // Period 10 here; moving the clock on by 11 ticks, one past the period, makes the next
    // RunTimers fire the timer once.
    timerPeriodSetter(timer, 0, 10);
    timerModeSetter(timer, 0, 1);
    gNow += 11;
    RunTimers();
    EXPECT_EQ(gLog, "perform ");

    EXPECT_EQ(receiver->refCount, 2) << "the receiver's reference outlives the firing";
    RuntimeUnlockObject(timer);
    EXPECT_EQ(receiver->refCount, 1) << "the destroyed timer let its receiver go";
    RuntimeUnlockObject(receiver);
    // table is a stack array, so the class's pointer to it is cleared before the class is
    // destroyed.
    cls->interfaces[0].methods = nullptr;
    RuntimeDestroyClass(cls);
    RuntimeDestroyClass(iface);
    SetTickSourceForTesting(nullptr);
}

// The Timer's "__vxf_mImp" property maps to TimerObject::implementation and has neither getter nor
// setter, so it is storage only.
TEST(TimerReceivers, HiddenImplementationSlotHasNoAccessors) {
    VexaClassDefinition *cls = ClassNamed("Timer");
    const VexaPropertyEntry *slot = nullptr;
    for (int32_t i = 0; i < cls->propertyCount; ++i)
        if (StringEqualsNoCase(cls->properties[i].name, "__vxf_mImp")) slot = &cls->properties[i];
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fieldOffset, offsetof(TimerObject, implementation));
    EXPECT_EQ(slot->getter, nullptr);
    EXPECT_EQ(slot->setter, nullptr);
}

// ---- the remote debugger's step of the background tick -------------------------------

bool gBreakKeyDown;
// Reports key 0x03 as down only while gBreakKeyDown is set; every other key reads as up.
bool KeyReader(int key) { return key == 0x03 && gBreakKeyDown; }

// With no link installed, a tick does nothing for the debugger even with the key down. With a
// link, each new tick runs sockets and poll, and break only while the key is down.
TEST(BackgroundTick, DebuggerLinkIsPolledWhileConnected) {
    static const RemoteDebuggerLink link = {[] { gLog += "sockets "; }, [] { gLog += "poll "; },
                                            [] { gLog += "break "; }};
    gNow = 0x30000000u;
    SetTickSourceForTesting(&Now);
    SetKeyReaderForTesting(KeyReader);
    const struct {
        const RemoteDebuggerLink *link;
        bool breakKey;
        const char *log;
    } cases[] = {
        {nullptr, true, ""},
        {&link, false, "sockets poll "},
        {&link, true, "sockets poll break "},
    };
    for (const auto &c : cases) {
        gLog.clear();
        gBreakKeyDown = c.breakKey;
        SetRemoteDebuggerLink(c.link);
        gNow += 100;  // a new sixtieth of a second
        RuntimeBackgroundTask();
        EXPECT_EQ(gLog, c.log);
    }
    SetRemoteDebuggerLink(nullptr);
    SetKeyReaderForTesting(nullptr);
    SetTickSourceForTesting(nullptr);
    // Clears the background tick's remembered state so it cannot carry into later tests.
    ResetBackgroundTickForTesting();
}

// ---- a killed waiter passes on what it was handed ----------------------------------

VexaObject *gShared;

// Logs "<" before blocking and ">" once inside the section. A thread that is killed returns at
// once without logging ">" and without leaving, so a second ">" would show that the killed thread
// ran.
void EnterShared(VexaObject *) {
    gLog += "<";
    criticalsection_enter(gShared);
    if (CurrentThreadContext()->killRequested) return;
    gLog += ">";
    criticalsection_leave(gShared);
}
// Same shape as EnterShared but for a semaphore; a thread that got a permit never gives it back,
// so the test can see who holds it.
void SignalShared(VexaObject *) {
    gLog += "<";
    Semaphore_Signal(gShared);
    if (CurrentThreadContext()->killRequested) return;
    gLog += ">";
}

class HandOver : public testing::Test {
protected:
    void SetUp() override {
        ResetSchedulerForTesting();
        savedHook_ = gUnhandledExceptionHook;
        gLog.clear();
    }
    // Kills any remaining threads and yields once so they can end before the scheduler is reset;
    // only then is gShared released.
    void TearDown() override {
        KillAllThreads();
        YieldToNextThread();
        gUnhandledExceptionHook = savedHook_;
        ResetSchedulerForTesting();
        RuntimeUnlockObject(gShared);
        gShared = nullptr;
    }
    // Makes a Thread whose Run event is body and starts it. Starting runs the body until it
    // blocks, which is why two starts leave "<<" in the log. The caller owns the returned
    // reference.
    static VexaObject *Start(void (*body)(VexaObject *)) {
        VexaObject *t = RuntimeNewObject(ClassNamed("Thread"));
        VexaString *event = StringFromCString("Run");
        RuntimeInstallInstanceEventHandler(t, event, reinterpret_cast<void *>(body));
        RuntimeUnlockString(event);
        threadRun(t);
        return t;
    }
    UnhandledExceptionHook savedHook_ = nullptr;
};

// The main thread holds the section and two waiters block on it. Leaving hands the section to the
// suspended first waiter, which cannot run. Killing that waiter must pass the section on: the
// second waiter enters and leaves, and the section ends up free.
TEST_F(HandOver, CriticalSectionGoesToTheNextWaiter) {
    gShared = RuntimeNewObject(ClassNamed("CriticalSection"));
    criticalsection_enter(gShared);
    VexaObject *first = Start(EnterShared);
    VexaObject *second = Start(EnterShared);
    ASSERT_EQ(gLog, "<<");
    ThreadSuspend(first);           // waiting and suspended
    criticalsection_leave(gShared);  // handed to it, but it cannot run
    EXPECT_EQ(gLog, "<<");
    vexa_test::CapturedStderr([&] { ThreadKill(first); });
    EXPECT_EQ(gLog, "<<>") << "the second waiter got the section";
    // A successful TryEnter leaves the section held, hence the leave after it.
    EXPECT_EQ(CriticalSection_TryEnter(gShared), 1) << "and left it free";
    criticalsection_leave(gShared);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}

TEST_F(HandOver, SemaphorePermitGoesToTheNextWaiter) {
    gShared = RuntimeNewObject(ClassNamed("Semaphore"));
    Semaphore_Signal(gShared);  // the one permit taken
    VexaObject *first = Start(SignalShared);
    VexaObject *second = Start(SignalShared);
    ThreadSuspend(first);
    // The permit goes to the first waiter, which is suspended. Once it is killed, the permit must
    // reach the second waiter, which keeps it, so TrySignal fails until the main thread releases
    // again.
    semaphore_release(gShared);
    vexa_test::CapturedStderr([&] { ThreadKill(first); });
    EXPECT_EQ(gLog, "<<>");
    EXPECT_EQ(Semaphore_TrySignal(gShared), 0) << "the second waiter holds the permit";
    semaphore_release(gShared);
    EXPECT_EQ(Semaphore_TrySignal(gShared), 1);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}

}  // namespace
