// The built-in RegistryItem class: one open registry key named by a path
// whose first segment is a root key ("HKEY_CURRENT_USER\Software\...").
#pragma once
#include <cstdint>

#include "object/descriptor.h"
#include "platform/platform_registry.h"

namespace vexa {

// The native key record, in the order the debugger reads it.
struct RegistryKeyRecord {
    platform::RegKey key;
    VexaString *path;  // as given, root name included
    VexaString *name;  // last segment of the path
};

// Field order is what compiled code sees after the header.
struct RegistryItemObject {
    VexaObject header;
    RegistryKeyRecord *record;  // null when the key could not be opened
};

// The kind KeyType reports for a registry value type.
int32_t RegistryValueKind(uint32_t type);

ObjectDefinition *RegistryItemDescriptor();

}  // namespace vexa

extern "C" void RegisterRegistryItemClass();
