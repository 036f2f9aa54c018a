/*
 * Builds the built-in exception classes from static tables: RuntimeException carries the Message
 * and ErrorNumber properties and the Stack method, and the subclasses' tables are generated at
 * compile time from one name list. Descriptors are built on demand through
 * BuildIntrinsicDescriptor, either by a case-insensitive name lookup or all together at
 * registration. Each table's keepDefinition pointer is where that build keeps the converted class,
 * filling the globals the runtime raises with. The finalizer releases the message and stack the
 * exception holds.
 */
#include "errors/exception_classes.h"

#include <array>
#include <cstddef>
#include <utility>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

// These stay null until their class's descriptor is built; only subclass entries that name a keep
// pointer fill one.
ClassDefinition *gRuntimeExceptionClass;
ClassDefinition *gNilObjectExceptionClass;
ClassDefinition *gIllegalCastExceptionClass;
ClassDefinition *gOutOfBoundsExceptionClass;
ClassDefinition *gFunctionNotFoundExceptionClass;

namespace {

// RuntimeException and every subclass share this one size, since the subclasses add no fields.
constexpr uint32_t kExceptionSize = sizeof(ExceptionObject);

// Each property reads and writes the ExceptionObject field at its offset through the shared string
// or integer accessors.
const IntrinsicPropertyEntry kRuntimeExceptionProperties[] = {
    {4, "Message", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(ExceptionObject, message), 0},
    {4, "ErrorNumber", &types::kInteger, Code(intGetter), "intGetter", Code(intSetter), "intSetter",
     offsetof(ExceptionObject, errorNumber), 0},
};

constexpr ArrayTypeRef kStringArray{&types::kString, 1};

const IntrinsicMethodEntry kRuntimeExceptionMethods[] = {
    {.name = "Stack", .result = &kStringArray, .function = Code(RuntimeExceptionStack),
     .entryName = "RuntimeExceptionStack"},
};

const IntrinsicClassTables kRuntimeExceptionTables = {
    .className = "RuntimeException",
    .super = nullptr,
    .objectSize = kExceptionSize,
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeExceptionInitializer), "RuntimeExceptionInitializer"},
    .finalizer = {Code(RuntimeExceptionFinalizer), "RuntimeExceptionFinalizer"},
    .methods = kRuntimeExceptionMethods,
    .properties = kRuntimeExceptionProperties,
    .events = {},
    .interfaces = {},
    .hookInstances = {},
    .keepDefinition = &gRuntimeExceptionClass,
};
// Every generated subclass table names this object as its super, so it must stay one object with
// static lifetime.
ObjectDefinition gRuntimeExceptionDescriptor{&kRuntimeExceptionTables};

// The subclasses add no members.  Registration order is this table's.
struct ExceptionSubclass {
    const char *name;
    // Becomes the second visibility value of the subclass; it is 0 only for EndException and
    // ThreadEndException.
    uint8_t secondFlag;
    ClassDefinition **keep;
};
constexpr ExceptionSubclass kSubclasses[] = {
    {"NilObjectException", 1, &gNilObjectExceptionClass},
    {"NoOpenTransportException", 1, nullptr},
    {"RegistryAccessErrorException", 1, nullptr},
    {"ServiceNotAvailableException", 1, nullptr},
    {"IllegalCastException", 1, &gIllegalCastExceptionClass},
    {"InvalidParentException", 1, nullptr},
    {"StackOverflowException", 1, nullptr},
    {"TypeMismatchException", 1, nullptr},
    {"OutOfBoundsException", 1, &gOutOfBoundsExceptionClass},
    {"OutOfMemoryException", 1, nullptr},
    {"KeyNotFoundException", 1, nullptr},
    {"EndException", 0, nullptr},
    {"UnsupportedFormatException", 1, nullptr},
    {"KeyChainException", 1, nullptr},
    {"OLEException", 1, nullptr},
    {"FunctionNotFoundException", 1, &gFunctionNotFoundExceptionClass},
    {"IllegalLockingException", 1, nullptr},
    {"ThreadAlreadyRunningException", 1, nullptr},
    {"ThreadEndException", 0, nullptr},
    {"JSONException", 1, nullptr},
    {"RegExException", 1, nullptr},
};
constexpr size_t kSubclassCount = sizeof(kSubclasses) / sizeof(kSubclasses[0]);

// Expands into one table per kSubclasses entry at compile time; fields not named are left at their
// defaults, so a subclass has no methods, properties, initializer or finalizer of its own.
template <size_t... I>
constexpr std::array<IntrinsicClassTables, sizeof...(I)> SubclassTables(std::index_sequence<I...>) {
    return {{IntrinsicClassTables{.className = kSubclasses[I].name,
                                  .super = &gRuntimeExceptionDescriptor,
                                  .objectSize = kExceptionSize,
                                  .visibility = {1, kSubclasses[I].secondFlag},
                                  .keepDefinition = kSubclasses[I].keep}...}};
}
constexpr auto kSubclassTables = SubclassTables(std::make_index_sequence<kSubclassCount>());

template <class Sequence>
struct SubclassDescriptors;
template <size_t... I>
struct SubclassDescriptors<std::index_sequence<I...>> {
    // Descriptor i is built from table i, so its index matches kSubclasses[i], which the name
    // lookup below relies on.
    ObjectDefinition at[sizeof...(I)] = {ObjectDefinition{&kSubclassTables[I]}...};
};
SubclassDescriptors<std::make_index_sequence<kSubclassCount>> gSubclassDescriptors;

// Upper-cases only ASCII a to z, so "endexception" matches "EndException"; it is true only when
// both strings end at the same point.
bool SameAsciiNoCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

ObjectDefinition *RuntimeExceptionDescriptor() { return BuildIntrinsicDescriptor(gRuntimeExceptionDescriptor); }

ObjectDefinition *BuiltinExceptionDescriptor(const char *name) {
    if (!name) return nullptr;
    // RuntimeException is checked first, then the subclasses in table order; the first match wins.
    if (SameAsciiNoCase(name, kRuntimeExceptionTables.className)) return RuntimeExceptionDescriptor();
    for (size_t i = 0; i < kSubclassCount; ++i)
        if (SameAsciiNoCase(name, kSubclasses[i].name)) return BuildIntrinsicDescriptor(gSubclassDescriptors.at[i]);
    return nullptr;
}

ClassDefinition *BuiltinExceptionClass(const char *name) {
    ObjectDefinition *defn = BuiltinExceptionDescriptor(name);
    return defn ? ConvertDefinition(defn) : nullptr;
}

void RegisterExceptionClasses() {
    RegisterIntrinsicClass(RuntimeExceptionDescriptor());
    // RuntimeException is registered before any subclass that names it as super, and the
    // subclasses follow in table order.
    for (ObjectDefinition &d : gSubclassDescriptors.at) RegisterIntrinsicClass(BuildIntrinsicDescriptor(d));
}

}  // namespace vexa

using namespace vexa;

// Releases both references the exception holds and nulls the fields, so the object no longer
// points at released values.
extern "C" void RuntimeExceptionFinalizer(VexaObject *exception) {
    if (!exception) return;
    auto *e = reinterpret_cast<ExceptionObject *>(exception);
    RuntimeUnlockString(e->message);
    e->message = nullptr;
    RuntimeUnlockObject(e->stack);
    e->stack = nullptr;
}
