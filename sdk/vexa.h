/*
 * vexa.h - what compiled application code sees of the Vexa runtime.
 *
 * Applications are compiled with i686-w64-mingw32-gcc -c and linked into an
 * image by tools/vexa_link.py.  Compile them with
 *   -O1 -fno-jump-tables -ffunction-sections -fno-omit-frame-pointer
 *   -fno-asynchronous-unwind-tables -fno-builtin -fno-stack-protector
 * because the image format only relocates words inside the code segment:
 * switch tables, pointer tables in initialised data and pointers to string
 * constants stored in data cannot be expressed (the linker refuses them).
 *
 * Every runtime entry point is a plain cdecl routine; an undefined function
 * that is not declared with VEXA_LIBRARY becomes a runtime import bound by
 * name when the image is loaded.
 */
#ifndef VEXA_SDK_H
#define VEXA_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- values -------------------------------------------------------- */

/* Text encoding codes carried by every string. */
#define VEXA_ENC_MACROMAN 0x00000000u
#define VEXA_ENC_UTF16    0x00000100u
#define VEXA_ENC_ASCII    0x00000600u
#define VEXA_ENC_UTF8     0x08000100u
#define VEXA_ENC_UNKNOWN  0x0000FFFFu
#define VEXA_ENC_CODEPAGE(n) ((uint32_t)((n) - 0x10000))

/* The string record.  A null pointer is the empty string.  `text` points at
 * the text area: one length byte, the bytes, then four zero bytes. */
typedef struct VexaString {
    int32_t refCount;
    unsigned char *text;
    int32_t allocatedSize;
    uint32_t length;
    uint32_t encoding;
} VexaString;

/* The block of a record the runtime makes: the header, a spare byte, the
 * text area (length byte, text, four zero bytes), so VEXA_STRING_OVERHEAD
 * bytes besides the text.  A record whose only reference is yours may grow
 * in place up to allocatedSize - 5 bytes of text (the room appending left;
 * the length plus five when there is none), or, in a block of at most
 * VEXA_STRING_RECYCLED_BLOCK bytes, while the block size stays in its class
 * of VEXA_STRING_BLOCK_GRAIN bytes (allocatedSize then the length plus five). */
#define VEXA_STRING_OVERHEAD 26u
#define VEXA_STRING_RECYCLED_BLOCK 256u
#define VEXA_STRING_BLOCK_GRAIN 16u

/* The first six words of every object and array. */
typedef struct VexaObject {
    void *vtable;
    void *classDefinition;
    void *eventSlots;
    int32_t refCount;
    struct VexaObject *prevLive; /* towards the head of the live-object list */
    struct VexaObject *nextLive;
} VexaObject;

/* The run-time class record.  Compiled code creates one with RuntimeNewClass
 * and fills in name, size, hooks, vtable and its own entries.  The
 * interface entries follow the fixed part inline; methods, event slots and
 * properties sit behind them in the same block. */
struct VexaClassDefinition;

typedef struct VexaMethodEntry {
    VexaString *name;
    VexaString *signature;
    void *implementation;
    uint32_t extra; /* copied with the entry, not interpreted */
} VexaMethodEntry;

typedef struct VexaEventSlot {
    void *handler; /* null when no handler is installed */
    VexaString *name;
} VexaEventSlot;

typedef struct VexaPropertyEntry {
    VexaString *name;
    VexaString *signature;
    uint32_t fieldOffset;
    void *getter;
    void *setter; /* null for a read-only property */
    uint32_t extra1, extra2; /* copied with the entry, not interpreted */
} VexaPropertyEntry;

typedef struct VexaInterfaceEntry {
    struct VexaClassDefinition *iface;
    int32_t methodCount;
    void **methods;
} VexaInterfaceEntry;

typedef void (*VexaObjectHook)(VexaObject *object);

typedef struct VexaClassDefinition {
    struct VexaClassDefinition *next;  /* class list, newest first */
    struct VexaClassDefinition *super; /* null for a root class */
    VexaString *name;
    uint32_t objectSize; /* header included */
    uint32_t isAnInterface;
    VexaObjectHook initializer;
    VexaObjectHook destructor;
    VexaObjectHook finalizer;
    uint32_t reserved;
    void **vtable;
    int32_t methodCount;
    VexaMethodEntry *methods;
    int32_t eventCount;
    VexaEventSlot *events;
    int32_t propertyCount;
    VexaPropertyEntry *properties;
    int32_t interfaceCount;
    VexaInterfaceEntry interfaces[];
} VexaClassDefinition;

/* ---- string constants ---------------------------------------------- */

/* Count stored with image string constants: balanced locking by compiled
 * code never brings it to zero, so the runtime never tries to free them. */
#define VEXA_CONSTANT_REFCOUNT 0x3FFFFFFF

/* Defines a string constant record in the image's data.  The linker turns a
 * code reference to the record's first byte into a string-constant
 * relocation; the loader then points the record's text at its own text
 * area.  Use it through VEXA_STR(name).  The literal must not be empty. */
#define VEXA_STRING_ENC(name, literal, enc)                                  \
    static struct {                                                          \
        VexaString rec;                                                      \
        unsigned char lengthByte;                                            \
        char chars[sizeof(literal) + 3];                                     \
    } name##_vexa_record                                                     \
        __attribute__((section(".vxstr$" #name), aligned(4), used)) = {      \
            { VEXA_CONSTANT_REFCOUNT, 0, (int32_t)(sizeof(literal) - 1 + 5), \
              (uint32_t)(sizeof(literal) - 1), (enc) },                      \
            (unsigned char)(sizeof(literal) - 1 > 255 ? 255                  \
                                                      : sizeof(literal) - 1), \
            literal }

#define VEXA_STRING(name, literal) VEXA_STRING_ENC(name, literal, VEXA_ENC_UTF8)
#define VEXA_STR(name) ((VexaString *)&name##_vexa_record)

/* ---- library imports ----------------------------------------------- */

/* Declares that the C function `func` comes from the Windows DLL `dll`
 * (resolved with LoadLibraryA/GetProcAddress when the image is loaded).
 * Declare the function itself normally, without dllimport; it must be
 * reached by direct calls only. */
#define VEXA_LIBRARY(dll, func)                                              \
    static const char vexa_lib_##func[]                                      \
        __attribute__((section(".vxlib"), used)) = dll ":" #func

/* ---- the entry routine --------------------------------------------- */

/* The image's entry routine: the linker places it at code offset 0. */
#define VEXA_MAIN void VexaMain(void)

/* ---- handler marker blocks ------------------------------------------ */

#define VEXA_MARKER_HANDLER      0x411
#define VEXA_MARKER_REGION_START 0x412
#define VEXA_MARKER_REGION_END   0x413

/* Emits a 13-byte marker block: a short jump over the block, the marker
 * word, 16 zero bits and the frame offset of the local that receives the
 * exception (0 for none).  The handler's code follows the block.  Only for
 * hand-laid code (top-level asm): inside a C function the compiler decides
 * the layout, so use VexaTryCall there. */
#define VEXA_MARKER_BLOCK_TEXT(marker, frameOffset)                          \
    ".byte 0xEB, 0x0B, 0, 0, 0\n\t"                                          \
    ".long " #marker "\n\t"                                                 \
    ".short 0\n\t"                                                          \
    ".short " #frameOffset "\n\t"
#define VEXA_MARKER_BLOCK(marker, frameOffset)                               \
    __asm__ __volatile__(VEXA_MARKER_BLOCK_TEXT(marker, frameOffset))

/* Calls fn(arg) with a handler right after the call.  Returns 0 when fn
 * returns normally; 1 when an exception raised inside fn reached this
 * handler, and then *exception holds it (one reference: release it with
 * RuntimeUnlockObject).
 *
 * The call runs in a small frame of its own, so the handler's local sits at
 * a fixed frame offset (-4); a zero where its return address would be makes
 * frame walks pass over it.  The whole sequence is a nested region
 * (0x412 ... 0x413): a search that starts from another call of the
 * enclosing function passes over this handler.  Any routine between the
 * raise and fn's caller must leave without running its normal path: wrap
 * its raising calls in VEXA_CALL_OR_LEAVE. */
static inline __attribute__((always_inline)) int
VexaTryCall(void (*fn)(void *), void *arg, struct VexaObject **exception) {
    int caught;
    __asm__ __volatile__(
        VEXA_MARKER_BLOCK_TEXT(0x412, 0)
        "pushl $0\n\t"               /* no return address: walks skip it */
        "pushl %%ebp\n\t"
        "movl %%esp, %%ebp\n\t"
        "pushl $0\n\t"               /* -4: the exception */
        "pushl %[exc]\n\t"           /* -8: where to hand it over */
        "pushl %[arg]\n\t"
        "call *%[fn]\n"
        "0:\t.byte 0xEB, 1f - 0b - 2, 0, 0, 0\n\t"
        ".long 0x411\n\t"
        ".short 0\n\t"
        ".short -4\n\t"
        /* the handler: a routine left by an exception may leave a
         * floating result on the x87 stack that nothing pops */
        "ffree %%st(0)\n\tffree %%st(1)\n\tffree %%st(2)\n\tffree %%st(3)\n\t"
        "ffree %%st(4)\n\tffree %%st(5)\n\tffree %%st(6)\n\tffree %%st(7)\n\t"
        "movl -8(%%ebp), %%edx\n\t"
        "movl -4(%%ebp), %%eax\n\t"
        "movl %%eax, (%%edx)\n\t"
        "movl $1, %%eax\n\t"
        "jmp 2f\n"
        "1:\txorl %%eax, %%eax\n"
        "2:\tleave\n\t"
        "leal 4(%%esp), %%esp\n\t"
        VEXA_MARKER_BLOCK_TEXT(0x413, 0)
        : "=a"(caught)
        : [fn] "r"(fn), [arg] "r"(arg), [exc] "r"(exception)
        : "ecx", "edx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
          "st(7)");
    return caught;
}

/* In a routine between a raise and its handler: calls fn(arg) and, when an
 * exception comes out of it, passes the exception on to the next handler
 * out and returns at once (with the given value, if any). */
#define VEXA_CALL_OR_LEAVE(fn, arg, ...)                                     \
    do {                                                                     \
        struct VexaObject *vexa_pending_ = 0;                                \
        if (VexaTryCall((fn), (arg), &vexa_pending_)) {                      \
            RuntimeReraiseException(vexa_pending_);                          \
            RuntimeUnlockObject(vexa_pending_);                              \
            return __VA_ARGS__;                                              \
        }                                                                    \
    } while (0)

/* ---- runtime entry points ------------------------------------------- */

void RuntimeInit(void);
void RuntimeRegisterAppObject(VexaObject *app);
void DebugRuntimeInit(void);
int32_t RuntimeExit(void);

/* Strings.  Returned strings are new references (drop them with
 * RuntimeUnlockString); arguments are borrowed. */
VexaString *RuntimeLockString(VexaString *s);
void RuntimeUnlockString(VexaString *s);
void RuntimeLockUnlockStrings(VexaString *newValue, VexaString *oldValue);
VexaString *RuntimeAddString(VexaString *a, VexaString *b);
/* *slot = *slot + s, in place when *slot holds the only reference to its
 * record (which then keeps room to grow); never raises. */
void RuntimeAppendString(VexaString **slot, VexaString *s);
int32_t RuntimeStringCompare(VexaString *a, VexaString *b);
VexaString *StringFromCString(const char *bytes);
VexaString *StringFromPString(const unsigned char *pascal);
VexaString *StringFromWString(const uint16_t *units);
VexaString *StringFromOSType(uint32_t type);
const char *StringToCString(VexaString *s);
const char *StringGetCString(VexaString *s);
const unsigned char *StringToPString(VexaString *s);
const unsigned char *StringGetPString(VexaString *s);
uint16_t *StringToWString(VexaString *s);
void LockWString(const uint16_t *units);
void UnlockWString(const uint16_t *units);
void SwapWStringLocks(const uint16_t *newUnits, const uint16_t *oldUnits);
uint32_t StringToOSType(VexaString *s);
VexaString *RuntimeGetStructureString(const void *base, int32_t offset, int32_t fieldLength);
void RuntimeSetStructureString(void *base, int32_t offset, int32_t fieldLength, VexaString *s);
VexaString *RuntimeGetStructureContents(const void *base, int32_t length);
VexaString *VEXABuildString(const void *bytes, uint32_t length);
VexaString *VEXABuildStringWithEncoding(const void *bytes, uint32_t length,
                                        uint32_t encoding);
uint32_t VEXAGetStringEncoding(VexaString *s);
void VEXASetStringEncoding(VexaString *s, uint32_t encoding);
VexaString *VEXAConvertString(VexaString *s, uint32_t encoding);
void VEXALockString(VexaString *s);
void VEXAUnlockString(VexaString *s);

int32_t VEXAGetWin32Charset(void);

/* objects */
VexaObject *RuntimeNewObject(VexaClassDefinition *cls);
VexaObject *CreateInstance(VexaClassDefinition *cls);
void RuntimeLockObject(VexaObject *object);
void RuntimeUnlockObject(VexaObject *object);
void RuntimeLockUnlockObjects(VexaObject *newValue, VexaObject *oldValue);
void VEXALockObject(VexaObject *object);
void VEXAUnlockObject(VexaObject *object);
/* Booleans come back as 0 or 1 in the whole register. */
int32_t RuntimeObjectIsa(VexaObject *object, VexaClassDefinition *cls);
VexaObject *RuntimeCheckCast(VexaObject *object, VexaClassDefinition *cls);
VexaClassDefinition *RuntimeClassOf(VexaObject *object);
void **RuntimeLookupInterfaceVtable(VexaObject *object, VexaClassDefinition *iface);
void RuntimeNilObject(void);
void RaiseNilObjectException(void);
/* A weak-reference object's first fields after the header: next, prev,
 * target (not counted); the runtime maintains them. */
void RegisterWeakRef(VexaObject *weakRef, VexaObject *target);
void UnregisterWeakRef(VexaObject *weakRef);
VexaObject *ResolveWeakRef(VexaObject *weakRef);
VexaObject *RuntimeCreateDelegate(void *code, void *function, VexaObject *target,
                                  VexaString *signature);
VexaObject *RuntimeCheckDelegateCast(VexaObject *delegate, VexaString *signature);
int32_t RuntimeCompareDelegates(VexaObject *a, VexaObject *b);
VexaString *DelegateTargetGetter(VexaObject *delegate);
void RuntimeExchangeSelfAndMeObj(VexaObject **slot, VexaObject **out, VexaObject *value);
void RuntimeExchangeSelfAndMe(void);
void RuntimeExchangeSelfAndMeClass(void);
int32_t RuntimeDebugObjectCount(void);
uint32_t RuntimeDebugObjectID(int32_t index);
VexaString *RuntimeDebugObjectClass(int32_t index);
int32_t RuntimeDebugObjectRefs(int32_t index);
uint32_t RuntimeDebugMemoryUsed(void);

/* classes and events */
VexaClassDefinition *RuntimeNewClass(VexaClassDefinition *super, int32_t methodCount,
                                     int32_t interfaceCount, int32_t eventCount,
                                     int32_t staticTableSize, int32_t propertyCount);
void RuntimeDestroyClass(VexaClassDefinition *cls);
void **RuntimeNewVtable(int32_t count);
VexaClassDefinition *RuntimeGetClassList(void);
VexaClassDefinition *RuntimeLookupClass(VexaString *name);
/* The routine of a plugin's composed entry-point name ("Class.Method",
 * "Class.Property.Get", a global method's declaration), or null after a
 * runtime error report. */
void *RuntimeLookupPluginEntrypoint(VexaString *name);
/* What a compiled program needs of its plugins, looked up before it runs:
 * a plugin class (null, reported on standard error, when no plugin provides
 * it or, with expectedSize > 0, when its instance size differs); a member's
 * routine (a member its plugin lacks is reported once and bound to a
 * routine that raises FunctionNotFoundException; null when its class or
 * module is missing); and whether anything needed was missing, in which
 * case the program does not start and the process exits with code 1. */
VexaClassDefinition *RuntimeLookupPluginClass(VexaString *name, int32_t expectedSize);
void *RuntimeBindPluginEntrypoint(VexaString *name);
int32_t RuntimePluginsMissing(void);
void RuntimeInitExternalClasses(void);
void RuntimeInstallInstanceEventHandler(VexaObject *target, VexaString *eventName,
                                        void *handler);
/* A handler that runs a method of `receiver`: the sender's slot gets
 * `code`, which finds the receiver with RuntimeEventDelegateReceiver (a new
 * reference, null once it is gone).  Neither object is held; freeing the
 * receiver empties the slot.  RuntimeRemoveEventHandler empties the slot
 * when it holds `code` (and, with a receiver, runs for that one); 1 when it
 * did. */
void RuntimeAddEventDelegate(VexaObject *sender, VexaString *eventName, void *code,
                             VexaObject *receiver);
int32_t RuntimeRemoveEventHandler(VexaObject *sender, VexaString *eventName, void *code,
                                  VexaObject *receiver);
VexaObject *RuntimeEventDelegateReceiver(VexaObject *sender, void *code);
/* classRef: any record whose second word is a built-in class descriptor. */
void *RuntimeFindHookCode(void *classRef, int32_t slotIndex);
/* Records "name value": the name, one space, the value encoded by the first
 * character of the property's type signature (big-endian): b 1 byte,
 * c 3 bytes RGB, d 8-byte double, f 4-byte single, i 4-byte integer,
 * s 4-byte length and the UTF-8 bytes. */
void RuntimeMassPropertySetter(VexaObject *object, VexaString *data);
/* routine(a, b, c) and routine(a, b, c, d); the routine's result is passed
 * through in whatever register it used. */
uint64_t RuntimeGenericInvoker(void *routine, uint32_t a, uint32_t b, uint32_t c);
uint64_t RuntimeGenericGetter(void *routine, uint32_t a, uint32_t b, uint32_t c);
uint64_t RuntimeGenericSetter(void *routine, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
/* Generic accessors: the field is at the object's address + offset. */
uint32_t byteGetter(VexaObject *object, uint32_t offset);
void byteSetter(VexaObject *object, uint32_t offset, uint32_t value);
int32_t boolGetter(VexaObject *object, uint32_t offset);
void boolSetter(VexaObject *object, uint32_t offset, uint32_t value);
int32_t shortGetter(VexaObject *object, uint32_t offset);
void shortSetter(VexaObject *object, uint32_t offset, int32_t value);
int32_t intGetter(VexaObject *object, uint32_t offset);
void intSetter(VexaObject *object, uint32_t offset, int32_t value);
float singleGetter(VexaObject *object, uint32_t offset);
void singleSetter(VexaObject *object, uint32_t offset, float value);
double doubleGetter(VexaObject *object, uint32_t offset);
void doubleSetter(VexaObject *object, uint32_t offset, double value);
int64_t int64Getter(VexaObject *object, uint32_t offset);
void int64Setter(VexaObject *object, uint32_t offset, int64_t value);
VexaString *stringGetter(VexaObject *object, uint32_t offset);
void stringSetter(VexaObject *object, uint32_t offset, VexaString *value);
VexaString *StringToSSGetter(VexaObject *object, uint32_t offset);
void SSToStringSetter(VexaObject *object, uint32_t offset, VexaString *value);
VexaObject *objGetter(VexaObject *object, uint32_t offset);
VexaObject *arrayGetter(VexaObject *object, uint32_t offset);
void objSetter(VexaObject *object, uint32_t offset, VexaObject *value);
void arraySetter(VexaObject *object, uint32_t offset, VexaObject *value);
/* Pane accessors: offsets packs the control's field offset (bits 0-9) and
 * the pane's (bits 10-19).  There are no panes on this platform: the
 * control's own field is used. */
int32_t paneBoolGetter(VexaObject *control, uint32_t offsets);
void paneBoolSetter(VexaObject *control, uint32_t offsets, uint32_t value);
int32_t paneIntGetter(VexaObject *control, uint32_t offsets);
void paneIntSetter(VexaObject *control, uint32_t offsets, int32_t value);
int32_t paneShortGetter(VexaObject *control, uint32_t offsets);
void paneShortSetter(VexaObject *control, uint32_t offsets, int32_t value);
VexaString *paneStringGetter(VexaObject *control, uint32_t offsets);
void paneStringSetter(VexaObject *control, uint32_t offsets, VexaString *value);
VexaObject *paneObjGetter(VexaObject *control, uint32_t offsets);
void paneObjSetter(VexaObject *control, uint32_t offsets, VexaObject *value);
void RuntimeExceptionFinalizer(VexaObject *exception);
void objectCursorConstructor(VexaObject *cursor);
void objectCursorDestructor(VexaObject *cursor);
VexaObject *objectCursorNextObject(VexaObject *cursor);
VexaObject *objectCursorGetItem(VexaObject *cursor, int32_t index);
int32_t objectCursorCountGetter(VexaObject *cursor, uint32_t offset);

/* exceptions.  An exception object: the object header, then ErrorNumber
 * (i32), Message (string) and the stack record (String array, routine
 * names innermost first).  Raising returns normally: the runtime has
 * redirected a return address to the handler, and the raising routine must
 * return at once. */
typedef struct VexaException {
    VexaObject header;
    int32_t errorNumber;
    VexaString *message;
    VexaObject *stack;
} VexaException;
void RuntimeRaiseException(VexaObject *exception);
void RuntimeReraiseException(VexaObject *exception);
void RuntimeRaiseFunctionNotFoundException(VexaString *function, VexaString *library);
void RaiseOutOfBoundsException(void);
void RuntimeUnhandledException(VexaObject *exception);
void RuntimeExceptionInitializer(VexaObject *exception);
VexaObject *RuntimeExceptionStack(VexaObject *exception);

/* arrays.  An array is an object (lock and release it with
 * RuntimeLockArray/RuntimeUnlockArray: import names of the object operations) whose second
 * field after the header is its operations table; compiled code calls the
 * table's entries for everything below that is not an entry point.
 * Element type codes: 0 Integer, 1 Single, 2 Double, 3 String, 4 Object,
 * 5 UInt8, 6 Int8, 7 UInt16, 8 Int16, 9 UInt32, 10 UInt64, 11 Int64,
 * 12 structure, 13 Ptr, 14 Color, 15 Currency, 16 Boolean.  sortWith takes
 * the other arrays as trailing arguments ended by a null. */
typedef void *const *VexaArrayOperations;
VexaObject *CreateArray(int32_t dimensions, int32_t elementType, ...);
VexaObject *RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int32_t upperBound);
VexaObject *RuntimeCreateStructureArray(VexaString *name, int32_t dimensions, int32_t width, ...);
VexaObject *RuntimeCreateArrayCastWrapper(VexaObject *array, VexaClassDefinition *cls);
void RuntimeLockArray(VexaObject *array);
void RuntimeUnlockArray(VexaObject *array);
void RuntimeLockUnlockArrays(VexaObject *newValue, VexaObject *oldValue);
int32_t RuntimeUBound(VexaObject *array);
int32_t RuntimeUBound2Param(VexaObject *array, int32_t dimension);
void *RuntimeArrayDirectGetGetProc(VexaObject *array);
void *RuntimeArrayDirectGetSetProc(VexaObject *array);
void *RuntimeArrayDirectGetInsertProc(VexaObject *array);
int32_t RuntimeDirectReadIntArray(VexaObject *array, int32_t index);
VexaString *RuntimeDirectReadStringArray(VexaObject *array, int32_t index);
VexaObject *RuntimeDirectReadObjectArray(VexaObject *array, int32_t index);
void RuntimeDirectReadStructureArray(VexaObject *array, int32_t index, void *destination);

/* threads.  A Thread's Run event is its body; it runs on a fiber of its
 * own, switched only at yields, sleeps and waits.  Property getters take
 * (object, 0) and setters (object, 0, value), as the class tables call them. */
void threadRun(VexaObject *thread);
void ThreadSuspend(VexaObject *thread);
void ThreadResume(VexaObject *thread);
void ThreadSleep(VexaObject *thread, int32_t milliseconds, int32_t wakeEarly);
void ThreadKill(VexaObject *thread);
int32_t ThreadGetStackSize(VexaObject *thread, uint32_t offset);
void ThreadSetStackSize(VexaObject *thread, uint32_t offset, int32_t value);
int32_t ThreadGetID(VexaObject *thread, uint32_t offset);
int32_t ThreadGetPriority(VexaObject *thread, uint32_t offset);
void ThreadSetPriority(VexaObject *thread, uint32_t offset, int32_t value);
/* 0 running, 1 waiting, 2 suspended, 3 sleeping, 4 not running */
int32_t ThreadGetState(VexaObject *thread, uint32_t offset);
void ThreadInitializer(VexaObject *thread);
void YieldToNextThread(void);
VexaObject *VEXAGetCurrentThread(void);
void AppSleepCurrentThread(VexaObject *app, int32_t milliseconds);
void RuntimeStackCheck(void);
/* stackTop null: the caller's frame */
void VEXAInitStackChecker(int32_t stackSize, void *stackTop);
void Semaphore_Constructor(VexaObject *semaphore, int32_t initialCount);
void Semaphore_Signal(VexaObject *semaphore);
int32_t Semaphore_TrySignal(VexaObject *semaphore);
void semaphore_release(VexaObject *semaphore);
void SemaphoreInitializer(VexaObject *semaphore);
void SemaphoreFinalizer(VexaObject *semaphore);
void criticalsection_enter(VexaObject *section);
int32_t CriticalSection_TryEnter(VexaObject *section);
void criticalsection_leave(VexaObject *section);
void CriticalSectionInitializer(VexaObject *section);
void CriticalSectionFinalizer(VexaObject *section);
void MutexContructor(VexaObject *mutex, VexaString *name);
void MutexLock(VexaObject *mutex);
int32_t MutexTryLock(VexaObject *mutex);
void MutexUnlock(VexaObject *mutex);
void MutexInitializer(VexaObject *mutex);
void MutexFinalizer(VexaObject *mutex);
int32_t DebuggerThreadCount(void);
VexaObject *DebuggerThreadLookup(int32_t index);

/* encodings.  A TextEncoding object: the object header, then base, variant,
 * format, a flag word, the code strings are tagged with, and the index of
 * the Encodings entry it came from (0: none). */
typedef struct VexaTextEncoding {
    VexaObject header;
    int32_t base;
    int32_t variant;
    int32_t format;
    uint32_t flags;
    uint32_t code;
    int32_t listIndex;
} VexaTextEncoding;
VexaObject *StringGetEncoding(VexaString *s);
VexaString *StringSetEncoding(VexaString *s, VexaObject *encoding);
VexaString *StringConvertEncoding(VexaString *s, VexaObject *encoding);
VexaObject *getTextEncoding(int32_t base, int32_t variant, int32_t format);
VexaObject *getFontTextEncoding(VexaString *fontName);
VexaObject *getInternetTextEncoding(VexaString *name);
VexaObject *getTextConverter(VexaObject *source, VexaObject *target);
VexaObject *guessJapaneseEncoding(VexaString *s);
VexaObject *GetEncodingsObject(void);
VexaObject *EncodingsGetter(VexaObject *self, uint32_t entry);
VexaObject *EncodingsGetFromCode(VexaObject *self, uint32_t code);
int32_t EncodingsCount(VexaObject *self);
VexaObject *EncodingsGetFromIndex(VexaObject *self, int32_t index);
uint32_t GetEncodingFromTEObject(VexaObject *encoding);
int32_t TextEncodingEquals(VexaObject *self, VexaObject *other);
VexaString *TextEncodingChr(VexaObject *self, uint32_t codePoint);
VexaString *textEncodingInternetName(VexaObject *self, uint32_t offset);
int32_t textEncodingBaseGetter(VexaObject *self, uint32_t offset);
int32_t textEncodingVariantGetter(VexaObject *self, uint32_t offset);
int32_t textEncodingFormatGetter(VexaObject *self, uint32_t offset);
VexaString *textConverterConvert(VexaObject *self, VexaString *text);
void textConverterDestructor(VexaObject *self);

/* timers.  A Timer fires its Action event (after telling the receivers,
 * objects with a PerformAction method) from event-loop passes only.
 * Mode: 0 off, 1 once, 2 repeatedly.  Setters take (object, 0, value). */
void RuntimeTimerConstructor(VexaObject *timer);
void RuntimeTimerDestructor(VexaObject *timer);
void timerModeSetter(VexaObject *timer, uint32_t offset, int32_t value);
void timerPeriodSetter(VexaObject *timer, uint32_t offset, int32_t value);
void TimerEnabledSetter(VexaObject *timer, uint32_t offset, int32_t value);
void RuntimeTimerReset(VexaObject *timer);
void TimerAddActionNotificationReceiver(VexaObject *timer, VexaObject *receiver);
void TimerRemoveActionNotificationReceiver(VexaObject *timer, VexaObject *receiver);
/* Call in long loops: runs the background tasks (thread switching among
 * them) at most once per sixtieth of a second. */
void RuntimeBackgroundTask(void);
/* What compiled loops call instead of RuntimeBackgroundTask every few
 * thousand turns or when *due is set: clears *due and runs the tick.  The
 * first call registers `due` with a thread that sets it every few
 * milliseconds (one flag per process; null registers nothing). */
void RuntimeLoopTick(volatile int32_t *due);
void DisableAutoWaitCursor(void);
void EnableAutoWaitCursor(void);
/* 1 when Esc was down at the last once-a-second check */
int32_t getUserCancelled(void);

/* Further entry points, one header per area (each still declared once). */
#include "vexa_console.h"
#include "vexa_variants.h"
#include "vexa_strfuncs.h"
#include "vexa_numtext.h"
#include "vexa_dictionary.h"
#include "vexa_memoryblock.h"
#include "vexa_folderitem.h"
#include "vexa_blowfish.h"
#include "vexa_random.h"
#include "vexa_date.h"
#include "vexa_collection.h"
#include "vexa_sockets.h"
#include "vexa_serial.h"
#include "vexa_streams.h"
#include "vexa_registry.h"
#include "vexa_system.h"
#include "vexa_debug.h"
#include "vexa_database.h"

#ifdef __cplusplus
}
#endif

#endif
