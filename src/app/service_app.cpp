// ServiceApplication: the application object attached to the service
// control manager.  Service main runs on the service thread; the control
// handler runs on the dispatcher's thread and raises Stop, Pause and Resume
// there.
#include <atomic>
#include <cstring>

#include "app/console_app.h"
#include "app/scheduler.h"
#include "process/report.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/registry.h"
#include "platform/platform_console.h"
#include "process/state.h"

namespace vexa {

extern ObjectDefinition gConsoleApplicationDescriptor;

namespace {

constexpr const char *kConsoleSource = "Common/ConsoleApplication";

enum ServiceState : uint32_t {
    kStopped = 1,
    kStopPending = 3,
    kRunning = 4,
    kContinuePending = 5,
    kPausePending = 6,
    kPaused = 7,
};
constexpr uint32_t kOwnProcess = 0x10;
constexpr uint32_t kAcceptStopPauseShutdown = 7;

IntrinsicEventEntry kServiceEvents[] = {
    {0, "Stop", "shuttingDown as Boolean", nullptr, nullptr, 0},
    {0, "Pause", "", nullptr, nullptr, 0},
    {0, "Resume", "", nullptr, nullptr, 0},
    {0, "DontDaemonize", "", "Boolean", nullptr, 0},
};

ClassDefinition *gServiceApplicationClass;

const IntrinsicClassTables kServiceTables = {
    .className = "ServiceApplication",
    .super = &gConsoleApplicationDescriptor,
    .objectSize = sizeof(ServiceAppObject),
    .visibility = {1, 1},
    .events = kServiceEvents,
    .keepDefinition = &gServiceApplicationClass,
};
ObjectDefinition gServiceApplicationDescriptor{&kServiceTables};

ServiceStatusReporter sReporter;
// Service main is between its start and the end of RuntimeRun.
std::atomic<bool> sServiceMainRunning;
int sStartArgc;
char **sStartArgv;

const HookItem *ServiceHook(int index) {
    ConvertDefinition(ServiceApplicationDescriptor());
    return kServiceEvents[index].hookItem;
}

// The application object as a service, or null after the report naming
// the line of the operation that found none.
ServiceAppObject *ServiceObject(int line) {
    VexaObject *app = gProcess.application;
    if (!app || !IsServiceApplication(app)) {
        FailedAssertion(kConsoleSource, line, "obj");
        return nullptr;
    }
    return reinterpret_cast<ServiceAppObject *>(app);
}

void Report(ServiceAppObject *service) {
    if (sReporter)
        sReporter(service->status);
    else
        platform::ReportServiceStatus(service->statusHandle, service->status);
}

void SetState(ServiceAppObject *service, uint32_t state) {
    service->status.currentState = state;
    Report(service);
}

// Pending state, the event, then the settled state.
template <class... Args>
void Transition(int line, uint32_t pending, const HookItem *event, uint32_t settled, Args... args) {
    ServiceAppObject *service = ServiceObject(line);
    if (!service) return;
    VexaObject *object = &service->app.header;
    RuntimeLockObject(object);
    SetState(service, pending);
    RaiseEventNoResult(object, event, args...);
    SetState(service, settled);
    RuntimeUnlockObject(object);
}

void __stdcall ControlHandler(unsigned long code) { ServiceControl(uint32_t(code)); }

void __stdcall ServiceMain(unsigned long argc, char **argv) {
    // The program runs on this thread now: exception searches and the
    // stack check must bound their walks by its stack.
    VEXAInitStackChecker(kMainStackBudget, __builtin_frame_address(0));
    sServiceMainRunning = true;
    gProcess.argc = int(argc);
    gProcess.argv = argv;
    sStartArgc = int(argc);
    sStartArgv = argv;
    ServiceAppObject *service = ServiceObject(831);
    if (!service) {
        sServiceMainRunning = false;
        return;
    }
    service->statusHandle = platform::RegisterServiceControlHandler(kServiceName, ControlHandler);
    std::memset(&service->status, 0, sizeof service->status);
    service->status.serviceType = kOwnProcess;
    service->status.currentState = kRunning;
    service->status.controlsAccepted = kAcceptStopPauseShutdown;
    Report(service);
    RuntimeRun();
    sServiceMainRunning = false;
}

}  // namespace

ObjectDefinition *ServiceApplicationDescriptor() {
    ConsoleApplicationDescriptor();
    return BuildIntrinsicDescriptor(gServiceApplicationDescriptor);
}

const HookItem *StopEventHook() { return ServiceHook(0); }
const HookItem *PauseEventHook() { return ServiceHook(1); }
const HookItem *ResumeEventHook() { return ServiceHook(2); }
const HookItem *DontDaemonizeEventHook() { return ServiceHook(3); }

// The dispatcher returns as soon as the service reports itself stopped,
// which a stop request does while Run is still winding down; returning
// then would end the process under Run.  Wait for service main instead.
int32_t StartServiceDispatcher() {
    int32_t result = platform::RunServiceDispatcher(kServiceName, ServiceMain);
    while (sServiceMainRunning) platform::SleepMilliseconds(10);
    return result;
}

void ServiceStop(bool shuttingDown) {
    Transition(762, kStopPending, StopEventHook(), kStopped, int32_t(shuttingDown ? 1 : 0));
}
void ServicePause() { Transition(719, kPausePending, PauseEventHook(), kPaused); }
void ServiceResume() { Transition(741, kContinuePending, ResumeEventHook(), kRunning); }

namespace {
struct ControlAction {
    uint32_t code;
    void (*action)();
};
void StopRequest() { ServiceStop(false); }
void ShutdownRequest() { ServiceStop(true); }
void Interrogate() {
    if (ServiceAppObject *service = ServiceObject(831)) Report(service);
}
constexpr ControlAction kControlActions[] = {
    {1, StopRequest},   // SERVICE_CONTROL_STOP
    {2, ServicePause},  // SERVICE_CONTROL_PAUSE
    {3, ServiceResume},  // SERVICE_CONTROL_CONTINUE
    {4, Interrogate},   // SERVICE_CONTROL_INTERROGATE
    {5, ShutdownRequest},  // SERVICE_CONTROL_SHUTDOWN
};
}  // namespace

void ServiceControl(uint32_t code) {
    for (const ControlAction &row : kControlActions)
        if (row.code == code) {
            row.action();
            return;
        }
}

// All of service main's arguments, the service name first, as the manager
// passed them.
int32_t ServiceStartArgumentCount() { return sStartArgv ? sStartArgc : 0; }
const char *ServiceStartArgument(int32_t index) {
    return index >= 0 && index < ServiceStartArgumentCount() ? sStartArgv[index] : nullptr;
}

void SetServiceStatusReporterForTesting(ServiceStatusReporter reporter) { sReporter = reporter; }

}  // namespace vexa
