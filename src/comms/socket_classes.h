// The language classes SocketCore, TCPSocket and ServerSocket: instance
// data, class tables and entry points over the socket core.
#pragma once
#include <cstdint>

#include "comms/socket_core.h"
#include "object/descriptor.h"

namespace vexa::comms {

// Field order is what compiled code sees after the object header.
struct SocketCoreObject {
    VexaObject header;
    TcpNativeSocket *native;
    int32_t port;
    int32_t lastErrorCode;
    VexaObject *networkInterface;  // counted
};

struct TCPSocketObject {
    SocketCoreObject core;
    VexaString *address;  // counted
};

struct ServerSocketObject {
    VexaObject header;
    TcpNativeSocket *native;
    int32_t port;
    VexaObject *networkInterface;  // counted
    int32_t minimumSocketsAvailable;
    int32_t maximumSocketsConnected;
};

ObjectDefinition *SocketCoreDescriptor();
ObjectDefinition *TCPSocketDescriptor();
ObjectDefinition *ServerSocketDescriptor();

}  // namespace vexa::comms

extern "C" void RegisterSocketClasses();
