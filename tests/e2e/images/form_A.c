/* Says which image ran: the forms tests pack different images side by side. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(name, "image A");

VEXA_MAIN { printf("%s\n", StringToCString(VEXA_STR(name))); }
