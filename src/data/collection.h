// The built-in Collection class: values with optional string keys, in the
// order they were added, reached by 1-based position or by key.
#pragma once
#include <cstdint>

#include "object/descriptor.h"

namespace vexa {

struct CollectionEntry {
    VexaString *key;    // one reference; null when added without a key
    VexaObject *value;  // one reference; Nil allowed
};

struct CollectionList {
    CollectionEntry **entries;
    int32_t count;
    int32_t capacity;
};

struct CollectionObject {
    VexaObject header;
    CollectionList *list;  // null until the first Add
};

inline CollectionObject *AsCollection(VexaObject *o) { return reinterpret_cast<CollectionObject *>(o); }

ObjectDefinition *CollectionDescriptor();

}  // namespace vexa

extern "C" void RegisterCollectionClass();
