// Opening a registry key by a path whose first segment names a root key:
// the one way RegistryItem and the event-log source registration reach
// the registry.
#pragma once
#include <string>

#include "platform/platform_registry.h"

namespace vexa::system {

// Opens (for writing, else for reading) the key a path names.  A key that
// does not exist is created when `create` is set; otherwise the open
// fails and the key made by the attempt is deleted again.  False when
// the root is unknown or the key cannot be had.
bool OpenKeyPath(const std::u16string &path, bool create, platform::RegKey &key);

// The path one segment up; false when the path has only its root.
bool ParentPath(const std::u16string &path, std::u16string &parent);
// The text after the path's last "\", or the whole path without one.
std::u16string LastSegment(const std::u16string &path);

}  // namespace vexa::system
