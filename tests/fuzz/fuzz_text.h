// Text generators shared by the string, number and date targets: pieces
// that matter to the code under test, joined and sometimes broken, in the
// encodings the runtime keeps strings in.
#pragma once
#include <string>

#include "fuzz.h"
#include "strings/string_records.h"

namespace fuzz {

inline constexpr uint32_t kEncodings[] = {VEXA_ENC_UTF8, VEXA_ENC_UTF8, VEXA_ENC_UTF16, VEXA_ENC_ASCII,
                                          VEXA_ENC_CODEPAGE(1252), VEXA_ENC_CODEPAGE(932), VEXA_ENC_UNKNOWN};

// UTF-8 text from `pieces`, or now and then a stray byte.
template <size_t N>
std::string Compose(Rng &rng, const char *const (&pieces)[N], int most) {
    std::string s;
    int n = rng.Below(most + 1);
    for (int i = 0; i < n; ++i) {
        if (rng.OneIn(24)) s += char(rng.Byte());
        else s += rng.Pick(pieces);
    }
    return s;
}

// The UTF-8 text as a record of `encoding` (converted, so the same text),
// or null for the empty text.
inline VexaString *AsEncoding(const std::string &utf8, uint32_t encoding) {
    vexa::StringRef u(vexa::StringCreate(utf8.data(), uint32_t(utf8.size()), VEXA_ENC_UTF8));
    if (encoding == VEXA_ENC_UTF8) return u.release();
    if (encoding == VEXA_ENC_UNKNOWN || encoding == VEXA_ENC_ASCII)
        return vexa::StringCreate(utf8.data(), uint32_t(utf8.size()), encoding);
    return vexa::ConvertString(u.get(), encoding);
}

inline std::string BytesOf(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

inline std::string Utf8Of(VexaString *s) {
    vexa::StringRef u(vexa::StringToUTF8(s));
    return BytesOf(u.get());
}

inline bool WellFormedUTF8(const std::string &s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        int k = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (k < 0 || n - i <= size_t(k)) return false;
        for (int j = 1; j <= k; ++j)
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
        i += k + 1;
    }
    return true;
}

// Holds the reference counts of the arguments of a call and checks, once
// the call's results are dropped, that each is back where it was.
class RefWatch {
public:
    void Add(VexaString *s) {
        if (s && n_ < 4) s_[n_] = s, c_[n_++] = s->refCount;
    }
    void Check(const char *what) const {
        for (int i = 0; i < n_; ++i)
            FUZZ_CHECK(s_[i]->refCount == c_[i], std::string(what) + " keeps its arguments' reference counts");
    }

private:
    VexaString *s_[4] = {};
    int32_t c_[4] = {};
    int n_ = 0;
};

}  // namespace fuzz
