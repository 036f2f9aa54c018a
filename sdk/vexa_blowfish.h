/* vexa_blowfish.h - the Blowfish cipher.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_BLOWFISH_H
#define VEXA_SDK_BLOWFISH_H

/* Key schedule from the string's bytes up to its first zero byte. */
void BlowfishInitialize(VexaObject *self, VexaString *key);
/* One 64-bit block in place: xl is the first half, xr the second. */
void BlowfishEncipher(VexaObject *self, uint32_t *xl, uint32_t *xr);
void BlowfishDecipher(VexaObject *self, uint32_t *xl, uint32_t *xr);
/* Every 8-byte block of a MemoryBlock in place (no chaining, no padding). */
void BlowfishEncipherByBlock(VexaObject *self, VexaObject *block);
void BlowfishDecipherByBlock(VexaObject *self, VexaObject *block);

#endif
