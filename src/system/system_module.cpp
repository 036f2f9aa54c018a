/*
 * Defines three intrinsic entries as static tables whose rows point at the extern "C" routines
 * below: the System module, the Network module and the NetworkInterface class.
 * RegisterSystemModules registers all three. System.Log maps a numeric level to an event type and
 * makes sure an event source named after the executable exists under the event-log root, copying
 * values from the fallback source's key. It then reports the message and keeps the entry for
 * LastLogEntry. GetNetworkInterface copies one adapter's three addresses into strings that the new
 * object holds until its destructor. Gestalt, Pixel and the pen properties return fixed zeros.
 */
#include "system/system_module.h"

#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "object/definitions_api.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "platform/platform_registry.h"
#include "platform/platform_system.h"
#include "process/report.h"
#include "strings/string_records.h"
#include "system/registry_key.h"
#include "system/system_text.h"

namespace vexa::system {

namespace {

// Filled through keepDefinition. GetNetworkInterfaceObject builds the descriptor on demand and
// checks this again before making an object.
ClassDefinition *gNetworkInterfaceClass;
// Declared early so that the GetNetworkInterface row can name its result type.
extern ObjectDefinition gNetworkInterfaceDescriptor;

// --- static tables -----------------------------------------------------------

const IntrinsicParamEntry kLogParams[] = {
    {"level", &types::kInteger, 0, {0}, 0, {}},
    {"msg", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kMsgParam[] = {{"msg", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kNameParam[] = {{"name", &types::kString, 0, {0}, 0, {}}};
const IntrinsicParamEntry kIndexParam[] = {{"index", &types::kInteger, 0, {0}, 0, {}}};
const IntrinsicParamEntry kFunctionParams[] = {
    {"functionName", &types::kString, 0, {0}, 0, {}},
    {"libraryName", &types::kString, 0, {0}, 0, {}},
};
// result is passed by reference; SystemGestalt receives it as an int32_t pointer.
const IntrinsicParamEntry kGestaltParams[] = {
    {"selector", &types::kString, 0, {0}, 0, {}},
    {"result", &types::kInteger, kParamByRef, {0}, 0, {}},
};
const IntrinsicParamEntry kPixelParams[] = {
    {"x", &types::kInteger, 0, {0}, 0, {}},
    {"y", &types::kInteger, 0, {0}, 0, {}},
};

// Unlike the RegistryItem rows, these rows set no flags.
#define VEXA_METHOD(text, type, rows, n, routine) \
    {.name = text, .result = type, .params = rows, .paramCount = n, .function = Code(routine), .entryName = #routine}

// EnvironmentVariable is the only row here with an assigner, so it can be both read and assigned.
const IntrinsicMethodEntry kSystemMethods[] = {
    VEXA_METHOD("Log", nullptr, kLogParams, 2, SystemLogger),
    VEXA_METHOD("DebugLog", nullptr, kMsgParam, 1, SystemDebugLogger),
    {.name = "EnvironmentVariable", .result = &types::kString, .params = kNameParam, .paramCount = 1,
     .function = Code(SystemGetEnvVariable), .entryName = "SystemGetEnvVariable",
     .assigner = Code(SystemSetEnvVariable), .assignerName = "SystemSetEnvVariable"},
    VEXA_METHOD("GetNetworkInterface", &gNetworkInterfaceDescriptor, kIndexParam, 1, GetNetworkInterfaceObject),
    VEXA_METHOD("IsFunctionAvailable", &types::kBoolean, kFunctionParams, 2, SystemIsFunctionAvailable),
    VEXA_METHOD("SerialPort", &types::kString, kIndexParam, 1, SystemGetSerialPort),
    VEXA_METHOD("Gestalt", &types::kBoolean, kGestaltParams, 2, SystemGestalt),
    VEXA_METHOD("Pixel", &types::kColor, kPixelParams, 2, SystemPixel),
};

#define VEXA_READ(text, type, getter) {4, text, type, Code(getter), #getter, nullptr, nullptr, 0, 0}
const IntrinsicPropertyEntry kSystemProperties[] = {
    VEXA_READ("CommandLine", &types::kString, SystemGetCommandLine),
    VEXA_READ("NetworkInterfaceCount", &types::kInteger, SystemGetNetworkInterfaceCount),
    VEXA_READ("SerialPortCount", &types::kInteger, SystemGetSerialPortCount),
    VEXA_READ("PenType", &types::kInteger, SystemPenType),
    VEXA_READ("PenPressure", &types::kInteger, SystemPenPressure),
    VEXA_READ("PenButtonPushed", &types::kBoolean, SystemPenButtonPushed),
};

// A module with no per-object state; compiled code reaches it through gSystemObject.
const IntrinsicClassTables kSystemTables = {
    .className = "_SystemClass",
    .objectSize = 0,
    .visibility = {1, 1},
    .methods = kSystemMethods,
    .properties = kSystemProperties,
};
ObjectDefinition gSystemDescriptor{&kSystemTables};

const IntrinsicMethodEntry kNetworkMethods[] = {
    VEXA_METHOD("IsConnected", &types::kBoolean, nullptr, 0, NetworkSafeToConnect),
};
#undef VEXA_METHOD

const IntrinsicClassTables kNetworkTables = {
    .className = "_NetworkClass",
    .objectSize = 0,
    .visibility = {1, 1},
    .methods = kNetworkMethods,
};
ObjectDefinition gNetworkDescriptor{&kNetworkTables};

// --- NetworkInterface ----------------------------------------------------------

enum AdapterField : uint32_t { kMAC, kIP, kMask, kFieldCount };

// fields is indexed by AdapterField, and each entry is a string locked for the object.
struct NetworkInterfaceObject {
    VexaObject header;
    VexaString *fields[kFieldCount];
};

inline NetworkInterfaceObject *AsInterface(VexaObject *o) { return reinterpret_cast<NetworkInterfaceObject *>(o); }

// Every row points at the same getter. The field number sits in the row's next-to-last slot, which
// is 0 in the other property rows.
#define VEXA_FIELD(text, field) \
    {4, text, &types::kString, Code(NetworkInterfaceFieldGetter), "NetworkInterfaceFieldGetter", nullptr, nullptr, field, 0}
const IntrinsicPropertyEntry kNetworkInterfaceProperties[] = {
    VEXA_FIELD("MACAddress", kMAC),
    VEXA_FIELD("IPAddress", kIP),
    VEXA_FIELD("SubnetMask", kMask),
};
#undef VEXA_FIELD
#undef VEXA_READ

const IntrinsicClassTables kNetworkInterfaceTables = {
    .className = "NetworkInterface",
    .super = nullptr,
    .objectSize = sizeof(NetworkInterfaceObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {},
    .finalizer = {Code(NetworkInterfaceDestructor), "NetworkInterfaceDestructor"},
    .properties = kNetworkInterfaceProperties,
    .keepDefinition = &gNetworkInterfaceClass,
};
ObjectDefinition gNetworkInterfaceDescriptor{&kNetworkInterfaceTables};

// The module objects compiled code reaches through System and Network:
// reference count 0, never freed.
VexaObject gSystemObject;
VexaObject gNetworkObject;

// --- Log -----------------------------------------------------------------------

constexpr const char *kSystemSource = "Common/RunSystem";

// Row i is level 1000 + i: 1003 gives "Error" and 1008 gives "Success". The second number is the
// event type reported: the first four rows share one type, and Notice through Debug share another.
const LogLevel kLevels[] = {
    {"Emergency", 1}, {"Alert", 1},       {"Critical", 1}, {"Error", 1},   {"Warning", 2},
    {"Notice", 4},    {"Information", 4}, {"Debug", 4},    {"Success", 0},
};
constexpr int32_t kFirstLevel = 1000;

// Overwritten by each SystemLogger call that gets past the executable-path check, and read through
// LastLogEntry.
LogEntry gLastEntry;
// Starts as kEventLogRoot; SetEventLogRoot replaces it for later Log calls.
std::u16string gEventLogRoot = kEventLogRoot;

// The name as its ASCII conversion leaves it.
std::u16string AsciiName(const std::u16string &name) {
    // Round-trips through the runtime's ASCII conversion and widens each byte back, so whatever
    // the conversion leaves for non-ASCII characters ends up in the key name.
    StringRef text(Text(name));
    StringRef ascii(ConvertString(text.get(), VEXA_ENC_ASCII));
    std::u16string out;
    for (uint32_t i = 0; i < StringLength(ascii.get()); ++i) out += char16_t(uint8_t(StringBytes(ascii.get())[i]));
    return out;
}

// Copies values only, not subkeys. It stops at the first failing read or write and returns false,
// keeping the values copied so far.
bool CopyValues(platform::RegKey from, platform::RegKey to) {
    uint32_t values = 0, subkeys = 0;
    if (platform::KeyCounts(from, values, subkeys) != 0) return false;
    for (uint32_t i = 0; i < values; ++i) {
        std::u16string name;
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (platform::ValueAt(from, i, name, &type, &data) != 0) return false;
        if (platform::SetValue(to, &name, type, data.data(), uint32_t(data.size())) != 0) return false;
    }
    return true;
}

std::u16string UTF16Of(VexaString *s) { return Wide(s); }

}  // namespace

LogLevel LogLevelOf(int32_t level) {
    // Anything outside 1000 to 1008, such as 999 or 1009, gives "Unknown Level" with the event
    // type that Notice through Debug use.
    if (level >= kFirstLevel && level < kFirstLevel + int32_t(std::size(kLevels))) return kLevels[level - kFirstLevel];
    return {"Unknown Level", 4};
}

std::u16string SourceNameFor(const std::u16string &executablePath) {
    // The directory is cut at either separator before the last dot is sought, so
    // "C:\My.Dir\Tool.v2.exe" gives "Tool.v2" and a name without a dot is kept whole.
    size_t slash = executablePath.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? executablePath : executablePath.substr(slash + 1);
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

bool RegisterEventSource(const std::u16string &root, const std::u16string &source) {
    std::u16string name = AsciiName(source);
    platform::RegKey rootKey = nullptr;
    // With create false the root must already exist; OpenKeyPath deletes any key its attempt made,
    // so a missing root stays missing.
    if (!OpenKeyPath(root, false, rootKey)) return false;
    platform::CloseKey(rootKey);
    platform::RegKey key = nullptr;
    // An existing source is accepted as it is, without copying anything.
    if (OpenKeyPath(root + u"\\" + name, false, key)) {
        platform::CloseKey(key);
        return true;
    }
    if (!OpenKeyPath(root + u"\\" + name, true, key)) return false;
    platform::RegKey model = nullptr;
    // The new key takes its values from the fallback source's key. If that key cannot be opened or
    // copied, the result is false and the key made at 896 stays in place.
    bool copied = OpenKeyPath(root + u"\\" + kFallbackSource, false, model) && CopyValues(model, key);
    platform::CloseKey(model);
    platform::CloseKey(key);
    return copied;
}

const LogEntry &LastLogEntry() { return gLastEntry; }
void SetEventLogRoot(const std::u16string &root) { gEventLogRoot = root; }

ObjectDefinition *SystemModuleDescriptor() { return BuildIntrinsicDescriptor(gSystemDescriptor); }
ObjectDefinition *NetworkModuleDescriptor() { return BuildIntrinsicDescriptor(gNetworkDescriptor); }
ObjectDefinition *NetworkInterfaceDescriptor() { return BuildIntrinsicDescriptor(gNetworkInterfaceDescriptor); }

}  // namespace vexa::system

using namespace vexa;
using namespace vexa::system;

extern "C" {

// NetworkInterface is registered as a class, while System and Network are registered as modules.
void RegisterSystemModules() {
    RegisterIntrinsicClass(NetworkInterfaceDescriptor());
    RegisterIntrinsicModule(SystemModuleDescriptor());
    RegisterIntrinsicModule(NetworkModuleDescriptor());
}

// Both return the addresses of the never-freed statics, so every caller gets the same object.
VexaObject *getSystemObject(void) { return &gSystemObject; }
VexaObject *getNetworkObject(void) { return &gNetworkObject; }

void SystemLogger(VexaObject *system, int32_t level, VexaString *msg) {
    if (!system) return;
    LogLevel kind = LogLevelOf(level);
    std::u16string executable = platform::ExecutablePath();
    // Without an executable path, nothing is logged and gLastEntry is left unchanged.
    if (executable.empty()) return FailedAssertion(kSystemSource, 0, "obj");
    std::u16string source = SourceNameFor(executable);
    // When the source cannot be registered, the event is reported under the fallback source
    // instead.
    if (!system::RegisterEventSource(gEventLogRoot, source)) source = kFallbackSource;
    // The entry is recorded as undelivered first; the next line stores the report's result.
    gLastEntry = {source, kind.eventType, kLogEventId, UTF16Of(msg), false};
    gLastEntry.delivered = platform::ReportToEventLog(source, kind.eventType, kLogEventId, gLastEntry.text);
}

void SystemDebugLogger(VexaObject *, VexaString *msg) {
    if (!msg) return;
    platform::WriteDebugOutput(Wide(msg));
}

VexaString *SystemGetEnvVariable(VexaObject *, VexaString *name) {
    if (!name) return nullptr;
    // A nil name gives nil. Otherwise the platform's value is returned as a new string.
    return Text(platform::EnvironmentValue(Wide(name)));
}

void SystemSetEnvVariable(VexaObject *, VexaString *name, VexaString *value) {
    platform::SetEnvironmentValue(Wide(name), Wide(value));
}

VexaString *SystemGetCommandLine(VexaObject *, uint32_t) { return Text(platform::ProcessCommandLine()); }

int32_t SystemGetNetworkInterfaceCount(VexaObject *, uint32_t) {
    return int32_t(platform::NetworkAdapters().size());
}

VexaObject *GetNetworkInterfaceObject(VexaObject *, int32_t index) {
    // Adapters are fetched again on every call, so the index is checked against the current list,
    // which may differ from an earlier NetworkInterfaceCount.
    std::vector<platform::NetworkAdapter> adapters = platform::NetworkAdapters();
    if (index < 0 || size_t(index) >= adapters.size()) {
        RaiseNamedException("OutOfBoundsException");
        return nullptr;
    }
    if (!gNetworkInterfaceClass) NetworkInterfaceDescriptor();
    VexaObject *o = gNetworkInterfaceClass ? RuntimeNewObject(gNetworkInterfaceClass) : nullptr;
    if (!o) return nullptr;
    const platform::NetworkAdapter &a = adapters[size_t(index)];
    // The order matches AdapterField: MAC, then IP, then mask.
    const std::string *texts[kFieldCount] = {&a.macAddress, &a.ipAddress, &a.subnetMask};
    for (uint32_t f = 0; f < kFieldCount; ++f)
        AsInterface(o)->fields[f] = StringCreate(texts[f]->data(), uint32_t(texts[f]->size()), VEXA_ENC_ASCII);
    return o;
}

int32_t SystemIsFunctionAvailable(VexaObject *, VexaString *functionName, VexaString *libraryName) {
    if (!functionName || !libraryName) return 0;
    // The function name goes to the platform as ASCII bytes, while the library name stays UTF-16.
    StringRef ascii(ConvertString(functionName, VEXA_ENC_ASCII));
    std::string function(StringBytes(ascii.get()), StringLength(ascii.get()));
    return platform::FunctionAvailable(function, Wide(libraryName)) ? 1 : 0;
}

int32_t SystemGetSerialPortCount(VexaObject *, uint32_t) { return int32_t(platform::SerialPortNames().size()); }

VexaString *SystemGetSerialPort(VexaObject *, int32_t index) {
    std::vector<std::u16string> ports = platform::SerialPortNames();
    // An out-of-range index gives nil without raising, unlike GetNetworkInterface.
    if (index < 0 || size_t(index) >= ports.size()) return nullptr;
    return Text(ports[size_t(index)]);
}

int32_t SystemGestalt(VexaObject *, VexaString *, int32_t *result) {
    // Always clears result and reports false.
    if (result) *result = 0;
    return 0;
}

uint32_t SystemPixel(VexaObject *, int32_t, int32_t) { return 0; }
int32_t SystemPenType(VexaObject *, uint32_t) { return 0; }
int32_t SystemPenPressure(VexaObject *, uint32_t) { return 0; }
int32_t SystemPenButtonPushed(VexaObject *, uint32_t) { return 0; }

int32_t NetworkSafeToConnect(VexaObject *) { return platform::NetworkAlive() ? 1 : 0; }

// The three NetworkInterface properties share one getter: the row's field
// number says which.
VexaString *NetworkInterfaceFieldGetter(VexaObject *networkInterface, uint32_t field) {
    if (!networkInterface) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    // A field number of kFieldCount or more gives nil. Otherwise the string is locked again, so
    // the object keeps its own reference.
    return field < kFieldCount ? RuntimeLockString(AsInterface(networkInterface)->fields[field]) : nullptr;
}

void NetworkInterfaceDestructor(VexaObject *networkInterface) {
    if (!networkInterface) return;
    for (VexaString *&s : AsInterface(networkInterface)->fields) {
        RuntimeUnlockString(s);
        // Cleared after unlocking, so the object no longer refers to the strings.
        s = nullptr;
    }
}

}  // extern "C"
