/* vexa_dictionary.h - the Dictionary class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Keys and values are variants.  Keys count as the same key when
 * VariantCompare gives 0.  Every key or value returned carries a new
 * reference the caller releases.  Property accessors take (object, 0) and
 * (object, 0, value), as the class tables call them. */
#ifndef VEXA_SDK_DICTIONARY_H
#define VEXA_SDK_DICTIONARY_H

void dictionaryConstructor(VexaObject *dictionary);
void dictionaryDestructor(VexaObject *dictionary);
int32_t dictionaryCount(VexaObject *dictionary, uint32_t offset);
int32_t dictionaryGetBins(VexaObject *dictionary, uint32_t offset);
/* A positive value fixes the bin count exactly; 0 or less sizes the table
 * from its count and turns automatic growth back on. */
void dictionarySetBins(VexaObject *dictionary, uint32_t offset, int32_t bins);
void dictionaryRemoveAll(VexaObject *dictionary);
int32_t dictionaryHasKey(VexaObject *dictionary, VexaObject *key);
/* OutOfBoundsException and Nil for an index outside 0 .. Count - 1. */
VexaObject *dictionaryKey(VexaObject *dictionary, int32_t index);
VexaObject *dictionaryValueByIndex(VexaObject *dictionary, int32_t index);
/* KeyNotFoundException for an absent key. */
void dictionaryRemove(VexaObject *dictionary, VexaObject *key);
VexaObject *dictionaryValueGetter(VexaObject *dictionary, VexaObject *key);
void dictionaryValueSetter(VexaObject *dictionary, VexaObject *key, VexaObject *value);
VexaObject *DictionaryLookup(VexaObject *dictionary, VexaObject *key, VexaObject *defaultValue);
/* Lookup with a String key: the result of DictionaryLookup with the key in
 * a String variant, without making the variant for a plain table. */
VexaObject *DictionaryLookupString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue);
/* dict.Value(key) = value with a String key: an existing entry is found
 * without boxing the key (as DictionaryLookupString finds it); a new
 * entry keeps a short key as its bytes, its String and box made when
 * something asks for the key (Keys, Key, a comparison in another letter
 * case or encoding). */
void DictionaryValueSetString(VexaObject *dictionary, VexaString *key, VexaObject *value);
/* dict.Value(key) = dict.Lookup(key, defaultValue) + addend in one search,
 * done (1) when the value or the default and the addend are Integer
 * variants and the table holds only keys the plain String comparison
 * decides; otherwise 0 and nothing changed: the caller takes the three
 * steps.  0 for a Nil dictionary. */
int32_t DictionaryAddString(VexaObject *dictionary, VexaString *key, VexaObject *defaultValue,
                            VexaObject *addend);
/* One-dimensional Variant (object) arrays in index order. */
VexaObject *dictionaryValues(VexaObject *dictionary);
VexaObject *dictionaryKeys(VexaObject *dictionary);
VexaClassDefinition *RuntimeLookupDictionaryClass(void);

#endif
