#include "system/registry_key.h"

namespace vexa::system {

bool OpenKeyPath(const std::u16string &path, bool create, platform::RegKey &key) {
    key = nullptr;
    size_t cut = path.find(u'\\');
    std::u16string rootName = path.substr(0, cut);
    std::u16string subkey = cut == std::u16string::npos ? std::u16string() : path.substr(cut + 1);
    // "HKEY_CURRENT_USER\" names the root, and a child of it is joined
    // after that separator: the separators around the subkey path go.
    size_t first = subkey.find_first_not_of(u'\\');
    if (first == std::u16string::npos)
        subkey.clear();
    else
        subkey = subkey.substr(first, subkey.find_last_not_of(u'\\') + 1 - first);
    platform::RegKey root = platform::RootKeyNamed(rootName);
    if (!root) return false;
    // A root alone ("HKEY_CURRENT_USER", or with a trailing "\") is opened
    // as it is: creating the empty subkey may report a root as created
    // (Wine does), and the create-and-delete step must never reach a root.
    if (subkey.empty()) return platform::OpenKey(root, u"", key) == 0;
    bool created = false;
    if (platform::CreateKey(root, subkey, key, created) != 0) return false;
    if (created && !create) {
        platform::DeleteKey(root, subkey);
        platform::CloseKey(key);
        key = nullptr;
        return false;
    }
    return true;
}

bool ParentPath(const std::u16string &path, std::u16string &parent) {
    size_t cut = path.rfind(u'\\');
    if (cut == std::u16string::npos) return false;
    parent = path.substr(0, cut);
    return true;
}

std::u16string LastSegment(const std::u16string &path) {
    size_t cut = path.rfind(u'\\');
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace vexa::system
