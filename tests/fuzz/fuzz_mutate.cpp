// Byte-level mutations of valid inputs: the values that break length and
// offset checks (0, just past an end, the top of the signed and unsigned
// ranges), cuts, splices and bit flips.
#include <cstring>

#include "fuzz.h"

namespace fuzz {

void Mutate(Rng &rng, std::vector<uint8_t> &b, int rounds) {
    static const uint32_t kWords[] = {0,          1,          3,          4,          0x7F,       0x80,
                                      0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,     0x10000,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFC, 0xFFFFFFF0};
    for (int r = 0; r < rounds; ++r) {
        size_t n = b.size();
        switch (rng.Below(n ? 8 : 1)) {
        case 0:  // insert a few bytes
        {
            size_t at = rng.Below(uint32_t(n + 1));
            int k = rng.Range(1, 8);
            for (int i = 0; i < k; ++i) b.insert(b.begin() + at, rng.Byte());
            break;
        }
        case 1: b[rng.Below(uint32_t(n))] ^= uint8_t(1u << rng.Below(8)); break;
        case 2: b[rng.Below(uint32_t(n))] = rng.Byte(); break;
        case 3:  // an interesting word, either byte order, any alignment
            if (n >= 4) {
                uint32_t w = rng.OneIn(3) ? uint32_t(rng.Below(uint32_t(n + 8))) : rng.Pick(kWords);
                if (rng.OneIn(4)) w = uint32_t(n - rng.Below(8));
                if (rng.OneIn(2)) w = __builtin_bswap32(w);
                std::memcpy(b.data() + rng.Below(uint32_t(n - 3)), &w, 4);
            }
            break;
        case 4: b.resize(rng.Below(uint32_t(n))); break;  // cut
        case 5:                                            // erase a range
        {
            size_t at = rng.Below(uint32_t(n)), k = 1 + rng.Below(uint32_t(n - at));
            b.erase(b.begin() + at, b.begin() + at + k);
            break;
        }
        case 6:  // copy a range over another place
        {
            size_t from = rng.Below(uint32_t(n)), to = rng.Below(uint32_t(n));
            size_t k = rng.Below(uint32_t(std::min(n - from, n - to)) + 1);
            std::memmove(b.data() + to, b.data() + from, k);
            break;
        }
        default: b[rng.Below(uint32_t(n))] = rng.Pick(kWords) & 0xFF; break;
        }
    }
}

}  // namespace fuzz
