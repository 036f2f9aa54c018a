/* vexa_collection.h - the Collection class: values in the order added,
 * reached by 1-based position or by key (first match, case ignored).
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_COLLECTION_H
#define VEXA_SDK_COLLECTION_H

/* key may be empty; keys need not be unique. */
void collectionAdd(VexaObject *collection, VexaObject *value, VexaString *key);
int32_t collectionCount(VexaObject *collection, uint32_t unused);
/* 1-based; OutOfBoundsException outside 1..Count.  New reference. */
VexaObject *collectionIdxItem(VexaObject *collection, int32_t index);
/* First entry whose key matches, else Nil.  New reference. */
VexaObject *collectionItem(VexaObject *collection, VexaString *key);
void collectionIdxRemove(VexaObject *collection, int32_t index);
/* Removes the first entry whose key matches; no match does nothing. */
void collectionKeyRemove(VexaObject *collection, VexaString *key);
void collectionDestructor(VexaObject *collection);
#endif
