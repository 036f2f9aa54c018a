// Encodings of strings: how two encodings join, the common encoding of two
// strings, and conversion between encodings.  ConvertString is the one
// gateway; the code pages and converters behind it are in encoding_*.
#include <cstring>
#include <string>

#include "process/report.h"
#include "platform/platform.h"
#include "strings/encoding_convert.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

bool IsAsciiOrUTF8(uint32_t e) { return e == VEXA_ENC_ASCII || e == VEXA_ENC_UTF8; }

// The last conversion: repeating it costs nothing.  The source is known by
// its record, encoding and bytes, and both texts are kept as copies rather
// than references, so remembering never changes a string's count (callers
// rely on converted operands being uniquely owned).
struct RememberedConversion {
    bool valid = false;
    const VexaString *source = nullptr;
    uint32_t sourceEncoding = 0;
    std::string sourceBytes;
    uint32_t target = 0;
    std::string resultBytes;
};
RememberedConversion gLastConversion;

bool IsRemembered(const VexaString *s, uint32_t target) {
    const RememberedConversion &r = gLastConversion;
    return r.valid && r.source == s && r.target == target && r.sourceEncoding == s->encoding &&
           r.sourceBytes.size() == s->length && std::memcmp(r.sourceBytes.data(), StringBytes(s), s->length) == 0;
}

void Remember(const VexaString *s, uint32_t target, const char *result, size_t length) {
    RememberedConversion &r = gLastConversion;
    r.valid = true;
    r.source = s;
    r.sourceEncoding = s->encoding;
    r.sourceBytes.assign(StringBytes(s), s->length);
    r.target = target;
    r.resultBytes.assign(result, length);
}

const uint16_t kEmptyUnits[1] = {0};

}  // namespace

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
    if (left == right) joined = left;
    else if (IsAsciiOrUTF8(left) && IsAsciiOrUTF8(right)) joined = VEXA_ENC_UTF8;
    else if (left == VEXA_ENC_ASCII && !IsUTF16Family(right)) joined = right;
    else if (right == VEXA_ENC_ASCII && !IsUTF16Family(left)) joined = left;
    else return false;
    return true;
}
}  // namespace

uint32_t JoinEncodings(uint32_t left, uint32_t right) {
    uint32_t joined;
    return JoinAsBytes(left, right, joined) ? joined : VEXA_ENC_UNKNOWN;
}

uint32_t JoinTargetEncodings(uint32_t left, uint32_t right) {
    uint32_t joined;
    if (JoinAsBytes(left, right, joined)) return joined;
    if (left != VEXA_ENC_UTF16 && right != VEXA_ENC_UTF16) return VEXA_ENC_UTF8;
    if (left == VEXA_ENC_UTF8 || right == VEXA_ENC_UTF8) return VEXA_ENC_UTF8;
    return VEXA_ENC_UTF16;
}

uint32_t CommonEncoding(VexaString **s1, VexaString **s2) {
    if (!s1 || !s2) {
        FailedAssertion("Universal/TextEncodingUtil", 0, "s1 and s2");
        return VEXA_ENC_UNKNOWN;
    }
    if (!*s1) return StringEncoding(*s2);
    if (!*s2) return (*s1)->encoding;
    uint32_t e1 = (*s1)->encoding, e2 = (*s2)->encoding;
    if (e1 == e2) return e1;
    if (e1 == VEXA_ENC_UNKNOWN || e2 == VEXA_ENC_UNKNOWN) return VEXA_ENC_UNKNOWN;
    uint32_t joined = JoinEncodings(e1, e2);
    if (joined != VEXA_ENC_UNKNOWN) return joined;

    bool toUTF16 = (e1 == VEXA_ENC_UTF16 || e2 == VEXA_ENC_UTF16) && e1 != VEXA_ENC_UTF8 &&
                   e2 != VEXA_ENC_UTF8;
    uint32_t target = toUTF16 ? VEXA_ENC_UTF16 : VEXA_ENC_UTF8;
    for (VexaString **slot : {s1, s2}) {
        if ((*slot)->encoding == target) continue;
        VexaString *converted = ConvertString(*slot, target);
        if (!converted) return VEXA_ENC_UNKNOWN;
        RuntimeUnlockString(*slot);
        *slot = converted;
    }
    return target;
}

VexaString *ConvertString(VexaString *s, uint32_t encoding) {
    if (!s) return nullptr;
    uint32_t from = s->encoding;
    // Text of unknown encoding is taken as system text when it must become UTF-16.
    if (from == VEXA_ENC_UNKNOWN && IsUTF16Family(encoding)) from = SystemEncoding();
    if (encoding == VEXA_ENC_UNKNOWN || from == VEXA_ENC_UNKNOWN || from == encoding)
        return RuntimeLockString(s);
    if (IsRemembered(s, encoding)) {
        const std::string &bytes = gLastConversion.resultBytes;
        return StringCreate(bytes.data(), uint32_t(bytes.size()), encoding);
    }

    if (!IsUTF16Family(encoding) && (from == VEXA_ENC_ASCII || StringIs7Bit(s)))
        return StringCreate(StringBytes(s), s->length, encoding);
    std::string bytes;
    if (!ConvertBetweenCodes(StringBytes(s), s->length, from, encoding, bytes)) return nullptr;
    Remember(s, encoding, bytes.data(), bytes.size());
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

bool StringIs7Bit(VexaString *s) {
    if (!s) return true;
    if (IsUTF16Family(s->encoding)) return false;
    const unsigned char *p = s->text + 1;
    uint32_t n = s->length, i = 0, high = 0;
    // Four bytes a step: Print asks this of every line it writes.
    for (; i + 4 <= n; i += 4) {
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        high |= word;
        if (high & 0x80808080u) return false;
    }
    for (; i < n; ++i) high |= p[i];
    return (high & 0x80u) == 0;
}

const uint16_t *StringUTF16Text(VexaString *s) {
    if (!s) return kEmptyUnits;
    if (s->encoding != VEXA_ENC_UTF16) FailedAssertion("Common/RuntimeStringFoundation", 0, "0");
    return reinterpret_cast<const uint16_t *>(s->text + 1);
}

}  // namespace vexa
