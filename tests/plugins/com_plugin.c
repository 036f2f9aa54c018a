/* A plugin that uses COM, to see whether OLE is set up for it: bound to
 * ole32 by its import table, or (DYNAMIC) loading ole32 itself in its main
 * entry.  ComAtEntry tells what the main entry found, ComNow what a call
 * made after start-up finds: 1 set up on this thread, 0 not set up, -1 not
 * looked at, anything else the failure code. */
#include <windows.h>
#include <objbase.h>

#include "vexa_plugin.h"

typedef HRESULT(WINAPI *CoInitializeExProc)(LPVOID, DWORD);
typedef void(WINAPI *CoUninitializeProc)(void);

static CoInitializeExProc coInitialize;
static CoUninitializeProc coUninitialize;
static int32_t atEntry = -1;

/* Asks for an apartment of the kind OLE sets up and gives it back at once:
 * S_FALSE means one was there already. */
static int32_t Probe(void) {
    HRESULT hr;
    if (!coInitialize) return -1;
    hr = coInitialize(NULL, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) coUninitialize();
    return hr == S_FALSE ? 1 : hr == S_OK ? 0 : (int32_t)hr;
}

VEXA_PLUGIN_EXPORT int32_t ComAtEntry(void) { return atEntry; }
VEXA_PLUGIN_EXPORT int32_t ComNow(void) { return Probe(); }

VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    (void)resolve;
#ifdef DYNAMIC
    HMODULE ole32 = LoadLibraryA("ole32.dll");
    coInitialize = (CoInitializeExProc)(void *)GetProcAddress(ole32, "CoInitializeEx");
    coUninitialize = (CoUninitializeProc)(void *)GetProcAddress(ole32, "CoUninitialize");
#else
    coInitialize = CoInitializeEx;
    coUninitialize = CoUninitialize;
    atEntry = Probe();
#endif
}
