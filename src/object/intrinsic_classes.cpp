// The root class "Object".
#include "object/intrinsic_classes.h"

#include "object/registry.h"

namespace vexa {

namespace {
// The root class has no methods, properties or events, and its instances are only the bare
// VexaObject header.
const IntrinsicClassTables kObjectTables = {
    .className = "Object",
    .super = nullptr,
    .objectSize = sizeof(VexaObject),
    .visibility = {1, 0},
};
}  // namespace

// Built-in tables name this object by address as a type (ObjectCursor's methods take it as their
// result), so it stays one shared global.
ObjectDefinition gObjectDescriptor{&kObjectTables};
ObjectDefinition *ObjectDescriptor() { return BuildIntrinsicDescriptor(gObjectDescriptor); }

}  // namespace vexa
