/* The text of a string the program was handed (a getter's or a read's
 * result, a new reference): copied, and the string released at once, so
 * that printing it leaves nothing alive.  Four buffers: one printf may
 * take up to four texts. */
#ifndef VEXA_E2E_TAKEN_TEXT_H
#define VEXA_E2E_TAKEN_TEXT_H

#include "vexa.h"

static const char *Taken(VexaString *s) {
    static char buffers[4][600];
    static int next;
    char *copy = buffers[next++ & 3];
    const char *text = s ? StringToCString(s) : "";
    int i;
    for (i = 0; text[i] && i < (int)sizeof buffers[0] - 1; ++i) copy[i] = text[i];
    copy[i] = 0;
    RuntimeUnlockString(s);
    return copy;
}

#endif
