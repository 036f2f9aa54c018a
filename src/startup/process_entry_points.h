// Start-up's own entry points (listed first in the export table).
#pragma once
#include <cstdint>

extern "C" {
void RuntimeDoNothing();
int32_t RuntimeExit();
void DebugRuntimeInit();
void RuntimeSetApplicationPath(struct VexaString *path);
int32_t VEXAGetWin32Charset();
}

namespace vexa {
// The runtime's version ("major.minor.patch", the project's version).
const char *RuntimeVersionText();
}  // namespace vexa
