// Background tasks: the runtime's own periodic actions, counted in
// sixtieths of a second, run from event-loop passes and from the tick that
// compiled code calls in its loops.
#pragma once
#include <cstdint>

namespace vexa {

class BackgroundTask {
public:
    // period in sixtieths of a second; a positive windowTimerInterval (ms)
    // also gives the task a Windows timer on the hidden window.
    BackgroundTask(int32_t period, uint32_t windowTimerInterval);
    virtual ~BackgroundTask();
    virtual void run() = 0;

    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    uint32_t osTimerId = 0;  // 0: no Windows timer
    int32_t lastRun = 0;     // tick-60 clock
    int32_t period = 0;
};

int32_t BackgroundTaskCount();
BackgroundTask *BackgroundTaskAt(int32_t index);

// One pass over the task list, last to first.
void RunBackgroundTasks(bool onlyUntimed);

// The WM_TIMER path: runs the tasks owning Windows timer `id`, unless its
// record is suppressed.  False when no record has that id.
bool DispatchWindowTimer(uintptr_t id);

// The thread-yield task follows the scheduler's flag; passes bring it up
// to date, and this does so on demand.
void SyncThreadYieldTask();
bool ThreadYieldTaskRegistered();

// User-cancelled flag (Esc), cleared by the event-loop pass.
void ClearUserCancelled();
// Key reader for tests; null: the keyboard.
using KeyReader = bool (*)(int virtualKey);
void SetKeyReaderForTesting(KeyReader reader);

// Auto wait cursor: the busy flag passes set, and the idle moment the
// event loop keeps.
bool AutoWaitCursorBusy();
void ClearAutoWaitCursorBusy();
void SetLastIdleMoment(int32_t tick60);
int32_t AutoWaitCursorDisableCount();

// The remote debugger's side of the tick, present while a debugger is
// connected: its socket poll, its connection poll and its break request
// (on Ctrl+Break).  Null when no debugger is connected.
struct RemoteDebuggerLink {
    void (*pollSockets)();
    void (*poll)();
    void (*requestBreak)();
};
void SetRemoteDebuggerLink(const RemoteDebuggerLink *link);

// Forgets the once-per-sixtieth and once-a-second marks; for tests.
void ResetBackgroundTickForTesting();

}  // namespace vexa
