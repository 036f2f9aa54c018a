// Semaphore, CriticalSection and Mutex: waits that yield to the scheduler
// and hand the freed permit or ownership straight to the first waiter.
#pragma once
#include <cstdint>
#include <string>

#include "app/scheduler.h"
#include "object/descriptor.h"

namespace vexa {

// First-in first-out list of waiting contexts.
struct WaitQueue {
    int32_t growStep;
    ThreadContext **items;
    int32_t count;
    int32_t capacity;
};
WaitQueue *NewWaitQueue(int32_t growStep = 0);
void FreeWaitQueue(WaitQueue *queue);
bool WaitQueueAppend(WaitQueue *queue, ThreadContext *context);
ThreadContext *WaitQueueTake(WaitQueue *queue);  // null when empty
bool WaitQueueRemove(WaitQueue *queue, ThreadContext *context);

struct SemaphoreObject {
    VexaObject header;
    int32_t maximum;
    int32_t count;  // free permits, or minus the number of waiters
    WaitQueue *waiters;
};

struct CriticalSectionObject {
    VexaObject header;
    int32_t entryCount;
    ThreadContext *owner;
    WaitQueue *waiters;
};

struct MutexObject {
    CriticalSectionObject section;
    std::wstring *lockFile;  // path of the lock file in the temporary folder
    platform::FileHandle lockStream;  // open for writing while held
};

// Gives up every CriticalSection and Mutex the ending thread still holds,
// each to its first waiter.  Ownership is known by context address, and a
// later thread's context may reuse it: it must not find itself the owner.
void ReleaseSectionsOwnedBy(ThreadContext *context);

ObjectDefinition *SemaphoreDescriptor();
ObjectDefinition *CriticalSectionDescriptor();
ObjectDefinition *MutexDescriptor();

}  // namespace vexa
