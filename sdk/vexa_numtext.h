/* vexa_numtext.h - numbers to text and text to numbers.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_NUMTEXT_H
#define VEXA_SDK_NUMTEXT_H

#endif
