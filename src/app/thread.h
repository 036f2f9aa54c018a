// The built-in Thread class: a language thread running its Run event on a
// fiber of its own.
#pragma once
#include <cstdint>

#include "app/scheduler.h"
#include "object/descriptor.h"

namespace vexa {

struct ThreadObject {
    VexaObject header;
    ThreadContext *context;  // null while not running
    int32_t stackSize;       // 0 reads as the default
    int32_t priority;
};

// Named as a type by other classes' tables.
extern ObjectDefinition gThreadDescriptor;
ObjectDefinition *ThreadDescriptor();

}  // namespace vexa

// Registers Thread, Semaphore, CriticalSection and Mutex.
extern "C" void RegisterThreadClasses();
