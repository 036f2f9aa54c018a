#include "app/unhandled_exception.h"

#include <string>

#include "app/console_app.h"
#include "errors/exception_classes.h"
#include "errors/exceptions.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace vexa {

bool gRunFailed;

void ReportUnhandledException(VexaObject *exception) {
    std::string text = UnhandledExceptionReportText(exception);
    if (!text.empty()) {
        // The message keeps its own encoding on the way to the console.
        auto *e = reinterpret_cast<ExceptionObject *>(exception);
        std::string head = "Exception Message: ";
        std::string tail = text.substr(head.size() + StringLength(e ? e->message : nullptr));
        StringRef line(StringCreate(head.data(), uint32_t(head.size()), VEXA_ENC_ASCII));
        StringRef all(RuntimeAddString(line.get(), e ? e->message : nullptr));
        StringRef rest(StringCreate(tail.data(), uint32_t(tail.size()), VEXA_ENC_UTF8));
        StringRef report(RuntimeAddString(all.get(), rest.get()));
        ConsoleWrite(stderr, report.get());
    }
    gProcess.reportSuppressed = true;
}

namespace {
// The run failed: a script must be able to tell.  A Quit made before (in
// the UnhandledException event too) has given the exit code already.
void MarkRunFailed() {
    if (gProcess.exitCodeFixed) return;
    gRunFailed = true;
    SetApplicationExitCode(1);
}

// The event runs inside a guarded call of its own: an exception out of it
// comes back here (below, as one from inside the event) instead of going on
// to whatever handler lies further out, which would raise the event again.
// (GuardedCall takes no argument.)
VexaObject *sEventException;
void RaiseEventForException() { RaiseApplicationUnhandledException(sEventException); }
}  // namespace

void HandleUnhandledException(VexaObject *exception) {
    if (IsBuiltinException(exception, "ThreadEndException")) return;
    const bool end = IsBuiltinException(exception, "EndException");
    if (gProcess.inUnhandledHandler) {
        // Out of the UnhandledException event itself: raising the event
        // again would only raise the same exception again, without end.
        if (!end) MarkRunFailed();
        if (!gProcess.reportSuppressed) ReportUnhandledException(exception);
        return;
    }
    gProcess.inUnhandledHandler = true;
    // Others go to the application object's UnhandledException event
    // first; the flag keeps a Quit inside it from unwinding the handler.
    if (!end) {
        sEventException = exception;
        GuardedCall(RaiseEventForException);
        sEventException = nullptr;
        MarkRunFailed();
    }
    gProcess.inUnhandledHandler = false;
    if (!gProcess.reportSuppressed) ReportUnhandledException(exception);
}

}  // namespace vexa
