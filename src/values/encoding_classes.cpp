/*
 * Defines the TextEncoding and TextConverter classes and the Encodings module, and exposes the
 * language functions that create, compare and use encoding objects. Encoding objects store a base,
 * variant and format, plus a single code that string functions use. That code is derived from the
 * parts, with Unicode base plus UTF-8 format folded into VEXA_ENC_UTF8. Plain UTF-8, UTF-16 and
 * ASCII objects are created lazily, cached in one shared array, and locked each time they are
 * handed out. The module's properties are built from kEncodingEntries before the first descriptor
 * build, and each property's getter resolves its entry by a 1-based number. Converters hold only a
 * source and target code and hand the actual conversion to ConvertBetweenCodes.
 */
#include "values/encoding_classes.h"

#include <cstddef>
#include <string>

#include "process/report.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/encoding_convert.h"
#include "strings/encoding_table.h"
#include "strings/encoding_japanese.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr const char *kSource = "Universal/TextEncodingUtil";
constexpr uint32_t kFormatUTF8 = 2;
constexpr uint32_t kFormatUTF32 = 3;

// Declared ahead so the parameter and result tables below can point at the descriptors before they
// are defined.
extern ObjectDefinition gTextEncodingDescriptor;
extern ObjectDefinition gTextConverterDescriptor;

// --- TextEncoding ----------------------------------------------------------

const IntrinsicParamEntry kEqualsParams[] = {
    {"otherEncoding", &gTextEncodingDescriptor, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kChrParams[] = {
    {"codePoint", &types::kInteger, 0, {0}, 0, {}},
};

// Each method entry ties a script-visible name, result type and parameter table to a native
// function, which receives the object as its first argument.
const IntrinsicMethodEntry kTextEncodingMethods[] = {
    {.name = "Equals", .result = &types::kBoolean, .params = kEqualsParams, .paramCount = 1,
     .function = Code(TextEncodingEquals), .entryName = "TextEncodingEquals"},
    {.name = "Chr", .result = &types::kString, .params = kChrParams, .paramCount = 1,
     .function = Code(TextEncodingChr), .entryName = "TextEncodingChr"},
};

// The base, variant, format and internetName getters compute their values and ignore the offset
// word, so they pass 0. The code getter is the generic intGetter, which reads the field at
// offsetof(VexaTextEncoding, code).
const IntrinsicPropertyEntry kTextEncodingProperties[] = {
    {4, "base", &types::kInteger, Code(textEncodingBaseGetter), "textEncodingBaseGetter", nullptr, nullptr, 0, 0},
    {4, "variant", &types::kInteger, Code(textEncodingVariantGetter), "textEncodingVariantGetter", nullptr, nullptr,
     0, 0},
    {4, "format", &types::kInteger, Code(textEncodingFormatGetter), "textEncodingFormatGetter", nullptr, nullptr, 0,
     0},
    {4, "code", &types::kInteger, Code(intGetter), "intGetter", nullptr, nullptr, offsetof(VexaTextEncoding, code),
     0},
    {4, "internetName", &types::kString, Code(textEncodingInternetName), "textEncodingInternetName", nullptr,
     nullptr, 0, 0},
};

const IntrinsicClassTables kTextEncodingTables = {
    .className = "TextEncoding",
    .objectSize = sizeof(VexaTextEncoding),
    .visibility = {1, 1},
    .methods = kTextEncodingMethods,
    .properties = kTextEncodingProperties,
};
ObjectDefinition gTextEncodingDescriptor{&kTextEncodingTables};

// --- TextConverter ---------------------------------------------------------

const IntrinsicParamEntry kConvertParams[] = {
    {"text", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicMethodEntry kTextConverterMethods[] = {
    {.name = "convert", .result = &types::kString, .params = kConvertParams, .paramCount = 1,
     .function = Code(textConverterConvert), .entryName = "textConverterConvert"},
};
// The finalizer is listed, but the converter owns nothing beyond its two codes, so the destructor
// does nothing.
const IntrinsicClassTables kTextConverterTables = {
    .className = "TextConverter",
    .objectSize = sizeof(TextConverterObject),
    .visibility = {1, 1},
    .finalizer = {Code(textConverterDestructor), "textConverterDestructor"},
    .methods = kTextConverterMethods,
};
ObjectDefinition gTextConverterDescriptor{&kTextConverterTables};

// --- the Encodings module --------------------------------------------------

// One read-only property per list entry; the getter receives the entry's
// number in the offset word.  Filled from the list before the first build.
IntrinsicPropertyEntry gEntryProperties[kEncodingEntryCount];

const IntrinsicParamEntry kGetFromCodeParams[] = {
    {"encodingCode", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kItemParams[] = {
    {"index", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicMethodEntry kEncodingsMethods[] = {
    {.name = "GetFromCode", .result = &gTextEncodingDescriptor, .params = kGetFromCodeParams, .paramCount = 1,
     .function = Code(EncodingsGetFromCode), .entryName = "EncodingsGetFromCode"},
    {.name = "_Count", .result = &types::kInteger, .function = Code(EncodingsCount),
     .entryName = "EncodingsCount"},
    {.name = "_Item", .result = &gTextEncodingDescriptor, .params = kItemParams, .paramCount = 1,
     .function = Code(EncodingsGetFromIndex), .entryName = "EncodingsGetFromIndex"},
};
// objectSize is 0 because the module has no instance data; every property value comes from
// EncodingsGetter.
const IntrinsicClassTables kEncodingsTables = {
    .className = "_Encodings",
    .objectSize = 0,
    .visibility = {1, 1},
    .methods = kEncodingsMethods,
    .properties = gEntryProperties,
};
ObjectDefinition gEncodingsDescriptor{&kEncodingsTables};

// The module object compiled code reaches through the global Encodings:
// reference count 0, never freed.
VexaObject gEncodingsObject;

// --- objects ---------------------------------------------------------------

VexaTextEncoding *AsEncoding(VexaObject *o) { return reinterpret_cast<VexaTextEncoding *>(o); }

// Only Unicode base with UTF-8 format gets a distinct code; every other combination uses the base
// itself. For example, Unicode base with format 2 gives VEXA_ENC_UTF8, and with format 0 or 3
// gives kEncodingBaseUnicode.
uint32_t CodeOfParts(uint32_t base, uint32_t format) {
    return base == kEncodingBaseUnicode && format == kFormatUTF8 ? VEXA_ENC_UTF8 : base;
}

VexaObject *NewEncoding(uint32_t base, uint32_t variant, uint32_t format, int32_t listIndex) {
    // The class definition comes from the built descriptor, so the descriptor is built on first
    // use if registration has not already done it.
    ClassDefinition *cls = ConvertDefinition(TextEncodingDescriptor());
    if (!cls) {
        FailedAssertion(kSource, 0, "defn");
        return nullptr;
    }
    VexaObject *o = RuntimeNewObject(cls);
    if (!o) return nullptr;
    VexaTextEncoding *e = AsEncoding(o);
    e->base = int32_t(base);
    e->variant = int32_t(variant);
    e->format = int32_t(format);
    e->flags = 0;
    e->code = CodeOfParts(base, format);
    e->listIndex = listIndex;
    return o;
}

// UTF-8, UTF-16 and ASCII objects are made once and shared.
VexaObject *gSharedEncodings[3];

VexaObject *SharedOrNew(uint32_t base, uint32_t variant, uint32_t format, int32_t listIndex) {
    VexaObject **shared = gSharedEncodings;
    int slot = -1;
    // A shared slot applies only when variant is 0: Unicode with UTF-8 format goes to slot 0,
    // Unicode with format 0 to slot 1, and ASCII with format 0 to slot 2. Any other combination
    // gets a fresh object that keeps the caller's listIndex.
    if (variant == 0 && base == kEncodingBaseUnicode && format == kFormatUTF8) slot = 0;
    else if (variant == 0 && base == kEncodingBaseUnicode && format == 0) slot = 1;
    else if (variant == 0 && base == VEXA_ENC_ASCII && format == 0) slot = 2;
    if (slot < 0) return NewEncoding(base, variant, format, listIndex);
    // A shared object is created with listIndex 0, so it never records which list entry first
    // asked for it. Its internetName therefore comes from its code or format, not from a list
    // entry.
    if (!shared[slot]) shared[slot] = NewEncoding(base, variant, format, 0);
    // The object is locked on every return, including the first one, so each caller holds its own
    // lock on the same cached object.
    RuntimeLockObject(shared[slot]);
    return shared[slot];
}

// The parts of a code: UTF-8 splits into the Unicode base and its format.
VexaObject *ForCode(uint32_t code, int32_t listIndex) {
    // An unknown code has no object, and callers such as StringGetEncoding pass that null straight
    // back.
    if (code == VEXA_ENC_UNKNOWN) return nullptr;
    if (code == VEXA_ENC_UTF8) return SharedOrNew(kEncodingBaseUnicode, 0, kFormatUTF8, listIndex);
    return SharedOrNew(code, 0, 0, listIndex);
}

uint32_t CodeOf(VexaObject *encoding) { return encoding ? AsEncoding(encoding)->code : VEXA_ENC_UNKNOWN; }

// The code page of an object, its format taken into account.
uint32_t CodePageOfObject(VexaObject *encoding) {
    VexaTextEncoding *e = AsEncoding(encoding);
    // Unicode objects take their format from the stored field, so UTF-16 and UTF-32 objects, which
    // share one code, still map to different code pages. Other bases infer the format from the
    // code.
    return CodePageOf(e->code, IsUnicodeBase(uint32_t(e->base)) ? uint32_t(e->format) : FormatOfCode(e->code));
}

VexaString *AsciiText(const char *text) {
    size_t n = text ? std::char_traits<char>::length(text) : 0;
    return StringCreate(text, uint32_t(n), VEXA_ENC_ASCII);
}

}  // namespace

ObjectDefinition *TextEncodingDescriptor() { return BuildIntrinsicDescriptor(gTextEncodingDescriptor); }
ObjectDefinition *TextConverterDescriptor() { return BuildIntrinsicDescriptor(gTextConverterDescriptor); }

ObjectDefinition *EncodingsModuleDescriptor() {
    // gEntryProperties starts zeroed, so a null first name marks the table as unfilled. The offset
    // word holds i + 1, so entry numbers run from 1 to kEncodingEntryCount and 0 never names an
    // entry.
    if (!gEntryProperties[0].name) {
        for (int i = 0; i < kEncodingEntryCount; ++i)
            gEntryProperties[i] = {4, kEncodingEntries[i].member, &gTextEncodingDescriptor, Code(EncodingsGetter),
                                   "EncodingsGetter", nullptr, nullptr, uint32_t(i + 1), 0};
    }
    return BuildIntrinsicDescriptor(gEncodingsDescriptor);
}

VexaObject *TextEncodingForCode(uint32_t code) { return ForCode(code, 0); }

std::vector<VexaObject *> SharedTextEncodings() {
    return {std::begin(gSharedEncodings), std::end(gSharedEncodings)};
}

void RegisterEncodingClasses() {
    RegisterIntrinsicClass(TextEncodingDescriptor());
    RegisterIntrinsicClass(TextConverterDescriptor());
    RegisterIntrinsicModule(EncodingsModuleDescriptor());
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// --- the language functions ------------------------------------------------

VexaObject *StringGetEncoding(VexaString *s) { return ForCode(StringEncoding(s), 0); }

VexaString *StringSetEncoding(VexaString *s, VexaObject *encoding) {
    if (!s) return nullptr;
    uint32_t code = CodeOf(encoding);
    // The bytes are only relabeled, never converted, unlike StringConvertEncoding. A string
    // already carrying the code is returned locked instead of copied.
    if (s->encoding == code) return RuntimeLockString(s);
    return StringCreate(StringBytes(s), s->length, code);
}

VexaString *StringConvertEncoding(VexaString *s, VexaObject *encoding) {
    return ConvertString(s, CodeOf(encoding));
}

// All three parts are kept as given. A Unicode base with an unusual format still gets a fresh
// object whose code is the base.
VexaObject *getTextEncoding(int32_t base, int32_t variant, int32_t format) {
    return SharedOrNew(uint32_t(base), uint32_t(variant), uint32_t(format), 0);
}

VexaObject *getFontTextEncoding(VexaString *) {
    uint32_t code = SystemEncoding();
    if (code == VEXA_ENC_UNKNOWN) return nullptr;
    // The system code-page form matched here is folded into the shared UTF-8 object rather than
    // getting an object of its own.
    if (code == VEXA_ENC_CODEPAGE(65001)) return SharedOrNew(kEncodingBaseUnicode, 0, kFormatUTF8, 0);
    return SharedOrNew(code, 0, 0, 0);
}

VexaObject *getInternetTextEncoding(VexaString *) { return nullptr; }

VexaObject *getTextConverter(VexaObject *source, VexaObject *target) {
    if (!source || !target) return nullptr;
    // Either side having no code page means no converter can be built, so null is returned before
    // any object is allocated.
    if (CodePageOfObject(source) == kCodePageNone || CodePageOfObject(target) == kCodePageNone) return nullptr;
    ClassDefinition *cls = ConvertDefinition(TextConverterDescriptor());
    if (!cls) {
        FailedAssertion(kSource, 0, "defn");
        return nullptr;
    }
    VexaObject *o = RuntimeNewObject(cls);
    if (!o) return nullptr;
    auto *c = reinterpret_cast<TextConverterObject *>(o);
    c->sourceCode = CodeOf(source);
    c->targetCode = CodeOf(target);
    return o;
}

VexaObject *guessJapaneseEncoding(VexaString *s) {
    uint32_t code =
        GuessJapaneseCode(reinterpret_cast<const unsigned char *>(StringBytes(s)), StringLength(s));
    // A zero result means no guess, so null is returned. A guess always produces a new, unshared
    // object with format 0.
    return code ? NewEncoding(code, 0, 0, 0) : nullptr;
}

uint32_t GetEncodingFromTEObject(VexaObject *encoding) { return CodeOf(encoding); }

// --- Encodings ---------------------------------------------------------------

VexaObject *GetEncodingsObject(void) { return &gEncodingsObject; }

VexaObject *EncodingsGetter(VexaObject *, uint32_t entry) {
    // Numbers outside 1..kEncodingEntryCount, including 0, give null.
    if (entry < 1 || entry > uint32_t(kEncodingEntryCount)) return nullptr;
    const EncodingEntry &e = kEncodingEntries[entry - 1];
    // The placeholder entry is resolved to whatever SystemEncoding reports at the time of the
    // call, so its object can change between calls.
    if (e.code == kEncodingSystemPlaceholder) return ForCode(SystemEncoding(), int32_t(entry));
    // Only the low 16 bits are tested for a Unicode base. The entry's own format then picks
    // between the shared UTF-8 or UTF-16 objects and a fresh object.
    if (IsUnicodeBase(e.code & 0xFFFFu))
        return SharedOrNew(kEncodingBaseUnicode, 0, e.format, int32_t(entry));
    return SharedOrNew(e.code, 0, 0, int32_t(entry));
}

VexaObject *EncodingsGetFromCode(VexaObject *, uint32_t code) { return ForCode(code, 0); }

// The last valid index of _Item, one less than the number of entries.
int32_t EncodingsCount(VexaObject *) { return kEncodingEntryCount - 1; }

VexaObject *EncodingsGetFromIndex(VexaObject *self, int32_t index) {
    // Indexes are 0-based and map one higher to entry numbers; for example, index 0 reads entry 1,
    // kEncodingEntries[0].
    if (index < 0 || index >= kEncodingEntryCount) return nullptr;
    return EncodingsGetter(self, uint32_t(index + 1));
}

// --- TextEncoding members ----------------------------------------------------

int32_t TextEncodingEquals(VexaObject *self, VexaObject *other) {
    if (!self || !other) return 0;
    // Two distinct objects are equal when their codes match. UTF-16 and UTF-32 objects share the
    // Unicode base code, so they compare equal.
    return self == other || CodeOf(self) == CodeOf(other) ? 1 : 0;
}

VexaString *TextEncodingChr(VexaObject *self, uint32_t codePoint) {
    if (!self) return nullptr;
    VexaTextEncoding *e = AsEncoding(self);
    std::string bytes;
    if (IsUnicodeBase(uint32_t(e->base))) {
        if (e->format == int32_t(kFormatUTF32)) {
            // The four bytes of the code point are copied in host byte order.
            bytes.assign(reinterpret_cast<const char *>(&codePoint), 4);
        } else if (e->format == 0) {
            // The code point is cut to 16 bits, so 0x1F600 becomes the single unit 0xF600; no
            // surrogate pair is produced.
            uint16_t unit = uint16_t(codePoint);
            bytes.assign(reinterpret_cast<const char *>(&unit), 2);
        } else {
            EncodeUTF8(codePoint, bytes);
        }
    } else {
        // Leading zero bytes are skipped and the lowest byte is always kept. For example, 0x8140
        // gives the bytes 0x81 0x40, and 0 gives a single zero byte.
        for (int shift = 24; shift >= 0; shift -= 8) {
            unsigned char b = uint8_t(codePoint >> shift);
            if (b || !bytes.empty() || shift == 0) bytes += char(b);
        }
    }
    return StringCreate(bytes.data(), uint32_t(bytes.size()), e->code);
}

VexaString *textEncodingInternetName(VexaObject *self, uint32_t) {
    if (!self) return nullptr;
    VexaTextEncoding *e = AsEncoding(self);
    if (e->code == VEXA_ENC_UTF8) return AsciiText("UTF-8");
    // This applies only to Unicode objects whose code has no high half. The name depends on format
    // & 3, so format 3 gives "UCS-4".
    if (IsUnicodeBase(uint32_t(e->base)) && e->code != VEXA_ENC_UTF8 && (e->code >> 16) == 0) {
        static const char *const kByFormat[] = {"UTF-16", "UTF-7", "UTF-8", "UCS-4"};
        return AsciiText(kByFormat[uint32_t(e->format) & 3]);
    }
    switch (e->code) {
        case 0x0500: return AsciiText("windows-1252");
        case VEXA_ENC_ASCII: return AsciiText("US-ASCII");
        case VEXA_ENC_MACROMAN: return AsciiText("macintosh");
        case 0x0001: return AsciiText("X-MAC-JAPANESE");
        case kEncodingShiftJIS: return AsciiText("Shift_JIS");
        case 0x0A02: return AsciiText("KOI8_R");
        default: break;
    }
    // This fallback works only for objects made from a module entry with a valid list index;
    // shared and code-made objects end at null.
    if (e->listIndex >= 1 && e->listIndex <= kEncodingEntryCount)
        return AsciiText(kEncodingEntries[e->listIndex - 1].internetName);
    return nullptr;
}

int32_t textEncodingBaseGetter(VexaObject *self, uint32_t) { return self ? AsEncoding(self)->base : 0; }
int32_t textEncodingVariantGetter(VexaObject *self, uint32_t) { return self ? AsEncoding(self)->variant : 0; }
int32_t textEncodingFormatGetter(VexaObject *self, uint32_t) { return self ? AsEncoding(self)->format : 0; }

// --- TextConverter members ---------------------------------------------------

VexaString *textConverterConvert(VexaObject *self, VexaString *text) {
    if (!self || !text) return nullptr;
    auto *c = reinterpret_cast<TextConverterObject *>(self);
    // When the two codes match, no conversion is done. A text already in the target code is
    // returned locked; otherwise its bytes are relabeled.
    if (c->sourceCode == c->targetCode) {
        if (text->encoding == c->targetCode) return RuntimeLockString(text);
        return StringCreate(StringBytes(text), text->length, c->targetCode);
    }
    std::string bytes;
    // A failed conversion gives null rather than a partial string.
    if (!ConvertBetweenCodes(StringBytes(text), text->length, c->sourceCode, c->targetCode, bytes)) return nullptr;
    return StringCreate(bytes.data(), uint32_t(bytes.size()), c->targetCode);
}

// Nothing is owned beyond the two codes.
void textConverterDestructor(VexaObject *) {}

}
