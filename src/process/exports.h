// The table of named entry points that images and plugins bind to.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa {

struct ExportEntry {
    const char *name;
    void *routine;
    uint32_t reserved1;
    uint32_t reserved2;
};

// The static part, built into the runtime in a fixed order.  Defined by the
// top floor (startup/export_table.cpp), the one place that sees every
// subsystem's list; this floor only indexes it.
const ExportEntry *StaticExports();
size_t StaticExportCount();

// Adds a named entry point at run time (a null routine is ignored).  A
// name already present keeps its routine; a different routine is reported.
void RegisterEntryPoint(const char *name, void *routine);

// Routine registered under `name` (ASCII case ignored), or null.
void *LookupEntryPoint(const char *name);

// The binding search: static entries in table order, then dynamic entries
// in registration order, first case-insensitive match.  Answered through
// the index, which is built to give the same first match.
const ExportEntry *FindExportForBinding(const char *name);

// The plain linear search, kept as the reference the index must agree with.
const ExportEntry *FindExportLinear(const char *name);

// The index hash: upper-cased bytes, h = h * 31 + signed byte.
uint32_t ExportNameHash(const char *name);

}  // namespace vexa
