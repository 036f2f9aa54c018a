// Entry points of class definitions and the class registry, declared for the
// export list.
#pragma once

#include "object/class_definition.h"
