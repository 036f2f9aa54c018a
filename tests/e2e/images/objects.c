/* Object lifetime and type checks as compiled code sees them: classes whose
 * records the image fills in itself, their initializers, destructors and
 * finalizers, reference counts, casts, interfaces, weak references,
 * delegates and the debugger's enumeration. */
#include "vexa.h"

int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

#define ID_MASK 0x971558u

/*   Animal <- Dog        Noisy <- Speaker (interfaces)
 *   Cat                  Kennel: its finalizer drops the dog it holds
 *   WeakRef: header, next, prev, target */
typedef struct {
    VexaClassDefinition def;
    VexaInterfaceEntry entries[1];
} ClassWithInterface;

static VexaClassDefinition Animal, Cat, Noisy, Speaker, Kennel, WeakRef;
static ClassWithInterface Dog;
static void *dogSpeakerTable[1];

typedef struct {
    VexaObject header;
    int32_t legs;
    const char *name;
} DogObject;

typedef struct {
    VexaObject header;
    VexaObject *dog;
} KennelObject;

static VexaObject *keeper;  /* where a destructor may put its object */
static int keepInDestructor;
static int objectsBefore;

VEXA_STRING(sigBark, "(String) As Integer");
VEXA_STRING(sigBarkOtherCase, "(STRING) as integer");
VEXA_STRING(sigOther, "()");

static void AnimalInit(VexaObject *o) { printf("  Animal.init: legs %d\n", ((DogObject *)o)->legs); }
static void DogInit(VexaObject *o) {
    ((DogObject *)o)->legs = 4;
    printf("  Dog.init\n");
}
static void AnimalDtor(VexaObject *o) { printf("  Animal.dtor\n"); }
static void DogDtor(VexaObject *o) {
    if (keepInDestructor) {
        printf("  Dog.dtor keeps the dog\n");
        RuntimeLockObject(o);
        keeper = o;
    } else {
        printf("  Dog.dtor\n");
    }
}
static void AnimalFinal(VexaObject *o) {
    printf("  Animal.final, objects listed: %d\n", RuntimeDebugObjectCount() - objectsBefore);
}
static void DogFinal(VexaObject *o) { printf("  Dog.final\n"); }
static void KennelFinal(VexaObject *o) {
    printf("  Kennel.final begins\n");
    RuntimeUnlockObject(((KennelObject *)o)->dog);
    printf("  Kennel.final ends\n");
}

int32_t DogSpeak(VexaObject *self, int32_t times) {
    return ((DogObject *)self)->legs * times;
}
int32_t DogBark(VexaObject *self, VexaString *text) { return 0; }
static void DelegateInvoker(void) {}

static void Setup(VexaClassDefinition *c, const char *name, uint32_t size, VexaClassDefinition *super) {
    c->name = StringFromCString(name);
    c->objectSize = size;
    c->super = super;
}

static const char *Yes(int32_t flag) { return flag ? "yes" : "no"; }

static void PrintClassAt(int32_t index) {
    VexaString *name = RuntimeDebugObjectClass(index);
    printf("  [%d] %s refs %d id %s\n", index, StringToCString(name), RuntimeDebugObjectRefs(index),
           RuntimeDebugObjectID(index) != 0 ? "set" : "0");
    RuntimeUnlockString(name);
}

VEXA_MAIN {
    Setup(&Animal, "Animal", 24, 0);
    Animal.initializer = AnimalInit;
    Animal.destructor = AnimalDtor;
    Animal.finalizer = AnimalFinal;
    Setup(&Dog.def, "Dog", sizeof(DogObject), &Animal);
    Dog.def.initializer = DogInit;
    Dog.def.destructor = DogDtor;
    Dog.def.finalizer = DogFinal;
    Setup(&Noisy, "Noisy", 24, 0);
    Noisy.isAnInterface = 1;
    Setup(&Speaker, "Speaker", 24, &Noisy);
    Speaker.isAnInterface = 1;
    dogSpeakerTable[0] = (void *)DogSpeak;
    Dog.def.interfaceCount = 1;
    Dog.entries[0].iface = &Speaker;
    Dog.entries[0].methodCount = 1;
    Dog.entries[0].methods = dogSpeakerTable;
    Setup(&Cat, "Cat", 24, &Animal);
    Setup(&Kennel, "Kennel", sizeof(KennelObject), 0);
    Kennel.finalizer = KennelFinal;
    Setup(&WeakRef, "WeakRef", 36, 0);
    objectsBefore = RuntimeDebugObjectCount();

    printf("create a dog:\n");
    VexaObject *dog = RuntimeNewObject(&Dog.def);
    printf("  refs %d, class %s, legs %d, listed %d\n", dog->refCount,
           RuntimeClassOf(dog) == &Dog.def ? "Dog" : "?", ((DogObject *)dog)->legs,
           RuntimeDebugObjectCount() - objectsBefore);

    printf("counting:\n");
    RuntimeLockObject(dog);
    printf("  after lock %d\n", dog->refCount);
    RuntimeUnlockObject(dog);
    printf("  after unlock %d\n", dog->refCount);
    RuntimeLockUnlockObjects(dog, dog);
    printf("  after dog = dog %d\n", dog->refCount);

    printf("isa: Dog %s, Animal %s, Cat %s, Speaker %s, Noisy %s\n", Yes(RuntimeObjectIsa(dog, &Dog.def)),
           Yes(RuntimeObjectIsa(dog, &Animal)), Yes(RuntimeObjectIsa(dog, &Cat)),
           Yes(RuntimeObjectIsa(dog, &Speaker)), Yes(RuntimeObjectIsa(dog, &Noisy)));

    printf("casts:\n");
    VexaObject *asAnimal = RuntimeCheckCast(dog, &Animal);
    printf("  to Animal: %s, refs %d\n", asAnimal == dog ? "same object" : "?", dog->refCount);
    RuntimeUnlockObject(asAnimal);
    printf("  to Cat: %s\n", RuntimeCheckCast(dog, &Cat) ? "object" : "nil");
    printf("  nil to Cat: %s\n", RuntimeCheckCast(0, &Cat) ? "object" : "nil");

    printf("interfaces:\n");
    void **table = RuntimeLookupInterfaceVtable(dog, &Speaker);
    int32_t (*speak)(VexaObject *, int32_t) = (int32_t (*)(VexaObject *, int32_t))table[0];
    printf("  Speaker method 0 answers %d\n", speak(dog, 3));
    printf("  Noisy table: %s\n", RuntimeLookupInterfaceVtable(dog, &Noisy) ? "found" : "nil");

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
    VexaObject *weak = RuntimeNewObject(&WeakRef);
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
    printf("  memory used: %s\n", RuntimeDebugMemoryUsed() > 0 ? "some" : "none");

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
    VexaObject *kennel = RuntimeNewObject(&Kennel);
    ((KennelObject *)kennel)->dog = RuntimeNewObject(&Dog.def);
    RuntimeUnlockObject(kennel);
    printf("  listed %d\n", RuntimeDebugObjectCount() - objectsBefore);

    printf("an uncounted object:\n");
    static DogObject fixed;
    fixed.header.classDefinition = &Dog.def;
    RuntimeLockObject(&fixed.header);
    RuntimeUnlockObject(&fixed.header);
    RuntimeUnlockObject(&fixed.header);
    printf("  refs %d, never released\n", fixed.header.refCount);

    printf("exchange: ");
    VexaObject *slot = &fixed.header, *out = 0;
    RuntimeExchangeSelfAndMeObj(&slot, &out, 0);
    printf("%s\n", out == &fixed.header && slot == 0 ? "swapped" : "wrong");

    printf("no class: %s\n", RuntimeNewObject(0) ? "object" : "nil");
}
