// Descriptors built from static tables, their conversion into class
// definitions, the name maps, modules, interface maps and type signatures.
// The registry is process-wide and permanent: every class here has a name
// (and entry-point names) no other test uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "object/definitions_api.h"
#include "object/descriptor.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;
using vexa_test::ExpectedReport;

namespace {

// The source path that every expected assertion and report below carries; the captured output must
// contain it character for character.
constexpr const char *kSource = "Common/Object Model/ObjectDefinition";

// Distinct bodies, so no two can share an address.
int32_t UtShapeWidthGetter(VexaObject *, uint32_t) { return 11; }
void UtShapeWidthSetter(VexaObject *, uint32_t, int32_t) { std::printf("width\n"); }
int32_t UtShapeArea(VexaObject *) { return 12; }
VexaString *UtShapeName(VexaObject *) { return nullptr; }
void UtShapeNameAssign(VexaObject *, VexaString *) { std::printf("name\n"); }
void UtShapeFinalizer(VexaObject *) { std::printf("final\n"); }
int32_t UtCircleArea(VexaObject *) { return 13; }
int32_t UtCircleOnOpen(VexaObject *) { return 14; }
int32_t UtSquareArea(VexaObject *) { return 15; }
int32_t UtModuleTwice(int32_t x) { return 2 * x; }

// Returns a new string that the caller must unlock.
VexaString *Str(const char *s) { return StringFromCString(s); }

// Looks a name up through a fresh string, as compiled code would.
VexaClassDefinition *Lookup(const char *name) {
    VexaString *s = Str(name);
    VexaClassDefinition *c = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return c;
}

std::string Text(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// --- test classes -----------------------------------------------------------

// Named "Dictionary" for the documented signature; only ever used as a
// type, never converted or registered, so the real class is not shadowed.
const IntrinsicClassTables kDictionaryTables = {.className = "Dictionary", .objectSize = 24};
// Built from tables that give only a class name and size, and used only as a parameter, property
// or signature type.
ObjectDefinition gDictionaryType{&kDictionaryTables};

// A two-dimensional array of Double, whose signature the tests expect to be "a2f8".
constexpr ArrayTypeRef kDoubleGrid{&types::kDouble, 2};

// Rows give flags, name, type, getter and its entry name, setter and its entry name, then the
// field offset. Grid has no setter, which is why its decoded attributes gain kPropertyReadOnly.
const IntrinsicPropertyEntry kShapeProperties[] = {
    {4, "Width", &types::kInteger, Code(UtShapeWidthGetter), "utShapeWidthGetter", Code(UtShapeWidthSetter),
     "utShapeWidthSetter", 24, 0},
    {4, "Owner", &gDictionaryType, Code(objGetter), "objGetter", Code(objSetter), "objSetter", 28, 0},
    {0x804, "Grid", &kDoubleGrid, Code(objGetter), "objGetter", nullptr, nullptr, 32, 0},
};
// Not const: building the descriptor writes each row's hookItem pointer back into the row, and the
// tests read those pointers.
IntrinsicEventEntry kShapeEvents[] = {
    {0, "Open", "", "Boolean", nullptr, 0},
    {0x804, "Close", "reason As Integer", nullptr, nullptr, 0},
};
// Name carries both a getter function and an assigner, so both entry-point names get registered
// for it.
const IntrinsicMethodEntry kShapeMethods[] = {
    {.name = "Area", .result = &types::kInteger, .function = Code(UtShapeArea), .entryName = "utShapeArea", .flags = 4},
    {.name = "Name",
     .result = &types::kString,
     .function = Code(UtShapeName),
     .entryName = "utShapeName",
     .assigner = Code(UtShapeNameAssign),
     .assignerName = "utShapeNameAssign",
     .flags = 0x804},
};
const IntrinsicClassTables kShapeTables = {
    .className = "UtShape",
    .objectSize = 40,
    .visibility = {1, 1},
    .finalizer = {Code(UtShapeFinalizer), "utShapeFinalizer"},
    .methods = kShapeMethods,
    .properties = kShapeProperties,
    .events = kShapeEvents,
};
// The descriptor starts holding only its tables; BuildIntrinsicDescriptor or ConvertDefinition
// fills in the rest in place.
ObjectDefinition gUtShape{&kShapeTables};

const IntrinsicPropertyEntry kCircleProperties[] = {
    {4, "Radius", &types::kDouble, Code(doubleGetter), "doubleGetter", Code(doubleSetter), "doubleSetter", 40, 0},
};
// Also left non-const so that building can write Roll's hookItem pointer back into the row.
IntrinsicEventEntry kCircleEvents[] = {{0, "Roll", "", nullptr, nullptr, 0}};
const IntrinsicMethodEntry kCircleMethods[] = {
    {.name = "Area", .result = &types::kInteger, .function = Code(UtCircleArea), .entryName = "utCircleArea", .flags = 4},
};
// The lowercase "open" still binds to UtShape's "Open" event, as the conversion test shows, so the
// handler name is matched without regard to case.
const IntrinsicHookInstanceEntry kCircleHookInstances[] = {{"open", Code(UtCircleOnOpen)}};
// UtCircle extends UtShape and is 48 bytes where UtShape is 40, room for the Radius field it
// places at offset 40.
const IntrinsicClassTables kCircleTables = {
    .className = "UtCircle",
    .super = &gUtShape,
    .objectSize = 48,
    .methods = kCircleMethods,
    .properties = kCircleProperties,
    .events = kCircleEvents,
    .hookInstances = kCircleHookInstances,
};
ObjectDefinition gUtCircle{&kCircleTables};

// An interface and two classes that claim it.
const IntrinsicMethodEntry kMeasurableMethods[] = {{.name = "Area"}, {.name = "NAME"}};
const IntrinsicClassTables kMeasurableTables = {
    .className = "UtMeasurable", .objectSize = 24, .isInterface = true, .methods = kMeasurableMethods};
ObjectDefinition gUtMeasurable{&kMeasurableTables};
ObjectDefinition *const kMeasurable[] = {&gUtMeasurable};

// The lowercase "area" must still satisfy the interface's "Area".
const IntrinsicMethodEntry kSquareMethods[] = {
    {.name = "area", .function = Code(UtSquareArea), .entryName = "utSquareArea", .flags = 4},
};
const IntrinsicClassTables kSquareTables = {
    .className = "UtSquare", .super = &gUtShape, .objectSize = 40, .methods = kSquareMethods,
    .interfaces = kMeasurable};
ObjectDefinition gUtSquare{&kSquareTables};

// Implements Area only.
const IntrinsicClassTables kBrokenTables = {
    .className = "UtBroken", .objectSize = 24, .methods = kSquareMethods, .interfaces = kMeasurable};
// UtBroken reuses Square's single Area method and has no superclass, so nothing supplies the
// interface's NAME and conversion must fail.
ObjectDefinition gUtBroken{&kBrokenTables};

const IntrinsicClassTables kLateTables = {.className = "UtLateClass", .objectSize = 28};
// Registered only after a failed lookup, to show that the failed lookup did not stop a later
// registration from being found.
ObjectDefinition gUtLate{&kLateTables};

// --- descriptors ----------------------------------------------------------------

TEST(IntrinsicDescriptor, BuiltFromItsTables) {
    // Fills in the given ObjectDefinition in place and returns its own address rather than a copy.
    ObjectDefinition *d = BuildIntrinsicDescriptor(gUtCircle);
    EXPECT_EQ(d, &gUtCircle);
    EXPECT_EQ(d->kind, 3u);
    EXPECT_EQ(d->built, 1);
    EXPECT_EQ(Text(d->className), "UtCircle");
    EXPECT_EQ(d->className->encoding, uint32_t(VEXA_ENC_ASCII));
    EXPECT_EQ(d->super, &gUtShape);
    EXPECT_EQ(gUtShape.built, 1);  // the superclass is built first
    EXPECT_EQ(d->objectSize, 48u);
    EXPECT_EQ(gUtShape.visibility[0], 1);
    EXPECT_EQ(gUtShape.finalizer.toc, Code(UtShapeFinalizer));
    EXPECT_STREQ(gUtShape.finalizer.name, "utShapeFinalizer");

    // Lists keep table order; each row's hook-item pointer names its item.
    PropertyItem *p = gUtShape.properties;
    for (const IntrinsicPropertyEntry &row : kShapeProperties) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Text(p->name), row.name);
        EXPECT_EQ(p->fieldOffset, row.fieldOffset);
        p = p->next;
    }
    EXPECT_EQ(p, nullptr);
    HookItem *h = gUtShape.hooks;
    for (const IntrinsicEventEntry &row : kShapeEvents) {
        // ASSERT, because the lines after it dereference h and the hook item must be the same one
        // the row points to.
        ASSERT_EQ(row.hookItem, h);
        EXPECT_EQ(Text(h->name), row.name);
        EXPECT_EQ(Text(h->parameters), row.parameters);
        h = h->next;
    }
    EXPECT_EQ(Text(kShapeEvents[0].hookItem->resultType), "Boolean");
    // An event row with no result type leaves the hook item's resultType null rather than an empty
    // string.
    EXPECT_EQ(kShapeEvents[1].hookItem->resultType, nullptr);

    MethodItem *m = gUtShape.methods;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    // The byte comparison shows that a method item keeps an exact copy of its table row.
    EXPECT_EQ(0, std::memcmp(&m->next->entry, &kShapeMethods[1], sizeof(IntrinsicMethodEntry)));
    EXPECT_EQ(Text(m->resultSignature), "i4");
    EXPECT_EQ(Text(m->next->resultSignature), "s");
}

TEST(IntrinsicDescriptor, PropertyFlagsDecoded) {
    struct Case {
        uint32_t flags;
        bool setter;
        uint32_t attributes, extended;
    };
    // Worked example: 0x16004 combines 0x4 (public) with 0x14000 (extended 0x21) and 0x2000
    // (extended 0x10), giving extended 0x31. The 0x10000 bit adds nothing alone; it counts only
    // together with 0x4000.
    const Case cases[] = {
        {0, true, 0, 0},
        {0x4, true, kPropertyPublic, 0},
        {0x8, true, kPropertySecond, 0},
        {0x804, true, kPropertyPublic | kPropertyThird, 0},
        {0x800, true, 0, 0},  // 0x800 alone is not the third attribute
        {0x14000, true, 0, 0x21},
        {0x4000, true, 0, 0x01},
        {0x10000, true, 0, 0},
        {0x2000, true, 0, 0x10},
        {0x16004, true, kPropertyPublic, 0x31},
        {0x4, false, kPropertyPublic | kPropertyReadOnly, 0},
    };
    for (const Case &c : cases) {
        DecodedPropertyFlags d = DecodePropertyFlags(c.flags, c.setter);
        EXPECT_EQ(d.attributes, c.attributes) << std::hex << c.flags;
        EXPECT_EQ(d.extendedAttributes, c.extended) << std::hex << c.flags;
    }
    // Through a built descriptor: the read-only Grid row.
    BuildIntrinsicDescriptor(gUtShape);
    // properties->next->next is Grid, the third row, and its missing setter adds kPropertyReadOnly
    // to the public and third bits from 0x804.
    EXPECT_EQ(gUtShape.properties->next->next->attributes, kPropertyPublic | kPropertyThird | kPropertyReadOnly);
}

TEST(IntrinsicDescriptor, DeclarationTexts) {
    static constexpr ArrayTypeRef kStrings{&types::kString, 1};
    struct Case {
        IntrinsicParamEntry params[3];
        int count;
        uint32_t extension;
        const char *text;
    };
    // The cases pin the formatting rules. A missing type prints as Variant. Arrays print "()"
    // after the name. Boolean defaults print True or False. Color defaults print as six hex
    // digits, so 0x12AB gives "&h0012AB". String defaults are quoted, with a null text giving "".
    // An object default prints Nil.
    const Case cases[] = {
        {{}, 0, 0, ""},
        {{{"milliseconds", &types::kInteger, kParamHasDefault, {10}, 0, {}}}, 1, 0, "milliseconds As Integer=10"},
        {{{"xl", &types::kInteger, kParamByRef, {0}, 0, {}}, {"xr", &types::kInteger, kParamByRef, {0}, 0, {}}},
         2, 0, "ByRef xl As Integer, ByRef xr As Integer"},
        {{{"value", &types::kUInt64, 0, {0}, 0, {}}, {"MoreValues", &types::kUInt64, 0, {0}, 1, {}}},
         2, 0, "value As UInt64, ParamArray MoreValues As UInt64"},
        {{{"s", &types::kString, 0, {0}, 0, {}}, {"count", &types::kInteger, kParamHasDefault, {-2}, 0, {}}},
         2, kExtendsFirst, "Extends s As String, count As Integer=-2"},
        {{{"name", &types::kString, 0, {0}, 0, {}}, {"value", nullptr, 0, {0}, 0, {}}},
         2, kAssignsLast, "name As String, Assigns value As Variant"},
        {{{"only", &types::kInteger, 0, {0}, 0, {}}}, 1, kExtendsFirst | kAssignsLast, "Extends Assigns only As Integer"},
        {{{"lines", &kStrings, 0, {0}, 0, {}}}, 1, 0, "lines() As String"},
        {{{"flag", &types::kBoolean, kParamHasDefault, {1}, 0, {}}, {"off", &types::kBoolean, kParamHasDefault, {0}, 0, {}}},
         2, 0, "flag As Boolean=True, off As Boolean=False"},
        {{{"tint", &types::kColor, kParamHasDefault, {0x12AB}, 0, {}}}, 1, 0, "tint As Color=&h0012AB"},
        {{{"sep", &types::kString, kParamHasDefault, {.text = ", "}, 0, {}},
          {"pad", &types::kString, kParamHasDefault, {.text = nullptr}, 0, {}}},
         2, 0, "sep As String=\", \", pad As String=\"\""},
        {{{"d", &gDictionaryType, kParamHasDefault, {0}, 0, {}}}, 1, 0, "d As Dictionary=Nil"},
    };
    for (const Case &c : cases) {
        IntrinsicMethodEntry entry{};
        entry.params = c.params;
        entry.paramCount = c.count;
        entry.extensionKind = c.extension;
        // Returns a new string, which each pass unlocks after comparing.
        VexaString *s = ComposeDeclaration(entry);
        EXPECT_EQ(Text(s), c.text);
        RuntimeUnlockString(s);
    }
    // Without parameters a stored declaration is kept.
    VexaString *stored = Str("Function Now() As Double");
    // With no parameters the stored declaration itself comes back; the two unlocks below show the
    // call added a reference of its own to it.
    VexaString *kept = ComposeDeclaration(IntrinsicMethodEntry{}, stored);
    EXPECT_EQ(kept, stored);
    RuntimeUnlockString(kept);
    RuntimeUnlockString(stored);
}

TEST(TypeSignature, KnownTypes) {
    static constexpr ArrayTypeRef kStrings{&types::kString, 1};
    static constexpr ArrayTypeRef kNested{&kStrings, 3};
    static constexpr NamedClassTypeRef kNamedDate{"Date"};
    struct Case {
        const TypeRef *type;
        const char *signature;
    };
    // Array signatures nest: a three-dimensional array of one-dimensional String arrays gives "a3"
    // followed by "a1s". A null type gives an empty signature.
    const Case cases[] = {
        {&types::kString, "s"},   {&types::kInteger, "i4"}, {&types::kInt32, "i4"},     {&types::kBoolean, "b"},
        {&types::kSingle, "f4"},  {&types::kDouble, "f8"},  {&types::kColor, "c"},      {&types::kPtr, "p"},
        {&types::kCString, "z"},  {&types::kPString, "l"},  {&types::kWindowPtr, "w"},  {&types::kUInt32, "u4"},
        {&types::kInt64, "i8"},   {&types::kUInt64, "u8"},  {&types::kInt16, "i2"},     {&types::kShort, "i2"},
        {&types::kUInt16, "u2"},  {&types::kInt8, "i1"},    {&types::kUInt8, "u1"},     {&types::kByte, "u1"},
        {&types::kCurrency, "e"}, {&kStrings, "a1s"},       {&kDoubleGrid, "a2f8"},     {&kNested, "a3a1s"},
        {&gDictionaryType, "o<Dictionary>"}, {&kNamedDate, "o<Date>"},
        {nullptr, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(TypeSignature(c.type), c.signature) << c.signature;
    static constexpr PrimitiveTypeRef kClass{"Class"};
    EXPECT_EQ(TypeSignature(&kClass), "x");
}

TEST(TypeSignature, UnknownNamesAreReported) {
    static constexpr PrimitiveTypeRef kWidget{"Widget"};
    // OSType, WString and CFStringRef are reported exactly like an unknown name, each printing an
    // assertion and yielding an empty signature.
    const PrimitiveTypeRef *unknown[] = {&kWidget, &types::kOSType, &types::kWString, &types::kCFStringRef};
    for (const PrimitiveTypeRef *t : unknown) {
        // Starts as "?" so the check below proves TypeSignature really returned an empty string.
        std::string sig = "?";
        std::string out = CapturedStdout([&] { sig = TypeSignature(t); });
        EXPECT_EQ(sig, "");
        EXPECT_EQ(out, ExpectedAssertion("Common/objects", 0, "", ("Unknown type name: " + std::string(t->name)).c_str()));
    }
}

// --- conversion -------------------------------------------------------------------

TEST(ConvertDefinition, SubclassInheritsEventsPropertiesAndHookHandlers) {
    // Converting UtCircle first must also convert UtShape, since the superclass pointer checked
    // below must match UtShape's own conversion.
    VexaClassDefinition *circle = ConvertDefinition(&gUtCircle);
    ASSERT_NE(circle, nullptr);
    VexaClassDefinition *shape = ConvertDefinition(&gUtShape);
    EXPECT_EQ(circle->super, shape);
    EXPECT_EQ(ConvertDefinition(&gUtCircle), circle);  // cached
    EXPECT_EQ(Text(circle->name), "UtCircle");
    EXPECT_EQ(circle->objectSize, 48u);
    EXPECT_EQ(shape->finalizer, reinterpret_cast<VexaObjectHook>(&UtShapeFinalizer));
    // The subclass stores no finalizer of its own; only UtShape's definition holds one.
    EXPECT_EQ(circle->finalizer, nullptr);  // the chain reaches the superclass's
    // Built-in methods are reached by entry-point name only.
    EXPECT_EQ(shape->methodCount, 0);
    EXPECT_EQ(circle->methodCount, 0);

    ASSERT_EQ(shape->eventCount, 2);
    // Event slots keep counting from the superclass: UtShape's Open and Close take 0 and 1, so
    // UtCircle's own Roll gets 2.
    ASSERT_EQ(circle->eventCount, 3);
    EXPECT_EQ(kShapeEvents[1].hookItem->slotIndex, 1);
    EXPECT_EQ(kCircleEvents[0].hookItem->slotIndex, 2);
    // Inherited event entries share the superclass's name string pointers rather than copies.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(circle->events[k].name, shape->events[k].name) << k;
    EXPECT_EQ(Text(circle->events[2].name), "Roll");
    // UtCircle handles its ancestor's "Open" itself; UtShape does not.
    EXPECT_EQ(circle->events[0].handler, Code(UtCircleOnOpen));
    EXPECT_EQ(shape->events[0].handler, nullptr);
    EXPECT_EQ(circle->events[1].handler, shape->events[1].handler);

    ASSERT_EQ(shape->propertyCount, 3);
    ASSERT_EQ(circle->propertyCount, 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(&circle->properties[k], &shape->properties[k], sizeof(VexaPropertyEntry))) << k;
    struct Expected {
        const char *name, *signature;
        uint32_t offset;
        void *getter, *setter;
    };
    const Expected expected[] = {
        {"Width", "i4", 24, Code(UtShapeWidthGetter), Code(UtShapeWidthSetter)},
        {"Owner", "o<Dictionary>", 28, Code(objGetter), Code(objSetter)},
        {"Grid", "a2f8", 32, Code(objGetter), nullptr},
        {"Radius", "f8", 40, Code(doubleGetter), Code(doubleSetter)},
    };
    for (int k = 0; k < 4; ++k) {
        const VexaPropertyEntry &p = circle->properties[k];
        EXPECT_EQ(Text(p.name), expected[k].name);
        EXPECT_EQ(Text(p.signature), expected[k].signature);
        EXPECT_EQ(p.fieldOffset, expected[k].offset);
        EXPECT_EQ(p.getter, expected[k].getter);
        EXPECT_EQ(p.setter, expected[k].setter);
    }
    EXPECT_EQ(gUtShape.mPropertyTableSize, 3);
    EXPECT_EQ(gUtCircle.mPropertyTableSize, 4);
    // The first property item of UtCircle's own list, Radius, takes table index 3, after the three
    // inherited entries.
    EXPECT_EQ(gUtCircle.properties->mPropertyTableIndex, 3);
}

TEST(ConvertDefinition, NullIsReported) {
    // Starts non-null so the check below proves the call itself wrote nullptr.
    VexaClassDefinition *c = reinterpret_cast<VexaClassDefinition *>(1);
    EXPECT_EQ(CapturedStdout([&] { c = ConvertDefinition(nullptr); }), ExpectedAssertion(kSource, 0, "defn"));
    EXPECT_EQ(c, nullptr);
}

TEST(ConvertDefinition, ItemsWithoutSlotTakeNoPropertyEntry) {
    static const IntrinsicPropertyEntry props[] = {
        {4, "Kept", &types::kInteger, Code(intGetter), "intGetter", nullptr, nullptr, 24, 0},
        {4, "Slotless", &types::kInteger, Code(intGetter), "intGetter", nullptr, nullptr, 28, 0},
        {4, "Last", &types::kString, Code(stringGetter), "stringGetter", nullptr, nullptr, 32, 0},
    };
    static const IntrinsicClassTables tables = {.className = "UtSlotless", .objectSize = 36, .properties = props};
    static ObjectDefinition defn{&tables};
    BuildIntrinsicDescriptor(defn);
    // Marking the middle item after building but before conversion makes conversion skip it, so
    // Last moves up to table index 1 and only two entries remain.
    defn.properties->next->kind = kPropertyItemNoSlot;
    VexaClassDefinition *c = ConvertDefinition(&defn);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->propertyCount, 2);
    EXPECT_EQ(Text(c->properties[1].name), "Last");
    EXPECT_EQ(defn.properties->next->next->mPropertyTableIndex, 1);
}

TEST(ConvertDefinition, InterfaceMapSearchesTheClassThenItsAncestors) {
    // UtSquare's interface map must resolve both of UtMeasurable's methods, Area from the class
    // itself and NAME from its superclass UtShape.
    VexaClassDefinition *square = ConvertDefinition(&gUtSquare);
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(square->interfaceCount, 1);
    const VexaInterfaceEntry &e = square->interfaces[0];
    EXPECT_EQ(e.iface, ConvertDefinition(&gUtMeasurable));
    EXPECT_EQ(e.iface->isAnInterface, 1u);
    ASSERT_EQ(e.methodCount, 2);
    EXPECT_EQ(e.methods[0], Code(UtSquareArea));  // own method, names compared without case
    EXPECT_EQ(e.methods[1], Code(UtShapeName));   // found in UtShape
    InterfaceItem *item = gUtSquare.interfaces;
    ASSERT_NE(item, nullptr);
    // The map has one slot more than the interface's two methods, and its first slot stays empty.
    EXPECT_EQ(item->mapSize, 3);
    EXPECT_EQ(item->methodMap[0], nullptr);
}

TEST(ConvertDefinition, MissingInterfaceMethodAbandonsTheClass) {
    VexaClassDefinition *c = reinterpret_cast<VexaClassDefinition *>(1);
    // A missing interface method makes conversion return nullptr, print one report naming the
    // class and the method, and leave the class off the class list.
    std::string out = CapturedStdout([&] { c = ConvertDefinition(&gUtBroken); });
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(out, ExpectedReport(2, "Invalid Class Definition", kSource, 0, "",
                                  "Class UtBroken does not implement UtMeasurable.NAME"));
    for (VexaClassDefinition *k = RuntimeGetClassList(); k; k = k->next)
        EXPECT_FALSE(StringEqualsNoCase(k->name, "UtBroken"));
}

// --- registration and lookup --------------------------------------------------

TEST(NameMapHash, FoldsLettersAndAddsSignedBytes) {
    struct Case {
        const char *name;
        uint32_t hash;
    };
    // Letters fold to upper case and each byte is added as a signed value: "ab" gives 65 * 31 + 66
    // = 2081, in bucket 2081 % 256 = 33. The byte 0xE9 adds as negative, giving 0xFFFFFFE9.
    const Case cases[] = {
        {"", 0}, {"a", 65}, {"A", 65}, {"ab", 65 * 31 + 66}, {"{", 123}, {"\xE9", 0xFFFFFFE9u},
    };
    for (const Case &c : cases) {
        VexaString *s = Str(c.name);
        EXPECT_EQ(NameMapHash(s), c.hash) << c.name;
        EXPECT_EQ(NameMapBucket(s), c.hash % 256) << c.name;
        RuntimeUnlockString(s);
    }
}

TEST(RuntimeLookupClass, IgnoresCaseAndReturnsTheConvertedDefinition) {
    // Registering again is harmless here, since another test shows that a second registration
    // prints nothing and lists the class once.
    RegisterIntrinsicClass(&gUtShape);
    VexaClassDefinition *c = Lookup("utshape");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, Lookup("UtShape"));
    EXPECT_EQ(c, Lookup("UTSHAPE"));
    EXPECT_EQ(c, ConvertDefinition(&gUtShape));
    EXPECT_EQ(FindIntrinsicClass(c->name), &gUtShape);
    // The empty name and a null name both miss, returning nullptr.
    EXPECT_EQ(Lookup(""), nullptr);
    EXPECT_EQ(RuntimeLookupClass(nullptr), nullptr);
}

TEST(RuntimeLookupClass, UnknownNameThenLaterRegistrationIsFound) {
    // The failed lookup must not be remembered, or the lookup after registration would still miss.
    EXPECT_EQ(Lookup("utlateclass"), nullptr);
    RegisterIntrinsicClass(&gUtLate);
    VexaClassDefinition *c = Lookup("utlateclass");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->objectSize, 28u);
}

TEST(RegisterIntrinsicClass, RegistersEveryEntryPointName) {
    std::string out = CapturedStdout([] { RegisterIntrinsicClass(&gUtShape); });
    // Registering UtShape again prints nothing, even though "objGetter" is registered a second
    // time.
    EXPECT_EQ(out, "");  // "objGetter" again with its own routine: no report
    struct Case {
        const char *name;
        void *routine;
    };
    const Case cases[] = {
        {"utShapeArea", Code(UtShapeArea)},         {"UTSHAPENAME", Code(UtShapeName)},
        {"utShapeNameAssign", Code(UtShapeNameAssign)}, {"utShapeWidthGetter", Code(UtShapeWidthGetter)},
        {"utShapeWidthSetter", Code(UtShapeWidthSetter)}, {"utShapeFinalizer", Code(UtShapeFinalizer)},
        {"objGetter", Code(objGetter)},
    };
    // "UTSHAPENAME" resolving to UtShapeName shows that entry-point lookup ignores case.
    for (const Case &c : cases) EXPECT_EQ(LookupEntryPoint(c.name), c.routine) << c.name;
    std::vector<ObjectDefinition *> classes = RegisteredIntrinsicClasses();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), &gUtShape), 1);  // registered twice, listed once
    EXPECT_EQ(CapturedStdout([] { RegisterIntrinsicClass(nullptr); }), ExpectedAssertion(kSource, 0, "defn"));
}

TEST(RuntimeFindHookCode, FollowsTheDescriptorAndItsAncestors) {
    ASSERT_NE(ConvertDefinition(&gUtCircle), nullptr);
    struct ClassRef {
        void *first;
        ObjectDefinition *descriptor;
    };
    // The lookup is handed a two-field record whose second field holds the descriptor; a null
    // descriptor or a null record both give nullptr.
    ClassRef circle{nullptr, &gUtCircle}, shape{nullptr, &gUtShape}, empty{nullptr, nullptr};
    // Hook 0 is the Open event: UtCircle handles it, while Close at 1 has no handler and UtShape
    // handles nothing.
    EXPECT_EQ(RuntimeFindHookCode(&circle, 0), Code(UtCircleOnOpen));
    EXPECT_EQ(RuntimeFindHookCode(&circle, 1), nullptr);
    EXPECT_EQ(RuntimeFindHookCode(&shape, 0), nullptr);
    EXPECT_EQ(RuntimeFindHookCode(&empty, 0), nullptr);
    EXPECT_EQ(RuntimeFindHookCode(nullptr, 0), nullptr);

    // A subclass without hook instances of its own finds its ancestor's.
    static const IntrinsicClassTables tables = {.className = "UtBall", .super = &gUtCircle, .objectSize = 48};
    static ObjectDefinition ball{&tables};
    // UtBall is only built, never converted or registered, yet the search still reaches UtCircle's
    // handler through the descriptor chain.
    BuildIntrinsicDescriptor(ball);
    ClassRef ballRef{nullptr, &ball};
    EXPECT_EQ(RuntimeFindHookCode(&ballRef, 0), Code(UtCircleOnOpen));
}

// --- modules ------------------------------------------------------------------

TEST(RegisterIntrinsicModule, RegistersOnceAndReportsADuplicate) {
    static const IntrinsicParamEntry params[] = {{"x", &types::kInteger, 0, {0}, 0, {}}};
    static const IntrinsicMethodEntry methods[] = {
        {.name = "Twice", .result = &types::kInteger, .params = params, .paramCount = 1,
         .function = Code(UtModuleTwice), .entryName = "utModuleTwice", .flags = 4},
    };
    static const IntrinsicClassTables tables = {.className = "UtMathModule", .methods = methods};
    static ObjectDefinition module{&tables};
    // Registering a well-formed module prints nothing.
    EXPECT_EQ(CapturedStdout([] { RegisterIntrinsicModule(&module); }), "");
    VexaString *lower = Str("utmathmodule");
    EXPECT_EQ(FindIntrinsicModule(lower), &module);
    // Modules live in their own map, so the same name is not found among classes.
    EXPECT_EQ(FindIntrinsicClass(lower), nullptr);  // modules are not classes
    RuntimeUnlockString(lower);
    // The listings that the builtins dump walks.
    auto listed = [](const std::vector<ObjectDefinition *> &list) {
        return std::count(list.begin(), list.end(), &module);
    };
    EXPECT_EQ(listed(RegisteredIntrinsicModules()), 1);
    EXPECT_EQ(listed(RegisteredIntrinsicClasses()), 0);
    EXPECT_EQ(LookupEntryPoint("utModuleTwice"), Code(UtModuleTwice));
    // Registration composes the method's declaration from its single parameter.
    EXPECT_EQ(Text(module.methods->declaration), "x As Integer");

    EXPECT_EQ(CapturedStdout([] { RegisterIntrinsicModule(&module); }),
              ExpectedAssertion(kSource, 0, "not gIntrinsicModuleMap->HasEntry( defn->className )"));
    EXPECT_EQ(CapturedStdout([] { RegisterIntrinsicModule(nullptr); }), ExpectedAssertion(kSource, 0, "defn"));
}

TEST(RegisterIntrinsicModule, EveryClassFeatureIsReported) {
    static IntrinsicEventEntry events[] = {{0, "Ping", "", nullptr, nullptr, 0}};
    static const IntrinsicHookInstanceEntry handlers[] = {{"Open", Code(UtCircleOnOpen)}};
    static const IntrinsicClassTables tables = {
        .className = "UtClassyModule",
        .super = &gUtShape,
        .objectSize = 24,
        .initializer = {Code(UtShapeFinalizer), nullptr},
        .finalizer = {Code(UtShapeFinalizer), nullptr},
        .events = events,
        .interfaces = kMeasurable,
        .hookInstances = handlers,
    };
    static ObjectDefinition module{&tables};
    std::string expected;
    // All seven class features draw an assertion, in this order, so registration checks every one
    // rather than stopping at the first.
    for (const char *condition :
         {"0 == defn->objectSize", "NULL == defn->super", "NULL == defn->initializer.toc",
          "NULL == defn->finalizer.toc", "NULL == defn->hooks", "NULL == defn->hookInstances",
          "NULL == defn->interfaces"})
        expected += ExpectedAssertion(kSource, 0, condition);
    EXPECT_EQ(CapturedStdout([] { RegisterIntrinsicModule(&module); }), expected);
}

}  // namespace
