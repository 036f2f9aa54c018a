// Class definition records: creation with the superclass's entries copied
// in front, destruction, vtables and the class list.
#include <cstdlib>
#include <cstring>

#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/registry.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// Head of every live class definition, linked through `next` with the newest first.
ClassDefinition *gClassList;

// Byte size of the fixed part, 17 words or 68 bytes by class_definition.h's static_assert; the
// trailing arrays follow it.
constexpr size_t kFixedPartBytes = offsetof(ClassDefinition, interfaces);

// One failed-assertion check per count: the new class must have room for
// everything it inherits.
struct InheritedCount {
    // A member pointer, so one loop checks all four counts against the superclass.
    int32_t ClassDefinition::*count;
    const char *condition;
};
constexpr InheritedCount kInheritedCounts[] = {
    {&ClassDefinition::methodCount, "out->methods.count >= base->methods.count"},
    {&ClassDefinition::interfaceCount, "out->interfaceCount >= base->interfaceCount"},
    {&ClassDefinition::eventCount, "out->events.count >= base->events.count"},
    {&ClassDefinition::propertyCount, "out->properties.count >= base->properties.count"},
};

inline int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t NotNegative(int32_t n) { return n < 0 ? 0 : n; }

// Copies each inherited array only up to the smaller count, then locks every copied string again,
// so both classes own a reference. RuntimeDestroyClass unlocks exactly these strings. Interface
// entries carry no strings to lock.
void CopyInherited(ClassDefinition *out, const ClassDefinition *base) {
    // A check that failed has been reported; copy only what fits.
    int32_t methods = Smaller(out->methodCount, base->methodCount);
    int32_t interfaces = Smaller(out->interfaceCount, base->interfaceCount);
    int32_t events = Smaller(out->eventCount, base->eventCount);
    int32_t properties = Smaller(out->propertyCount, base->propertyCount);
    if (methods > 0) std::memcpy(out->methods, base->methods, methods * sizeof(MethodEntry));
    if (interfaces > 0) std::memcpy(out->interfaces, base->interfaces, interfaces * sizeof(InterfaceEntry));
    if (events > 0) std::memcpy(out->events, base->events, events * sizeof(EventSlot));
    if (properties > 0) std::memcpy(out->properties, base->properties, properties * sizeof(PropertyEntry));
    for (int32_t i = 0; i < methods; ++i) {
        RuntimeLockString(out->methods[i].name);
        RuntimeLockString(out->methods[i].signature);
    }
    for (int32_t i = 0; i < events; ++i) RuntimeLockString(out->events[i].name);
    for (int32_t i = 0; i < properties; ++i) {
        RuntimeLockString(out->properties[i].name);
        RuntimeLockString(out->properties[i].signature);
    }
}

}  // namespace

ClassDefinition *ClassListHead() { return gClassList; }

}  // namespace vexa

using namespace vexa;

extern "C" {

// One zeroed block holds the fixed part, then the interfaces, methods, events and properties in
// that order. Two interfaces, three methods and one event take 68 + 24 + 48 + 8 = 148 bytes.
// Negative counts become 0.
ClassDefinition *RuntimeNewClass(ClassDefinition *super, int32_t methodCount, int32_t interfaceCount,
                                 int32_t eventCount, int32_t staticTableSize, int32_t propertyCount) {
    if (staticTableSize != 0) FailedAssertion(kDefinitionSource, 0, "0 == sTableSize");
    methodCount = NotNegative(methodCount);
    interfaceCount = NotNegative(interfaceCount);
    eventCount = NotNegative(eventCount);
    propertyCount = NotNegative(propertyCount);
    // 64-bit arithmetic: counts from compiled code must not wrap the size.
    uint64_t size = kFixedPartBytes + uint64_t(interfaceCount) * sizeof(InterfaceEntry) +
                    uint64_t(methodCount) * sizeof(MethodEntry) + uint64_t(eventCount) * sizeof(EventSlot) +
                    uint64_t(propertyCount) * sizeof(PropertyEntry);
    // A size over 0x7FFFFFFF, or a failed allocation, raises NilObjectException and returns null.
    void *block = size <= 0x7FFFFFFFu ? std::calloc(1, size_t(size)) : nullptr;
    if (!block) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    auto *out = static_cast<ClassDefinition *>(block);
    out->interfaceCount = interfaceCount;
    out->methodCount = methodCount;
    out->methods = reinterpret_cast<MethodEntry *>(out->interfaces + interfaceCount);
    out->eventCount = eventCount;
    out->events = reinterpret_cast<EventSlot *>(out->methods + methodCount);
    out->propertyCount = propertyCount;
    out->properties = reinterpret_cast<PropertyEntry *>(out->events + eventCount);

    // A failed count check is reported, but creation goes on and copies only what fits.
    if (super) {
        for (const InheritedCount &c : kInheritedCounts)
            if (out->*c.count < super->*c.count) FailedAssertion(kDefinitionSource, 0, c.condition);
        CopyInherited(out, super);
    }
    out->super = super;
    // Every new class is pushed onto the front of the list.
    out->next = gClassList;
    gClassList = out;
    return out;
}

void RuntimeDestroyClass(ClassDefinition *cls) {
    if (!cls) {
        FailedAssertion(kDefinitionSource, 0, "it");
        return;
    }
    // Unlinked if found; a class missing from the list is still freed.
    for (ClassDefinition **link = &gClassList; *link; link = &(*link)->next) {
        if (*link == cls) {
            *link = cls->next;
            break;
        }
    }
    // The unlocks match the locks CopyInherited took, and the references held by entries set
    // elsewhere.
    for (int32_t i = 0; i < cls->methodCount; ++i) {
        RuntimeUnlockString(cls->methods[i].name);
        RuntimeUnlockString(cls->methods[i].signature);
    }
    for (int32_t i = 0; i < cls->eventCount; ++i) RuntimeUnlockString(cls->events[i].name);
    for (int32_t i = 0; i < cls->propertyCount; ++i) {
        RuntimeUnlockString(cls->properties[i].name);
        RuntimeUnlockString(cls->properties[i].signature);
    }
    // The vtable is freed with the class, matching RuntimeNewVtable's malloc.
    std::free(cls->vtable);
    RuntimeUnlockString(cls->name);
    std::free(cls);
}

// A count of zero or less returns null without raising. An oversized table or a failed malloc
// raises NilObjectException and returns null. The slots are not zeroed.
void **RuntimeNewVtable(int32_t count) {
    if (count <= 0) return nullptr;
    void *table = uint64_t(count) * sizeof(void *) <= 0x7FFFFFFFu ? std::malloc(size_t(count) * sizeof(void *))
                                                                  : nullptr;
    if (!table) RaiseNamedException("NilObjectException");
    return static_cast<void **>(table);
}

ClassDefinition *RuntimeGetClassList() { return gClassList; }

}
