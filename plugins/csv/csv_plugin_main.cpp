// The DLL's plugin entry point.
#include "csv_engine.h"

extern "C" __declspec(dllexport) void VEXAPluginMain(VexaResolver resolver) { CSVRegister(resolver); }
