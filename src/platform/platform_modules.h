// Plugin DLLs: loading a module from a path, and writing an embedded one
// out to a file that can be loaded.
#pragma once
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace vexa::platform {

// True when something exists at `path` (file or folder).
bool PathExists(const std::u16string &path);

// LoadLibraryW; null when the module cannot be loaded.
ModuleHandle LoadDllFromPath(const std::u16string &path);

// Writes `bytes` to a new temporary file whose name ends in `.dll` and
// returns its path; empty on failure (nothing is left behind then).
std::u16string WriteTemporaryModule(const void *bytes, size_t size);

// Deletes a file; false when it cannot be deleted now (a loaded module on
// Windows).
bool DeleteModuleFile(const std::u16string &path);

}  // namespace vexa::platform
