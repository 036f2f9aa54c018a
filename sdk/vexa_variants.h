/* vexa_variants.h - variants and boxed values.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_VARIANTS_H
#define VEXA_SDK_VARIANTS_H

#endif
