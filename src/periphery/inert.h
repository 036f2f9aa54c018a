// Routines behind the many names of facilities this platform lacks.
#pragma once
#include <cstdint>

struct VexaObject;

extern "C" {
int32_t RuntimeReturnZero();
// The boxed 32-bit conversions: the first data word after the object header.
int32_t RuntimeFirstDataWord(VexaObject *object);
}
