/* vexa_blowfish.h - the Blowfish cipher.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_BLOWFISH_H
#define VEXA_SDK_BLOWFISH_H

#endif
