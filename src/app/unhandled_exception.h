// What happens to an exception that nothing handled: the application
// object's UnhandledException event, then the report on standard error.
#pragma once

#include "vexa.h"

namespace vexa {

// The hook main installs as gUnhandledExceptionHook.
void HandleUnhandledException(VexaObject *exception);

// Writes the report text to standard error and suppresses later reports.
void ReportUnhandledException(VexaObject *exception);

}  // namespace vexa
