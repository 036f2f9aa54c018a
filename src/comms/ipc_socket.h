// IPCSocket: two programs on one machine meet through a name instead of
// an address.  The name is hashed to a TCP port on 127.0.0.1; the
// listening side binds it and the other side connects to it, over the
// native TCP socket of the socket core.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comms/socket_core.h"
#include "object/descriptor.h"

namespace vexa::comms {

// The port two programs using `name` meet on.  Letter case of ASCII
// letters does not matter; different names may share a port.
uint16_t IpcPortForName(const uint8_t *name, size_t length);

struct IpcImplementation;

struct IPCSocketObject {
    VexaObject header;
    // Unused: the native socket raises the events itself.  The slot keeps
    // the instance layout.
    void *reserved;
    IpcImplementation *implementation;
    VexaString *path;  // counted
    int32_t lastErrorCode;
};

struct IpcImplementation {
    TcpNativeSocket native;  // owned by the IPCSocket, which it names as owner
    VexaString *path = nullptr;
};

ObjectDefinition *IPCSocketDescriptor();

}  // namespace vexa::comms

extern "C" void RegisterIpcClasses();
