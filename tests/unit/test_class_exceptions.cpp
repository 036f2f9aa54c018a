// The built-in exception classes as RuntimeInitExternalClasses registers
// them, the process-wide class slots and the exception finalizer.
#include <gtest/gtest.h>

#include <string>

#include "errors/exception_classes.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "process/exports.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::CapturedStdout;

namespace {

// The twenty-one subclass names that both loops below walk; each is compared exactly against the
// registered class name, so spelling and capitalization must match what RuntimeInitExternalClasses
// registers.
const char *const kSubclassOrder[] = {
    "NilObjectException",         "NoOpenTransportException", "RegistryAccessErrorException",
    "ServiceNotAvailableException", "IllegalCastException",   "InvalidParentException",
    "StackOverflowException",     "TypeMismatchException",    "OutOfBoundsException",
    "OutOfMemoryException",       "KeyNotFoundException",     "EndException",
    "UnsupportedFormatException", "KeyChainException",        "OLEException",
    "FunctionNotFoundException",  "IllegalLockingException",  "ThreadAlreadyRunningException",
    "ThreadEndException",         "JSONException",            "RegExException",
};

// Wraps the C string in a temporary VexaString and unlocks it after the lookup, so repeated
// lookups do not leave one string reference behind each time.
VexaClassDefinition *Lookup(const char *name) {
    VexaString *s = StringFromCString(name);
    VexaClassDefinition *c = RuntimeLookupClass(s);
    RuntimeUnlockString(s);
    return c;
}

// Copies exactly StringLength bytes from StringBytes, so the comparison does not rely on a
// terminating zero byte.
std::string Text(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

class ExceptionClasses : public testing::Test {
protected:
    // Registration happens once per process; a second call must be silent.
    static void SetUpTestSuite() {
        // Both registration calls run inside the capture, so an empty result shows that neither
        // the first registration nor the repeat printed anything.
        EXPECT_EQ(CapturedStdout([] {
                      RuntimeInitExternalClasses();
                      RuntimeInitExternalClasses();
                  }),
                  "");
    }
};

TEST_F(ExceptionClasses, RuntimeExceptionDefinition) {
    // The lowercase name still finds the class, whose stored name keeps its capitalization,
    // "RuntimeException".
    VexaClassDefinition *c = Lookup("runtimeexception");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, gRuntimeExceptionClass);
    EXPECT_EQ(Text(c->name), "RuntimeException");
    EXPECT_EQ(c->super, nullptr);
    EXPECT_EQ(c->objectSize, 36u);
    EXPECT_EQ(c->finalizer, &RuntimeExceptionFinalizer);
    // Uses ASSERT rather than EXPECT because the checks below index properties[0] and
    // properties[1], which needs at least two entries.
    ASSERT_EQ(c->propertyCount, 2);
    EXPECT_EQ(Text(c->properties[0].name), "Message");
    EXPECT_EQ(Text(c->properties[0].signature), "s");
    EXPECT_EQ(c->properties[0].fieldOffset, 28u);
    EXPECT_EQ(c->properties[0].getter, reinterpret_cast<void *>(&stringGetter));
    EXPECT_EQ(c->properties[0].setter, reinterpret_cast<void *>(&stringSetter));
    EXPECT_EQ(Text(c->properties[1].name), "ErrorNumber");
    EXPECT_EQ(Text(c->properties[1].signature), "i4");
    EXPECT_EQ(c->properties[1].fieldOffset, 24u);
    EXPECT_EQ(c->properties[1].getter, reinterpret_cast<void *>(&intGetter));
    EXPECT_EQ(c->properties[1].setter, reinterpret_cast<void *>(&intSetter));
    // The finalizer is also reachable by its entry-point name, and that name resolves to the same
    // routine the class definition holds.
    EXPECT_EQ(LookupEntryPoint("RuntimeExceptionFinalizer"), reinterpret_cast<void *>(&RuntimeExceptionFinalizer));
}

TEST_F(ExceptionClasses, SubclassesDeriveDirectlyAndAddNothing) {
    for (const char *name : kSubclassOrder) {
        VexaClassDefinition *c = Lookup(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(Text(c->name), name);
        EXPECT_EQ(c->super, gRuntimeExceptionClass) << name;
        // The same object size and property count as RuntimeException show that no subclass adds
        // fields or properties of its own.
        EXPECT_EQ(c->objectSize, 36u) << name;
        EXPECT_EQ(c->propertyCount, 2) << name;
        EXPECT_EQ(BuiltinExceptionClass(name), c) << name;
    }
    // The two flag bytes: only the first on EndException and ThreadEndException.
    for (const char *name : kSubclassOrder) {
        // The second visibility byte is expected to be 1 for every name except EndException and
        // ThreadEndException, where it must be 0.
        bool second = std::string(name) != "EndException" && std::string(name) != "ThreadEndException";
        ObjectDefinition *d = BuiltinExceptionDescriptor(name);
        EXPECT_EQ(d->visibility[0], 1) << name;
        EXPECT_EQ(d->visibility[1], second ? 1 : 0) << name;
    }
}

TEST_F(ExceptionClasses, ProcessWideSlotsAndTheRaiseLookup) {
    struct Slot {
        const char *name;
        VexaClassDefinition *cls;
    };
    // The names use mixed capitalization, so these rows also check that BuiltinExceptionClass
    // matches names without regard to case.
    const Slot slots[] = {
        {"RuntimeException", gRuntimeExceptionClass},
        {"nilobjectexception", gNilObjectExceptionClass},
        {"IllegalCastException", gIllegalCastExceptionClass},
        {"OUTOFBOUNDSEXCEPTION", gOutOfBoundsExceptionClass},
        {"FunctionNotFoundException", gFunctionNotFoundExceptionClass},
    };
    for (const Slot &s : slots) {
        ASSERT_NE(s.cls, nullptr) << s.name;
        EXPECT_EQ(BuiltinExceptionClass(s.name), s.cls) << s.name;
    }
    // A name outside the exception set gives nullptr, and so does a null name.
    EXPECT_EQ(BuiltinExceptionClass("Dictionary"), nullptr);
    EXPECT_EQ(BuiltinExceptionClass(nullptr), nullptr);
}

TEST_F(ExceptionClasses, FinalizerReleasesTheMessage) {
    VexaObject *e = RuntimeNewObject(gNilObjectExceptionClass);
    ASSERT_NE(e, nullptr);
    VexaString *message = StringFromCString("gone");
    // The setter takes its own reference to the message, which raises its count from the caller's
    // 1 to 2.
    stringSetter(e, 28, message);
    intSetter(e, 24, 7);
    EXPECT_EQ(message->refCount, 2);
    // The int setter at offset 24 lands in the errorNumber field of ExceptionObject.
    EXPECT_EQ(reinterpret_cast<ExceptionObject *>(e)->errorNumber, 7);
    // Unlocking the object runs the exception finalizer, which drops the object's message
    // reference back to 1; the test then releases its own.
    RuntimeUnlockObject(e);
    EXPECT_EQ(message->refCount, 1);
    RuntimeUnlockString(message);
}

}  // namespace
