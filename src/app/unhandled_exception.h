// What happens to an exception that nothing handled: the application
// object's UnhandledException event, then the report on standard error.
#pragma once

#include "vexa.h"

namespace vexa {

// Set when an exception nothing handled broke the run off before any quit
// fixed the exit code: the exit code is then 1, whatever quit comes after.
extern bool gRunFailed;

// The hook main installs as gUnhandledExceptionHook.
void HandleUnhandledException(VexaObject *exception);

// Writes the report text to standard error and suppresses later reports.
void ReportUnhandledException(VexaObject *exception);

}  // namespace vexa
