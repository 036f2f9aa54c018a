// Helpers shared by the unit tests: stdout capture, the expected runtime
// error report and a little-endian byte writer for building images.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vexa_test {

// Everything `action` writes to stdout (the runtime prints reports with
// printf and flushes them itself).
template <class Action>
std::string CapturedStdout(Action action) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline std::string ExpectedReport(int number, const char *name, const char *source, int line,
                                  const char *condition, const char *extra) {
    std::string s = "Runtime Error " + std::to_string(number) + ":" + name +
                    "\n\nPlease report what caused this error\nalong with the information below.\n\n";
    s += std::string(source) + ": " + std::to_string(line) + "\nFailure Condition: " + condition +
         "\n" + extra + "\n\n";
    return s;
}

inline std::string ExpectedAssertion(const char *source, int line, const char *condition,
                                     const char *extra = "") {
    return ExpectedReport(4, "Failed Assertion", source, line, condition, extra);
}

struct Bytes {
    std::vector<uint8_t> v;

    Bytes &U8(uint8_t b) {
        v.push_back(b);
        return *this;
    }
    Bytes &U16(uint16_t w) {
        return U8(uint8_t(w)).U8(uint8_t(w >> 8));
    }
    Bytes &U32(uint32_t w) {
        return U16(uint16_t(w)).U16(uint16_t(w >> 16));
    }
    Bytes &Raw(const std::string &s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes &Raw(const std::vector<uint8_t> &b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    // Length byte, the bytes, a zero: how import records carry names.
    Bytes &Name(const std::string &s) {
        return U8(uint8_t(s.size())).Raw(s).U8(0);
    }
};

inline uint32_t WordAt(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace vexa_test
