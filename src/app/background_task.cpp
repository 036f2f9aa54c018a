#include "app/background_task.h"

#include <vector>

#include "app/console_app.h"
#include "app/scheduler.h"
#include "app/timer.h"
#include "app/timer_window.h"
#include "platform/platform.h"
#include "vexa.h"

namespace vexa {

namespace {

struct WindowTimerRecord {
    void (*callback)(uint32_t id);
    uint32_t id;
    uint32_t interval;
    uintptr_t handle;
    int32_t suppressed;
};

constexpr int kEscapeKey = 0x1B;
constexpr int kCancelKey = 0x03;  // Ctrl+Break

const RemoteDebuggerLink *sDebuggerLink;

// Never freed: tasks may be destroyed by static finalisers after main.
std::vector<BackgroundTask *> &Tasks() {
    static auto *tasks = new std::vector<BackgroundTask *>;
    return *tasks;
}
std::vector<WindowTimerRecord> &Records() {
    static auto *records = new std::vector<WindowTimerRecord>;
    return *records;
}
uint32_t sNextWindowTimerId = 1;

int32_t sAutoWaitDisable;
bool sAutoWaitBusy;
int32_t sLastIdle;

bool sUserCancelled;
// The Escape key is read only once somebody has asked whether the user
// cancelled: reading it loads the window modules, which a program that
// never asks should not pay for at its first loop.
bool sEscapeWatched;
int32_t sLastEscapeCheck;
int32_t sLastBackgroundTick = -1;  // no tick-60 reading is negative
// A millisecond reading known to fall in sLastBackgroundTick: compiled
// loops call the tick at every turn, and the same millisecond again needs
// no conversion to sixtieths (a change of the FPU's rounding mode).
uint32_t sKnownMs;
bool sKnownMsValid;
KeyReader sKeyReader;

bool KeyDown(int key) { return sKeyReader ? sKeyReader(key) : platform::KeyIsDown(key); }

// A Windows timer's callback ignores lastRun: the timer itself is the pace.
void RunTasksOfWindowTimer(uint32_t id) {
    auto &tasks = Tasks();
    for (int32_t i = int32_t(tasks.size()) - 1; i >= 0; --i) {
        if (i >= int32_t(tasks.size())) continue;
        if (tasks[size_t(i)]->osTimerId == id) tasks[size_t(i)]->run();
    }
}

void KillWindowTimer(uint32_t id) {
    auto &records = Records();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].id != id) continue;
        if (records[i].handle) platform::StopWindowTimer(TimerWindow(), records[i].handle);
        records.erase(records.begin() + std::ptrdiff_t(i));
        return;
    }
}

class ThreadYieldTask final : public BackgroundTask {
public:
    ThreadYieldTask() : BackgroundTask(0, 0) {}
    void run() override { ThreadYieldTaskAction(); }
};
ThreadYieldTask *sThreadYieldTask;

}  // namespace

BackgroundTask::BackgroundTask(int32_t period_, uint32_t windowTimerInterval) : period(period_) {
    Tasks().push_back(this);
    if (windowTimerInterval == 0) return;
    WindowTimerRecord record{&RunTasksOfWindowTimer, sNextWindowTimerId++, windowTimerInterval, 0, 0};
    // Without the hidden window (tests) the record still exists and passes
    // run the task; only WM_TIMER never comes.
    if (platform::WindowHandle window = EnsureTimerWindow())
        record.handle = platform::StartWindowTimer(window, record.id, windowTimerInterval);
    Records().push_back(record);
    osTimerId = record.id;
}

BackgroundTask::~BackgroundTask() {
    if (osTimerId) KillWindowTimer(osTimerId);
    auto &tasks = Tasks();
    for (size_t i = tasks.size(); i-- > 0;)
        if (tasks[i] == this) {
            tasks.erase(tasks.begin() + std::ptrdiff_t(i));
            break;
        }
}

int32_t BackgroundTaskCount() { return int32_t(Tasks().size()); }
BackgroundTask *BackgroundTaskAt(int32_t index) {
    return index >= 0 && index < BackgroundTaskCount() ? Tasks()[size_t(index)] : nullptr;
}

void SyncThreadYieldTask() {
    bool wanted = ThreadYieldTaskExists();
    if (wanted && !sThreadYieldTask) {
        sThreadYieldTask = new ThreadYieldTask;
    } else if (!wanted && sThreadYieldTask) {
        delete sThreadYieldTask;
        sThreadYieldTask = nullptr;
    }
}

bool ThreadYieldTaskRegistered() { return sThreadYieldTask != nullptr; }

void RunBackgroundTasks(bool onlyUntimed) {
    SyncThreadYieldTask();
    auto &tasks = Tasks();
    if (tasks.empty()) return;
    if (onlyUntimed) {
        bool anyUntimed = false;
        for (BackgroundTask *t : tasks) anyUntimed = anyUntimed || t->osTimerId == 0;
        if (!anyUntimed) return;
    }
    // Every interval is an elapsed time on the tick-60 clock, which falls
    // back to 0 when the millisecond tick wraps.
    int32_t now60 = Tick60Clock();
    if (sAutoWaitDisable <= 0 && !sAutoWaitBusy && Tick60Elapsed(now60, sLastIdle) > 15) sAutoWaitBusy = true;
    // A run() may add or remove tasks (or switch threads): re-read the size
    // at every step.
    for (int32_t i = int32_t(tasks.size()) - 1; i >= 0; --i) {
        if (i >= int32_t(tasks.size())) continue;
        BackgroundTask *task = tasks[size_t(i)];
        if (onlyUntimed && task->osTimerId != 0) continue;
        // Read afresh: a run() that switched threads may have let another
        // pass set lastRun after the first reading, and an elapsed time
        // cannot be negative.
        now60 = Tick60Clock();
        if (Tick60Elapsed(now60, task->lastRun) < task->period) continue;
        task->lastRun = now60;
        task->run();
    }
}

bool DispatchWindowTimer(uintptr_t id) {
    for (const WindowTimerRecord &record : Records()) {
        if (record.id != id) continue;
        if (!record.suppressed) record.callback(record.id);
        return true;
    }
    return false;
}

void SetRemoteDebuggerLink(const RemoteDebuggerLink *link) { sDebuggerLink = link; }

void ClearUserCancelled() { sUserCancelled = false; }
void SetKeyReaderForTesting(KeyReader reader) { sKeyReader = reader; }

bool AutoWaitCursorBusy() { return sAutoWaitBusy; }
void ClearAutoWaitCursorBusy() { sAutoWaitBusy = false; }
void SetLastIdleMoment(int32_t tick60) { sLastIdle = tick60; }
int32_t AutoWaitCursorDisableCount() { return sAutoWaitDisable; }

void ResetBackgroundTickForTesting() {
    sLastBackgroundTick = -1;
    sKnownMsValid = false;
    sLastEscapeCheck = 0;
    sUserCancelled = false;
    sEscapeWatched = false;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RuntimeBackgroundTask(void) {
    uint32_t nowMs = CurrentTickCount();
    if (sKnownMsValid && nowMs == sKnownMs) return;
    int32_t now60 = Tick60Of(nowMs);
    if (now60 == sLastBackgroundTick) {  // once per sixtieth of a second
        sKnownMs = nowMs;
        sKnownMsValid = true;
        return;
    }
    sKnownMsValid = false;
    bool ending = RunEnding();
    RunBackgroundTasks(true);
    // A task's events (a socket's, a pollable object's) may have ended the
    // run, and the guards around them stopped the EndException: the loop
    // that called the tick must still unwind, as the code calling DoEvents
    // does, or it would spin on with every event held back.
    if (!ending && RunEnding() && CurrentThreadContext() == MainThreadContext()) {
        sLastBackgroundTick = Tick60Clock();
        EndRunFromPass();
        return;
    }
    if (sEscapeWatched && Tick60Elapsed(now60, sLastEscapeCheck) > 60) {
        sUserCancelled = KeyDown(kEscapeKey);
        sLastEscapeCheck = now60;
    }
    if (const RemoteDebuggerLink *link = sDebuggerLink) {
        if (link->pollSockets) link->pollSockets();
        if (link->poll) link->poll();
        if (link->requestBreak && KeyDown(kCancelKey)) link->requestBreak();
    }
    sLastBackgroundTick = Tick60Clock();
}

// Compiled loops call the tick when the flag they registered is up; a
// thread raises it every few milliseconds, so a loop runs the tasks within
// a sixtieth of a second whatever its turns cost.  The thread starts with
// the first loop that ticks: programs without loops never make it.  Where
// it cannot start, the flag stays up and every turn ticks (older images
// also tick every few thousand turns by their own count).
void RuntimeLoopTick(volatile int32_t *due) {
    static volatile int32_t *sRegistered;
    static bool sTickerRunning;
    if (due && !sRegistered) {
        sRegistered = due;
        sTickerRunning = platform::StartFlagTicker(due, 8);
    }
    if (due && (due != sRegistered || sTickerRunning)) *due = 0;
    RuntimeBackgroundTask();
}

void DisableAutoWaitCursor(void) { ++sAutoWaitDisable; }
void EnableAutoWaitCursor(void) { --sAutoWaitDisable; }
int32_t getUserCancelled(void) {
    if (!sEscapeWatched) {
        // The first question reads the key at once; the tick reads it once
        // a second from then on.
        sEscapeWatched = true;
        sUserCancelled = KeyDown(kEscapeKey);
        sLastEscapeCheck = Tick60Clock();
    }
    return sUserCancelled ? 1 : 0;
}

}  // extern "C"
