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

void HandleUnhandledException(VexaObject *exception) {
    gProcess.inUnhandledHandler = true;
    if (IsBuiltinException(exception, "ThreadEndException")) {
        gProcess.inUnhandledHandler = false;
        return;
    }
    // Others go to the application object's UnhandledException event
    // first; the flag keeps a Quit inside it from unwinding the handler.
    if (!IsBuiltinException(exception, "EndException")) {
        RaiseApplicationUnhandledException(exception);
        // The run failed: a script must be able to tell.  A Quit made
        // before (in the event too) has given the exit code already.
        if (!gProcess.exitCodeFixed) {
            gRunFailed = true;
            SetApplicationExitCode(1);
        }
    }
    gProcess.inUnhandledHandler = false;
    if (!gProcess.reportSuppressed) ReportUnhandledException(exception);
}

}  // namespace vexa
