// RuntimeMassPropertySetter: many properties of one object set from one
// string of records "name value", the value encoded by the type signature.
#include <cstring>
#include <string>

#include "process/report.h"
#include "object/definitions_api.h"
#include "object/descriptor.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

struct Reader {
    const unsigned char *at;
    const unsigned char *end;

    bool Has(uint32_t n) const { return uint32_t(end - at) >= n; }
    uint32_t BigEndian(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | *at++;
        return v;
    }
};

// Each decoder reads its value, calls the setter and advances the reader;
// false when the data ends inside the value.
using Decoder = bool (*)(VexaObject *object, const PropertyEntry &p, Reader &r);

template <class Value>
void CallSetter(VexaObject *object, const PropertyEntry &p, Value value) {
    reinterpret_cast<void (*)(VexaObject *, uint32_t, Value)>(p.setter)(object, p.fieldOffset, value);
}

bool DecodeBoolean(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(1)) return false;
    CallSetter<int32_t>(object, p, r.BigEndian(1) != 0 ? 1 : 0);
    return true;
}

bool DecodeColour(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(3)) return false;
    CallSetter<uint32_t>(object, p, r.BigEndian(3));  // red * 65536 + green * 256 + blue
    return true;
}

bool DecodeDouble(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(8)) return false;
    uint64_t bits = uint64_t(r.BigEndian(4)) << 32;
    bits |= r.BigEndian(4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    CallSetter<double>(object, p, value);
    return true;
}

bool DecodeSingle(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(4)) return false;
    uint32_t bits = r.BigEndian(4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    CallSetter<float>(object, p, value);
    return true;
}

bool DecodeInteger(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(4)) return false;
    CallSetter<int32_t>(object, p, int32_t(r.BigEndian(4)));
    return true;
}

bool DecodeString(VexaObject *object, const PropertyEntry &p, Reader &r) {
    if (!r.Has(4)) return false;
    uint32_t length = r.BigEndian(4);
    if (!r.Has(length)) return false;
    VexaString *value = StringCreate(r.at, length, VEXA_ENC_UTF8);  // length 0: the empty string
    r.at += length;
    CallSetter<VexaString *>(object, p, value);
    RuntimeUnlockString(value);
    return true;
}

struct Encoding {
    char code;  // first character of the type signature
    Decoder decode;
};
constexpr Encoding kEncodings[] = {
    {'b', DecodeBoolean}, {'c', DecodeColour}, {'d', DecodeDouble},
    {'f', DecodeSingle},  {'i', DecodeInteger}, {'s', DecodeString},
};

Decoder DecoderFor(VexaString *signature) {
    if (StringLength(signature) == 0) return nullptr;
    char code = StringBytes(signature)[0];
    for (const Encoding &e : kEncodings)
        if (e.code == code) return e.decode;
    return nullptr;
}

// An entry with a setter ends the search; else the last one of the name.
const PropertyEntry *FindProperty(ClassDefinition *cls, VexaString *name) {
    const PropertyEntry *found = nullptr;
    for (int32_t i = 0; i < cls->propertyCount; ++i) {
        const PropertyEntry &p = cls->properties[i];
        if (!StringEqualsNoCase(p.name, name)) continue;
        found = &p;
        if (p.setter) break;
    }
    return found;
}

void Report(const char *condition, const std::string &extra) {
    FailedAssertion(kObjectsSource, 0, condition, extra.c_str());
}

}  // namespace

}  // namespace vexa

using namespace vexa;

extern "C" void RuntimeMassPropertySetter(VexaObject *object, VexaString *data) {
    if (!object || !data) return;
    auto *cls = static_cast<ClassDefinition *>(object->classDefinition);
    if (!cls) return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(StringBytes(data));
    Reader r{bytes, bytes + StringLength(data)};
    while (r.at < r.end) {
        const unsigned char *nameStart = r.at;
        while (r.at < r.end && *r.at != ' ') ++r.at;
        std::string nameText(reinterpret_cast<const char *>(nameStart), size_t(r.at - nameStart));
        if (r.at < r.end) ++r.at;  // the space

        VexaString *name = StringCreate(nameText.data(), uint32_t(nameText.size()), VEXA_ENC_UTF8);
        const PropertyEntry *p = FindProperty(cls, name);
        RuntimeUnlockString(name);
        if (!p) {
            Report("destProperty", "Could not find property " + nameText);
            return;
        }
        if (!p->setter) {
            Report(nullptr, "Assignment to read-only property " + nameText);
            return;
        }
        Decoder decode = DecoderFor(p->signature);
        if (!decode) {
            // The value's length is unknown: the next record is read from here.
            Report(nullptr, "Illegal type in mass property input.");
            continue;
        }
        // Data that ends inside a value has nothing more to apply.
        if (!decode(object, *p, r)) return;
    }
}
