// RuntimeInitExternalClasses: every built-in class and module, registered in
// a fixed order.  It sits on the top floor because it names classes of
// every floor.
#include <vector>

#include "errors/exception_classes.h"
#include "object/definitions_api.h"
#include "object/object_cursor.h"
#include "object/registry.h"
#include "plugins/plugins.h"
#include "startup/loader.h"
#include "values/encoding_classes.h"
#include "values/global_functions.h"
#include "values/variant_boxes.h"

using namespace vexa;

namespace {
bool gExternalClassesRegistered;

// The plugins the image carries as resources, in resource order.
void InstallImagePlugins() {
    std::vector<PluginResource> plugins;
    for (const ImageResource &r : ImageResources())
        if (IsPluginResource(r.type)) plugins.push_back({r.type, r.id, r.data, r.length});
    InstallPlugins(plugins.data(), plugins.size());
}
}  // namespace

// Start-up or the image's entry routine may call this; the registry is
// filled once.
//
// Still to join the sequence as their parts are built: the other built-in
// classes; the "Bitwise" module (registered with RegisterIntrinsicModule
// inside the first sequence), whose functions are not described anywhere
// yet; and the second, shorter sequence of classes.
extern "C" void RuntimeInitExternalClasses(void) {
    if (gExternalClassesRegistered) return;
    gExternalClassesRegistered = true;
    RegisterExceptionClasses();
    RegisterIntrinsicClass(ObjectCursorDescriptor());
    RegisterEncodingClasses();
    { void RegisterThreadClasses(); RegisterThreadClasses(); }
    { void RegisterTimerClasses(); RegisterTimerClasses(); }
    { void RegisterDictionaryClass(); RegisterDictionaryClass(); }
    RegisterVariantClasses();
    { void RegisterMemoryBlockClass(); RegisterMemoryBlockClass(); }
    { void RegisterRandomClass(); RegisterRandomClass(); }
    { void RegisterDateClass(); RegisterDateClass(); }
    { void RegisterCollectionClass(); RegisterCollectionClass(); }
    { void RegisterBlowfishClass(); RegisterBlowfishClass(); }
    { void RegisterConsoleClasses(); RegisterConsoleClasses(); }
    { void RegisterFolderItemClass(); RegisterFolderItemClass(); }
    { void RegisterSocketClasses(); RegisterSocketClasses(); }
    { void RegisterStreamClasses(); RegisterStreamClasses(); }
    { void RegisterUdpClasses(); RegisterUdpClasses(); }
    { void RegisterIpcClasses(); RegisterIpcClasses(); }
    { void RegisterSerialClass(); RegisterSerialClass(); }
    { void RegisterRegistryItemClass(); RegisterRegistryItemClass(); }
    { void RegisterSystemModules(); RegisterSystemModules(); }
    { void RegisterDatabaseClasses(); RegisterDatabaseClasses(); }
    { void RegisterJsonItemClass(); RegisterJsonItemClass(); }
    { void RegisterRegExClasses(); RegisterRegExClasses(); }
    RegisterGlobalFunctions();
    InstallImagePlugins();
}

