// Instance event handlers, raising an event of a built-in class, and the
// indirect-call helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/objects_api.h"
#include "unit_support.h"
#include "strings/string_records.h"

using namespace vexa;
using vexa_test::CapturedStdout;
using vexa_test::ExpectedAssertion;

namespace {

// A compiled-style class: "Open" and "Close" inherited, its own "OPEN"
// shadowing the first.
struct EventClasses {
    // Two event slots, named "Open" and "Close".
    VexaClassDefinition *base;
    // Three slots: the two inherited ones at 0 and 1, then its own "OPEN" at 2.
    VexaClassDefinition *cls;
    EventClasses() {
        base = RuntimeNewClass(nullptr, 0, 0, 2, 0, 0);
        base->name = StringFromCString("UtEventBase");
        // Both classes get an objectSize of 24 before any instance is made.
        base->objectSize = 24;
        base->events[0].name = StringFromCString("Open");
        base->events[1].name = StringFromCString("Close");
        cls = RuntimeNewClass(base, 0, 0, 3, 0, 0);
        cls->name = StringFromCString("UtEventful");
        cls->objectSize = 24;
        cls->events[2].name = StringFromCString("OPEN");
    }
    // The derived class is destroyed before its base.
    ~EventClasses() {
        RuntimeDestroyClass(cls);
        RuntimeDestroyClass(base);
    }
};

// The last handler call's object and argument, which the event tests read back.
int32_t gSeenArgument;
VexaObject *gSeenObject;
// Returns x + 1, while SecondHandler returns x + 2, so a result shows which handler ran.
int32_t FirstHandler(VexaObject *o, int32_t x) {
    gSeenObject = o;
    gSeenArgument = x;
    return x + 1;
}
int32_t SecondHandler(VexaObject *o, int32_t x) {
    gSeenObject = o;
    gSeenArgument = x;
    return x + 2;
}

// Owns the name string only for the call and drops its own reference afterwards.
void Install(VexaObject *o, const char *name, void *handler) {
    VexaString *s = StringFromCString(name);
    RuntimeInstallInstanceEventHandler(o, s, handler);
    RuntimeUnlockString(s);
}

// Views an object's slot pointer as an array, either the class's shared slots or a private copy.
EventSlot *Slots(VexaObject *o) { return static_cast<EventSlot *>(o->eventSlots); }

// An unknown name leaves the object on the class's shared slots and sets no handler. The "close"
// install shows names match without regard to case and create a private copy. A later unknown name
// keeps that copy.
TEST(InstanceEventHandler, UnknownNameChangesNothing) {
    EventClasses k;
    VexaObject *o = RuntimeNewObject(k.cls);
    Install(o, "Resize", reinterpret_cast<void *>(&FirstHandler));
    EXPECT_EQ(o->eventSlots, k.cls->events);  // still shares the class's slots
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.cls->events[i].handler, nullptr);

    Install(o, "close", reinterpret_cast<void *>(&FirstHandler));
    void *own = o->eventSlots;
    Install(o, "Resize", reinterpret_cast<void *>(&SecondHandler));
    EXPECT_EQ(o->eventSlots, own);  // a private copy stays
    RuntimeUnlockObject(o);
}

// Only the object given a handler gets a private copy; the other still shares the class's slots.
TEST(InstanceEventHandler, PrivateCopyForOneInstanceOnly) {
    EventClasses k;
    VexaObject *a = RuntimeNewObject(k.cls);
    VexaObject *b = RuntimeNewObject(k.cls);
    Install(a, "open", reinterpret_cast<void *>(&FirstHandler));
    ASSERT_NE(a->eventSlots, k.cls->events);
    EXPECT_EQ(b->eventSlots, k.cls->events);
    // Searched from the last slot down: the class's own "OPEN" wins.
    EXPECT_EQ(Slots(a)[2].handler, reinterpret_cast<void *>(&FirstHandler));
    EXPECT_EQ(Slots(a)[0].handler, nullptr);
    EXPECT_EQ(k.cls->events[2].handler, nullptr);
    // The copy holds its own reference on every name.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Slots(a)[i].name, k.cls->events[i].name);
        EXPECT_EQ(k.cls->events[i].name->refCount, i < 2 ? 3 : 2) << i;  // base, cls, copy
    }
    RuntimeUnlockObject(a);  // the final release frees the copy and its references
    // After a is released, "OPEN" is back to only the class's reference.
    EXPECT_EQ(k.cls->events[2].name->refCount, 1);
    RuntimeUnlockObject(b);
}

// The first install prints nothing. A second install on the same slot prints the assertion text
// once and still replaces the handler with the second.
TEST(InstanceEventHandler, SecondInstallReportsOnceAndKeepsTheSecond) {
    EventClasses k;
    VexaObject *o = RuntimeNewObject(k.cls);
    EXPECT_EQ(CapturedStdout([&] { Install(o, "Close", reinterpret_cast<void *>(&FirstHandler)); }), "");
    std::string out = CapturedStdout([&] { Install(o, "CLOSE", reinterpret_cast<void *>(&SecondHandler)); });
    EXPECT_EQ(out, ExpectedAssertion("Common/objects", 0, "NULL == target->eventTable[ctr].vector",
                                     "Attempting to implement an event that was already implemented. "
                                     "Class UtEventful, Event CLOSE"));
    EXPECT_EQ(Slots(o)[1].handler, reinterpret_cast<void *>(&SecondHandler));
    RuntimeUnlockObject(o);
}

// A null target and an object without a class are both reported through the assertion output.
TEST(InstanceEventHandler, MissingTargetOrClassIsReported) {
    EXPECT_EQ(CapturedStdout([] { Install(nullptr, "Open", nullptr); }),
              ExpectedAssertion("Common/objects", 0, "target"));
    // Zero-initialised, so classPtr is null.
    VexaObject bare{};
    EXPECT_EQ(CapturedStdout([&] { Install(&bare, "Open", nullptr); }),
              ExpectedAssertion("Common/objects", 0, "target->classPtr"));
}

TEST(RaiseEvent, HandlerGetsTheObjectAndParametersElseTheDefault) {
    EventClasses k;
    VexaObject *o = RuntimeNewObject(k.cls);
    // The fourth field selects the event slot: 1 is "Close". -1 and 3 (past the three slots) must
    // fall back to the default.
    HookItem close{nullptr, nullptr, nullptr, 1, nullptr};
    HookItem unconverted{nullptr, nullptr, nullptr, -1, nullptr};
    HookItem outOfRange{nullptr, nullptr, nullptr, 3, nullptr};

    // The default (-7) comes back until a handler exists. After that the handler's x + 1 on 40
    // gives 41, and it sees the raising object.
    EXPECT_EQ(RaiseEvent(o, &close, int32_t(-7), int32_t(40)), -7);  // no handler yet
    Install(o, "Close", reinterpret_cast<void *>(&FirstHandler));
    gSeenObject = nullptr;
    EXPECT_EQ(RaiseEvent(o, &close, int32_t(-7), int32_t(40)), 41);
    EXPECT_EQ(gSeenObject, o);
    EXPECT_EQ(gSeenArgument, 40);
    EXPECT_EQ(RaiseEvent(o, &unconverted, int32_t(-7), int32_t(1)), -7);
    EXPECT_EQ(RaiseEvent(o, &outOfRange, int32_t(-7), int32_t(1)), -7);
    EXPECT_EQ(RaiseEvent(static_cast<VexaObject *>(nullptr), &close, int32_t(-7), int32_t(1)), -7);
    EXPECT_EQ(RaiseEvent(o, static_cast<const HookItem *>(nullptr), int32_t(-7), int32_t(1)), -7);
    // Reports whether a handler ran. With slot -1 nothing runs, so the recorded argument stays 5.
    EXPECT_TRUE(RaiseEventNoResult(o, &close, int32_t(5)));
    EXPECT_EQ(gSeenArgument, 5);
    EXPECT_FALSE(RaiseEventNoResult(o, &unconverted, int32_t(6)));
    EXPECT_EQ(gSeenArgument, 5);

    // A class without event slots never calls anything, whatever the object says.
    VexaClassDefinition *plain = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0);
    plain->objectSize = 24;
    VexaObject *p = RuntimeNewObject(plain);
    p->eventSlots = o->eventSlots;
    HookItem first{nullptr, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(RaiseEvent(p, &first, int32_t(-1), int32_t(0)), -1);
    // Cleared before release so releasing p cannot treat o's private copy as its own.
    p->eventSlots = nullptr;
    RuntimeUnlockObject(p);
    RuntimeDestroyClass(plain);
    RuntimeUnlockObject(o);
}

// --- indirect calls ---------------------------------------------------------

int64_t Combine3(uint32_t a, uint32_t b, uint32_t c) { return (int64_t(a) << 32) | (b * 1000 + c); }
double Ratio3(uint32_t a, uint32_t b, uint32_t) { return double(a) / double(b); }
int64_t Combine4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (int64_t(a + b) << 32) | (c * 10 + d); }
float Half4(uint32_t a, uint32_t, uint32_t, uint32_t d) { return float(a + d) / 2.0f; }

// The invokers pass the target's result through untouched. Casting them to return double or float
// reads a floating result: 3 / 4 = 0.75 and (3 + 4) / 2 = 3.5.
TEST(GenericCalls, ResultsPassThroughInEveryRegister) {
    EXPECT_EQ(RuntimeGenericInvoker(reinterpret_cast<void *>(&Combine3), 0x12345678u, 7, 9),
              (uint64_t(0x12345678u) << 32) | 7009u);
    auto asDouble = reinterpret_cast<double (*)(void *, uint32_t, uint32_t, uint32_t)>(&RuntimeGenericInvoker);
    EXPECT_DOUBLE_EQ(asDouble(reinterpret_cast<void *>(&Ratio3), 3, 4, 0), 0.75);
    // Combine4(1, 2, 3, 4) gives (1 + 2) << 32 | (3 * 10 + 4) = 3 << 32 | 34.
    EXPECT_EQ(RuntimeGenericSetter(reinterpret_cast<void *>(&Combine4), 1, 2, 3, 4), (uint64_t(3) << 32) | 34u);
    auto asFloat = reinterpret_cast<float (*)(void *, uint32_t, uint32_t, uint32_t, uint32_t)>(&RuntimeGenericSetter);
    EXPECT_FLOAT_EQ(asFloat(reinterpret_cast<void *>(&Half4), 3, 0, 0, 4), 3.5f);
}

}  // namespace

// --- handlers that run for another object (RuntimeAddEventDelegate) ----------

namespace {

// Registers code to run for receiver when sender raises the named event, owning the name string
// only for the call.
void AddDelegate(VexaObject *sender, const char *name, void *code, VexaObject *receiver) {
    VexaString *s = StringFromCString(name);
    RuntimeAddEventDelegate(sender, s, code, receiver);
    RuntimeUnlockString(s);
}

int32_t RemoveHandler(VexaObject *sender, const char *name, void *code, VexaObject *receiver) {
    VexaString *s = StringFromCString(name);
    // The number of handlers removed, 0 or 1 in these tests.
    int32_t removed = RuntimeRemoveEventHandler(sender, s, code, receiver);
    RuntimeUnlockString(s);
    return removed;
}

// The receiver as the slot's routine finds it (the reference it gets dropped).
VexaObject *ReceiverOf(VexaObject *sender, void *code) {
    // The lookup hands out a locked reference, raising the count to 2. Dropping it at once leaves
    // a pointer useful only for comparison.
    VexaObject *r = RuntimeEventDelegateReceiver(sender, code);
    RuntimeUnlockObject(r);
    return r;
}

// Converts a handler to the untyped pointer the slots store.
void *Code(int32_t (*f)(VexaObject *, int32_t)) { return reinterpret_cast<void *>(f); }

}  // namespace

// Adding a delegate holds no reference on either object, and the slot stores the routine itself.
// Lookup goes by sender and routine: another routine, or the receiver used as sender, finds
// nothing.
TEST(EventDelegate, HoldsNeitherObjectAndFindsTheReceiver) {
    EventClasses k;
    VexaObject *sender = RuntimeNewObject(k.cls);
    VexaObject *receiver = RuntimeNewObject(k.base);
    AddDelegate(sender, "Close", Code(&FirstHandler), receiver);
    EXPECT_EQ(sender->refCount, 1);
    EXPECT_EQ(receiver->refCount, 1);
    EXPECT_EQ(Slots(sender)[1].handler, Code(&FirstHandler));
    VexaObject *found = RuntimeEventDelegateReceiver(sender, Code(&FirstHandler));
    EXPECT_EQ(found, receiver);
    EXPECT_EQ(receiver->refCount, 2);  // held for the handler's run
    RuntimeUnlockObject(found);
    EXPECT_EQ(RuntimeEventDelegateReceiver(sender, Code(&SecondHandler)), nullptr);
    EXPECT_EQ(RuntimeEventDelegateReceiver(receiver, Code(&FirstHandler)), nullptr);
    // The same routine again runs for the newer receiver (after the report
    // of a second installation).
    VexaObject *other = RuntimeNewObject(k.base);
    // The second install's report is captured and ignored. The newer receiver replaces the older
    // one.
    CapturedStdout([&] { AddDelegate(sender, "Close", Code(&FirstHandler), other); });
    EXPECT_EQ(ReceiverOf(sender, Code(&FirstHandler)), other);
    // Releasing the receiver empties the sender's slot, so a handler never runs for a freed
    // object.
    RuntimeUnlockObject(other);  // the receiver goes: so does the handler
    EXPECT_EQ(Slots(sender)[1].handler, nullptr);
    EXPECT_EQ(ReceiverOf(sender, Code(&FirstHandler)), nullptr);
    RuntimeUnlockObject(receiver);
    RuntimeUnlockObject(sender);
}

// 300 senders all point at one receiver. Freeing them leaves the receiver at one reference, and a
// new object, even at a reused address, finds no handler.
TEST(EventDelegate, FreeingTheSenderForgetsItsHandlers) {
    EventClasses k;
    VexaObject *receiver = RuntimeNewObject(k.base);
    // enough senders to grow the tables, every one found again
    std::vector<VexaObject *> senders;
    for (int i = 0; i < 300; ++i) {
        senders.push_back(RuntimeNewObject(k.cls));
        AddDelegate(senders.back(), "Open", Code(&FirstHandler), receiver);
    }
    for (VexaObject *s : senders) EXPECT_EQ(ReceiverOf(s, Code(&FirstHandler)), receiver);
    for (VexaObject *s : senders) RuntimeUnlockObject(s);
    EXPECT_EQ(receiver->refCount, 1);
    // A new sender (perhaps at a freed one's address) has no handler.
    VexaObject *fresh = RuntimeNewObject(k.cls);
    EXPECT_EQ(ReceiverOf(fresh, Code(&FirstHandler)), nullptr);
    RuntimeUnlockObject(fresh);
    RuntimeUnlockObject(receiver);
}

// Removal needs a matching event (any letter case), routine and receiver. Any mismatch, an unknown
// event or a null sender returns 0 and leaves the slot as it is.
TEST(EventDelegate, RemoveEmptiesTheSlotOnlyForItsOwnHandler) {
    EventClasses k;
    VexaObject *sender = RuntimeNewObject(k.cls);
    VexaObject *a = RuntimeNewObject(k.base);
    VexaObject *b = RuntimeNewObject(k.base);
    AddDelegate(sender, "Close", Code(&FirstHandler), a);
    EXPECT_EQ(RemoveHandler(sender, "Close", Code(&FirstHandler), b), 0);   // another receiver
    EXPECT_EQ(RemoveHandler(sender, "Close", Code(&SecondHandler), a), 0);  // another routine
    EXPECT_EQ(RemoveHandler(sender, "Open", Code(&FirstHandler), a), 0);    // another event
    EXPECT_EQ(RemoveHandler(sender, "Resize", Code(&FirstHandler), a), 0);  // no such event
    EXPECT_EQ(Slots(sender)[1].handler, Code(&FirstHandler));
    EXPECT_EQ(RemoveHandler(sender, "close", Code(&FirstHandler), a), 1);
    EXPECT_EQ(Slots(sender)[1].handler, nullptr);
    EXPECT_EQ(ReceiverOf(sender, Code(&FirstHandler)), nullptr);
    EXPECT_EQ(RemoveHandler(sender, "Close", Code(&FirstHandler), a), 0);  // gone already
    // A handler without a receiver (a shared routine) is removed by its routine.
    Install(sender, "Close", Code(&SecondHandler));
    EXPECT_EQ(RemoveHandler(sender, "Close", Code(&SecondHandler), nullptr), 1);
    EXPECT_EQ(Slots(sender)[1].handler, nullptr);
    // Installing again after a removal reports nothing.
    EXPECT_EQ(CapturedStdout([&] { AddDelegate(sender, "Close", Code(&FirstHandler), b); }), "");
    EXPECT_EQ(RemoveHandler(nullptr, "Close", Code(&FirstHandler), b), 0);
    // Releasing b, the receiver just installed, empties the slot again.
    RuntimeUnlockObject(b);
    EXPECT_EQ(Slots(sender)[1].handler, nullptr);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(sender);
}
