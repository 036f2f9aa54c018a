// Entry points of class definitions, the class registry, events, mass
// property setting, the generic accessors and the built-in classes of the
// registry's tables.  They are declared once, in the SDK header that
// compiled code uses, so a definition that drifts from what compiled code
// calls fails to compile.
#pragma once
#include "object/class_definition.h"
