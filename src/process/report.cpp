/*
 * Maps runtime error numbers to their names and prints the error report to standard output,
 * flushing it at once. RuntimeErrorReport gets the name through RuntimeErrorName and prints empty
 * text for a missing name or any null argument.
 */
#include "process/report.h"

#include <cstdio>

namespace vexa {

namespace {
struct ErrorName {
    int number;
    const char *name;
};
// A number listed twice would always give its first name, because the search stops at the first
// match.
constexpr ErrorName kErrorNames[] = {
    {kErrorPluginTOCLoad, "Plugin TOC Load Failure"},
    {kErrorInvalidClassDefinition, "Invalid Class Definition"},
    {kErrorUnknownClass, "Unknown Class"},
    {kErrorFailedAssertion, "Failed Assertion"},
    {kErrorUnableToWriteToHandle, "Unable to Write to Handle"},
    {kErrorCarbonLibRequired, "CarbonLib 1.1 or Later Required"},
    {kErrorCannotConnectToDebugger, "Cannot Connect to Debugger"},
    {kErrorUnhandledException, "Unhandled Exception"},
};
}  // namespace

// Linear search over the eight entries; a number outside 1 to 8 gives null.
const char *RuntimeErrorName(int number) {
    for (const auto &e : kErrorNames)
        if (e.number == number) return e.name;
    return nullptr;
}

void RuntimeErrorReport(int number, const char *source, int line, const char *condition,
                        const char *extra) {
    // An unknown number, e.g. 9, prints as "Runtime Error 9:" with nothing after the colon.
    const char *name = RuntimeErrorName(number);
    std::printf(
        "Runtime Error %d:%s\n\nPlease report what caused this error\nalong with the information "
        "below.\n\n%s: %d\nFailure Condition: %s\n%s\n\n",
        number, name ? name : "", source ? source : "", line, condition ? condition : "",
        extra ? extra : "");
    // Compiled code may print through the same C stream or crash later;
    // the report must already be out.
    std::fflush(stdout);
}

}  // namespace vexa
