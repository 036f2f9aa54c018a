/*
 * Defines the SocketCore, TCPSocket and ServerSocket classes over the native TCP socket: their
 * tables, constructors and destructors, accessors and methods. Each SocketCore, TCPSocket or
 * ServerSocket object other than a UDPSocket gets a TcpNativeSocket that points back to it through
 * owner. The native also carries a SocketEvents table naming which rows of this file's event
 * tables it raises. A ServerSocket keeps a ServerPool of TCPSocket objects obtained from its
 * AddSocket event: RefillPool tops the pool up and starts polling each socket, and ReturnToServer
 * takes a socket off the active list and restores one allowance. FreePoolRecord drops the pool on
 * StopListening, on a new Listen and in the destructor.
 */
#include "comms/socket_classes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/console_app.h"
#include "errors/exceptions.h"
#include "comms/read_params.h"
#include "object/definitions_api.h"
#include "object/event_raise.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "process/exports.h"
#include "strings/string_records.h"
#include "values/arrays.h"

namespace vexa::comms {

namespace {

// --- tables -------------------------------------------------------------------------

IntrinsicEventEntry kSocketCoreEvents[] = {
    {0, "DataAvailable", "", nullptr, nullptr, 0},
    {0, "Error", "", nullptr, nullptr, 0},
    {0, "SendComplete", "userAborted as Boolean", nullptr, nullptr, 0},
};
// These values index kSocketCoreEvents, and the event tables below pick rows through them, so the
// order must match.
enum { kEventDataAvailable, kEventError, kEventSendComplete };

IntrinsicEventEntry kTCPSocketEvents[] = {
    {0, "Connected", "", nullptr, nullptr, 0},
    {0, "SendProgress", "bytesSent as Integer, bytesLeft as Integer", "Boolean", nullptr, 0},
};
// These values index kTCPSocketEvents. SendProgress's row declares a Boolean result for its
// handler.
enum { kEventConnected, kEventSendProgress };

IntrinsicEventEntry kServerSocketEvents[] = {
    {0, "AddSocket", "", "TCPSocket", nullptr, 0},
    {0, "Error", "ErrorCode as Integer", nullptr, nullptr, 0},
};
// These values index kServerSocketEvents and are named apart from the core's, because the rows
// differ.
enum { kEventAddSocket, kEventServerError };

// None of these methods takes an argument. Connect on a UDPSocket binds instead, through
// SocketConnect.
const IntrinsicMethodEntry kSocketCoreMethods[] = {
    {.name = "Connect", .function = Code(SocketConnect), .entryName = "SocketConnect", .flags = 4},
    {.name = "Close", .function = Code(socketClose), .entryName = "socketClose", .flags = 4},
    {.name = "Poll", .function = Code(socketPoll), .entryName = "socketPoll", .flags = 4},
    {.name = "Purge", .function = Code(SocketPurge), .entryName = "SocketPurge", .flags = 4},
};

// NetworkInterface is stored at its field offset. Port answers from the open handle when it has
// one, and LocalAddress is computed.
const IntrinsicPropertyEntry kSocketCoreProperties[] = {
    {4, "Port", &types::kInteger, Code(SocketPortGetter), "SocketPortGetter", Code(SocketPortSetter),
     "SocketPortSetter", 0, 0},
    {4, "LocalAddress", &types::kString, Code(socketLocalAddressGetter), "socketLocalAddressGetter", nullptr,
     nullptr, 0, 0},
    {4, "LastErrorCode", &types::kInteger, Code(socketLastErrorCode), "socketLastErrorCode", nullptr, nullptr, 0,
     0},
    {4, "IsConnected", &types::kBoolean, Code(SocketIsConnected), "SocketIsConnected", nullptr, nullptr, 0, 0},
    {4, "NetworkInterface", &gObjectDescriptor, Code(objGetter), "objGetter", Code(objSetter), "objSetter",
     offsetof(SocketCoreObject, networkInterface), 0},
    {4, "Handle", &types::kInteger, Code(SocketGetHandle), "SocketGetHandle", nullptr, nullptr, 0, 0},
};

// SocketCore has no superclass. Its constructor branches on the object's class, so it also serves
// TCPSocket and UDPSocket objects.
const IntrinsicClassTables kSocketCoreTables = {
    .className = "SocketCore",
    .super = nullptr,
    .objectSize = sizeof(SocketCoreObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeSocketConstructor), "RuntimeSocketConstructor"},
    .finalizer = {Code(RuntimeSocketDestructor), "RuntimeSocketDestructor"},
    .methods = kSocketCoreMethods,
    .properties = kSocketCoreProperties,
    .events = kSocketCoreEvents,
};
}  // namespace

// Outside the anonymous namespace: UDPSocket names it as its superclass.
ObjectDefinition gSocketCoreDescriptor{&kSocketCoreTables};

namespace {

using comms_params::kEncodingParam;
using comms_params::kReadParams;
// Write's data String is handed to the native socket's Write.
const IntrinsicParamEntry kWriteParams[] = {
    {"data", &types::kString, 0, {0}, 0, {}},
};

// ReadError and WriteError both return LastErrorCode as an Integer, unlike Serial's Boolean.
const IntrinsicMethodEntry kTCPSocketMethods[] = {
    {.name = "Listen", .function = Code(SocketListen), .entryName = "SocketListen", .flags = 4},
    {.name = "Read",
     .result = &types::kString,
     .params = kReadParams,
     .paramCount = 2,
     .function = Code(socketRead),
     .entryName = "socketRead",
     .flags = 4},
    {.name = "ReadAll",
     .result = &types::kString,
     .params = kEncodingParam,
     .paramCount = 1,
     .function = Code(SocketReadAll),
     .entryName = "SocketReadAll",
     .flags = 4},
    {.name = "Lookahead",
     .result = &types::kString,
     .params = kEncodingParam,
     .paramCount = 1,
     .function = Code(socketLookahead),
     .entryName = "socketLookahead",
     .flags = 4},
    {.name = "Write", .params = kWriteParams, .paramCount = 1, .function = Code(SocketWrite), .entryName = "SocketWrite", .flags = 4},
    {.name = "Disconnect", .function = Code(SocketDisconnect), .entryName = "SocketDisconnect", .flags = 4},
    {.name = "EOF", .result = &types::kBoolean, .function = Code(TCPSocketEof), .entryName = "TCPSocketEof", .flags = 4},
    {.name = "Flush", .function = Code(TCPSocketFlush), .entryName = "TCPSocketFlush", .flags = 4},
    {.name = "ReadError",
     .result = &types::kInteger,
     .function = Code(socketLastErrorCode),
     .entryName = "socketLastErrorCode",
     .flags = 4},
    {.name = "WriteError",
     .result = &types::kInteger,
     .function = Code(socketLastErrorCode),
     .entryName = "socketLastErrorCode",
     .flags = 4},
};

// Address is stored at its field offset. The destructor releases it, since TCPSocket has no
// finalizer of its own.
const IntrinsicPropertyEntry kTCPSocketProperties[] = {
    {4, "Address", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(TCPSocketObject, address), 0},
    {4, "RemoteAddress", &types::kString, Code(socketRemoteAddressGetter), "socketRemoteAddressGetter", nullptr,
     nullptr, 0, 0},
    {4, "BytesAvailable", &types::kInteger, Code(SocketBytesAvailable), "SocketBytesAvailable", nullptr, nullptr, 0,
     0},
    {4, "BytesLeftToSend", &types::kInteger, Code(TCPSocketBytesLeftToSend), "TCPSocketBytesLeftToSend", nullptr,
     nullptr, 0, 0},
};

// No initializer or finalizer is named here. RuntimeSocketConstructor tests IsTCPSocket, so it is
// the constructor that gives TCPSocket objects their native and event table.
const IntrinsicClassTables kTCPSocketTables = {
    .className = "TCPSocket",
    .super = &gSocketCoreDescriptor,
    .objectSize = sizeof(TCPSocketObject),
    .visibility = {1, 1},
    .isInterface = false,
    .methods = kTCPSocketMethods,
    .properties = kTCPSocketProperties,
    .events = kTCPSocketEvents,
};
// Referenced by kTCPSocketArray, which is the result type of ActiveConnections.
ObjectDefinition gTCPSocketDescriptor{&kTCPSocketTables};

// A one-dimensional array of TCPSocket, returned by ActiveConnections.
constexpr ArrayTypeRef kTCPSocketArray{&gTCPSocketDescriptor, 1};

// StopListening is bound to ServerSocketClose.
const IntrinsicMethodEntry kServerSocketMethods[] = {
    {.name = "Listen", .function = Code(ServerSocketListen), .entryName = "ServerSocketListen", .flags = 4},
    {.name = "StopListening", .function = Code(ServerSocketClose), .entryName = "ServerSocketClose", .flags = 4},
    {.name = "ActiveConnections",
     .result = &kTCPSocketArray,
     .function = Code(ServerSocketGetActiveSockets),
     .entryName = "ServerSocketGetActiveSockets",
     .flags = 4},
};

// The minimum and maximum are read through intGetter but set through their own setters, which
// clamp them to at least 1 and keep the pool's allowance in step.
const IntrinsicPropertyEntry kServerSocketProperties[] = {
    {4, "Port", &types::kInteger, Code(ServerSocketPortGetter), "ServerSocketPortGetter", Code(ServerSocketPortSetter),
     "ServerSocketPortSetter", 0, 0},
    {4, "MinimumSocketsAvailable", &types::kInteger, Code(intGetter), "intGetter", Code(ServerSocketSetMinSockets),
     "ServerSocketSetMinSockets", offsetof(ServerSocketObject, minimumSocketsAvailable), 0},
    {4, "MaximumSocketsConnected", &types::kInteger, Code(intGetter), "intGetter", Code(ServerSocketSetMaxSockets),
     "ServerSocketSetMaxSockets", offsetof(ServerSocketObject, maximumSocketsConnected), 0},
    {4, "LocalAddress", &types::kString, Code(socketLocalAddressGetter), "socketLocalAddressGetter", nullptr,
     nullptr, 0, 0},
    {4, "IsListening", &types::kBoolean, Code(serverSocketIsListening), "serverSocketIsListening", nullptr, nullptr,
     0, 0},
    {4, "NetworkInterface", &gObjectDescriptor, Code(objGetter), "objGetter", Code(objSetter), "objSetter",
     offsetof(ServerSocketObject, networkInterface), 0},
    {4, "BindAddress", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(ServerSocketObject, bindAddress), 0},
};

// ServerSocket is not a SocketCore subclass. It has its own object layout, constructor and
// finalizer.
const IntrinsicClassTables kServerSocketTables = {
    .className = "ServerSocket",
    .super = nullptr,
    .objectSize = sizeof(ServerSocketObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(RuntimeServerSocketConstructor), "RuntimeServerSocketConstructor"},
    .finalizer = {Code(RuntimeServerSocketDestructor), "RuntimeServerSocketDestructor"},
    .methods = kServerSocketMethods,
    .properties = kServerSocketProperties,
    .events = kServerSocketEvents,
};
// ServerSocketDescriptor passes this object to BuildIntrinsicDescriptor.
ObjectDefinition gServerSocketDescriptor{&kServerSocketTables};

// --- helpers -------------------------------------------------------------------------

inline SocketCoreObject *AsCore(VexaObject *o) { return reinterpret_cast<SocketCoreObject *>(o); }
// These casts check nothing. socketLocalAddressGetter uses IsServerSocket to choose between
// AsServer and AsCore.
inline TCPSocketObject *AsTCP(VexaObject *o) { return reinterpret_cast<TCPSocketObject *>(o); }
inline ServerSocketObject *AsServer(VexaObject *o) { return reinterpret_cast<ServerSocketObject *>(o); }

// Converts a built descriptor into the class definition that RuntimeObjectIsa and RuntimeNewObject
// take.
ClassDefinition *ClassOf(ObjectDefinition *descriptor) { return ConvertDefinition(descriptor); }

// A null object is neither a TCPSocket nor a ServerSocket.
bool IsTCPSocket(VexaObject *o) { return o && RuntimeObjectIsa(o, ClassOf(TCPSocketDescriptor())) != 0; }
bool IsServerSocket(VexaObject *o) { return o && RuntimeObjectIsa(o, ClassOf(ServerSocketDescriptor())) != 0; }

}  // namespace

// The dotted address a NetworkInterface object offers through its
// IPAddress property; false when it has none.
bool InterfaceAddress(VexaObject *networkInterface, uint32_t &address) {
    // Walks from the object's class up through its superclasses and takes the first IPAddress
    // property with a getter, matched without regard to case. It reads the property, copies the
    // text and releases the string before parsing. The result is false when no such property
    // exists or the text is not a dotted address.
    if (!networkInterface) return false;
    for (ClassDefinition *cls = RuntimeClassOf(networkInterface); cls; cls = cls->super)
        for (int32_t i = 0; i < cls->propertyCount; ++i) {
            const auto &p = cls->properties[i];
            if (!p.getter || !StringEqualsNoCase(p.name, "IPAddress")) continue;
            // The getter is called with the String getter's signature, the object and the row's
            // field offset.
            VexaString *text = reinterpret_cast<VexaString *(*)(VexaObject *, uint32_t)>(p.getter)(
                networkInterface, p.fieldOffset);
            std::string dotted(StringBytes(text), StringLength(text));
            RuntimeUnlockString(text);
            return winsock::ParseDotted(dotted.c_str(), address);
        }
    return false;
}

uint32_t SocketEncodingCode(VexaObject *encoding) {
    // A null encoding object gives VEXA_ENC_UNKNOWN.
    return encoding ? GetEncodingFromTEObject(encoding) : VEXA_ENC_UNKNOWN;
}

namespace {

uint32_t EncodingCode(VexaObject *encoding) { return SocketEncodingCode(encoding); }

// This evaluates to 49. ServerSocketListen reports it when BindAddress does not parse as a dotted
// address.
constexpr int32_t kAddressNotAvailable = 10049 - 10000;

// The event tables use this to find the field where an owner's LastErrorCode is written.
int32_t *CoreLastErrorCode(VexaObject *owner) { return &AsCore(owner)->lastErrorCode; }

// The events of each class that owns a native TCP socket.
const SocketEvents kTCPSocketEventTable = {
    &kTCPSocketEvents[kEventConnected],       &kSocketCoreEvents[kEventDataAvailable],
    &kSocketCoreEvents[kEventSendComplete],   &kTCPSocketEvents[kEventSendProgress],
    &kSocketCoreEvents[kEventError],          false,
    CoreLastErrorCode,
};
// SocketCore objects that are not TCPSockets raise no Connected or SendProgress.
const SocketEvents kSocketCoreEventTable = {
    nullptr, &kSocketCoreEvents[kEventDataAvailable], &kSocketCoreEvents[kEventSendComplete], nullptr,
    &kSocketCoreEvents[kEventError], false, CoreLastErrorCode,
};
// A ServerSocket's listening socket reports only its errors, with the code
// as the event's argument.
const SocketEvents kServerSocketEventTable = {
    nullptr, nullptr, nullptr, nullptr, &kServerSocketEvents[kEventServerError], true, nullptr,
};

// The pool starts with target = MinimumSocketsAvailable and allowance = MaximumSocketsConnected,
// and it is linked to the server in both directions. ServerSocketListen creates it before Listen,
// so RefillPool finds it.
void NewPoolRecord(ServerSocketObject *server) {
    auto *pool = new ServerPool;
    pool->target = server->minimumSocketsAvailable;
    pool->allowance = server->maximumSocketsConnected;
    pool->server = &server->header;
    server->native->serverControl = pool;
}

// The server's pool goes: pooled sockets stop polling and are let go;
// sockets still handed a connection keep it but no longer report back.
void FreePoolRecord(TcpNativeSocket *server) {
    // serverControl is cleared first, so RefillPool and ReturnToServer see no pool from here on.
    // Active sockets lose their listener link, and pooled ones stop polling. The references are
    // copied out, because they are released only after the pool has been deleted.
    ServerPool *pool = server->serverControl;
    if (!pool) return;
    server->serverControl = nullptr;
    for (VexaObject *s : pool->active)
        if (TcpNativeSocket *n = NativeOf(s)) n->listener = nullptr;
    for (VexaObject *s : pool->pool)
        if (TcpNativeSocket *n = NativeOf(s)) StopPolling(n);
    std::vector<VexaObject *> release(pool->pool);
    release.insert(release.end(), pool->active.begin(), pool->active.end());
    delete pool;
    for (VexaObject *s : release) RuntimeUnlockObject(s);
}

}  // namespace

// Each descriptor is built from its table by BuildIntrinsicDescriptor.
ObjectDefinition *SocketCoreDescriptor() { return BuildIntrinsicDescriptor(gSocketCoreDescriptor); }
ObjectDefinition *TCPSocketDescriptor() { return BuildIntrinsicDescriptor(gTCPSocketDescriptor); }
ObjectDefinition *ServerSocketDescriptor() { return BuildIntrinsicDescriptor(gServerSocketDescriptor); }

TcpNativeSocket *NativeOf(VexaObject *socket) {
    // Returns null when the object has no native or its native is not a TcpNativeSocket.
    // SocketPurge relies on this to tell a UDPSocket apart.
    return socket ? dynamic_cast<TcpNativeSocket *>(AsCore(socket)->native) : nullptr;
}

// --- what the core asks of the classes ----------------------------------------------------

const SocketEvents &SocketCoreEventTable() { return kSocketCoreEventTable; }

// Returns true at once when there is no pool.
bool RefillPool(NativeSocket *serverNative) {
    ServerPool *pool = serverNative->serverControl;
    if (!pool) return true;
    int32_t count;
    // The first call for a pool asks for target + 10 sockets. Later calls ask for 10 only when the
    // pool is below target. For example, with target 2 the first call raises AddSocket 12 times,
    // and a later call with one socket pooled raises it 10 times.
    if (!pool->filled)
        count = pool->target + 10;
    else
        count = int32_t(pool->pool.size()) < pool->target ? 10 : 0;
    // filled is set before the loop, so a failure in the first batch is not followed by another
    // large batch.
    pool->filled = true;
    VexaObject *server = pool->server;
    for (int32_t i = 0; i < count; ++i) {
        EventCall call;
        call.shape = EventShape::kToObject;
        RaiseCommsEvent(server, *serverNative, &kServerSocketEvents[kEventAddSocket], call);
        VexaObject *socket = call.objectResult;
        // A run that ends stops the refill and drops the returned socket. A null result raises
        // NilObjectException, and a result that is not a TCPSocket raises IllegalCastException,
        // both returning false.
        if (RunEnding()) {
            RuntimeUnlockObject(socket);
            return false;
        }
        if (!socket) {
            RaiseNamedException("NilObjectException");
            return false;
        }
        if (!IsTCPSocket(socket)) {
            RuntimeUnlockObject(socket);
            RaiseNamedException("IllegalCastException");
            return false;
        }
        // The record may have gone while the handler ran (StopListening).
        if (serverNative->serverControl != pool) {
            RuntimeUnlockObject(socket);
            return true;
        }
        // Polling starts before the socket is pooled.
        StartPolling(NativeOf(socket));
        pool->pool.push_back(socket);  // keeps the reference the event returned
    }
    // True once the pool holds at least its target.
    return int32_t(pool->pool.size()) >= pool->target;
}

void ReturnToServer(NativeSocket *socket) {
    // The listener link is cleared whether or not a pool is found, so a socket returns to its
    // server at most once.
    NativeSocket *server = socket->listener;
    socket->listener = nullptr;
    ServerPool *pool = server ? server->serverControl : nullptr;
    if (!pool) return;
    // A socket not on the active list changes nothing, and no reference is released.
    auto it = std::find(pool->active.begin(), pool->active.end(), socket->owner);
    if (it == pool->active.end()) return;
    pool->active.erase(it);
    // The connection frees one allowance. pendingHandOff flags the server for another hand-off.
    ++pool->allowance;
    server->pendingHandOff = true;
    // Whoever reset the socket still holds it, so this is not the last reference.
    RuntimeUnlockObject(socket->owner);
}

}  // namespace vexa::comms

using namespace vexa;
using namespace vexa::comms;

extern "C" {

// In the static export list, so that an image binds them at load like the
// debugger's thread entries (class registration comes later, from the
// image's entry routine).
int32_t DebuggerSocketCount(void) { return OwnedSocketCount(); }

// The socket comes back with an added reference that the caller must release.
VexaObject *DebuggerSocketLookup(int32_t index) {
    VexaObject *owner = OwnedSocketAt(index);
    RuntimeLockObject(owner);
    return owner;
}

void RegisterSocketClasses() {
    // SocketCore is registered before TCPSocket, which names it as superclass. PollAllSocketsStep
    // is installed as the socket poll routine.
    RegisterIntrinsicClass(SocketCoreDescriptor());
    RegisterIntrinsicClass(TCPSocketDescriptor());
    RegisterIntrinsicClass(ServerSocketDescriptor());
    SetSocketPollRoutine(&PollAllSocketsStep);
}

// --- SocketCore ----------------------------------------------------------------------------

void RuntimeSocketConstructor(VexaObject *object) {
    // Sets the owner link. A TCPSocket gets the full event table, and any other SocketCore gets
    // the core table without Connected or SendProgress.
    if (!object) return;
    // A UDPSocket's own constructor, which runs next, makes its datagram socket.
    if (IsUDPSocketObject(object)) return;
    auto *native = new TcpNativeSocket;
    native->owner = object;
    bool tcp = IsTCPSocket(object);
    native->ownerKind = tcp ? OwnerKind::kTcpSocket : OwnerKind::kOther;
    native->events = tcp ? &kTCPSocketEventTable : &kSocketCoreEventTable;
    AsCore(object)->native = native;
}

void RuntimeSocketDestructor(VexaObject *object) {
    if (!object) return;
    SocketCoreObject *s = AsCore(object);
    if (NativeSocket *native = s->native) {
        // The kind is read before the native is deleted, because the Address release below depends
        // on it.
        bool tcp = native->ownerKind == OwnerKind::kTcpSocket;
        // The native is stopped, detached from any server, reset and unlinked from its owner
        // before it is deleted.
        StopPolling(native, true);
        native->listener = nullptr;
        native->Reset();
        native->owner = nullptr;
        delete native;
        s->native = nullptr;
        if (tcp) {
            RuntimeUnlockString(AsTCP(object)->address);
            AsTCP(object)->address = nullptr;
        }
    }
    // NetworkInterface is released for every SocketCore, including a UDPSocket that has no TCP
    // native here.
    VexaObject *networkInterface = s->networkInterface;
    s->networkInterface = nullptr;
    RuntimeUnlockObject(networkInterface);
}

// Answers the bound port of an open handle when it is not 0, and otherwise the stored Port
// property. For example, Port 0 before Listen reads 0, and after Listen it reads the port the
// system bound.
int32_t SocketPortGetter(VexaObject *object, uint32_t) {
    if (!object) return 0;
    SocketCoreObject *s = AsCore(object);
    uint32_t address;
    uint16_t port;
    if (s->native && s->native->fd != winsock::kNoHandle && winsock::LocalName(s->native->fd, address, port) &&
        port != 0)
        return port;
    return s->port;
}

void SocketPortSetter(VexaObject *object, uint32_t, int32_t value) {
    if (object) AsCore(object)->port = value;
}

// Uses the NetworkInterface's IPAddress, and otherwise the default interface address. It returns
// null when neither is available.
VexaString *socketLocalAddressGetter(VexaObject *object, uint32_t) {
    if (!object) return nullptr;
    // Both classes keep NetworkInterface in their own place.
    VexaObject *networkInterface =
        IsServerSocket(object) ? AsServer(object)->networkInterface : AsCore(object)->networkInterface;
    uint32_t address;
    // Binds the socket library before the winsock default-address call below.
    BindSocketLibrary();
    if (!InterfaceAddress(networkInterface, address) && !winsock::DefaultInterfaceAddress(address)) return nullptr;
    return StringFromCString(winsock::DottedText(address).c_str());
}

int32_t socketLastErrorCode(VexaObject *object) { return object ? AsCore(object)->lastErrorCode : 0; }

int32_t SocketIsConnected(VexaObject *object, uint32_t) {
    return object && AsCore(object)->native && AsCore(object)->native->connected ? 1 : 0;
}

int32_t SocketGetHandle(VexaObject *object, uint32_t) {
    // Returns -1 when the object or its native is missing.
    return object && AsCore(object)->native ? int32_t(AsCore(object)->native->fd) : -1;
}

void SocketConnect(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    if (IsUDPSocketObject(object)) {
        BindUdpSocket(object);
        return;
    }
    SocketCoreObject *s = AsCore(object);
    TcpNativeSocket *native = NativeOf(object);
    if (!native) return;
    // Queued events are raised under a lock before the reset discards the socket's state.
    if (native->HasPendingEvents()) {
        RuntimeLockObject(object);
        native->Poll();
        RuntimeUnlockObject(object);
    }
    StopPolling(native);
    native->Reset();
    std::string address;
    // A SocketCore that is not a TCPSocket connects with an empty address.
    if (native->ownerKind == OwnerKind::kTcpSocket) {
        VexaString *text = AsTCP(object)->address;
        address.assign(StringBytes(text), StringLength(text));
        // Only the exact word "localhost", in any case, is replaced. Other names pass through as
        // typed.
        if (StringEqualsNoCase(text, "localhost")) address = "127.0.0.1";
    }
    // Both error codes are cleared so that errors from this attempt start fresh.
    s->lastErrorCode = 0;
    native->lastError = 0;
    uint32_t bindAddress = 0;
    bool hasBind = InterfaceAddress(s->networkInterface, bindAddress);
    native->Connect(address, s->port, hasBind, bindAddress);
}

void socketClose(VexaObject *object) {
    // Stops and resets the socket without raising any event.
    if (!object || !AsCore(object)->native) return;
    NativeSocket *native = AsCore(object)->native;
    StopPolling(native);
    native->Reset();
}

void socketPoll(VexaObject *object) {
    if (!object || !AsCore(object)->native) return;
    // Delegates to the native's PollHeld.
    AsCore(object)->native->PollHeld();
}

void SocketPurge(VexaObject *object) {
    if (!object) return;
    // A TCP socket has only its receive queue cleared. Any other native is handed to
    // PurgeUdpSocket.
    if (TcpNativeSocket *native = NativeOf(object))
        native->receiveQueue.Clear();
    else if (AsCore(object)->native)
        PurgeUdpSocket(AsCore(object)->native);
}

// --- TCPSocket ---------------------------------------------------------------------------------

VexaString *socketRemoteAddressGetter(VexaObject *object, uint32_t) {
    // Returns null without a handle or when the peer lookup fails. Error 10057 is not reported,
    // and any other failure goes through ReportWinsockError.
    if (!object || !NativeOf(object)) return nullptr;
    TcpNativeSocket *native = NativeOf(object);
    if (native->fd == winsock::kNoHandle) return nullptr;
    uint32_t address;
    uint16_t port;
    if (!winsock::PeerName(native->fd, address, port)) {
        int error = winsock::LastError();
        if (error != 10057) ReportWinsockError(native, error);
        return nullptr;
    }
    return StringFromCString(winsock::DottedText(address).c_str());
}

int32_t SocketBytesAvailable(VexaObject *object, uint32_t) {
    // Returns 0 when there is no TCP native.
    return object && NativeOf(object) ? int32_t(NativeOf(object)->receiveQueue.Size()) : 0;
}

int32_t TCPSocketBytesLeftToSend(VexaObject *object, uint32_t) {
    return object && NativeOf(object) ? int32_t(NativeOf(object)->sendQueue.Size()) : 0;
}

// Resets the socket and then listens with a backlog of 1, since a TCPSocket serves one client.
void SocketListen(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    SocketCoreObject *s = AsCore(object);
    TcpNativeSocket *native = NativeOf(object);
    if (!native) return;
    StopPolling(native);
    native->Reset();
    s->lastErrorCode = 0;
    native->lastError = 0;
    uint32_t bindAddress = 0;
    bool hasBind = InterfaceAddress(s->networkInterface, bindAddress);
    native->Listen(s->port, hasBind, bindAddress, 1);
}

VexaString *socketRead(VexaObject *object, int32_t byteCount, VexaObject *encoding) {
    // Unlike Serial, this does not poll first. It takes only what earlier polls queued, and
    // returns null when byteCount is zero or less.
    if (!object || !NativeOf(object) || byteCount <= 0) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, size_t(byteCount), EncodingCode(encoding), true);
}

VexaString *SocketReadAll(VexaObject *object, VexaObject *encoding) {
    if (!object || !NativeOf(object)) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, NativeOf(object)->receiveQueue.Size(), EncodingCode(encoding), true);
}

VexaString *socketLookahead(VexaObject *object, VexaObject *encoding) {
    if (!object || !NativeOf(object)) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, NativeOf(object)->receiveQueue.Size(), EncodingCode(encoding),
                     false);
}

// Raises NilObjectException only for a null object. When there is no TCP native, Write does
// nothing.
void SocketWrite(VexaObject *object, VexaString *data) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    if (TcpNativeSocket *native = NativeOf(object)) native->Write(data);
}

// Does nothing unless the socket is connected. Otherwise it raises Error with
// kErrorLostConnection, as a lost connection would.
void SocketDisconnect(VexaObject *object) {
    if (!object || !NativeOf(object)) return;
    TcpNativeSocket *native = NativeOf(object);
    if (!native->connected) return;
    // The Error event's own path: stopped and reset before the handler.
    native->lastError = kErrorLostConnection;
    native->pendingError = true;
    RaiseEvents(native);
}

// True when there is no TCP native, or when the socket is disconnected and nothing is left to
// read.
int32_t TCPSocketEof(VexaObject *object) {
    if (!object || !NativeOf(object)) return 1;
    TcpNativeSocket *native = NativeOf(object);
    return !native->connected && native->receiveQueue.Empty() ? 1 : 0;
}

// The object is held across Flush because it may raise events whose handlers could release it.
void TCPSocketFlush(VexaObject *object) {
    if (!object || !NativeOf(object)) return;
    RuntimeLockObject(object);
    NativeOf(object)->Flush();
    RuntimeUnlockObject(object);
}

// --- ServerSocket ----------------------------------------------------------------------------

void RuntimeServerSocketConstructor(VexaObject *object) {
    // Clamps both limits to at least 1, so a stored 0 becomes 1.
    if (!object) return;
    ServerSocketObject *s = AsServer(object);
    s->minimumSocketsAvailable = std::max(s->minimumSocketsAvailable, 1);
    s->maximumSocketsConnected = std::max(s->maximumSocketsConnected, 1);
    auto *native = new TcpNativeSocket;
    native->owner = object;
    native->ownerKind = OwnerKind::kServerSocket;
    native->events = &kServerSocketEventTable;
    s->native = native;
}

// The pool is freed before the reset, while the native still links to it. BindAddress and
// NetworkInterface are released for every server.
void RuntimeServerSocketDestructor(VexaObject *object) {
    if (!object) return;
    ServerSocketObject *s = AsServer(object);
    if (TcpNativeSocket *native = s->native) {
        StopPolling(native, true);
        FreePoolRecord(native);
        native->Reset();
        native->owner = nullptr;
        delete native;
        s->native = nullptr;
    }
    VexaObject *networkInterface = s->networkInterface;
    s->networkInterface = nullptr;
    RuntimeUnlockObject(networkInterface);
    RuntimeUnlockString(s->bindAddress);
    s->bindAddress = nullptr;
}

int32_t ServerSocketPortGetter(VexaObject *object, uint32_t) {
    if (!object) return 0;
    ServerSocketObject *s = AsServer(object);
    uint32_t address;
    uint16_t port;
    // The bound port is answered only while listening. Otherwise the stored Port is returned.
    if (s->native && s->native->listening && winsock::LocalName(s->native->fd, address, port)) return port;
    return s->port;
}

void ServerSocketPortSetter(VexaObject *object, uint32_t, int32_t value) {
    if (object) AsServer(object)->port = value;
}

void ServerSocketSetMinSockets(VexaObject *object, uint32_t, int32_t value) {
    // A value below 1 is stored as 1.
    if (object) AsServer(object)->minimumSocketsAvailable = std::max(value, 1);
}

void ServerSocketSetMaxSockets(VexaObject *object, uint32_t, int32_t value) {
    if (!object) return;
    ServerSocketObject *s = AsServer(object);
    s->maximumSocketsConnected = std::max(value, 1);
    if (ServerPool *pool = s->native ? s->native->serverControl : nullptr) {
        // The allowance is recomputed from the new maximum and the number of active sockets. For
        // example, a maximum of 5 with 3 active gives 2, and lowering it to 1 with 3 active gives
        // -2.
        pool->allowance = s->maximumSocketsConnected - int32_t(pool->active.size());
        s->native->pendingHandOff = true;
    }
}

int32_t serverSocketIsListening(VexaObject *object, uint32_t) {
    return object && AsServer(object)->native && AsServer(object)->native->listening ? 1 : 0;
}

// Under a lock, it stops polling, frees the old pool, resets, creates a new pool and binds. A
// non-empty BindAddress replaces any NetworkInterface address. Once listening succeeds, the pool
// gets its first refill.
void ServerSocketListen(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    ServerSocketObject *s = AsServer(object);
    TcpNativeSocket *native = s->native;
    if (!native) return;
    RuntimeLockObject(object);
    StopPolling(native);
    FreePoolRecord(native);
    native->Reset();
    native->lastError = 0;
    NewPoolRecord(s);
    uint32_t bindAddress = 0;
    bool hasBind = InterfaceAddress(s->networkInterface, bindAddress);
    if (StringLength(s->bindAddress) > 0) {
        std::string text(StringBytes(s->bindAddress), StringLength(s->bindAddress));
        if (StringEqualsNoCase(s->bindAddress, "localhost")) text = "127.0.0.1";
        hasBind = text.find_first_not_of("0123456789.") == std::string::npos &&
                  winsock::ParseDotted(text.c_str(), bindAddress);
        if (!hasBind) {
            ReportError(native, kAddressNotAvailable);  // not an address of this machine
            RuntimeUnlockObject(object);
            return;
        }
    }
    // The backlog holds the clients that arrive between two polls: as many
    // as may be served at once, so that a burst within the limit is not
    // refused by the system before the server sees it.
    native->Listen(s->port, hasBind, bindAddress,
                   std::max(s->minimumSocketsAvailable, s->maximumSocketsConnected));
    if (native->listening && native->serverControl) RefillPool(native);
    RuntimeUnlockObject(object);
}

// Pooled sockets are released, while active ones keep their connection.
void ServerSocketClose(VexaObject *object) {
    if (!object || !AsServer(object)->native) return;
    TcpNativeSocket *native = AsServer(object)->native;
    RuntimeLockObject(object);
    StopPolling(native);
    FreePoolRecord(native);
    native->Reset();
    RuntimeUnlockObject(object);
}

VexaObject *ServerSocketGetActiveSockets(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return nullptr;
    }
    ServerPool *pool = AsServer(object)->native ? AsServer(object)->native->serverControl : nullptr;
    int32_t count = pool ? int32_t(pool->active.size()) : 0;
    // The upper bound is count - 1, so a server without a pool gets an empty array with a bound of
    // -1.
    VexaObject *array = RuntimeArrayCreateSingleDimBoundedArray(kArrayObject, count - 1);
    if (!array) return nullptr;
    auto *slots = static_cast<VexaObject **>(reinterpret_cast<ArrayObject *>(array)->buffer);
    for (int32_t i = 0; i < count; ++i) {
        // Each element gets its own reference for the array to hold.
        RuntimeLockObject(pool->active[size_t(i)]);
        slots[i] = pool->active[size_t(i)];
    }
    return array;
}

// --- for plugins ---------------------------------------------------------------------------------

void socketDirectConnect(VexaObject *object, VexaString *address, int32_t port) {
    if (!object) return;
    // Address is set only on a TCPSocket. Port is set on any SocketCore, and the connect then runs
    // as Connect does.
    if (NativeOf(object) && NativeOf(object)->ownerKind == OwnerKind::kTcpSocket)
        StringAssign(&AsTCP(object)->address, address);
    AsCore(object)->port = port;
    SocketConnect(object);
}

void pluginSocketListen(VexaObject *object) { SocketListen(object); }

// Takes an encoding code directly instead of an encoding object.
VexaString *pluginSocketRead(VexaObject *object, int32_t byteCount, uint32_t encoding) {
    if (!object || !NativeOf(object) || byteCount <= 0) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, size_t(byteCount), encoding, true);
}

VexaString *pluginSocketReadAll(VexaObject *object, uint32_t encoding) {
    if (!object || !NativeOf(object)) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, NativeOf(object)->receiveQueue.Size(), encoding, true);
}

VexaString *pluginSocketLookahead(VexaObject *object, uint32_t encoding) {
    if (!object || !NativeOf(object)) return nullptr;
    return TakeBytes(NativeOf(object)->receiveQueue, NativeOf(object)->receiveQueue.Size(), encoding, false);
}

// The socket side of the standard streams' conversion to a socket (app,
// a floor below, reaches it by name): a TCPSocket over the stream's C
// runtime descriptor, marked connected.  It is not polled until the
// program polls, writes and flushes it; the descriptor stays the stream's.
VexaObject *TCPSocketFromDescriptor(int32_t descriptor) {
    // Returns null for a negative descriptor. If the new object has no TCP native, it releases the
    // object and returns null.
    if (descriptor < 0) return nullptr;
    VexaObject *object = RuntimeNewObject(ClassOf(TCPSocketDescriptor()));
    TcpNativeSocket *native = NativeOf(object);
    if (!native) {
        RuntimeUnlockObject(object);
        return nullptr;
    }
    native->fd = winsock::Handle(descriptor);
    native->borrowedHandle = true;
    native->connected = true;
    return object;
}

uint32_t socketGetEvents(VexaObject *object) {
    if (!object || !AsCore(object)->native) return 0;
    NativeSocket *native = AsCore(object)->native;
    // Reads and clears the fired events, so each call returns only what fired since the previous
    // call.
    uint32_t events = native->firedEvents;
    native->firedEvents = 0;
    return events;
}

}  // extern "C"
