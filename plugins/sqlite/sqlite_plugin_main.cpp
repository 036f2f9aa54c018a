// The DLL's plugin entry point.
#include "sqlite_engine.h"

extern "C" __declspec(dllexport) void VEXAPluginMain(VexaResolver resolver) { SQLiteRegister(resolver); }
