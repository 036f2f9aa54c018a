#include "errors/raise.h"

#include <cstdio>

namespace vexa {

// Until the exception classes and the handler search exist, a raise can
// only be made visible: it is written to standard error.
void RaiseNamedException(const char *className, VexaString *message, int32_t errorNumber) {
    std::fprintf(stderr, "%s raised (error %d): %s\n", className, int(errorNumber),
                 message ? reinterpret_cast<const char *>(message->text + 1) : "");
    std::fflush(stderr);
    RuntimeUnlockString(message);
}

}  // namespace vexa
