// The sequence of built-in class registrations and descriptors that belong
// to no particular class's file.
#pragma once

#include "object/descriptor.h"

namespace vexa {

// The root class "Object": named as a type by built-in tables (a method
// returning any object).  Not registered yet: its place in the sequence of
// registrations comes with the classes that derive from it.
extern ObjectDefinition gObjectDescriptor;
ObjectDefinition *ObjectDescriptor();

}  // namespace vexa
