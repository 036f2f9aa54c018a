// Over loopback, TCPSockets driven by the event loop against plain blocking
// Winsock on one thread: 64 MB one way (same piece size, 64 KiB sends, and
// buffers, 1 MiB); 10,000 request/response round trips of 64 bytes; a
// ServerSocket serving 1,000 simultaneous clients that each echo 1 KB; and
// one event-loop pass and 100 echoes with 10,000 connections open against
// the same with 100.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#define NOMINMAX
#include <windows.h>

#include "app/console_app.h"
#include "comms/socket_classes.h"
#include "platform/platform_sockets.h"
#include "process/state.h"
#include "strings/string_records.h"

#include "bench_support.h"

namespace {

using namespace vexa;

// 64 MB is 1,024 pieces of 64 KiB; kTotal is a multiple of kPiece, so the blocking loop's last
// piece ends exactly at the end of the data.
constexpr int32_t kTotal = 64 * 1024 * 1024;
constexpr int kPiece = 65536;
// 1 MiB, used as the socket buffer size and as the most one blocking receive takes.
constexpr int kBuffer = 0x100000;

// Creates an instance of the class registered as "TCPSocket" and releases the temporary name.
VexaObject *NewSocket() {
    VexaString *name = StringFromCString("TCPSocket");
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    return s;
}

// Installs a handler for the event named `event` on one object; the handler is the address of a
// plain function taking that object.
void On(VexaObject *s, const char *event, void *handler) {
    VexaString *name = StringFromCString(event);
    RuntimeInstallInstanceEventHandler(s, name, handler);
    RuntimeUnlockString(name);
}

// Bytes counted by CountAndDrop since the last reset; the throughput loop waits on it.
int64_t gReceived;
// DataAvailable handler: adds what is buffered to gReceived and then discards it, so received data
// does not pile up in the receiver.
void CountAndDrop(VexaObject *self) {
    gReceived += SocketBytesAvailable(self, 0);
    SocketPurge(self);
}
// Connected events, counted for ConnectedPair's wait.
int gConnected;
void Connected(VexaObject *) { ++gConnected; }

// A listening socket whose data goes to `onData` and a client connected
// to it over loopback, both driven by the event loop.
void ConnectedPair(void (*onData)(VexaObject *), VexaObject *&listener, VexaObject *&client) {
    listener = NewSocket();
    client = NewSocket();
    On(listener, "DataAvailable", reinterpret_cast<void *>(onData));
    On(listener, "Connected", reinterpret_cast<void *>(&Connected));
    On(client, "Connected", reinterpret_cast<void *>(&Connected));
    // The listener gets port 0 before listening, and the port it actually listens on is read back
    // below for the client.
    SocketPortSetter(listener, 0, 0);
    SocketListen(listener);
    VexaString *address = StringFromCString("127.0.0.1");
    // The address is written through the offset of TCPSocketObject's address field.
    stringSetter(client, offsetof(comms::TCPSocketObject, address), address);
    RuntimeUnlockString(address);
    SocketPortSetter(client, 0, SocketPortGetter(listener, 0));
    // Reset just before connecting: the listener and the client must each report Connected, so the
    // wait ends at 2.
    gConnected = 0;
    SocketConnect(client);
    while (gConnected < 2) RuntimeDoEvents(nullptr, -1);
}

// Times one 64 MB write from a client to a listener that counts and drops what arrives, pumping
// the event loop until every byte is counted.
double ThroughEventLoop(VexaString *data) {
    VexaObject *receiver, *sender;
    ConnectedPair(&CountAndDrop, receiver, sender);
    // The first lambda zeroes the counter; the second is the timed work.
    double seconds = bench::Seconds([] { gReceived = 0; },
                                    [&] {
                                        SocketWrite(sender, data);
                                        while (gReceived < kTotal) RuntimeDoEvents(nullptr, -1);
                                    });
    // Both sockets are closed before their references are released.
    socketClose(sender);
    socketClose(receiver);
    RuntimeUnlockObject(sender);
    RuntimeUnlockObject(receiver);
    return seconds;
}

// The same transfer with blocking calls on one thread: each 64 KiB piece is sent and then fully
// received before the next, so the sender is never more than one piece ahead.
double BlockingWinsock(const std::vector<char> &data) {
    using namespace winsock;
    Handle listener = NewStreamSocket();
    Bind(listener, 0x0100007F, 0);
    Listen(listener, 1);
    uint32_t address;
    uint16_t port;
    LocalName(listener, address, port);
    Handle sender = NewStreamSocket();
    // The sender gets both options set to kBuffer; the receiver gets only the second, after
    // accepting.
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
                // A failed or closed receive ends the timed work early instead of looping forever.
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

// --- round trips ---------------------------------------------------------------

constexpr int kTrips = 10000;
constexpr int kSmall = 64;

// DataAvailable handler for server sides: reads everything buffered and writes it straight back.
void Echo(VexaObject *self) {
    VexaString *got = SocketReadAll(self, nullptr);
    SocketWrite(self, got);
    RuntimeUnlockString(got);
}

// Times 10,000 exchanges of 64 bytes with an echoing listener through the event loop; each writes
// the request, pumps events until 64 bytes are back and discards them.
double RoundTripsThroughEventLoop() {
    VexaObject *server, *client;
    ConnectedPair(&Echo, server, client);
    std::vector<char> bytes(kSmall, 'r');
    VexaString *request = StringCreate(bytes.data(), kSmall);
    double seconds = bench::Seconds([&] {
        for (int i = 0; i < kTrips; ++i) {
            SocketWrite(client, request);
            while (SocketBytesAvailable(client, 0) < kSmall) RuntimeDoEvents(nullptr, -1);
            SocketPurge(client);
        }
    });
    RuntimeUnlockString(request);
    socketClose(client);
    socketClose(server);
    RuntimeUnlockObject(client);
    RuntimeUnlockObject(server);
    return seconds;
}

// The same exchanges with blocking calls: the server reads the request fully and sends it back
// from its buffer, then the client reads the echo.
double RoundTripsBlocking() {
    using namespace winsock;
    Handle listener = NewStreamSocket();
    Bind(listener, 0x0100007F, 0);
    Listen(listener, 1);
    uint32_t address;
    uint16_t port;
    LocalName(listener, address, port);
    Handle client = NewStreamSocket();
    Connect(client, 0x0100007F, port);
    Handle server = Accept(listener);
    char buffer[kSmall], request[kSmall] = {};
    auto readAll = [&](Handle h) {
        // Receive may return fewer bytes than asked, so reading continues at the current offset
        // until kSmall have arrived or the connection fails.
        for (int got = 0; got < kSmall;) {
            int n = Receive(h, buffer + got, kSmall - got);
            if (n <= 0) return;
            got += n;
        }
    };
    double seconds = bench::Seconds([&] {
        for (int i = 0; i < kTrips; ++i) {
            Send(client, request, kSmall);
            readAll(server);
            Send(server, buffer, kSmall);
            readAll(client);
        }
    });
    Close(client);
    Close(server);
    Close(listener);
    return seconds;
}

// --- a ServerSocket serving 1,000 clients -----------------------------------------

constexpr int kClients = 1000;
constexpr int kEchoBytes = 1024;

// AddSocket handler: each socket the ServerSocket asks for gets Echo as its DataAvailable handler.
VexaObject *AddEchoSocket(VexaObject *) {
    VexaObject *s = NewSocket();
    On(s, "DataAvailable", reinterpret_cast<void *>(&Echo));
    return s;
}

int gClientsConnected;
void ClientConnected(VexaObject *) { ++gClientsConnected; }

// Sets a ServerSocket's minimum and maximum sockets to 1,000, connects 1,000 clients that each
// write 1 KB at once, times until every client has its kilobyte back or 120 s pass, then checks
// each echo byte for byte.
void ServeManyClients() {
    VexaString *name = StringFromCString("ServerSocket");
    VexaObject *server = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    On(server, "AddSocket", reinterpret_cast<void *>(&AddEchoSocket));
    ServerSocketPortSetter(server, 0, 0);
    ServerSocketSetMinSockets(server, 0, kClients);
    ServerSocketSetMaxSockets(server, 0, kClients);
    ServerSocketListen(server);
    int32_t port = ServerSocketPortGetter(server, 0);
    std::vector<char> bytes(kEchoBytes);
    for (int i = 0; i < kEchoBytes; ++i) bytes[size_t(i)] = char(i * 13);
    VexaString *payload = StringCreate(bytes.data(), kEchoBytes);
    VexaString *address = StringFromCString("127.0.0.1");
    std::vector<VexaObject *> clients;
    gClientsConnected = 0;
    // Timing starts before the clients are made, so the figure includes connecting as well as
    // echoing.
    double start = RuntimeMicroseconds();
    for (int i = 0; i < kClients; ++i) {
        VexaObject *c = NewSocket();
        On(c, "Connected", reinterpret_cast<void *>(&ClientConnected));
        stringSetter(c, offsetof(comms::TCPSocketObject, address), address);
        SocketPortSetter(c, 0, port);
        SocketConnect(c);
        SocketWrite(c, payload);
        clients.push_back(c);
    }
    // Served: every client has its kilobyte back.
    int served = 0;
    // The deadline is in microseconds, 120 s after start; served is recounted on each pass, a
    // client counting once it holds at least kEchoBytes.
    for (double deadline = start + 120e6; served < kClients && RuntimeMicroseconds() < deadline;) {
        RuntimeDoEvents(nullptr, -1);
        served = 0;
        for (VexaObject *c : clients) served += SocketBytesAvailable(c, 0) >= kEchoBytes;
    }
    double seconds = (RuntimeMicroseconds() - start) / 1e6;
    int intact = 0;
    for (VexaObject *c : clients) {
        VexaString *got = SocketReadAll(c, nullptr);
        // A client is intact only when it got exactly kEchoBytes and they equal the payload.
        intact += StringLength(got) == uint32_t(kEchoBytes) &&
                  std::equal(bytes.begin(), bytes.end(), StringBytes(got));
        RuntimeUnlockString(got);
        socketClose(c);
        RuntimeUnlockObject(c);
    }
    std::printf("%-44s %d of %d served, %d intact, %.2f s: %.0f connections per second\n",
                "1,000 clients echoing 1 KB through ServerSocket", served, kClients, intact, seconds,
                kClients / seconds);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    RuntimeUnlockString(address);
    RuntimeUnlockString(payload);
}

// --- a pass and an echo round trip with 10,000 connections open ------------------

// `connections` clients connected through one ServerSocket, `echoing` of
// them each sending 64 bytes and waiting for them back.  The echoing
// clients live in this process; the idle ones too when `outside` is empty,
// each connection then costing two sockets here, else in the process that
// `outside` starts (a command taking the port and the number of clients):
// Wine's 20,000 descriptors hold no more than about 9,800 connections with
// both ends in one process.
struct ScaleFigures {
    // Server-side sockets that reported Connected, taken from gHanded.
    int connected = 0;
    // True when the idle clients were started in a second process.
    bool idleOutside = false;
    // Seconds per event-loop pass and per round of echoes, each averaged over its repetitions.
    double pass = 0, roundTrip = 0;
};

// Server-side connections handed out; each is locked and kept so that Scale can close and release
// it after measuring.
int gHanded;
std::vector<VexaObject *> gHandedSockets;  // counted
void CountHanded(VexaObject *self) {
    ++gHanded;
    RuntimeLockObject(self);
    gHandedSockets.push_back(self);
}
// Like AddEchoSocket, but each socket is also counted once it connects.
VexaObject *AddCountingEchoSocket(VexaObject *) {
    VexaObject *s = NewSocket();
    On(s, "DataAvailable", reinterpret_cast<void *>(&Echo));
    On(s, "Connected", reinterpret_cast<void *>(&CountHanded));
    return s;
}
// Client Error events; once any has arrived, connectHere starts no further step.
int gClientErrors;
void ClientFailed(VexaObject *) { ++gClientErrors; }

// Starts `command` (a Unix program, which Wine runs as it is) without
// waiting for it; false when it could not start.
bool StartOutside(const std::string &command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

// Sizes a ServerSocket for `connections`, connects the echoing clients here and the idle ones here
// or outside, measures per-round echo time for the echoing clients and the cost of one event-loop
// pass, then closes and releases every client and server socket.
ScaleFigures Scale(int connections, int echoing, const std::string &outside) {
    ScaleFigures figures;
    VexaString *name = StringFromCString("ServerSocket");
    VexaObject *server = RuntimeNewObject(RuntimeLookupClass(name));
    RuntimeUnlockString(name);
    On(server, "AddSocket", reinterpret_cast<void *>(&AddCountingEchoSocket));
    ServerSocketPortSetter(server, 0, 0);
    ServerSocketSetMinSockets(server, 0, connections);
    ServerSocketSetMaxSockets(server, 0, connections);
    ServerSocketListen(server);
    int32_t port = ServerSocketPortGetter(server, 0);
    VexaString *address = StringFromCString("127.0.0.1");
    std::vector<VexaObject *> clients;
    gClientsConnected = gHanded = gClientErrors = 0;
    // Clients of this process, in steps the backlog holds, until `count`
    // more are in or the process runs out of handles.
    auto connectHere = [&](int count) {
        constexpr int kStep = 500;
        // target is fixed on entry, so count is added to the clients already made; a step already
        // begun finishes, but none starts after an error.
        for (int target = int(clients.size()) + count; int(clients.size()) < target && gClientErrors == 0;) {
            int step = std::min(kStep, target - int(clients.size()));
            for (int i = 0; i < step; ++i) {
                VexaObject *c = NewSocket();
                On(c, "Connected", reinterpret_cast<void *>(&ClientConnected));
                On(c, "Error", reinterpret_cast<void *>(&ClientFailed));
                stringSetter(c, offsetof(comms::TCPSocketObject, address), address);
                SocketPortSetter(c, 0, port);
                SocketConnect(c);
                clients.push_back(c);
            }
            // Waits until each client so far has connected or failed and the server has handed a
            // socket for each connected one, or 30 s pass.
            for (double deadline = RuntimeMicroseconds() + 30e6;
                 (gClientsConnected + gClientErrors < int(clients.size()) || gHanded < gClientsConnected) &&
                 RuntimeMicroseconds() < deadline;)
                RuntimeDoEvents(nullptr, -1);
        }
    };
    // Echoing clients are made first, so the copy below holds exactly them.
    connectHere(echoing);
    std::vector<VexaObject *> talkers(clients.begin(), clients.end());
    int idle = connections - echoing;
    // With idle 0, as in the 100-connection case where all 100 echo, the else branch runs
    // connectHere(0), which makes no clients.
    if (idle > 0 && !outside.empty() &&
        StartOutside(outside + " " + std::to_string(port) + " " + std::to_string(idle))) {
        // Until all are handed, or none came for 30 s.
        int target = gHanded + idle;
        // The 30 s window restarts on each newly handed connection, so the wait ends when all are
        // in or arrivals stop for 30 s.
        for (double last = RuntimeMicroseconds(); gHanded < target && RuntimeMicroseconds() < last + 30e6;) {
            int before = gHanded;
            RuntimeDoEvents(nullptr, -1);
            if (gHanded != before) last = RuntimeMicroseconds();
        }
        figures.idleOutside = true;
    } else {
        connectHere(idle);
    }
    // Counted on the server side, so it includes connections from the second process.
    figures.connected = gHanded;
    for (int i = 0; i < 50; ++i) RuntimeDoEvents(nullptr, -1);  // settle
    std::vector<char> bytes(kSmall, 'e');
    VexaString *request = StringCreate(bytes.data(), kSmall);
    constexpr int kRounds = 100;
    // Each round writes to every talker before waiting on any, so the echoes overlap; the total is
    // divided by kRounds.
    figures.roundTrip = bench::Seconds([&] {
                            for (int round = 0; round < kRounds; ++round) {
                                for (VexaObject *c : talkers) SocketWrite(c, request);
                                for (VexaObject *c : talkers)
                                    while (SocketBytesAvailable(c, 0) < kSmall) RuntimeDoEvents(nullptr, -1);
                                for (VexaObject *c : talkers) SocketPurge(c);
                            }
                        }) /
                        kRounds;
    constexpr int kPasses = 2000;
    // Passes with nothing sent, averaged over 2,000.
    figures.pass = bench::Seconds([&] {
                       for (int i = 0; i < kPasses; ++i) RuntimeDoEvents(nullptr, -1);
                   }) /
                   kPasses;
    RuntimeUnlockString(request);
    for (VexaObject *c : clients) {
        socketClose(c);
        RuntimeUnlockObject(c);
    }
    // The server's end of each connection, which also tells the outside
    // clients to go.
    for (VexaObject *s : gHandedSockets) {
        socketClose(s);
        // Drops the lock CountHanded took on each server-side socket.
        RuntimeUnlockObject(s);
    }
    gHandedSockets.clear();
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    RuntimeUnlockString(address);
    // Further passes run after everything is closed, before the next Scale call or the program's
    // end.
    for (int i = 0; i < 20; ++i) RuntimeDoEvents(nullptr, -1);
    return figures;
}

// Runs the 100- and 10,000-connection cases with 100 echoing clients each and reports the large
// case against the small, passing 2 as bench::Row's last argument.
void ScaleCase(const std::string &outside) {
    constexpr int kEchoing = 100;
    ScaleFigures small = Scale(100, kEchoing, outside);
    // Only this case has idle clients (9,900), so only it can start the outside command.
    ScaleFigures large = Scale(10000, kEchoing, outside);
    if (large.idleOutside)
        std::printf("%d of 10,000 connections open (the 100 echoing clients in this process, the %d idle ones in "
                    "a second process: %s)\n",
                    large.connected, 10000 - kEchoing, outside.c_str());
    else
        std::printf("%d of 10,000 connections open (every client in this process: each connection is two "
                    "sockets)\n",
                    large.connected);
    char what[80];
    // snprintf cuts the label to fit the 80-byte buffer.
    std::snprintf(what, sizeof what, "one idle pass, %d vs %d connections", large.connected, small.connected);
    bench::Row(what, large.pass, small.pass, 2);
    std::printf("  one pass: runtime %.1f us, baseline %.1f us\n", large.pass * 1e6, small.pass * 1e6);
    std::snprintf(what, sizeof what, "100 echoes of 64 bytes, %d vs %d", large.connected, small.connected);
    bench::Row(what, large.roundTrip, small.roundTrip, 2);
}

}  // namespace

// With the argument "scale", only the case of 10,000 connections; an
// argument "--clients=COMMAND" names the command that opens the idle
// clients of that case in a second process (else they live in this one).
int main(int argc, char **argv) {
    // The socket library counts as bound only when both function tables load.
    if (LoadWinsockTable(gWinsock) && LoadNetworkHelperTable(gNetworkHelpers)) gProcess.socketLibraryBound = true;
    RuntimeInitExternalClasses();
    bool onlyScale = false;
    std::string outside;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "scale" runs only ScaleCase; "--clients=" is 10 characters, which substr(10) strips to
        // leave the command.
        if (arg == "scale") onlyScale = true;
        else if (arg.rfind("--clients=", 0) == 0) outside = arg.substr(10);
    }
    if (onlyScale) {
        ScaleCase(outside);
        return 0;
    }
    // Fills the 64 MB with the low byte of i * 7; the same bytes feed the runtime string and the
    // blocking run.
    std::vector<char> bytes(kTotal);
    for (int32_t i = 0; i < kTotal; ++i) bytes[size_t(i)] = char(i * 7);
    VexaString *data = StringCreate(bytes.data(), kTotal);
    double runtime = ThroughEventLoop(data);
    double baseline = BlockingWinsock(bytes);
    bench::Row("64 MB one way, TCPSocket vs blocking Winsock", runtime, baseline, 1.5);
    // Both runs move 64 MB, so 64 divided by seconds gives MB/s.
    std::printf("  throughput: runtime %.0f MB/s, baseline %.0f MB/s\n", 64 / runtime, 64 / baseline);
    RuntimeUnlockString(data);
    // C++ leaves the order in which these two arguments are evaluated unspecified; each case opens
    // and closes its own sockets.
    bench::Row("10,000 round trips of 64 bytes", RoundTripsThroughEventLoop(), RoundTripsBlocking(), 2);
    ServeManyClients();
    ScaleCase(outside);
    return 0;
}
