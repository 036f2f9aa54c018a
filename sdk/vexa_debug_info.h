/* The debug information of images built by vexac --debug: the records the
 * generated code fills in and hands the runtime (DebuggerRegisterInfo), and
 * DebuggerFrame, which places a routine's variables in its frame.
 * docs/debugger-protocol.md says what the debugger serves from them. */
#ifndef VEXA_SDK_DEBUG_INFO_H
#define VEXA_SDK_DEBUG_INFO_H

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a variable's slot is read and written. */
enum {
    VX_DK_INTEGER = 0, VX_DK_INT8, VX_DK_INT16, VX_DK_INT64, VX_DK_UINT8, VX_DK_UINT16, VX_DK_UINT32,
    VX_DK_UINT64, VX_DK_SINGLE, VX_DK_DOUBLE, VX_DK_CURRENCY, VX_DK_BOOLEAN, VX_DK_COLOR, VX_DK_STRING,
    VX_DK_VARIANT, VX_DK_OBJECT, VX_DK_ARRAY, VX_DK_COUNT
};
/* Or-ed into a parameter's kind: the slot holds the variable's address. */
#define VX_DK_BYREF 0x100

typedef struct VxDebugVar {
    const char *name;   /* as written */
    const char *type;   /* as written: "Integer", "Account", "String()" */
    int32_t kind;       /* VX_DK_*, with VX_DK_BYREF for a ByRef parameter */
    int32_t elemKind;   /* arrays: the elements' kind */
    int32_t place;      /* parameters and locals: offset from the frame pointer, recorded by DebuggerFrame */
    void *address;      /* module and shared variables: where the value is */
} VxDebugVar;

typedef struct VxDebugRoutine {
    const char *name;        /* as written: "Work", "Calc.Add", "Account.Balance.Get" */
    const char *symbol;      /* its name in the image's symbols: "Global.Work" */
    const void *code;        /* the routine's first instruction */
    int32_t file;            /* index in VxDebugInfo.files */
    int32_t lineCount;       /* the lines of its statements, ascending */
    const int32_t *lines;
    int32_t paramCount;      /* vars: Me (methods), the parameters, then the locals */
    int32_t varCount;
    VxDebugVar *vars;
    int32_t placesKnown;     /* set by the first DebuggerFrame */
} VxDebugRoutine;

typedef struct VxDebugField {
    const char *name;
    const char *type;
    int32_t kind;
    int32_t elemKind;
    int32_t offset;          /* from the object's start */
} VxDebugField;

typedef struct VxDebugClass {
    const char *name;
    const char *super;       /* the superclass the program declares, or null */
    int32_t fieldCount;
    const VxDebugField *fields;
} VxDebugClass;

typedef struct VxDebugInfo {
    int32_t version;         /* 1 */
    int32_t fileCount;
    const char *const *files;
    int32_t routineCount;
    VxDebugRoutine *routines;
    int32_t globalCount;     /* module variables ("Calc.total", or "total" at file level) and shared fields */
    VxDebugVar *globals;
    int32_t classCount;
    const VxDebugClass *classes;
} VxDebugInfo;

/* The image's debug information, before RuntimeDebuggerEntry. */
void DebuggerRegisterInfo(VxDebugInfo *info);
/* At a routine's entry: the frame pointer and the address of each of its
 * variables in `routine->vars` order.  Their frame places are recorded, and
 * taking the addresses keeps the variables in memory at every hook. */
void DebuggerFrame(VxDebugRoutine *routine, void *frame, void *const *slots);

#ifdef __cplusplus
}
#endif

#endif
