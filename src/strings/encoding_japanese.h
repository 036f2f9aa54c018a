// The runtime's own converters between Shift_JIS and the two Japanese forms
// Windows has no code page for (EUC-JP, ISO-2022-JP), and the guess of
// which Japanese form a text is in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

std::string ShiftJISToEUCJP(const unsigned char *p, size_t n);
std::string EUCJPToShiftJIS(const unsigned char *p, size_t n);
std::string ShiftJISToISO2022JP(const unsigned char *p, size_t n);
std::string ISO2022JPToShiftJIS(const unsigned char *p, size_t n);

// 0x0820 (ISO-2022-JP), 0x0920 (EUC-JP), 0x0A01 (Shift_JIS), or 0 when the
// bytes do not decide.
uint32_t GuessJapaneseCode(const unsigned char *p, size_t n);

}  // namespace vexa
