#include "errors/exceptions.h"

#include <cstdio>
#include <cstring>

#include "errors/exception_classes.h"
#include "process/report.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/code_symbols.h"
#include "object/raise.h"
#include "process/state.h"
#include "values/arrays_support.h"
#include "strings/string_records.h"

// Labels in GuardedCall below: its call's return site and its end.
extern "C" const uint8_t VexaGuardedCallReturn[], VexaGuardedCallEnd[];

namespace vexa {

ExceptionRaisedHook gExceptionRaisedHook;

namespace {

constexpr const char *kExceptionSource = "Common/Object Model/RuntimeExceptionFoundation";

ExceptionObject *AsException(VexaObject *o) { return reinterpret_cast<ExceptionObject *>(o); }

uint32_t WordAt(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// True when the frame record at `frame` (saved frame pointer, return
// address) lies wholly below `top`.
bool RecordBelowTop(void *const *frame, const void *top) {
    const auto at = reinterpret_cast<uintptr_t>(frame), end = reinterpret_cast<uintptr_t>(top);
    return at < end && end - at >= 2 * sizeof(void *);
}

// How far the scan from return address `ret` may read, or null when that
// return address is not scanned at all.  Handler blocks live in the image's
// code and, in the runtime, only after GuardedCall's call.  Other runtime
// code is never scanned: a routine that ends without leave/ret (a tail
// jump, a stack realignment) would let the scan run on into the next
// routine and arm its block with a frame that is not that routine's.
const uint8_t *ScanEnd(const uint8_t *ret) {
    if (ret == VexaGuardedCallReturn) return VexaGuardedCallEnd;
    const auto at = reinterpret_cast<uintptr_t>(ret);
    const auto code = reinterpret_cast<uintptr_t>(gProcess.imageCode);
    if (!code || at < code || at - code >= gProcess.imageCodeLength) return nullptr;
    return gProcess.imageCode + gProcess.imageCodeLength;
}

// Starts the walks at this routine's own frame.
__attribute__((noinline)) void RecordCallStack(VexaObject *e) {
    RecordCallStackFrom(e, static_cast<void **>(__builtin_frame_address(0)), CurrentStackTop());
}

__attribute__((noinline)) void SearchForHandler(VexaObject *exception) {
    VexaObject *replaced = nullptr;
    if (!ArmFirstHandler(exception, static_cast<void **>(__builtin_frame_address(0)), CurrentStackTop(), &replaced))
        RuntimeUnhandledException(exception);
    RuntimeUnlockObject(replaced);
}

}  // namespace

const uint8_t *FindHandlerBlock(const uint8_t *p, const uint8_t *end) {
    int depth = 0;
    while (p < end) {
        uint8_t b = *p;
        if ((b == 0xC9 || b == 0x5D) && p + 1 < end && p[1] == 0xC3) return nullptr;
        if (b != 0xE9 && b != 0xEB) {
            ++p;
            continue;
        }
        // A block counts only when all its 13 bytes lie before the end.
        uint32_t marker = (end - p >= kHandlerEntryOffset) ? WordAt(p + 5) : 0;
        if (marker == kMarkerHandler) {
            if (depth == 0) return p;
            ++p;
        } else if (marker == kMarkerRegionStart) {
            ++depth;
            ++p;
        } else if (marker == kMarkerRegionEnd) {
            if (depth > 0) --depth;
            ++p;
        } else {
            p += (b == 0xEB) ? 2 : 5;
        }
    }
    return nullptr;
}

void RecordCallStackFrom(VexaObject *exception, void **start, const void *top) {
    ExceptionObject *e = AsException(exception);
    if (e->stack)
        StringArrayClear(e->stack);
    else
        e->stack = NewStringArray();
    for (void **frame = start; frame && RecordBelowTop(frame, top);) {
        VexaString *name = nullptr;
        if (LookupCodeSymbol(frame[1], &name, nullptr) && name) {
            if (StringLength(name)) StringArrayAppend(e->stack, name);
            RuntimeUnlockString(name);
        }
        auto **next = static_cast<void **>(frame[0]);
        if (next <= frame) break;  // zero, or a chain that does not lead outward
        frame = next;
    }
}

// Where the handler's local lies, or null when the block's offset names no
// word of the frame the handler runs in (`next`, left through `frame`'s
// record).  A negative offset is a local of that frame: above the record
// being left and below its own saved frame pointer.  A positive one is an
// argument the routine was called with (compiled language code hands the
// exception to a hidden last parameter): past that frame's own record and
// below the frame further out, whose outgoing arguments they are.
static VexaObject **HandlerLocal(void *const *frame, void *const *next, int16_t offset, const void *top) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(next) + uintptr_t(intptr_t(offset));
    uintptr_t low, high;
    if (offset < 0) {
        low = reinterpret_cast<uintptr_t>(frame + 2);
        high = reinterpret_cast<uintptr_t>(next);
    } else if (offset > 0) {
        const auto outer = reinterpret_cast<uintptr_t>(next[0]);
        if (outer <= reinterpret_cast<uintptr_t>(next)) return nullptr;
        low = reinterpret_cast<uintptr_t>(next + 2);
        high = outer < reinterpret_cast<uintptr_t>(top) ? outer : reinterpret_cast<uintptr_t>(top);
    } else {
        return nullptr;
    }
    if (at < low || at > high || high - at < sizeof(VexaObject *)) return nullptr;
    return reinterpret_cast<VexaObject **>(at);
}

// The handler block a return address was already redirected past, or
// null.  A runtime routine that releases several objects goes on after a
// Destructor raised: its return address then leads into a handler, and a
// later raise meets it on the way out.
const uint8_t *ArmedBlock(const uint8_t *ret) {
    const uint8_t *block = ret - kHandlerEntryOffset;
    const uint8_t *end = ScanEnd(block);
    if (!end || end - block < kHandlerEntryOffset) return nullptr;
    return (block[0] == 0xEB || block[0] == 0xE9) && WordAt(block + 5) == kMarkerHandler ? block : nullptr;
}

// The exception goes into the handler's local and the return address is
// redirected to the handler, so the routine owning that frame returns
// into it.
bool ArmFirstHandler(VexaObject *exception, void **frame, const void *top, VexaObject **replaced) {
    while (frame && RecordBelowTop(frame, top)) {
        // The frame the handler would run in must lie further out, whole:
        // a routine that uses the frame register as an ordinary one can
        // leave any value here, its own frame's address among them.
        auto **next = static_cast<void **>(frame[0]);
        if (next <= frame || !RecordBelowTop(next, top)) break;
        const auto *ret = static_cast<const uint8_t *>(frame[1]);
        if (const uint8_t *armed = ArmedBlock(ret)) {
            // That handler is already this exception's: it takes the place
            // of the one on its way there, as one raised in a Finally does.
            int16_t offset;
            std::memcpy(&offset, armed + 11, 2);
            VexaObject *passing = nullptr;
            if (VexaObject **local = HandlerLocal(frame, next, offset, top)) {
                passing = *local;
                *local = exception;
                RuntimeLockObject(exception);
            }
            if (replaced) *replaced = passing;
            return true;
        }
        const uint8_t *end = ScanEnd(ret);
        if (const uint8_t *block = end ? FindHandlerBlock(ret, end) : nullptr) {
            int16_t offset;
            std::memcpy(&offset, block + 11, 2);
            if (VexaObject **local = HandlerLocal(frame, next, offset, top)) {
                *local = exception;
                RuntimeLockObject(exception);
            }
            frame[1] = const_cast<uint8_t *>(block + kHandlerEntryOffset);
            return true;
        }
        frame = next;
    }
    return false;
}

// Each language thread has a stack of its own: the bound is the top its
// body recorded with the stack checker.  Before the checker has run (or
// outside any language thread) the system's stack base stands in.
void *CurrentStackTop() {
    if (uintptr_t top = LanguageThreadStackTop()) return reinterpret_cast<void *>(top);
    void *top;
    __asm__("movl %%fs:4, %0" : "=r"(top));
    return top;
}

void RaiseException(VexaObject *exception) {
    if (!exception) return;
    RecordCallStack(exception);
    if (gExceptionRaisedHook) gExceptionRaisedHook(exception);
    SearchForHandler(exception);
}

void RaiseByClass(ClassDefinition *cls) {
    if (!cls) {
        FailedAssertion(kExceptionSource, 0, "exclass");
        return;
    }
    VexaObject *e = RuntimeNewObject(cls);
    RaiseException(e);
    RuntimeUnlockObject(e);
}

void RaiseByDescriptor(ObjectDefinition *defn) { RaiseByClass(defn ? ConvertDefinition(defn) : nullptr); }

void RaiseWithMessage(ObjectDefinition *defn, VexaString *message, int32_t errorNumber) {
    ClassDefinition *cls = defn ? ConvertDefinition(defn) : nullptr;
    if (!cls) {
        FailedAssertion(kExceptionSource, 0, "exclass");
        RuntimeUnlockString(message);
        return;
    }
    VexaObject *e = RuntimeNewObject(cls);
    if (!e) {
        RuntimeUnlockString(message);
        return;
    }
    ExceptionObject *x = AsException(e);
    RuntimeUnlockString(x->message);
    x->message = message;
    x->errorNumber = errorNumber;
    RaiseException(e);
    RuntimeUnlockObject(e);
}

bool IsBuiltinException(VexaObject *exception, const char *className) {
    ClassDefinition *cls = BuiltinExceptionClass(className);
    return exception && cls && RuntimeObjectIsa(exception, cls);
}

std::string UnhandledExceptionReportText(VexaObject *exception) {
    if (IsBuiltinException(exception, "EndException")) return {};
    ExceptionObject *e = AsException(exception);
    VexaClassDefinition *cls = exception ? RuntimeClassOf(exception) : nullptr;
    std::string text = "Exception Message: ";
    if (e) text.append(StringBytes(e->message), StringLength(e->message));
    text += "\nException Error Number: " + std::to_string(e ? e->errorNumber : 0);
    text += "\nAn exception of class ";
    if (cls) text.append(StringBytes(cls->name), StringLength(cls->name));
    text += " was not handled.  The application must shut down.";
    // Where it was raised: the innermost routine of the image on the stack
    // record, with its source line when the image has line symbols.
    VexaString *where = e && e->stack ? StringArrayItem(e->stack, 0) : nullptr;
    if (StringLength(where)) {
        text += "\nException Raised In: ";
        text.append(StringBytes(where), StringLength(where));
    }
    text += "\n";
    return text;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RuntimeRaiseException(VexaObject *exception) { RaiseException(exception); }

void RuntimeReraiseException(VexaObject *exception) {
    if (exception) SearchForHandler(exception);
}

void RuntimeRaiseFunctionNotFoundException(VexaString *function, VexaString *library) {
    std::string text = "Could not load ";
    text.append(StringBytes(function), StringLength(function));
    text += " from ";
    text.append(StringBytes(library), StringLength(library));
    RaiseWithMessage(BuiltinExceptionDescriptor("FunctionNotFoundException"),
                     StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_UTF8), 0);
}

void RaiseOutOfBoundsException(void) { RaiseNamedException("OutOfBoundsException"); }

void RuntimeUnhandledException(VexaObject *exception) {
    if (gUnhandledExceptionHook)
        gUnhandledExceptionHook(exception);
    else
        FailedAssertion(kExceptionSource, 0, "0");
}

void RuntimeExceptionInitializer(VexaObject *exception) {
    if (!exception) return;
    ExceptionObject *e = AsException(exception);
    RuntimeUnlockObject(e->stack);
    e->stack = NewStringArray();
}

VexaObject *RuntimeExceptionStack(VexaObject *exception) {
    VexaObject *stack = exception ? AsException(exception)->stack : nullptr;
    RuntimeLockObject(stack);
    return stack;
}

// The escape path of GuardedCall: the handler's local holds the exception
// with the reference the search gave it.
void VexaGuardedCallEscaped(VexaObject *exception) {
    RuntimeUnhandledException(exception);
    RuntimeUnlockObject(exception);
}

}  // extern "C"

// Frame with one local at -4 (zeroed), the call with the context as its
// one argument, then the marker block as compiled code lays it out; the
// handler's first instruction (at block+13) is a two-byte jump, which the
// block's own jump also skips.  Both ways out end with leave, which also
// drops the pushed argument.
__asm__(
    ".text\n"
    ".globl _GuardedCall\n"
    ".def _GuardedCall; .scl 2; .type 32; .endef\n"
    "_GuardedCall:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "_VexaGuardedCallReturn:\n"
    "    .byte 0xEB, 0x0D, 0x00, 0x00, 0x00, 0x11, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFC, 0xFF\n"
    "    .byte 0xEB, 0x02\n"  // handler entry: over the normal return
    "    leave\n"
    "    ret\n"
    // A routine left by an exception may leave a floating result on the
    // x87 stack that nothing pops (see VX_LANDING in vexa_lang.h).
    "    ffree %st(0)\n    ffree %st(1)\n    ffree %st(2)\n    ffree %st(3)\n"
    "    ffree %st(4)\n    ffree %st(5)\n    ffree %st(6)\n    ffree %st(7)\n"
    "    pushl -4(%ebp)\n"
    "    call _VexaGuardedCallEscaped\n"
    "    leave\n"
    "    ret\n"
    "_VexaGuardedCallEnd:\n");
