// What the remote debugger needs from Windows: guarded looks at memory the
// development tool names, the foreground-window calls and the C library's
// exit that ends a debugged program.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa::platform {

// True when every byte of [address, address + length) lies in committed
// memory this process may read (write).  An empty range is accessible; a
// range that wraps past the end of the address space is not.
bool MemoryReadable(const void *address, size_t length);
bool MemoryWritable(const void *address, size_t length);

// AllowSetForegroundWindow(ASFW_ANY); does nothing where the routine is
// missing.
void AllowAnyProcessForeground();

// SetForegroundWindow on this process's visible top-level window, found
// with EnumWindows the first time and remembered; nothing when there is none.
void BringOwnWindowForward();

// Ends the process through the function "exit" of msvcrt.dll (loaded by
// name once) and returns only when that library or function is missing.
void ExitThroughMsvcrt(int code);

}  // namespace vexa::platform
