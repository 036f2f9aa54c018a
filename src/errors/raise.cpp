#include "object/raise.h"

#include "errors/exception_classes.h"
#include "errors/exceptions.h"

namespace vexa {

void RaiseNamedException(const char *className, VexaString *message, int32_t errorNumber) {
    RaiseWithMessage(BuiltinExceptionDescriptor(className), message, errorNumber);
}

}  // namespace vexa
