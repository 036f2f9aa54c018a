// ConsoleApplication: registration of the application object, the Run
// sequence, the quit operation, the version-resource properties and the
// small process-wide helpers (ticks, microseconds, beep, line trace).
#include "app/console_app.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/scheduler.h"
#include "app/thread.h"
#include "app/timer.h"
#include "app/unhandled_exception.h"
#include "platform/platform_sockets.h"
#include "errors/exceptions.h"
#include "object/raise.h"
#include "process/report.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_console.h"
#include "platform/platform_system.h"
#include "process/exports.h"
#include "process/state.h"
#include "values/arrays_support.h"
#include "strings/string_records.h"

namespace vexa {

extern ObjectDefinition gPollableDescriptor;
extern ObjectDefinition gConsoleApplicationDescriptor;

namespace {

constexpr const char *kConsoleSource = "Common/ConsoleApplication";

// --- _Pollable -----------------------------------------------------------------

const IntrinsicMethodEntry kPollableMethods[] = {
    {.name = "_Poll", .flags = 4},
};
const IntrinsicClassTables kPollableTables = {
    .className = "_Pollable",
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 1},
    .isInterface = true,
    .methods = kPollableMethods,
};

// --- ConsoleApplication --------------------------------------------------------

IntrinsicEventEntry kConsoleEvents[] = {
    {0, "Run", "args() as String", "Integer", nullptr, 0},
    {0, "UnhandledException", "error As RuntimeException", nullptr, nullptr, 0},
};

const IntrinsicParamEntry kDoEventsParams[] = {
    {"milliseconds", &types::kInteger, kParamHasDefault, {10}, 0, {}},
};
const IntrinsicParamEntry kPollableParams[] = {
    {"item", &gPollableDescriptor, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kSleepParams[] = {
    {"milliseconds", &types::kInteger, 0, {0}, 0, {}},
};

const IntrinsicMethodEntry kConsoleMethods[] = {
    {.name = "DoEvents", .params = kDoEventsParams, .paramCount = 1, .function = Code(RuntimeDoEvents),
     .entryName = "RuntimeDoEvents", .flags = 0x804},
    {.name = "Daemonize", .result = &types::kBoolean, .function = Code(DaemonizeApp), .entryName = "DaemonizeApp",
     .flags = 0x804},
    {.name = "_AddPollableObject", .params = kPollableParams, .paramCount = 1,
     .function = Code(ApplicationAddPollableObject), .entryName = "ApplicationAddPollableObject", .flags = 0x804},
    {.name = "_RemovePollableObject", .params = kPollableParams, .paramCount = 1,
     .function = Code(ApplicationRemovePollableObject), .entryName = "ApplicationRemovePollableObject",
     .flags = 0x804},
    {.name = "YieldToNextThread", .function = Code(YieldToNextThread), .entryName = "YieldToNextThread",
     .flags = 0x804},
    {.name = "SleepCurrentThread", .params = kSleepParams, .paramCount = 1, .function = Code(AppSleepCurrentThread),
     .entryName = "AppSleepCurrentThread", .flags = 4},
};

// The selector travels in the field-offset word.
enum VersionSelector : uint32_t {
    kMajorVersion = 0,
    kMinorVersion = 1,
    kBugVersion = 2,
    kStageCode = 3,
    kNonReleaseVersion = 4,
    kRegionCode = 5,
};
enum VersionTextSelector : uint32_t { kShortVersion = 0, kLongVersion = 1, kPackageInfo = 2 };

#define VEXA_INT_VERSION(name, selector)                                                                    \
    {4, name, &types::kInteger, Code(AppIntegerVersionStuffGetter), "AppIntegerVersionStuffGetter", nullptr, \
     nullptr, selector, 0}
#define VEXA_TEXT_VERSION(name, selector)                                                                 \
    {4, name, &types::kString, Code(AppStringVersionStuffGetter), "AppStringVersionStuffGetter", nullptr, \
     nullptr, selector, 0}

// The class lives on the files floor, above this one: named, not included.
constexpr NamedClassTypeRef kFolderItemType{"FolderItem"};

const IntrinsicPropertyEntry kConsoleProperties[] = {
    {4, "ExecutableFile", &kFolderItemType, Code(AppFolderItemGetter), "AppFolderItemGetter", nullptr, nullptr, 0,
     0},
    {4, "CurrentThread", &gThreadDescriptor, Code(VEXAGetCurrentThread), "VEXAGetCurrentThread", nullptr, nullptr,
     0, 0},
    VEXA_INT_VERSION("MajorVersion", kMajorVersion),
    VEXA_INT_VERSION("MinorVersion", kMinorVersion),
    VEXA_INT_VERSION("BugVersion", kBugVersion),
    VEXA_INT_VERSION("StageCode", kStageCode),
    VEXA_INT_VERSION("NonReleaseVersion", kNonReleaseVersion),
    VEXA_INT_VERSION("RegionCode", kRegionCode),
    VEXA_TEXT_VERSION("ShortVersion", kShortVersion),
    VEXA_TEXT_VERSION("LongVersion", kLongVersion),
    VEXA_TEXT_VERSION("PackageInfo", kPackageInfo),
};
#undef VEXA_INT_VERSION
#undef VEXA_TEXT_VERSION

ClassDefinition *gConsoleApplicationClass;

const IntrinsicClassTables kConsoleTables = {
    .className = "ConsoleApplication",
    .objectSize = sizeof(ConsoleAppObject),
    .visibility = {1, 1},
    .initializer = {Code(ConsoleApplicationInitializer), "ConsoleApplicationInitializer"},
    .methods = kConsoleMethods,
    .properties = kConsoleProperties,
    .events = kConsoleEvents,
    .keepDefinition = &gConsoleApplicationClass,
};

ConsoleAppObject *AsApp(VexaObject *o) { return reinterpret_cast<ConsoleAppObject *>(o); }

// --- Run -----------------------------------------------------------------------

int32_t sRecordedExitCode;

VexaString *AsciiArgument(const char *text) {
    return text ? StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_ASCII) : nullptr;
}

VexaObject *RunArguments(VexaObject *app) {
    VexaObject *args = NewStringArray();
    if (!args) return nullptr;
    auto append = [args](VexaString *s) {
        StringArrayAppend(args, s);
        RuntimeUnlockString(s);
    };
    for (const std::u16string &arg : platform::CommandLineArguments()) {
        StringRef units(StringCreateWide(reinterpret_cast<const uint16_t *>(arg.data()), uint32_t(arg.size())));
        append(units.get() ? ConvertString(units.get(), VEXA_ENC_UTF8) : nullptr);
    }
    if (IsServiceApplication(app))
        for (int32_t j = 0; j < ServiceStartArgumentCount(); ++j) append(AsciiArgument(ServiceStartArgument(j)));
    return args;
}

// The return address in the caller's frame slot, read afresh each time.
#define OwnReturnAddress()                                          \
    ({                                                              \
        void *address_;                                             \
        __asm__ volatile("movl 4(%%ebp), %0" : "=r"(address_)::"memory"); \
        address_;                                                   \
    })

__attribute__((noinline)) void RunSequence() {
    VexaObject *app = gProcess.application;
    if (!app) {
        FailedAssertion(kConsoleSource, 495, "app",
                        "Trying to call the Run event before making the console application object.");
        return;
    }
    RuntimeLockObject(app);
    // Its answer has no use on this platform.
    if (IsServiceApplication(app)) RaiseEvent<int32_t>(app, DontDaemonizeEventHook(), 0);
    void *handler = EventHandlerOf(app, EventSlotOf(RunEventHook()));
    if (handler) {
        VexaObject *args = RunArguments(app);
        void *returnTo = OwnReturnAddress();
        int32_t result = reinterpret_cast<int32_t (*)(VexaObject *, VexaObject *)>(handler)(app, args);
        RuntimeUnlockObject(args);
        // An exception leaving Run has redirected this routine's return to
        // GuardedCall's handler: whatever Run handed back is no result.
        if (OwnReturnAddress() == returnTo) {
            if (!gProcess.exitCodeFixed) SetApplicationExitCode(result);
            sRecordedExitCode = AsApp(app)->exitCode;
        }
    }
    RuntimeUnlockObject(app);
}

// Every language thread but the caller: from the main thread that is all of
// them; a thread that quits must not also be killed, or two exceptions
// would unwind it at once.  EndException ends it instead.
void KillOtherThreads() {
    ThreadContext *self = CurrentThreadContext();
    std::vector<VexaObject *> threads;
    for (ThreadContext *c = LiveThreadList(); c; c = c->next) {
        if (!c->threadObject || c == self) continue;
        RuntimeLockObject(c->threadObject);
        threads.push_back(c->threadObject);
    }
    for (VexaObject *thread : threads) {
        ThreadKill(thread);
        RuntimeUnlockObject(thread);
    }
}

// --- version resource -------------------------------------------------------------

std::string VersionText(const char16_t *key) {
    std::u16string wide = platform::ExecutableVersionString(key);
    if (wide.empty()) return {};
    StringRef units(StringCreateWide(reinterpret_cast<const uint16_t *>(wide.data()), uint32_t(wide.size())));
    StringRef utf8(ConvertString(units.get(), VEXA_ENC_UTF8));
    return std::string(StringBytes(utf8.get()), StringLength(utf8.get()));
}

// --- line trace -------------------------------------------------------------------

class TraceLog final : public CleanupHolder {
public:
    TraceLog() : file_(platform::CreateFileForWriting(L"trace.log")) {}
    ~TraceLog() override;
    void write(VexaString *s) {
        if (!file_) return;
        platform::WriteFileBytes(file_, StringBytes(s), StringLength(s));
        platform::WriteFileBytes(file_, "\r\n", 2);
    }

private:
    platform::FileHandle file_;
};
TraceLog *sTraceLog;

TraceLog::~TraceLog() {
    platform::CloseFile(file_);
    if (sTraceLog == this) sTraceLog = nullptr;
}

}  // namespace

// Field `index` (0-based) of a dotted version, read the way Val reads
// numbers: leading blanks skipped, digits up to the first other character.
int32_t VersionNumberField(const std::string &version, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = version.find('.', start);
        if (start == std::string::npos) return 0;
        ++start;
    }
    std::string field = version.substr(start, version.find('.', start) - start);
    return int32_t(std::strtod(field.c_str(), nullptr));
}

namespace {
struct StageName {
    const char *name;
    int32_t code;
};
constexpr StageName kStages[] = {{"Development", 0}, {"Alpha", 1}, {"Beta", 2}, {"Final", 3}};
}  // namespace

int32_t StageCodeForRelease(const std::string &release) {
    StringRef text(StringCreate(release.data(), uint32_t(release.size()), VEXA_ENC_UTF8));
    for (const StageName &stage : kStages)
        if (StringEqualsNoCase(text.get(), stage.name)) return stage.code;
    return -1;
}

ObjectDefinition gPollableDescriptor{&kPollableTables};
ObjectDefinition gConsoleApplicationDescriptor{&kConsoleTables};

ObjectDefinition *PollableDescriptor() { return BuildIntrinsicDescriptor(gPollableDescriptor); }
ObjectDefinition *ConsoleApplicationDescriptor() { return BuildIntrinsicDescriptor(gConsoleApplicationDescriptor); }

const HookItem *RunEventHook() {
    ConvertDefinition(ConsoleApplicationDescriptor());
    return kConsoleEvents[0].hookItem;
}
const HookItem *UnhandledExceptionEventHook() {
    ConvertDefinition(ConsoleApplicationDescriptor());
    return kConsoleEvents[1].hookItem;
}

bool IsServiceApplication(VexaObject *object) {
    if (!object) return false;
    ClassDefinition *service = ConvertDefinition(ServiceApplicationDescriptor());
    return service && RuntimeObjectIsa(object, service);
}

void SetApplicationExitCode(int32_t exitCode) {
    if (gProcess.application) AsApp(gProcess.application)->exitCode = exitCode;
    gProcess.exitCode = exitCode;
}

namespace {
bool sEndExceptionRaised;
// The EndException went to the main thread's code (not only to a language
// thread that called Quit): nothing more to ask of the main thread then.
bool sEndExceptionOnMain;
// An exception escaped to the hook during Run: on the main thread from Run
// itself or from a pass, or out of a language thread's Run event.
bool sRunEscapes;
}  // namespace

bool RaiseApplicationUnhandledException(VexaObject *exception) {
    if (gProcess.runInProgress) {
        sRunEscapes = true;
        // Recorded for the thread's body, which ends the run once the event
        // and the report are done.
        if (CurrentThreadContext() != MainThreadContext()) CurrentThreadContext()->runEscaped = true;
    }
    VexaObject *app = gProcess.application;
    if (!app) return false;
    RuntimeLockObject(app);
    bool ran = RaiseEventNoResult(app, UnhandledExceptionEventHook(), exception);
    RuntimeUnlockObject(app);
    return ran;
}

// Both belong to the current quit and run: with those flags clear (a new
// run, or a test that put the process state back) they no longer count.
bool EndExceptionRaised() { return gProcess.quitting && sEndExceptionRaised; }
bool RunEnding() { return EndExceptionRaised() || (gProcess.runInProgress && sRunEscapes); }

void EndRunFromPass() {
    // A Quit still to come ends the run (exit code 1 after an unhandled
    // exception, else 0) and raises; one made already (in an Action, or in
    // the UnhandledException event, which does not unwind) still needs its
    // EndException here.
    if (!gProcess.quitting) {
        QuitApplication(0, true);
        return;
    }
    sEndExceptionRaised = true;
    sEndExceptionOnMain = true;
    RaiseNamedException("EndException");
}

namespace {
// On the main thread, switched back to after a language thread ended the
// run: the other threads go, then its code unwinds with an EndException as
// for an escape in a pass, and the exit code is 0 unless a Quit fixed it.
void UnwindMainThread() {
    KillOtherThreads();
    EndRunFromPass();
}
}  // namespace

bool EndRunIfEscaped(ThreadContext *thread) {
    bool escaped = thread->runEscaped;
    thread->runEscaped = false;
    // Only the first thread to end the run asks the main thread to unwind.
    if (!escaped || !gProcess.runInProgress || (EndExceptionRaised() && sEndExceptionOnMain) ||
        MainThreadContext()->killRequested)
        return false;
    EndRunOnMainThread(UnwindMainThread);
    return true;
}

void QuitApplication(int32_t exitCode, bool endRunning) {
    gProcess.exitCodeFixed = true;
    if (gProcess.quitting) return;
    gProcess.quitting = true;
    // The first quit fixes the exit code; after an unhandled exception
    // broke the run off, that is the failure's 1.
    if (gRunFailed) exitCode = 1;
    if (gProcess.application) SetApplicationExitCode(exitCode);
    if (IsServiceApplication(gProcess.application)) {
        reinterpret_cast<ServiceAppObject *>(gProcess.application)->status.win32ExitCode = uint32_t(exitCode);
        ServiceStop(false);
    }
    if (!gProcess.inUnhandledHandler && endRunning) {
        KillOtherThreads();
        sEndExceptionRaised = true;
        // A Quit in a language thread ends that thread's code here; the
        // main thread, still in Run, unwinds when the thread's body ends
        // (as after an escape), or the program would go on after Quit.
        sEndExceptionOnMain = CurrentThreadContext() == MainThreadContext();
        if (!sEndExceptionOnMain) CurrentThreadContext()->runEscaped = true;
        RaiseNamedException("EndException");
    }
    gProcess.reportSuppressed = true;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RegisterConsoleClasses() {
    RegisterIntrinsicClass(PollableDescriptor());
    RegisterIntrinsicClass(ReadableDescriptor());
    RegisterIntrinsicClass(WriteableDescriptor());
    RegisterIntrinsicClass(ConsoleApplicationDescriptor());
    RegisterIntrinsicClass(ServiceApplicationDescriptor());
    RegisterIntrinsicClass(StandardInputStreamDescriptor());
    RegisterIntrinsicClass(StandardOutputStreamDescriptor());
}

// Creating an instance makes it the application object; the registration
// holds a reference, so the object outlives its creator's reference.
void ConsoleApplicationInitializer(VexaObject *app) {
    if (!app) return;
    AsApp(app)->exitCode = 0;
    VexaObject *previous = gProcess.application;
    RuntimeLockObject(app);
    gProcess.application = app;
    gProcess.exitCode = 0;
    if (previous != app) RuntimeUnlockObject(previous);
}

int32_t RuntimeRegisterConsoleAppObject(VexaObject *app, int32_t isService) {
    if (app) {
        VexaObject *previous = gProcess.application;
        RuntimeLockObject(app);
        RuntimeLockObject(app);
        gProcess.application = app;
        RuntimeUnlockObject(previous);
    } else {
        // The creation reference stays with the registration.
        ObjectDefinition *defn = isService ? ServiceApplicationDescriptor() : ConsoleApplicationDescriptor();
        RuntimeNewObject(ConvertDefinition(defn));
    }
    gProcess.exitCode = gProcess.application ? AsApp(gProcess.application)->exitCode : 0;
    return isService ? StartServiceDispatcher() : 0;
}

void RuntimeRun(void) {
    if (gProcess.runCalled) return;
    gProcess.runCalled = true;
    gProcess.runInProgress = true;
    sRunEscapes = false;
    sRecordedExitCode = 0;
    GuardedCall(RunSequence);
    QuitApplication(sRecordedExitCode, true);
    gProcess.runInProgress = false;
    if (gProcess.socketLibraryBound && gWinsock.WSACleanup)
        reinterpret_cast<int(__stdcall *)()>(gWinsock.WSACleanup)();
}

void ApplicationQuit(int32_t exitCode, int32_t endRunning) { QuitApplication(exitCode, endRunning != 0); }

void VX_ApplicationQuit(int32_t exitCode) { QuitApplication(exitCode, true); }

int32_t DaemonizeApp(VexaObject *) { return 1; }

int32_t AppIntegerVersionStuffGetter(VexaObject *, uint32_t selector) {
    struct Row {
        uint32_t selector;
        const char16_t *key;
        int field;  // of a dotted version; -1: the stage code of the text
    };
    static constexpr Row kRows[] = {
        {kMajorVersion, u"FileVersion", 0},      {kMinorVersion, u"FileVersion", 1},
        {kBugVersion, u"FileVersion", 2},        {kNonReleaseVersion, u"FileVersion", 3},
        {kStageCode, u"Release", -1},
    };
    for (const Row &row : kRows) {
        if (row.selector != selector) continue;
        std::string text = VersionText(row.key);
        return row.field < 0 ? StageCodeForRelease(text) : VersionNumberField(text, row.field);
    }
    return -1;  // RegionCode, and any other selector
}

// A FolderItem for the executable.  FolderItem sits on a floor above this
// one, so it is reached through the export table by name.
VexaObject *AppFolderItemGetter(VexaObject *, uint32_t) {
    using PathToItem = VexaObject *(*)(VexaString *path, int32_t pathMode);
    auto make = reinterpret_cast<PathToItem>(LookupEntryPoint("RuntimeGetTrueFolderItem"));
    std::u16string path = platform::ExecutablePath();
    if (!make || path.empty()) return nullptr;
    StringRef text(StringCreateWide(reinterpret_cast<const uint16_t *>(path.data()), uint32_t(path.size())));
    return make(text.get(), 0);  // a native path
}

VexaString *AppStringVersionStuffGetter(VexaObject *, uint32_t selector) {
    static const char16_t *const kKeys[] = {u"ProductVersion", u"LegalCopyright", u"FileDescription"};
    if (selector >= sizeof kKeys / sizeof kKeys[0]) return nullptr;
    std::string text = VersionText(kKeys[selector]);
    return StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8);
}

int32_t RuntimeTicks(void) { return Tick60Clock(); }

double RuntimeMicroseconds(void) {
    static int64_t frequency = platform::PerformanceFrequency();
    if (frequency <= 0) return 0.0;
    return double(platform::PerformanceCounter()) / double(frequency) * 1000000.0;
}

void RuntimeBeep(void) { platform::Beep(); }

void lineTrace(VexaString *s) {
    if (!sTraceLog) sTraceLog = new TraceLog;
    sTraceLog->write(s);
}

}  // extern "C"
