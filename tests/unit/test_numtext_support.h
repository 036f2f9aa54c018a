// Helpers for the number-text tests: the text of a returned string, and a
// fixed source of locale separators so no test depends on the machine.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "object_test_support.h"
#include "values/number_text.h"
#include "strings/string_records.h"

namespace vexa_test {

// Takes over `s` and answers its encoding.
inline uint32_t TakeEncoding(VexaString *s) {
    vexa::StringRef owned(s);
    return vexa::StringEncoding(s);
}

inline VexaString *Text(const std::string &bytes, uint32_t encoding = VEXA_ENC_UTF8) {
    return vexa::StringCreate(bytes.data(), uint32_t(bytes.size()), encoding);
}

// Pins the separators for the life of the object.
class FixedSeparators {
public:
    FixedSeparators(const char *decimal, const char *group) {
        std::strcpy(Current().decimal, decimal);
        std::strcpy(Current().group, group);
        previous_ = vexa::SetNumberSeparatorSource([] { return Current(); });
    }
    ~FixedSeparators() { vexa::SetNumberSeparatorSource(previous_); }
    FixedSeparators(const FixedSeparators &) = delete;
    FixedSeparators &operator=(const FixedSeparators &) = delete;

private:
    static vexa::NumberSeparators &Current() {
        static vexa::NumberSeparators separators{};
        return separators;
    }
    vexa::NumberSeparatorSource previous_;
};

}  // namespace vexa_test
