// Conversions between runtime strings and the UTF-16 text of the platform
// calls, shared by RegistryItem and the System module.
#pragma once
#include <string>

#include "strings/string_records.h"

namespace vexa::system {

// The string's text as UTF-16; empty for null.
inline std::u16string Wide(VexaString *s) {
    if (!s) return {};
    StringRef units(StringToUTF16(s));
    const uint16_t *text = StringUTF16Text(units.get());
    return std::u16string(reinterpret_cast<const char16_t *>(text), StringUnitCount(units.get()));
}

// A new UTF-8 string of the text (null for empty text).
inline VexaString *Text(const std::u16string &s) {
    if (s.empty()) return nullptr;
    StringRef units(StringCreateWide(reinterpret_cast<const uint16_t *>(s.data()), uint32_t(s.size())));
    return StringToUTF8(units.get());
}

}  // namespace vexa::system
