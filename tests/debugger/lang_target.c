/* A debug image in the form vexac generates with --debug (VX_DEBUG): each
 * statement starts with its line record and DebuggerHook(line), each
 * routine's entry calls DebuggerHook(0).  The program it stands for:
 *
 *  1  Module Calc
 *  2    Function Add(a As Integer, b As Integer) As Integer
 *  3      Dim sum As Integer = a + b
 *  4      Return sum
 *  5    End Function
 *  6  End Module
 *  7
 *  8  Sub Main()
 *  9    Print Calc.Add(2, 3)
 * 10  End Sub
 *
 * The tool's address comes from VEXA_DEBUGGER, as for debug_target.c. */
#define VX_DEBUG
#include "vexa.h"
#include "vexa_lang.h"

char *getenv(const char *name);
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", getenv);
VEXA_LIBRARY("msvcrt.dll", printf);

VX_SOURCE_FILE(1, "calc.vxb");

VX_ROUTINE int32_t vx_Calc_Add(int32_t v_a, int32_t v_b, VexaObject *vx_exc);
VX_ROUTINE void vx_Main(VexaObject *vx_exc);
VX_ROUTINE_NAME(vx_Calc_Add, "Calc.Add");
VX_ROUTINE_NAME(vx_Main, "Global.Main");

#define VX_OFF VX_EXC_OFFSET(8)
VX_ROUTINE int32_t vx_Calc_Add(int32_t v_a, int32_t v_b, VexaObject *vx_exc) {
    volatile int32_t v_sum = 0;
    VX_ENTRY_HOOK();
    VX_STMT(1, 3);
    v_sum = v_a + v_b;
    VX_STMT(1, 4);
    return v_sum;
}
#undef VX_OFF

#define VX_OFF VX_EXC_OFFSET(0)
VX_ROUTINE void vx_Main(VexaObject *vx_exc) {
    volatile int32_t t1 = 0;
    VexaObject *vx_e;
    VX_ENTRY_HOOK();
    VX_STMT(1, 9);
    t1 = vx_Calc_Add(2, 3, 0);
    VX_CHECK(vx_unwind);
    printf("%d\n", t1);
    return;
vx_unwind:
    vx_e = VX_TAKE_EXC(vx_exc);
    VX_PROPAGATE(vx_e);
    RuntimeUnlockObject(vx_e);
}
#undef VX_OFF

VEXA_MAIN {
    const char *where;
    DebugRuntimeInit();
    where = getenv("VEXA_DEBUGGER");
    if (where) RemoteDebuggerStartup(StringFromCString(where));
    RuntimeDebuggerEntry();
    vx_Main(0);
    RuntimeDebuggerShutdown();
    printf("done\n");
}
