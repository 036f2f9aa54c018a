// The static export table: every subsystem's part of the one list of
// entry points, in table order.  The index and the dynamic part live in
// process/exports.cpp.
#include "data/dictionary.h"
#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "periphery/inert.h"
#include "plugins/plugins.h"
#include "process/exports.h"
#include "startup/process_entry_points.h"
#include "strings/string_records.h"
#include "vexa_debug_info.h"
#include "vexa_text.h"

namespace vexa {

namespace {

#define VEXA_EXPORT(routine) {#routine, reinterpret_cast<void *>(&routine), 0, 0},
#define VEXA_EXPORT_AS(name, routine) {name, reinterpret_cast<void *>(&routine), 0, 0},
const ExportEntry kStaticExports[] = {
#include "startup/entry_points.inc"
};
#undef VEXA_EXPORT
#undef VEXA_EXPORT_AS

}  // namespace

const ExportEntry *StaticExports() { return kStaticExports; }
size_t StaticExportCount() { return sizeof(kStaticExports) / sizeof(kStaticExports[0]); }

}  // namespace vexa
