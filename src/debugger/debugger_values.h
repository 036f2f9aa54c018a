// The debugger's readers of the program's values, shared by the commands
// on addresses and slots and those on names (debugger_source.cpp).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform_debug.h"
#include "vexa.h"

namespace vexa::debugger {

// Memory is touched only after the pages are checked.
template <class T>
bool ReadAt(uintptr_t address, T &out) {
    const void *p = reinterpret_cast<const void *>(address);
    if (!platform::MemoryReadable(p, sizeof(T))) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}

template <class T>
bool WriteAt(uintptr_t address, const T &value) {
    void *p = reinterpret_cast<void *>(address);
    if (!platform::MemoryWritable(p, sizeof(T))) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
}

std::string Hex32(uint32_t value);
std::string DoubleText(double value);
// Decimal, 0x or &h hexadecimal, a minus only when `allowMinus`.
bool ParseNumber(std::string_view text, uint64_t &out, bool allowMinus = false);
bool ParseDouble(std::string_view text, double &out);
// A value for a store of `bytes` bytes: fits as signed or as unsigned.
bool ParseStoredValue(std::string_view text, int bytes, uint64_t &out);

VexaObject *FindLiveObject(uintptr_t pointer);
VexaObject *FindById(uint32_t id);
// A String slot never holds a live object.
bool HoldsObject(const void *value);
bool IsInstanceOfNamed(const VexaObject *object, const char *name);
// "<id> <refs> <class>"
std::string ObjectText(const VexaObject *object);
// "<length> <encoding> <text>", the text in UTF-8 and escaped.
bool StringText(const VexaString *s, std::string &out);
// "nil", or "<vartype> <id> <refs> <class> [<text>]".
bool VariantText(VexaObject *v, std::string &out);

}  // namespace vexa::debugger
