/*
 * Implements Semaphore, CriticalSection and Mutex for the cooperative scheduler. Each keeps a
 * first-in, first-out WaitQueue of suspended contexts, and a release gives the object straight to
 * the first waiter that isn't killed and switches to it at once. WaitForHandOver is the shared
 * blocking path: it queues the current context, raises its suspend count, yields, and then reads
 * handedOver to learn whether it received the object. Entered sections are also recorded in a held
 * list, so ReleaseSectionsOwnedBy can give up what an ending thread owned. A Mutex also holds a
 * lock file open, and it retries by sleeping when the file is held elsewhere.
 */
#include "app/sync.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "object/raise.h"
#include "process/report.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa {

namespace {

constexpr const char *kThreadSource = "Common/ClassLib/RuntimeThread";
// The retry interval while the Mutex lock file is held by another process.
constexpr int32_t kMutexRetryMilliseconds = 10;

void RaiseLocking(const char *text) {
    // A null text raises the exception with no message string; otherwise the text is made into an
    // ASCII string.
    RaiseNamedException("IllegalLockingException",
                        text ? StringCreate(text, uint32_t(std::strlen(text)), VEXA_ENC_ASCII) : nullptr);
}

// Queues the current thread and yields until a hand-over resumes it.  False
// when the wait ended without one: the thread was killed (its
// ThreadEndException, or the main thread's EndException when another thread
// ended the run, is on its way) or nothing could ever satisfy the wait
// (then IllegalLockingException has been raised).
//
// A waiter that was handed the object while suspended and then killed
// before it ran holds what it will never use: it passes it on to the next
// waiter before it reports the failed wait.
void HandOverToFirstWaiter(WaitQueue *queue);

bool WaitForHandOver(WaitQueue *queue) {
    ThreadContext *self = CurrentThreadContext();
    // If the queue cannot grow, OutOfMemoryException is raised before any suspend count is taken,
    // so nothing needs undoing.
    if (!WaitQueueAppend(queue, self)) {
        RaiseNamedException("OutOfMemoryException");
        return false;
    }
    // The raised suspend count makes PickNextThread skip this context until HandOverToFirstWaiter
    // lowers it. The flag is cleared so a stale hand-over can't be mistaken for this one.
    self->suspendCount += 1;
    self->stateFlags |= kThreadWaiting;
    self->handedOver = false;
    BlockingYield();
    self->stateFlags &= ~uint32_t(kThreadWaiting);
    bool handedOver = self->handedOver;
    self->handedOver = false;
    // Being gone from the queue means HandOverToFirstWaiter took it out. A thread that isn't
    // killed then owns the object. A killed one passes on a permit it was given, or simply fails
    // if it was skipped.
    if (!WaitQueueRemove(queue, self)) {
        if (!self->killRequested) return true;
        if (handedOver) HandOverToFirstWaiter(queue);
        return false;
    }
    // Still queued: the scheduler came back here without a hand-over.
    if (self->suspendCount > 0) self->suspendCount -= 1;
    if (!self->killRequested) RaiseLocking("No other thread can release this lock.");
    return false;
}

// Wakes the first waiter, which runs before the caller continues.  A killed
// waiter is passed over: it has been resumed already and gives its place
// back itself when it next runs.
void HandOverToFirstWaiter(WaitQueue *queue) {
    // Killed waiters are dropped from the queue here without the object. The chosen waiter is
    // switched to only when its suspend count reaches zero. Example: a count of 2 (this wait plus
    // a Suspend) becomes 1, so it keeps the object but stays parked. The stack position is saved
    // first, as BlockingYield does.
    ThreadContext *waiter = WaitQueueTake(queue);
    while (waiter && waiter->killRequested) waiter = WaitQueueTake(queue);
    if (!waiter) return;
    waiter->handedOver = true;
    if (--waiter->suspendCount <= 0) {
        waiter->suspendCount = 0;
        CurrentThreadContext()->savedStackPosition = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        SwitchToContext(waiter);
    }
}

const IntrinsicParamEntry kSemaphoreConstructorParams[] = {
    {"initialCount", &types::kInteger, 0, {0}, 0, {}},
};
const IntrinsicMethodEntry kSemaphoreMethods[] = {
    {.name = "Constructor", .params = kSemaphoreConstructorParams, .paramCount = 1,
     .function = Code(Semaphore_Constructor), .entryName = "Semaphore_Constructor", .flags = 4},
    {.name = "Signal", .function = Code(Semaphore_Signal), .entryName = "Semaphore_Signal", .flags = 4},
    {.name = "TrySignal", .result = &types::kBoolean, .function = Code(Semaphore_TrySignal),
     .entryName = "Semaphore_TrySignal", .flags = 4},
    {.name = "Release", .function = Code(semaphore_release), .entryName = "semaphore_release", .flags = 4},
};
const IntrinsicClassTables kSemaphoreTables = {
    .className = "Semaphore",
    .super = nullptr,
    .objectSize = sizeof(SemaphoreObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(SemaphoreInitializer), "SemaphoreInitializer"},
    .finalizer = {Code(SemaphoreFinalizer), "SemaphoreFinalizer"},
    .methods = kSemaphoreMethods,
};
ObjectDefinition gSemaphoreDescriptor{&kSemaphoreTables};

const IntrinsicMethodEntry kCriticalSectionMethods[] = {
    {.name = "Enter", .function = Code(criticalsection_enter), .entryName = "criticalsection_enter", .flags = 4},
    {.name = "TryEnter", .result = &types::kBoolean, .function = Code(CriticalSection_TryEnter),
     .entryName = "CriticalSection_TryEnter", .flags = 4},
    {.name = "Leave", .function = Code(criticalsection_leave), .entryName = "criticalsection_leave", .flags = 4},
};
const IntrinsicClassTables kCriticalSectionTables = {
    .className = "CriticalSection",
    .super = nullptr,
    .objectSize = sizeof(CriticalSectionObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(CriticalSectionInitializer), "CriticalSectionInitializer"},
    .finalizer = {Code(CriticalSectionFinalizer), "CriticalSectionFinalizer"},
    .methods = kCriticalSectionMethods,
};
ObjectDefinition gCriticalSectionDescriptor{&kCriticalSectionTables};

const IntrinsicParamEntry kMutexConstructorParams[] = {
    {"name", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicMethodEntry kMutexMethods[] = {
    {.name = "Constructor", .params = kMutexConstructorParams, .paramCount = 1, .function = Code(MutexContructor),
     .entryName = "MutexContructor", .flags = 4},
    {.name = "Enter", .function = Code(MutexLock), .entryName = "MutexLock", .flags = 4},
    {.name = "TryEnter", .result = &types::kBoolean, .function = Code(MutexTryLock), .entryName = "MutexTryLock",
     .flags = 4},
    {.name = "Leave", .function = Code(MutexUnlock), .entryName = "MutexUnlock", .flags = 4},
};
// Mutex derives from CriticalSection, so MutexDescriptor builds the CriticalSection descriptor
// first.
const IntrinsicClassTables kMutexTables = {
    .className = "Mutex",
    .super = &gCriticalSectionDescriptor,
    .objectSize = sizeof(MutexObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(MutexInitializer), "MutexInitializer"},
    .finalizer = {Code(MutexFinalizer), "MutexFinalizer"},
    .methods = kMutexMethods,
};
ObjectDefinition gMutexDescriptor{&kMutexTables};

// These casts assume the object was allocated with the objectSize in its class tables.
inline SemaphoreObject *AsSemaphore(VexaObject *o) { return reinterpret_cast<SemaphoreObject *>(o); }
inline CriticalSectionObject *AsSection(VexaObject *o) { return reinterpret_cast<CriticalSectionObject *>(o); }
inline MutexObject *AsMutex(VexaObject *o) { return reinterpret_cast<MutexObject *>(o); }

// Sections with an owner, so that a thread's end can give up what it
// holds; a Mutex also closes its lock file then.
struct HeldSection {
    CriticalSectionObject *section;
    bool isMutex;
};
// Created on first use and never deleted, so finalizers can always reach it.
std::vector<HeldSection> &HeldSections() {
    static auto *held = new std::vector<HeldSection>;
    return *held;
}

void NoteHeld(CriticalSectionObject *c, bool isMutex) {
    // Only the first entry is recorded. Example: entering twice records at count 1 and skips at
    // count 2.
    if (c->entryCount == 1) HeldSections().push_back({c, isMutex});
}

void ForgetHeld(CriticalSectionObject *c) {
    auto &held = HeldSections();
    // Erases every record of the section, scanning backwards so an erase doesn't shift an entry
    // not yet checked.
    for (size_t i = held.size(); i-- > 0;)
        if (held[i].section == c) held.erase(held.begin() + std::ptrdiff_t(i));
}

// Unlocks in the destructor, so every return path releases the object lock.
struct ObjectHold {
    VexaObject *object;
    explicit ObjectHold(VexaObject *o) : object(o) { RuntimeLockObject(o); }
    ~ObjectHold() { RuntimeUnlockObject(object); }
};

// An open stream means a thread of this process holds the lock; the owner
// check lets that thread in again.
bool OpenMutexLock(MutexObject *m) {
    // Fails when a thread here already has the stream open, when no lock file path exists, or when
    // the open fails. On success lockStream marks the lock as held.
    if (m->lockStream) return false;
    if (!m->lockFile) return false;
    m->lockStream = platform::OpenLockFileForWriting(*m->lockFile);
    return m->lockStream != nullptr;
}

}  // namespace

WaitQueue *NewWaitQueue(int32_t growStep) {
    // Zeroed memory gives count 0, capacity 0 and no items. A null result makes WaitQueueAppend
    // fail and FreeWaitQueue do nothing.
    auto *q = static_cast<WaitQueue *>(std::calloc(1, sizeof(WaitQueue)));
    if (q) q->growStep = growStep;
    return q;
}

void FreeWaitQueue(WaitQueue *queue) {
    if (!queue) return;
    std::free(queue->items);
    std::free(queue);
}

bool WaitQueueAppend(WaitQueue *queue, ThreadContext *context) {
    if (!queue) return false;
    if (queue->count == queue->capacity) {
        // Grows by growStep, or else by doubling, but never by fewer than 16. Example: with a
        // growStep of 0, capacity goes 0, 16, 32, 64.
        int32_t grow = queue->growStep ? queue->growStep : queue->capacity;
        if (grow < 16) grow = 16;
        auto **items = static_cast<ThreadContext **>(
            std::realloc(queue->items, size_t(queue->capacity + grow) * sizeof(ThreadContext *)));
        if (!items) return false;
        queue->items = items;
        queue->capacity += grow;
    }
    queue->items[queue->count++] = context;
    return true;
}

ThreadContext *WaitQueueTake(WaitQueue *queue) {
    if (!queue || queue->count == 0) return nullptr;
    ThreadContext *first = queue->items[0];
    // Keeps the queue in first-in, first-out order by shifting the rest forward.
    std::memmove(queue->items, queue->items + 1, size_t(queue->count - 1) * sizeof(ThreadContext *));
    --queue->count;
    return first;
}

bool WaitQueueRemove(WaitQueue *queue, ThreadContext *context) {
    if (!queue) return false;
    // Removes only the first matching entry.
    for (int32_t i = 0; i < queue->count; ++i) {
        if (queue->items[i] != context) continue;
        std::memmove(queue->items + i, queue->items + i + 1, size_t(queue->count - i - 1) * sizeof(ThreadContext *));
        --queue->count;
        return true;
    }
    return false;
}

void ReleaseSectionsOwnedBy(ThreadContext *context) {
    // A hand-over runs the waiter at once, and it may enter or leave other
    // sections: look again from the start after each one.
    for (;;) {
        auto &held = HeldSections();
        size_t i = 0;
        while (i < held.size() && held[i].section->owner != context) ++i;
        if (i == held.size()) return;
        HeldSection found = held[i];
        held.erase(held.begin() + std::ptrdiff_t(i));
        CriticalSectionObject *c = found.section;
        // The section is made free before the hand-over, so the waiter can take it. For a Mutex,
        // the lock file is also closed for other processes.
        c->entryCount = 0;
        c->owner = nullptr;
        if (found.isMutex) {
            // This cast relies on the section being at the start of MutexObject, where a Mutex's
            // held record points.
            MutexObject *m = reinterpret_cast<MutexObject *>(c);
            platform::CloseFile(m->lockStream);
            m->lockStream = nullptr;
        }
        RuntimeLockObject(&c->header);
        HandOverToFirstWaiter(c->waiters);
        RuntimeUnlockObject(&c->header);
    }
}

ObjectDefinition *SemaphoreDescriptor() { return BuildIntrinsicDescriptor(gSemaphoreDescriptor); }
ObjectDefinition *CriticalSectionDescriptor() { return BuildIntrinsicDescriptor(gCriticalSectionDescriptor); }
ObjectDefinition *MutexDescriptor() {
    CriticalSectionDescriptor();
    return BuildIntrinsicDescriptor(gMutexDescriptor);
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// --- Semaphore ---------------------------------------------------------------

void SemaphoreInitializer(VexaObject *semaphore) {
    if (!semaphore) return;
    SemaphoreObject *s = AsSemaphore(semaphore);
    // One permit unless the constructor sets another. The maximum caps what Release can give back.
    s->maximum = s->count = 1;
    s->waiters = NewWaitQueue();
}

void SemaphoreFinalizer(VexaObject *semaphore) {
    if (!semaphore) return;
    FreeWaitQueue(AsSemaphore(semaphore)->waiters);
    AsSemaphore(semaphore)->waiters = nullptr;
}

void Semaphore_Constructor(VexaObject *semaphore, int32_t initialCount) {
    if (!semaphore) return;
    // A count of zero or less is refused, and the initializer's single permit stays.
    if (initialCount <= 0) {
        RaiseLocking("Illegal initialCount for the Semaphore.");
        return;
    }
    AsSemaphore(semaphore)->maximum = AsSemaphore(semaphore)->count = initialCount;
}

void Semaphore_Signal(VexaObject *semaphore) {
    if (!semaphore) return;
    ObjectHold hold(semaphore);
    SemaphoreObject *s = AsSemaphore(semaphore);
    // A negative count tells how many threads wait. Example: with count 1, A signals to 0 and goes
    // on; B signals to -1 and waits; Release brings it back to 0 and hands over to B.
    s->count -= 1;
    if (s->count >= 0) return;
    // Without the permit, give back the place this thread took in the count;
    // a permit handed over to this killed thread goes to the next waiter.
    if (!WaitForHandOver(s->waiters)) s->count += 1;
}

int32_t Semaphore_TrySignal(VexaObject *semaphore) {
    if (!semaphore) return 0;
    SemaphoreObject *s = AsSemaphore(semaphore);
    // Takes a free permit or fails; it never waits and doesn't lock the object.
    if (s->count - 1 < 0) return 0;
    s->count -= 1;
    return 1;
}

void semaphore_release(VexaObject *semaphore) {
    if (!semaphore) return;
    ObjectHold hold(semaphore);
    SemaphoreObject *s = AsSemaphore(semaphore);
    s->count += 1;
    // Example: with maximum 2 and count 2, a Release makes 3, which is clamped back to 2 before
    // the exception.
    if (s->count > s->maximum) {
        s->count = s->maximum;
        RaiseLocking("Called Semaphore.Release too many times.");
        return;
    }
    // With no waiters this does nothing, and the permit stays in the count.
    HandOverToFirstWaiter(s->waiters);
}

// --- CriticalSection -----------------------------------------------------------

void CriticalSectionInitializer(VexaObject *section) {
    if (!section) return;
    CriticalSectionObject *c = AsSection(section);
    c->entryCount = 0;
    c->owner = nullptr;
    c->waiters = NewWaitQueue();
}

void CriticalSectionFinalizer(VexaObject *section) {
    if (!section) return;
    CriticalSectionObject *c = AsSection(section);
    c->owner = nullptr;
    ForgetHeld(c);
    FreeWaitQueue(c->waiters);
    c->waiters = nullptr;
}

void criticalsection_enter(VexaObject *section) {
    if (!section) return;
    ObjectHold hold(section);
    CriticalSectionObject *c = AsSection(section);
    ThreadContext *self = CurrentThreadContext();
    // The owner re-enters without waiting. After a hand-over, the leaving owner has already set
    // entryCount 0 and owner null, so this thread takes the section from a clean state. A failed
    // wait returns without entering.
    if (c->entryCount > 0 && c->owner != self && !WaitForHandOver(c->waiters)) return;
    c->entryCount += 1;
    c->owner = self;
    NoteHeld(c, false);
}

int32_t CriticalSection_TryEnter(VexaObject *section) {
    if (!section) return 0;
    CriticalSectionObject *c = AsSection(section);
    ThreadContext *self = CurrentThreadContext();
    // Fails without waiting whenever another thread owns the section.
    if (c->entryCount > 0 && c->owner != self) return 0;
    c->entryCount += 1;
    c->owner = self;
    NoteHeld(c, false);
    return 1;
}

void criticalsection_leave(VexaObject *section) {
    if (!section) return;
    ObjectHold hold(section);
    CriticalSectionObject *c = AsSection(section);
    // Only the owner may leave, whatever the entry count.
    if (c->owner != CurrentThreadContext()) {
        RaiseLocking("The thread which Entered the CriticalSection must be the thread to Leave the CriticalSection");
        return;
    }
    // Nested entries just count down. The last leave frees the section and hands it to the first
    // waiter, which becomes owner when it runs.
    if (--c->entryCount > 0) return;
    c->entryCount = 0;
    c->owner = nullptr;
    ForgetHeld(c);
    HandOverToFirstWaiter(c->waiters);
}

// --- Mutex -----------------------------------------------------------------------

void MutexInitializer(VexaObject *mutex) {
    if (!mutex) return;
    MutexObject *m = AsMutex(mutex);
    m->section.entryCount = 0;
    m->section.owner = nullptr;
    m->lockFile = nullptr;
    m->lockStream = nullptr;
}

void MutexFinalizer(VexaObject *mutex) {
    if (!mutex) return;
    MutexObject *m = AsMutex(mutex);
    ForgetHeld(&m->section);
    platform::CloseFile(m->lockStream);
    m->lockStream = nullptr;
    // Also removes the lock file from disk.
    if (m->lockFile) {
        platform::DeleteFilePath(*m->lockFile);
        delete m->lockFile;
        m->lockFile = nullptr;
    }
}

void MutexContructor(VexaObject *mutex, VexaString *name) {
    if (!mutex) return;
    MutexObject *m = AsMutex(mutex);
    std::wstring folder = platform::TemporaryFolderPath();
    if (folder.empty()) {
        FailedAssertion(kThreadSource, 0, "tempFolder");
        return;
    }
    std::wstring path;
    // A named mutex maps to a fixed file in the temporary folder, so users of the same name share
    // it; an unnamed one gets a fresh temporary path. A failed conversion leaves the path empty,
    // which is reported below.
    if (name && name->length) {
        std::u16string wide;
        if (platform::BytesToUtf16(65001, StringBytes(name), name->length, wide))
            path = folder + std::wstring(wide.begin(), wide.end());
    } else {
        path = platform::NewTemporaryFilePath(folder);
    }
    if (path.empty() || !platform::CreateLockFile(path)) {
        FailedAssertion(kThreadSource, 0, "mutex->mLockFile");
        return;
    }
    // Replaces any lock file path from an earlier construction.
    delete m->lockFile;
    m->lockFile = new std::wstring(path);
}

void MutexLock(VexaObject *mutex) {
    if (!mutex) return;
    ObjectHold hold(mutex);
    MutexObject *m = AsMutex(mutex);
    ThreadContext *self = CurrentThreadContext();
    // Loops until this thread owns the mutex or opens the lock file. Example: B waits while A owns
    // it. A's MutexUnlock closes the file, clears the owner and hands over; B loops, finds no
    // owner, opens the file and exits the loop.
    while (m->section.owner != self && !OpenMutexLock(m)) {
        if (m->section.owner) {
            if (!WaitForHandOver(m->section.waiters)) return;
        } else {
            // Held by another process: nothing here will hand it over, so
            // retry after a short sleep instead of waiting suspended.
            self->stateFlags |= kThreadWaiting;
            SleepContext(self, kMutexRetryMilliseconds, false);
            self->stateFlags &= ~uint32_t(kThreadWaiting);
            // A killed thread gives up without the mutex.
            if (self->killRequested) return;
        }
    }
    m->section.entryCount += 1;
    m->section.owner = self;
    NoteHeld(&m->section, true);
}

int32_t MutexTryLock(VexaObject *mutex) {
    if (!mutex) return 0;
    MutexObject *m = AsMutex(mutex);
    ThreadContext *self = CurrentThreadContext();
    // Never waits and doesn't lock the object. The owner just counts up.
    if (m->section.owner != self && !OpenMutexLock(m)) return 0;
    m->section.owner = self;
    m->section.entryCount += 1;
    NoteHeld(&m->section, true);
    return 1;
}

void MutexUnlock(VexaObject *mutex) {
    if (!mutex) return;
    ObjectHold hold(mutex);
    MutexObject *m = AsMutex(mutex);
    if (m->section.owner != CurrentThreadContext()) {
        RaiseLocking("The thread which Signaled the Mutex must be the thread to Release the Mutex");
        return;
    }
    if (--m->section.entryCount > 0) return;
    m->section.entryCount = 0;
    // The file is closed before the hand-over, so the waiter can reopen it when it runs.
    platform::CloseFile(m->lockStream);
    m->lockStream = nullptr;
    m->section.owner = nullptr;
    ForgetHeld(&m->section);
    HandOverToFirstWaiter(m->section.waiters);
}

}  // extern "C"
