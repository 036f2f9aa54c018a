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
    NativeSocket *native;  // a TcpNativeSocket, or a UdpNativeSocket for a UDPSocket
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
    // The dotted address (or "localhost") Listen binds to -- "127.0.0.1"
    // serves this machine only; empty: every interface, or NetworkInterface's.
    VexaString *bindAddress;  // counted
};

extern ObjectDefinition gSocketCoreDescriptor;
ObjectDefinition *SocketCoreDescriptor();
ObjectDefinition *TCPSocketDescriptor();
ObjectDefinition *ServerSocketDescriptor();

// What SocketCore's entry points need of the UDP class (udp_socket.cpp).
bool IsUDPSocketObject(VexaObject *object);
void BindUdpSocket(VexaObject *object);  // Connect on a UDPSocket
void PurgeUdpSocket(NativeSocket *native);

// SocketCore's events, which a UDPSocket raises.
const SocketEvents &SocketCoreEventTable();
// A TextEncoding object's code, or the unknown encoding for null.
uint32_t SocketEncodingCode(VexaObject *encoding);
// The dotted IPAddress a NetworkInterface object offers; false when none.
bool InterfaceAddress(VexaObject *networkInterface, uint32_t &address);

}  // namespace vexa::comms

extern "C" void RegisterSocketClasses();
