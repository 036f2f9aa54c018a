#include "values/vstring.h"

#include <cstdlib>
#include <cstring>

#include "startup/state.h"

namespace vexa {

namespace {
constexpr uint32_t kHeaderSize = sizeof(VexaString);
static_assert(kHeaderSize == 20, "string record header is five words");

unsigned char gEmptyText[2] = {0, 0};  // length byte, then the terminator
}  // namespace

VexaString *StringCreate(const void *bytes, uint32_t length, uint32_t encoding) {
    if (length == 0) return nullptr;
    // Header, one spare byte to put the text on an even address, the length
    // byte, the text, four zero bytes.
    size_t blockSize = size_t(kHeaderSize) + 1 + 1 + length + 4;
    auto *block = static_cast<unsigned char *>(std::malloc(blockSize));
    if (!block) return nullptr;
    auto *s = reinterpret_cast<VexaString *>(block);
    unsigned char *area = block + kHeaderSize;
    if ((reinterpret_cast<uintptr_t>(area + 1) & 1) != 0) ++area;
    s->refCount = 1;
    s->text = area;
    s->allocatedSize = int32_t(length + 5);
    s->length = length;
    s->encoding = encoding;
    area[0] = static_cast<unsigned char>(length > 255 ? 255 : length);
    if (bytes) std::memcpy(area + 1, bytes, length);
    else std::memset(area + 1, 0, length);
    std::memset(area + 1 + length, 0, 4);
    return s;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

VexaString *RuntimeLockString(VexaString *s) {
    if (s) {
        StringLockGuard guard;
        ++s->refCount;
    }
    return s;
}

void RuntimeUnlockString(VexaString *s) {
    if (!s) return;
    bool release;
    {
        StringLockGuard guard;
        release = --s->refCount == 0;
    }
    if (release) std::free(s);
}

void RuntimeLockUnlockStrings(VexaString *newValue, VexaString *oldValue) {
    if (newValue == oldValue) return;
    RuntimeLockString(newValue);
    RuntimeUnlockString(oldValue);
}

VexaString *StringFromCString(const char *bytes) {
    if (!bytes) return nullptr;
    return StringCreate(bytes, uint32_t(std::strlen(bytes)), VEXA_ENC_ASCII);
}

const char *StringToCString(VexaString *s) {
    return s ? reinterpret_cast<const char *>(s->text + 1) : reinterpret_cast<const char *>(gEmptyText + 1);
}
const char *StringGetCString(VexaString *s) { return StringToCString(s); }

const unsigned char *StringToPString(VexaString *s) { return s ? s->text : gEmptyText; }
const unsigned char *StringGetPString(VexaString *s) { return StringToPString(s); }

VexaString *VEXABuildString(const void *bytes, uint32_t length) {
    return StringCreate(bytes, length, VEXA_ENC_UNKNOWN);
}

VexaString *VEXABuildStringWithEncoding(const void *bytes, uint32_t length, uint32_t encoding) {
    return StringCreate(bytes, length, encoding);
}

uint32_t VEXAGetStringEncoding(VexaString *s) { return s ? s->encoding : VEXA_ENC_ASCII; }

void VEXASetStringEncoding(VexaString *s, uint32_t encoding) {
    if (s) s->encoding = encoding;
}

}
