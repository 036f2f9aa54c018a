// The remote debugger's view of the live objects: enumeration by index and
// the process's memory use.
#include <cstddef>

#include "process/report.h"
#include "object/objects.h"
#include "object/objects_api.h"
#include "platform/platform.h"
#include "strings/string_records.h"

namespace vexa {

namespace {
// Object IDs hide raw addresses from the debugger's display.  The constant
// is written "0x97I5S8" where it is documented, which is not hex; we read
// the look-alike letters as digits (I as 1, S as 5): 0x971558.
constexpr uint32_t kObjectIdMask = 0x971558;

// The debugger asks for index 0, 1, 2 ... (or backwards), so the last
// answer is kept and a neighbouring index is one step away instead of a
// walk from the head.  The list's generation tells when the kept position
// can no longer be trusted (an object joined or left).
int32_t gRememberedIndex = -1;
VexaObject *gRememberedObject;
uint32_t gRememberedGeneration;

VexaObject *ObjectAt(int32_t index) {
    if (index < 0) return nullptr;
    VexaObject *found = nullptr;
    bool walk = true;
    if (gRememberedObject && gRememberedGeneration == LiveObjectsGeneration()) {
        walk = false;
        if (index == gRememberedIndex) found = gRememberedObject;
        else if (index == gRememberedIndex + 1) found = gRememberedObject->nextLive;
        else if (index == gRememberedIndex - 1) found = gRememberedObject->prevLive;
        else walk = true;
    }
    if (walk) {
        found = LiveObjects();
        for (int32_t i = 0; found && i < index; ++i) found = found->nextLive;
    }
    if (found) {
        gRememberedIndex = index;
        gRememberedObject = found;
        gRememberedGeneration = LiveObjectsGeneration();
    }
    return found;
}

// PROCESS_MEMORY_COUNTERS as psapi fills it in a 32-bit process.
struct ProcessMemoryCounters {
    uint32_t cb;
    uint32_t pageFaultCount;
    size_t peakWorkingSetSize;
    size_t workingSetSize;
    size_t quotaPeakPagedPoolUsage;
    size_t quotaPagedPoolUsage;
    size_t quotaPeakNonPagedPoolUsage;
    size_t quotaNonPagedPoolUsage;
    size_t pagefileUsage;
    size_t peakPagefileUsage;
};
using GetProcessMemoryInfoRoutine = int(__stdcall *)(void *process, ProcessMemoryCounters *counters,
                                                     uint32_t size);
// The pseudo-handle that always names the calling process.
void *const kCurrentProcess = reinterpret_cast<void *>(intptr_t(-1));

}  // namespace

uint32_t DebugObjectId(const VexaObject *object) {
    return uint32_t(reinterpret_cast<uintptr_t>(object)) ^ kObjectIdMask;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

int32_t RuntimeDebugObjectCount(void) {
    int32_t count = 0;
    for (VexaObject *o = LiveObjects(); o; o = o->nextLive) ++count;
    return count;
}

uint32_t RuntimeDebugObjectID(int32_t index) {
    VexaObject *object = ObjectAt(index);
    return object ? DebugObjectId(object) : 0;
}

VexaString *RuntimeDebugObjectClass(int32_t index) {
    VexaObject *object = ObjectAt(index);
    if (!object) return nullptr;
    auto *defn = static_cast<ClassDefinition *>(object->classDefinition);
    if (!defn) {
        FailedAssertion(kObjectSource, 0, "defn");
        return nullptr;
    }
    if (!defn->name) {
        FailedAssertion(kObjectSource, 0, "defn->name");
        return nullptr;
    }
    return RuntimeLockString(defn->name);
}

int32_t RuntimeDebugObjectRefs(int32_t index) {
    VexaObject *object = ObjectAt(index);
    return object ? object->refCount : 0;
}

uint32_t RuntimeDebugMemoryUsed(void) {
    static bool looked;
    static GetProcessMemoryInfoRoutine getInfo;
    if (!looked) {
        looked = true;
        if (platform::ModuleHandle psapi = platform::LoadDll("psapi.dll"))
            getInfo = reinterpret_cast<GetProcessMemoryInfoRoutine>(
                platform::GetProcedure(psapi, "GetProcessMemoryInfo"));
    }
    if (!getInfo) return 0;
    ProcessMemoryCounters counters{};
    counters.cb = sizeof counters;
    if (!getInfo(kCurrentProcess, &counters, sizeof counters)) return 0;
    return uint32_t(counters.workingSetSize);
}

}
