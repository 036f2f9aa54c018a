/* Object lifetime and type checks as compiled code sees them: classes made
 * with RuntimeNewClass, their initializers, destructors and finalizers,
 * vtables, reference counts, casts, interfaces, weak references, delegates
 * and the debugger's enumeration. */
#include <stddef.h>

#include "vexa.h"

/* Each C library routine is declared here by hand and bound to msvcrt.dll with VEXA_LIBRARY. Only
   ShowMemoryUsed uses malloc and free. */
int printf(const char *format, ...);
void *malloc(size_t size);
void free(void *block);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", malloc);
VEXA_LIBRARY("msvcrt.dll", free);

/* main XORs this with the dog's address and compares the result with the debugger's ID for the
   object at index 1. The check therefore passes only if that entry is the dog. */
#define ID_MASK 0x971558u

/*   Animal <- Dog, Cat   Noisy <- Speaker (interfaces; Dog implements Speaker)
 *   Kennel: its finalizer drops the dog it holds
 *   WeakRef: header, next, prev, target */
static VexaClassDefinition *Animal, *Dog, *Cat, *Noisy, *Speaker, *Kennel, *WeakRef;

/* The image format cannot hold pointer tables in initialised data, so the
 * interface's method table is filled at run time. */
static void *dogSpeakerTable[1];

/* Names of the classes made here, to find them in the class list. */
#define MAX_CLASSES 8
/* NewClass appends each name pointer, so the seven classes leave ourCount at 7, one under
   MAX_CLASSES. ListedOfOurs compares these pointers, not their text. */
static VexaString *ourNames[MAX_CLASSES];
static int32_t ourCount;

/* Animal, Dog and Cat instances share this layout. The header comes first, so a VexaObject pointer
   can be cast to AnimalObject, and offsetof(legs) becomes the Legs property's fieldOffset. */
typedef struct {
    VexaObject header;
    int32_t legs;
} AnimalObject;

/* dog holds the one reference to a Dog that main creates. KennelFinal releases it, so a finalizer
   that releases another object is exercised. */
typedef struct {
    VexaObject header;
    VexaObject *dog;
} KennelObject;

/* Only DogDtor sets this, in keeping mode. main later unlocks keeper once more. */
static VexaObject *keeper;  /* where a destructor may put its object */
static int keepInDestructor;
/* This is taken after the classes are made, so every "listed" figure counts only objects created
   by this test. */
static int objectsBefore;

VEXA_STRING(animalName, "Animal");
VEXA_STRING(dogName, "Dog");
VEXA_STRING(catName, "Cat");
VEXA_STRING(kennelName, "Kennel");
VEXA_STRING(weakRefName, "WeakRef");
VEXA_STRING(noisyName, "Noisy");
VEXA_STRING(speakerName, "Speaker");
VEXA_STRING(describeName, "Describe");
VEXA_STRING(describeSig, "()");
VEXA_STRING(speakName, "Speak");
VEXA_STRING(speakSig, "(Integer) As Integer");
VEXA_STRING(legsName, "Legs");
VEXA_STRING(legsSig, "i4");
VEXA_STRING(barkedName, "Barked");
VEXA_STRING(sigBark, "(String) As Integer");
VEXA_STRING(sigBarkOtherCase, "(STRING) as integer");
VEXA_STRING(sigOther, "()");

/* Prints legs as it stands when it runs, so the output shows whether DogInit has already stored 4. */
static void AnimalInit(VexaObject *o) { printf("  Animal.init: legs %d\n", ((AnimalObject *)o)->legs); }
static void DogInit(VexaObject *o) {
    ((AnimalObject *)o)->legs = 4;
    printf("  Dog.init\n");
}
static void AnimalDtor(VexaObject *o) { printf("  Animal.dtor\n"); }
/* In keeping mode the destructor takes a fresh reference and stores the object in keeper. main
   then prints whether the dog is kept and its count after the unlock that ran this. */
static void DogDtor(VexaObject *o) {
    if (keepInDestructor) {
        printf("  Dog.dtor keeps the dog\n");
        RuntimeLockObject(o);
        keeper = o;
    } else {
        printf("  Dog.dtor\n");
    }
}
/* Prints the listed object count while an object is being finalized, relative to objectsBefore. */
static void AnimalFinal(VexaObject *o) {
    printf("  Animal.final, objects listed: %d\n", RuntimeDebugObjectCount() - objectsBefore);
}
static void DogFinal(VexaObject *o) { printf("  Dog.final\n"); }
/* The begins and ends lines bracket the release of the kennel's dog. Any output from that dog's
   destructor or finalizer shows between them. */
static void KennelFinal(VexaObject *o) {
    printf("  Kennel.final begins\n");
    RuntimeUnlockObject(((KennelObject *)o)->dog);
    printf("  Kennel.final ends\n");
}

static void AnimalDescribe(VexaObject *self) { printf("  Animal.Describe\n"); }
static void DogDescribe(VexaObject *self) { printf("  Dog.Describe: %d legs\n", ((AnimalObject *)self)->legs); }

/* This is Speaker method 0 for Dog, reached through dogSpeakerTable. With legs at 4, speak(dog, 3)
   gives 4 * 3 = 12. */
int32_t DogSpeak(VexaObject *self, int32_t times) {
    return ((AnimalObject *)self)->legs * times;
}
int32_t DogBark(VexaObject *self, VexaString *text) { return 0; }
/* Only the address is passed to RuntimeCreateDelegate. No delegate is invoked in this file. */
static void DelegateInvoker(void) {}

/* What compiled code does first for every class: the record, with the
 * superclass's entries copied in, and its name held by the record. */
static VexaClassDefinition *NewClass(VexaClassDefinition *super, VexaString *name, uint32_t size,
                                     int32_t methods, int32_t interfaces, int32_t events,
                                     int32_t properties) {
    /* The counts size the tables that MakeClasses then fills by index. For example, Dog gets one
       slot each for methods, interfaces, events and properties, and Noisy gets none. */
    VexaClassDefinition *c = RuntimeNewClass(super, methods, interfaces, events, 0, properties);
    c->name = RuntimeLockString(name);
    c->objectSize = size;
    ourNames[ourCount++] = name;
    return c;
}

/* Both strings are locked so the entry holds its own references. code may be 0, as for Speaker's
   Speak, whose implementation comes from a class's interface table instead. */
static void SetMethod(VexaMethodEntry *m, VexaString *name, VexaString *signature, void *code) {
    m->name = RuntimeLockString(name);
    m->signature = RuntimeLockString(signature);
    m->implementation = code;
}

/* By name only: destroyed records must not be read. */
static int32_t ListedOfOurs(void) {
    /* Follows next through the runtime's class list and counts records whose name pointer matches
       a saved one. main calls it once after MakeClasses and once after the classes are destroyed. */
    int32_t n = 0, i;
    VexaClassDefinition *c;
    for (c = RuntimeGetClassList(); c; c = c->next)
        for (i = 0; i < ourCount; ++i)
            if (c->name == ourNames[i]) ++n;
    return n;
}

/* Superclasses are made before their subclasses, and Speaker before Dog's interface entry points
   at it. */
static void MakeClasses(void) {
    Animal = NewClass(0, VEXA_STR(animalName), sizeof(AnimalObject), 1, 0, 0, 1);
    Animal->initializer = AnimalInit;
    Animal->destructor = AnimalDtor;
    Animal->finalizer = AnimalFinal;
    SetMethod(&Animal->methods[0], VEXA_STR(describeName), VEXA_STR(describeSig), (void *)AnimalDescribe);
    /* Slot 0 of each class's own one-slot vtable is Describe, which main calls through
       dog->vtable. */
    Animal->vtable = RuntimeNewVtable(1);
    Animal->vtable[0] = (void *)AnimalDescribe;
    Animal->properties[0].name = RuntimeLockString(VEXA_STR(legsName));
    Animal->properties[0].signature = RuntimeLockString(VEXA_STR(legsSig));
    Animal->properties[0].fieldOffset = offsetof(AnimalObject, legs);
    /* main calls this getter with the object and fieldOffset, so it reads the int32 at legs. */
    Animal->properties[0].getter = (void *)intGetter;
    Animal->properties[0].setter = (void *)intSetter;

    /* Noisy is Speaker's superclass, so main can ask whether an object that implements Speaker
       also counts as Noisy. */
    Noisy = NewClass(0, VEXA_STR(noisyName), 0, 0, 0, 0, 0);
    Noisy->isAnInterface = 1;
    Speaker = NewClass(Noisy, VEXA_STR(speakerName), 0, 1, 0, 0, 0);
    Speaker->isAnInterface = 1;
    SetMethod(&Speaker->methods[0], VEXA_STR(speakName), VEXA_STR(speakSig), 0);

    /* Describe and Legs come from Animal; Dog overrides Describe. */
    Dog = NewClass(Animal, VEXA_STR(dogName), sizeof(AnimalObject), 1, 1, 1, 1);
    Dog->initializer = DogInit;
    Dog->destructor = DogDtor;
    Dog->finalizer = DogFinal;
    /* Only the implementation is replaced; the name and signature of Describe are not touched. */
    Dog->methods[0].implementation = (void *)DogDescribe;
    Dog->vtable = RuntimeNewVtable(1);
    Dog->vtable[0] = (void *)DogDescribe;
    /* The static table is filled before Dog's interface entry points at it. main calls slot 0 of
       the table that RuntimeLookupInterfaceVtable returns. */
    dogSpeakerTable[0] = (void *)DogSpeak;
    Dog->interfaces[0].iface = Speaker;
    Dog->interfaces[0].methodCount = 1;
    Dog->interfaces[0].methods = dogSpeakerTable;
    Dog->events[0].name = RuntimeLockString(VEXA_STR(barkedName));

    Cat = NewClass(Animal, VEXA_STR(catName), sizeof(AnimalObject), 1, 0, 0, 1);
    Cat->vtable = RuntimeNewVtable(1);
    /* Cat does not override: its slot 0 is Animal's Describe. */
    Cat->vtable[0] = Animal->vtable[0];

    Kennel = NewClass(0, VEXA_STR(kennelName), sizeof(KennelObject), 0, 0, 0, 0);
    Kennel->finalizer = KennelFinal;
    WeakRef = NewClass(0, VEXA_STR(weakRefName), 36, 0, 0, 0, 0);
}

static const char *Yes(int32_t flag) { return flag ? "yes" : "no"; }

/* The memory figure follows what the process touches: up by about a 32 MB
 * block once every page of it is written, down again once it is freed (a
 * quarter of the block left as margin for anything else going on). */
#define BLOCK_SIZE (32u << 20)
/* The margin is 8 MB. Growth counts if usage rose by at least 32 - 8 = 24 MB, and the release
   counts if it fell back by as much. */
#define BLOCK_MARGIN (BLOCK_SIZE / 4)
/* Only yes or no is printed, never the figures, so the output does not depend on how much memory
   the process uses. */
static void ShowMemoryUsed(void) {
    uint32_t before = RuntimeDebugMemoryUsed(), grown, after, i;
    volatile char *block = (volatile char *)malloc(BLOCK_SIZE);
    if (!block) {
        printf("  no 32 MB block\n");
        return;
    }
    /* One write per 4096-byte page touches every page of the block. volatile keeps the writes. */
    for (i = 0; i < BLOCK_SIZE; i += 4096) block[i] = 1;
    grown = RuntimeDebugMemoryUsed();
    free((void *)block);
    after = RuntimeDebugMemoryUsed();
    printf("  memory used: some %s, up with a 32 MB block %s, down after freeing it %s\n", Yes(before > 0),
           Yes(grown >= before + BLOCK_SIZE - BLOCK_MARGIN), Yes(after + BLOCK_SIZE - BLOCK_MARGIN <= grown));
}

/* The class name string is unlocked after printing. The ID is shown only as set or 0, because main
   derives its value from the object's address. */
static void PrintClassAt(int32_t index) {
    VexaString *name = RuntimeDebugObjectClass(index);
    printf("  [%d] %s refs %d id %s\n", index, StringToCString(name), RuntimeDebugObjectRefs(index),
           RuntimeDebugObjectID(index) != 0 ? "set" : "0");
    RuntimeUnlockString(name);
}

/* objectsBefore is taken after MakeClasses. The dog stays alive through the counting, casts,
   interfaces, delegates, weak reference and debugger view. It is then unlocked with
   keepInDestructor set, released again through keeper, and only then is the weak reference
   resolved a second time. The static fixed object starts with every field zero and only its class
   set, and main prints what one lock and two unlocks leave in refCount. Dog and Cat are destroyed
   before Animal, and Speaker before Noisy. */
VEXA_MAIN {
    MakeClasses();
    printf("classes made, in the class list: %d\n", ListedOfOurs());
    objectsBefore = RuntimeDebugObjectCount();

    printf("create a dog:\n");
    VexaObject *dog = RuntimeNewObject(Dog);
    printf("  refs %d, class %s, legs %d, listed %d\n", dog->refCount,
           RuntimeClassOf(dog) == Dog ? "Dog" : "?", ((AnimalObject *)dog)->legs,
           RuntimeDebugObjectCount() - objectsBefore);
    ((void (*)(VexaObject *))((void **)dog->vtable)[0])(dog);
    printf("  Legs through the inherited property: %d\n",
           ((int32_t (*)(VexaObject *, uint32_t))Dog->properties[0].getter)(dog, Dog->properties[0].fieldOffset));

    printf("counting:\n");
    RuntimeLockObject(dog);
    printf("  after lock %d\n", dog->refCount);
    RuntimeUnlockObject(dog);
    printf("  after unlock %d\n", dog->refCount);
    RuntimeLockUnlockObjects(dog, dog);
    printf("  after dog = dog %d\n", dog->refCount);

    printf("isa: Dog %s, Animal %s, Cat %s, Speaker %s, Noisy %s\n", Yes(RuntimeObjectIsa(dog, Dog)),
           Yes(RuntimeObjectIsa(dog, Animal)), Yes(RuntimeObjectIsa(dog, Cat)),
           Yes(RuntimeObjectIsa(dog, Speaker)), Yes(RuntimeObjectIsa(dog, Noisy)));

    printf("casts:\n");
    VexaObject *asAnimal = RuntimeCheckCast(dog, Animal);
    printf("  to Animal: %s, refs %d\n", asAnimal == dog ? "same object" : "?", dog->refCount);
    RuntimeUnlockObject(asAnimal);
    printf("  to Cat: %s\n", RuntimeCheckCast(dog, Cat) ? "object" : "nil");
    printf("  nil to Cat: %s\n", RuntimeCheckCast(0, Cat) ? "object" : "nil");

    printf("interfaces:\n");
    void **table = RuntimeLookupInterfaceVtable(dog, Speaker);
    int32_t (*speak)(VexaObject *, int32_t) = (int32_t (*)(VexaObject *, int32_t))table[0];
    printf("  Speaker method 0 answers %d\n", speak(dog, 3));
    printf("  Noisy table: %s\n", RuntimeLookupInterfaceVtable(dog, Noisy) ? "found" : "nil");

    printf("delegates:\n");
    VexaObject *d1 = RuntimeCreateDelegate((void *)DelegateInvoker, (void *)DogBark, dog, VEXA_STR(sigBark));
    VexaObject *d2 = RuntimeCreateDelegate((void *)DelegateInvoker, (void *)DogBark, dog, VEXA_STR(sigBark));
    VexaString *targetName = DelegateTargetGetter(d1);
    printf("  target %s, dog refs %d\n", StringToCString(targetName), dog->refCount);
    RuntimeUnlockString(targetName);
    printf("  equal %d\n", RuntimeCompareDelegates(d1, d2));
    VexaObject *cast = RuntimeCheckDelegateCast(d1, VEXA_STR(sigBarkOtherCase));
    printf("  cast with the same signature: %s\n", cast == d1 ? "same delegate" : "?");
    RuntimeUnlockObject(cast);
    printf("  cast with another signature: %s\n", RuntimeCheckDelegateCast(d1, VEXA_STR(sigOther)) ? "delegate" : "nil");
    RuntimeUnlockObject(d1);
    RuntimeUnlockObject(d2);
    printf("  dog refs %d\n", dog->refCount);

    printf("weak reference:\n");
    VexaObject *weak = RuntimeNewObject(WeakRef);
    RegisterWeakRef(weak, dog);
    VexaObject *strong = ResolveWeakRef(weak);
    printf("  resolves to the dog: %s, refs %d\n", Yes(strong == dog), dog->refCount);
    RuntimeUnlockObject(strong);

    printf("debugger view:\n");
    printf("  listed %d\n", RuntimeDebugObjectCount() - objectsBefore);
    PrintClassAt(0);
    PrintClassAt(1);
    PrintClassAt(0);
    printf("  id of [1] is the dog: %s\n", Yes(RuntimeDebugObjectID(1) == ((uint32_t)dog ^ ID_MASK)));
    printf("  past the end: %u\n", RuntimeDebugObjectID(RuntimeDebugObjectCount()));
    ShowMemoryUsed();

    printf("a destructor keeps the dog:\n");
    keepInDestructor = 1;
    RuntimeUnlockObject(dog);
    printf("  kept %s, refs %d\n", Yes(keeper == dog), dog->refCount);
    keepInDestructor = 0;
    printf("released again:\n");
    RuntimeUnlockObject(keeper);
    strong = ResolveWeakRef(weak);
    printf("  weak reference now %s\n", strong ? "object" : "nil");
    RuntimeUnlockObject(weak);

    printf("a kennel drops its dog while finalised:\n");
    VexaObject *kennel = RuntimeNewObject(Kennel);
    ((KennelObject *)kennel)->dog = RuntimeNewObject(Dog);
    RuntimeUnlockObject(kennel);
    printf("  listed %d\n", RuntimeDebugObjectCount() - objectsBefore);

    printf("an uncounted object:\n");
    static AnimalObject fixed;
    fixed.header.classDefinition = Dog;
    RuntimeLockObject(&fixed.header);
    RuntimeUnlockObject(&fixed.header);
    RuntimeUnlockObject(&fixed.header);
    printf("  refs %d, never released\n", fixed.header.refCount);

    printf("exchange: ");
    VexaObject *slot = &fixed.header, *out = 0;
    RuntimeExchangeSelfAndMeObj(&slot, &out, 0);
    printf("%s\n", out == &fixed.header && slot == 0 ? "swapped" : "wrong");

    printf("no class: %s\n", RuntimeNewObject(0) ? "object" : "nil");

    RuntimeDestroyClass(Dog);
    RuntimeDestroyClass(Cat);
    RuntimeDestroyClass(Animal);
    RuntimeDestroyClass(Kennel);
    RuntimeDestroyClass(WeakRef);
    RuntimeDestroyClass(Speaker);
    RuntimeDestroyClass(Noisy);
    printf("classes destroyed, left in the class list: %d\n", ListedOfOurs());
}
