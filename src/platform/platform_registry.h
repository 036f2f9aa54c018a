// The Windows registry calls behind RegistryItem and the event-log source
// registration.  Names and data are UTF-16 without a terminating zero in the
// string; calls that can fail return the Win32 error code (0 for success).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::platform {

using RegKey = void *;  // an HKEY

constexpr uint32_t kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4,
                   kRegDwordBigEndian = 5, kRegLink = 6, kRegMultiSz = 7, kRegQword = 11;

// The predefined key a root name stands for (ASCII letter case ignored),
// or null for a name that is none of them.
RegKey RootKeyNamed(const std::u16string &name);

// Creates or opens root\subkey, for full access and else for reading.
// `created` tells whether the key is new.
uint32_t CreateKey(RegKey root, const std::u16string &subkey, RegKey &key, bool &created);
// Opens an existing root\subkey, for full access and else for reading; an
// empty subkey opens the root itself.
uint32_t OpenKey(RegKey root, const std::u16string &subkey, RegKey &key);
uint32_t DeleteKey(RegKey root, const std::u16string &subkey);
void CloseKey(RegKey key);

// A value's type and bytes; null name: the key's unnamed value.
uint32_t QueryValue(RegKey key, const std::u16string *name, uint32_t &type, std::vector<uint8_t> &data);
uint32_t SetValue(RegKey key, const std::u16string *name, uint32_t type, const void *data, uint32_t size);
uint32_t DeleteValue(RegKey key, const std::u16string &name);
// The subkey and everything below it; false when nothing could be deleted
// or no deleting routine exists.
bool DeleteTree(RegKey key, const std::u16string &name);

uint32_t KeyCounts(RegKey key, uint32_t &values, uint32_t &subkeys);
// The value or subkey at an enumeration index.
uint32_t ValueAt(RegKey key, uint32_t index, std::u16string &name, uint32_t *type = nullptr,
                 std::vector<uint8_t> *data = nullptr);
uint32_t SubkeyAt(RegKey key, uint32_t index, std::u16string &name);

// %NAME% references replaced by the variables' values.
std::u16string ExpandEnvironment(const std::u16string &text);

}  // namespace vexa::platform
