// The calling thread's identifier read straight from its thread block
// (fs:[0x24] on 32-bit Windows): hot paths that keep per-thread state for
// the main thread use it instead of a thread-local lookup, which costs a
// call into the C runtime every time.
#pragma once
#include <cstdint>

namespace vexa::platform {

inline uint32_t CurrentThreadIdFast() {
    uint32_t id;
    __asm__("movl %%fs:0x24, %0" : "=r"(id));
    return id;
}

}  // namespace vexa::platform
