// Conversion of raw bytes between code pages: the Windows code-page
// functions through UTF-16, with the runtime's own Japanese converters for
// the forms Windows lacks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

// False when either page is 0 (none) or a step fails.  Page 1200 means the
// bytes are UTF-16 in machine order.
bool ConvertBetweenPages(const char *bytes, size_t length, uint32_t fromPage, uint32_t toPage,
                         std::string &out);

// The same between encoding codes.
bool ConvertBetweenCodes(const char *bytes, size_t length, uint32_t fromCode, uint32_t toCode,
                         std::string &out);

}  // namespace vexa
