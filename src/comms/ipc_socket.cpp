#include "comms/ipc_socket.h"

#include <algorithm>
#include <vector>

#include "comms/socket_classes.h"
#include "comms/read_params.h"
#include "object/definitions_api.h"
#include "object/intrinsic_classes.h"
#include "object/objects_api.h"
#include "object/raise.h"
#include "object/registry.h"
#include "object/type_signature.h"
#include "strings/string_records.h"

namespace vexa::comms {

namespace {

// LastErrorCode after Connect or Listen with an empty Path.
constexpr int32_t kErrorNoPath = 106;
constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// --- tables -------------------------------------------------------------------------

IntrinsicEventEntry kIPCSocketEvents[] = {
    {0, "Connected", "", nullptr, nullptr, 0},
    {0, "DataAvailable", "", nullptr, nullptr, 0},
    {0, "Error", "", nullptr, nullptr, 0},
};
// Indices into kIPCSocketEvents; their order must match that table's.
enum { kEventConnected, kEventDataAvailable, kEventError };

using comms_params::kEncodingParam;
using comms_params::kReadParams;
// Write's single String parameter.
const IntrinsicParamEntry kWriteParams[] = {
    {"data", &types::kString, 0, {0}, 0, {}},
};

// ReadError and WriteError both map to IPCSocketHadError, so each reports any last error, not only
// one of its own direction.
const IntrinsicMethodEntry kIPCSocketMethods[] = {
    {.name = "Connect", .function = Code(IPCSocketConnect), .entryName = "IPCSocketConnect", .flags = 4},
    {.name = "Listen", .function = Code(IPCSocketListen), .entryName = "IPCSocketListen", .flags = 4},
    {.name = "Close", .function = Code(IPCSocketClose), .entryName = "IPCSocketClose", .flags = 4},
    {.name = "Poll", .function = Code(IPCSocketPoll), .entryName = "IPCSocketPoll", .flags = 4},
    {.name = "Read",
     .result = &types::kString,
     .params = kReadParams,
     .paramCount = 2,
     .function = Code(IPCSocketRead),
     .entryName = "IPCSocketRead",
     .flags = 4},
    {.name = "ReadAll",
     .result = &types::kString,
     .params = kEncodingParam,
     .paramCount = 1,
     .function = Code(IPCSocketReadAll),
     .entryName = "IPCSocketReadAll",
     .flags = 4},
    {.name = "Lookahead",
     .result = &types::kString,
     .params = kEncodingParam,
     .paramCount = 1,
     .function = Code(IPCSocketLookahead),
     .entryName = "IPCSocketLookahead",
     .flags = 4},
    {.name = "Write", .params = kWriteParams, .paramCount = 1, .function = Code(IPCSocketWrite), .entryName = "IPCSocketWrite", .flags = 4},
    {.name = "EOF", .result = &types::kBoolean, .function = Code(IPCSocketEOF), .entryName = "IPCSocketEOF", .flags = 4},
    {.name = "Flush", .function = Code(IPCSocketFlush), .entryName = "IPCSocketFlush", .flags = 4},
    {.name = "ReadError",
     .result = &types::kBoolean,
     .function = Code(IPCSocketHadError),
     .entryName = "IPCSocketHadError",
     .flags = 4},
    {.name = "WriteError",
     .result = &types::kBoolean,
     .function = Code(IPCSocketHadError),
     .entryName = "IPCSocketHadError",
     .flags = 4},
};

// Path lives in the object at offsetof(IPCSocketObject, path) and uses the generic string
// accessors. Every other property has no setter and is computed from the native socket.
const IntrinsicPropertyEntry kIPCSocketProperties[] = {
    {4, "Path", &types::kString, Code(stringGetter), "stringGetter", Code(stringSetter), "stringSetter",
     offsetof(IPCSocketObject, path), 0},
    {4, "LastErrorCode", &types::kInteger, Code(IPCSocketLastErrorGetter), "IPCSocketLastErrorGetter", nullptr,
     nullptr, 0, 0},
    {4, "IsConnected", &types::kBoolean, Code(IPCSocketIsConnected), "IPCSocketIsConnected", nullptr, nullptr, 0, 0},
    {4, "Handle", &types::kInteger, Code(IPCSocketGetHandle), "IPCSocketGetHandle", nullptr, nullptr, 0, 0},
    {4, "BytesAvailable", &types::kInteger, Code(IPCSocketBytesAvailable), "IPCSocketBytesAvailable", nullptr,
     nullptr, 0, 0},
    {4, "BytesLeftToSend", &types::kInteger, Code(IPCSocketBytesLeftToSend), "IPCSocketBytesLeftToSend", nullptr,
     nullptr, 0, 0},
};

const IntrinsicClassTables kIPCSocketTables = {
    .className = "IPCSocket",
    .super = nullptr,
    .objectSize = sizeof(IPCSocketObject),
    .visibility = {1, 1},
    .isInterface = false,
    .initializer = {Code(IPCSocketInitializer), "IPCSocketInitializer"},
    .finalizer = {Code(IPCSocketFinalizer), "IPCSocketFinalizer"},
    .methods = kIPCSocketMethods,
    .properties = kIPCSocketProperties,
    .events = kIPCSocketEvents,
};
ObjectDefinition gIPCSocketDescriptor{&kIPCSocketTables};

inline IPCSocketObject *AsIpc(VexaObject *o) { return reinterpret_cast<IPCSocketObject *>(o); }

// Null for a null object, or for one whose finalizer has already deleted the implementation; every
// entry point below checks for this.
TcpNativeSocket *NativeOfIpc(VexaObject *o) {
    return o && AsIpc(o)->implementation ? &AsIpc(o)->implementation->native : nullptr;
}

// The shared socket code stores this owner's error code through this pointer.
int32_t *IpcLastErrorCode(VexaObject *owner) { return &AsIpc(owner)->lastErrorCode; }

// Send completion and progress are not reported to IPC sockets.
const SocketEvents kIpcEventTable = {
    &kIPCSocketEvents[kEventConnected], &kIPCSocketEvents[kEventDataAvailable], nullptr, nullptr,
    &kIPCSocketEvents[kEventError],     false,                                  IpcLastErrorCode,
};

// An empty Path cannot meet anyone: Error with 106, no connection.
void ReportNoPath(TcpNativeSocket *native) {
    // pendingError marks the error so that RaiseEvents delivers it through the event table's Error
    // entry.
    native->lastError = kErrorNoPath;
    native->pendingError = true;
    RaiseEvents(native);
}

// Puts the native socket into loopback mode with the object's Path;
// false (after reporting) when the path is empty.
bool AssignPath(VexaObject *object, TcpNativeSocket *native) {
    IPCSocketObject *s = AsIpc(object);
    // Stopping and resetting first drops any earlier connection or listener, so a second Connect
    // or Listen starts fresh.
    StopPolling(native);
    native->Reset();
    native->lastError = 0;
    s->lastErrorCode = 0;
    if (StringLength(s->path) == 0) {
        ReportNoPath(native);
        return false;
    }
    // The path is copied twice: into the implementation, and as the native socket's loopback name,
    // from which PortOf hashes the port.
    StringAssign(&s->implementation->path, s->path);
    StringAssign(&native->loopbackName, s->path);
    native->loopback = true;
    return true;
}

uint16_t PortOf(TcpNativeSocket *native) {
    return IpcPortForName(reinterpret_cast<const uint8_t *>(StringBytes(native->loopbackName)),
                          StringLength(native->loopbackName));
}

}  // namespace

// Each byte is folded in as h = h * 31 + value, with a-z raised to A-Z and other bytes read as
// signed. Names that differ only in ASCII letter case therefore share a port. Example: "a" gives
// 65, r 65, port 1090.
uint16_t IpcPortForName(const uint8_t *name, size_t length) {
    // Wrap-around arithmetic on a signed 32-bit hash, done unsigned to
    // stay defined.
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = name[i];
        int32_t value = b >= 'a' && b <= 'z' ? b - 32 : int32_t(int8_t(b));
        h = h * 31u + uint32_t(value);
    }
    int32_t hash = int32_t(h);
    int32_t r = hash % 64510;  // truncated toward zero: the sign of the hash
    // Example: the single byte 0xFF counts as -1, giving hash -1, r -1 and port 1024, which is
    // moved up to 65534. A hash of -64509 gives -63484, which the mask turns into 2052.
    uint32_t port = uint32_t(r + 1025) & 0xFFFFu;
    // A small negative hash lands on 0 ... 1024, where nobody can listen
    // (port 0 means "any port"): such names are moved up by the width of
    // the range, to 64,510 ... 65,534.  Every other name keeps its port.
    if (port <= 1024) port += 64510;
    return uint16_t(port);
}

ObjectDefinition *IPCSocketDescriptor() { return BuildIntrinsicDescriptor(gIPCSocketDescriptor); }

}  // namespace vexa::comms

using namespace vexa;
using namespace vexa::comms;

extern "C" {

void RegisterIpcClasses() { RegisterIntrinsicClass(IPCSocketDescriptor()); }

void IPCSocketInitializer(VexaObject *object) {
    if (!object) return;
    IPCSocketObject *s = AsIpc(object);
    s->reserved = nullptr;
    // The object owns this implementation, and only the finalizer deletes it.
    s->implementation = new IpcImplementation;
    TcpNativeSocket &native = s->implementation->native;
    // The socket list takes no reference to an IPCSocket (kOther): one the
    // program lets go of closes.
    native.owner = object;
    native.ownerKind = OwnerKind::kOther;
    native.events = &kIpcEventTable;
    s->lastErrorCode = 0;
}

void IPCSocketFinalizer(VexaObject *object) {
    if (!object) return;
    IPCSocketObject *s = AsIpc(object);
    if (IpcImplementation *impl = s->implementation) {
        StopPolling(&impl->native, true);
        impl->native.Reset();
        // owner is cleared before the implementation is deleted, so the native socket keeps no
        // pointer to the dying object.
        impl->native.owner = nullptr;
        RuntimeUnlockString(impl->path);
        delete impl;
        s->implementation = nullptr;
    }
    // path is released even when no implementation was ever made.
    RuntimeUnlockString(s->path);
    s->path = nullptr;
}

// Each read refreshes the cached lastErrorCode from the native socket; it becomes 0 once the
// implementation is gone.
int32_t IPCSocketLastErrorGetter(VexaObject *object, uint32_t) {
    if (!object) return 0;
    TcpNativeSocket *native = NativeOfIpc(object);
    AsIpc(object)->lastErrorCode = native ? native->lastError : 0;
    return AsIpc(object)->lastErrorCode;
}

int32_t IPCSocketIsConnected(VexaObject *object, uint32_t) {
    TcpNativeSocket *native = NativeOfIpc(object);
    return native && native->connected ? 1 : 0;
}

int32_t IPCSocketGetHandle(VexaObject *object, uint32_t) {
    TcpNativeSocket *native = NativeOfIpc(object);
    // -1 when there is no native socket.
    return native ? int32_t(native->fd) : -1;
}

int32_t IPCSocketBytesAvailable(VexaObject *object, uint32_t) {
    TcpNativeSocket *native = NativeOfIpc(object);
    return native ? int32_t(native->receiveQueue.Size()) : 0;
}

int32_t IPCSocketBytesLeftToSend(VexaObject *object, uint32_t) {
    TcpNativeSocket *native = NativeOfIpc(object);
    return native ? int32_t(native->sendQueue.Size()) : 0;
}

void IPCSocketConnect(VexaObject *object) {
    // Only a null object raises; an object that has no native socket returns quietly.
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native || !AssignPath(object, native)) return;
    // Bound to 127.0.0.1 so that the connection never leaves the machine.
    native->Connect("127.0.0.1", PortOf(native), true, kLoopback);
}

void IPCSocketListen(VexaObject *object) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native || !AssignPath(object, native)) return;
    // Listens on the same hashed port, bound to loopback, so a Connect with the same Path, in any
    // letter case, reaches it.
    native->Listen(PortOf(native), true, kLoopback, 1);
}

void IPCSocketClose(VexaObject *object) {
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native) return;
    // The same stop and reset that AssignPath does, with no new path assigned.
    StopPolling(native);
    native->Reset();
}

void IPCSocketPoll(VexaObject *object) {
    if (TcpNativeSocket *native = NativeOfIpc(object)) {
        native->PollHeld();
    }
}

VexaString *IPCSocketRead(VexaObject *object, int32_t byteCount, VexaObject *encoding) {
    TcpNativeSocket *native = NativeOfIpc(object);
    // A byteCount of 0 or below gives null, as an empty queue does.
    if (!native || byteCount <= 0) return nullptr;
    return TakeBytes(native->receiveQueue, size_t(byteCount), SocketEncodingCode(encoding), true);
}

VexaString *IPCSocketReadAll(VexaObject *object, VexaObject *encoding) {
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native) return nullptr;
    // ReadAll takes everything queued; Lookahead below copies the same bytes and leaves them in
    // the queue.
    return TakeBytes(native->receiveQueue, native->receiveQueue.Size(), SocketEncodingCode(encoding), true);
}

VexaString *IPCSocketLookahead(VexaObject *object, VexaObject *encoding) {
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native) return nullptr;
    return TakeBytes(native->receiveQueue, native->receiveQueue.Size(), SocketEncodingCode(encoding), false);
}

void IPCSocketWrite(VexaObject *object, VexaString *data) {
    if (!object) {
        RaiseNamedException("NilObjectException");
        return;
    }
    if (TcpNativeSocket *native = NativeOfIpc(object)) native->Write(StringBytes(data), StringLength(data));
}

// True with no native socket and false while connected, even with nothing queued. After a
// disconnect it is true only once the receive queue is drained.
int32_t IPCSocketEOF(VexaObject *object) {
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native) return 1;
    if (native->connected) return 0;
    return native->receiveQueue.Empty() ? 1 : 0;
}

void IPCSocketFlush(VexaObject *object) {
    TcpNativeSocket *native = NativeOfIpc(object);
    if (!native) return;
    // The object is held across Flush because handlers it raises may drop the program's last
    // reference to the socket.
    RuntimeLockObject(object);
    native->Flush();  // polls once, then until the queue is empty
    RuntimeUnlockObject(object);
}

// Goes through the getter so that the cached lastErrorCode is refreshed first.
int32_t IPCSocketHadError(VexaObject *object) { return IPCSocketLastErrorGetter(object, 0) != 0 ? 1 : 0; }

}  // extern "C"
