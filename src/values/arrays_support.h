// The few array operations the rest of the runtime needs on String arrays
// (the exception stack record, the Run event's arguments).  Implemented by
// the array module.
#pragma once
#include "vexa.h"

namespace vexa {

// A new one-dimensional String array with upper bound -1 (one reference).
VexaObject *NewStringArray();
// Appends `s` at upper bound + 1 (the array takes its own reference).
void StringArrayAppend(VexaObject *array, VexaString *s);
// Empties the array (upper bound -1), releasing its strings.
void StringArrayClear(VexaObject *array);
// Upper bound of the first dimension (-1 when empty), and element i
// (borrowed; null outside the bounds).
int32_t StringArrayUpperBound(VexaObject *array);
VexaString *StringArrayItem(VexaObject *array, int32_t index);

}  // namespace vexa
