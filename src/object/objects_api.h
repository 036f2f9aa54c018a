// Entry points of objects, weak references, delegates, events and the generic
// accessors, declared for the export list.
#pragma once

#include "object/class_definition.h"
