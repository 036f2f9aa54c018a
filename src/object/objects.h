// Object creation, reference counting and the live-object list.
#pragma once
#include "object/class_definition.h"

namespace vexa {

// Head of the list of live objects (newest first).
VexaObject *LiveObjects();

}  // namespace vexa
