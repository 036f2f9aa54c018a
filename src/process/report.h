// The runtime error report printed by internal consistency checks.  It goes
// to standard output and never stops the program.
#pragma once

namespace vexa {

enum RuntimeErrorNumber {
    kErrorPluginTOCLoad = 1,
    kErrorInvalidClassDefinition = 2,
    kErrorUnknownClass = 3,
    kErrorFailedAssertion = 4,
    kErrorUnableToWriteToHandle = 5,
    kErrorCarbonLibRequired = 6,
    kErrorCannotConnectToDebugger = 7,
    kErrorUnhandledException = 8,
};

// Name of a runtime error number, or null for a number without one.
const char *RuntimeErrorName(int number);

// Prints the report; `condition` and `extra` may be null (printed empty).
void RuntimeErrorReport(int number, const char *source, int line, const char *condition,
                        const char *extra);

// The common case: error 4, "Failed Assertion".
inline void FailedAssertion(const char *source, int line, const char *condition,
                            const char *extra = nullptr) {
    RuntimeErrorReport(kErrorFailedAssertion, source, line, condition, extra);
}

}  // namespace vexa
