/* Exceptions unwinding through compiled code: handlers placed after calls
 * receive what the runtime and compiled code raise, nested regions and the
 * end of a function bound the search, a reraise keeps the first stack
 * record, and an exception without a handler is reported and survived. */
#include "vexa.h"

#include "capture.h"

VEXA_STRING(keyNotFoundName, "KeyNotFoundException");
VEXA_STRING(outOfBoundsName, "OutOfBoundsException");
VEXA_STRING(nilObjectName, "NilObjectException");
VEXA_STRING(messageText, "no such key");
VEXA_STRING(functionName, "Frobnicate");
VEXA_STRING(libraryName, "frob.dll");

static VexaClassDefinition *KeyNotFound, *OutOfBounds, *NilObject;
static int normalPathRuns;

static const char *Text(VexaString *s) { return s ? (const char *)s->text + 1 : ""; }
static const char *ClassName(VexaObject *o) { return o ? Text(RuntimeClassOf(o)->name) : "(none)"; }

/* Class, message, number, references held, then the stack record. */
static void Describe(VexaObject *e) {
    VexaException *x = (VexaException *)e;
    printf("  %s \"%s\" %d, refs %d\n", ClassName(e), Text(x->message), x->errorNumber, e->refCount);
}

static void DescribeStack(VexaObject *e) {
    VexaObject *stack = RuntimeExceptionStack(e);
    printf("  stack:");
    for (int32_t i = 0; i <= RuntimeUBound(stack); ++i) {
        VexaString *name = RuntimeDirectReadStringArray(stack, i);
        printf(" %s", Text(name));
        RuntimeUnlockString(name);
    }
    printf("\n");
    RuntimeUnlockArray(stack);
}

/* Routines that raise, and return at once as compiled code does. */
static void CastUnrelated(void *object) { RuntimeCheckCast((VexaObject *)object, OutOfBounds); }
static void Quiet(void *unused) {}
static void CreateFromNil(void *unused) { RuntimeNewObject(0); }
static void LoadMissingFunction(void *unused) {
    RuntimeRaiseFunctionNotFoundException(VEXA_STR(functionName), VEXA_STR(libraryName));
}
static void IndexOutOfBounds(void *unused) { RaiseOutOfBoundsException(); }

static __attribute__((noinline)) void Thrower(void *unused) {
    VexaObject *e = RuntimeNewObject(KeyNotFound);
    VexaException *x = (VexaException *)e;
    x->message = RuntimeLockString(VEXA_STR(messageText));
    x->errorNumber = 42;
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

/* Between the raise and the handler: must not run its normal path. */
static __attribute__((noinline)) void Middle(void *unused) {
    VEXA_CALL_OR_LEAVE(Thrower, 0);
    ++normalPathRuns;
    printf("  Middle's normal path ran\n");
}

static __attribute__((noinline)) void CatchFromCompiled(void) {
    VexaObject *e = 0;
    if (VexaTryCall(Thrower, 0, &e)) {
        Describe(e);
        DescribeStack(e);
        RuntimeUnlockObject(e);
    }
}

static __attribute__((noinline)) void CatchThroughMiddle(void) {
    VexaObject *e = 0;
    if (VexaTryCall(Middle, 0, &e)) {
        Describe(e);
        DescribeStack(e);
        RuntimeUnlockObject(e);
    }
}

/* Hand-laid callers (fn is called with no arguments):
 *   NestedRegions(fn, &exception): after the call a region 0x412, an inner
 *   handler returning 1, the region's end 0x413 and the handler returning
 *   2; 0 when fn returns normally.
 *   EndsBeforeHandler(fn): after the call the function ends (leave, ret);
 *   a stray handler block behind that returns 99. */
int NestedRegions(void (*fn)(void *), VexaObject **exception);
int EndsBeforeHandler(void (*fn)(void *));
__asm__(
    ".section .text$exceptions_asm,\"x\"\n"
    ".def _NestedRegions; .scl 2; .type 32; .endef\n"
    "_NestedRegions:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $0\n"
    "    pushl $0\n"
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    xorl %eax, %eax\n"
    "    jmp 9f\n"
    VEXA_MARKER_BLOCK_TEXT(0x412, 0)
    "0:  .byte 0xEB, 1f - 0b - 2, 0, 0, 0\n .long 0x411\n .short 0\n .short -4\n"
    "    movl $1, %eax\n"
    "    jmp 9f\n"
    "1:\n"
    VEXA_MARKER_BLOCK_TEXT(0x413, 0)
    "2:  .byte 0xEB, 3f - 2b - 2, 0, 0, 0\n .long 0x411\n .short 0\n .short -4\n"
    "    movl $2, %eax\n"
    "    jmp 9f\n"
    "3:  xorl %eax, %eax\n"
    "9:  movl 12(%ebp), %edx\n"
    "    movl -4(%ebp), %ecx\n"
    "    movl %ecx, (%edx)\n"
    "    leave\n"
    "    ret\n"
    ".def _EndsBeforeHandler; .scl 2; .type 32; .endef\n"
    "_EndsBeforeHandler:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $0\n"
    "    pushl $0\n"
    "    call *8(%ebp)\n"
    "    xorl %eax, %eax\n"
    "    leave\n"
    "    ret\n"
    VEXA_MARKER_BLOCK_TEXT(0x411, -4)
    "    movl $99, %eax\n"
    "    leave\n"
    "    ret\n"
    ".text\n");

static void CallEndsBeforeHandler(void *unused) {
    VEXA_CALL_OR_LEAVE((void (*)(void *))EndsBeforeHandler, (void *)Thrower);
    printf("  EndsBeforeHandler returned normally\n");
}

static void RaiseUnhandled(void) {
    VexaObject *e = RuntimeNewObject(NilObject);
    RuntimeRaiseException(e);
    RuntimeUnlockObject(e);
}

VEXA_MAIN {
    RuntimeInitExternalClasses();
    KeyNotFound = RuntimeLookupClass(VEXA_STR(keyNotFoundName));
    OutOfBounds = RuntimeLookupClass(VEXA_STR(outOfBoundsName));
    NilObject = RuntimeLookupClass(VEXA_STR(nilObjectName));
    VexaObject *e;

    printf("raised by the runtime, handled by the caller:\n");
    VexaObject *unrelated = RuntimeNewObject(KeyNotFound);
    e = 0;
    printf(" cast: handler %d\n", VexaTryCall(CastUnrelated, unrelated, &e));
    Describe(e);
    DescribeStack(e); /* the runtime's own frames are not named */
    RuntimeUnlockObject(e);
    RuntimeUnlockObject(unrelated);
    void (*const runtimeRaisers[])(void *) = {CreateFromNil, LoadMissingFunction, IndexOutOfBounds};
    for (int i = 0; i < 3; ++i) {
        e = 0;
        printf(" raiser %d: handler %d\n", i, VexaTryCall(runtimeRaisers[i], 0, &e));
        Describe(e);
        RuntimeUnlockObject(e);
    }
    e = 0;
    printf(" no raise: handler %d", VexaTryCall(Quiet, 0, &e));
    printf(", exception %s\n", ClassName(e));

    printf("raised by compiled code:\n");
    CatchFromCompiled();
    printf("reraised through a routine without a handler:\n");
    normalPathRuns = 0;
    CatchThroughMiddle();
    printf("  normal paths run: %d\n", normalPathRuns);

    printf("nested regions:\n");
    e = 0;
    printf("  handler %d\n", NestedRegions(Thrower, &e));
    Describe(e);
    RuntimeUnlockObject(e);
    e = 0;
    printf("  no raise: handler %d\n", NestedRegions(Quiet, &e));

    printf("a handler after the end of the function:\n");
    e = 0;
    printf("  caller's handler %d\n", VexaTryCall(CallEndsBeforeHandler, 0, &e));
    Describe(e);
    RuntimeUnlockObject(e);

    printf("no handler:\n");
    PrintCapturedStderr("  first", RaiseUnhandled);
    PrintCapturedStderr("  second", RaiseUnhandled);
    printf("still running\n");
}
