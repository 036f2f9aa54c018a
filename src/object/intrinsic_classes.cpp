// RuntimeInitExternalClasses: every built-in class and module, registered in
// a fixed order.
#include "object/intrinsic_classes.h"

#include "errors/exception_classes.h"
#include "object/definitions_api.h"
#include "object/object_cursor.h"
#include "object/registry.h"
#include "values/encoding_classes.h"
#include "values/global_functions.h"
#include "values/variant_boxes.h"

namespace vexa {

namespace {
const IntrinsicClassTables kObjectTables = {
    .className = "Object",
    .super = nullptr,
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 0},
};
bool gExternalClassesRegistered;
}  // namespace

ObjectDefinition gObjectDescriptor{&kObjectTables};
ObjectDefinition *ObjectDescriptor() { return BuildIntrinsicDescriptor(gObjectDescriptor); }

}  // namespace vexa

using namespace vexa;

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
    { void RegisterBlowfishClass(); RegisterBlowfishClass(); }
    { void RegisterConsoleClasses(); RegisterConsoleClasses(); }
    { void RegisterFolderItemClass(); RegisterFolderItemClass(); }
    RegisterGlobalFunctions();
}
