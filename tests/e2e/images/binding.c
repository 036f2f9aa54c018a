/* Binding of every import kind, observed from inside a running image. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

/* The same DLL named in two letter cases.  Each import is called with
 * inputs whose result only its own function gives. */
int __stdcall lstrlenA(const char *text);
VEXA_LIBRARY("KERNEL32.DLL", lstrlenA);
int __stdcall MulDiv(int number, int numerator, int denominator);
VEXA_LIBRARY("kernel32.dll", MulDiv);
unsigned long __stdcall NoSuchKernelFunction(void);
VEXA_LIBRARY("kernel32.dll", NoSuchKernelFunction);

int32_t vexagetwin32charset(void); /* spelt unlike the export on purpose */
int32_t Int32ObjectToInt32(VexaObject *object);
void NoSuchRuntimeRoutine(void);

VEXA_STRING(hello, "hello");

/* A record that already carries a text pointer: binding must leave it. */
static struct {
    VexaString rec;
    unsigned char lengthByte;
    char chars[8];
} preset __attribute__((section(".vxstr$preset"), aligned(4), used)) = {
    {VEXA_CONSTANT_REFCOUNT, (unsigned char *)0x1234, 9, 4, VEXA_ENC_ASCII}, 4, "abcd"};

static volatile int never;

VEXA_MAIN {
    if (never) {
        NoSuchRuntimeRoutine();
        NoSuchKernelFunction();
    }

    VexaString *s = StringFromCString("abc");
    printf("relative call: %s (%u bytes)\n", StringToCString(s), s->length);
    RuntimeUnlockString(s);

    int32_t (*volatile byAddress)(void) = VEXAGetWin32Charset;
    printf("absolute address: %s\n", byAddress() == VEXAGetWin32Charset() ? "bound" : "wrong");
    printf("case-insensitive name: %s\n",
           vexagetwin32charset() == VEXAGetWin32Charset() ? "bound" : "wrong");

    const char *text = StringToCString(VEXA_STR(hello));
    printf("string constant: %s, text at record + 20: %s, length %u\n", text,
           (const char *)VEXA_STR(hello)->text == (const char *)VEXA_STR(hello) + 20 ? "yes" : "no",
           VEXA_STR(hello)->length);
    VexaString *volatile presetRecord = (VexaString *)&preset;
    printf("preset text pointer: %s\n",
           (uintptr_t)presetRecord->text == 0x1234 ? "kept" : "overwritten");

    struct {
        VexaObject header;
        int32_t value;
    } box;
    box.header.refCount = 0;
    box.value = 42;
    printf("first data word: %d\n", Int32ObjectToInt32(&box.header));

    printf("library imports: lstrlenA(\"vexa!\") %d, MulDiv(6, 7, 2) %d\n", lstrlenA("vexa!"),
           MulDiv(6, 7, 2));

    RuntimeInit();
    RuntimeRegisterAppObject(0);
    printf("RuntimeExit without application: %d\n", RuntimeExit());
}
