// The class registry: the maps of built-in classes and modules by name, the
// conversion of descriptors into class definitions and its caches, and the
// class list that RuntimeNewClass feeds.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "object/descriptor.h"

namespace vexa {

// --- the class list (RuntimeNewClass / RuntimeDestroyClass) ----------------
ClassDefinition *ClassListHead();

// Every string the registry and the class definitions hold (map keys,
// descriptor items, the class list's names and entries), for the exit
// report of what a program left alive.
void CollectRegistryStrings(std::unordered_set<VexaString *> &out);

// --- name maps -------------------------------------------------------------
// The key hash of the registry's name maps: bytes of the UTF-8 name, a-z
// folded to A-Z, h = h * 31 + signed byte from 0.  Bucket = hash mod 256.
uint32_t NameMapHash(VexaString *name);
inline unsigned NameMapBucket(VexaString *name) { return NameMapHash(name) % 256u; }

// Descriptor registered under `name` (case ignored), or null.
ObjectDefinition *FindIntrinsicClass(VexaString *name);
ObjectDefinition *FindIntrinsicModule(VexaString *name);

// Every descriptor in the class map (the module map), in no particular
// order: for tools that list what the runtime offers.
std::vector<ObjectDefinition *> RegisteredIntrinsicClasses();
std::vector<ObjectDefinition *> RegisteredIntrinsicModules();

// Adds the descriptor to the class map (a module to the module map) and
// every entry-point name its items carry to the export table.
void RegisterIntrinsicClass(ObjectDefinition *defn);
void RegisterIntrinsicModule(ObjectDefinition *defn);

// The class definition of a descriptor, made on first use and cached by
// descriptor address.  Null when the class is abandoned (an interface
// method it does not implement).
ClassDefinition *ConvertDefinition(ObjectDefinition *defn);

// Brings mPropertyTableSize, the items' property-table indexes and the
// interface method maps up to date with the registry.  False when an
// interface method is found nowhere (already reported as error 2).
bool UpdateDescriptorTables(ObjectDefinition *defn);

// Where RuntimeLookupClass looks after the built-in classes: the plugin
// classes and controls, once plugins exist.  Null: none.
using PluginClassFinder = ObjectDefinition *(*)(VexaString *name);
void SetPluginClassFinder(PluginClassFinder finder);

}  // namespace vexa
