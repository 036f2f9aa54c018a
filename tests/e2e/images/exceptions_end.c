/* An EndException that finds no handler is absorbed without a report, and
 * suppresses the report of any later unhandled exception. */
#include "vexa.h"

#include "capture.h"

VEXA_STRING(endName, "EndException");
VEXA_STRING(keyNotFoundName, "KeyNotFoundException");

static void RaiseNamed(VexaString *name) {
    VexaObject *e = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}
static void RaiseEnd(void) { RaiseNamed(VEXA_STR(endName)); }
static void RaiseKeyNotFound(void) { RaiseNamed(VEXA_STR(keyNotFoundName)); }

VEXA_MAIN {
    RuntimeInitExternalClasses();
    PrintCapturedStderr("EndException", RaiseEnd);
    PrintCapturedStderr("then KeyNotFoundException", RaiseKeyNotFound);
    printf("still running\n");
}
