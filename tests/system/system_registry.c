/* RegistryItem and System in a compiled program: reads a value the test
 * script put in the registry, writes one for the script to read back,
 * logs under its own name and shows the command line and a variable. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(className, "RegistryItem");
VEXA_STRING(keyPath, "HKEY_CURRENT_USER\\Software\\VexaTests\\E2E");
VEXA_STRING(fromScript, "fromscript");
VEXA_STRING(fromImage, "fromimage");
VEXA_STRING(variable, "VEXA_E2E_VARIABLE");
VEXA_STRING(message, "logged by the e2e image");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

VEXA_MAIN {
    VexaObject *system, *item, *v, *written;
    VexaString *s;

    RuntimeInitExternalClasses();
    system = getSystemObject();
    s = SystemGetCommandLine(system, 0);
    printf("command line: %s\n", Text(s));
    RuntimeUnlockString(s);
    s = SystemGetEnvVariable(system, VEXA_STR(variable));
    printf("variable: %s\n", Text(s));
    RuntimeUnlockString(s);

    item = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(className)));
    RegistryItemPathCtor(item, VEXA_STR(keyPath), 0);
    v = RegistryItemValueGetter(item, VEXA_STR(fromScript));
    s = v ? VariantToString(v) : 0;
    printf("read: %s\n", Text(s));
    RuntimeUnlockString(s);
    RuntimeUnlockObject(v);
    written = Int32ToVariant(42);
    RegistryItemValueSetter(item, VEXA_STR(fromImage), written);
    RuntimeUnlockObject(written);
    printf("values: %d\n", (int)RegistryItemKeyCountGetter(item, 0));
    RuntimeUnlockObject(item);

    SystemLogger(system, 1004, VEXA_STR(message));
    printf("logged\n");
}
