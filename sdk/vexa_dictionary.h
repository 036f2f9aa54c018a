/* vexa_dictionary.h - the Dictionary class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_DICTIONARY_H
#define VEXA_SDK_DICTIONARY_H

#endif
