// Raising exceptions through compiled code: the call-stack record, the
// handler search over marker blocks, the unhandled-exception hook and its
// report.  The entry points compiled code binds to are declared in vexa.h.
#pragma once
#include <cstdint>
#include <string>

#include "object/descriptor.h"

namespace vexa {

// Marker words of a handler marker block (the word at block + 5).
inline constexpr uint32_t kMarkerHandler = 0x411;
inline constexpr uint32_t kMarkerRegionStart = 0x412;
inline constexpr uint32_t kMarkerRegionEnd = 0x413;
// The handler's first instruction follows the 13-byte block.
inline constexpr int kHandlerEntryOffset = 13;

// Scans code from `p` for the handler block that a return address at `p`
// leads to: the first 0x411 block outside nested 0x412..0x413 regions,
// before the calling function's leave/pop-frame-and-return.  `end` bounds
// the code: a block is found only when all of it lies before `end`.  Null
// when there is none.
const uint8_t *FindHandlerBlock(const uint8_t *p, const uint8_t *end);

// The two walks of a raise along the saved frame pointers, from `frame`
// outward, bounded by `top` (exclusive).  A raise starts them at its own
// frame with CurrentStackTop(); tests walk stacks they lay out themselves.
// Each frame record (saved frame pointer and return address) must lie
// wholly below `top`, and each next frame strictly above the one before.
// RecordCallStackFrom refills the exception's stack record with the names
// of the image routines the frames return into.  ArmFirstHandler arms the
// first handler block a frame's return address leads to and returns true,
// or returns false when no frame leads to one; only return addresses into
// the image's code (gProcess.imageCode) and GuardedCall's own return site
// are scanned, never past the end of that code.  A return address already
// redirected into a handler (an earlier raise that its routine has not
// returned to yet) takes this exception in place of the earlier one, which
// goes to *replaced (null when the handler has no local) for the caller to
// release.
void RecordCallStackFrom(VexaObject *exception, void **frame, const void *top);
bool ArmFirstHandler(VexaObject *exception, void **frame, const void *top, VexaObject **replaced = nullptr);

// Top (highest address, exclusive) of the running thread's stack: the
// bound of every frame walk.
void *CurrentStackTop();

// The stack top the running language thread recorded, or 0 before it has
// recorded one.  Declared here, answered by the scheduler on the
// application floor (app/scheduler.cpp).
uintptr_t LanguageThreadStackTop();

// Raising.  None of these keeps a reference to the exception; all return
// normally to their caller, which must then leave its normal path.
void RaiseException(VexaObject *exception);
void RaiseByClass(ClassDefinition *cls);
void RaiseByDescriptor(ObjectDefinition *defn);
// `message` is consumed (may be null).
void RaiseWithMessage(ObjectDefinition *defn, VexaString *message, int32_t errorNumber);

// Called with each exception as it is raised (not when reraised); the
// remote debugger installs one.  Null when none.
using ExceptionRaisedHook = void (*)(VexaObject *exception);
extern ExceptionRaisedHook gExceptionRaisedHook;

// The report: three lines and where it was raised, each line ended; empty for an EndException.
std::string UnhandledExceptionReportText(VexaObject *exception);

// True when `exception` is an instance of the built-in class `className`
// or of a subclass.
bool IsBuiltinException(VexaObject *exception, const char *className);

}  // namespace vexa

extern "C" {
// Runs routine(context) inside the runtime's exception frame: an exception
// that escapes it goes to the unhandled-exception hook, then GuardedCall
// returns.  What the call needs and what it hands back travel in the
// context, so nested guarded calls never share state.
void GuardedCall(void (*routine)(void *context), void *context);
}

// The same for a routine that needs nothing.
inline void GuardedCall(void (*routine)()) {
    GuardedCall([](void *plain) { reinterpret_cast<void (*)()>(plain)(); }, reinterpret_cast<void *>(routine));
}
