// Start-up's own entry points: the no-op aliases, the exit code, the
// debug-runtime flag, the application path and the Win32 character set.
#include "startup/process_entry_points.h"

#include "process/report.h"
#include "process/state.h"
#include "strings/string_records.h"

using namespace vexa;

namespace {
VexaString *gApplicationPath;
}  // namespace

const char *vexa::RuntimeVersionText() { return VEXA_RUNTIME_VERSION_TEXT; }

extern "C" {

void RuntimeDoNothing() {}

int32_t RuntimeExit() {
    if (!gProcess.application) {
        FailedAssertion("Common/RuntimeMain", 965, "app");
        return 0;
    }
    return gProcess.exitCode;
}

void DebugRuntimeInit() { gProcess.debugRuntime = true; }

void RuntimeSetApplicationPath(VexaString *path) {
    RuntimeLockString(path);
    VexaString *old;
    {
        StringLockGuard guard;
        old = gApplicationPath;
        gApplicationPath = path;
    }
    RuntimeUnlockString(old);
}

int32_t VEXAGetWin32Charset() { return Win32CharsetForScript(gProcess.scriptCode); }

}
