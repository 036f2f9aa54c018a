// The socket core: native sockets, the one socket list the event loop
// polls, and the raising of socket events on the language objects.
//
// Every language socket owns a native socket.  Polls (from the event-loop
// pass, the socket poll task, Poll and Flush) run a zero-timeout select on
// each handle, turn what happened into pending events and then raise them
// on the owner in a fixed order.  No call blocks: reads take what already
// arrived in the receive queue, writes append to the send queue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "comms/byte_queue.h"
#include "comms/comms_event.h"
#include "platform/platform_sockets.h"
#include "vexa.h"

namespace vexa::comms {

// firedEvents bits.
enum FiredEvent : uint32_t {
    kFiredConnected = 1,
    kFiredError = 2,
    kFiredDataAvailable = 4,
    kFiredSendComplete = 8,
    kFiredHandOff = 0x10,
    kFiredSendProgress = 0x20,
};

// Error codes the socket layer reports itself.
inline constexpr int32_t kErrorLostConnection = 102;
inline constexpr int32_t kErrorNoConnection = 103;
// Flush gives up when the peer has taken nothing for this long.
inline constexpr uint32_t kFlushStallMs = 10000;

// The language side a native socket reports to.
enum class OwnerKind { kNone, kTcpSocket, kServerSocket, kOther };

// The events a native socket raises on its owner, by the owner's class
// (null entries: the class has no such event).
struct SocketEvents {
    const IntrinsicEventEntry *connected, *dataAvailable, *sendComplete, *sendProgress, *error;
    bool errorTakesCode;  // Error(ErrorCode As Integer), a ServerSocket's
    // Where the owner keeps LastErrorCode, set before Error is raised; null
    // when it keeps none.
    int32_t *(*lastErrorCode)(VexaObject *owner);
};

struct ServerPool;

class NativeSocket : public EventSource {
public:
    NativeSocket();
    virtual ~NativeSocket();
    NativeSocket(const NativeSocket &) = delete;
    NativeSocket &operator=(const NativeSocket &) = delete;

    virtual void Poll() = 0;  // one look at the handle, then the pending events
    // Handle closed, pending events dropped, send queue emptied; the receive
    // queue too unless keepReceived (what arrived before an error stays
    // readable until the program reads it or starts over).
    virtual void Reset(bool keepReceived = false) = 0;
    // What an error ends: out of the socket list and reset, keeping what
    // arrived.
    void EndConnection();
    // Poll() with the owner held, so that a handler that drops the last
    // reference cannot free the socket under its own poll.
    void PollHeld();
    bool HasPendingEvents() const {
        return pendingConnected || pendingDataAvailable || pendingSendComplete || pendingError || pendingHandOff ||
               pendingSendProgress;
    }

    winsock::Handle fd = winsock::kNoHandle;

    VexaObject *owner = nullptr;
    OwnerKind ownerKind = OwnerKind::kNone;
    const SocketEvents *events = nullptr;
    int32_t bytesSent = 0;
    bool pendingConnected = false, pendingDataAvailable = false, pendingSendComplete = false,
         pendingError = false, pendingHandOff = false, pendingSendProgress = false;
    int32_t lastError = 0;
    uint32_t firedEvents = 0;
    bool connected = false;
    bool holdsOwner = false;
    bool listening = false;
    ServerPool *serverControl = nullptr;  // the pool of a listening ServerSocket
    NativeSocket *listener = nullptr;     // the server that handed this socket a connection
    bool userAborted = false;             // SendProgress asked to stop the send
    bool handingOff = false;              // guards the pool refill against re-entry
    // The socket list's bookkeeping (socket_core.cpp).
    int32_t listSlot = -1;  // index in the list, -1 when not polled
    // Nothing to do until its handle leaves a readiness notice (or, with
    // no handle, until it is given one): a pass skips it unless `noticed`.
    // Only a TCP poll sets it; Wake clears it and puts the socket among
    // those the next pass polls.
    bool quiet = false;
    bool noticed = false;  // a notice came, or the sweep found data
    bool inAwake = false;  // among the slots the next pass (or one walking now) will reach
    void Wake();
};

class TcpNativeSocket final : public NativeSocket {
public:
    ~TcpNativeSocket() override;
    void Poll() override;
    void Reset(bool keepReceived = false) override;

    // Algorithms of Connect and Listen; `bindAddress` is used when hasBind.
    void Connect(const std::string &address, int32_t port, bool hasBind, uint32_t bindAddress);
    // backlog 1 for a plain TCPSocket, the pool target for a server.
    void Listen(int32_t port, bool hasBind, uint32_t bindAddress, int32_t backlog);
    void Write(const void *bytes, size_t length);
    // The same for a string's bytes; a large string is lent to an empty
    // send queue (held by a reference) rather than copied.
    void Write(VexaString *data);
    // Polls what a pass polls until the send queue is empty, an error
    // occurred or the socket lost its handle; a send that makes no progress
    // for kFlushStallMs is given up with an error (timed out).
    void Flush();
    // Accepted connection of a server, handed to this pooled socket.
    void TakeConnection(winsock::Handle handle, NativeSocket *server);

    int32_t recvSize = 8192;
    bool loopback = false;
    VexaString *loopbackName = nullptr;
    ByteQueue receiveQueue, sendQueue;
    bool listeningTcp = false;
    bool wantWrite = false;
    // The peer has sent its last byte (it closed, or shut down its
    // sending side) while written bytes were still queued: those go out
    // first, and the lost connection (102) is reported once they have.
    bool peerFinished = false;
    // fd is a C runtime descriptor lent by a standard stream: never closed here.
    bool borrowedHandle = false;
    std::string connectAddress;
    int32_t connectPort = 0;

private:
    bool MakeHandle();  // socket(), buffers, non-blocking; false after reporting
    // Each is false when it reported an error, which ends the poll.
    bool Receive();
    bool Send();
    void AcceptOne();
    // The poll's select and what it found; false when the poll ended early.
    bool PollWithSelect(bool &sentPiece);
    // A connected socket between selects: recv and send tried directly.
    bool PollConnected(bool &sentPiece);
    // Raises the events, then sends what their handlers wrote.
    void FinishPoll(bool sentPiece);
    // Quiet when connected with nothing to send or raise, the handle
    // watched for notices and the last receive empty.
    void UpdateQuiet();
    // The handle no longer leaves notices for this socket (before it closes).
    void Unwatch();
    bool lastAcceptTookOne = false;
    bool receivedLast = false;                    // the last receive got bytes: look again
    winsock::Handle watchedFd = winsock::kNoHandle;  // the handle notices come for
    int32_t lastSelectTick = -1;  // tick-60 reading of the last select
};

// The pool record of a listening ServerSocket.
struct ServerPool {
    std::vector<VexaObject *> pool;    // ready TCPSocket objects (counted)
    std::vector<VexaObject *> active;  // sockets handed a connection (counted)
    int32_t target = 1;                // MinimumSocketsAvailable at Listen
    int32_t allowance = 1;             // MaximumSocketsConnected minus handed out
    VexaObject *server = nullptr;      // not counted: the server owns the record
    bool filled = false;
};

// --- the socket list --------------------------------------------------------
void StartPolling(NativeSocket *socket);
void StopPolling(NativeSocket *socket, bool keepOwner = false);
inline bool IsPolled(const NativeSocket *socket) { return socket->listSlot >= 0; }
// One pass over the socket list, last to first: every socket that has
// something to do, and the quiet ones whose handles left a notice.
void PollAllSockets();
// Sockets the next pass will poll: the awake ones and the quiet ones that
// were noticed.
int32_t AwakeSocketCount();
// The socket step of the event-loop pass: the same, and the socket poll
// task need not run again in that pass.
void PollAllSocketsStep();
// What the socket poll task runs: the pollable objects, then the sockets.
void PollObjectsAndSockets();
int32_t LiveNativeSocketCount();
// Binds Winsock and the network helpers the first time anything needs
// them (a socket, the default interface's address) rather than at start-up;
// true when sockets are available.
bool BindSocketLibrary();

// Sockets in the list that have an owner, for the debugger.
int32_t OwnedSocketCount();
VexaObject *OwnedSocketAt(int32_t index);  // borrowed

// --- events ----------------------------------------------------------------
// Step 6: raises the pending events on the owner.
void RaiseEvents(NativeSocket *socket);
// Maps `code` (Winsock error minus 10,000, or the layer's own 102/103)
// through the error table, stores it and raises the Error event.
void ReportError(NativeSocket *socket, int32_t code);
void ReportWinsockError(NativeSocket *socket, int winsockError);
int32_t MapErrorCode(int32_t code);

// --- supplied by the language classes (socket_classes.cpp) ----------------
// Raises AddSocket on the server until the pool reaches its target;
// false when the target was not reached.
bool RefillPool(NativeSocket *server);
// A handed-out socket lost its connection: it leaves the active list.
void ReturnToServer(NativeSocket *socket);
// The native TCP socket of a SocketCore (or subclass) object; null for a
// UDPSocket, whose native socket is a datagram one.
TcpNativeSocket *NativeOf(VexaObject *socket);
// Host names that may be handed to the resolver (anything else cannot
// resolve and is not sent).
bool PlausibleHostName(const std::string &name);

}  // namespace vexa::comms
