// UDPSocket and Datagram: datagrams sent and received through the same
// socket list and polls as the TCP sockets.  Writes queue a datagram and
// the polls send one at a time; received datagrams wait in a list until
// the program reads them.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "comms/socket_classes.h"
#include "comms/socket_core.h"

namespace vexa::comms {

// Error codes of the UDP layer's own.
inline constexpr int32_t kErrorNoSockets = 100;
inline constexpr int32_t kErrorNotBound = 106;

struct DatagramRecord {
    std::string address;  // dotted text or a host name
    uint16_t port = 0;
    std::vector<uint8_t> data;
};

class UdpNativeSocket final : public NativeSocket {
public:
    ~UdpNativeSocket() override;
    void Poll() override;
    void Reset(bool keepReceived = false) override;

    // `connected` of the base is the bound flag.
    bool Bound() const { return connected; }
    void Bind(int32_t port, bool hasBind, uint32_t bindAddress);
    void Write(DatagramRecord record);
    // Raw code: Winsock error minus 10,000, or the layer's own code.
    void Report(int32_t code);
    void ReportWinsock(int winsockError);
    // One pending event at most, in the order DataAvailable, Error, SendComplete.
    void RaisePending();

    int32_t port = 0;  // the bound port
    int32_t routerHops = 0;
    bool sendToSelf = false;
    std::deque<DatagramRecord> sendList, receiveList;
    bool sending = false;  // a write sent one since the last poll
    // Datagrams received and not yet announced: each gets its DataAvailable,
    // later when it arrived while a handler of this socket was running.
    size_t unannounced = 0;

private:
    void SendOne();
    void ReceiveOne();
};

// The UDP replacement table for raw codes.
int32_t MapUdpErrorCode(int32_t code);

struct DatagramObject {
    VexaObject header;
    VexaString *address;  // counted
    VexaString *data;     // counted
    int32_t port;
};

struct UDPSocketObject {
    SocketCoreObject core;
    int32_t routerHops;
    int32_t sendToSelf;  // Boolean
};

ObjectDefinition *DatagramDescriptor();
ObjectDefinition *UDPSocketDescriptor();

}  // namespace vexa::comms

extern "C" void RegisterUdpClasses();
