/* MemoryBlock in a compiled program: a block made from its class, typed
 * values in both byte orders, strings, resizing, slices, comparison, and
 * the exceptions that out-of-range accesses raise. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

/* The class name is looked up so the first block is made through RuntimeNewObject and its
   constructor; later blocks come from newMemoryBlock. */
VEXA_STRING(className, "MemoryBlock");
VEXA_STRING(hello, "hello");
VEXA_STRING(ab, "ab");
VEXA_STRING(abc, "abc");
VEXA_STRING(wide, "Wide");

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Reads the size once and prints every byte in hex through memoryGetByte; a size of 0 prints only
   the label and "(0):". */
static void Dump(const char *label, VexaObject *block) {
    int32_t i, size = memoryBlockGetSize(block);
    printf("%s (%d):", label, size);
    for (i = 0; i < size; i++) printf(" %02x", memoryGetByte(block, i));
    printf("\n");
}

/* The block and offset of the raising access. */
static VexaObject *target;
/* VexaTryCall hands the operations only a void pointer, given as 0 here, so the block and the
   offset travel through these two statics and must be set before each Raising. */
static int32_t where;

static void ReadLong(void *arg) {
    (void)arg;
    printf("read %d\n", memoryGetLong(target, where));
}
/* Uses where as the new size, so where = -1 asks for a negative size. */
static void Resize(void *arg) {
    (void)arg;
    memoryBlockSetSize(target, 0, where);
}

/* caught is what VexaTryCall returns; e is filled with the raised object, or it stays 0 and prints
   "(none)". */
static void Raising(const char *label, void (*op)(void *)) {
    VexaObject *e = 0;
    int caught = VexaTryCall(op, 0, &e);
    printf("%s: handler %d, %s\n", label, caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    RuntimeUnlockObject(e);
}

/* Only the sign of the result is used: below zero prints less, above zero prints greater, and zero
   prints equal. */
static void ShowCompare(const char *label, VexaObject *a, VexaObject *b) {
    int32_t c = MemoryBlockCompareOperator(a, b);
    printf("compare %s: %s\n", label, c < 0 ? "less" : c > 0 ? "greater" : "equal");
}

/* Worked bytes: 0x01020304 stored little-endian is 04 03 02 01 and stored big-endian is 01 02 03
   04. The big-endian Short at 2 therefore reads 03 04, which is 772, and the UShort at 0 reads 01
   02, which is 258. A Long at 1 in the four-byte block needs bytes 1 to 4, one past the last,
   while a Long at 0 fits. */
VEXA_MAIN {
    VexaClassDefinition *cls;
    VexaObject *block, *slice, *other, *sum, *empty;
    VexaString *s;

    RuntimeInitExternalClasses();
    cls = RuntimeLookupClass(VEXA_STR(className));
    block = RuntimeNewObject(cls);
    memoryBlockNewConstructor(block, 4);
    Dump("new", block);

    memorySetLong(block, 0, 0x01020304);
    Dump("Long little", block);
    boolSetter(block, sizeof(VexaObject) + 9, 0); /* LittleEndian = False */
    memorySetLong(block, 0, 0x01020304);
    Dump("Long big", block);
    printf("Short 2 big: %d, UShort 0 big: %d\n", memoryGetShort(block, 2), memoryGetUShort(block, 0));

    target = block;
    where = 1;
    Raising("Long at 1", ReadLong);
    where = 0;
    Raising("Long at 0", ReadLong);
    where = -1;
    Raising("Size = -1", Resize);

    memoryBlockSetSize(block, 0, 10);
    Dump("Size 10", block);
    memorySetString(block, 4, 5, VEXA_STR(ab));
    Dump("StringValue ab in 5", block);
    memorySetPString(block, 0, VEXA_STR(abc));
    s = memoryGetPString(block, 0);
    printf("PString: \"%s\"\n", Text(s));
    RuntimeUnlockString(s);
    memorySetCString(block, 4, VEXA_STR(hello));
    s = memoryGetCString(block, 4);
    printf("CString: \"%s\"\n", Text(s));
    RuntimeUnlockString(s);

    slice = MemoryBlockMidB3(block, -2, 5);
    Dump("MidB(-2, 5)", slice);
    RuntimeUnlockObject(slice);
    slice = MemoryBlockRightB(block, 3);
    Dump("RightB(3)", slice);
    RuntimeUnlockObject(slice);

    other = newMemoryBlock(12);
    memorySetWString(other, 0, VEXA_STR(wide));
    Dump("WString", other);
    s = memoryGetWString(other, 0);
    printf("WString back: %u units\n", s ? s->length / 2 : 0);
    RuntimeUnlockString(s);
    printf("Ptr at 8: %s\n", memoryGetPtr(other, 8) ? "a block" : "Nil");

    sum = MemoryBlockAddOperator(block, other);
    printf("sum size %d\n", memoryBlockGetSize(sum));
    RuntimeUnlockObject(sum);

    memoryBlockSetSize(block, 0, 0);
    where = 0;
    Raising("Long after Size 0", ReadLong);

    empty = newMemoryBlock(0);
    MemoryBlockFromStringOperator(block, VEXA_STR(ab));
    MemoryBlockFromStringOperator(other, VEXA_STR(abc));
    ShowCompare("Nil empty", 0, empty);
    ShowCompare("ab abc", block, other);
    ShowCompare("abc ab", other, block);
    s = MemoryBlockToStringOperator(other);
    printf("as String: \"%s\"\n", Text(s));
    RuntimeUnlockString(s);

    RuntimeUnlockObject(empty);
    RuntimeUnlockObject(other);
    RuntimeUnlockObject(block);
}
