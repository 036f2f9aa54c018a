/* Exceptions through routines written the way vexac generates them
 * (sdk/vexa_lang.h): a hidden exception parameter, VX_CHECK after every
 * call that can raise, volatile locals, unwind labels that release what is
 * not null, VX_PROPAGATE, Try/Catch by class with RuntimeObjectIsa and a
 * Finally.  Top catches twice in one call: its exception slot is
 * cleared and used again.  Built at -O1 and at -O2.  The program it stands for:
 *
 *  1  Module Calc
 *  2    Function Level3(d As Dictionary, arr() As Integer, n As Integer) As Integer
 *  3      Dim s As String = "level three"
 *  4      Dim box As New Dictionary
 *  5      If n = 1 Then Return d.Count
 *  6      If n = 2 Then Return arr(n + 5)
 *  7      If n = 3 Then Raise New KeyNotFoundException
 *  8      Return n
 *  9    End Function
 * 10
 * 11    Function Level2(d As Dictionary, arr() As Integer, n As Integer) As Integer
 * 12      Dim label As String = "level" + " two"
 * 13      Dim r As Integer = Level3(d, arr, n) + 1
 * 14      Print "Level2 normal path"
 * 15      Return r
 * 16    End Function
 * 17
 * 18    Sub Level1(d As Dictionary, arr() As Integer, n As Integer)
 * 19      Dim names As New Dictionary
 * 20      Try
 * 21        Print Level2(d, arr, n)
 * 22      Catch err As OutOfBoundsException
 * 23        Print "Level1 caught " + err.ClassName
 * 24      Finally
 * 25        Print "Level1 finally"
 * 26      End Try
 * 27    End Sub
 * 28
 * 29    Sub Top()
 * 30      Dim arr(2) As Integer
 * 31      For n As Integer = 1 To 4
 * 32        Try
 * 33          Level1(Nil, arr, n)
 * 34        Catch e As RuntimeException
 * 35          Print "Top caught " + e.ClassName + " " + e.Stack
 * 36        End Try
 * 37      Next
 * 38    End Sub
 * 39
 * 40    Sub TopUnhandled(n As Integer)
 * 41      Dim arr(2) As Integer
 * 42      Level1(Nil, arr, n)
 * 43    End Sub
 * 44  End Module
 * 45
 * 46  Class App Inherits ConsoleApplication
 * 47    Function Run(args() As String) As Integer Handles Run
 * 48      If args(1) = "unhandled" Then
 * 49        TopUnhandled(1)
 * 50      Else
 * 51        Top()
 * 52      End If
 * 53      Return 7
 * 54    End Function
 * 55  End Class
 */
#include "vexa.h"
#include "vexa_lang.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

#include "app_support.h"

VX_SOURCE_FILE(1, "lang.vxb");

VEXA_STRING(k_consoleApplication, "ConsoleApplication");
VEXA_STRING(k_app, "App");
VEXA_STRING(k_dictionary, "Dictionary");
VEXA_STRING(k_keyNotFound, "KeyNotFoundException");
VEXA_STRING(k_outOfBounds, "OutOfBoundsException");
VEXA_STRING(k_runtimeException, "RuntimeException");
VEXA_STRING(k_levelThree, "level three");
VEXA_STRING(k_level, "level");
VEXA_STRING(k_two, " two");
VEXA_STRING(k_unhandled, "unhandled");

static VexaClassDefinition *cls_Dictionary, *cls_KeyNotFound, *cls_OutOfBounds, *cls_RuntimeException;

static const char *Text(VexaString *s) { return s ? (const char *)s->text + 1 : ""; }
static const char *ClassName(VexaObject *o) { return o ? Text(RuntimeClassOf(o)->name) : "(none)"; }

/* Stands for the generated `e.Stack` text: the stack record, innermost
 * first. */
static void PrintStack(VexaObject *e) {
    VexaObject *stack = RuntimeExceptionStack(e);
    for (int32_t i = 0; i <= RuntimeUBound(stack); ++i) {
        VexaString *name = RuntimeDirectReadStringArray(stack, i);
        printf("  at %s\n", Text(name));
        RuntimeUnlockString(name);
    }
    RuntimeUnlockArray(stack);
}

VX_ROUTINE int32_t vx_Calc_Level3(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc);
VX_ROUTINE int32_t vx_Calc_Level2(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc);
VX_ROUTINE void vx_Calc_Level1(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc);
VX_ROUTINE void vx_Calc_Top(VexaObject *vx_exc);
VX_ROUTINE void vx_Calc_TopUnhandled(int32_t v_n, VexaObject *vx_exc);
VX_ROUTINE int32_t vx_App_Run(VexaObject *self, VexaObject *v_args, VexaObject *vx_exc);
VX_ROUTINE_NAME(vx_Calc_Level3, "Calc.Level3");
VX_ROUTINE_NAME(vx_Calc_Level2, "Calc.Level2");
VX_ROUTINE_NAME(vx_Calc_Level1, "Calc.Level1");
VX_ROUTINE_NAME(vx_Calc_Top, "Calc.Top");
VX_ROUTINE_NAME(vx_Calc_TopUnhandled, "Calc.TopUnhandled");
VX_ROUTINE_NAME(vx_App_Run, "App.Run");

#define VX_OFF VX_EXC_OFFSET(12)
VX_ROUTINE int32_t vx_Calc_Level3(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc) {
    VexaString *volatile v_s = 0;
    VexaObject *volatile v_box = 0;
    VexaObject *volatile t1 = 0;
    volatile int32_t t2 = 0;
    volatile int32_t vx_result = 0;
    VexaObject *vx_e;

    VX_STMT(1, 3);
    RuntimeLockUnlockStrings(VEXA_STR(k_levelThree), v_s);
    v_s = VEXA_STR(k_levelThree);
    VX_STMT(1, 4);
    t1 = RuntimeNewObject(cls_Dictionary);
    VX_CHECK(vx_unwind);
    RuntimeLockUnlockObjects(t1, v_box);
    v_box = t1;
    RuntimeUnlockObject(t1);
    t1 = 0;
    VX_STMT(1, 5);
    if (v_n == 1) {
        VX_STMT(1, 5);
        VX_NIL_CHECK(v_d, 1, 5, vx_unwind);
        t2 = dictionaryCount(v_d, 0);
        VX_CHECK(vx_unwind);
        vx_result = t2;
        goto vx_return;
    }
    VX_STMT(1, 6);
    if (v_n == 2) {
        VX_STMT(1, 6);
        t2 = RuntimeDirectReadIntArray(v_arr, v_n + 5);
        VX_CHECK(vx_unwind);
        vx_result = t2;
        goto vx_return;
    }
    VX_STMT(1, 7);
    if (v_n == 3) {
        VX_STMT(1, 7);
        t1 = RuntimeNewObject(cls_KeyNotFound);
        VX_CHECK(vx_unwind);
        RuntimeRaiseException(t1);
        VX_CHECK(vx_unwind);
        RuntimeUnlockObject(t1);
        t1 = 0;
    }
    VX_STMT(1, 8);
    vx_result = v_n;
vx_return:
    if (v_s) RuntimeUnlockString(v_s);
    v_s = 0;
    if (v_box) RuntimeUnlockObject(v_box);
    v_box = 0;
    return vx_result;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
    if (t1) RuntimeUnlockObject(t1);
    t1 = 0;
    if (v_s) RuntimeUnlockString(v_s);
    v_s = 0;
    if (v_box) RuntimeUnlockObject(v_box);
    v_box = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
    return 0;
}

VX_ROUTINE int32_t vx_Calc_Level2(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc) {
    VexaString *volatile v_label = 0;
    volatile int32_t v_r = 0;
    volatile int32_t t1 = 0;
    VexaString *volatile t2 = 0;
    volatile int32_t vx_result = 0;
    VexaObject *vx_e;

    VX_STMT(1, 12);
    t2 = RuntimeAddString(VEXA_STR(k_level), VEXA_STR(k_two));
    VX_CHECK(vx_unwind);
    RuntimeLockUnlockStrings(t2, v_label);
    v_label = t2;
    RuntimeUnlockString(t2);
    t2 = 0;
    VX_STMT(1, 13);
    t1 = vx_Calc_Level3(v_d, v_arr, v_n, 0);
    VX_CHECK(vx_unwind);
    v_r = t1 + 1;
    VX_STMT(1, 14);
    printf("Level2 normal path\n");
    VX_STMT(1, 15);
    vx_result = v_r;
    if (v_label) RuntimeUnlockString(v_label);
    v_label = 0;
    return vx_result;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
    if (t2) RuntimeUnlockString(t2);
    t2 = 0;
    if (v_label) RuntimeUnlockString(v_label);
    v_label = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
    return 0;
}

VX_ROUTINE void vx_Calc_Level1(VexaObject *v_d, VexaObject *v_arr, int32_t v_n, VexaObject *vx_exc) {
    VexaObject *volatile v_names = 0;
    VexaObject *volatile v_err = 0;
    VexaObject *volatile t1 = 0;
    volatile int32_t t2 = 0;
    VexaObject *volatile vx_pending = 0; /* the exception a Finally runs for */
    VexaObject *vx_e;

    VX_STMT(1, 19);
    t1 = RuntimeNewObject(cls_Dictionary);
    VX_CHECK(vx_unwind);
    RuntimeLockUnlockObjects(t1, v_names);
    v_names = t1;
    RuntimeUnlockObject(t1);
    t1 = 0;
    VX_STMT(1, 20);
    VX_STMT(1, 21);
    t2 = vx_Calc_Level2(v_d, v_arr, v_n, 0);
    VX_CHECK(vx_catch1);
    printf("%d\n", t2);
    goto vx_finally1;
vx_catch1:
    vx_pending = VX_TAKE_EXC(vx_exc);
    if (RuntimeObjectIsa(vx_pending, cls_OutOfBounds)) {
        RuntimeLockUnlockObjects(vx_pending, v_err);
        v_err = vx_pending;
        RuntimeUnlockObject(vx_pending);
        vx_pending = 0;
        VX_STMT(1, 23);
        printf("Level1 caught %s\n", ClassName(v_err));
    }
vx_finally1:
    VX_STMT(1, 25);
    printf("Level1 finally\n");
    if (vx_pending) {
        vx_e = vx_pending;
        vx_pending = 0;
        goto vx_leave;
    }
    if (v_names) RuntimeUnlockObject(v_names);
    v_names = 0;
    if (v_err) RuntimeUnlockObject(v_err);
    v_err = 0;
    return;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
vx_leave:
    if (t1) RuntimeUnlockObject(t1);
    t1 = 0;
    if (v_names) RuntimeUnlockObject(v_names);
    v_names = 0;
    if (v_err) RuntimeUnlockObject(v_err);
    v_err = 0;
    if (vx_pending) RuntimeUnlockObject(vx_pending);
    vx_pending = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
}
#undef VX_OFF

#define VX_OFF VX_EXC_OFFSET(0)
VX_ROUTINE void vx_Calc_Top(VexaObject *vx_exc) {
    VexaObject *volatile v_arr = 0;
    volatile int32_t v_n = 0;
    VexaObject *volatile v_e = 0;
    VexaObject *volatile t1 = 0;
    VexaObject *volatile vx_pending = 0;
    VexaObject *vx_e;

    VX_STMT(1, 30);
    t1 = RuntimeArrayCreateSingleDimBoundedArray(0, 2);
    VX_CHECK(vx_unwind);
    RuntimeLockUnlockArrays(t1, v_arr);
    v_arr = t1;
    RuntimeUnlockArray(t1);
    t1 = 0;
    VX_STMT(1, 31);
    for (v_n = 1; v_n <= 4; ++v_n) {
        VX_STMT(1, 32);
        VX_STMT(1, 33);
        vx_Calc_Level1(0, v_arr, v_n, 0);
        VX_CHECK(vx_catch1);
        goto vx_end1;
    vx_catch1:
        vx_pending = VX_TAKE_EXC(vx_exc);
        if (RuntimeObjectIsa(vx_pending, cls_RuntimeException)) {
            RuntimeLockUnlockObjects(vx_pending, v_e);
            v_e = vx_pending;
            RuntimeUnlockObject(vx_pending);
            vx_pending = 0;
            VX_STMT(1, 35);
            printf("Top caught %s\n", ClassName(v_e));
            PrintStack(v_e);
        }
        if (vx_pending) {
            vx_e = vx_pending;
            vx_pending = 0;
            goto vx_leave;
        }
    vx_end1:;
    }
    if (v_arr) RuntimeUnlockArray(v_arr);
    v_arr = 0;
    if (v_e) RuntimeUnlockObject(v_e);
    v_e = 0;
    return;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
vx_leave:
    if (t1) RuntimeUnlockArray(t1);
    t1 = 0;
    if (v_arr) RuntimeUnlockArray(v_arr);
    v_arr = 0;
    if (v_e) RuntimeUnlockObject(v_e);
    v_e = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
}
#undef VX_OFF

#define VX_OFF VX_EXC_OFFSET(4)
VX_ROUTINE void vx_Calc_TopUnhandled(int32_t v_n, VexaObject *vx_exc) {
    VexaObject *volatile v_arr = 0;
    VexaObject *volatile t1 = 0;
    VexaObject *vx_e;

    VX_STMT(1, 41);
    t1 = RuntimeArrayCreateSingleDimBoundedArray(0, 2);
    VX_CHECK(vx_unwind);
    RuntimeLockUnlockArrays(t1, v_arr);
    v_arr = t1;
    RuntimeUnlockArray(t1);
    t1 = 0;
    VX_STMT(1, 42);
    vx_Calc_Level1(0, v_arr, v_n, 0);
    VX_CHECK(vx_unwind);
    if (v_arr) RuntimeUnlockArray(v_arr);
    v_arr = 0;
    return;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
    if (t1) RuntimeUnlockArray(t1);
    t1 = 0;
    if (v_arr) RuntimeUnlockArray(v_arr);
    v_arr = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
}
#undef VX_OFF

#define VX_OFF VX_EXC_OFFSET(8)
VX_ROUTINE int32_t vx_App_Run(VexaObject *self, VexaObject *v_args, VexaObject *vx_exc) {
    VexaString *volatile t1 = 0;
    volatile int32_t vx_result = 0;
    VexaObject *vx_e;

    VX_STMT(1, 48);
    t1 = RuntimeDirectReadStringArray(v_args, 1);
    VX_CHECK(vx_unwind);
    if (RuntimeStringCompare(t1, VEXA_STR(k_unhandled)) == 0) {
        RuntimeUnlockString(t1);
        t1 = 0;
        VX_STMT(1, 49);
        vx_Calc_TopUnhandled(1, 0);
        VX_CHECK(vx_unwind);
    } else {
        RuntimeUnlockString(t1);
        t1 = 0;
        VX_STMT(1, 51);
        vx_Calc_Top(0);
        VX_CHECK(vx_unwind);
    }
    VX_STMT(1, 53);
    vx_result = 7;
    return vx_result;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
    if (t1) RuntimeUnlockString(t1);
    t1 = 0;
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
    return 0;
}
#undef VX_OFF

/* The Run event's handler: the runtime calls it with the event's own
 * signature; it hands the routine a null exception slot. */
static int32_t vx_App_Run_event(VexaObject *self, VexaObject *args) {
    volatile int32_t result = vx_App_Run(self, args, 0);
    return result;
}

VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(k_consoleApplication), VEXA_STR(k_app), 0);
    cls_Dictionary = RuntimeLookupClass(VEXA_STR(k_dictionary));
    cls_KeyNotFound = RuntimeLookupClass(VEXA_STR(k_keyNotFound));
    cls_OutOfBounds = RuntimeLookupClass(VEXA_STR(k_outOfBounds));
    cls_RuntimeException = RuntimeLookupClass(VEXA_STR(k_runtimeException));
    cls->events[0].handler = (void *)vx_App_Run_event;
    RegisterApp(cls, 0);
    RuntimeRun();
    printf("RuntimeRun returned; exit code %d\n", RuntimeExit());
}
