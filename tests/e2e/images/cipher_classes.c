/* Random and _Blowfish in a compiled program: seeded streams, bounded
 * integers, a published cipher vector in both forms, byte order, the size
 * exception and the empty-key report. */
#include "vexa.h"

/* printf comes from msvcrt.dll through VEXA_LIBRARY. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(randomName, "Random");
VEXA_STRING(blowfishName, "_Blowfish");
VEXA_STRING(blockName, "MemoryBlock");
VEXA_STRING(alphabet, "abcdefghijklmnopqrstuvwxyz");

/* Maps a null record to "" before printf sees it. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Prints every byte up to memoryBlockGetSize as two hex digits, so a shrunk block shows only the
   bytes it still has. */
static void Dump(const char *label, VexaObject *block) {
    int32_t i, size = memoryBlockGetSize(block);
    printf("%s:", label);
    for (i = 0; i < size; i++) printf(" %02x", memoryGetByte(block, i));
    printf("\n");
}

/* These live at file scope because VexaTryCall hands its callee a single void * argument, which
   the wrappers ignore. target must be set before each Raising call. */
static VexaObject *cipher, *target;

/* Wraps the block call in the void (void *) shape that VexaTryCall runs. */
static void EncipherTarget(void *arg) {
    (void)arg;
    BlowfishEncipherByBlock(cipher, target);
}
static void DecipherTarget(void *arg) {
    (void)arg;
    BlowfishDecipherByBlock(cipher, target);
}

/* Runs op under VexaTryCall and prints its return value. It then prints the exception's class
   name, errorNumber and message read through the VexaException layout, or "(none)" if no exception
   object came back. The exception is released afterwards. */
static void Raising(const char *label, void (*op)(void *)) {
    VexaObject *e = 0;
    int caught = VexaTryCall(op, 0, &e);
    printf("%s: handler %d, %s", label, caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    if (e) printf(" %d \"%s\"", ((VexaException *)e)->errorNumber, Text(((VexaException *)e)->message));
    printf("\n");
    RuntimeUnlockObject(e);
}

/* "BLOWFISH" twice, in the given byte order. */
static VexaObject *PlainBlock(int littleEndian) {
    /* Only the 16 characters are copied; the literal's terminator is never read. */
    static const char plain[] = "BLOWFISHBLOWFISH";
    int32_t i;
    VexaObject *block = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(blockName)));
    /* The constructor sizes the block to 16 bytes before any byte is written. */
    memoryBlockNewConstructor(block, 16);
    /* Stores littleEndian as a boolean at sizeof(VexaObject) + 9 before the bytes go in.
       PlainBlock(0) and PlainBlock(1) therefore differ only in that flag. */
    boolSetter(block, sizeof(VexaObject) + 9, (uint32_t)littleEndian); /* LittleEndian */
    for (i = 0; i < 16; i++) memorySetByte(block, i, plain[i]);
    return block;
}

/* Checks Random streams first, then ciphers a raw word pair. Next it ciphers blocks in each byte
   order and a block cut to 12 bytes, then calls BlowfishInitialize with a null key before the
   release. */
VEXA_MAIN {
    VexaObject *a, *b, *block;
    uint32_t xl, xr;
    volatile double na, nb;
    int i;

    RuntimeInitExternalClasses();

    a = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(randomName)));
    b = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(randomName)));
    RandomConstructor(a);
    RandomSeedSetter(a, 0, 0.0);
    RandomSeedSetter(b, 0, 0.9);
    /* Seed follows the 55-word table and the index. */
    printf("seeds %.1f %.1f\n", doubleGetter(a, sizeof(VexaObject) + 224), doubleGetter(b, sizeof(VexaObject) + 224));
    for (i = 0; i < 3; i++) printf("number %.8f %.8f\n", RandomNumber(a), RandomNumber(b));
    RandomizeSeed(a);
    /* Stored first: x87 results would otherwise compare at different precisions. */
    na = RandomNumber(a);
    nb = RandomNumber(b);
    printf("after randomize same stream: %d, seed changed: %d\n", na == nb,
           doubleGetter(a, sizeof(VexaObject) + 224) != 0.0);
    printf("lessthan(1) %d, inrange(5,5) %d\n", RandomNumberLessThan(a, 1), RandomNumberInRangeMinMax(a, 5, 5));
    RandomSeedSetter(a, 0, 7.0);
    printf("dice:");
    for (i = 0; i < 10; i++) printf(" %d", RandomNumberInRangeMinMax(a, 1, 6));
    printf("\n");
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);

    cipher = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(blowfishName)));
    BlowfishInitialize(cipher, VEXA_STR(alphabet));
    xl = 0x424C4F57;
    xr = 0x46495348;
    BlowfishEncipher(cipher, &xl, &xr);
    printf("encipher %08x %08x\n", xl, xr);
    BlowfishDecipher(cipher, &xl, &xr);
    printf("decipher %08x %08x\n", xl, xr);

    block = PlainBlock(0);
    target = block;
    Raising("encipher big-endian", EncipherTarget);
    Dump("big-endian cipher", block);
    Raising("decipher big-endian", DecipherTarget);
    Dump("big-endian plain", block);
    RuntimeUnlockObject(block);

    block = PlainBlock(1);
    target = block;
    Raising("encipher little-endian", EncipherTarget);
    Dump("little-endian cipher", block);
    Raising("decipher little-endian", DecipherTarget);
    Dump("little-endian plain", block);
    RuntimeUnlockObject(block);

    block = PlainBlock(0);
    target = block;
    memoryBlockSetSize(block, 0, 12);
    Raising("encipher 12 bytes", EncipherTarget);
    Raising("decipher 12 bytes", DecipherTarget);
    Dump("unchanged", block);
    RuntimeUnlockObject(block);

    BlowfishInitialize(cipher, 0);
    RuntimeUnlockObject(cipher);
}
