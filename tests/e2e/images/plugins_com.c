/* OLE as plugins see it: set up before the main entry of a plugin bound to
 * COM, and after the main entry of one that loaded COM itself; a program
 * whose plugins never touch COM loads neither ole32 nor the window module.
 * Built with COM_PLUGIN naming the plugin's DLL, or without for a plugin
 * that does not use COM. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);
__attribute__((stdcall)) void *GetModuleHandleA(const char *name);
VEXA_LIBRARY("kernel32.dll", GetModuleHandleA);

#ifdef COM_PLUGIN
int32_t ComAtEntry(void);
int32_t ComNow(void);
VEXA_LIBRARY(COM_PLUGIN, ComAtEntry);
VEXA_LIBRARY(COM_PLUGIN, ComNow);
#endif

static const char *Loaded(const char *module) { return GetModuleHandleA(module) ? "loaded" : "not loaded"; }

VEXA_MAIN {
    RuntimeInitExternalClasses();
#ifdef COM_PLUGIN
    printf("OLE at the plugin's main entry: %d\n", ComAtEntry());
    printf("OLE after start-up: %d\n", ComNow());
#endif
    printf("ole32 %s, user32 %s\n", Loaded("ole32.dll"), Loaded("user32.dll"));
}
