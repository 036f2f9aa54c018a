// Names of the image's routines, for call-stack records and delegate
// descriptions.  Declared on this floor, answered by the image loader on
// the top floor (startup/loader.cpp), which owns the symbol table.
#pragma once
#include <cstdint>

#include "vexa.h"

namespace vexa {

// Name of the routine containing `address`.  *outName receives a new
// string reference (null for an empty name).  Either output may be null.
bool LookupCodeSymbol(const void *address, VexaString **outName, int32_t *outDelta);

// The reverse, for the remote debugger's breakpoints by name: the code
// offset of the first symbol called `name` (ASCII case ignored).
bool FindCodeSymbolOffset(const char *name, uint32_t *outOffset);

}  // namespace vexa
