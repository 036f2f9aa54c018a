// The one way the runtime raises its own exceptions.  Everything that must
// raise (a null object, a failed cast, an index out of bounds ...) calls
// this, so the exception machinery has a single place to plug into.
#pragma once
#include <cstdint>

#include "vexa.h"

namespace vexa {

// Raises a new instance of the built-in exception class `className`
// ("NilObjectException", "IllegalCastException" ...).  `message` is
// consumed (may be null).  Returns normally to the caller, which then
// returns its failure value.
void RaiseNamedException(const char *className, VexaString *message = nullptr,
                         int32_t errorNumber = 0);

}  // namespace vexa
