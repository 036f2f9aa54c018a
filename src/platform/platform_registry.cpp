/*
 * Wraps the advapi32 registry calls, plus the shell's key deletion, bound lazily so the module
 * loads only when the registry is first used. Root keys are found by name, and keys open with full
 * access, falling back to read access. Value reads size their buffers with a query and retry when
 * the data grows in between. Error codes come back as uint32_t, with 0 for success.
 */
#include "platform/platform_registry.h"

#include <windows.h>
#include <shlwapi.h>

#include "platform/platform_imports.h"

namespace vexa::platform {

// Each line declares lazy::<name> and its Import entry k<name>, which DeleteTree passes to
// Available.
VEXA_LAZY_IMPORT(Advapi32, RegCloseKey)
VEXA_LAZY_IMPORT(Advapi32, RegCreateKeyExW)
VEXA_LAZY_IMPORT(Advapi32, RegDeleteKeyW)
VEXA_LAZY_IMPORT(Advapi32, RegDeleteTreeW)
VEXA_LAZY_IMPORT(Advapi32, RegDeleteValueW)
VEXA_LAZY_IMPORT(Advapi32, RegEnumKeyExW)
VEXA_LAZY_IMPORT(Advapi32, RegEnumValueW)
VEXA_LAZY_IMPORT(Advapi32, RegOpenKeyExW)
VEXA_LAZY_IMPORT(Advapi32, RegQueryInfoKeyW)
VEXA_LAZY_IMPORT(Advapi32, RegQueryValueExW)
VEXA_LAZY_IMPORT(Advapi32, RegSetValueExW)
VEXA_LAZY_IMPORT(Shlwapi, SHDeleteKeyW)

namespace {

const wchar_t *W(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
// A null name becomes a null pointer, which the registry takes as the key's unnamed value.
const wchar_t *W(const std::u16string *s) { return s ? W(*s) : nullptr; }
HKEY H(RegKey key) { return static_cast<HKEY>(key); }

struct RootName {
    const char *name;
    HKEY key;
};
const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKEY_PERFORMANCE_TEXT", HKEY_PERFORMANCE_TEXT},
    {"HKEY_PERFORMANCE_NLSTEXT", HKEY_PERFORMANCE_NLSTEXT},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Changes ASCII letters only; every other unit compares unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Matches when every unit of a uppercases to b's character and both end together. u"hkey_users"
// matches "HKEY_USERS", but u"HKEY_USER" does not.
bool SameName(const std::u16string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Upper(a[i]) != char16_t(b[i])) return false;
    return i == a.size() && !b[i];
}

}  // namespace

RegKey RootKeyNamed(const std::u16string &name) {
    for (const RootName &root : kRoots)
        if (SameName(name, root.name)) return root.key;
    return nullptr;
}

uint32_t CreateKey(RegKey root, const std::u16string &subkey, RegKey &key, bool &created) {
    HKEY out = nullptr;
    DWORD disposition = 0;
    LONG rc = lazy::RegCreateKeyExW(H(root), W(subkey), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, &disposition);
    // Any failure of the full-access attempt retries for reading. The key may therefore be
    // read-only, and the returned code is the second attempt's.
    if (rc != ERROR_SUCCESS)
        rc = lazy::RegCreateKeyExW(H(root), W(subkey), 0, nullptr, 0, KEY_READ, nullptr, &out, &disposition);
    key = rc == ERROR_SUCCESS ? out : nullptr;
    // True only for a new key; opening an existing key, or failing, leaves it false.
    created = rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return uint32_t(rc);
}

uint32_t OpenKey(RegKey root, const std::u16string &subkey, RegKey &key) {
    HKEY out = nullptr;
    LONG rc = lazy::RegOpenKeyExW(H(root), W(subkey), 0, KEY_ALL_ACCESS, &out);
    if (rc != ERROR_SUCCESS) rc = lazy::RegOpenKeyExW(H(root), W(subkey), 0, KEY_READ, &out);
    key = rc == ERROR_SUCCESS ? out : nullptr;
    return uint32_t(rc);
}

// RegDeleteKeyW does not remove a key that has subkeys, but DeleteTree does.
uint32_t DeleteKey(RegKey root, const std::u16string &subkey) { return uint32_t(lazy::RegDeleteKeyW(H(root), W(subkey))); }

void CloseKey(RegKey key) {
    // A null key is ignored, so the result of a failed open can be closed without a check.
    if (key) lazy::RegCloseKey(H(key));
}

uint32_t QueryValue(RegKey key, const std::u16string *name, uint32_t &type, std::vector<uint8_t> &data) {
    // The value may grow between the size query and the read; ask again then.
    for (;;) {
        DWORD t = 0, size = 0;
        LONG rc = lazy::RegQueryValueExW(H(key), W(name), nullptr, &t, nullptr, &size);
        if (rc != ERROR_SUCCESS) return uint32_t(rc);
        data.assign(size, 0);
        // A zero-size value is read with a null buffer. ERROR_MORE_DATA means the value grew after
        // the size query, so the loop asks for the size again.
        rc = lazy::RegQueryValueExW(H(key), W(name), nullptr, &t, data.empty() ? nullptr : data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return uint32_t(rc);
        // size now holds the bytes actually read, which may be fewer than the first query
        // reported.
        data.resize(size);
        type = t;
        return 0;
    }
}

uint32_t SetValue(RegKey key, const std::u16string *name, uint32_t type, const void *data, uint32_t size) {
    return uint32_t(lazy::RegSetValueExW(H(key), W(name), 0, type, static_cast<const BYTE *>(data), size));
}

uint32_t DeleteValue(RegKey key, const std::u16string &name) { return uint32_t(lazy::RegDeleteValueW(H(key), W(name))); }

bool DeleteTree(RegKey key, const std::u16string &name) {
    // RegDeleteTreeW where the registry module has it, else the shell's.
    if (imports::Available(lazy::kRegDeleteTreeW)) return lazy::RegDeleteTreeW(H(key), W(name)) == ERROR_SUCCESS;
    if (imports::Available(lazy::kSHDeleteKeyW)) return lazy::SHDeleteKeyW(H(key), W(name)) == ERROR_SUCCESS;
    return false;
}

uint32_t KeyCounts(RegKey key, uint32_t &values, uint32_t &subkeys) {
    DWORD v = 0, k = 0;
    LONG rc = lazy::RegQueryInfoKeyW(H(key), nullptr, nullptr, nullptr, &k, nullptr, nullptr, &v, nullptr, nullptr,
                               nullptr, nullptr);
    // Both counts are 0 when the key cannot be queried.
    values = rc == ERROR_SUCCESS ? v : 0;
    subkeys = rc == ERROR_SUCCESS ? k : 0;
    return uint32_t(rc);
}

uint32_t ValueAt(RegKey key, uint32_t index, std::u16string &name, uint32_t *type, std::vector<uint8_t> *data) {
    DWORD nameMax = 0, dataMax = 0;
    LONG rc = lazy::RegQueryInfoKeyW(H(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                               &dataMax, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return uint32_t(rc);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // nameMax excludes the terminator, hence the +1.
        std::vector<wchar_t> buffer(nameMax + 1);
        std::vector<uint8_t> bytes(dataMax + 1);
        DWORD n = DWORD(buffer.size()), size = DWORD(bytes.size()), t = 0;
        rc = lazy::RegEnumValueW(H(key), index, buffer.data(), &n, nullptr, &t, data ? bytes.data() : nullptr,
                           data ? &size : nullptr);
        if (rc == ERROR_MORE_DATA) {
            // Something grew meanwhile: room for twice as much.
            nameMax = nameMax * 2 + 256;
            dataMax = dataMax * 2 + 256;
            continue;
        }
        if (rc != ERROR_SUCCESS) return uint32_t(rc);
        // n now counts the name's units without the terminator.
        name.assign(reinterpret_cast<const char16_t *>(buffer.data()), n);
        if (type) *type = t;
        if (data) data->assign(bytes.begin(), bytes.begin() + size);
        return 0;
    }
    return uint32_t(rc);
}

uint32_t SubkeyAt(RegKey key, uint32_t index, std::u16string &name) {
    wchar_t buffer[256];  // key names are at most 255 units
    // n passes in the buffer's room in units and comes back as the name's length.
    DWORD n = 256;
    LONG rc = lazy::RegEnumKeyExW(H(key), index, buffer, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return uint32_t(rc);
    name.assign(reinterpret_cast<const char16_t *>(buffer), n);
    return 0;
}

std::u16string ExpandEnvironment(const std::u16string &text) {
    std::vector<wchar_t> buffer(260);
    DWORD n = ExpandEnvironmentStringsW(W(text), buffer.data(), DWORD(buffer.size()));
    // n counts the terminator. Text that expands to 300 units returns 301, which exceeds 260, so
    // the buffer grows to 301 and the call is repeated.
    if (n > buffer.size()) {
        // Longer than the usual buffer: the whole expansion all the same.
        buffer.resize(n);
        n = ExpandEnvironmentStringsW(W(text), buffer.data(), DWORD(buffer.size()));
    }
    // On failure, or if the expansion grew again between the calls, the text comes back unchanged.
    // n - 1 drops the terminator.
    if (n == 0 || n > buffer.size()) return text;
    return std::u16string(reinterpret_cast<const char16_t *>(buffer.data()), n - 1);
}

}  // namespace vexa::platform
