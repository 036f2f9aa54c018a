/* Collection in a compiled program: order, keys matched without regard to
 * case (first match), removal closing the gap, the bounds exception. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(collectionName, "Collection");
VEXA_STRING(lowerX, "x");
VEXA_STRING(upperX, "X");
VEXA_STRING(missing, "missing");

/* Maps a Nil string to empty text, so every printf below gets a C string even when a lookup or
   conversion returns Nil. */
static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* Kept at file scope because ItemZero is run through VexaTryCall, which hands it only a void
   pointer (here 0). */
static VexaObject *collection;

static void ItemZero(void *arg) {
    (void)arg;
    /* Index 0 is the bounds case: when it raises, VexaTryCall catches it and stores the exception
       in main's e, and the unlock here runs only if the lookup returns. */
    RuntimeUnlockObject(collectionIdxItem(collection, 0));
}

/* Takes over the reference in v and unlocks it along with its text, so callers pass lookup results
   straight in; a Nil item prints as Nil. */
static void ShowItem(const char *label, VexaObject *v) {
    VexaString *s = v ? VariantToString(v) : 0;
    printf("%s: %s\n", label, v ? Text(s) : "Nil");
    RuntimeUnlockString(s);
    RuntimeUnlockObject(v);
}

/* Keys match without regard to case, so both the upperX lookup and the upperX removal first hit b,
   stored under lowerX before c was added; the second item 2 shows what moved into b's place. */
VEXA_MAIN {
    VexaObject *a, *b, *c, *e = 0;
    int caught;

    RuntimeInitExternalClasses();
    collection = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(collectionName)));
    a = Int32ToVariant(1);
    b = Int32ToVariant(2);
    c = Int32ToVariant(3);
    collectionAdd(collection, a, 0);
    collectionAdd(collection, b, VEXA_STR(lowerX));
    collectionAdd(collection, c, VEXA_STR(upperX));
    printf("count: %d\n", collectionCount(collection, 0));
    ShowItem("item 2", collectionIdxItem(collection, 2));
    ShowItem("item X", collectionItem(collection, VEXA_STR(upperX)));
    ShowItem("item missing", collectionItem(collection, VEXA_STR(missing)));
    collectionKeyRemove(collection, VEXA_STR(upperX));
    printf("count: %d\n", collectionCount(collection, 0));
    ShowItem("item 2", collectionIdxItem(collection, 2));
    caught = VexaTryCall(ItemZero, 0, &e);
    printf("item 0: handler %d, %s\n", caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    RuntimeUnlockObject(e);
    RuntimeUnlockObject(collection);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(c);
}
