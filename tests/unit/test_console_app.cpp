// The console application's own rules, away from a real console: input
// line splitting on scripted input, the console write rules, the quit
// operation's flags, the poll list, version values and the service's
// control handling with its status reports recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console_app.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "object/objects_api.h"
#include "object_test_support.h"
#include "process/state.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::ClassNamed;

namespace {

// Copies a string by its stored length, so embedded zero bytes and bytes that are not UTF-8
// survive the comparison.
std::string Bytes(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// ---- input ---------------------------------------------------------------

std::string gInput;
// Read position in gInput. SetUp resets it for each case.
size_t gInputAt;
bool gReady;  // whether the byte after a carriage return is already there

// Returns the next byte as 0 to 255, or -1 at the end of input. The unsigned char cast keeps a
// 0xFF byte apart from -1.
int ScriptedByte() { return gInputAt < gInput.size() ? (unsigned char)gInput[gInputAt++] : -1; }
bool ScriptedReady() { return gReady; }
uint32_t gInputEncoding = VEXA_ENC_UTF8;
uint32_t ScriptedEncoding() { return gInputEncoding; }
// The three callbacks the reader calls instead of the real input; InputLines installs them before
// each test.
const InputSource kScripted = {ScriptedByte, ScriptedReady, ScriptedEncoding};

class InputLines : public testing::Test {
protected:
    // Clearing the held-back byte matters because a case ending in a carriage return can leave one
    // behind for the next case.
    void SetUp() override {
        SetInputSourceForTesting(&kScripted);
        ClearHeldBackByteForTesting();
        gInputAt = 0;
        gReady = true;
    }
    // Passing nullptr uninstalls the scripted source, and the held-back byte is cleared again so
    // no later test sees it.
    void TearDown() override {
        SetInputSourceForTesting(nullptr);
        ClearHeldBackByteForTesting();
    }
    // Each ReadInputLine result belongs to the caller, so it is copied out and then unlocked. A
    // read past the end of input gives an empty line, not a failure.
    static std::vector<std::string> Lines(int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            VexaString *line = ReadInputLine();
            lines.push_back(Bytes(line));
            RuntimeUnlockString(line);
        }
        return lines;
    }
};

TEST_F(InputLines, LineEndsAndDroppedBytes) {
    // Each case lists the lines expected from as many reads as the vector holds. For example,
    // "tail" reads as "tail" and then "", because the end of input ends the last line and a
    // further read is empty.
    const struct {
        const char *name;
        std::string input;
        bool ready;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF is one line end", std::string("ab\r\ncd\n"), true, {"ab", "cd", ""}},
        {"CR holds the next byte back", std::string("ab\rcd\n"), true, {"ab", "cd", ""}},
        {"LF alone", std::string("ab\n\ncd"), true, {"ab", "", "cd"}},
        {"zero byte ends a line", std::string("ab\0cd\n", 6), true, {"ab", "cd"}},
        {"0xFF is dropped", std::string("a\xff" "b\n"), true, {"ab"}},
        {"CR at the end of input", std::string("ab\r"), true, {"ab", ""}},
        {"CR on a pipe with nothing waiting leaves the LF", std::string("ab\r\ncd\n"), false, {"ab", "", "cd"}},
        {"end of input ends the last line", std::string("tail"), true, {"tail", ""}},
    };
    // The fixture's SetUp runs once per TEST_F, so it is called again here to reset the position,
    // the ready flag and the held-back byte between cases. In "CR holds the next byte back", the
    // reader takes 'c' after the CR to look for an LF, holds it back, and the next line starts
    // with it. When ready is false, the reader does not look past the CR, so the following LF ends
    // an empty line.
    for (const auto &c : cases) {
        SetUp();
        gInput = c.input;
        gReady = c.ready;
        EXPECT_EQ(Lines(int(c.lines.size())), c.lines) << c.name;
    }
}

// Tagging rules traced by the cases: all bytes below 0x80 give ASCII; valid UTF-8 read from UTF-8
// input gives UTF-8; a code page input keeps its own tag; and UTF-8 input that fails to decode,
// whether a lone high byte, a cut sequence or an encoded surrogate, falls back to the system
// encoding.
TEST_F(InputLines, LinesAreTaggedWithTheInputEncoding) {
    // A code page is written here as its number minus 0x10000 in 32 bits, so 1252 becomes
    // 0xFFFF04E4. The same form is used for 850 below.
    const uint32_t latin1 = 1252 - 0x10000u;
    const struct {
        const char *name;
        std::string input;
        uint32_t inputEncoding;
        uint32_t tag;
    } cases[] = {
        {"7-bit text is ASCII", "plain\n", VEXA_ENC_UTF8, VEXA_ENC_ASCII},
        {"UTF-8 input", "Caf\xc3\xa9 \xe2\x9c\x93\n", VEXA_ENC_UTF8, VEXA_ENC_UTF8},
        {"a code page's input", "Caf\xe9\n", latin1, latin1},
        {"bytes that are no UTF-8 keep the system encoding", "Caf\xe9\n", VEXA_ENC_UTF8, SystemEncoding()},
        {"a cut UTF-8 sequence is no UTF-8", "ab\xe2\x9c\n", VEXA_ENC_UTF8, SystemEncoding()},
        {"an encoded surrogate is no UTF-8", "\xed\xa0\x80\n", VEXA_ENC_UTF8, SystemEncoding()},
    };
    for (const auto &c : cases) {
        SetUp();
        gInput = c.input;
        gInputEncoding = c.inputEncoding;
        VexaString *line = ReadInputLine();
        // Each input is a single line and the result carries no line end, so appending "\n" must
        // give back the whole input byte for byte.
        EXPECT_EQ(Bytes(line) + "\n", c.input) << c.name;
        EXPECT_EQ(line->encoding, c.tag) << c.name;
        RuntimeUnlockString(line);
    }
    // gInputEncoding is global and SetUp does not reset it, so it is put back to UTF-8 for later
    // tests.
    gInputEncoding = VEXA_ENC_UTF8;
}

// A code page of 0 stands for a stream that is not a console. In that case the locale decides
// between UTF-8 and the system encoding passed in. A console reports its own page, and 65001 maps
// to UTF-8 whatever the locale.
TEST(ConsoleEncoding, ChosenByStreamAndLocale) {
    const uint32_t system = 1252 - 0x10000u;
    const struct {
        const char *name;
        uint32_t consoleCodePage;
        bool utf8Locale;
        uint32_t encoding;
    } cases[] = {
        {"a console: its code page", 850, true, 850 - 0x10000u},
        {"a console in UTF-8", 65001, false, VEXA_ENC_UTF8},
        {"a pipe under a UTF-8 locale", 0, true, VEXA_ENC_UTF8},
        {"a pipe under another locale: the system encoding", 0, false, system},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChooseStreamEncoding(c.consoleCodePage, c.utf8Locale, system), c.encoding) << c.name;
}

// "x\ryz!": after the CR the reader takes 'y' to look for an LF and holds it back.
// ReadInputBytes(2) then yields the held-back byte plus two fresh ones, three bytes in all, so the
// count excludes the held-back byte.
TEST_F(InputLines, LinesAreAsciiAndReadStartsWithTheHeldBackByte) {
    gInput = "x\ryz!";
    VexaString *line = ReadInputLine();
    EXPECT_EQ(Bytes(line), "x");
    EXPECT_EQ(line->encoding, VEXA_ENC_ASCII);
    RuntimeUnlockString(line);
    VexaString *two = ReadInputBytes(2, VEXA_ENC_UTF8);  // y was held back: y, then two more
    EXPECT_EQ(Bytes(two), "yz!");
    EXPECT_EQ(two->encoding, VEXA_ENC_UTF8);
    RuntimeUnlockString(two);
    // At the end of input the read returns nullptr, so there is nothing to unlock.
    VexaString *rest = ReadInputBytes(5, VEXA_ENC_ASCII);
    EXPECT_EQ(rest, nullptr) << "nothing left";
}

// ---- console write rules ------------------------------------------------------

TEST(ConsoleWrite, BytesByEncoding) {
    const uint32_t latin1 = 1252 - 0x10000u;
    const uint16_t units[] = {'h', 'i'};
    const uint16_t check[] = {'o', 'k', ' ', 0x2713};
    // Traced cases: a null string writes nothing. ASCII-tagged bytes pass unchanged even when they
    // are high bytes. 7-bit text in a byte encoding is not converted. UTF-16 text is always
    // converted. UTF-8 and code page text are converted only when the console's encoding differs.
    const struct {
        const char *name;
        VexaString *s;
        uint32_t console;
        std::string bytes;
    } cases[] = {
        {"empty", nullptr, VEXA_ENC_UTF8, ""},
        {"ASCII-tagged bytes go out unchanged", StringCreate("\xe9t\xe9", 3, VEXA_ENC_ASCII), latin1, "\xe9t\xe9"},
        {"7-bit text in any byte encoding is not converted", StringCreate("plain", 5, VEXA_ENC_UNKNOWN), latin1,
         "plain"},
        {"UTF-16 is converted even when 7-bit", StringCreateWide(units, 2), latin1, "hi"},
        {"UTF-8 text to a code page", StringCreate("caf\xc3\xa9", 5, VEXA_ENC_UTF8), latin1, "caf\xe9"},
        {"UTF-8 text to a UTF-8 console as it is", StringCreate("caf\xc3\xa9", 5, VEXA_ENC_UTF8), VEXA_ENC_UTF8,
         "caf\xc3\xa9"},
        {"a code page's text to UTF-8", StringCreate("caf\xe9", 4, latin1), VEXA_ENC_UTF8, "caf\xc3\xa9"},
        {"UTF-16 beyond Latin-1 to UTF-8", StringCreateWide(check, 4), VEXA_ENC_UTF8, "ok \xe2\x9c\x93"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ConsoleBytes(c.s, c.console), c.bytes) << c.name;
        // Each case's string is made in the initializer above and released once its check is done.
        RuntimeUnlockString(c.s);
    }
}

// ---- application state ------------------------------------------------------------

// Saves the process state an application test changes and restores it.
class AppState : public testing::Test {
protected:
    // gProcess is copied whole, then the fields these tests depend on are cleared, so each test
    // starts with no application registered and no quit in progress.
    void SetUp() override {
        saved_ = gProcess;
        savedHook_ = gUnhandledExceptionHook;
        gProcess.application = nullptr;
        gProcess.quitting = gProcess.exitCodeFixed = gProcess.reportSuppressed = false;
        gProcess.inUnhandledHandler = false;
        gProcess.exitCode = 0;
        savedRunFailed_ = gRunFailed;
        gRunFailed = false;
    }
    // The registered application is read before gProcess is restored. Restoring first would
    // overwrite the pointer, and the registration's reference would never be dropped.
    void TearDown() override {
        VexaObject *app = gProcess.application;
        gProcess = saved_;
        gRunFailed = savedRunFailed_;
        gUnhandledExceptionHook = savedHook_;
        RuntimeUnlockObject(app);
    }
    ProcessState saved_{};
    bool savedRunFailed_ = false;
    UnhandledExceptionHook savedHook_ = nullptr;
};

// Creating a ConsoleApplication registers it, and the registration holds a reference (count 2). A
// second object takes the slot and the first drops back to 1. With no quit, RuntimeExit returns 0.
TEST_F(AppState, CreatingAnInstanceRegistersIt) {
    VexaObject *first = RuntimeNewObject(ClassNamed("ConsoleApplication"));
    EXPECT_EQ(gProcess.application, first);
    EXPECT_EQ(first->refCount, 2) << "the registration holds a reference";
    VexaObject *second = RuntimeNewObject(ClassNamed("ConsoleApplication"));
    EXPECT_EQ(gProcess.application, second);
    EXPECT_EQ(first->refCount, 1) << "the previous object lost the registration's reference";
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
    EXPECT_EQ(RuntimeExit(), 0);
}

// Passing nullptr makes and registers a plain ConsoleApplication, not a service. Registering an
// object that already exists adds two references, so mine goes from 1 to 3.
TEST_F(AppState, RegisteringNullMakesAnObjectOfTheKindAsked) {
    EXPECT_EQ(RuntimeRegisterConsoleAppObject(nullptr, 0), 0);
    ASSERT_NE(gProcess.application, nullptr);
    EXPECT_EQ(RuntimeClassOf(gProcess.application), ClassNamed("ConsoleApplication"));
    EXPECT_FALSE(IsServiceApplication(gProcess.application));

    VexaObject *mine = RuntimeNewObject(ClassNamed("ConsoleApplication"));
    RuntimeRegisterConsoleAppObject(mine, 0);
    EXPECT_EQ(gProcess.application, mine);
    EXPECT_EQ(mine->refCount, 1 + 2) << "creation, and two from the registration";
    RuntimeUnlockObject(mine);
    RuntimeUnlockObject(mine);  // the second registration reference; the slot's is TearDown's
}

TEST_F(AppState, RunWithoutAnApplicationObjectReportsAndExitsZero) {
    // SetUp does not reset runCalled, so it is cleared here to let the first Run go through.
    gProcess.runCalled = false;
    // A no-op hook, so whatever the failed Run passes to the unhandled-exception hook goes
    // nowhere.
    gUnhandledExceptionHook = [](VexaObject *) {};
    std::string out = vexa_test::CapturedStdout([] { RuntimeRun(); });
    EXPECT_EQ(out, vexa_test::ExpectedAssertion("Common/ConsoleApplication", 495, "app",
                                                "Trying to call the Run event before making the console "
                                                "application object."));
    EXPECT_FALSE(gProcess.runInProgress);
    EXPECT_EQ(vexa_test::CapturedStdout([] { RuntimeRun(); }), "") << "Run runs once per process";
}

// The first quit raises EndException (seen on stderr), fixes exit code 3 and sets quitting and
// reportSuppressed. A later quit with 9 neither raises nor replaces the code.
TEST_F(AppState, FirstQuitFixesTheExitCode) {
    VexaObject *app = RuntimeNewObject(ClassNamed("ConsoleApplication"));
    // The registration's reference keeps the object alive after this unlock, and TearDown drops
    // that reference.
    RuntimeUnlockObject(app);
    std::string raised = vexa_test::CapturedStderr([] { QuitApplication(3, true); });
    EXPECT_EQ(raised, "EndException raised\n");
    EXPECT_EQ(RuntimeExit(), 3);
    EXPECT_TRUE(gProcess.exitCodeFixed && gProcess.quitting && gProcess.reportSuppressed);
    raised = vexa_test::CapturedStderr([] { QuitApplication(9, true); });
    EXPECT_EQ(raised, "") << "a second quit neither raises";
    EXPECT_EQ(RuntimeExit(), 3) << "nor changes the code";
}

// Inside the unhandled-exception handler, a quit records the code but raises nothing, so nothing
// unwinds out of the handler.
TEST_F(AppState, QuitInsideTheUnhandledHandlerDoesNotUnwind) {
    VexaObject *app = RuntimeNewObject(ClassNamed("ConsoleApplication"));
    RuntimeUnlockObject(app);
    gProcess.inUnhandledHandler = true;
    EXPECT_EQ(vexa_test::CapturedStderr([] { QuitApplication(4, true); }), "");
    EXPECT_EQ(RuntimeExit(), 4);
}

// ---- poll list --------------------------------------------------------------

std::string gPolls;
// Probes indexed by id, so a probe's removes field can name the probe it takes out of the list.
VexaObject *gProbes[3];

// The header comes first so the VexaObject pointer from RuntimeNewObject can be cast to a probe;
// SetUp sets the class's objectSize to this struct's size.
struct ProbeObject {
    VexaObject header;
    int32_t id;
    int32_t removes;  // index of the probe this one removes, or -1
};

// The single _Pollable method. It logs 'A' plus the probe's id and, if removes is set, takes that
// probe out of the list in the middle of the pass.
void Poll(VexaObject *self) {
    auto *p = reinterpret_cast<ProbeObject *>(self);
    gPolls += char('A' + p->id);
    if (p->removes >= 0) ApplicationRemovePollableObject(nullptr, gProbes[p->removes]);
}

class PollList : public testing::Test {
protected:
    // Builds a class with one interface entry for _Pollable whose one-slot method table is
    // methods_, which points at Poll.
    void SetUp() override {
        ClearPollListForTesting();
        gPolls.clear();
        cls_ = RuntimeNewClass(nullptr, 0, 1, 0, 0, 0);
        cls_->name = StringFromCString("UtProbe");
        cls_->objectSize = sizeof(ProbeObject);
        cls_->interfaces[0].iface = ClassNamed("_Pollable");
        cls_->interfaces[0].methodCount = 1;
        cls_->interfaces[0].methods = methods_;
    }
    void TearDown() override {
        ClearPollListForTesting();
        for (VexaObject *p : gProbes) RuntimeUnlockObject(p);
        // methods_ is an array inside the fixture, not a heap block; the class's pointer to it is
        // cleared before the class is destroyed.
        cls_->interfaces[0].methods = nullptr;
        RuntimeDestroyClass(cls_);
    }
    // Makes probes A, B and C in that order and registers each, which adds a reference (count 2,
    // checked below).
    void MakeProbes(int removerOf0, int removerOf1, int removerOf2) {
        const int removes[3] = {removerOf0, removerOf1, removerOf2};
        for (int i = 0; i < 3; ++i) {
            auto *p = reinterpret_cast<ProbeObject *>(RuntimeNewObject(cls_));
            p->id = i;
            p->removes = removes[i];
            gProbes[i] = &p->header;
            ApplicationAddPollableObject(nullptr, gProbes[i]);
        }
    }
    VexaClassDefinition *cls_ = nullptr;
    void *methods_[1] = {reinterpret_cast<void *>(&Poll)};
};

// Passes run newest first, C then B then A. A probe removed during a pass before its turn is
// skipped; one removed after its turn is polled this pass and missing from the next. When B
// removes itself, the pass still goes on to A.
TEST_F(PollList, NewestFirstWithRemovalsDuringThePass) {
    const struct {
        const char *name;
        int removes[3];
        const char *firstPass;
        const char *secondPass;
    } cases[] = {
        {"no removal", {-1, -1, -1}, "CBA", "CBA"},
        {"B removes itself: the pass goes on with A", {-1, 1, -1}, "CBA", "CA"},
        {"C removes A before A's turn", {-1, -1, 0}, "CB", "CB"},
        {"A removes C after C's turn", {2, -1, -1}, "CBA", "BA"},
    };
    for (const auto &c : cases) {
        // Tearing down and setting up again gives each case an empty list, a new class and fresh
        // probes, dropping the previous case's probes.
        TearDown();
        SetUp();
        MakeProbes(c.removes[0], c.removes[1], c.removes[2]);
        PollObjects();
        EXPECT_EQ(gPolls, c.firstPass) << c.name;
        gPolls.clear();
        PollObjects();
        EXPECT_EQ(gPolls, c.secondPass) << c.name;
    }
}

// A second registration of A puts it at the head again, so one pass gives "ACBA". A single removal
// takes out every entry of A and drops each of their references: refCount goes back to 1 and two
// entries remain. A null object reports a "base" failure on stdout and leaves the list unchanged.
TEST_F(PollList, ReferencesAndDoubleRegistration) {
    MakeProbes(-1, -1, -1);
    EXPECT_EQ(gProbes[0]->refCount, 2);
    ApplicationAddPollableObject(nullptr, gProbes[0]);
    PollObjects();
    EXPECT_EQ(gPolls, "ACBA") << "registered twice, polled twice";
    ApplicationRemovePollableObject(nullptr, gProbes[0]);
    EXPECT_EQ(gProbes[0]->refCount, 1) << "every holder of the object goes";
    EXPECT_EQ(PollListCount(), 2);
    testing::internal::CaptureStdout();
    ApplicationAddPollableObject(nullptr, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failure Condition: base"), std::string::npos);
    EXPECT_EQ(PollListCount(), 2);
}

// ---- version values ------------------------------------------------------------

TEST(VersionValues, FieldsAndStageCodes) {
    // Fields are separated by dots and counted from 0. A missing field, an empty string or a field
    // that does not start with a digit reads as 0. " 7 .x" reads 7, because surrounding spaces are
    // passed over.
    const struct {
        const char *version;
        int index;
        int32_t value;
    } fields[] = {
        {"5.2.1.40", 0, 5}, {"5.2.1.40", 3, 40}, {"5.2", 2, 0}, {" 7 .x", 0, 7}, {"", 0, 0}, {"1.beta", 1, 0},
    };
    for (const auto &f : fields) EXPECT_EQ(VersionNumberField(f.version, f.index), f.value) << f.version << " " << f.index;
    // The stage names match without regard to case: development 0, alpha 1, beta 2, final 3. Any
    // other text, or an empty string, gives -1.
    const struct {
        const char *release;
        int32_t code;
    } stages[] = {{"development", 0}, {"ALPHA", 1}, {"Beta", 2}, {"final", 3}, {"Release", -1}, {"", -1}};
    for (const auto &s : stages) EXPECT_EQ(StageCodeForRelease(s.release), s.code) << s.release;
}

// ---- service control ------------------------------------------------------------------

std::vector<uint32_t> gStates;
std::vector<uint32_t> gExitCodes;
std::string gEvents;

// Stands in for the real status reporter, recording each report's state and exit code in call
// order.
void RecordStatus(const platform::ServiceStatus &status) {
    gStates.push_back(status.currentState);
    gExitCodes.push_back(status.win32ExitCode);
}
// Logs the flag passed to Stop, so the tests can tell which control codes pass true.
void OnStop(VexaObject *, int32_t shuttingDown) { gEvents += shuttingDown ? "S(true)" : "S(false)"; }
void OnPause(VexaObject *) { gEvents += "P"; }
void OnResume(VexaObject *) { gEvents += "R"; }

class ServiceControlTest : public AppState {
protected:
    // Creates the ServiceApplication and installs the three handlers as instance events. State 4
    // is then set and the recordings cleared, so every test starts from the same reported state
    // with nothing logged.
    void SetUp() override {
        AppState::SetUp();
        SetServiceStatusReporterForTesting(RecordStatus);
        VexaObject *app = RuntimeNewObject(ClassNamed("ServiceApplication"));
        // The registration's reference keeps the service alive after this unlock.
        RuntimeUnlockObject(app);
        for (auto [name, handler] : {std::pair<const char *, void *>{"Stop", reinterpret_cast<void *>(&OnStop)},
                                     {"Pause", reinterpret_cast<void *>(&OnPause)},
                                     {"Resume", reinterpret_cast<void *>(&OnResume)}}) {
            VexaString *event = StringFromCString(name);
            RuntimeInstallInstanceEventHandler(app, event, handler);
            RuntimeUnlockString(event);
        }
        service()->status.currentState = 4;
        gStates.clear();
        gExitCodes.clear();
        gEvents.clear();
    }
    void TearDown() override {
        SetServiceStatusReporterForTesting(nullptr);
        AppState::TearDown();
    }
    // Valid only while the registered application is a ServiceApplication, which SetUp ensures.
    ServiceAppObject *service() { return reinterpret_cast<ServiceAppObject *>(gProcess.application); }
};

// Traced cases: code 1 reports 3 then 1 and fires Stop with false. Code 5 does the same but passes
// true. Code 2 reports 6 then 7 and fires Pause. Code 3 reports 5 then 4 and fires Resume. Code 4
// reports the current state unchanged. Codes 0, 6 and 128 report and fire nothing.
TEST_F(ServiceControlTest, ControlCodes) {
    const struct {
        uint32_t code;
        std::vector<uint32_t> states;
        const char *events;
    } cases[] = {
        {1, {3, 1}, "S(false)"},
        {2, {6, 7}, "P"},
        {3, {5, 4}, "R"},
        {4, {4}, ""},  // interrogate: the status as it stands
        {5, {3, 1}, "S(true)"},
        {0, {}, ""},
        {6, {}, ""},
        {128, {}, ""},
    };
    for (const auto &c : cases) {
        // A stop leaves the state at 1, so each case starts again from 4 with empty recordings.
        service()->status.currentState = 4;
        gStates.clear();
        gEvents.clear();
        ServiceControl(c.code);
        EXPECT_EQ(gStates, c.states) << "code " << c.code;
        EXPECT_EQ(gEvents, c.events) << "code " << c.code;
    }
}

// For a service, a quit also fires Stop with false and reports 3 then 1. The last report carries
// the quit code 2 as its exit code.
TEST_F(ServiceControlTest, QuitReportsStoppedWithTheQuitCode) {
    std::string raised = vexa_test::CapturedStderr([] { QuitApplication(2, true); });
    EXPECT_EQ(raised, "EndException raised\n");
    EXPECT_EQ(gEvents, "S(false)");
    EXPECT_EQ(gStates, (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(gExitCodes.back(), 2u);
    EXPECT_EQ(RuntimeExit(), 2);
}

TEST_F(ServiceControlTest, NoApplicationObjectIsReported) {
    VexaObject *app = gProcess.application;
    gProcess.application = nullptr;
    testing::internal::CaptureStdout();
    ServicePause();
    std::string out = testing::internal::GetCapturedStdout();
    // The application is put back before the checks, so TearDown still finds it and releases it.
    gProcess.application = app;
    EXPECT_EQ(out, vexa_test::ExpectedAssertion("Common/ConsoleApplication", 719, "obj"));
    EXPECT_TRUE(gStates.empty());
}

}  // namespace
