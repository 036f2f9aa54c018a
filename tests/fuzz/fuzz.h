// The in-process fuzz driver: one executable loops over generated inputs
// for a chosen target.  A target generates input `index` from its own
// seed, runs it and checks the result; the driver watches for crashes,
// hangs and runtime error reports that should not have been printed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// splitmix64: small, fast, and the same sequence on every host.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n ? uint32_t(Next() % n) : 0; }  // [0, n)
    int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Below(uint32_t(hi - lo + 1))); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    uint8_t Byte() { return uint8_t(Next()); }
    template <class T, size_t N>
    const T &Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
    uint64_t s_;
};

// The input being run, kept so a crash handler can write it out.  Targets
// set it before they call into the runtime.
void SetCurrentInput(const std::string &bytes);
inline void SetCurrentInput(const std::vector<uint8_t> &bytes) {
    SetCurrentInput(std::string(bytes.begin(), bytes.end()));
}

// A failed check: the driver prints `what`, writes the input and stops.
[[noreturn]] void Fail(const std::string &what);
#define FUZZ_CHECK(cond, what)                                              \
    do {                                                                    \
        if (!(cond)) ::fuzz::Fail(std::string(#cond) + ": " + (what));      \
    } while (0)

// What the runtime printed on standard output while the current input ran
// (the runtime error report goes there).  Taking it clears it.
std::string TakeReport();

// Byte-level mutations shared by the targets that start from valid bytes.
void Mutate(Rng &rng, std::vector<uint8_t> &bytes, int rounds);

struct Target {
    const char *name;
    void (*run)(Rng &rng);
};

// Each target file supplies one of these.
extern const Target kImageTarget, kHandlerTarget, kMassPropertyTarget, kNumberTarget, kDateTarget,
    kStringTarget, kVolumeTarget, kDebuggerTarget, kSqlTarget, kCsvTarget, kPluginDeclarationTarget, kJsonTarget,
    kRegExTarget;

}  // namespace fuzz
