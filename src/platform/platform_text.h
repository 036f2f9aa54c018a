// Code-page facts the string functions need from Windows: lead bytes of
// double-byte code pages and the locale's plain (case-sensitive) ordering.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vexa::platform {

// Whether `byte` starts a two-byte character in `codePage` (false for
// code pages without lead bytes and for pages the system does not know).
bool IsLeadByte(uint32_t codePage, uint8_t byte);

// Comparison of UTF-16 texts in the user's default locale without flags:
// letter case counts.
TextOrder CompareTextInLocale(const char16_t *a, size_t countA, const char16_t *b, size_t countB);

}  // namespace vexa::platform
