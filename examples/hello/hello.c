/* The demo: an image that greets the user through the C library of the
 * system and strings of the runtime. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(greeting, "Hello from a Vexa image");

VEXA_MAIN {
    VexaString *name = StringFromCString("vexa.exe");
    printf("%s (%u bytes, encoding 0x%08X)\n", StringToCString(VEXA_STR(greeting)),
           VEXA_STR(greeting)->length, VEXA_STR(greeting)->encoding);
    printf("Running inside %s; the runtime maps this machine's script to charset %d.\n",
           StringToCString(name), VEXAGetWin32Charset());
    RuntimeUnlockString(name);
}
