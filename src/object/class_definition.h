// The class record shared by the class registry, object lifetime and events.
// Its layout is the one compiled code sees (sdk/vexa.h).
#pragma once
#include <cstddef>

#include "vexa.h"

namespace vexa {

using ClassDefinition = VexaClassDefinition;
using MethodEntry = VexaMethodEntry;
using EventSlot = VexaEventSlot;
using PropertyEntry = VexaPropertyEntry;
using InterfaceEntry = VexaInterfaceEntry;

static_assert(sizeof(VexaObject) == 24, "object header is six words");
static_assert(offsetof(ClassDefinition, interfaces) == 17 * 4, "fixed part is 17 words");
static_assert(sizeof(MethodEntry) == 16 && sizeof(EventSlot) == 8 && sizeof(PropertyEntry) == 28 &&
                  sizeof(InterfaceEntry) == 12,
              "entry sizes are fixed by compiled code");

}  // namespace vexa
