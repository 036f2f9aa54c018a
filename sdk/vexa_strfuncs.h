/* vexa_strfuncs.h - string functions: cutting, searching, fields, case, trimming, escapes.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_STRFUNCS_H
#define VEXA_SDK_STRFUNCS_H

#endif
