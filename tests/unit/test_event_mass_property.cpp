// RuntimeMassPropertySetter with every value encoding and its error
// records, and the generic and pane accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "unit_support.h"
#include "strings/string_records.h"

using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

// Every setter call, as "offset:value;".
std::string gCalls;

// Each call appends "offset:value;", so a test can compare the whole ordered sequence of setter
// calls as one string, and an empty string shows that no setter ran.
void Log(uint32_t offset, const std::string &value) { gCalls += std::to_string(offset) + ":" + value + ";"; }
void SetBool(VexaObject *, uint32_t offset, int32_t v) { Log(offset, "bool " + std::to_string(v)); }
// Six zero-padded hex digits: 0x123456 logs "colour 123456" and 0x0000FF logs "colour 0000FF".
void SetColour(VexaObject *, uint32_t offset, uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "colour %06X", unsigned(v));
    Log(offset, text);
}
void SetDouble(VexaObject *, uint32_t offset, double v) { Log(offset, "double " + std::to_string(v)); }
void SetSingle(VexaObject *, uint32_t offset, float v) { Log(offset, "single " + std::to_string(v)); }
void SetInt(VexaObject *, uint32_t offset, int32_t v) { Log(offset, "int " + std::to_string(v)); }
// A null string logs "string empty". The "empty string" case expects this for a zero length, so an
// empty value arrives here as null rather than as a zero-length string.
void SetString(VexaObject *, uint32_t offset, VexaString *s) {
    // One reference, the runtime's, which it drops after the call.
    Log(offset, s ? "string '" + std::string(vexa::StringBytes(s), s->length) + "' refs " +
                        std::to_string(s->refCount) + (s->encoding == VEXA_ENC_UTF8 ? " utf8" : " ?")
                  : "string empty");
}

// The setter is kept untyped because the setters take different value types, and it is copied into
// the class's property table as is.
struct PropertyRow {
    const char *name, *signature;
    void *setter;
};
// Row k gets field offset 100 + k, so Count (k = 4) logs 104. A null setter makes a property
// read-only. The two Dup rows sit at 8 and 9, so a write to "dup" must log 109. Last and LAST both
// lack a setter.
const PropertyRow kProperties[] = {
    {"Flag", "b", reinterpret_cast<void *>(&SetBool)},
    {"Tint", "c", reinterpret_cast<void *>(&SetColour)},
    {"Ratio", "d", reinterpret_cast<void *>(&SetDouble)},
    {"Scale", "f4", reinterpret_cast<void *>(&SetSingle)},
    {"Count", "i4", reinterpret_cast<void *>(&SetInt)},
    {"Title", "s", reinterpret_cast<void *>(&SetString)},
    {"Fixed", "i4", nullptr},
    {"Odd", "u4", reinterpret_cast<void *>(&SetInt)},
    {"Dup", "i4", nullptr},
    {"Dup", "i4", reinterpret_cast<void *>(&SetInt)},  // the first with a setter ends the search
    {"DUP", "i4", reinterpret_cast<void *>(&SetInt)},
    {"Last", "i4", nullptr},
    {"LAST", "i4", nullptr},  // no setter anywhere: the last one is kept
};
// 13 rows, which sizes the class's property table.
constexpr int kPropertyCount = sizeof(kProperties) / sizeof(kProperties[0]);

// The field offset of entry k is 100 + k, so the log shows which entry won.
struct MassClass {
    VexaClassDefinition *cls;
    VexaObject *object;
    MassClass() {
        // The loop below fills kPropertyCount entries of cls->properties.
        cls = RuntimeNewClass(nullptr, 0, 0, 0, 0, kPropertyCount);
        cls->name = StringFromCString("UtMassTarget");
        // Only the header size (a Block puts data[0] at offset 24). The field offsets of 100 and
        // up are never touched, because these setters only log.
        cls->objectSize = 24;
        for (int k = 0; k < kPropertyCount; ++k) {
            VexaPropertyEntry &p = cls->properties[k];
            p.name = StringFromCString(kProperties[k].name);
            p.signature = StringFromCString(kProperties[k].signature);
            // E.g. Title, row 5, gets 105.
            p.fieldOffset = uint32_t(100 + k);
            p.setter = kProperties[k].setter;
        }
        object = RuntimeNewObject(cls);
    }
    ~MassClass() {
        // The object is released before the class it was made from.
        RuntimeUnlockObject(object);
        RuntimeDestroyClass(cls);
    }
};

// Most significant byte first: 0xFFFFFFFB becomes FF FF FF FB, which the Count case expects to
// read back as int -5.
std::string Be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// The high 32 bits of the IEEE bits come first, so the eight bytes of -2.5 are in big-endian
// order.
std::string Be64Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Be32(uint32_t(bits >> 32)) + Be32(uint32_t(bits));
}
std::string Be32Single(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Be32(bits);
}
// A length-prefixed string: "h\xC3\xA9" is 3 bytes, so the prefix is 00 00 00 03.
std::string Str(const std::string &text) { return Be32(uint32_t(text.size())) + text; }
// A literal with its zero bytes.
template <size_t N>
std::string Raw(const char (&bytes)[N]) {
    // N - 1 drops only the literal's terminator and keeps embedded zeros. A std::string built from
    // a plain const char* would stop at the first zero, and "Flag \x00" would lose its value byte.
    return std::string(bytes, N - 1);
}

// data is the raw record stream, calls is the expected log, and report is the expected stdout
// (empty when no assertion prints).
struct MassCase {
    const char *what;
    std::string data;
    std::string calls;
    std::string report;
};

TEST(RuntimeMassPropertySetter, EncodingsAndErrorRecords) {
    // The not-found report carries "destProperty" where the other reports carry an empty field.
    const std::string notFound = ExpectedAssertion("Common/objects", 0, "destProperty", "Could not find property Nope");
    const std::string illegal = ExpectedAssertion("Common/objects", 0, "", "Illegal type in mass property input.");
    // A record is a name, a space and a value sized by the signature: b 1 byte, c 3, d 8, f4 4, i4
    // 4, s a length-prefixed string. Names match without case ("flag", "TITLE"). An unknown name
    // or a read-only property stops the whole stream. An unsupported signature (u4) prints a
    // report and reads on from the cursor, so "Odd Count" still sets Count. A truncated value
    // stops silently. The read-only report quotes the name as written in the data ("last").
    const MassCase cases[] = {
        {"boolean true", Raw("Flag \x01"), "100:bool 1;", ""},
        {"boolean false", Raw("Flag \x00"), "100:bool 0;", ""},
        {"boolean any nonzero", "flag \x80", "100:bool 1;", ""},
        {"colour", "Tint \x12\x34\x56", "101:colour 123456;", ""},
        {"double", "Ratio " + Be64Double(-2.5), "102:double -2.500000;", ""},
        {"single", "Scale " + Be32Single(1.25f), "103:single 1.250000;", ""},
        {"integer", "Count " + Be32(0xFFFFFFFBu), "104:int -5;", ""},
        {"string", "TITLE " + Str("h\xC3\xA9"), "105:string 'h\xC3\xA9' refs 1 utf8;", ""},
        {"empty string", "Title " + Be32(0), "105:string empty;", ""},
        {"several records", "Count " + Be32(7) + Raw("Tint \x00\x00\xFF") + "Flag \x01",
         "104:int 7;101:colour 0000FF;100:bool 1;", ""},
        {"setter ends the search", "dup " + Be32(3), "109:int 3;", ""},
        {"unknown stops after earlier records", "Count " + Be32(1) + "Nope " + Be32(2) + "Count " + Be32(3),
         "104:int 1;", notFound},
        {"name at the end of the data", "Nope", "", notFound},
        {"read-only stops", "Fixed " + Be32(1) + "Count " + Be32(3), "",
         ExpectedAssertion("Common/objects", 0, "", "Assignment to read-only property Fixed")},
        {"read-only: the last of the name", "last " + Be32(1), "",
         ExpectedAssertion("Common/objects", 0, "", "Assignment to read-only property last")},
        {"illegal type goes on at the cursor", "Odd Count " + Be32(9), "104:int 9;", illegal},
        {"data ending inside a value", Raw("Count \x00\x00"), "", ""},
        {"string longer than the data", "Title " + Be32(50) + "abc", "", ""},
    };
    for (const MassCase &c : cases) {
        // A fresh class and object per case, so no case sees another's state.
        MassClass k;
        // The explicit length keeps the embedded zero bytes in the data.
        VexaString *data = vexa::StringCreate(c.data.data(), uint32_t(c.data.size()));
        gCalls.clear();
        std::string out = CapturedStdout([&] { RuntimeMassPropertySetter(k.object, data); });
        EXPECT_EQ(gCalls, c.calls) << c.what;
        EXPECT_EQ(out, c.report) << c.what;
        // The data string must keep only the test's own reference, so the setter holds none after
        // it returns.
        EXPECT_EQ(data->refCount, 1) << c.what;
        RuntimeUnlockString(data);
    }
}

TEST(RuntimeMassPropertySetter, NullArgumentsDoNothing) {
    MassClass k;
    // With a real object, "Nope" would print the not-found report, so silence shows that both null
    // calls return before reading any data.
    VexaString *data = StringFromCString("Nope x");
    gCalls.clear();
    EXPECT_EQ(CapturedStdout([&] {
                  RuntimeMassPropertySetter(nullptr, data);
                  RuntimeMassPropertySetter(k.object, nullptr);
              }),
              "");
    EXPECT_EQ(gCalls, "");
    RuntimeUnlockString(data);
}

// --- generic accessors ------------------------------------------------------

struct Block {
    // The header is followed directly by the data, so accessor offsets count from the object's
    // start: offset 24 is data[0].
    VexaObject header;
    unsigned char data[40];
};

TEST(GenericAccessors, WidthsAndSignExtension) {
    Block b{};
    // All bytes start at 0xFF, so a write wider than its field shows up in the neighbouring byte.
    std::memset(b.data, 0xFF, sizeof b.data);
    auto *o = &b.header;
    b.data[0] = 0xF0;
    // 0xF0 reads as 240 through byteGetter and as -16 through boolGetter.
    EXPECT_EQ(byteGetter(o, 24), 0xF0u);  // zero-extended
    EXPECT_EQ(boolGetter(o, 24), -16);    // sign-extended
    // Only the low byte of 0x1234 is kept, giving 0x34.
    byteSetter(o, 24, 0x1234);
    EXPECT_EQ(b.data[0], 0x34);
    EXPECT_EQ(b.data[1], 0xFF);  // one byte only
    boolSetter(o, 25, 1);
    EXPECT_EQ(b.data[1], 1);
    EXPECT_EQ(b.data[2], 0xFF);

    // Offset 26 covers data[2] and data[3], and data[4] must stay 0xFF.
    shortSetter(o, 26, -2);
    EXPECT_EQ(shortGetter(o, 26), -2);
    EXPECT_EQ(b.data[4], 0xFF);  // two bytes only
    shortSetter(o, 26, 0x7FFF);
    EXPECT_EQ(shortGetter(o, 26), 0x7FFF);

    // Offset 29 is data[5..8], which is not four-byte aligned.
    intSetter(o, 29, -123456);  // any offset, aligned or not
    EXPECT_EQ(intGetter(o, 29), -123456);
    auto singleSetter = reinterpret_cast<void (*)(VexaObject *, uint32_t, float)>(&intSetter);
    singleSetter(o, 36, 2.75f);
    EXPECT_FLOAT_EQ(singleGetter(o, 36), 2.75f);
    // Offsets 40 and 48 are data[16..23] and data[24..31], both inside the 40 data bytes.
    doubleSetter(o, 40, -1.0e300);
    EXPECT_DOUBLE_EQ(doubleGetter(o, 40), -1.0e300);
    int64Setter(o, 48, -0x123456789ALL);
    EXPECT_EQ(int64Getter(o, 48), -0x123456789ALL);
}

TEST(GenericAccessors, StringReferences) {
    using Getter = VexaString *(*)(VexaObject *, uint32_t);
    using Setter = void (*)(VexaObject *, uint32_t, VexaString *);
    // Both getter/setter pairs must show the same reference counting.
    const std::pair<Getter, Setter> pairs[] = {{&stringGetter, &stringSetter}, {&StringToSSGetter, &SSToStringSetter}};
    for (const auto &[get, set] : pairs) {
        Block b{};
        VexaString *first = StringFromCString("first");
        VexaString *second = StringFromCString("second");
        set(&b.header, 28, first);
        // Two references: the test's own and the one the field now holds.
        EXPECT_EQ(first->refCount, 2);
        // The getter hands out a new reference (the count goes to 3), which is dropped right
        // after.
        VexaString *got = get(&b.header, 28);
        EXPECT_EQ(got, first);
        EXPECT_EQ(first->refCount, 3);
        RuntimeUnlockString(got);
        set(&b.header, 28, second);
        // Replacing the value releases the field's reference to the old string.
        EXPECT_EQ(first->refCount, 1);
        EXPECT_EQ(second->refCount, 2);
        set(&b.header, 28, second);  // same value: no change
        EXPECT_EQ(second->refCount, 2);
        set(&b.header, 28, nullptr);
        EXPECT_EQ(second->refCount, 1);
        EXPECT_EQ(get(&b.header, 28), nullptr);
        // Only the references from StringFromCString remain.
        RuntimeUnlockString(first);
        RuntimeUnlockString(second);
    }
}

TEST(GenericAccessors, ObjectReferences) {
    // A class with no properties whose objects are header-only, used just as reference-counted
    // targets.
    VexaClassDefinition *cls = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    cls->objectSize = 24;
    VexaObject *x = RuntimeNewObject(cls);
    VexaObject *y = RuntimeNewObject(cls);
    Block b{};
    // The field occupies data[0] onward.
    objSetter(&b.header, 24, x);
    EXPECT_EQ(x->refCount, 2);
    VexaObject *got = objGetter(&b.header, 24);
    EXPECT_EQ(got, x);
    EXPECT_EQ(x->refCount, 3);
    RuntimeUnlockObject(got);
    objSetter(&b.header, 24, x);  // same object: locked then unlocked
    EXPECT_EQ(x->refCount, 2);
    // arraySetter on the same field and object leaves the count at 2, just as objSetter does.
    arraySetter(&b.header, 24, x);
    EXPECT_EQ(x->refCount, 2);
    // Swapping x for y moves the field's reference from x to y.
    arraySetter(&b.header, 24, y);
    EXPECT_EQ(x->refCount, 1);
    EXPECT_EQ(y->refCount, 2);
    objSetter(&b.header, 24, nullptr);
    EXPECT_EQ(y->refCount, 1);
    // The creation references go first, then the class.
    RuntimeUnlockObject(x);
    RuntimeUnlockObject(y);
    RuntimeDestroyClass(cls);
}

TEST(PaneAccessors, UseTheControlsOwnField) {
    Block b{};
    auto *o = &b.header;
    // The bits above the low 10 hold a pane offset and the low 10 bits the control offset. (200 <<
    // 10) | 28 is 204828, yet the value lands at offset 28, as intGetter reads it.
    const uint32_t packed = (200u << 10) | 28u;  // pane offset 200, control offset 28
    paneIntSetter(o, packed, 0x01020304);
    EXPECT_EQ(intGetter(o, 28), 0x01020304);
    EXPECT_EQ(paneIntGetter(o, packed), 0x01020304);
    // The getter takes a bare offset here, so the pane part does not change which field is used.
    paneShortSetter(o, (5u << 10) | 32u, -3);
    EXPECT_EQ(paneShortGetter(o, 32), -3);
    // 0xFF is stored in one byte and read back sign-extended as -1.
    paneBoolSetter(o, (7u << 10) | 34u, 0xFF);
    EXPECT_EQ(paneBoolGetter(o, 34), -1);

    VexaString *s = StringFromCString("pane");
    paneStringSetter(o, (9u << 10) | 36u, s);
    EXPECT_EQ(s->refCount, 2);
    // A different pane part (1 instead of 9) still finds the same string at 36.
    VexaString *got = paneStringGetter(o, (1u << 10) | 36u);
    EXPECT_EQ(got, s);
    RuntimeUnlockString(got);
    paneStringSetter(o, 36u, nullptr);
    EXPECT_EQ(s->refCount, 1);
    RuntimeUnlockString(s);
    // Offset 40 is still zero from Block{}, so the object getter returns null.
    EXPECT_EQ(paneObjGetter(o, (3u << 10) | 40u), nullptr);
}

}  // namespace
