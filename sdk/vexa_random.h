/* vexa_random.h - the Random class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_RANDOM_H
#define VEXA_SDK_RANDOM_H

void RandomConstructor(VexaObject *self);
/* Seed's setter: stores the seed and reseeds the table (offset unused). */
void RandomSeedSetter(VexaObject *self, uint32_t offset, double value);
double RandomNumber(VexaObject *self);
int32_t RandomNumberLessThan(VexaObject *self, int32_t range);
int32_t RandomNumberInRangeMinMax(VexaObject *self, int32_t minRange, int32_t maxRange);
double RandomGaussian(VexaObject *self);
/* New clock-derived Seed; the stream itself continues unchanged. */
void RandomizeSeed(VexaObject *self);
#endif
