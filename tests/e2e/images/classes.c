/* Class definitions and events as compiled code uses them: the built-in
 * classes registered and looked up by name, a class of the image's own
 * derived from RuntimeException, an instance event handler, and mass
 * property data applied through the image's own setter. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

/* A lower-case spelling of a built-in name. Together with the upper-case one below, the printed
   lookups show whether RuntimeLookupClass ignores letter case. */
VEXA_STRING(lowerRuntimeException, "runtimeexception");
VEXA_STRING(upperObjectCursor, "OBJECTCURSOR");
/* No registered class has this name, and main prints whether the lookup finds it or gives null. */
VEXA_STRING(unknownClass, "NoSuchClass");
VEXA_STRING(diskErrorName, "DiskError");
VEXA_STRING(fullEvent, "Full");
/* The event is declared as "Full", so installing under "full" shows whether event names match
   regardless of case. */
VEXA_STRING(fullLower, "full");
/* No event of DiskError has this name, and main prints whether a still shares the class's slots
   after installing under it. */
VEXA_STRING(noSuchEvent, "Empty");
VEXA_STRING(levelName, "Level");
VEXA_STRING(levelSignature, "i4");

/* RuntimeException's fields, then the image's own. */
typedef struct {
    VexaObject header;
    int32_t errorNumber;
    VexaString *message;
    VexaObject *stack;
    int32_t level;
} DiskErrorObject;

/* Mass property records: name, space, big-endian value. */
static const char massData[] =
    "Message \0\0\0\x09" "disk full"
    "ErrorNumber \0\0\0\x1c"
    "Level \0\0\0\x07";
/* An unknown name sits between two Level records. The level field printed afterwards shows which
   Level records were applied. */
static const char massDataUnknown[] =
    "Level \0\0\0\x02"
    "Colour \0\0\0\x01"
    "Level \0\0\0\x03";

/* The shape compiled code uses to call event slot 0: the object, then one int32_t, returning
   int32_t. */
typedef int32_t (*FullHandler)(VexaObject *self, int32_t percent);

/* Stores ten times the value, so ea->level shows whether a record went through this setter rather
   than a direct store: a value v reads back as 10 * v. */
static void LevelSetter(VexaObject *self, uint32_t offset, int32_t value) {
    printf("  LevelSetter(offset %u, value %d)\n", offset, value);
    *(int32_t *)((char *)self + offset) = value * 10;
}

/* Returns 1 only above 90, so 95 gives 1 and 50 gives 0. */
static int32_t OnFull(VexaObject *self, int32_t percent) {
    printf("  OnFull(%d)\n", percent);
    return percent > 90;
}

static int32_t OnFullReplaced(VexaObject *self, int32_t percent) {
    printf("  OnFullReplaced(%d)\n", percent);
    return 0;
}

/* What compiled code does to raise the event: the object's slot 0. */
static void RaiseFull(const char *label, VexaObject *o, int32_t percent) {
    /* Reads slot 0 through eventSlots, the object's current event table. main tells a shared table
       from an owned one by comparing eventSlots with cls->events. */
    FullHandler h = (FullHandler)((VexaEventSlot *)o->eventSlots)[0].handler;
    /* A null handler prints "no handler" instead of being called. */
    if (h)
        printf("%s: result %d\n", label, h(o, percent));
    else
        printf("%s: no handler\n", label);
}

/* Prints one line per property, up to propertyCount, and a null setter marks the property
   read-only. */
static void PrintProperties(VexaClassDefinition *c) {
    int i;
    for (i = 0; i < c->propertyCount; ++i)
        printf("  property %d: %s %s offset %u %s\n", i, StringToCString(c->properties[i].name),
               StringToCString(c->properties[i].signature), c->properties[i].fieldOffset,
               c->properties[i].setter ? "read-write" : "read-only");
}

/* Registers the built-in classes twice and looks some up by name. It then builds DiskError on
   RuntimeException, installs instance handlers and applies mass property data. Finally it destroys
   the class, printing the outcome of each step. */
VEXA_MAIN {
    VexaClassDefinition *rex, *cursor, *cls;
    VexaObject *a, *b;
    VexaString *data, *text;
    DiskErrorObject *ea;

    RuntimeInitExternalClasses();
    RuntimeInitExternalClasses(); /* only once takes effect */

    rex = RuntimeLookupClass(VEXA_STR(lowerRuntimeException));
    printf("lookup runtimeexception: %s, size %u, %s\n", StringToCString(rex->name), rex->objectSize,
           rex->super ? "has a superclass" : "root class");
    PrintProperties(rex);
    printf("second lookup gives the same definition: %s\n",
           RuntimeLookupClass(VEXA_STR(lowerRuntimeException)) == rex ? "yes" : "no");
    cursor = RuntimeLookupClass(VEXA_STR(upperObjectCursor));
    printf("lookup OBJECTCURSOR: %s with event %s\n", StringToCString(cursor->name),
           StringToCString(cursor->events[0].name));
    printf("lookup NoSuchClass: %s\n", RuntimeLookupClass(VEXA_STR(unknownClass)) ? "found" : "null");

    /* DiskError: RuntimeException's two properties, one event, one property. */
    cls = RuntimeNewClass(rex, 0, 0, 1, 0, 3);
    cls->name = RuntimeLockString(VEXA_STR(diskErrorName));
    cls->objectSize = sizeof(DiskErrorObject);
    cls->events[0].name = RuntimeLockString(VEXA_STR(fullEvent));
    cls->properties[2].name = RuntimeLockString(VEXA_STR(levelName));
    cls->properties[2].signature = RuntimeLockString(VEXA_STR(levelSignature));
    cls->properties[2].fieldOffset = 36;
    cls->properties[2].setter = (void *)LevelSetter;
    printf("new class %s: head of class list %s, superclass %s\n", StringToCString(cls->name),
           RuntimeGetClassList() == cls ? "yes" : "no", StringToCString(cls->super->name));
    PrintProperties(cls);

    a = RuntimeNewObject(cls);
    b = RuntimeNewObject(cls);
    RuntimeInstallInstanceEventHandler(a, VEXA_STR(noSuchEvent), (void *)OnFull);
    printf("after an unknown event name: a %s\n", a->eventSlots == cls->events ? "shares" : "owns");
    RuntimeInstallInstanceEventHandler(a, VEXA_STR(fullLower), (void *)OnFull);
    printf("after installing Full on a: a %s, b %s\n", a->eventSlots == cls->events ? "shares" : "owns",
           b->eventSlots == cls->events ? "shares" : "owns");
    RaiseFull("a.Full(95)", a, 95);
    RaiseFull("b.Full(95)", b, 95);
    RuntimeInstallInstanceEventHandler(a, VEXA_STR(fullEvent), (void *)OnFullReplaced);
    RaiseFull("a.Full(50)", a, 50);

    data = VEXABuildString(massData, sizeof massData - 1);
    RuntimeMassPropertySetter(a, data);
    RuntimeUnlockString(data);
    ea = (DiskErrorObject *)a;
    text = stringGetter(a, 28);
    printf("after mass data: Message \"%s\", ErrorNumber %d, level field %d\n", StringToCString(text),
           intGetter(a, 24), ea->level);
    RuntimeUnlockString(text);
    printf("ErrorNumber through RuntimeGenericGetter: %d\n",
           (int32_t)RuntimeGenericGetter((void *)intGetter, (uint32_t)a, 24, 0));

    data = VEXABuildString(massDataUnknown, sizeof massDataUnknown - 1);
    RuntimeMassPropertySetter(a, data);
    RuntimeUnlockString(data);
    printf("level field after the unknown property: %d\n", ea->level);

    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
    RuntimeDestroyClass(cls);
    printf("destroyed: head of class list %s\n", RuntimeGetClassList() == cls ? "still DiskError" : "moved on");
}
