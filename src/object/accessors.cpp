// The generic property accessors that built-in property tables name, the
// pane accessors and the indirect-call helpers.
#include <cstring>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace {

template <class T>
T *Field(VexaObject *object, uint32_t offset) {
    return reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(object) + offset);
}

// Fields may sit at any offset compiled code chose: copy, don't cast.
template <class T>
T Load(VexaObject *object, uint32_t offset) {
    T value;
    std::memcpy(&value, Field<unsigned char>(object, offset), sizeof value);
    return value;
}
template <class T>
void Store(VexaObject *object, uint32_t offset, T value) {
    std::memcpy(Field<unsigned char>(object, offset), &value, sizeof value);
}

// This platform has no window panes: a control never has one, so the pane
// accessors use the control's own field (bits 0-9 of the packed offsets)
// and there is nothing to redraw.
constexpr uint32_t kControlOffsetMask = 0x3FF;
inline uint32_t ControlOffset(uint32_t offsets) { return offsets & kControlOffsetMask; }

}  // namespace

extern "C" {

uint32_t byteGetter(VexaObject *object, uint32_t offset) { return Load<uint8_t>(object, offset); }
void byteSetter(VexaObject *object, uint32_t offset, uint32_t value) { Store<uint8_t>(object, offset, uint8_t(value)); }

int32_t boolGetter(VexaObject *object, uint32_t offset) { return Load<int8_t>(object, offset); }
void boolSetter(VexaObject *object, uint32_t offset, uint32_t value) { Store<uint8_t>(object, offset, uint8_t(value)); }

int32_t shortGetter(VexaObject *object, uint32_t offset) { return Load<int16_t>(object, offset); }
void shortSetter(VexaObject *object, uint32_t offset, int32_t value) { Store<int16_t>(object, offset, int16_t(value)); }

int32_t intGetter(VexaObject *object, uint32_t offset) { return Load<int32_t>(object, offset); }
// Also singleSetter: a Single argument is the same four bytes on the stack.
void intSetter(VexaObject *object, uint32_t offset, int32_t value) { Store<int32_t>(object, offset, value); }

float singleGetter(VexaObject *object, uint32_t offset) { return Load<float>(object, offset); }

double doubleGetter(VexaObject *object, uint32_t offset) { return Load<double>(object, offset); }
void doubleSetter(VexaObject *object, uint32_t offset, double value) { Store<double>(object, offset, value); }

int64_t int64Getter(VexaObject *object, uint32_t offset) { return Load<int64_t>(object, offset); }
void int64Setter(VexaObject *object, uint32_t offset, int64_t value) { Store<int64_t>(object, offset, value); }

VexaString *stringGetter(VexaObject *object, uint32_t offset) {
    return RuntimeLockString(Load<VexaString *>(object, offset));
}
void stringSetter(VexaObject *object, uint32_t offset, VexaString *value) {
    RuntimeLockString(value);
    VexaString *old = Load<VexaString *>(object, offset);
    Store(object, offset, value);
    RuntimeUnlockString(old);
}

VexaString *StringToSSGetter(VexaObject *object, uint32_t offset) {
    vexa::StringLockGuard guard;
    return RuntimeLockString(Load<VexaString *>(object, offset));
}
void SSToStringSetter(VexaObject *object, uint32_t offset, VexaString *value) {
    vexa::StringAssign(Field<VexaString *>(object, offset), value);
}

VexaObject *objGetter(VexaObject *object, uint32_t offset) {
    VexaObject *value = Load<VexaObject *>(object, offset);
    RuntimeLockObject(value);
    return value;
}
void objSetter(VexaObject *object, uint32_t offset, VexaObject *value) {
    RuntimeLockObject(value);
    VexaObject *old = Load<VexaObject *>(object, offset);
    // Stored before the old value goes: its destructor may look at the field.
    Store(object, offset, value);
    RuntimeUnlockObject(old);
}
void arraySetter(VexaObject *object, uint32_t offset, VexaObject *value) {
    if (Load<VexaObject *>(object, offset) == value) return;
    objSetter(object, offset, value);
}

int32_t paneBoolGetter(VexaObject *control, uint32_t offsets) { return boolGetter(control, ControlOffset(offsets)); }
void paneBoolSetter(VexaObject *control, uint32_t offsets, uint32_t value) {
    boolSetter(control, ControlOffset(offsets), value);
}
int32_t paneIntGetter(VexaObject *control, uint32_t offsets) { return intGetter(control, ControlOffset(offsets)); }
void paneIntSetter(VexaObject *control, uint32_t offsets, int32_t value) {
    intSetter(control, ControlOffset(offsets), value);
}
int32_t paneShortGetter(VexaObject *control, uint32_t offsets) { return shortGetter(control, ControlOffset(offsets)); }
void paneShortSetter(VexaObject *control, uint32_t offsets, int32_t value) {
    shortSetter(control, ControlOffset(offsets), value);
}
VexaString *paneStringGetter(VexaObject *control, uint32_t offsets) {
    return stringGetter(control, ControlOffset(offsets));
}
void paneStringSetter(VexaObject *control, uint32_t offsets, VexaString *value) {
    stringSetter(control, ControlOffset(offsets), value);
}
VexaObject *paneObjGetter(VexaObject *control, uint32_t offsets) { return objGetter(control, ControlOffset(offsets)); }
void paneObjSetter(VexaObject *control, uint32_t offsets, VexaObject *value) {
    objSetter(control, ControlOffset(offsets), value);
}

}

// The indirect calls pass the routine's result through untouched, whether
// it comes in EAX, EDX:EAX or on the FPU stack, which C cannot express.
// A normal frame keeps the exception search's frame-pointer walk intact.
__asm__(
    ".text\n"
    ".globl _RuntimeGenericInvoker\n"
    ".def _RuntimeGenericInvoker; .scl 2; .type 32; .endef\n"
    "_RuntimeGenericInvoker:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl 20(%ebp)\n"
    "    pushl 16(%ebp)\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    leave\n"
    "    ret\n"
    ".globl _RuntimeGenericSetter\n"
    ".def _RuntimeGenericSetter; .scl 2; .type 32; .endef\n"
    "_RuntimeGenericSetter:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl 24(%ebp)\n"
    "    pushl 20(%ebp)\n"
    "    pushl 16(%ebp)\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    leave\n"
    "    ret\n");
