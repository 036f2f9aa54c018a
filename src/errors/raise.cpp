/*
 * Raises a built-in exception by its class name and supplies a fixed default message when the
 * caller brings none. RaiseNamedException finds the class's row in kDefaultMessages by string
 * comparison and builds an ASCII string from that row's text. It then hands the descriptor, the
 * message and the error number to RaiseWithMessage, which consumes the message and returns
 * normally to the caller.
 */
#include "object/raise.h"

#include <cstring>

#include "errors/exception_classes.h"
#include "errors/exceptions.h"
#include "strings/string_records.h"

namespace vexa {

namespace {
// What a program (and the unhandled-exception report) reads in Message
// when the runtime raises one of these without a text of its own.
struct DefaultMessage {
    const char *className;
    const char *message;
};
constexpr DefaultMessage kDefaultMessages[] = {
    {"NilObjectException", "A Nil object was used where an object is needed"},
    {"OutOfBoundsException", "An index is outside the bounds"},
    {"IllegalCastException", "The object is not of the class it is cast to"},
    {"TypeMismatchException", "The value is not of the type needed"},
    {"KeyNotFoundException", "The key was not found"},
    {"OutOfMemoryException", "Out of memory"},
    {"StackOverflowException", "Stack overflow: the routines called each other too deeply"},
    {"RegistryAccessErrorException", "The registry could not be accessed"},
    {"UnsupportedFormatException", "The format is not supported"},
};

VexaString *DefaultMessageOf(const char *className) {
    for (const DefaultMessage &d : kDefaultMessages)
        if (std::strcmp(d.className, className) == 0)
            return StringCreate(d.message, uint32_t(std::strlen(d.message)), VEXA_ENC_ASCII);
    return nullptr;
}
}  // namespace

void RaiseNamedException(const char *className, VexaString *message, int32_t errorNumber) {
    // A caller's own message is kept as given; a class without a row in the table, or a null class
    // name, leaves the message null.
    if (!message && className) message = DefaultMessageOf(className);
    RaiseWithMessage(BuiltinExceptionDescriptor(className), message, errorNumber);
}

}  // namespace vexa
