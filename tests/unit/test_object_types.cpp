// Type tests, casts, interface method tables, delegates and the Self/Me
// exchange, over a small hand-built hierarchy:
//
//   Animal <- Dog <- Puppy        Noisy <- Barker   (interfaces)
//   Rock                          Quiet             (interface)
//   Dog lists Barker; Puppy lists Barker (inherited) and Quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "object/objects.h"
#include "object_test_support.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "strings/string_records.h"

using vexa_test::CapturedStderr;
using vexa_test::ClassPtr;

namespace {

// Allocates the class with calloc so every field not set below starts at zero, and sizes the block
// to hold one VexaInterfaceEntry per listed interface after the struct, where they are copied in
// the order given; the ClassPtr that is returned owns the block.
ClassPtr MakeClass(const char *name, VexaClassDefinition *super = nullptr, bool isInterface = false,
                   std::initializer_list<VexaInterfaceEntry> interfaces = {}) {
    auto *c = static_cast<VexaClassDefinition *>(
        std::calloc(1, sizeof(VexaClassDefinition) + interfaces.size() * sizeof(VexaInterfaceEntry)));
    c->name = StringFromCString(name);
    c->objectSize = 32;
    c->super = super;
    c->isAnInterface = isInterface;
    c->interfaceCount = int32_t(interfaces.size());
    int i = 0;
    for (const VexaInterfaceEntry &e : interfaces) c->interfaces[i++] = e;
    return ClassPtr(c);
}

// Captured stderr carries more than the exception name, so failures are checked by substring
// rather than by equality.
bool Mentions(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

void BarkMethod() {}
void SleepMethod() {}
// gPuppyBarkerTable holds the same method as gBarkerTable but is a separate array, so a lookup's
// result shows by address alone whose entry it came from.
void *gBarkerTable[1] = {reinterpret_cast<void *>(&BarkMethod)};
void *gQuietTable[1] = {reinterpret_cast<void *>(&SleepMethod)};
void *gPuppyBarkerTable[1] = {reinterpret_cast<void *>(&BarkMethod)};

// Members are initialised in declaration order, so each interface exists before a class lists it;
// each object starts with one reference, which TearDown gives back.
class TypeChecks : public testing::Test {
protected:
    ClassPtr noisy = MakeClass("Noisy", nullptr, true);
    ClassPtr barker = MakeClass("Barker", noisy.get(), true);
    ClassPtr quiet = MakeClass("Quiet", nullptr, true);
    ClassPtr animal = MakeClass("Animal");
    // Dog lists only Barker; Noisy is reachable from there solely through Barker's super.
    ClassPtr dog = MakeClass("Dog", animal.get(), false, {{barker.get(), 1, gBarkerTable}});
    // Puppy relists Barker with its own table, so a lookup on a Puppy must return Puppy's entry
    // and not the inherited Dog one.
    ClassPtr puppy = MakeClass("Puppy", dog.get(), false,
                               {{barker.get(), 1, gPuppyBarkerTable}, {quiet.get(), 1, gQuietTable}});
    ClassPtr rock = MakeClass("Rock");

    VexaObject *aDog = RuntimeNewObject(dog.get());
    VexaObject *aPuppy = RuntimeNewObject(puppy.get());
    VexaObject *aRock = RuntimeNewObject(rock.get());

    void TearDown() override {
        for (VexaObject *o : {aDog, aPuppy, aRock}) RuntimeUnlockObject(o);
    }
};

// A null class counts as a match for any non-null object, while a null object never matches, even
// against a null class.
TEST_F(TypeChecks, Isa) {
    struct Case {
        VexaObject *object;
        VexaClassDefinition *cls;
        bool expected;
    } const cases[] = {
        {aDog, dog.get(), true},
        {aDog, animal.get(), true},
        {aPuppy, animal.get(), true},
        {aDog, puppy.get(), false},
        {aRock, animal.get(), false},
        {aDog, barker.get(), true},
        {aDog, noisy.get(), true},  // through the interface's ancestor
        {aDog, quiet.get(), false},
        {aPuppy, quiet.get(), true},
        {aRock, noisy.get(), false},
        {aRock, nullptr, true},
    };
    for (const Case &c : cases) {
        // The message names both classes so a failing row can be identified within the table.
        EXPECT_EQ(RuntimeObjectIsa(c.object, c.cls), c.expected ? 1 : 0)
            << vexa::StringBytes(RuntimeClassOf(c.object)->name) << " isa "
            << (c.cls ? vexa::StringBytes(c.cls->name) : "nil");
    }
    EXPECT_EQ(RuntimeObjectIsa(nullptr, animal.get()), 0);
    EXPECT_EQ(RuntimeObjectIsa(nullptr, nullptr), 0);
}

// A successful cast returns the same pointer with one more reference and prints nothing; the
// unlock brings the count back to 1 before the next target.
TEST_F(TypeChecks, CheckCastSucceeds) {
    for (VexaClassDefinition *target : {dog.get(), animal.get(), barker.get(), noisy.get()}) {
        std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckCast(aPuppy, target), aPuppy); });
        EXPECT_EQ(aPuppy->refCount, 2) << "the result carries a reference";
        EXPECT_EQ(err, "");
        RuntimeUnlockObject(aPuppy);
    }
    // With no target class, the object comes back without a reference being added.
    EXPECT_EQ(RuntimeCheckCast(aDog, nullptr), aDog);
    EXPECT_EQ(aDog->refCount, 1) << "no class: returned as it stands";
}

// A null object yields null with no message; a real mismatch yields null, prints
// IllegalCastException and leaves the reference count alone.
TEST_F(TypeChecks, CheckCastFailures) {
    std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckCast(nullptr, dog.get()), nullptr); });
    EXPECT_EQ(err, "") << "a null object casts to null silently";

    for (VexaClassDefinition *target : {puppy.get(), rock.get(), quiet.get()}) {
        err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckCast(aDog, target), nullptr); });
        EXPECT_TRUE(Mentions(err, "IllegalCastException")) << vexa::StringBytes(target->name) << ": " << err;
        EXPECT_EQ(aDog->refCount, 1);
    }
}

// The object's class is a separate definition from ole that only shares its name, so the match is
// by name, and "oleobject" also passes, so case is ignored; Sheet is two levels below the
// name-matched class and Plain has no such base, and both fail.
TEST(AutomationCast, GenericOleObjectCastsToDirectSubclassesOnly) {
    ClassPtr ole = MakeClass("OLEObject");
    ClassPtr generic = MakeClass("OLEObject");  // the generic object's own class
    ClassPtr excel = MakeClass("ExcelApplication", ole.get());
    ClassPtr lowerCaseBase = MakeClass("oleobject");
    ClassPtr word = MakeClass("WordApplication", lowerCaseBase.get());
    ClassPtr sheet = MakeClass("Sheet", excel.get());  // not directly derived
    ClassPtr rootless = MakeClass("Plain");

    VexaObject *object = RuntimeNewObject(generic.get());
    for (VexaClassDefinition *target : {excel.get(), word.get()}) {
        EXPECT_EQ(RuntimeCheckCast(object, target), object) << vexa::StringBytes(target->name);
        // Each successful cast added a reference, which is released here.
        RuntimeUnlockObject(object);
    }
    for (VexaClassDefinition *target : {sheet.get(), rootless.get()}) {
        std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckCast(object, target), nullptr); });
        EXPECT_TRUE(Mentions(err, "IllegalCastException")) << vexa::StringBytes(target->name);
    }
    RuntimeUnlockObject(object);

    // Only the generic object gets the leniency.
    VexaObject *plain = RuntimeNewObject(rootless.get());
    std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckCast(plain, excel.get()), nullptr); });
    EXPECT_TRUE(Mentions(err, "IllegalCastException"));
    RuntimeUnlockObject(plain);
}

// The lookup needs the interface itself in the class's own list: Isa accepts Dog as Noisy, yet the
// vtable lookup fails because Dog lists Barker, not Noisy.
TEST_F(TypeChecks, InterfaceVtableNeedsTheExactInterface) {
    EXPECT_EQ(RuntimeLookupInterfaceVtable(aDog, barker.get()), gBarkerTable);
    EXPECT_EQ(RuntimeLookupInterfaceVtable(aPuppy, barker.get()), gPuppyBarkerTable);
    EXPECT_EQ(RuntimeLookupInterfaceVtable(aPuppy, quiet.get()), gQuietTable);

    struct Case {
        VexaObject *object;
        VexaClassDefinition *iface;
        const char *raised;
    } const cases[] = {
        {aDog, noisy.get(), "IllegalCastException"},  // Isa holds, but Dog does not list Noisy
        {aDog, quiet.get(), "IllegalCastException"},
        {aDog, animal.get(), "IllegalCastException"},  // not an interface
        {nullptr, barker.get(), "NilObjectException"},
        {aDog, nullptr, "NilObjectException"},
    };
    for (const Case &c : cases) {
        std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeLookupInterfaceVtable(c.object, c.iface), nullptr); });
        EXPECT_TRUE(Mentions(err, c.raised)) << err;
    }
}

TEST(NilObject, RaisesNilObjectException) {
    std::string err = CapturedStderr([] { RuntimeNilObject(); });
    EXPECT_TRUE(Mentions(err, "NilObjectException")) << err;
}

// The old slot value is written to out and the new object goes into the slot; neither reference
// count moves, which is why stack objects that are never released can be used here.
TEST(ExchangeSelfAndMe, SwapsWithoutCounting) {
    VexaObject a = {}, b = {};
    a.refCount = b.refCount = 1;
    VexaObject *slot = &a;
    VexaObject *out = nullptr;
    RuntimeExchangeSelfAndMeObj(&slot, &out, &b);
    EXPECT_EQ(out, &a);
    EXPECT_EQ(slot, &b);
    EXPECT_EQ(a.refCount, 1);
    EXPECT_EQ(b.refCount, 1);
    // These two take no arguments and have no result to check; the test only requires that they
    // return.
    RuntimeExchangeSelfAndMe();
    RuntimeExchangeSelfAndMeClass();
}

// --- delegates --------------------------------------------------------------

void DelegateCode() {}
void TargetMethod() {}
void OtherMethod() {}

// Code and Method give two distinct function addresses to fill a delegate's code and function
// fields.
void *Code() { return reinterpret_cast<void *>(&DelegateCode); }
void *Method() { return reinterpret_cast<void *>(&TargetMethod); }

// owner and other share one class so that delegate comparison can differ by target only.
class Delegates : public testing::Test {
protected:
    ClassPtr cls = MakeClass("Owner");
    VexaObject *owner = RuntimeNewObject(cls.get());
    VexaObject *other = RuntimeNewObject(cls.get());
    VexaString *signature = StringFromCString("(Integer) As String");

    void TearDown() override {
        RuntimeUnlockObject(owner);
        RuntimeUnlockObject(other);
        RuntimeUnlockString(signature);
    }
};

TEST_F(Delegates, CreationHoldsTargetAndSignatureUntilFreed) {
    VexaObject *d = RuntimeCreateDelegate(Code(), Method(), owner, signature);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->refCount, 1);
    // The new delegate heads the live-object list, so creation puts objects at its front.
    EXPECT_EQ(vexa::LiveObjects(), d);
    EXPECT_STREQ(vexa::StringBytes(RuntimeClassOf(d)->name), "Delegate");
    EXPECT_EQ(RuntimeClassOf(d)->objectSize, 40u);
    auto *fields = reinterpret_cast<vexa::DelegateObject *>(d);
    EXPECT_EQ(fields->code, Code());
    EXPECT_EQ(fields->function, Method());
    EXPECT_EQ(fields->target, owner);
    EXPECT_EQ(fields->signature, signature);
    // Creation takes a reference on both the target and the signature; freeing the delegate gives
    // them back.
    EXPECT_EQ(owner->refCount, 2);
    EXPECT_EQ(signature->refCount, 2);

    RuntimeUnlockObject(d);
    EXPECT_EQ(owner->refCount, 1);
    EXPECT_EQ(signature->refCount, 1);

    // A delegate with neither target nor signature is still created.
    VexaObject *unbound = RuntimeCreateDelegate(Code(), Method(), nullptr, nullptr);
    ASSERT_NE(unbound, nullptr);
    RuntimeUnlockObject(unbound);
}

TEST_F(Delegates, DelegateMayHoldTheLastReferenceToItsTarget) {
    VexaObject *d = RuntimeCreateDelegate(Code(), Method(), owner, signature);
    RuntimeUnlockObject(owner);
    // Cleared so the fixture does not release the same reference again.
    owner = nullptr;  // the delegate's reference is the last
    VexaObject *target = reinterpret_cast<vexa::DelegateObject *>(d)->target;
    ASSERT_EQ(target->refCount, 1);
    RuntimeUnlockObject(d);
    // Walks the live list to show that the target was freed along with the delegate.
    for (VexaObject *o = vexa::LiveObjects(); o; o = o->nextLive) ASSERT_NE(o, target);
}

// A null code or function pointer gives null and NilObjectException, and no reference is taken on
// the owner or the signature.
TEST_F(Delegates, CreationWithoutCodeOrFunctionRaises) {
    for (auto [code, function] : {std::pair{(void *)nullptr, Method()}, std::pair{Code(), (void *)nullptr}}) {
        std::string err = CapturedStderr([&] {
            EXPECT_EQ(RuntimeCreateDelegate(code, function, owner, signature), nullptr);
        });
        EXPECT_TRUE(Mentions(err, "NilObjectException")) << err;
    }
    EXPECT_EQ(owner->refCount, 1);
    EXPECT_EQ(signature->refCount, 1);
}

// Equality follows function and target: sameMethodSameObject has no signature and still compares
// equal; two nulls are equal, one null is not.
TEST_F(Delegates, Comparison) {
    VexaObject *a = RuntimeCreateDelegate(Code(), Method(), owner, signature);
    VexaObject *sameMethodSameObject = RuntimeCreateDelegate(Code(), Method(), owner, nullptr);
    VexaObject *sameMethodOtherObject = RuntimeCreateDelegate(Code(), Method(), other, signature);
    VexaObject *otherMethod = RuntimeCreateDelegate(Code(), reinterpret_cast<void *>(&OtherMethod), owner, signature);

    EXPECT_EQ(RuntimeCompareDelegates(a, sameMethodSameObject), 1);
    EXPECT_EQ(RuntimeCompareDelegates(a, sameMethodOtherObject), 0);
    EXPECT_EQ(RuntimeCompareDelegates(a, otherMethod), 0);
    EXPECT_EQ(RuntimeCompareDelegates(nullptr, nullptr), 1);
    EXPECT_EQ(RuntimeCompareDelegates(a, nullptr), 0);
    EXPECT_EQ(RuntimeCompareDelegates(nullptr, a), 0);

    for (VexaObject *d : {a, sameMethodSameObject, sameMethodOtherObject, otherMethod}) RuntimeUnlockObject(d);
}

// A null delegate yields null; signatures match ignoring case, and a match returns the delegate
// with an added reference.
TEST_F(Delegates, CheckCastComparesSignaturesIgnoringCase) {
    VexaObject *d = RuntimeCreateDelegate(Code(), Method(), owner, signature);
    EXPECT_EQ(RuntimeCheckDelegateCast(nullptr, signature), nullptr);

    VexaString *sameButCase = StringFromCString("(INTEGER) as string");
    EXPECT_EQ(RuntimeCheckDelegateCast(d, sameButCase), d);
    EXPECT_EQ(d->refCount, 2);
    RuntimeUnlockObject(d);
    RuntimeUnlockString(sameButCase);

    VexaString *different = StringFromCString("(String)");
    // A different signature and a missing one both fail with IllegalCastException.
    for (VexaString *wanted : {different, static_cast<VexaString *>(nullptr)}) {
        std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckDelegateCast(d, wanted), nullptr); });
        EXPECT_TRUE(Mentions(err, "IllegalCastException")) << err;
    }
    RuntimeUnlockString(different);

    // An object that is no delegate at all cannot pass.
    std::string err = CapturedStderr([&] { EXPECT_EQ(RuntimeCheckDelegateCast(owner, signature), nullptr); });
    EXPECT_TRUE(Mentions(err, "IllegalCastException")) << err;
    // None of the failed casts added a reference.
    EXPECT_EQ(d->refCount, 1);
    RuntimeUnlockObject(d);
}

TEST_F(Delegates, TargetGetter) {
    // The getter returns a string with a reference, so the helper copies its bytes and then
    // releases it.
    auto text = [](VexaString *s) {
        std::string t = vexa::StringBytes(s);
        RuntimeUnlockString(s);
        return t;
    };
    EXPECT_EQ(text(DelegateTargetGetter(nullptr)), "Nil");

    // The routine lies outside any application image, so no symbol names it.
    VexaObject *d = RuntimeCreateDelegate(Code(), Method(), owner, signature);
    char expected[16];
    // Expected text is "&h" and the uppercase hex of the address truncated to unsigned, e.g.
    // 0x1A2B gives "&h1A2B"; at most 8 digits plus "&h" and the terminator fit in 16 bytes.
    std::snprintf(expected, sizeof expected, "&h%X", unsigned(reinterpret_cast<uintptr_t>(Method())));
    EXPECT_EQ(text(DelegateTargetGetter(d)), expected);

    // With the function cleared, the getter falls back to "Nil" as for a null delegate.
    reinterpret_cast<vexa::DelegateObject *>(d)->function = nullptr;
    EXPECT_EQ(text(DelegateTargetGetter(d)), "Nil");
    RuntimeUnlockObject(d);
}

}  // namespace
