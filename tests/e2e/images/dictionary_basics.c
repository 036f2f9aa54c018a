/* A Dictionary in a compiled program: pairs in index order and how a
 * removal reorders them, replacing, Lookup, the exceptions of absent keys
 * and bad indexes, bin growth, fixed bins and Clear; keys whose comparison
 * runs the program's own code, which may not change the dictionary it is
 * searching. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(dictionaryName, "dictionary");
VEXA_STRING(one, "one");
VEXA_STRING(two, "two");
VEXA_STRING(three, "three");
VEXA_STRING(TWO, "TWO");
VEXA_STRING(none, "none");
VEXA_STRING(dateName, "Date");
VEXA_STRING(totalSecondsName, "TotalSeconds");
VEXA_STRING(doubleSignature, "f8");
VEXA_STRING(mismatchName, "TypeMismatchException");

/* The raising operations run under VexaTryCall, which passes only a void pointer, so their
   dictionary, key, index and result travel in these statics. */
static VexaObject *dict;
static int32_t argIndex;
static VexaObject *argKey;
/* Attempt clears result before each call, so an operation that raises before assigning it leaves
   nil; Attempt also releases it after printing. */
static VexaObject *result;

static const char *Text(VexaString *s) { return s ? StringToCString(s) : ""; }

/* The text of a variant (Nil shown as such); the variant stays borrowed. */
static void PrintVariant(VexaObject *v) {
    VexaString *s;
    if (!v) {
        printf("Nil");
        return;
    }
    s = VariantToString(v);
    printf("%s", Text(s));
    RuntimeUnlockString(s);
}

/* Prints and releases a Keys or Values array (each read adds a reference). */
static void PrintArray(const char *label, VexaObject *array) {
    /* RuntimeUBound gives the last index, so the printed count is upper + 1; an upper bound of -1
       prints 0 and runs no pass. */
    int32_t i, upper = RuntimeUBound(array);
    printf("%s (%d):", label, upper + 1);
    for (i = 0; i <= upper; ++i) {
        VexaObject *element = RuntimeDirectReadObjectArray(array, i);
        printf(" ");
        PrintVariant(element);
        RuntimeUnlockObject(element);
    }
    printf("\n");
    /* The array is released here, so callers pass a fresh dictionaryKeys or dictionaryValues
       result and keep no reference of their own. */
    RuntimeUnlockObject(array);
}

static void PrintPairs(const char *label) {
    printf("%s: count %d, bins %d\n", label, dictionaryCount(dict, 0), dictionaryGetBins(dict, 0));
    PrintArray("  keys", dictionaryKeys(dict));
    PrintArray("  values", dictionaryValues(dict));
}

/* The integer key is wrapped in a variant; storing under an existing key goes through this same
   setter, which is how main replaces the value of 2. */
static void SetInt(int32_t key, VexaObject *value) {
    VexaObject *k = Int32ToVariant(key);
    dictionaryValueSetter(dict, k, value);
    RuntimeUnlockObject(k);
}

static void SetString(int32_t key, VexaString *value) {
    VexaObject *v = StringToVariant(value);
    SetInt(key, v);
    RuntimeUnlockObject(v);
}

/* Stores k * 2 under each key k from from through to inclusive; for example, AddRange(1, 2) gives
   1 to 2 and 2 to 4. */
static void AddRange(int32_t from, int32_t to) {
    int32_t k;
    for (k = from; k <= to; ++k) {
        VexaObject *v = Int32ToVariant(k * 2);
        SetInt(k, v);
        RuntimeUnlockObject(v);
    }
}

static void DoValue(void *arg) {
    (void)arg;
    result = dictionaryValueGetter(dict, argKey);
}
static void DoRemove(void *arg) {
    (void)arg;
    dictionaryRemove(dict, argKey);
}
static void DoKey(void *arg) {
    (void)arg;
    result = dictionaryKey(dict, argIndex);
}

/* Runs one raising operation and shows what reached the handler. */
static void Attempt(const char *label, void (*op)(void *)) {
    VexaObject *e = 0;
    int caught;
    result = 0;
    /* caught is VexaTryCall's handler flag and e the exception it hands over; the count printed
       afterwards shows whether a failed Remove changed the dictionary. */
    caught = VexaTryCall(op, 0, &e);
    printf("%s: handler %d, %s, result ", label, caught, e ? Text(RuntimeClassOf(e)->name) : "(none)");
    PrintVariant(result);
    printf(", count %d\n", dictionaryCount(dict, 0));
    RuntimeUnlockObject(e);
    RuntimeUnlockObject(result);
}

/* ---- keys compared by the program's own code ------------------------------ */

/* A Date whose TotalSeconds getter is the program's: reading the trap
 * key's seconds (which only a comparison during a search does) first runs
 * the armed action. */
typedef struct {
    /* The header comes first, so a TrapDate pointer is also its VexaObject pointer; seconds is the
       field the TotalSeconds property reads. */
    VexaObject header;
    double seconds;
} TrapDate;

/* kIdle does nothing, kRemoveTrap removes the trap key from inside the comparison, and kRaise
   raises a TypeMismatchException. */
enum { kIdle, kRemoveTrap, kRaise };
static int trapAction;
static VexaObject *trapKey;

static void RemoveTrapKey(void *arg) {
    (void)arg;
    dictionaryRemove(dict, trapKey);
}

/* Acts only when self is the trap key, and resets trapAction to kIdle before acting, so the
   removal's own comparisons and any later reads find nothing armed; unless it raised, it returns
   the stored seconds. */
static double TrapSeconds(VexaObject *self, uint32_t offset) {
    int action = kIdle;
    VexaObject *e = 0;
    (void)offset;
    if (self == trapKey) {
        action = trapAction;
        trapAction = kIdle;
    }
    if (action == kRemoveTrap) {
        /* The Remove runs under its own VexaTryCall, so whether the dictionary refuses a change
           during its own search shows as the exception class printed. */
        if (VexaTryCall(RemoveTrapKey, 0, &e)) {
            printf("  Remove inside the comparison: %s\n", Text(RuntimeClassOf(e)->name));
            RuntimeUnlockObject(e);
        } else {
            printf("  Remove inside the comparison went through\n");
        }
    } else if (action == kRaise) {
        /* RuntimeRaiseException leaves TrapSeconds without returning, so the exception crosses the
           dictionary's search into Attempt's handler. */
        e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(mismatchName)));
        RuntimeRaiseException(e);
        RuntimeUnlockObject(e);
    }
    return ((TrapDate *)self)->seconds;
}

/* The object has room for seconds only because ComparisonCode set cls->objectSize to
   sizeof(TrapDate) before any instance was made. */
static VexaObject *NewTrapDate(VexaClassDefinition *cls, double seconds) {
    TrapDate *d = (TrapDate *)RuntimeNewObject(cls);
    d->seconds = seconds;
    return &d->header;
}

static void DoHasKey(void *arg) {
    (void)arg;
    dictionaryHasKey(dict, argKey);
}

static void ComparisonCode(void) {
    VexaClassDefinition *cls = RuntimeNewClass(0, 0, 0, 0, 0, 1);
    VexaObject *probe, *v;
    int32_t found;
    /* The class gets the name Date and a TotalSeconds getter with signature f8 that points at
       TrapSeconds, so comparing these keys reaches the program's own code. */
    cls->name = RuntimeLockString(VEXA_STR(dateName));
    cls->objectSize = sizeof(TrapDate);
    cls->properties[0].name = RuntimeLockString(VEXA_STR(totalSecondsName));
    cls->properties[0].signature = RuntimeLockString(VEXA_STR(doubleSignature));
    /* The seconds field's offset inside TrapDate is taken from a null TrapDate pointer. */
    cls->properties[0].fieldOffset = (uint32_t)(uintptr_t) & ((TrapDate *)0)->seconds;
    cls->properties[0].getter = (void *)TrapSeconds;

    /* The integer keys 1 to 3 go in before the trap key, so the search for probe meets other pairs
       before it reaches the trap pair. */
    dictionaryRemoveAll(dict);
    AddRange(1, 2);
    trapKey = NewTrapDate(cls, 5);
    /* probe holds equal seconds but is a separate object, so only a comparison that reads
       trapKey's seconds fires the armed action. */
    probe = NewTrapDate(cls, 5); /* equal to the trap key */
    SetString(3, VEXA_STR(three));
    v = StringToVariant(VEXA_STR(three));
    dictionaryValueSetter(dict, trapKey, v);
    RuntimeUnlockObject(v);

    printf("HasKey(date) whose comparison removes its pair:\n");
    trapAction = kRemoveTrap;
    found = dictionaryHasKey(dict, probe);
    /* The count printed after HasKey shows whether the removal attempted inside the comparison
       took effect. */
    printf("  HasKey %d, count %d\n", found, dictionaryCount(dict, 0));

    trapAction = kRaise;
    argKey = probe;
    Attempt("HasKey(date) whose comparison raises", DoHasKey);
    /* Adding a pair after the raise checks that the dictionary still accepts changes once an
       exception has left a search. */
    AddRange(10, 10);
    printf("a pair added after it: count %d\n", dictionaryCount(dict, 0));

    RuntimeUnlockObject(probe);
    RuntimeUnlockObject(trapKey);
    /* trapKey is cleared after its release, so a released pointer can no longer match self in
       TrapSeconds. */
    trapKey = 0;
}

/* After Remove(1) the pairs are 2 and 3, so index 1 is the last valid key and 2 equals Count. 46
   and 47 pairs show the bin count on either side of growth, and BinCount 10 holds the bins fixed
   while pairs 48 to 1000 go in. That makes 1000 pairs, so 999 is the last index. */
VEXA_MAIN {
    VexaClassDefinition *cls;
    VexaObject *key, *fallback, *v;

    RuntimeInitExternalClasses();
    cls = RuntimeLookupClass(VEXA_STR(dictionaryName));
    printf("class %s, same as its lookup entry: %d\n", Text(cls->name), cls == RuntimeLookupDictionaryClass());
    dict = RuntimeNewObject(cls);
    PrintPairs("new");

    SetString(1, VEXA_STR(one));
    SetString(2, VEXA_STR(two));
    SetString(3, VEXA_STR(three));
    PrintPairs("three pairs");

    key = Int32ToVariant(1);
    dictionaryRemove(dict, key);
    RuntimeUnlockObject(key);
    PrintPairs("after Remove(1)");

    SetString(2, VEXA_STR(TWO));
    PrintPairs("after replacing 2");

    key = Int32ToVariant(3);
    printf("HasKey(3) %d, ", dictionaryHasKey(dict, key));
    RuntimeUnlockObject(key);
    key = Int32ToVariant(1);
    printf("HasKey(1) %d\n", dictionaryHasKey(dict, key));
    fallback = StringToVariant(VEXA_STR(none));
    v = DictionaryLookup(dict, key, fallback);
    printf("Lookup(1, \"none\"): ");
    PrintVariant(v);
    printf(", count %d\n", dictionaryCount(dict, 0));
    RuntimeUnlockObject(v);
    RuntimeUnlockObject(fallback);

    argKey = key;
    Attempt("Value(1)", DoValue);
    Attempt("Remove(1)", DoRemove);
    RuntimeUnlockObject(key);
    argIndex = -1;
    Attempt("Key(-1)", DoKey);
    argIndex = 2;
    Attempt("Key(Count)", DoKey);
    argIndex = 1;
    Attempt("Key(1)", DoKey);

    dictionaryRemoveAll(dict);
    AddRange(1, 46);
    printf("46 pairs: bins %d\n", dictionaryGetBins(dict, 0));
    AddRange(47, 47);
    printf("47 pairs: bins %d\n", dictionaryGetBins(dict, 0));

    dictionarySetBins(dict, 0, 10);
    AddRange(48, 1000);
    printf("BinCount = 10, 1000 pairs: bins %d, count %d\n", dictionaryGetBins(dict, 0), dictionaryCount(dict, 0));
    dictionarySetBins(dict, 0, 0);
    printf("BinCount = 0: bins %d\n", dictionaryGetBins(dict, 0));
    argIndex = 999;
    Attempt("Key(999)", DoKey);
    v = dictionaryValueByIndex(dict, 999);
    printf("value at index 999: ");
    PrintVariant(v);
    printf("\n");
    RuntimeUnlockObject(v);

    dictionaryRemoveAll(dict);
    PrintPairs("after Clear");
    AddRange(1, 47);
    printf("47 pairs after Clear: bins %d\n", dictionaryGetBins(dict, 0));

    ComparisonCode();
    RuntimeUnlockObject(dict);
}
