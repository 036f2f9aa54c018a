/* vexa_text.h - the JSONItem, RegEx and RegExMatch classes.
 * Include it after vexa.h (vexa_lang.h does, for the C that vexac writes).
 *
 * Strings are read as UTF-8 (text in another encoding is converted first)
 * and returned in UTF-8.  Every object, string or variant returned carries
 * a new reference the caller releases.  Property accessors take (object, 0)
 * and (object, 0, value), as the class tables call them.  Faults raise:
 * JSONException for a malformed or too large JSON text, RegExException for
 * a faulty pattern or a search that reaches MatchLimit. */
#ifndef VEXA_SDK_TEXT_H
#define VEXA_SDK_TEXT_H

#ifdef __cplusplus
extern "C" {
#endif

void JSONItemInitializer(VexaObject *item);
void JSONItemFinalizer(VexaObject *item);
void JSONItemConstructor(VexaObject *item);
void JSONItemConstructorText(VexaObject *item, VexaString *text);
void JSONItemLoad(VexaObject *item, VexaString *text);
VexaString *JSONItemToString(VexaObject *item);
int32_t JSONItemCount(VexaObject *item, uint32_t offset);
int32_t JSONItemIsArrayGetter(VexaObject *item, uint32_t offset);
void JSONItemIsArraySetter(VexaObject *item, uint32_t offset, int32_t value);
void JSONItemMaxDepthSetter(VexaObject *item, uint32_t offset, int32_t value);
/* Keys are String variants for objects and Integer variants for arrays.
 * Arrays and objects come back as JSONItem objects sharing the tree. */
VexaObject *JSONItemValue(VexaObject *item, VexaObject *key);
void JSONItemValueSetter(VexaObject *item, VexaObject *key, VexaObject *value);
VexaObject *JSONItemLookup(VexaObject *item, VexaObject *key, VexaObject *defaultValue);
VexaObject *JSONItemChild(VexaObject *item, VexaObject *key);
VexaString *JSONItemStringValue(VexaObject *item, VexaObject *key);
int64_t JSONItemIntegerValue(VexaObject *item, VexaObject *key);
double JSONItemDoubleValue(VexaObject *item, VexaObject *key);
int32_t JSONItemBooleanValue(VexaObject *item, VexaObject *key);
int32_t JSONItemIsNull(VexaObject *item, VexaObject *key);
VexaString *JSONItemKindOf(VexaObject *item, VexaObject *key);
int32_t JSONItemHasKey(VexaObject *item, VexaString *name);
/* A one-dimensional String array of the object's keys in their order. */
VexaObject *JSONItemKeys(VexaObject *item);
void JSONItemRemove(VexaObject *item, VexaObject *key);
void JSONItemRemoveAll(VexaObject *item);
void JSONItemAppend(VexaObject *item, VexaObject *value);
void JSONItemInsert(VexaObject *item, int32_t index, VexaObject *value);

void RegExInitializer(VexaObject *regex);
void RegExFinalizer(VexaObject *regex);
void RegExConstructor(VexaObject *regex);
void RegExConstructorPattern(VexaObject *regex, VexaString *pattern);
int32_t RegExGroupCount(VexaObject *regex, uint32_t offset);
/* A RegExMatch, or Nil when nothing matches.  `start` counts characters
 * from 1. */
VexaObject *RegExSearch(VexaObject *regex, VexaString *text);
VexaObject *RegExSearchFrom(VexaObject *regex, VexaString *text, int32_t start);
int32_t RegExIsMatch(VexaObject *regex, VexaString *text);
/* $1, ${1}, ${name} and $$ in the replacement. */
VexaString *RegExReplace(VexaObject *regex, VexaString *text, VexaString *replacement);
VexaString *RegExReplaceFirst(VexaObject *regex, VexaString *text, VexaString *replacement);
void RegExMatchFinalizer(VexaObject *match);
VexaString *RegExMatchValue(VexaObject *match, uint32_t offset);
int32_t RegExMatchStart(VexaObject *match, uint32_t offset);
int32_t RegExMatchLength(VexaObject *match, uint32_t offset);
VexaString *RegExMatchGroup(VexaObject *match, int32_t index);
int32_t RegExMatchGroupStart(VexaObject *match, int32_t index);
VexaString *RegExMatchNamedGroup(VexaObject *match, VexaString *name);
VexaObject *RegExMatchNext(VexaObject *match);

#ifdef __cplusplus
}
#endif

#endif
