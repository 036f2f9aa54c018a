// Entry points of objects, type checks, weak references, delegates and the
// debugger's object enumeration.  They are declared once, in the SDK header
// that compiled code uses (booleans come back as 0 or 1 in the whole
// register, so callers that test a byte and callers that test the word both
// read them right).
#pragma once
#include "object/class_definition.h"
