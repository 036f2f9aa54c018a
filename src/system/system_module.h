// The built-in System and Network modules, and the NetworkInterface
// objects System hands out.
#pragma once
#include <cstdint>
#include <string>

#include "object/descriptor.h"

namespace vexa::system {

// Where event-log sources are registered, as a registry path.
inline constexpr char16_t kEventLogRoot[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application";
inline constexpr char16_t kFallbackSource[] = u"Userenv";
// Severity "error", code 1000: what the fallback source's message file
// renders as the inserted text alone.
inline constexpr uint32_t kLogEventId = 0xC00003E8u;

struct LogLevel {
    const char *name;
    uint16_t eventType;
};
LogLevel LogLevelOf(int32_t level);

// The source a program logs under: its executable's file name without
// the part from its last "." on.
std::u16string SourceNameFor(const std::u16string &executablePath);

// Makes `source` an event-log source below `root` (a registry path) by
// copying the values of the root's "Userenv" subkey; true when it is
// registered, already or now.
bool RegisterEventSource(const std::u16string &root, const std::u16string &source);

// What the last Log call handed to the event log: the event log under Wine
// accepts entries without keeping them where they can be read back.
struct LogEntry {
    std::u16string source;
    uint16_t eventType = 0;
    uint32_t eventId = 0;
    std::u16string text;
    bool delivered = false;  // the source opened and the entry went out
};
const LogEntry &LastLogEntry();
// The root below which Log registers sources; tests point it at a key of
// their own.
void SetEventLogRoot(const std::u16string &root);

ObjectDefinition *SystemModuleDescriptor();
ObjectDefinition *NetworkModuleDescriptor();
ObjectDefinition *NetworkInterfaceDescriptor();

}  // namespace vexa::system

extern "C" void RegisterSystemModules();
