/*
 * Registers the Datagram and UDPSocket script classes and runs a native datagram socket behind
 * each UDPSocket. The class tables route script calls to the extern "C" entry points. Those find
 * the UdpNativeSocket through the object's core, then queue writes, read received datagrams or set
 * IP options on it. Binding creates the OS socket and starts polling. Each Poll then receives at
 * most one datagram, sends at most one queued datagram and raises at most one pending event.
 * Errors go through Report, which records the code and then calls RaisePending.
 */
#include "comms/udp_socket.h"

#include <algorithm>

#include "object/definitions_api.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa::comms {

namespace {

constexpr int kBroadcastOption = 0x20;  // SO_BROADCAST
// Option numbers passed to winsock::SetIpOption. kMulticastLoop backs SendToSelf, the two
// time-to-live options back RouterHops, and the membership pair backs the multicast methods.
constexpr int kTimeToLive = 4, kMulticastTimeToLive = 10, kMulticastLoop = 11, kAddMembership = 12,
              kDropMembership = 13;
// ApplyIpOption skips reporting this Winsock error and reports every other failure.
constexpr int kOptionNotSupported = 10042;

// --- tables ---------------------------------------------------------------------

const IntrinsicPropertyEntry kDatagramProperties[] = {
    {4, "Address", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(DatagramObject, address), 0},
    {4, "Data", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(DatagramObject, data), 0},
    {4, "Port", &types::kInteger, Code(intGetter), "intGetter", Code(intSetter), "intSetter",
     offsetof(DatagramObject, port), 0},
};

// Datagram has no initializer; its finalizer releases the two counted strings its properties hold.
const IntrinsicClassTables kDatagramTables = {
    .className = "Datagram",
    .super = nullptr,
    .objectSize = sizeof(DatagramObject),
    .visibility = {1, 1},
    .isInterface = false,
    .finalizer = {Code(RuntimeDatagramFinalizer), "RuntimeDatagramFinalizer"},
    .properties = kDatagramProperties,
};
ObjectDefinition gDatagramDescriptor{&kDatagramTables};

const IntrinsicParamEntry kGroupParam[] = {
    {"group", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kAddressDataParams[] = {
    {"address", &types::kString, 0, {0}, 0, {}},
    {"data", &types::kString, 0, {0}, 0, {}},
};
const IntrinsicParamEntry kDatagramParam[] = {
    {"packet", &gDatagramDescriptor, 0, {0}, 0, {}},
};

// Write appears twice, overloaded by parameter list: an address and data string pair, or a
// Datagram object whose own Port is honoured.
const IntrinsicMethodEntry kUDPSocketMethods[] = {
    {.name = "JoinMulticastGroup",
     .result = &types::kBoolean,
     .params = kGroupParam,
     .paramCount = 1,
     .function = Code(SocketJoinMulticastGroup),
     .entryName = "SocketJoinMulticastGroup",
     .flags = 4},
    {.name = "LeaveMulticastGroup",
     .params = kGroupParam,
     .paramCount = 1,
     .function = Code(SocketLeaveMulticastGroup),
     .entryName = "SocketLeaveMulticastGroup",
     .flags = 4},
    {.name = "Write",
     .params = kAddressDataParams,
     .paramCount = 2,
     .function = Code(UDPSocketWrite),
     .entryName = "UDPSocketWrite",
     .flags = 4},
    {.name = "Write",
     .params = kDatagramParam,
     .paramCount = 1,
     .function = Code(UDPSocketWriteDatagram),
     .entryName = "UDPSocketWriteDatagram",
     .flags = 4},
    {.name = "Read", .result = &gDatagramDescriptor, .function = Code(UDPReadDatagram), .entryName = "UDPReadDatagram", .flags = 4},
};

// RouterHops and SendToSelf are read straight from the stored field, but their setters also push
// the value to a bound socket. The other three are read-only and computed from the native socket
// or the interface.
const IntrinsicPropertyEntry kUDPSocketProperties[] = {
    {4, "RouterHops", &types::kInteger, Code(intGetter), "intGetter", Code(UDPSocketRouterHops),
     "UDPSocketRouterHops", offsetof(UDPSocketObject, routerHops), 0},
    {4, "SendToSelf", &types::kBoolean, Code(boolGetter), "boolGetter", Code(UDPSocketSetLoopback),
     "UDPSocketSetLoopback", offsetof(UDPSocketObject, sendToSelf), 0},
    {4, "PacketsAvailable", &types::kInteger, Code(PacketsAvailableGetter), "PacketsAvailableGetter", nullptr,
     nullptr, 0, 0},
    {4, "PacketsLeftToSend", &types::kInteger, Code(UDPSocketPacketsLeftToSend), "UDPSocketPacketsLeftToSend",
     nullptr, nullptr, 0, 0},
    {4, "BroadcastAddress", &types::kString, Code(UDPSocketGetBroadcast), "UDPSocketGetBroadcast", nullptr, nullptr,
     0, 0},
};

// UDPSocket extends the shared socket core, so its port, interface and error fields live in the
// core member. The constructor attaches the native socket and the destructor tears it down.
const IntrinsicClassTables kUDPSocketTables = {
    .className = "UDPSocket",
    .super = &gSocketCoreDescriptor,
    .objectSize = sizeof(UDPSocketObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeUDPSocketConstructor), "RuntimeUDPSocketConstructor"},
    .finalizer = {Code(RuntimeUDPSocketDestructor), "RuntimeUDPSocketDestructor"},
    .methods = kUDPSocketMethods,
    .properties = kUDPSocketProperties,
};
ObjectDefinition gUDPSocketDescriptor{&kUDPSocketTables};

// --- helpers -------------------------------------------------------------------------

inline UDPSocketObject *AsUdp(VexaObject *o) { return reinterpret_cast<UDPSocketObject *>(o); }
inline DatagramObject *AsDatagram(VexaObject *o) { return reinterpret_cast<DatagramObject *>(o); }

// Null when the object is null, has no native socket, or its native socket is not the UDP kind, so
// one null check in each caller covers all three cases.
UdpNativeSocket *UdpOf(VexaObject *o) {
    return o ? dynamic_cast<UdpNativeSocket *>(AsUdp(o)->core.native) : nullptr;
}

// Copies by explicit length, so embedded zero bytes in the script string survive.
std::string Text(VexaString *s) { return std::string(StringBytes(s), StringLength(s)); }

// inet_addr cannot tell the limited broadcast address from a failure.
bool ResolveHost(const std::string &host, uint32_t &address) {
    if (host == "255.255.255.255") {
        address = 0xFFFFFFFFu;
        return true;
    }
    // Text of only digits and dots is parsed as a dotted address and never sent to name lookup;
    // anything else must pass PlausibleHostName first.
    if (!host.empty() && host.find_first_not_of("0123456789.") == std::string::npos)
        return winsock::ParseDotted(host.c_str(), address);
    return PlausibleHostName(host) && winsock::LookupHost(host.c_str(), address);
}

// A string property of a NetworkInterface object, read through its getter.
bool InterfaceText(VexaObject *networkInterface, const char *name, std::string &text) {
    if (!networkInterface) return false;
    // Walks from the object's own class up through its superclasses and takes the first property
    // that has a getter and whose name matches without regard to case.
    for (ClassDefinition *cls = RuntimeClassOf(networkInterface); cls; cls = cls->super)
        for (int32_t i = 0; i < cls->propertyCount; ++i) {
            const auto &p = cls->properties[i];
            if (!p.getter || !StringEqualsNoCase(p.name, name)) continue;
            // The getter is called with the object and the property's field offset, the same shape
            // as the getter entries in the tables above.
            VexaString *value = reinterpret_cast<VexaString *(*)(VexaObject *, uint32_t)>(p.getter)(
                networkInterface, p.fieldOffset);
            text = Text(value);
            // The getter's result is unlocked only after its bytes are copied into text.
            RuntimeUnlockString(value);
            return true;
        }
    return false;
}

// An IP-level option whose failure is reported unless the stack does not
// know the option at all.
void ApplyIpOption(UdpNativeSocket *native, int option, int32_t value) {
    if (winsock::SetIpOption(native->fd, option, &value, sizeof value)) return;
    int error = winsock::LastError();
    if (error != kOptionNotSupported) native->ReportWinsock(error);
}

// While unbound, a nonzero port left by an earlier Bind reports kErrorNotBound. With port zero the
// value is only stored, and BindUdpSocket applies it after the next bind.
void ApplySendToSelf(UdpNativeSocket *native) {
    if (native->Bound()) {
        ApplyIpOption(native, kMulticastLoop, native->sendToSelf ? 1 : 0);
    } else if (native->port != 0) {
        native->Report(kErrorNotBound);
    }
}

void ApplyRouterHops(UdpNativeSocket *native) {
    if (native->Bound()) {
        ApplyIpOption(native, kTimeToLive, native->routerHops);
        // Reporting a failure of the first option can end the binding through the error path, so
        // the second option is applied only if the socket is still bound.
        if (native->Bound()) ApplyIpOption(native, kMulticastTimeToLive, native->routerHops);
    } else if (native->port != 0) {
        native->Report(kErrorNotBound);
    }
}

// Shared by join and leave, with option selecting which. It returns false when unbound or when the
// option fails, and reports the error in both cases; a missing native socket returns false without
// a report.
bool Membership(VexaObject *object, VexaString *group, int option) {
    UdpNativeSocket *native = UdpOf(object);
    if (!native) return false;
    if (!native->Bound()) {
        native->Report(kErrorNotBound);
        return false;
    }
    struct {
        uint32_t group, networkInterface;
    } request{0, 0};  // any interface unless one is set
    uint32_t address = 0;
    if (!winsock::ParseDotted(Text(group).c_str(), address)) address = 0xFFFFFFFFu;
    request.group = address;
    uint32_t own;
    // When the core's network interface yields an address, membership is tied to that interface
    // instead of any interface.
    if (InterfaceAddress(AsUdp(object)->core.networkInterface, own)) request.networkInterface = own;
    if (winsock::SetIpOption(native->fd, option, &request, sizeof request)) return true;
    native->ReportWinsock(winsock::LastError());
    return false;
}

// Builds the outgoing record from script strings and hands it to the native Write, which may send
// it at once. datagramPort is zero for the plain Write overload.
void QueueWrite(VexaObject *object, VexaString *address, VexaString *data, int32_t datagramPort) {
    UdpNativeSocket *native = UdpOf(object);
    if (!native) return;
    DatagramRecord record;
    std::string host = Text(address);
    int32_t port = datagramPort;
    // host:port names its own port; a datagram's own Port wins over it.
    size_t colon = host.find(':');
    // Only a single colon is treated as host:port; text with two or more colons is kept whole as
    // the host.
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        int32_t named = 0;
        for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9' && named < 65536; ++i)
            named = named * 10 + (host[i] - '0');
        if (port == 0) port = named;
        host.resize(colon);
    }
    // With no port from either source, the datagram goes to the socket's own Port property.
    if (port == 0) port = SocketPortGetter(object, 0);
    record.address = host;
    record.port = uint16_t(port);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(StringBytes(data));
    // The data bytes are copied into the record, so it does not depend on the script string
    // afterwards.
    record.data.assign(bytes, bytes + StringLength(data));
    native->Write(std::move(record));
}

}  // namespace

ObjectDefinition *DatagramDescriptor() { return BuildIntrinsicDescriptor(gDatagramDescriptor); }
ObjectDefinition *UDPSocketDescriptor() { return BuildIntrinsicDescriptor(gUDPSocketDescriptor); }

bool IsUDPSocketObject(VexaObject *object) {
    return object && RuntimeObjectIsa(object, ConvertDefinition(UDPSocketDescriptor())) != 0;
}

// Folds several raw codes into a smaller set and passes unlisted codes through unchanged. Report
// keeps the result as the code given to the Error event.
int32_t MapUdpErrorCode(int32_t code) {
    switch (code) {
    case 1: case 13: case 49: return 107;
    case 12: case 23: case 55: return 108;
    case 32: case 53: return 102;
    case 48: return 105;
    case 51: case 57: case 60: case 61: return 103;
    default: return code;
    }
}

// --- the native socket -------------------------------------------------------------------

UdpNativeSocket::~UdpNativeSocket() {
    // Polling is stopped before the handle is closed and the object goes away.
    StopPolling(this, true);
    if (fd != winsock::kNoHandle) winsock::Close(fd);
    fd = winsock::kNoHandle;
}

// Returns the socket to the unbound state. The handle is closed, the pending flags and send queue
// are cleared, and received datagrams are kept only when keepReceived is set. resets counts every
// call.
void UdpNativeSocket::Reset(bool keepReceived) {
    ++resets;
    if (fd != winsock::kNoHandle) winsock::Close(fd);
    fd = winsock::kNoHandle;
    connected = false;
    pendingDataAvailable = pendingError = pendingSendComplete = false;
    unannounced = 0;
    sendList.clear();
    if (!keepReceived) receiveList.clear();
    sending = false;
}

void UdpNativeSocket::Bind(int32_t localPort, bool hasBind, uint32_t bindAddress) {
    port = localPort;
    // Polling starts before any check, so the socket is on the poll list even when a later step
    // fails.
    StartPolling(this);
    if (!winsock::Available()) {
        Report(kErrorNoSockets);
        return;
    }
    fd = winsock::NewDatagramSocket();
    if (fd == winsock::kNoHandle) {
        Report(kErrorNoSockets);
        return;
    }
    if (localPort < 0 || localPort > 65535) {
        Report(49);  // address not available
        return;
    }
    // Broadcast is enabled on every successfully bound socket, so writes to a broadcast address
    // need no extra step.
    if (!winsock::Bind(fd, hasBind ? bindAddress : 0, uint16_t(localPort)) ||
        !winsock::SetSocketOption(fd, kBroadcastOption, 1)) {
        ReportWinsock(winsock::LastError());
        return;
    }
    // Reads happen only when data is known to wait, so blocking mode is safe.
    winsock::SetBlocking(fd);
    connected = true;
    uint32_t address;
    uint16_t bound;
    // When binding to port 0 the system picks a port; reading it back makes port hold the port
    // actually bound.
    if (winsock::LocalName(fd, address, bound)) port = bound;
}

// A zero code is ignored. The raw code goes to the script object's core, while the native
// lastError ends up holding the mapped code that RaisePending hands to the Error event.
void UdpNativeSocket::Report(int32_t code) {
    if (code == 0) return;
    lastError = code;
    if (owner) AsUdp(owner)->core.lastErrorCode = code;
    lastError = MapUdpErrorCode(code);
    pendingError = true;
    RaisePending();
}

void UdpNativeSocket::ReportWinsock(int winsockError) {
    // Winsock codes are stored minus 10000; a zero value becomes kErrorLostConnection instead.
    Report(winsockError ? winsockError - 10000 : kErrorLostConnection);
}

void UdpNativeSocket::Write(DatagramRecord record) {
    // Writing while unbound reports kErrorNotBound and drops the record.
    if (!Bound()) {
        Report(kErrorNotBound);
        return;
    }
    sendList.push_back(std::move(record));
    // One datagram per poll: the first write since a poll goes at once.
    if (!sending) {
        sending = true;
        SendOne();
    }
}

void UdpNativeSocket::SendOne() {
    // A failed lookup or send leaves the record at the head of the list, because it is popped only
    // after a successful send.
    if (!Bound() || sendList.empty()) return;
    DatagramRecord &record = sendList.front();
    uint32_t address;
    if (!ResolveHost(record.address, address)) {
        Report(kErrorNoConnection);
        return;
    }
    int n = winsock::SendTo(fd, record.data.data(), int(record.data.size()), address, record.port);
    if (n < 0) {
        ReportWinsock(winsock::LastError());
        return;
    }
    sendList.pop_front();
    // SendComplete is only flagged here; RaisePending raises it afterwards.
    pendingSendComplete = true;
}

void UdpNativeSocket::ReceiveOne() {
    int waiting = winsock::BytesWaiting(fd);
    if (waiting < 0) {
        ReportWinsock(winsock::LastError());
        return;
    }
    if (waiting == 0) {
        // An empty datagram shows as nothing waiting, yet it blocks the
        // ones behind it until it is read.
        winsock::Readiness ready;
        if (winsock::SelectNow(fd, true, false, ready) <= 0 || !ready.readable) return;
    }
    // One byte over the waiting count keeps the buffer non-empty. For example, waiting 0 gives a
    // one-byte buffer, and an empty datagram is read with n of 0.
    std::vector<uint8_t> buffer(size_t(waiting) + 1);
    uint32_t address = 0;
    uint16_t from = 0;
    int n = winsock::ReceiveFrom(fd, buffer.data(), int(buffer.size()), address, from);
    if (n < 0) {
        ReportWinsock(winsock::LastError());
        return;
    }
    DatagramRecord record;
    record.address = winsock::DottedText(address);
    record.port = from;
    record.data.assign(buffer.begin(), buffer.begin() + n);
    receiveList.push_back(std::move(record));
    pendingDataAvailable = true;
    // Each datagram read adds one to unannounced, so RaisePending gives it its own DataAvailable.
    ++unannounced;
}

void UdpNativeSocket::Poll() {
    if (fd == winsock::kNoHandle) return;
    // Receiving runs first. An error there can close the handle, hence the handle checks between
    // the steps.
    if (Bound()) ReceiveOne();
    if (fd == winsock::kNoHandle) return;  // the receive failed and was reported
    // Clearing sending lets the first Write after this poll go out at once; a datagram still
    // queued is sent now.
    sending = false;
    if (!sendList.empty()) SendOne();
    if (fd == winsock::kNoHandle) return;
    RaisePending();
}

static void EndBinding(EventSource &source) { static_cast<UdpNativeSocket &>(source).EndConnection(); }

void UdpNativeSocket::RaisePending() {
    // With no owner or event table nothing can be raised. The data and send flags are dropped, and
    // a pending error ends the connection at once.
    if (!owner || !events) {
        pendingDataAvailable = pendingSendComplete = false;
        if (pendingError) {
            pendingError = false;
            EndConnection();
        }
        return;
    }
    EventCall call;
    // Inside one of its own handlers only an error is raised (as for TCP).
    bool nested = raising > 0;
    // The datagrams still waiting get one event each (a handler may have
    // read several in one go).
    unannounced = std::min(unannounced, receiveList.size());
    // For example, three datagrams arrive and the first DataAvailable handler reads all three.
    // receiveList is then empty, unannounced drops to 0, and no further DataAvailable is raised.
    if (unannounced == 0) pendingDataAvailable = false;
    // DataAvailable comes before Error and SendComplete and is held back while nested. A later
    // call raises whatever is still pending.
    if (pendingDataAvailable && !nested) {
        --unannounced;
        pendingDataAvailable = unannounced > 0;
        firedEvents |= kFiredDataAvailable;
        RaiseCommsEvent(owner, *this, events->dataAvailable, call);
    } else if (pendingError) {
        pendingError = false;
        firedEvents |= kFiredError;
        *events->lastErrorCode(owner) = lastError;
        // Unbound before the handler runs, so that it may bind again; what
        // arrived stays readable.
        RaiseCommsEvent(owner, *this, events->error, call, EndBinding);
    } else if (pendingSendComplete && !nested) {
        pendingSendComplete = false;
        firedEvents |= kFiredSendComplete;
        // SendComplete is raised with the integer event shape, unlike the other two events.
        call.shape = EventShape::kInteger;
        RaiseCommsEvent(owner, *this, events->sendComplete, call);
    }
}

// Rebinds from the script object's current Port and NetworkInterface, closing any earlier handle
// first. A failed bind returns with its error already reported.
void BindUdpSocket(VexaObject *object) {
    UdpNativeSocket *native = UdpOf(object);
    if (!native) return;
    UDPSocketObject *s = AsUdp(object);
    // Both error codes are cleared first, so a code from an earlier failure is not seen after a
    // fresh bind.
    s->core.lastErrorCode = 0;
    native->lastError = 0;
    if (native->Bound() || native->fd != winsock::kNoHandle) {
        StopPolling(native);
        native->Reset();
    }
    uint32_t bindAddress = 0;
    bool hasBind = InterfaceAddress(s->core.networkInterface, bindAddress);
    native->Bind(s->core.port, hasBind, bindAddress);
    if (!native->Bound()) return;
    // The script-side SendToSelf and RouterHops are copied and applied only after a successful
    // bind, since the options need an open handle.
    native->sendToSelf = s->sendToSelf != 0;
    native->routerHops = s->routerHops;
    ApplySendToSelf(native);
    // A RouterHops never set leaves the system's default.
    if (native->routerHops > 0) ApplyRouterHops(native);
}

void PurgeUdpSocket(NativeSocket *native) {
    // Drops only the received datagrams of a UDP socket; other socket kinds are left untouched.
    if (auto *udp = dynamic_cast<UdpNativeSocket *>(native)) udp->receiveList.clear();
}

}  // namespace vexa::comms

using namespace vexa;
using namespace vexa::comms;

extern "C" {

void RegisterUdpClasses() {
    RegisterIntrinsicClass(DatagramDescriptor());
    RegisterIntrinsicClass(UDPSocketDescriptor());
}

void RuntimeDatagramFinalizer(VexaObject *object) {
    if (!object) return;
    DatagramObject *d = AsDatagram(object);
    RuntimeUnlockString(d->address);
    RuntimeUnlockString(d->data);
    d->address = d->data = nullptr;
}

void RuntimeUDPSocketConstructor(VexaObject *object) {
    if (!object) return;
    // The native socket is created here and deleted only in RuntimeUDPSocketDestructor; owner
    // links it back to the object for events.
    auto *native = new UdpNativeSocket;
    native->owner = object;
    native->ownerKind = OwnerKind::kOther;
    native->events = &SocketCoreEventTable();
    AsUdp(object)->core.native = native;
}

void RuntimeUDPSocketDestructor(VexaObject *object) {
    if (!object) return;
    if (UdpNativeSocket *native = UdpOf(object)) {
        // The socket is stopped and reset, and its owner cleared, before it is deleted, so no
        // event reaches the object being destroyed.
        StopPolling(native, true);
        native->Reset();
        native->owner = nullptr;
        delete native;
        AsUdp(object)->core.native = nullptr;
    }
}

// The value is stored on the object even without a native socket; ApplyRouterHops then pushes it
// to a bound handle.
void UDPSocketRouterHops(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    AsUdp(object)->routerHops = value;
    if (UdpNativeSocket *native = UdpOf(object)) {
        native->routerHops = value;
        ApplyRouterHops(native);
    }
}

void UDPSocketSetLoopback(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    AsUdp(object)->sendToSelf = value ? 1 : 0;
    if (UdpNativeSocket *native = UdpOf(object)) {
        native->sendToSelf = value != 0;
        ApplySendToSelf(native);
    }
}

// Counts datagrams received and not yet read, including ones whose DataAvailable has not yet been
// raised.
int32_t PacketsAvailableGetter(VexaObject *object, uint32_t) {
    UdpNativeSocket *native = UdpOf(object);
    return native ? int32_t(native->receiveList.size()) : 0;
}

// Counts queued writes not yet sent; at most one leaves per poll.
int32_t UDPSocketPacketsLeftToSend(VexaObject *object, uint32_t) {
    UdpNativeSocket *native = UdpOf(object);
    return native ? int32_t(native->sendList.size()) : 0;
}

VexaString *UDPSocketGetBroadcast(VexaObject *object, uint32_t) {
    if (!object) return nullptr;
    VexaObject *networkInterface = AsUdp(object)->core.networkInterface;
    uint32_t address;
    BindSocketLibrary();
    if (!InterfaceAddress(networkInterface, address) && !winsock::DefaultInterfaceAddress(address)) return nullptr;
    // The interface's own mask when it offers one, else the mask of the
    // address's class.
    uint32_t mask = 0;
    std::string maskText;
    if (!InterfaceText(networkInterface, "SubnetMask", maskText) || !winsock::ParseDotted(maskText.c_str(), mask)) {
        uint8_t first = uint8_t(address & 0xFF);  // network order: the first byte is the lowest
        mask = first < 128 ? 0x000000FFu : first < 192 ? 0x0000FFFFu : 0x00FFFFFFu;
    }
    return StringFromCString(winsock::DottedText(address | ~mask).c_str());
}

int32_t SocketJoinMulticastGroup(VexaObject *object, VexaString *group) {
    return Membership(object, group, kAddMembership) ? 1 : 0;
}

// The result of leaving is discarded, but failures are still reported as errors.
void SocketLeaveMulticastGroup(VexaObject *object, VexaString *group) { Membership(object, group, kDropMembership); }

void UDPSocketWrite(VexaObject *object, VexaString *address, VexaString *data) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    QueueWrite(object, address, data, 0);
}

void UDPSocketWriteDatagram(VexaObject *object, VexaObject *datagram) {
    if (!object || !datagram) {
        RaiseNamedException("NilObjectException");
        return;
    }
    DatagramObject *d = AsDatagram(datagram);
    QueueWrite(object, d->address, d->data, d->port);
}

// Returns nil when nothing is queued. Otherwise it pops the oldest datagram, so reads come in
// arrival order. An empty payload leaves Data nil rather than an empty string.
VexaObject *UDPReadDatagram(VexaObject *object) {
    UdpNativeSocket *native = UdpOf(object);
    if (!native || native->receiveList.empty()) return nullptr;
    VexaObject *o = RuntimeNewObject(ConvertDefinition(DatagramDescriptor()));
    // If the object cannot be created, the datagram stays queued.
    if (!o) return nullptr;
    DatagramRecord record = std::move(native->receiveList.front());
    native->receiveList.pop_front();
    DatagramObject *d = AsDatagram(o);
    d->address = StringFromCString(record.address.c_str());
    d->data = record.data.empty() ? nullptr : StringCreate(record.data.data(), uint32_t(record.data.size()));
    d->port = record.port;
    return o;
}

}  // extern "C"
