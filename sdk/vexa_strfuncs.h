/* vexa_strfuncs.h - string functions: cutting, searching, fields, case, trimming, escapes.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Positions are 1-based.  The plain forms count bytes; the DBCS forms and
 * StringInStr count characters (UTF-8 characters, UTF-16 code units, or the
 * one- and two-byte characters of a double-byte code page).  Every returned
 * string is a new reference. */
#ifndef VEXA_SDK_STRFUNCS_H
#define VEXA_SDK_STRFUNCS_H

/* Cutting and measuring in bytes. */
VexaString *StringLeft(VexaString *s, int32_t n);
VexaString *StringRight(VexaString *s, int32_t n);
VexaString *StringMid2(VexaString *s, int32_t start);
VexaString *StringMid3(VexaString *s, int32_t start, int32_t count);
int32_t StringLen(VexaString *s);
int32_t StringAsc(VexaString *s);
VexaString *StringChr(int32_t code);

/* Cutting and measuring in characters. */
VexaString *StringDBCSLeft(VexaString *s, int32_t n);
VexaString *StringDBCSRight(VexaString *s, int32_t n);
VexaString *StringDBCSMid2(VexaString *s, int32_t start);
VexaString *StringDBCSMid3(VexaString *s, int32_t start, int32_t count);
/* *slot = Mid(s, start, count) written over the record the slot holds, when
 * nothing else holds it, the cut has its length and s has one byte a
 * character: 1.  Otherwise 0 and nothing changed (cut and assign as usual). */
int32_t StringDBCSMid3Over(VexaString **slot, VexaString *s, int32_t start, int32_t count);
/* *slot = *slot + Mid(s, start, count) in the slot's own block, when nothing
 * else holds it, the encodings agree, the block has room and s has one byte
 * a character: 1.  Otherwise 0 and nothing changed (cut and append as
 * usual). */
int32_t StringAppendDBCSMid3(VexaString **slot, VexaString *s, int32_t start, int32_t count);
int32_t StringDBCSLen(VexaString *s);
int32_t StringDBCSAsc(VexaString *s);
VexaString *StringDBCSChr(int32_t code);

/* Searching: 0 when not found. */
int32_t StringInStr(int32_t start, VexaString *source, VexaString *find);
int32_t StringExtendsInStr(VexaString *source, int32_t start, VexaString *find);
int32_t StringInStrB(int32_t start, VexaString *source, VexaString *find);
int32_t StringExtendsInStrB(VexaString *source, int32_t start, VexaString *find);
int32_t StringDBCSInStr(int32_t start, VexaString *source, VexaString *find);

/* Replacing, fields, splitting and joining.  The plain forms match without
 * regard to case, the B forms byte for byte. */
VexaString *StringReplace(VexaString *source, VexaString *find, VexaString *replacement);
VexaString *StringReplaceAll(VexaString *source, VexaString *find, VexaString *replacement);
VexaString *StringReplaceB(VexaString *source, VexaString *find, VexaString *replacement);
VexaString *StringReplaceAllB(VexaString *source, VexaString *find, VexaString *replacement);
int32_t StringCountFields(VexaString *source, VexaString *separator);
int32_t StringCountFieldsB(VexaString *source, VexaString *separator);
VexaString *StringNthField(VexaString *source, VexaString *separator, int32_t n);
VexaString *StringNthFieldB(VexaString *source, VexaString *separator, int32_t n);
VexaObject *StringSplit(VexaString *source, VexaString *separator);  /* String array */
VexaObject *StringSplitB(VexaString *source, VexaString *separator);
VexaString *StringJoin(VexaObject *array, VexaString *separator);

/* Case, white space and escapes. */
VexaString *StringUCase(VexaString *s);
VexaString *StringLCase(VexaString *s);
VexaString *StringTitleCase(VexaString *s);
VexaString *runTrim(VexaString *s);
VexaString *runLTrim(VexaString *s);
VexaString *runRTrim(VexaString *s);
VexaString *EncodeBackslashEscapeString(VexaString *s);
VexaString *DecodeBackslashEscapeString(VexaString *s);

/* -1, 0 or 1.  Mode 0 compares bytes; any other mode compares text with
 * letter case significant. */
int32_t StringStrCompare(VexaString *a, VexaString *b, int32_t mode);

#endif
