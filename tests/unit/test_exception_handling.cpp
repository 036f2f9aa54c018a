// Raising inside the runtime's own exception frame (GuardedCall), the
// unhandled-exception hook with its report and flags, and the exception
// object's members.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "errors/exception_classes.h"
#include "app/unhandled_exception.h"
#include "errors/exceptions.h"
#include "object/raise.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "unit_support.h"
#include "values/arrays_support.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::CapturedStdout;

namespace {

// A new built-in exception of the named class, with an optional message (null when none is given)
// and an error number.
VexaObject *NewException(const char *className, const char *message = nullptr, int32_t number = 0) {
    VexaObject *o = RuntimeNewObject(BuiltinExceptionClass(className));
    auto *e = reinterpret_cast<ExceptionObject *>(o);
    e->message = message ? StringFromCString(message) : nullptr;
    e->errorNumber = number;
    return o;
}

std::string ClassOf(VexaObject *o) { return o ? StringBytes(RuntimeClassOf(o)->name) : "(null)"; }

// Flushing before and after keeps earlier buffered output out of the capture and puts all of the
// action's output inside it.
template <class Action>
std::string CapturedStderr(Action action) {
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    action();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// Records what reaches the unhandled-exception hook; restores the hooks,
// flags and report state it found.
class Raising : public testing::Test {
protected:
    // Static because the hook is a plain function pointer with no context.
    static std::vector<std::string> seen;
    static std::vector<int32_t> refsSeen;
    static VexaObject *toRaise;

    // Records the reference count at the moment the hook runs, along with the class name.
    static void Record(VexaObject *e) {
        seen.push_back(ClassOf(e));
        refsSeen.push_back(e ? e->refCount : 0);
    }
    // GuardedCall takes a function with no arguments, so the exception to raise goes through
    // toRaise.
    static void RaiseIt() { RuntimeRaiseException(toRaise); }

    void SetUp() override {
        // Each test may change the hooks, the process state and the failure flag, and TearDown
        // puts all of them back.
        savedHook = gUnhandledExceptionHook;
        savedProcess = gProcess;
        savedRunFailed = gRunFailed;
        gUnhandledExceptionHook = Record;
        seen.clear();
        refsSeen.clear();
    }
    void TearDown() override {
        gUnhandledExceptionHook = savedHook;
        // The raised hook is always reset to null, not restored, since SetUp does not save it.
        gExceptionRaisedHook = nullptr;
        gProcess = savedProcess;
        gRunFailed = savedRunFailed;
    }

    UnhandledExceptionHook savedHook = nullptr;
    ProcessState savedProcess{};
    bool savedRunFailed = false;
};
std::vector<std::string> Raising::seen;
std::vector<int32_t> Raising::refsSeen;
VexaObject *Raising::toRaise;

TEST_F(Raising, GuardedCallHandsAnEscapingExceptionToTheHook) {
    toRaise = NewException("KeyNotFoundException");
    GuardedCall(RaiseIt);
    ASSERT_EQ(seen, std::vector<std::string>{"KeyNotFoundException"});
    EXPECT_EQ(refsSeen[0], 2);       // ours and the handler's local
    EXPECT_EQ(toRaise->refCount, 1);  // the local's reference is dropped
    RuntimeUnlockObject(toRaise);

    // Static so that the captureless lambda below can use it and still convert to a function
    // pointer.
    static int ran;
    ran = 0;
    GuardedCall([] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(seen.size() == 1) << "a routine that returns normally reaches no hook";
}

TEST_F(Raising, RuntimeRaisesReachTheGuardedCall) {
    // A null class makes RuntimeNewObject raise NilObjectException.
    GuardedCall([] { RuntimeNewObject(nullptr); });
    GuardedCall([] { RaiseOutOfBoundsException(); });
    GuardedCall([] { RaiseNamedException("TypeMismatchException", StringFromCString("m"), 3); });
    EXPECT_EQ(seen, (std::vector<std::string>{"NilObjectException", "OutOfBoundsException",
                                              "TypeMismatchException"}));
}

TEST_F(Raising, NullRaisesNothing) {
    // With no GuardedCall around them, these calls must simply return for the test to go on.
    RuntimeRaiseException(nullptr);
    RuntimeReraiseException(nullptr);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Raising, RaisedHookSeesRaisesButNotReraises) {
    static int raisedCalls;
    raisedCalls = 0;
    gExceptionRaisedHook = [](VexaObject *) { ++raisedCalls; };
    toRaise = NewException("EndException");
    GuardedCall(RaiseIt);
    // A reraise reaches the unhandled hook but not the raised hook, so raisedCalls stays 1 while
    // seen has 2 entries.
    GuardedCall([] { RuntimeReraiseException(toRaise); });
    EXPECT_EQ(raisedCalls, 1);
    EXPECT_EQ(seen.size(), 2u);
    RuntimeUnlockObject(toRaise);
}

TEST_F(Raising, WithoutAHookTheAssertionReportIsPrinted) {
    // With no hook installed, the unhandled exception prints an assertion report to stdout.
    gUnhandledExceptionHook = nullptr;
    VexaObject *e = NewException("KeyNotFoundException");
    EXPECT_EQ(CapturedStdout([&] { RuntimeUnhandledException(e); }),
              vexa_test::ExpectedAssertion("Common/Object Model/RuntimeExceptionFoundation", 0, "0"));
    RuntimeUnlockObject(e);
}

TEST_F(Raising, FunctionNotFoundMessage) {
    static std::string message;
    gUnhandledExceptionHook = [](VexaObject *e) {
        message = StringBytes(reinterpret_cast<ExceptionObject *>(e)->message);
    };
    GuardedCall([] {
        VexaString *f = StringFromCString("Frob");
        VexaString *l = StringFromCString("frob.dll");
        RuntimeRaiseFunctionNotFoundException(f, l);
        RuntimeUnlockString(f);
        RuntimeUnlockString(l);
    });
    // The message has the form "Could not load <function> from <library>".
    EXPECT_EQ(message, "Could not load Frob from frob.dll");
}

TEST_F(Raising, StackRecordIsEmptiedAtEachRaise) {
    // No image is loaded here, so no frame names a routine.
    toRaise = NewException("KeyNotFoundException");
    auto *e = reinterpret_cast<ExceptionObject *>(toRaise);
    ASSERT_NE(e->stack, nullptr) << "the initializer makes the array";
    // An upper bound of -1 means an empty array.
    EXPECT_EQ(StringArrayUpperBound(e->stack), -1);
    VexaString *stale = StringFromCString("Stale");
    StringArrayAppend(e->stack, stale);
    RuntimeUnlockString(stale);
    // The raise clears the stale entry, and with no image loaded nothing is added in its place.
    GuardedCall(RaiseIt);
    EXPECT_EQ(StringArrayUpperBound(e->stack), -1);

    // The same array comes back with a new reference, so its count is 2.
    VexaObject *stack = RuntimeExceptionStack(toRaise);
    EXPECT_EQ(stack, e->stack);
    EXPECT_EQ(stack->refCount, 2);
    RuntimeUnlockObject(stack);
    RuntimeUnlockObject(toRaise);
    EXPECT_EQ(RuntimeExceptionStack(nullptr), nullptr);
}

struct ReportCase {
    const char *className;
    const char *message;
    int32_t number;
    std::vector<const char *> stack;  // innermost first
    const char *expected;
};

// A null message prints an empty message line. "Exception Raised In:" appears only when the stack
// has entries, and uses the first one. EndException produces no report text at all.
TEST_F(Raising, ReportText) {
    const ReportCase cases[] = {
        {"NilObjectException", nullptr, 0, {},
         "Exception Message: \nException Error Number: 0\n"
         "An exception of class NilObjectException was not handled.  The application must shut down.\n"},
        {"KeyNotFoundException", "no key", -7, {},
         "Exception Message: no key\nException Error Number: -7\n"
         "An exception of class KeyNotFoundException was not handled.  The application must shut down.\n"},
        // The innermost routine of the stack record, not the outer ones.
        {"OutOfBoundsException", "An index is outside the bounds", 0,
         {"Global.Inner (exc.vxb:2)", "Global.Outer (exc.vxb:9)", "Main (Run event)"},
         "Exception Message: An index is outside the bounds\nException Error Number: 0\n"
         "An exception of class OutOfBoundsException was not handled.  The application must shut down.\n"
         "Exception Raised In: Global.Inner (exc.vxb:2)\n"},
        {"EndException", "bye", 1, {"Global.Inner (exc.vxb:2)"}, ""},
    };
    for (const ReportCase &c : cases) {
        VexaObject *e = NewException(c.className, c.message, c.number);
        for (const char *name : c.stack) {
            VexaString *s = StringFromCString(name);
            StringArrayAppend(reinterpret_cast<ExceptionObject *>(e)->stack, s);
            RuntimeUnlockString(s);
        }
        EXPECT_EQ(UnhandledExceptionReportText(e), c.expected) << c.className;
        RuntimeUnlockObject(e);
    }
}

// Messages of the exceptions the runtime raises itself; one given by the
// raiser stays.
TEST_F(Raising, RuntimeRaisedExceptionsCarryAMessage) {
    struct Case {
        void (*raise)();
        const char *className;
        const char *message;
    };
    const Case cases[] = {
        {[] { RaiseOutOfBoundsException(); }, "OutOfBoundsException", "An index is outside the bounds"},
        {[] { RuntimeNilObject(); }, "NilObjectException", "A Nil object was used where an object is needed"},
        {[] { RaiseNamedException("IllegalCastException"); }, "IllegalCastException",
         "The object is not of the class it is cast to"},
        {[] { RaiseNamedException("KeyNotFoundException", StringFromCString("no key 7")); }, "KeyNotFoundException",
         "no key 7"},
    };
    // The hook locks the exception so it outlives the guarded call, and the loop unlocks it after
    // checking it.
    gUnhandledExceptionHook = [](VexaObject *e) {
        RuntimeLockObject(e);
        toRaise = e;
    };
    for (const Case &c : cases) {
        toRaise = nullptr;
        GuardedCall(c.raise);
        ASSERT_NE(toRaise, nullptr) << c.className;
        EXPECT_EQ(ClassOf(toRaise), c.className);
        auto *e = reinterpret_cast<ExceptionObject *>(toRaise);
        // Compares the exact bytes of the message, using its stored length.
        EXPECT_EQ(std::string(StringBytes(e->message), StringLength(e->message)), c.message);
        RuntimeUnlockObject(toRaise);
    }
}

// An exception nothing handled fails the run (exit code 1) unless a quit
// fixed the code first; the runtime's own End and ThreadEnd do not.
TEST_F(Raising, UnhandledExceptionFailsTheRun) {
    struct Case {
        const char *className;
        bool quitBefore;
        bool fails;
    };
    const Case cases[] = {
        {"NilObjectException", false, true},
        {"NilObjectException", true, false},
        {"EndException", false, false},
        {"ThreadEndException", false, false},
    };
    for (const Case &c : cases) {
        // Each case starts with a clean failure flag and exit code, and sets exitCodeFixed only
        // when a quit is to come first.
        gRunFailed = false;
        gProcess.exitCodeFixed = c.quitBefore;
        gProcess.exitCode = 0;
        VexaObject *e = NewException(c.className);
        // Captured only to keep the printed report out of the test output.
        CapturedStderr([&] { HandleUnhandledException(e); });
        RuntimeUnlockObject(e);
        EXPECT_EQ(gRunFailed, c.fails) << c.className << " quit before " << c.quitBefore;
        EXPECT_EQ(gProcess.exitCode, c.fails ? 1 : 0) << c.className << " quit before " << c.quitBefore;
    }
    // Cleared so the last case's value is not left behind in addition to TearDown's restore.
    gRunFailed = false;
}

TEST_F(Raising, UnhandledHookReportsOnceOnStandardError) {
    VexaObject *nil = NewException("NilObjectException");
    gProcess.reportSuppressed = false;
    // The first report is exactly the report text. Afterwards it is marked as suppressed, and the
    // handler flag is clear again.
    EXPECT_EQ(CapturedStderr([&] { HandleUnhandledException(nil); }), UnhandledExceptionReportText(nil));
    EXPECT_TRUE(gProcess.reportSuppressed);
    EXPECT_FALSE(gProcess.inUnhandledHandler);
    EXPECT_EQ(CapturedStderr([&] { HandleUnhandledException(nil); }), "") << "second report suppressed";
    RuntimeUnlockObject(nil);
}

TEST_F(Raising, EndAndThreadEndAreSilent) {
    VexaObject *threadEnd = NewException("ThreadEndException");
    VexaObject *end = NewException("EndException");
    gProcess.reportSuppressed = false;
    // ThreadEnd prints nothing and leaves reportSuppressed unset. End also prints nothing but sets
    // reportSuppressed.
    EXPECT_EQ(CapturedStderr([&] { HandleUnhandledException(threadEnd); }), "");
    EXPECT_FALSE(gProcess.reportSuppressed) << "a thread's end is absorbed without the report";
    EXPECT_FALSE(gProcess.inUnhandledHandler);
    EXPECT_EQ(CapturedStderr([&] { HandleUnhandledException(end); }), "");
    EXPECT_TRUE(gProcess.reportSuppressed);
    EXPECT_FALSE(gProcess.inUnhandledHandler);
    RuntimeUnlockObject(threadEnd);
    RuntimeUnlockObject(end);
}

}  // namespace
