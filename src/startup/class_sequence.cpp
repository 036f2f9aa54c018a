// RuntimeInitExternalClasses: every built-in class and module, registered in
// a fixed order.  It sits on the top floor because it names classes of
// every floor.
#include "errors/exception_classes.h"
#include "object/definitions_api.h"
#include "object/object_cursor.h"
#include "object/registry.h"
#include "values/encoding_classes.h"
#include "values/global_functions.h"
#include "values/variant_boxes.h"

using namespace vexa;

namespace {
bool gExternalClassesRegistered;
}  // namespace

// Start-up or the image's entry routine may call this; the registry is
// filled once.
//
// Still to join the sequence as their parts are built: the other built-in
// classes; the "Bitwise" module (registered with RegisterIntrinsicModule
// inside the first sequence), whose functions are not described anywhere
// yet; the second, shorter sequence of classes; and the installation of
// plugins.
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
    { void RegisterRegistryItemClass(); RegisterRegistryItemClass(); }
    { void RegisterSystemModules(); RegisterSystemModules(); }
    { void RegisterDatabaseClasses(); RegisterDatabaseClasses(); }
    RegisterGlobalFunctions();
}
