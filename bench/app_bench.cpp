// The scheduler's thread switch against a bare pair of fiber switches, and
// the cost of one event-loop pass with 100 pollable objects and 100 idle
// timers, in one run.
#include <cstdio>

#include "app/console_app.h"
#include "app/scheduler.h"
#include "app/thread.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "platform/platform.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

// The temporary name string is unlocked right after the lookup, so a call leaves no string of its
// own behind. The result is whatever RuntimeLookupClass returns for that name.
VexaClassDefinition *ClassNamed(const char *name) {
    VexaString *s = StringFromCString(name);
    VexaClassDefinition *cls = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return cls;
}

// ---- switching ------------------------------------------------------------

volatile bool gStop;
// Counts the partner's loop turns. Main snapshots it before each timed round to report the turns
// taken in the last round alone.
long gPartnerTurns;

// Runs as the thread's Run handler and yields back once per turn. Because gStop is volatile, it is
// reread after every yield, so the loop ends on the first turn after main sets it.
void Partner(VexaObject *) {
    while (!gStop) {
        ++gPartnerTurns;
        YieldToNextThread();
    }
}

// Shared by main and RawPartner. gMainFiber must hold main's fiber before the first switch into
// gRawFiber, or RawPartner would have nowhere to return.
platform::FiberHandle gMainFiber;
platform::FiberHandle gRawFiber;

// Never returns: each switch into it switches straight back to main. One SwitchToFiber from main
// is therefore a round trip of two switches with no scheduler work in it.
void __stdcall RawPartner(void *) {
    for (;;) platform::SwitchToFiber(gMainFiber);
}

// ---- the pass ---------------------------------------------------------------

long gPolls;
// The single method in the probe class's _Pollable table. gPolls sums calls over all five rounds
// that bench::Seconds runs, not just one.
void Poll(VexaObject *) { ++gPolls; }

}  // namespace

int main() {
    // The hook is installed before anything below can throw into the runtime.
    gUnhandledExceptionHook = HandleUnhandledException;
    VEXAInitStackChecker(kMainStackBudget, __builtin_frame_address(0));
    // Runs before the first ClassNamed lookup below, which asks for Thread, _Pollable and Timer.
    RuntimeInitExternalClasses();

    // One round trip: main to the partner and back, two switches.  Both at
    // priority 1 so that every yield goes to the other thread.
    constexpr long kTrips = 200'000;
    VexaObject *thread = RuntimeNewObject(ClassNamed("Thread"));
    VexaString *run = StringFromCString("Run");
    // Installs Partner as the thread's Run handler; the name string is unlocked after
    // installation.
    RuntimeInstallInstanceEventHandler(thread, run, reinterpret_cast<void *>(&Partner));
    RuntimeUnlockString(run);
    ThreadSetPriority(thread, 0, 1);
    SetContextPriority(nullptr, 1);
    threadRun(thread);
    long turnsBefore = 0;
    // The prepare step records gPartnerTurns before each of the five rounds. After Seconds
    // returns, the difference therefore covers only the last round. With strict alternation it
    // would equal kTrips, 200,000.
    double yields = bench::Seconds([&] { turnsBefore = gPartnerTurns; }, [&] {
        for (long i = 0; i < kTrips; ++i) YieldToNextThread();
    });
    long partnerTurnsLastRound = gPartnerTurns - turnsBefore;
    // Main keeps yielding until the state reads 4, so Partner sees the flag and leaves its loop
    // before the thread object is unlocked.
    gStop = true;
    while (ThreadGetState(thread, 0) != 4) YieldToNextThread();
    RuntimeUnlockObject(thread);

    gMainFiber = MainThreadContext()->fiber;
    // The fiber gets a 64 KB stack.
    gRawFiber = platform::CreateFiber(64 * 1024, RawPartner, nullptr);
    double raw = bench::Seconds([&] {
        for (long i = 0; i < kTrips; ++i) platform::SwitchToFiber(gRawFiber);
    });
    // Deleted while suspended inside RawPartner's endless loop.
    platform::DeleteFiber(gRawFiber);

    std::printf("-- thread switch: %ld round trips (two switches each); partner ran %ld turns in the last round\n",
                kTrips, partnerTurnsLastRound);
    // The ratio is yields / raw, checked against a target of 3.
    bench::Row("YieldToNextThread vs raw SwitchToFiber pair", yields, raw, 3.0);
    // Each time is the best round of kTrips trips. Example: 0.02 s / 200,000 * 1e9 = 100 ns per
    // round trip.
    std::printf("   per round trip: yield %.0f ns, raw %.0f ns\n", yields / kTrips * 1e9, raw / kTrips * 1e9);

    // 100 pollable objects and 100 timers that never come due.
    VexaClassDefinition *probe = RuntimeNewClass(nullptr, 0, 1, 0, 0, 0);
    probe->name = StringFromCString("BenchProbe");
    probe->objectSize = sizeof(VexaObject);
    // A local array that the class points into. It must stay alive until the class is destroyed.
    void *pollTable[1] = {reinterpret_cast<void *>(&Poll)};
    // The method count of 1 matches pollTable's single entry.
    probe->interfaces[0] = {ClassNamed("_Pollable"), 1, pollTable};
    VexaObject *probes[100];
    VexaObject *timers[100];
    for (int i = 0; i < 100; ++i) {
        probes[i] = RuntimeNewObject(probe);
        ApplicationAddPollableObject(nullptr, probes[i]);
        timers[i] = RuntimeNewObject(ClassNamed("Timer"));
        // Period and mode are set so the timers never come due; they stay idle through every pass.
        timerPeriodSetter(timers[i], 0, 1'000'000);
        timerModeSetter(timers[i], 0, 2);
    }
    constexpr long kPasses = 50'000;
    double passes = bench::Seconds([&] {
        for (long i = 0; i < kPasses; ++i) RuntimeDoEvents(nullptr, -1);
    });
    // Converts to microseconds per pass, e.g. 0.5 s / 50,000 * 1e6 = 10 us.
    double perPass = passes / kPasses * 1e6;
    std::printf("-- event-loop pass: DoEvents(-1), 100 pollables, 100 idle timers (%ld passes, %ld polls)\n",
                kPasses, gPolls);
    std::printf("%-44s %8.2f us per pass (target under 20 us)\n", "one pass", perPass);
    // Each probe is taken off the pollable list before its reference is released.
    for (int i = 0; i < 100; ++i) {
        ApplicationRemovePollableObject(nullptr, probes[i]);
        RuntimeUnlockObject(probes[i]);
        RuntimeUnlockObject(timers[i]);
    }
    // Cleared because it points at the local pollTable, not at memory the runtime allocated.
    probe->interfaces[0].methods = nullptr;
    RuntimeDestroyClass(probe);
    return 0;
}
