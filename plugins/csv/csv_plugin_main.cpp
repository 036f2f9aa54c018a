// The DLL's plugin entry point: the plugin loader's resolver hands out
// routines, the engine's registration takes names to addresses.
#include "csv_engine.h"
#include "vexa_plugin.h"

namespace {
VEXAresolver gLoaderResolve;
void *Resolve(const char *name) { return reinterpret_cast<void *>(gLoaderResolve(name)); }
}  // namespace

extern "C" VEXA_PLUGIN_EXPORT void VEXAPluginMain(VEXAresolver resolve) {
    if (!resolve) return;
    gLoaderResolve = resolve;
    CSVRegister(Resolve);
}
