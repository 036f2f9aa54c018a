// The built-in exception classes: RuntimeException and its 21 subclasses,
// described by static tables and registered as one group.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

// An instance of RuntimeException or a subclass.
struct ExceptionObject {
    VexaObject header;
    int32_t errorNumber;
    VexaString *message;
    VexaObject *stack;  // array of String: routine names, innermost first
};
static_assert(sizeof(ExceptionObject) == 36, "exception objects are 36 bytes");

// The classes the runtime raises itself, kept once their descriptors have
// been built (which converts them).  Null before that.
extern ClassDefinition *gRuntimeExceptionClass;
extern ClassDefinition *gNilObjectExceptionClass;
extern ClassDefinition *gIllegalCastExceptionClass;
extern ClassDefinition *gOutOfBoundsExceptionClass;
extern ClassDefinition *gFunctionNotFoundExceptionClass;

ObjectDefinition *RuntimeExceptionDescriptor();

// Descriptor of the built-in exception class named `name` (ASCII case
// ignored), built on first use; null for any other name.
ObjectDefinition *BuiltinExceptionDescriptor(const char *name);

// Its class definition, for raising; null for any other name.
ClassDefinition *BuiltinExceptionClass(const char *name);

// RuntimeException, then the subclasses in their fixed order.
void RegisterExceptionClasses();

}  // namespace vexa
