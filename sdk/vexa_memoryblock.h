/* vexa_memoryblock.h - the MemoryBlock class.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this. */
#ifndef VEXA_SDK_MEMORYBLOCK_H
#define VEXA_SDK_MEMORYBLOCK_H

#endif
