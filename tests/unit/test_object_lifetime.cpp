// Object creation, reference counts, the two-stage release with resurrecting
// destructors and deferred finalisation, weak references and the debugger's
// object enumeration.  Classes are built by hand so every hook is ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "object/objects.h"
#include "object_test_support.h"
#include "object/objects_api.h"
#include "process/state.h"
#include "unit_support.h"
#include "strings/string_records.h"

using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;
using vexa::StringBytes;

using vexa_test::CapturedStderr;
using vexa_test::ClassPtr;

namespace {

// Builds a class definition from zeroed memory, so every hook, vtable, event table and superclass
// not set here is null. A null name leaves the class without one, which the debug-class test
// relies on. The definition is handed to ClassPtr.
ClassPtr MakeClass(const char *name, uint32_t size, VexaClassDefinition *super = nullptr) {
    auto *c = static_cast<VexaClassDefinition *>(std::calloc(1, sizeof(VexaClassDefinition)));
    c->name = name ? StringFromCString(name) : nullptr;
    c->objectSize = size;
    c->super = super;
    return ClassPtr(c);
}

// Every hook appends here in call order. The fixture clears it before each test, and the tests
// compare it against the exact expected sequence.
std::vector<std::string> gLog;

// Reads the name through the object's own class, so a hook inherited from a base class still logs
// the derived name.
std::string ClassName(VexaObject *o) { return StringBytes(RuntimeClassOf(o)->name); }

// Hooks that log "<what> <class name>", so one set serves every class.
void LogInit(VexaObject *o) { gLog.push_back("init " + ClassName(o)); }
void LogDtor(VexaObject *o) { gLog.push_back("dtor " + ClassName(o)); }
void LogFinal(VexaObject *o) { gLog.push_back("final " + ClassName(o)); }
void LogFreed(VexaObject *o) { gLog.push_back("freed " + ClassName(o)); }

// A hook that logs only its tag: which class's hook ran, whatever the
// object's own class.
template <char Tag>
void Tagged(VexaObject *) { gLog.push_back(std::string(1, Tag)); }

// Walks the live list from its head through nextLive; true only if the object is still linked in.
bool OnLiveList(VexaObject *wanted) {
    for (VexaObject *o = vexa::LiveObjects(); o; o = o->nextLive)
        if (o == wanted) return true;
    return false;
}

// A weak reference object's address is that of its header, so that address is what is compared
// while walking the registered list.
bool OnWeakList(VexaObject *wanted) {
    for (vexa::WeakReferenceObject *w = vexa::WeakReferences(); w; w = w->next)
        if (&w->header == wanted) return true;
    return false;
}

class Objects : public testing::Test {
protected:
    void SetUp() override { gLog.clear(); }
    // Clears the freed hook so that a LogFreed installed by one test cannot log into the next.
    void TearDown() override { vexa::SetObjectFreedHook(nullptr); }
};

// --- creation -------------------------------------------------------------

TEST_F(Objects, CreationFillsHeaderZeroesFieldsAndPushesAtHead) {
    // Creation copies these pointers from the class into the header, and the checks below compare
    // them by address.
    void *vtable[2] = {nullptr, nullptr};
    VexaEventSlot events[1] = {};
    ClassPtr cls = MakeClass("Thing", 64);
    cls->vtable = vtable;
    cls->events = events;
    cls->eventCount = 1;

    VexaObject *first = RuntimeNewObject(cls.get());
    VexaObject *second = RuntimeNewObject(cls.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vtable, vtable);
    EXPECT_EQ(second->classDefinition, cls.get());
    EXPECT_EQ(second->eventSlots, events);
    EXPECT_EQ(second->refCount, 1);
    auto *bytes = reinterpret_cast<unsigned char *>(second);
    // Every byte from offset 24 up to the 64-byte object size must be zero.
    for (int i = 24; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;

    // New objects go on the head of the live list, so second heads it with no predecessor and
    // links forward to first.
    EXPECT_EQ(vexa::LiveObjects(), second);
    EXPECT_EQ(second->prevLive, nullptr);
    EXPECT_EQ(second->nextLive, first);
    EXPECT_EQ(first->prevLive, second);
    EXPECT_EQ(RuntimeClassOf(second), cls.get());
    EXPECT_EQ(RuntimeClassOf(nullptr), nullptr);

    // Saved before the unlock: taking first out of the middle must join second straight to first's
    // old successor, which is null if first was the tail.
    VexaObject *afterFirst = first->nextLive;
    RuntimeUnlockObject(first);  // from the middle of the list
    EXPECT_EQ(second->nextLive, afterFirst);
    if (afterFirst) EXPECT_EQ(afterFirst->prevLive, second);
    EXPECT_FALSE(OnLiveList(first));
    EXPECT_TRUE(OnLiveList(second));
    RuntimeUnlockObject(second);
    EXPECT_FALSE(OnLiveList(second));
}

// Small objects' memory is kept for the next object of its size: a block
// given back comes out again as a fresh object (fields zeroed, header
// filled, on the live list) for sizes in and beyond the kept ones, and for
// a size that is not its class's, as an array's may be.
TEST_F(Objects, ReleasedMemoryComesBackAsAFreshObject) {
    for (uint32_t size : {24u, 30u, 32u, 64u, 65u, 200u}) {
        SCOPED_TRACE(size);
        void *vtable[1] = {nullptr};
        ClassPtr cls = MakeClass("Reused", size);
        cls->vtable = vtable;
        std::vector<VexaObject *> made;
        for (int i = 0; i < 3; ++i) {
            VexaObject *o = RuntimeNewObject(cls.get());
            ASSERT_NE(o, nullptr);
            // Fields are filled with 0xAB so that a block handed out again without clearing would
            // fail the zero check below.
            std::memset(reinterpret_cast<char *>(o) + sizeof(VexaObject), 0xAB, size - sizeof(VexaObject));
            made.push_back(o);
        }
        for (VexaObject *o : made) RuntimeUnlockObject(o);
        for (VexaObject *o : made) EXPECT_FALSE(OnLiveList(o));
        // Another class, the size given apart from it: the same blocks serve.
        ClassPtr other = MakeClass("Other", 24);
        for (int i = 0; i < 3; ++i) {
            // Allocated with a size other than the class's own 24 bytes. The header takes other's
            // definition and its null vtable, not what the block last held.
            VexaObject *o = vexa::NewObjectOfSize(other.get(), size);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->classDefinition, other.get());
            EXPECT_EQ(o->vtable, nullptr);
            EXPECT_EQ(o->refCount, 1);
            EXPECT_EQ(vexa::LiveObjects(), o);
            auto *bytes = reinterpret_cast<unsigned char *>(o);
            for (uint32_t b = sizeof(VexaObject); b < size; ++b) ASSERT_EQ(bytes[b], 0) << b;
            // The new objects replace the old entries so the unlock loop below releases them.
            made[size_t(i)] = o;
        }
        for (VexaObject *o : made) EXPECT_TRUE(OnLiveList(o));
        for (VexaObject *o : made) RuntimeUnlockObject(o);
    }
}

// Root's initializer runs before Leaf's; Middle has none and is passed over without a call.
TEST_F(Objects, InitializersRunFromTheRootDownSkippingMissingOnes) {
    ClassPtr root = MakeClass("Root", 24);
    ClassPtr middle = MakeClass("Middle", 24, root.get());  // no initializer
    ClassPtr leaf = MakeClass("Leaf", 24, middle.get());
    root->initializer = Tagged<'R'>;
    leaf->initializer = Tagged<'L'>;

    VexaObject *o = RuntimeNewObject(leaf.get());
    EXPECT_EQ(gLog, (std::vector<std::string>{"R", "L"}));
    RuntimeUnlockObject(o);
}

// A null class and a class of 0xFFFFFFF0 bytes both return null and report NilObjectException on
// stderr.
TEST_F(Objects, CreationFailures) {
    std::string err = CapturedStderr([] { EXPECT_EQ(RuntimeNewObject(nullptr), nullptr); });
    EXPECT_NE(err.find("NilObjectException"), std::string::npos) << err;

    ClassPtr huge = MakeClass("Huge", 0xFFFFFFF0u);
    err = CapturedStderr([&] { EXPECT_EQ(RuntimeNewObject(huge.get()), nullptr); });
    EXPECT_NE(err.find("NilObjectException"), std::string::npos) << err;
}

TEST_F(Objects, InstantiatingAnInterfaceIsAFailedAssertion) {
    ClassPtr iface = MakeClass("Shape", 24);
    iface->isAnInterface = 1;
    VexaObject *o = nullptr;
    // The failed assertion is printed on stdout. Whatever comes back is released afterwards, and
    // an unlock of null does nothing, as NullIsIgnored shows.
    std::string out = CapturedStdout([&] { o = RuntimeNewObject(iface.get()); });
    EXPECT_EQ(out, ExpectedAssertion("Common/Object Model/RuntimeObjectFoundation", 0, "!parent->isAnInterface"));
    RuntimeUnlockObject(o);
}

// --- reference counts -----------------------------------------------------

TEST_F(Objects, UncountedObjectIsNeverReleased) {
    // An object with a count of 0, here one on the stack, is uncounted: lock and unlock leave the
    // count alone and no destructor or finalizer runs, so it is never freed.
    ClassPtr cls = MakeClass("Static", 24);
    cls->destructor = LogDtor;
    cls->finalizer = LogFinal;
    VexaObject fixed = {};
    fixed.classDefinition = cls.get();  // refCount 0: not counted

    RuntimeLockObject(&fixed);
    EXPECT_EQ(fixed.refCount, 0);
    RuntimeUnlockObject(&fixed);
    RuntimeUnlockObject(&fixed);
    EXPECT_EQ(fixed.refCount, 0);
    RuntimeLockUnlockObjects(nullptr, &fixed);
    EXPECT_EQ(fixed.refCount, 0);
    EXPECT_TRUE(gLog.empty());
}

// Nil on either side touches nothing: no count moves, the live list stays as
// it was, nothing is released and nothing is reported or raised.
TEST_F(Objects, NullIsIgnored) {
    ClassPtr cls = MakeClass("Bystander", 24);
    cls->destructor = LogDtor;
    cls->finalizer = LogFinal;
    vexa::SetObjectFreedHook(LogFreed);
    VexaObject *bystander = RuntimeNewObject(cls.get());
    RuntimeLockObject(bystander);  // 2: a stray unlock shows without freeing it

    const struct {
        const char *what;
        void (*action)(VexaObject *);
        int32_t refsAfter;  // the bystander's count afterwards
    } cases[] = {
        {"Lock(nil)", [](VexaObject *) { RuntimeLockObject(nullptr); }, 2},
        {"Unlock(nil)", [](VexaObject *) { RuntimeUnlockObject(nullptr); }, 2},
        {"LockUnlock(nil, nil)", [](VexaObject *) { RuntimeLockUnlockObjects(nullptr, nullptr); }, 2},
        {"LockUnlock(object, nil)", [](VexaObject *o) { RuntimeLockUnlockObjects(o, nullptr); }, 3},
        {"LockUnlock(nil, object)", [](VexaObject *o) { RuntimeLockUnlockObjects(nullptr, o); }, 2},
    };
    // Head, generation and debug count are taken before each action and must be unchanged after
    // it. Only the object-and-nil case moves the count, up to 3. The nil-and-object case that
    // follows brings it back to 2, which is why two unlocks free the bystander at the end.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VexaObject *head = vexa::LiveObjects();
        uint32_t generation = vexa::LiveObjectsGeneration();
        int32_t listed = RuntimeDebugObjectCount();
        std::string err;
        std::string out = CapturedStdout([&] { err = CapturedStderr([&] { c.action(bystander); }); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        EXPECT_EQ(bystander->refCount, c.refsAfter);
        EXPECT_EQ(vexa::LiveObjects(), head);
        EXPECT_EQ(vexa::LiveObjectsGeneration(), generation);
        EXPECT_EQ(RuntimeDebugObjectCount(), listed);
        EXPECT_TRUE(gLog.empty());
    }
    EXPECT_TRUE(OnLiveList(bystander));
    RuntimeUnlockObject(bystander);
    RuntimeUnlockObject(bystander);
    // The last unlock runs the destructor, then the finalizer, then the freed hook.
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor Bystander", "final Bystander", "freed Bystander"}));
}

// RuntimeLockUnlockObjects(new, old) locks the first and unlocks the second, the way an assignment
// replaces what a variable holds.
TEST_F(Objects, LockUnlockAsAssignment) {
    ClassPtr cls = MakeClass("Box", 24);
    cls->destructor = LogDtor;
    VexaObject *a = RuntimeNewObject(cls.get());
    VexaObject *b = RuntimeNewObject(cls.get());

    RuntimeLockUnlockObjects(a, a);  // x = x must not pass through zero
    EXPECT_EQ(a->refCount, 1);
    EXPECT_TRUE(gLog.empty());

    RuntimeLockObject(a);
    EXPECT_EQ(a->refCount, 2);
    // b gains the reference that a loses: a drops from 2 to 1 and b rises from 1 to 2.
    RuntimeLockUnlockObjects(b, a);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 2);

    // The count goes from 2 to 1 here and from 1 to 0 on the next call, so the destructor runs
    // once and b leaves the live list.
    RuntimeLockUnlockObjects(nullptr, b);
    RuntimeLockUnlockObjects(nullptr, b);  // b's last reference
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor Box"}));
    EXPECT_FALSE(OnLiveList(b));
    RuntimeUnlockObject(a);
}

// --- release --------------------------------------------------------------

TEST_F(Objects, ReleaseRunsDestructorsThenFinalizersFromTheLeafUp) {
    // All destructors run leaf first, then all finalizers leaf first, and only then is the memory
    // given to the freed hook: d, b, D, B.
    ClassPtr base = MakeClass("Base", 24);
    ClassPtr derived = MakeClass("Derived", 32, base.get());
    base->destructor = Tagged<'b'>;
    derived->destructor = Tagged<'d'>;
    base->finalizer = Tagged<'B'>;
    derived->finalizer = Tagged<'D'>;
    vexa::SetObjectFreedHook(LogFreed);

    VexaObject *o = RuntimeNewObject(derived.get());
    RuntimeUnlockObject(o);
    EXPECT_EQ(gLog, (std::vector<std::string>{"d", "b", "D", "B", "freed Derived"}));
}

VexaObject *gKept;
bool gResurrect;

// When gResurrect is set, takes a new reference from inside the destructor and keeps the object in
// gKept.
void ResurrectingDtor(VexaObject *o) {
    gLog.push_back("dtor " + ClassName(o));
    if (gResurrect) {
        RuntimeLockObject(o);
        gKept = o;
    }
}

TEST_F(Objects, DestructorThatKeepsTheObjectStopsTheRelease) {
    ClassPtr base = MakeClass("Base", 24);
    ClassPtr derived = MakeClass("Derived", 24, base.get());
    base->destructor = Tagged<'b'>;
    derived->destructor = ResurrectingDtor;
    base->finalizer = Tagged<'B'>;
    derived->finalizer = Tagged<'D'>;

    gResurrect = true;
    VexaObject *o = RuntimeNewObject(derived.get());
    // The destructor brings the count back to 1, so the release stops at once. The base destructor
    // and every finalizer are skipped, and the object stays on the live list.
    RuntimeUnlockObject(o);
    EXPECT_EQ(gKept, o);
    EXPECT_EQ(o->refCount, 1);
    EXPECT_TRUE(OnLiveList(o));
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor Derived"}));

    // The next release starts over from the most derived class.
    gLog.clear();
    gResurrect = false;
    RuntimeUnlockObject(gKept);
    // This time the derived destructor keeps nothing, so the base destructor follows, then both
    // finalizers.
    EXPECT_EQ(gLog, (std::vector<std::string>{"dtor Derived", "b", "D", "B"}));
    EXPECT_FALSE(OnLiveList(o));
    gKept = nullptr;
}

// Objects that a finalizer drops the last reference to, in order.
std::vector<VexaObject *> gDroppedByHolder;
std::vector<VexaObject *> gDroppedByMiddle;

// Logs its start, unlocks every object in its list, clears the list and logs its end. The log
// therefore shows which parts of a release inside a finalizer happen at once and which wait.
template <std::vector<VexaObject *> *Dropped>
void DroppingFinal(VexaObject *o) {
    gLog.push_back("final " + ClassName(o) + " begins");
    for (VexaObject *held : *Dropped) RuntimeUnlockObject(held);
    Dropped->clear();
    gLog.push_back("final " + ClassName(o) + " ends");
}

TEST_F(Objects, ReleasesFromAFinalizerAreFinalisedAfterwardsNewestFirst) {
    ClassPtr holder = MakeClass("Holder", 24);
    holder->finalizer = DroppingFinal<&gDroppedByHolder>;
    ClassPtr first = MakeClass("First", 24);
    ClassPtr second = MakeClass("Second", 24);
    for (VexaClassDefinition *c : {first.get(), second.get()}) {
        c->destructor = LogDtor;
        c->finalizer = LogFinal;
    }
    vexa::SetObjectFreedHook(LogFreed);

    VexaObject *h = RuntimeNewObject(holder.get());
    gDroppedByHolder = {RuntimeNewObject(first.get()), RuntimeNewObject(second.get())};
    RuntimeUnlockObject(h);

    // Objects whose last reference a finalizer drops run their destructors at once, inside it.
    // Their finalizers and freeing wait until the holder is freed, and then the newest dropped
    // runs first: Second before First.
    EXPECT_EQ(gLog, (std::vector<std::string>{
                        "final Holder begins", "dtor First", "dtor Second", "final Holder ends",
                        "freed Holder", "final Second", "freed Second", "final First", "freed First"}));
}

TEST_F(Objects, DeferredFinalizerMayDeferMore) {
    ClassPtr holder = MakeClass("Holder", 24);
    ClassPtr middle = MakeClass("Middle", 24);
    ClassPtr last = MakeClass("Last", 24);
    holder->finalizer = DroppingFinal<&gDroppedByHolder>;
    middle->finalizer = DroppingFinal<&gDroppedByMiddle>;
    last->destructor = LogDtor;
    last->finalizer = LogFinal;
    vexa::SetObjectFreedHook(LogFreed);

    VexaObject *h = RuntimeNewObject(holder.get());
    gDroppedByHolder = {RuntimeNewObject(middle.get())};
    gDroppedByMiddle = {RuntimeNewObject(last.get())};
    RuntimeUnlockObject(h);
    // A deferred finalizer that drops a reference defers again: Last's destructor runs inside
    // Middle's finalizer, and Last is finalised only after Middle is freed.
    EXPECT_EQ(gLog, (std::vector<std::string>{"final Holder begins", "final Holder ends", "freed Holder",
                                              "final Middle begins", "dtor Last", "final Middle ends",
                                              "freed Middle", "final Last", "freed Last"}));
}

TEST_F(Objects, PrivateEventTableIsReleasedWithTheObject) {
    VexaEventSlot classSlots[2] = {{nullptr, StringFromCString("Opened")}, {nullptr, StringFromCString("Closed")}};
    ClassPtr cls = MakeClass("Door", 24);
    cls->events = classSlots;
    cls->eventCount = 2;

    VexaObject *shared = RuntimeNewObject(cls.get());
    RuntimeUnlockObject(shared);  // the class's own table stays untouched
    EXPECT_EQ(classSlots[0].name->refCount, 1);

    VexaObject *o = RuntimeNewObject(cls.get());
    auto *copy = static_cast<VexaEventSlot *>(std::malloc(sizeof classSlots));
    // The object gets its own copy of the table with each name locked once more, so the names
    // reach a count of 2.
    for (int i = 0; i < 2; ++i) copy[i] = {nullptr, RuntimeLockString(classSlots[i].name)};
    o->eventSlots = copy;
    EXPECT_EQ(classSlots[1].name->refCount, 2);
    // Because the object's table is not the class's, releasing the object unlocks each copied
    // name, bringing both back to 1.
    RuntimeUnlockObject(o);
    EXPECT_EQ(classSlots[0].name->refCount, 1);
    EXPECT_EQ(classSlots[1].name->refCount, 1);

    // The test drops the references it took when it created the names.
    for (VexaEventSlot &s : classSlots) RuntimeUnlockString(s.name);
}

// --- weak references --------------------------------------------------------

class WeakReferences : public Objects {
protected:
    // Sized to WeakReferenceObject so each weak object can be read through that struct, as
    // TargetOf does.
    ClassPtr weakClass = MakeClass("WeakRef", sizeof(vexa::WeakReferenceObject));
    ClassPtr targetClass = MakeClass("Target", 24);

    VexaObject *NewWeak() { return RuntimeNewObject(weakClass.get()); }
    VexaObject *NewTarget() { return RuntimeNewObject(targetClass.get()); }
    static VexaObject *TargetOf(VexaObject *weak) {
        return reinterpret_cast<vexa::WeakReferenceObject *>(weak)->target;
    }
};

// Registering adds no count. Resolve hands back the target with one more reference (1 to 2), which
// the caller must unlock. Once the target is freed, the weak reference is cleared and unlisted,
// and Resolve answers null.
TEST_F(WeakReferences, ResolveAddsAReferenceUntilTheTargetIsFreed) {
    VexaObject *target = NewTarget();
    VexaObject *weak = NewWeak();
    RegisterWeakRef(weak, target);
    EXPECT_EQ(TargetOf(weak), target);
    EXPECT_EQ(target->refCount, 1) << "a weak reference does not count";
    EXPECT_TRUE(OnWeakList(weak));

    VexaObject *strong = ResolveWeakRef(weak);
    EXPECT_EQ(strong, target);
    EXPECT_EQ(target->refCount, 2);
    RuntimeUnlockObject(strong);

    RuntimeUnlockObject(target);
    EXPECT_EQ(ResolveWeakRef(weak), nullptr);
    EXPECT_FALSE(OnWeakList(weak));
    RuntimeUnlockObject(weak);
}

TEST_F(WeakReferences, FreeingATargetClearsOnlyItsReferences) {
    VexaObject *t1 = NewTarget();
    VexaObject *t2 = NewTarget();
    VexaObject *w[3] = {NewWeak(), NewWeak(), NewWeak()};
    RegisterWeakRef(w[0], t1);
    RegisterWeakRef(w[1], t2);
    RegisterWeakRef(w[2], t1);  // head, then one in the middle of the list

    // Freeing t1 clears and unlinks w[0] and w[2] only; w[1] still points at t2 and stays listed.
    RuntimeUnlockObject(t1);
    EXPECT_EQ(TargetOf(w[0]), nullptr);
    EXPECT_EQ(TargetOf(w[2]), nullptr);
    EXPECT_EQ(TargetOf(w[1]), t2);
    EXPECT_FALSE(OnWeakList(w[0]));
    EXPECT_FALSE(OnWeakList(w[2]));
    EXPECT_TRUE(OnWeakList(w[1]));

    RuntimeUnlockObject(t2);
    EXPECT_FALSE(OnWeakList(w[1]));
    // The weak objects themselves are released last; by now none of them is registered.
    for (VexaObject *o : w) RuntimeUnlockObject(o);
}

TEST_F(WeakReferences, RegistrationEdgeCases) {
    VexaObject *target = NewTarget();
    VexaObject *other = NewTarget();
    VexaObject *a = NewWeak();
    VexaObject *b = NewWeak();

    RegisterWeakRef(a, nullptr);  // nothing
    EXPECT_FALSE(OnWeakList(a));
    UnregisterWeakRef(a);  // not registered: nothing
    EXPECT_FALSE(OnWeakList(a));

    RegisterWeakRef(a, target);
    RegisterWeakRef(b, target);
    UnregisterWeakRef(b);  // the head
    EXPECT_EQ(TargetOf(b), nullptr);
    EXPECT_FALSE(OnWeakList(b));
    EXPECT_TRUE(OnWeakList(a));

    RegisterWeakRef(a, other);  // again: retargeted, on the list once
    int times = 0;
    // Counts the list entries for a, which must be one after re-registering.
    for (vexa::WeakReferenceObject *w = vexa::WeakReferences(); w; w = w->next) times += &w->header == a;
    EXPECT_EQ(times, 1);
    EXPECT_EQ(TargetOf(a), other);

    // A weak reference freed while registered must leave the list.
    RuntimeUnlockObject(a);
    EXPECT_FALSE(OnWeakList(a));
    // No entry may still point at other, which only a had targeted.
    for (vexa::WeakReferenceObject *w = vexa::WeakReferences(); w; w = w->next) EXPECT_NE(w->target, other);

    EXPECT_EQ(ResolveWeakRef(nullptr), nullptr);
    RuntimeUnlockObject(b);
    RuntimeUnlockObject(target);
    RuntimeUnlockObject(other);
}

// --- debug enumeration ------------------------------------------------------

constexpr uint32_t kIdMask = 0x971558;

// Mirrors the IDs that the debug calls report: the low 32 bits of the object's address XORed with
// kIdMask.
uint32_t IdOf(VexaObject *o) { return uint32_t(reinterpret_cast<uintptr_t>(o)) ^ kIdMask; }

TEST_F(Objects, DebugEnumerationByIndex) {
    ClassPtr cls = MakeClass("Listed", 24);
    int32_t before = RuntimeDebugObjectCount();
    VexaObject *o[4];
    // Created from o[3] down to o[0], so o[0], the newest, is at index 0 and each o[i] is at index
    // i.
    for (int i = 3; i >= 0; --i) o[i] = RuntimeNewObject(cls.get());  // o[0] is the head
    // Gives o[2] a count of 2, which the refs check tells apart from the others.
    RuntimeLockObject(o[2]);
    EXPECT_EQ(RuntimeDebugObjectCount(), before + 4);

    // Forward, backward, repeated and jumping indices must all agree with a
    // walk from the head.
    for (int32_t index : {0, 1, 2, 3, 2, 1, 1, 0, 3, 0, 2}) {
        EXPECT_EQ(RuntimeDebugObjectID(index), IdOf(o[index])) << index;
        EXPECT_EQ(RuntimeDebugObjectRefs(index), index == 2 ? 2 : 1) << index;
    }
    VexaString *name = RuntimeDebugObjectClass(3);
    EXPECT_STREQ(StringBytes(name), "Listed");
    // The class holds one reference and the call adds one for the caller, so the caller unlocks
    // it.
    EXPECT_EQ(name->refCount, 2) << "the caller gets its own reference";
    RuntimeUnlockString(name);

    // The remembered object must not outlive a change of the list.
    EXPECT_EQ(RuntimeDebugObjectID(1), IdOf(o[1]));
    RuntimeUnlockObject(o[1]);
    // With o[1] unlinked, every later object moves up one index: o[2] is now index 1 and o[3] is
    // index 2.
    EXPECT_EQ(RuntimeDebugObjectID(1), IdOf(o[2]));
    EXPECT_EQ(RuntimeDebugObjectID(2), IdOf(o[3]));
    VexaObject *fresh = RuntimeNewObject(cls.get());
    // A new object at the head moves everything down one index, so index 1 is o[0] again.
    EXPECT_EQ(RuntimeDebugObjectID(1), IdOf(o[0]));
    EXPECT_EQ(RuntimeDebugObjectID(0), IdOf(fresh));

    RuntimeUnlockObject(fresh);
    RuntimeUnlockObject(o[0]);
    RuntimeUnlockObject(o[2]);
    // Unlocked twice, to match the extra lock taken on o[2] above.
    RuntimeUnlockObject(o[2]);
    RuntimeUnlockObject(o[3]);
    EXPECT_EQ(RuntimeDebugObjectCount(), before);
}

TEST_F(Objects, DebugEnumerationOutOfRange) {
    int32_t count = RuntimeDebugObjectCount();
    // A negative index, the count itself and any index beyond it all give 0, null and 0.
    for (int32_t index : {-1, count, count + 1}) {
        EXPECT_EQ(RuntimeDebugObjectID(index), 0u) << index;
        EXPECT_EQ(RuntimeDebugObjectClass(index), nullptr) << index;
        EXPECT_EQ(RuntimeDebugObjectRefs(index), 0) << index;
    }
}

TEST_F(Objects, DebugClassOfNamelessClassIsAFailedAssertion) {
    ClassPtr nameless = MakeClass(nullptr, 24);
    VexaObject *o = RuntimeNewObject(nameless.get());
    // Starts non-null so the check shows that the call really returned null.
    VexaString *name = reinterpret_cast<VexaString *>(1);
    // Index 0 is o, the newest object, whose class has no name.
    std::string out = CapturedStdout([&] { name = RuntimeDebugObjectClass(0); });
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(out, ExpectedAssertion("Common/Object Model/RuntimeObjectFoundation", 0, "defn->name"));

    o->classDefinition = nullptr;  // no definition at all
    out = CapturedStdout([&] { name = RuntimeDebugObjectClass(0); });
    EXPECT_EQ(out, ExpectedAssertion("Common/Object Model/RuntimeObjectFoundation", 0, "defn"));
    // The definition is restored so the release below sees the class the object was created with.
    o->classDefinition = nameless.get();
    RuntimeUnlockObject(o);
}

// The figure is the process's working set: it must follow memory the
// process really touches, up by about a block written to and down again
// once the block is given back.  A quarter of the block is left as margin
// for whatever else the process does meanwhile.
TEST(DebugMemoryUsed, FollowsMemoryThatIsTouchedAndFreed) {
    // A 32 MiB block with an 8 MiB margin: the figure must rise by at least 24 MiB once the block
    // is written, and fall by at least 24 MiB after it is freed.
    constexpr uint32_t kBlock = 32u << 20;
    constexpr uint32_t kMargin = kBlock / 4;
    uint32_t before = RuntimeDebugMemoryUsed();
    ASSERT_GT(before, 0u);
    auto *block = static_cast<volatile char *>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    // One write every 4096 bytes touches each page of the block, assuming 4096-byte pages, because
    // a block that is only allocated and never written need not be resident.
    for (uint32_t i = 0; i < kBlock; i += 4096) block[i] = 1;  // every page made resident
    uint32_t grown = RuntimeDebugMemoryUsed();
    std::free(const_cast<char *>(block));
    uint32_t after = RuntimeDebugMemoryUsed();
    EXPECT_GE(grown, before + kBlock - kMargin) << before;
    // This check holds only if free gives the block's pages back to the system.
    EXPECT_LE(after, grown - (kBlock - kMargin)) << before;
}

}  // namespace
