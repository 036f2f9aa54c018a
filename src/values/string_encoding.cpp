// Encodings of strings: how two encodings join, the common encoding of two
// strings, and conversion between encodings.  Conversion goes through the
// system's code-page converter until the runtime has an encoding table of
// its own; ConvertString is the one place to replace then.
#include <cstring>
#include <string>

#include "errors/report.h"
#include "platform/platform.h"
#include "values/vstring.h"

namespace vexa {

namespace {

// Code page numbers handed to the platform converter for the three encodings that have a fixed
// page; the other code-page encodings carry their page in the encoding value itself.
constexpr uint32_t kCodePageUTF8 = 65001;
constexpr uint32_t kCodePageASCII = 20127;
constexpr uint32_t kCodePageMacRoman = 10000;

bool IsAsciiOrUTF8(uint32_t e) { return e == VEXA_ENC_ASCII || e == VEXA_ENC_UTF8; }

// Where an encoding's text goes for conversion: native UTF-16, or a
// Windows code page.
struct Charset {
    bool known = false;
    bool utf16 = false;
    uint32_t codePage = 0;
};

// Conversion goes through UTF-16 units, so every encoding is either UTF-16 family (its bytes are
// the units) or a code page the platform converts. A negative encoding above -0x10000 holds code
// page N as N - 0x10000 in 32-bit unsigned arithmetic, and adding 0x10000 back recovers N: page
// 1252 is stored as 1252 - 0x10000 and comes back as 1252.
Charset CharsetFor(uint32_t encoding) {
    Charset c;
    c.known = true;
    if (IsUTF16Family(encoding)) {
        c.utf16 = true;
    } else if (encoding == VEXA_ENC_UTF8) {
        c.codePage = kCodePageUTF8;
    } else if (encoding == VEXA_ENC_ASCII) {
        c.codePage = kCodePageASCII;
    } else if (encoding == VEXA_ENC_MACROMAN) {
        c.codePage = kCodePageMacRoman;
    } else if (encoding == VEXA_ENC_UNKNOWN) {
        // Text of unknown encoding is read in the system's code page; SystemEncoding holds that
        // page in the same N - 0x10000 form.
        c.codePage = SystemEncoding() + 0x10000u;
    } else if (int32_t(encoding) < 0 && int32_t(encoding) > -0x10000) {
        c.codePage = encoding + 0x10000u;  // N - 0x10000 names code page N
    } else {
        // Any other encoding has no converter, and ConvertString returns null for it.
        c.known = false;
    }
    return c;
}

// Handed out for a null string, so callers always get at least one zero unit to read.
const uint16_t kEmptyUnits[1] = {0};

}  // namespace

// Asks the platform for its ANSI code page once and keeps it in the N - 0x10000 form that
// CharsetFor decodes.
uint32_t SystemEncoding() {
    static bool known;
    static uint32_t encoding;
    if (!known) {
        encoding = platform::AnsiCodePage() - 0x10000u;
        known = true;
    }
    return encoding;
}

namespace {
// Rules 1-4 of joining: false when the bytes cannot be joined as they are.
bool JoinAsBytes(uint32_t left, uint32_t right, uint32_t &joined) {
    // Bytes join unchanged when the encodings match, when both are ASCII or UTF-8 (the result is
    // UTF-8), or when one side is ASCII and the other is not UTF-16 (the other side's encoding
    // wins). For example, ASCII with MacRoman gives MacRoman, but ASCII with UTF-16 cannot join.
    if (left == right) joined = left;
    else if (IsAsciiOrUTF8(left) && IsAsciiOrUTF8(right)) joined = VEXA_ENC_UTF8;
    else if (left == VEXA_ENC_ASCII && !IsUTF16Family(right)) joined = right;
    else if (right == VEXA_ENC_ASCII && !IsUTF16Family(left)) joined = left;
    else return false;
    return true;
}
}  // namespace

// VEXA_ENC_UNKNOWN means the two texts would need converting before they can be joined.
uint32_t JoinEncodings(uint32_t left, uint32_t right) {
    uint32_t joined;
    return JoinAsBytes(left, right, joined) ? joined : VEXA_ENC_UNKNOWN;
}

// When the bytes cannot join as they are, this picks the encoding both sides are converted to. The
// result is UTF-16 only when one side is exactly VEXA_ENC_UTF16 and neither side is UTF-8.
// MacRoman with UTF-16 gives UTF-16, and UTF-8 with UTF-16 gives UTF-8.
uint32_t JoinTargetEncodings(uint32_t left, uint32_t right) {
    uint32_t joined;
    if (JoinAsBytes(left, right, joined)) return joined;
    if (left != VEXA_ENC_UTF16 && right != VEXA_ENC_UTF16) return VEXA_ENC_UTF8;
    if (left == VEXA_ENC_UTF8 || right == VEXA_ENC_UTF8) return VEXA_ENC_UTF8;
    return VEXA_ENC_UTF16;
}

// This may replace *s1 and *s2 with converted strings, and each slot's old reference is released.
// A null string takes the other string's encoding without any conversion. If a conversion fails
// the result is unknown, and *s1 may already have been replaced.
uint32_t CommonEncoding(VexaString **s1, VexaString **s2) {
    if (!s1 || !s2) {
        FailedAssertion("Universal/TextEncodingUtil", 0, "s1 and s2");
        return VEXA_ENC_UNKNOWN;
    }
    if (!*s1) return StringEncoding(*s2);
    if (!*s2) return (*s1)->encoding;
    uint32_t e1 = (*s1)->encoding, e2 = (*s2)->encoding;
    if (e1 == e2) return e1;
    // Text of unknown encoding is never converted here, because there is no code page to read it
    // with.
    if (e1 == VEXA_ENC_UNKNOWN || e2 == VEXA_ENC_UNKNOWN) return VEXA_ENC_UNKNOWN;
    uint32_t joined = JoinEncodings(e1, e2);
    if (joined != VEXA_ENC_UNKNOWN) return joined;

    // Same target rule as JoinTargetEncodings.
    bool toUTF16 = (e1 == VEXA_ENC_UTF16 || e2 == VEXA_ENC_UTF16) && e1 != VEXA_ENC_UTF8 &&
                   e2 != VEXA_ENC_UTF8;
    uint32_t target = toUTF16 ? VEXA_ENC_UTF16 : VEXA_ENC_UTF8;
    for (VexaString **slot : {s1, s2}) {
        if ((*slot)->encoding == target) continue;
        VexaString *converted = ConvertString(*slot, target);
        if (!converted) return VEXA_ENC_UNKNOWN;
        // The slot owns its reference: the old one is released, and the converted string's new
        // reference takes its place.
        RuntimeUnlockString(*slot);
        *slot = converted;
    }
    return target;
}

// The result is a new reference or null. Between two UTF-16 encodings the bytes are copied as they
// are, minus a final odd byte (7 bytes copy as 6). Every other pair decodes to UTF-16 units and
// encodes those units again.
VexaString *ConvertString(VexaString *s, uint32_t encoding) {
    if (!s) return nullptr;
    if (s->encoding == encoding) return RuntimeLockString(s);
    Charset from = CharsetFor(s->encoding), to = CharsetFor(encoding);
    if (!from.known || !to.known) return nullptr;
    if (from.utf16 && to.utf16) return StringCreate(StringBytes(s), s->length & ~1u, encoding);

    std::u16string units;
    if (from.utf16) {
        // length / 2 drops a final odd byte, as the UTF-16 copy above does.
        units.assign(reinterpret_cast<const char16_t *>(StringBytes(s)), s->length / 2);
    } else if (!platform::BytesToUtf16(from.codePage, StringBytes(s), s->length, units)) {
        return nullptr;
    }
    if (to.utf16) return StringCreate(units.data(), uint32_t(units.size() * 2), encoding);
    std::string bytes;
    if (!platform::Utf16ToBytes(to.codePage, units.data(), units.size(), bytes)) return nullptr;
    return StringCreate(bytes.data(), uint32_t(bytes.size()), encoding);
}

VexaString *StringToUTF16(VexaString *s) {
    if (!s || s->encoding == VEXA_ENC_UTF16) return RuntimeLockString(s);
    return ConvertString(s, VEXA_ENC_UTF16);
}

VexaString *StringToUTF8(VexaString *s) {
    if (!s || s->encoding == VEXA_ENC_UTF8) return RuntimeLockString(s);
    return ConvertString(s, VEXA_ENC_UTF8);
}

// A null string counts as 7-bit. UTF-16 never does, even when every unit is below 0x80, because
// its bytes include zeros and are not ASCII bytes.
bool StringIs7Bit(VexaString *s) {
    if (!s) return true;
    if (IsUTF16Family(s->encoding)) return false;
    const unsigned char *p = s->text + 1;
    for (uint32_t i = 0; i < s->length; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

// A string that is not UTF-16 is reported, but its bytes are still returned as units.
const uint16_t *StringUTF16Text(VexaString *s) {
    if (!s) return kEmptyUnits;
    if (s->encoding != VEXA_ENC_UTF16) FailedAssertion("Common/RuntimeStringFoundation", 0, "0");
    return reinterpret_cast<const uint16_t *>(s->text + 1);
}

}  // namespace vexa
