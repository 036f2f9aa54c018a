// 64 MB one way over loopback: through a pair of TCPSockets driven by the
// event loop, against plain blocking Winsock send and recv on one thread
// with the same piece size (64 KiB sends) and buffers (1 MiB).
#include <cstdio>
#include <vector>

#include "app/console_app.h"
#include "comms/socket_classes.h"
#include "platform/platform_sockets.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

constexpr int32_t kTotal = 64 * 1024 * 1024;
constexpr int kPiece = 65536;
constexpr int kBuffer = 0x100000;

VexaObject *NewSocket() {
    VexaString *name = StringFromCString("TCPSocket");
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    return s;
}

void On(VexaObject *s, const char *event, void *handler) {
    VexaString *name = StringFromCString(event);
    RuntimeInstallInstanceEventHandler(s, name, handler);
    RuntimeUnlockString(name);
}

int64_t gReceived;
void CountAndDrop(VexaObject *self) {
    gReceived += SocketBytesAvailable(self, 0);
    SocketPurge(self);
}
int gConnected;
void Connected(VexaObject *) { ++gConnected; }

double ThroughEventLoop(VexaString *data) {
    VexaObject *receiver = NewSocket(), *sender = NewSocket();
    On(receiver, "DataAvailable", reinterpret_cast<void *>(&CountAndDrop));
    On(receiver, "Connected", reinterpret_cast<void *>(&Connected));
    On(sender, "Connected", reinterpret_cast<void *>(&Connected));
    SocketPortSetter(receiver, 0, 0);
    SocketListen(receiver);
    VexaString *address = StringFromCString("127.0.0.1");
    stringSetter(sender, offsetof(comms::TCPSocketObject, address), address);
    RuntimeUnlockString(address);
    SocketPortSetter(sender, 0, SocketPortGetter(receiver, 0));
    gConnected = 0;
    SocketConnect(sender);
    while (gConnected < 2) RuntimeDoEvents(nullptr, -1);
    double seconds = bench::Seconds([] { gReceived = 0; },
                                    [&] {
                                        SocketWrite(sender, data);
                                        while (gReceived < kTotal) RuntimeDoEvents(nullptr, -1);
                                    });
    socketClose(sender);
    socketClose(receiver);
    RuntimeUnlockObject(sender);
    RuntimeUnlockObject(receiver);
    return seconds;
}

double BlockingWinsock(const std::vector<char> &data) {
    using namespace winsock;
    Handle listener = NewStreamSocket();
    Bind(listener, 0x0100007F, 0);
    Listen(listener, 1);
    uint32_t address;
    uint16_t port;
    LocalName(listener, address, port);
    Handle sender = NewStreamSocket();
    for (Handle h : {sender}) {
        SetSocketOption(h, 0x1001, kBuffer);
        SetSocketOption(h, 0x1002, kBuffer);
    }
    Connect(sender, 0x0100007F, port);
    Handle receiver = Accept(listener);
    SetSocketOption(receiver, 0x1002, kBuffer);
    std::vector<char> buffer(kBuffer);
    double seconds = bench::Seconds([&] {
        for (int32_t at = 0; at < kTotal; at += kPiece) {
            Send(sender, data.data() + at, kPiece);
            for (int got = 0; got < kPiece;) {
                int n = Receive(receiver, buffer.data(), kBuffer);
                if (n <= 0) return;
                got += n;
            }
        }
    });
    Close(sender);
    Close(receiver);
    Close(listener);
    return seconds;
}

}  // namespace

int main() {
    if (LoadWinsockTable(gWinsock) && LoadNetworkHelperTable(gNetworkHelpers)) gProcess.socketLibraryBound = true;
    RuntimeInitExternalClasses();
    std::vector<char> bytes(kTotal);
    for (int32_t i = 0; i < kTotal; ++i) bytes[size_t(i)] = char(i * 7);
    VexaString *data = StringCreate(bytes.data(), kTotal);
    double runtime = ThroughEventLoop(data);
    double baseline = BlockingWinsock(bytes);
    bench::Row("64 MB one way, TCPSocket vs blocking Winsock", runtime, baseline, 0);
    std::printf("  throughput: runtime %.0f MB/s, baseline %.0f MB/s\n", 64 / runtime, 64 / baseline);
    RuntimeUnlockString(data);
    return 0;
}
