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

// Why the last LoadDllFromPath failed, as text (UTF-8).
std::string LastLoadErrorText();

// Writes `bytes` to a new file "vexa-plugin-<process id>-<n>.dll" in the
// temporary folder and returns its path; empty on failure (nothing is left
// behind then).
std::u16string WriteTemporaryModule(const void *bytes, size_t size);

// Deletes the temporary module files that processes which have ended left
// behind (a crash ends a process before it can delete its own).  Files of
// running processes, and files still in use, stay.
void RemoveStaleTemporaryModules();

// The folder of the running executable, with a trailing separator.
std::u16string ExecutableFolder();

// True for a path that names its place by itself: a drive ("C:..."), a
// root ("\\..." or "/...").
bool IsAbsolutePath(const std::u16string &path);

// Deletes a file; false when it cannot be deleted now (a loaded module on
// Windows).
bool DeleteModuleFile(const std::u16string &path);

}  // namespace vexa::platform
