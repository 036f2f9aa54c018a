/* vexa_random.h - the Random class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_RANDOM_H
#define VEXA_SDK_RANDOM_H

#endif
