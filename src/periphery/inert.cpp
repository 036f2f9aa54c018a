/*
 * Returns zero, or the 32-bit word right after an object header.
 */
#include "periphery/inert.h"

#include "vexa.h"

extern "C" {

int32_t RuntimeReturnZero() { return 0; }

int32_t RuntimeFirstDataWord(VexaObject *object) {
    if (!object) return 0;
    return *reinterpret_cast<const int32_t *>(object + 1);
}

}
