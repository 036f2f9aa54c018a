// Event handlers that run a method of another object (AddHandler
// obj.Event, AddressOf receiver.Method).  The sender's event slot holds the
// compiled code's routine; the pair (sender, routine) finds the receiver
// here.  Neither object is held: freeing the sender forgets its pairs, and
// freeing the receiver also empties the sender's slot, so that a handler
// never runs for an object that is gone and both live only as long as the
// program keeps them.
#include <cstdint>
#include <cstdlib>

#include "object/class_definition.h"
#include "object/objects.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

struct EventDelegate {
    VexaObject *sender;
    void *code;
    VexaObject *receiver;
    EventDelegate *nextBySender;
    EventDelegate *nextByReceiver;
};

// Two chained hash tables over the same records: by sender (the lookup on
// every raised event) and by receiver (the check on every freed object).
EventDelegate **gBySender;
EventDelegate **gByReceiver;
uint32_t gBucketCount;  // a power of two; 0 until the first handler
uint32_t gDelegateCount;

uint32_t Bucket(const void *p) {
    auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    v = (v >> 4) ^ (v >> 13);
    return (v * 2654435761u) & (gBucketCount - 1);
}

void Link(EventDelegate *d) {
    uint32_t s = Bucket(d->sender), r = Bucket(d->receiver);
    d->nextBySender = gBySender[s];
    gBySender[s] = d;
    d->nextByReceiver = gByReceiver[r];
    gByReceiver[r] = d;
}

void Unlink(EventDelegate *d) {
    for (EventDelegate **p = &gBySender[Bucket(d->sender)]; *p; p = &(*p)->nextBySender)
        if (*p == d) {
            *p = d->nextBySender;
            break;
        }
    for (EventDelegate **p = &gByReceiver[Bucket(d->receiver)]; *p; p = &(*p)->nextByReceiver)
        if (*p == d) {
            *p = d->nextByReceiver;
            break;
        }
}

// Grows the tables to keep chains short; false when memory ran out.
bool Reserve(uint32_t count) {
    if (gBucketCount && count <= gBucketCount) return true;
    uint32_t n = gBucketCount ? gBucketCount * 2 : 64;
    auto **bySender = static_cast<EventDelegate **>(std::calloc(n, sizeof(EventDelegate *)));
    auto **byReceiver = static_cast<EventDelegate **>(std::calloc(n, sizeof(EventDelegate *)));
    if (!bySender || !byReceiver) {
        std::free(bySender);
        std::free(byReceiver);
        return false;
    }
    EventDelegate **oldSender = gBySender;
    uint32_t oldCount = gBucketCount;
    std::free(gByReceiver);
    gBySender = bySender;
    gByReceiver = byReceiver;
    gBucketCount = n;
    for (uint32_t i = 0; i < oldCount; ++i)
        for (EventDelegate *d = oldSender[i]; d;) {
            EventDelegate *following = d->nextBySender;
            Link(d);
            d = following;
        }
    std::free(oldSender);
    return true;
}

EventDelegate *Find(VexaObject *sender, void *code) {
    if (!gDelegateCount) return nullptr;
    for (EventDelegate *d = gBySender[Bucket(sender)]; d; d = d->nextBySender)
        if (d->sender == sender && d->code == code) return d;
    return nullptr;
}

// The sender's own slot that holds `code`, or null.
EventSlot *SlotHolding(VexaObject *sender, void *code) {
    auto *cls = static_cast<ClassDefinition *>(sender->classDefinition);
    auto *slots = static_cast<EventSlot *>(sender->eventSlots);
    if (!cls || !slots || slots == cls->events) return nullptr;
    for (int32_t i = cls->eventCount - 1; i >= 0; --i)
        if (slots[i].handler == code) return &slots[i];
    return nullptr;
}

// The sender's own slot of the event named `eventName`, or null.
EventSlot *SlotNamed(VexaObject *sender, VexaString *eventName) {
    auto *cls = static_cast<ClassDefinition *>(sender->classDefinition);
    auto *slots = static_cast<EventSlot *>(sender->eventSlots);
    if (!cls || !slots || slots == cls->events) return nullptr;
    for (int32_t i = cls->eventCount - 1; i >= 0; --i)
        if (StringEqualsNoCase(slots[i].name, eventName)) return &slots[i];
    return nullptr;
}

}  // namespace

void ForgetEventDelegatesOf(VexaObject *object) {
    if (!gDelegateCount) return;
    for (EventDelegate *d = gBySender[Bucket(object)]; d;) {
        EventDelegate *following = d->nextBySender;
        if (d->sender == object) {
            Unlink(d);
            std::free(d);
            --gDelegateCount;
        }
        d = following;
    }
    for (EventDelegate *d = gByReceiver[Bucket(object)]; d;) {
        EventDelegate *following = d->nextByReceiver;
        if (d->receiver == object) {
            if (EventSlot *slot = SlotHolding(d->sender, d->code)) slot->handler = nullptr;
            Unlink(d);
            std::free(d);
            --gDelegateCount;
        }
        d = following;
    }
}

}  // namespace vexa

using namespace vexa;

extern "C" {

void RuntimeAddEventDelegate(VexaObject *sender, VexaString *eventName, void *code, VexaObject *receiver) {
    if (!sender || !code || !receiver) return;
    RuntimeInstallInstanceEventHandler(sender, eventName, code);
    if (!SlotHolding(sender, code)) return;  // no such event
    if (EventDelegate *d = Find(sender, code)) {
        // the same handler again: it now runs for this receiver
        Unlink(d);
        d->receiver = receiver;
        Link(d);
        return;
    }
    auto *d = static_cast<EventDelegate *>(std::malloc(sizeof(EventDelegate)));
    if (!d || !Reserve(gDelegateCount + 1)) {
        std::free(d);
        if (EventSlot *slot = SlotHolding(sender, code)) slot->handler = nullptr;
        RaiseNamedException("OutOfMemoryException");
        return;
    }
    d->sender = sender;
    d->code = code;
    d->receiver = receiver;
    Link(d);
    ++gDelegateCount;
}

int32_t RuntimeRemoveEventHandler(VexaObject *sender, VexaString *eventName, void *code, VexaObject *receiver) {
    if (!sender || !code) return 0;
    EventSlot *slot = SlotNamed(sender, eventName);
    if (!slot || slot->handler != code) return 0;
    EventDelegate *d = Find(sender, code);
    // another object's handler stays
    if (receiver && (!d || d->receiver != receiver)) return 0;
    slot->handler = nullptr;
    if (d) {
        Unlink(d);
        std::free(d);
        --gDelegateCount;
    }
    return 1;
}

VexaObject *RuntimeEventDelegateReceiver(VexaObject *sender, void *code) {
    EventDelegate *d = Find(sender, code);
    if (!d) return nullptr;
    RuntimeLockObject(d->receiver);
    return d->receiver;
}

}
