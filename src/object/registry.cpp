/*
 * Keeps the runtime's name maps of built-in class and module descriptors and turns a descriptor
 * into a ClassDefinition on demand. Registration builds the descriptor, stores it under its class
 * name, exports its entry points and bumps gGeneration. Each descriptor's property indexes and
 * interface method maps record the generation they were built for and are rebuilt once it has
 * moved. ConvertDefinition converts the superclass first, refreshes those tables, sizes the new
 * class from the inherited counts plus the descriptor's own items, fills events, interfaces and
 * properties, and only then caches the result by descriptor address. RuntimeLookupClass builds on
 * this: a name goes through a name cache, the class map and the plugin finder before reaching
 * ConvertDefinition.
 */
#include "object/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "object/intrinsic_classes.h"
#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

// String-keyed map of 256 buckets; keys compared without regard to case.
// Each key holds one reference.  Entries are never removed.
template <class V>
class NameMap {
public:
    // Walks only the key's bucket chain; a null result doubles as "absent", so a key stored with a
    // null value cannot be told from a missing one.
    V Find(VexaString *key) const {
        for (Entry *e = buckets_[NameMapBucket(key)]; e; e = e->next)
            if (StringEqualsNoCase(e->key, key)) return e->value;
        return nullptr;
    }
    bool HasEntry(VexaString *key) const { return Find(key) != nullptr; }
    template <class F>
    void ForEach(F f) const {
        for (Entry *head : buckets_)
            for (Entry *e = head; e; e = e->next) f(e->key, e->value);
    }
    // An existing key matching case-insensitively keeps its original key record and spelling and
    // only has its value replaced; a new key is appended at the chain's tail after
    // RuntimeLockString.
    void Insert(VexaString *key, V value) {
        Entry **link = &buckets_[NameMapBucket(key)];
        for (; *link; link = &(*link)->next) {
            if (StringEqualsNoCase((*link)->key, key)) {
                (*link)->value = value;
                return;
            }
        }
        *link = new Entry{RuntimeLockString(key), value, nullptr};
    }

private:
    struct Entry {
        VexaString *key;
        V value;
        Entry *next;
    };
    Entry *buckets_[256] = {};
};

// Class definitions of descriptors, by descriptor address.
class DefinitionCache {
public:
    // Compares addresses, not names: two descriptors with the same class name are separate entries
    // here.
    ClassDefinition *Find(const ObjectDefinition *defn) const {
        for (Entry *e = buckets_[Bucket(defn)]; e; e = e->next)
            if (e->defn == defn) return e->cls;
        return nullptr;
    }
    // Pushes onto the chain head without looking for an existing entry, so callers check Find
    // first; a later duplicate would shadow an earlier one.
    void Insert(const ObjectDefinition *defn, ClassDefinition *cls) {
        unsigned b = Bucket(defn);
        buckets_[b] = new Entry{defn, cls, buckets_[b]};
    }

private:
    static unsigned Bucket(const ObjectDefinition *defn) {
        // Low 32 bits of the address times 13, mod 1024; e.g. address 0x1008 (4104) gives 53352,
        // which lands in bucket 104.
        return unsigned((uint32_t(reinterpret_cast<uintptr_t>(defn)) * 13u) % 1024u);
    }
    struct Entry {
        const ObjectDefinition *defn;
        ClassDefinition *cls;
        Entry *next;
    };
    Entry *buckets_[1024] = {};
};

// Process-wide, made on first use and never freed (static finalisers at
// exit may still convert or look up classes).
NameMap<ObjectDefinition *> &IntrinsicClassMap() {  // gIntrinsicClassMap
    static auto *map = new NameMap<ObjectDefinition *>;
    return *map;
}
NameMap<ObjectDefinition *> &IntrinsicModuleMap() {  // gIntrinsicModuleMap
    static auto *map = new NameMap<ObjectDefinition *>;
    return *map;
}
NameMap<ClassDefinition *> &ClassNameCache() {
    static auto *map = new NameMap<ClassDefinition *>;
    return *map;
}
DefinitionCache &Definitions() {
    static auto *cache = new DefinitionCache;
    return *cache;
}

// Moves on with every registration, so the tables derived from the
// descriptors are recomputed once the registry has changed.
uint32_t gGeneration = 1;
// Null until SetPluginClassFinder installs one; RuntimeLookupClass tests it before calling.
PluginClassFinder gPluginClassFinder;

std::string NameText(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// Exports the name/function pair of every method (entry and assigner), every property (getter and
// setter), the initializer and the finalizer.
void RegisterEntryPoints(ObjectDefinition *defn) {
    for (MethodItem *m = defn->methods; m; m = m->next) {
        RegisterEntryPoint(m->entry.entryName, m->entry.function);
        RegisterEntryPoint(m->entry.assignerName, m->entry.assigner);
    }
    for (PropertyItem *p = defn->properties; p; p = p->next) {
        RegisterEntryPoint(p->getterName, p->getter);
        RegisterEntryPoint(p->setterName, p->setter);
    }
    RegisterEntryPoint(defn->initializer.name, defn->initializer.toc);
    RegisterEntryPoint(defn->finalizer.name, defn->finalizer.toc);
}

// Numbers slotted properties after all of the superclass chain's slots, recursing up first.
// Example: a super with 2 slots and own items A (slot), B (no slot), C (slot) gives A=2, C=3 and a
// table size of 4. Skipped when already computed in this generation.
int32_t UpdatePropertyIndexes(ObjectDefinition *defn) {
    if (defn->indexGeneration == gGeneration) return defn->mPropertyTableSize;
    int32_t index = defn->super ? UpdatePropertyIndexes(defn->super) : 0;
    for (PropertyItem *p = defn->properties; p; p = p->next)
        if (p->kind != kPropertyItemNoSlot) p->mPropertyTableIndex = index++;
    defn->mPropertyTableSize = index;
    defn->indexGeneration = gGeneration;
    return index;
}

// Searches the descriptor, then each ancestor, taking the first case-insensitive name match, so a
// subclass's method wins over an inherited one.
void *FindImplementation(ObjectDefinition *defn, VexaString *methodName) {
    for (ObjectDefinition *d = defn; d; d = d->super)
        for (MethodItem *m = d->methods; m; m = m->next)
            if (StringEqualsNoCase(m->name, methodName)) return m->entry.function;
    return nullptr;
}

// Reuses the map only when both the generation matches and a map exists.
bool UpdateInterfaceMap(ObjectDefinition *defn, InterfaceItem *item) {
    if (item->generation == gGeneration && item->methodMap) return true;
    ObjectDefinition *iface = BuildIntrinsicDescriptor(*item->iface);
    int32_t n = 0;
    for (MethodItem *m = iface->methods; m; m = m->next) ++n;
    // One extra slot: index 0 stays null from calloc and methods occupy 1..n, so mapSize is n + 1;
    // an interface with no methods still gets a one-slot map.
    auto **map = static_cast<void **>(std::calloc(size_t(n) + 1, sizeof(void *)));
    if (!map) {
        RaiseNamedException("NilObjectException");
        return false;
    }
    int32_t k = 1;
    for (MethodItem *m = iface->methods; m; m = m->next, ++k) {
        map[k] = FindImplementation(defn, m->name);
        // A missing implementation reports error kErrorInvalidClassDefinition naming class,
        // interface and method, discards the new map and leaves the item's old map and generation
        // untouched.
        if (!map[k]) {
            std::string extra = "Class " + NameText(defn->className) + " does not implement " +
                                NameText(iface->className) + "." + NameText(m->name);
            RuntimeErrorReport(kErrorInvalidClassDefinition, kDefinitionSource, 0, nullptr, extra.c_str());
            std::free(map);
            return false;
        }
    }
    // The old map is freed only after the new one is complete, so the item never holds a partly
    // filled map.
    std::free(item->methodMap);
    item->methodMap = map;
    item->mapSize = n + 1;
    item->generation = gGeneration;
    return true;
}

// Slot of the event named `name` declared by one of defn's ancestors, or -1.
int32_t AncestorHookSlot(ObjectDefinition *defn, VexaString *name) {
    // Starts at the superclass, so the descriptor's own hooks are never matched; hooks with a
    // negative slot are passed over.
    for (ObjectDefinition *d = defn->super; d; d = d->super)
        for (HookItem *h = d->hooks; h; h = h->next)
            if (h->slotIndex >= 0 && StringEqualsNoCase(h->name, name)) return h->slotIndex;
    return -1;
}

// Needs slotIndex already set on the descriptor's own hooks (ConvertDefinition numbers them just
// before). Hook instances bind handlers to ancestors' events only; an unresolved name keeps slot
// -1 and sets nothing.
void FillEvents(ClassDefinition *out, ObjectDefinition *defn) {
    for (HookItem *h = defn->hooks; h; h = h->next)
        out->events[h->slotIndex].name = RuntimeLockString(h->name);
    for (HookInstance *hi = defn->hookInstances; hi; hi = hi->next) {
        hi->slotIndex = AncestorHookSlot(defn, hi->eventName);
        if (hi->slotIndex >= 0 && hi->slotIndex < out->eventCount) out->events[hi->slotIndex].handler = hi->handler;
    }
}

// Fills from `first`, the superclass's interface count, so the inherited entries ahead of it are
// left as RuntimeNewClass made them.
void FillInterfaces(ClassDefinition *out, ObjectDefinition *defn, int32_t first) {
    int32_t ctr = first;
    for (InterfaceItem *item = defn->interfaces; item; item = item->next, ++ctr) {
        if (ctr >= out->interfaceCount) {
            FailedAssertion(kDefinitionSource, 0, "itableCtr < out->interfaceCount");
            return;
        }
        InterfaceEntry &entry = out->interfaces[ctr];
        // Converts the interface descriptor recursively; it is cached, so repeated interfaces cost
        // one lookup.
        entry.iface = ConvertDefinition(item->iface);
        entry.methodCount = item->mapSize - 1;
        // Copies map slots 1..n, skipping the reserved slot 0; needs UpdateInterfaceMap to have
        // run for this item first.
        if (entry.methodCount > 0) {
            entry.methods = static_cast<void **>(std::malloc(size_t(entry.methodCount) * sizeof(void *)));
            if (!entry.methods) {
                RaiseNamedException("NilObjectException");
                // On allocation failure the entry keeps its interface but reports zero methods,
                // and the loop goes on with the next item.
                entry.methodCount = 0;
                continue;
            }
            std::memcpy(entry.methods, item->methodMap + 1, size_t(entry.methodCount) * sizeof(void *));
        }
    }
}

void FillProperties(ClassDefinition *out, ObjectDefinition *defn, int32_t first) {
    int32_t ctr = first;
    for (PropertyItem *p = defn->properties; p; p = p->next) {
        if (p->kind == kPropertyItemNoSlot) continue;
        if (ctr >= out->propertyCount) {
            FailedAssertion(kDefinitionSource, 0, "propertyCtr < out->properties.count");
            return;
        }
        // A mismatch is reported but the entry is still written at ctr, so the table stays dense.
        if (ctr != p->mPropertyTableIndex)
            FailedAssertion(kDefinitionSource, 0, "propertyCtr == ivar->mPropertyTableIndex");
        PropertyEntry &entry = out->properties[ctr++];
        entry.name = RuntimeLockString(p->name);
        entry.signature = TypeSignatureString(p->type);
        entry.fieldOffset = p->fieldOffset;
        entry.getter = p->getter;
        entry.setter = p->setter;
    }
}

// Linear scan by case-insensitive name over the class list, which also holds classes made by
// RuntimeNewClass outside this registry.
ClassDefinition *FindInClassList(VexaString *name) {
    for (ClassDefinition *c = ClassListHead(); c; c = c->next)
        if (StringEqualsNoCase(c->name, name)) return c;
    return nullptr;
}

}  // namespace

// Example: "ab" folds to 'A' (65) and 'B' (66); h = 65, then 65*31 + 66 = 2081, which is bucket
// 33. Bytes of 128 and above are added as negative values, and the sum wraps in 32 bits.
uint32_t NameMapHash(VexaString *name) {
    // Names reach the registry as ASCII or UTF-8 text, whose bytes are the
    // UTF-8 key already.
    const auto *bytes = reinterpret_cast<const unsigned char *>(StringBytes(name));
    uint32_t h = 0;
    for (uint32_t i = 0, n = StringLength(name); i < n; ++i) {
        unsigned char c = bytes[i];
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        h = h * 31u + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return h;
}

ObjectDefinition *FindIntrinsicClass(VexaString *name) { return IntrinsicClassMap().Find(name); }
ObjectDefinition *FindIntrinsicModule(VexaString *name) { return IntrinsicModuleMap().Find(name); }

std::vector<ObjectDefinition *> RegisteredIntrinsicClasses() {
    std::vector<ObjectDefinition *> out;
    IntrinsicClassMap().ForEach([&out](VexaString *, ObjectDefinition *defn) { out.push_back(defn); });
    return out;
}

std::vector<ObjectDefinition *> RegisteredIntrinsicModules() {
    std::vector<ObjectDefinition *> out;
    IntrinsicModuleMap().ForEach([&out](VexaString *, ObjectDefinition *defn) { out.push_back(defn); });
    return out;
}

namespace {
// A null descriptor adds nothing; the set removes duplicates shared between descriptors.
void CollectDescriptorStrings(const ObjectDefinition *defn, std::unordered_set<VexaString *> &out) {
    if (!defn) return;
    out.insert(defn->className);
    out.insert(defn->secondName);
    for (PropertyItem *p = defn->properties; p; p = p->next) out.insert(p->name);
    for (MethodItem *m = defn->methods; m; m = m->next) out.insert({m->name, m->declaration, m->resultSignature});
    for (HookItem *h = defn->hooks; h; h = h->next) out.insert({h->name, h->parameters, h->resultType});
    for (HookInstance *h = defn->hookInstances; h; h = h->next) out.insert(h->eventName);
}
}  // namespace

void CollectRegistryStrings(std::unordered_set<VexaString *> &out) {
    auto descriptor = [&out](VexaString *key, ObjectDefinition *defn) {
        out.insert(key);
        CollectDescriptorStrings(defn, out);
    };
    // The root descriptor is in neither map, so it is added by hand.
    CollectDescriptorStrings(&gObjectDescriptor, out);  // the root, in no map
    for (ObjectDefinition *defn : BuiltDescriptors()) CollectDescriptorStrings(defn, out);
    IntrinsicClassMap().ForEach(descriptor);
    IntrinsicModuleMap().ForEach(descriptor);
    // Only the keys are taken here; the cached classes are reached through the class list below.
    ClassNameCache().ForEach([&out](VexaString *key, ClassDefinition *) { out.insert(key); });
    for (ClassDefinition *c = ClassListHead(); c; c = c->next) {
        out.insert(c->name);
        for (int32_t i = 0; i < c->methodCount; ++i) out.insert({c->methods[i].name, c->methods[i].signature});
        for (int32_t i = 0; i < c->eventCount; ++i) out.insert(c->events[i].name);
        for (int32_t i = 0; i < c->propertyCount; ++i)
            out.insert({c->properties[i].name, c->properties[i].signature});
    }
}

void RegisterIntrinsicClass(ObjectDefinition *defn) {
    if (!defn) {
        FailedAssertion(kDefinitionSource, 0, "defn");
        return;
    }
    // Built first so className is set before it is used as the key.
    BuildIntrinsicDescriptor(*defn);
    // Registering a name again replaces the stored descriptor; RuntimeLookupClass keeps returning
    // a class it has already cached for that name.
    IntrinsicClassMap().Insert(defn->className, defn);
    RegisterEntryPoints(defn);
    // Invalidates every descriptor's cached property indexes and interface maps, so the next
    // conversion recomputes them.
    ++gGeneration;
}

void RegisterIntrinsicModule(ObjectDefinition *defn) {
    if (!defn) {
        FailedAssertion(kDefinitionSource, 0, "defn");
        return;
    }
    BuildIntrinsicDescriptor(*defn);
    // A module is methods and properties only.
    struct Check {
        bool holds;
        const char *condition;
    };
    // The duplicate check is read before the insertion below, which would otherwise always find
    // the name.
    const Check checks[] = {
        {defn->objectSize == 0, "0 == defn->objectSize"},
        {defn->super == nullptr, "NULL == defn->super"},
        {defn->initializer.toc == nullptr, "NULL == defn->initializer.toc"},
        {defn->finalizer.toc == nullptr, "NULL == defn->finalizer.toc"},
        {defn->hooks == nullptr, "NULL == defn->hooks"},
        {defn->hookInstances == nullptr, "NULL == defn->hookInstances"},
        {defn->menuHandlers == nullptr, "NULL == defn->menuHandlers"},
        {defn->interfaces == nullptr, "NULL == defn->interfaces"},
        {!IntrinsicModuleMap().HasEntry(defn->className),
         "not gIntrinsicModuleMap->HasEntry( defn->className )"},
    };
    // Every failed check is reported, yet the module is still registered.
    for (const Check &c : checks)
        if (!c.holds) FailedAssertion(kDefinitionSource, 0, c.condition);
    IntrinsicModuleMap().Insert(defn->className, defn);
    RegisterEntryPoints(defn);
    ++gGeneration;
}

bool UpdateDescriptorTables(ObjectDefinition *defn) {
    UpdatePropertyIndexes(defn);
    // Stops at the first interface that cannot be mapped; maps refreshed before it keep their new
    // contents.
    for (InterfaceItem *item = defn->interfaces; item; item = item->next)
        if (!UpdateInterfaceMap(defn, item)) return false;
    return true;
}

void SetPluginClassFinder(PluginClassFinder finder) { gPluginClassFinder = finder; }

ClassDefinition *ConvertDefinition(ObjectDefinition *defn) {
    if (!defn) {
        FailedAssertion(kDefinitionSource, 0, "defn");
        return nullptr;
    }
    // The address cache answers before anything is built; only successful conversions are stored,
    // so a failed one is tried again on the next call.
    if (ClassDefinition *cached = Definitions().Find(defn)) return cached;
    BuildIntrinsicDescriptor(*defn);
    // A class of the same name already on the class list is adopted as is; the descriptor's
    // superclass is then not converted.
    if (ClassDefinition *existing = FindInClassList(defn->className)) {
        Definitions().Insert(defn, existing);
        return existing;
    }

    ClassDefinition *superDef = nullptr;
    if (defn->super) {
        superDef = ConvertDefinition(defn->super);
        if (!superDef) {
            FailedAssertion(kDefinitionSource, 0, "super");
            return nullptr;
        }
    }
    // Must come after the superclass's conversion so the property numbering continues from the
    // inherited slots.
    if (!UpdateDescriptorTables(defn)) return nullptr;

    const int32_t inheritedInterfaces = superDef ? superDef->interfaceCount : 0;
    const int32_t inheritedEvents = superDef ? superDef->eventCount : 0;
    const int32_t inheritedProperties = superDef ? superDef->propertyCount : 0;

    int32_t interfaceCount = inheritedInterfaces;
    for (InterfaceItem *item = defn->interfaces; item; item = item->next) ++interfaceCount;
    int32_t eventCount = inheritedEvents;
    // Own hooks are numbered after the inherited events: 3 inherited and 2 own give slots 3 and 4
    // and an event count of 5.
    for (HookItem *h = defn->hooks; h; h = h->next) h->slotIndex = eventCount++;

    const std::string outdated = "Manifest file outdated? " + NameText(defn->className);
    int32_t propertyCount = inheritedProperties;
    for (PropertyItem *p = defn->properties; p; p = p->next) {
        if (p->kind == kPropertyItemNoSlot) continue;
        // Reports an index that disagrees with this count and goes on counting.
        if (p->mPropertyTableIndex != propertyCount)
            FailedAssertion(kDefinitionSource, 0, "item->mPropertyTableIndex == propertyCount", outdated.c_str());
        ++propertyCount;
    }
    if (propertyCount != defn->mPropertyTableSize)
        FailedAssertion(kDefinitionSource, 0, "propertyCount == defn->mPropertyTableSize", outdated.c_str());

    // Starts the method table at the superclass's method count.
    ClassDefinition *out = RuntimeNewClass(superDef, superDef ? superDef->methodCount : 0, interfaceCount,
                                           eventCount, 0, propertyCount);
    if (!out) {
        FailedAssertion(kDefinitionSource, 0, "out");
        return nullptr;
    }
    out->name = RuntimeLockString(defn->className);
    out->initializer = reinterpret_cast<VexaObjectHook>(defn->initializer.toc);
    out->finalizer = reinterpret_cast<VexaObjectHook>(defn->finalizer.toc);
    out->objectSize = defn->objectSize;
    if (defn->isInterface) out->isAnInterface = 1;

    // Order matters: events need the hook slots set above, and interfaces and properties start
    // after the inherited entries.
    FillEvents(out, defn);
    FillInterfaces(out, defn, inheritedInterfaces);
    FillProperties(out, defn, inheritedProperties);

    Definitions().Insert(defn, out);
    return out;
}

}  // namespace vexa

using namespace vexa;

extern "C" ClassDefinition *RuntimeLookupClass(VexaString *name) {
    // The cache is keyed by the name as first asked for, compared without regard to case.
    if (ClassDefinition *cached = ClassNameCache().Find(name)) return cached;
    ObjectDefinition *defn = FindIntrinsicClass(name);
    // The plugin finder is asked only when no built-in class has the name.
    if (!defn && gPluginClassFinder) defn = gPluginClassFinder(name);
    if (!defn) return nullptr;
    ClassDefinition *cls = ConvertDefinition(defn);
    // Only successes are cached, so an unknown name is searched again on every call.
    if (cls) ClassNameCache().Insert(name, cls);
    return cls;
}
