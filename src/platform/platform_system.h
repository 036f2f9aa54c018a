// The process and machine calls behind the System and Network modules:
// event log, debugger output, environment, command line, network state.
// Text is UTF-16 without a terminating zero in the string.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::platform {

// The full path of the running executable; empty when it cannot be read.
std::u16string ExecutablePath();

// One event-log entry with a single insertion string under `source`;
// false when the source could not be opened (nothing is written then).
bool ReportToEventLog(const std::u16string &source, uint16_t eventType, uint32_t eventId,
                      const std::u16string &text);

void WriteDebugOutput(const std::u16string &text);

// The variable's value; empty for a missing or empty variable.
std::u16string EnvironmentValue(const std::u16string &name);
void SetEnvironmentValue(const std::u16string &name, const std::u16string &value);

std::u16string ProcessCommandLine();

// IsNetworkAlive from SensApi.dll; false without it.
bool NetworkAlive();

// The process's working set and its peak so far, in bytes, from psapi's
// GetProcessMemoryInfo (loaded for the call); false without it.
bool ProcessWorkingSet(uint64_t *current, uint64_t *peak);

// Whether `library` loads and offers `function` (an ANSI export name).
bool FunctionAvailable(const std::string &function, const std::u16string &library);

struct NetworkAdapter {
    std::string macAddress;  // "00:11:22:33:44:55"
    std::string ipAddress;   // dotted
    std::string subnetMask;  // dotted
};
std::vector<NetworkAdapter> NetworkAdapters();

// The names of the serial ports the machine has ("COM1" ...), in order.
std::vector<std::u16string> SerialPortNames();

}  // namespace vexa::platform
