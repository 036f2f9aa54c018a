// The event loop: the poll list of pollable objects and the DoEvents pass.
#include <vector>

#include "app/background_task.h"
#include "app/console_app.h"
#include "app/console_buffer.h"
#include "app/scheduler.h"
#include "app/timer.h"
#include "errors/exceptions.h"
#include "process/report.h"
#include "process/state.h"
#include "object/registry.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr const char *kApplicationSource = "Common/application";

using PollRoutine = void (*)(VexaObject *);

struct PollableHolder {
    VexaObject *object;  // holds a reference
    PollRoutine poll;    // null when the object does not implement _Pollable
    bool removed;        // unregistered while a pass was running
};

// Holders removed during a pass are freed when the outermost pass ends, so
// the pass can still tell that they are gone.
int sPassDepth;
std::vector<PollableHolder *> sRemovedDuringPass;

// Never freed: holders live until process exit.
std::vector<PollableHolder *> &PollList() {
    static auto *list = new std::vector<PollableHolder *>;
    return *list;
}
std::vector<PollableHolder *> &OwnedHolders() {
    static auto *list = new std::vector<PollableHolder *>;
    return *list;
}

// The object's _Poll through its _Pollable interface entry.
PollRoutine PollRoutineOf(VexaObject *object) {
    ClassDefinition *pollable = ConvertDefinition(PollableDescriptor());
    for (ClassDefinition *cls = RuntimeClassOf(object); cls; cls = cls->super)
        for (int32_t i = 0; i < cls->interfaceCount; ++i) {
            const InterfaceEntry &entry = cls->interfaces[i];
            if (entry.methodCount < 1 || !entry.methods) continue;
            if (entry.iface == pollable || (entry.iface && StringEqualsNoCase(entry.iface->name, "_Pollable")))
                return reinterpret_cast<PollRoutine>(entry.methods[0]);
        }
    return nullptr;
}

void RemoveFromList(std::vector<PollableHolder *> &list, PollableHolder *holder) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == holder) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
}

}  // namespace

int32_t PollListCount() { return int32_t(PollList().size()); }

VexaObject *PollListObject(int32_t index) {
    return index >= 0 && index < PollListCount() ? PollList()[size_t(index)]->object : nullptr;
}

namespace {
// Each _Poll runs guarded: an exception that escapes it goes to the
// unhandled-exception hook at once, and the pass stops there instead of
// going on with the exception pending.  (GuardedCall takes no argument.)
PollableHolder *sPolling;
void CallPoll() {
    PollableHolder *holder = sPolling;
    holder->poll(holder->object);
}
}  // namespace

void PollObjects() {
    // Newest first, over the holders present when the pass began: a poll
    // may add or remove holders (its own included), and removing one below
    // must not shift another under the walk and poll it twice.
    std::vector<PollableHolder *> pass(PollList());
    ++sPassDepth;
    for (size_t i = pass.size(); i-- > 0;) {
        PollableHolder *holder = pass[i];
        if (holder->removed || !holder->poll) continue;
        if (RunEnding()) break;
        VexaObject *object = holder->object;
        RuntimeLockObject(object);
        sPolling = holder;
        GuardedCall(CallPoll);
        RuntimeUnlockObject(object);
    }
    if (--sPassDepth == 0) {
        for (PollableHolder *holder : sRemovedDuringPass) delete holder;
        sRemovedDuringPass.clear();
    }
}

void ClearPollListForTesting() {
    auto &owned = OwnedHolders();
    while (!owned.empty()) ApplicationRemovePollableObject(nullptr, owned.back()->object);
}

namespace {
SocketPollRoutine sSocketPoll;
SerialTickRoutine sSerialTick;

void PassBody() {
    PollObjects();
    if (RunEnding()) return;
    RunTimers();
    if (RunEnding()) return;
    if (sSerialTick) {
        sSerialTick();
        if (RunEnding()) return;
    }
    if (sSocketPoll && gProcess.socketLibraryBound) {
        sSocketPoll();
        if (RunEnding()) return;
    }
    ClearUserCancelled();
    RunBackgroundTasks(true);
    YieldToReadyThread();
    SetLastIdleMoment(Tick60Clock());
}
}  // namespace

void SetSocketPollRoutine(SocketPollRoutine routine) { sSocketPoll = routine; }
SocketPollRoutine GetSocketPollRoutine() { return sSocketPoll; }
void SetSerialTickRoutine(SerialTickRoutine routine) { sSerialTick = routine; }

bool EventLoopPass() {
    if (CurrentThreadContext() != MainThreadContext()) {
        BlockingYield();
        return true;
    }
    bool ending = RunEnding();
    GuardedCall(PassBody);
    if (ending || !RunEnding()) return true;
    // The guards inside the pass stopped what ends the run: a Quit's
    // EndException, or an exception reported as not handled ("the
    // application must shut down").  Either must still unwind the code
    // that called DoEvents, or Run goes on.
    EndRunFromPass();
    return false;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RuntimeDoEvents(VexaObject *, int32_t milliseconds) {
    // A program that waits for events shows what it wrote before it waits.
    FlushStandardOutput();
    if (EventLoopPass() && milliseconds >= 0) SleepContext(CurrentThreadContext(), milliseconds, false);
}

void ApplicationAddPollableObject(VexaObject *, VexaObject *item) {
    if (!item) {
        FailedAssertion(kApplicationSource, 1509, "base");
        return;
    }
    auto *holder = new PollableHolder{item, PollRoutineOf(item), false};
    RuntimeLockObject(item);
    OwnedHolders().push_back(holder);
    PollList().push_back(holder);
}

void ApplicationRemovePollableObject(VexaObject *, VexaObject *item) {
    auto &owned = OwnedHolders();
    for (size_t i = owned.size(); i-- > 0;) {
        if (i >= owned.size()) continue;
        PollableHolder *holder = owned[i];
        if (holder->object != item) continue;
        RemoveFromList(PollList(), holder);
        owned.erase(owned.begin() + std::ptrdiff_t(i));
        holder->removed = true;
        if (sPassDepth > 0)
            sRemovedDuringPass.push_back(holder);
        VexaObject *object = holder->object;
        holder->object = nullptr;
        if (sPassDepth == 0) delete holder;
        RuntimeUnlockObject(object);
    }
}

}  // extern "C"
