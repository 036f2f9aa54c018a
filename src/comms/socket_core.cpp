#include "comms/socket_core.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "app/background_task.h"
#include "app/console_app.h"
#include "app/timer.h"
#include "platform/platform.h"
#include "process/state.h"
#include "strings/string_records.h"

namespace vexa::comms {

namespace {

constexpr int32_t kBufferSize = 0x100000;  // asked of SO_SNDBUF and SO_RCVBUF
constexpr int32_t kSmallestBuffer = 8192;
constexpr size_t kSendPiece = 65536;
constexpr int kAcceptsPerPoll = 64;
constexpr int kSendBufferOption = 0x1001, kReceiveBufferOption = 0x1002, kReuseAddressOption = 4;
// Sockets in the list from which quiet connections are left to readiness
// notices instead of being looked at in every pass.
constexpr size_t kWatchFrom = 64;
constexpr int32_t kTimedOut = 60;  // Winsock's "timed out", less 10,000
constexpr int kWouldBlock = 10035, kInProgress = 10036, kAlready = 10037, kNotConnected = 10057;

bool IsWouldBlock(int error) { return error == kWouldBlock || error == kInProgress || error == kAlready; }
constexpr int kConnectionAborted = 10053, kConnectionReset = 10054;
bool IsGoneBeforeAccept(int error) {
    return error == kConnectionAborted || error == kConnectionReset || error == kNotConnected;
}

// The socket list: polled from the last entry to the first.  A socket
// knows its own slot, so that entering and leaving the list costs the same
// whatever its length; a socket that leaves leaves a hole, and the holes
// are closed (renumbering the slots) once they are half the list and no
// pass is walking it.
//
// A pass polls only the awake sockets: the slots of those that are not
// quiet (see NativeSocket::quiet), kept as they wake, so that a pass costs
// what the sockets with something to do cost, not the length of the list.
struct SocketList {
    std::vector<NativeSocket *> slots;
    std::vector<int32_t> awake;  // slots, in no order; stale ones (holes) are skipped
    std::vector<int32_t> spare;  // the storage of a finished pass, for the next awake list
    size_t holes = 0;
    int walking = 0;  // passes (nested ones too) walking the list now
    // The slots a pass took and has yet to reach.  Their sockets keep
    // inAwake: waking one of them again adds nothing.
    struct Pass {
        std::vector<int32_t> slots;
        size_t next = 0;
        Pass *outer = nullptr;
    };
    Pass *innermost = nullptr;
    // Where the sweep for lost notices goes on, and when it last ran.
    size_t sweepAt = 0;
    int32_t lastSweepTick = -1;

    void Wake(NativeSocket *s) {
        if (s->inAwake || s->listSlot < 0) return;
        s->inAwake = true;
        awake.push_back(s->listSlot);
    }

    void Compact() {
        if (walking > 0 || holes == 0 || holes * 2 < slots.size()) return;
        size_t to = 0;
        awake.clear();
        for (NativeSocket *s : slots)
            if (s) {
                s->listSlot = int32_t(to);
                slots[to++] = s;
                s->inAwake = false;
                if (!s->quiet || s->noticed) Wake(s);
            }
        slots.resize(to);
        holes = 0;
        sweepAt = 0;
    }
};

// Never freed: sockets may be destroyed by static finalisers after main.
SocketList &List() {
    static auto *list = new SocketList;
    return *list;
}

int32_t sLiveCount;
uint8_t *sScratch;  // the shared receive buffer, made on the first receive
bool sNoticesUnavailable;

// The sockets whose handles leave readiness notices, by handle.
std::unordered_map<winsock::Handle, NativeSocket *> &Watched() {
    static auto *map = new std::unordered_map<winsock::Handle, NativeSocket *>;
    return *map;
}

// Untimed: a console program dispatches no WM_TIMER, so a Windows timer
// would never fire and would keep the task out of the passes that the
// RuntimeBackgroundTask tick runs, which is what keeps sockets going while
// compiled code loops without calling DoEvents.
class SocketPollTask final : public BackgroundTask {
public:
    SocketPollTask() : BackgroundTask(1, 0) {}
    void run() override { PollObjectsAndSockets(); }
};
SocketPollTask *sPollTask;
constexpr int32_t kStoppedPeriod = 2147483647;

}  // namespace

// --- lifetime ------------------------------------------------------------------

bool BindSocketLibrary() {
    if (!gProcess.socketLibraryBound && LoadWinsockTable(gWinsock) && LoadNetworkHelperTable(gNetworkHelpers))
        gProcess.socketLibraryBound = true;
    if (!winsock::Available()) LoadWinsockTable(gWinsock);
    return winsock::Available();
}

NativeSocket::NativeSocket() {
    BindSocketLibrary();
    ++sLiveCount;
    if (!sPollTask) sPollTask = new SocketPollTask;
    sPollTask->period = 1;
}

NativeSocket::~NativeSocket() {
    StopPolling(this, true);
    if (--sLiveCount == 0 && sPollTask) sPollTask->period = kStoppedPeriod;
}

void NativeSocket::EndConnection() {
    StopPolling(this);
    Reset(true);
}

void NativeSocket::Wake() {
    quiet = false;
    List().Wake(this);
}

void NativeSocket::PollHeld() {
    VexaObject *held = owner;
    RuntimeLockObject(held);
    Poll();
    RuntimeUnlockObject(held);  // may free the owner, and this socket with it
}

int32_t LiveNativeSocketCount() { return sLiveCount; }

// --- the socket list -------------------------------------------------------------

void StartPolling(NativeSocket *socket) {
    if (IsPolled(socket)) {
        socket->Wake();  // a Connect or Listen of a socket asleep in the list
        return;
    }
    SocketList &list = List();
    list.Compact();
    socket->listSlot = int32_t(list.slots.size());
    list.slots.push_back(socket);
    socket->quiet = false;
    socket->inAwake = false;
    list.Wake(socket);
    // A polled TCPSocket stays alive while it is polled, even when the
    // program let go of it.
    if (socket->owner && socket->ownerKind == OwnerKind::kTcpSocket && !socket->holdsOwner) {
        RuntimeLockObject(socket->owner);
        socket->holdsOwner = true;
    }
}

void StopPolling(NativeSocket *socket, bool keepOwner) {
    if (IsPolled(socket)) {
        SocketList &list = List();
        list.slots[size_t(socket->listSlot)] = nullptr;
        socket->listSlot = -1;
        socket->inAwake = false;  // its entry among the awake is a hole now
        ++list.holes;
        list.Compact();
    }
    if (socket->holdsOwner && !keepOwner) {
        socket->holdsOwner = false;
        RuntimeUnlockObject(socket->owner);  // may destroy the owner, and with it this socket
    }
}

namespace {

// Sockets the sweep looks at per sixtieth of a second: 10,000 quiet
// connections are all looked at within about a second and a half.
constexpr size_t kSweepBatch = 128;

// Windows drops a posted message once a queue holds 10,000, and Winsock
// posts a handle's next data notice only after a receive: a lost notice
// would leave its socket asleep for good.  So the quiet sockets are also
// swept, a batch per sixtieth of a second, with one select over the batch;
// any found with something to read is woken as if noticed.
void SweepQuiet(SocketList &list) {
    int32_t now = Tick60Clock();
    if (now == list.lastSweepTick || list.slots.empty()) return;
    list.lastSweepTick = now;
    static std::vector<winsock::Handle> handles, ready;
    static std::vector<NativeSocket *> swept;
    handles.clear();
    ready.clear();
    swept.clear();
    size_t count = std::min(kSweepBatch, list.slots.size());
    for (size_t i = 0; i < count; ++i) {
        if (list.sweepAt >= list.slots.size()) list.sweepAt = 0;
        NativeSocket *s = list.slots[list.sweepAt++];
        if (s && s->quiet && !s->noticed && s->fd != winsock::kNoHandle) {
            handles.push_back(s->fd);
            swept.push_back(s);
        }
    }
    if (handles.empty() || !winsock::ReadableNow(handles, ready)) return;
    for (winsock::Handle h : ready)
        for (NativeSocket *s : swept)
            if (s->fd == h) {
                s->noticed = true;
                list.Wake(s);
            }
}

void TakeNotices(SocketList &list) {
    auto &watched = Watched();
    if (watched.empty()) return;
    static std::vector<winsock::Handle> noticed;
    noticed.clear();
    winsock::TakeNotices(noticed);
    for (winsock::Handle h : noticed)
        if (auto it = watched.find(h); it != watched.end()) {
            it->second->noticed = true;
            list.Wake(it->second);
        }
    SweepQuiet(list);
}

}  // namespace

void PollAllSockets() {
    // Quiet sockets (connected, nothing to send or raise) are polled only
    // when their handle left a notice, so that a pass over thousands of idle
    // connections costs what the busy ones cost.  Asking for notices is
    // itself a call into Winsock's machinery: with few sockets in the list,
    // looking at each is as cheap, and none is watched (see UpdateQuiet).
    SocketList &list = List();
    TakeNotices(list);
    // Last to first over the awake sockets present when the pass began
    // (those a poll adds or wakes wait for the next pass); a poll may
    // remove sockets, its own included, which leaves holes the walk steps
    // over.  Slots, not pointers: a socket may be freed by a handler.
    SocketList::Pass pass;
    pass.slots.swap(list.awake);
    list.awake.swap(list.spare);
    // A pass inside a handler of another (Flush) takes over what that one
    // has yet to reach: a peer waiting there is polled meanwhile.
    if (SocketList::Pass *outer = list.innermost) {
        pass.slots.insert(pass.slots.end(), outer->slots.begin() + ptrdiff_t(outer->next), outer->slots.end());
        outer->slots.resize(outer->next);
    }
    std::sort(pass.slots.begin(), pass.slots.end(), std::greater<int32_t>());
    pass.slots.erase(std::unique(pass.slots.begin(), pass.slots.end()), pass.slots.end());
    pass.outer = list.innermost;
    list.innermost = &pass;
    ++list.walking;
    while (pass.next < pass.slots.size()) {
        if (RunEnding()) {
            // What this pass did not reach stays awake for the next one.
            for (size_t i = pass.next; i < pass.slots.size(); ++i)
                if (NativeSocket *s = list.slots[size_t(pass.slots[i])]) {
                    s->inAwake = false;
                    list.Wake(s);
                }
            break;
        }
        int32_t slot = pass.slots[pass.next++];
        NativeSocket *socket = list.slots[size_t(slot)];
        if (!socket) continue;
        socket->inAwake = false;
        if (socket->quiet && !socket->noticed) continue;  // asleep until a notice
        socket->noticed = false;
        socket->PollHeld();
        // Still there (a freed socket left a hole) and not asleep: next pass too.
        if (list.slots[size_t(slot)] == socket && (!socket->quiet || socket->noticed)) list.Wake(socket);
    }
    list.innermost = pass.outer;
    --list.walking;
    pass.slots.clear();
    if (pass.slots.capacity() > list.spare.capacity()) list.spare.swap(pass.slots);
    list.Compact();
}

int32_t AwakeSocketCount() {
    const SocketList &list = List();
    int32_t n = 0;
    for (int32_t slot : list.awake)
        if (NativeSocket *s = list.slots[size_t(slot)]; s && (!s->quiet || s->noticed)) ++n;
    return n;
}

void PollObjectsAndSockets() {
    PollObjects();
    if (!RunEnding()) PollAllSockets();
}

void PollAllSocketsStep() {
    PollAllSockets();
    // The pass has polled the objects and the sockets itself: the task's
    // turn in the same pass would only do it again.
    if (sPollTask && sPollTask->period != kStoppedPeriod) sPollTask->lastRun = Tick60Clock();
}

int32_t OwnedSocketCount() {
    int32_t n = 0;
    for (NativeSocket *s : List().slots)
        if (s && s->owner) ++n;
    return n;
}

VexaObject *OwnedSocketAt(int32_t index) {
    for (NativeSocket *s : List().slots)
        if (s && s->owner && index-- == 0) return s->owner;
    return nullptr;
}

// --- errors --------------------------------------------------------------------------

int32_t MapErrorCode(int32_t code) {
    switch (code) {
    case 1: case 13: return 107;
    case 2: case 51: case 57: case 60: case 61: return 103;
    case 12: case 23: case 55: return 108;
    case 32: case 52: case 53: case 54: return 102;
    case 48: return 105;
    default: return code;
    }
}

void ReportError(NativeSocket *socket, int32_t code) {
    if (code == 0) return;
    socket->lastError = MapErrorCode(code);
    socket->pendingError = true;
    RaiseEvents(socket);
}

void ReportWinsockError(NativeSocket *socket, int winsockError) {
    // A failure that left no error number still fails: call it a lost
    // connection rather than nothing.
    ReportError(socket, winsockError ? winsockError - 10000 : kErrorLostConnection);
}

// --- events ---------------------------------------------------------------------------

namespace {

void EndConnectionOf(EventSource &source) { static_cast<NativeSocket &>(source).EndConnection(); }

// Steps 1-6 with the owner held; each step stops the walk when its
// handler reset the socket (a Close, Connect or Listen inside it), which
// dropped whatever else was pending.
void RaiseEventsHeld(NativeSocket *socket, VexaObject *owner) {
    const SocketEvents &events = *socket->events;
    // Inside one of its own handlers only an error is raised (it ends the
    // connection under the handler, as a Close there would); the rest
    // stays pending for the poll after the handler has returned.
    bool nested = socket->raising > 0;
    if (socket->pendingConnected && !nested) {
        socket->pendingConnected = false;
        socket->firedEvents |= kFiredConnected;
        socket->connected = true;
        EventCall call;
        if (!RaiseCommsEvent(owner, *socket, events.connected, call)) return;
    }
    if (socket->pendingDataAvailable && !nested) {
        socket->pendingDataAvailable = false;
        socket->firedEvents |= kFiredDataAvailable;
        EventCall call;
        if (!RaiseCommsEvent(owner, *socket, events.dataAvailable, call)) return;
    }
    if (socket->pendingSendComplete && !nested) {
        socket->pendingSendComplete = false;
        socket->firedEvents |= kFiredSendComplete;
        EventCall call;
        call.shape = EventShape::kInteger;
        call.a = socket->userAborted ? 1 : 0;
        socket->userAborted = false;
        if (!RaiseCommsEvent(owner, *socket, events.sendComplete, call)) return;
    }
    if (socket->pendingHandOff && !socket->handingOff && !RunEnding()) {
        socket->firedEvents |= kFiredHandOff;
        socket->handingOff = true;
        // Until the pool reaches its target the flag stays for the next poll.
        if (RefillPool(socket)) socket->pendingHandOff = false;
        socket->handingOff = false;
    }
    if (socket->pendingSendProgress && !nested) {
        socket->pendingSendProgress = false;
        socket->firedEvents |= kFiredSendProgress;
        auto *tcp = dynamic_cast<TcpNativeSocket *>(socket);
        EventCall call;
        call.shape = EventShape::kTwoIntegersToBoolean;
        call.a = socket->bytesSent;
        call.b = tcp ? int32_t(tcp->sendQueue.Size()) : 0;
        socket->bytesSent = 0;
        if (!RaiseCommsEvent(owner, *socket, events.sendProgress, call)) return;
        bool abort = call.result != 0;
        socket->userAborted = abort;
        if (abort && tcp) {
            // An aborted send drops what it had not sent yet.
            tcp->sendQueue.Clear();
            tcp->wantWrite = false;
        }
        if (call.b == 0 || abort) socket->pendingSendComplete = true;
    }
    if (socket->pendingError) {
        socket->pendingError = false;
        socket->firedEvents |= kFiredError;
        socket->connected = false;
        EventCall call;
        if (events.errorTakesCode) {
            call.shape = EventShape::kInteger;
            call.a = socket->lastError;
        }
        if (events.lastErrorCode) *events.lastErrorCode(owner) = socket->lastError;
        // Stopped and reset before the handler, so that a Connect or Listen
        // made in it stands; what arrived stays readable.
        RaiseCommsEvent(owner, *socket, events.error, call, EndConnectionOf);
    }
}

}  // namespace

void RaiseEvents(NativeSocket *socket) {
    if (!socket->HasPendingEvents()) return;
    VexaObject *owner = socket->owner;
    if (!owner || !socket->events) {
        // A socket with nobody to tell: drop what is pending but keep the
        // state the events stand for.
        if (socket->pendingConnected) socket->connected = true;
        bool error = socket->pendingError;
        socket->pendingConnected = socket->pendingDataAvailable = socket->pendingSendComplete = false;
        socket->pendingSendProgress = socket->pendingHandOff = socket->pendingError = false;
        if (error) {
            socket->connected = false;
            socket->EndConnection();
        }
        return;
    }
    RuntimeLockObject(owner);
    RaiseEventsHeld(socket, owner);
    RuntimeUnlockObject(owner);  // may free the owner, and this socket with it
}

// --- TCP ---------------------------------------------------------------------------------

TcpNativeSocket::~TcpNativeSocket() {
    StopPolling(this, true);
    Unwatch();
    listener = nullptr;  // the server's lists let go of the owner before it died
    if (fd != winsock::kNoHandle && !borrowedHandle) winsock::Close(fd);
    fd = winsock::kNoHandle;
    RuntimeUnlockString(loopbackName);
}

void TcpNativeSocket::Unwatch() {
    if (watchedFd == winsock::kNoHandle) return;
    auto &watched = Watched();
    if (auto it = watched.find(watchedFd); it != watched.end() && it->second == this) watched.erase(it);
    watchedFd = winsock::kNoHandle;
}

void TcpNativeSocket::UpdateQuiet() {
    Wake();
    if (!connected || listening || borrowedHandle || fd == winsock::kNoHandle || !sendQueue.Empty() || wantWrite ||
        HasPendingEvents() || receivedLast || sNoticesUnavailable || !IsPolled(this))
        return;
    // With few sockets a pass simply looks at each (see PollAllSockets);
    // once watched, a socket stays watched until its handle closes.
    if (watchedFd != fd && List().slots.size() - List().holes < kWatchFrom) return;
    if (watchedFd != fd) {
        Unwatch();
        if (!winsock::WatchHandle(fd)) {
            sNoticesUnavailable = true;  // every pass looks at every socket, as it must
            return;
        }
        watchedFd = fd;
        Watched()[fd] = this;
        // What arrived before the watch left no notice: one more look.
        return;
    }
    quiet = true;
}

void TcpNativeSocket::Reset(bool keepReceived) {
    ++resets;
    Wake();
    Unwatch();
    if (fd != winsock::kNoHandle && !borrowedHandle) winsock::Close(fd);
    fd = winsock::kNoHandle;
    borrowedHandle = false;
    pendingConnected = pendingDataAvailable = pendingSendComplete = false;
    pendingError = pendingHandOff = pendingSendProgress = false;
    if (!keepReceived) receiveQueue.Clear();
    sendQueue.Clear();
    connected = listening = listeningTcp = wantWrite = peerFinished = false;
    bytesSent = 0;
    userAborted = false;
    if (listener) ReturnToServer(this);
}

bool TcpNativeSocket::MakeHandle() {
    if (!winsock::Available()) return false;  // no sockets: nothing connects, nothing is reported
    fd = winsock::NewStreamSocket();
    if (fd == winsock::kNoHandle) {
        ReportWinsockError(this, winsock::LastError());
        return false;
    }
    int32_t size = kBufferSize;
    while (!winsock::SetSocketOption(fd, kSendBufferOption, size) && size / 2 > kSmallestBuffer) size /= 2;
    winsock::SetSocketOption(fd, kReceiveBufferOption, size);
    recvSize = size;
    winsock::SetNonBlocking(fd);
    return true;
}

// Host names are letters, digits, '-', '_' and dots, at most 253
// characters in labels of at most 63.  Anything else cannot resolve and
// is not sent to the resolver.
bool PlausibleHostName(const std::string &name) {
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || ++label > 63) return false;
    }
    return true;
}

void TcpNativeSocket::Connect(const std::string &address, int32_t port, bool hasBind, uint32_t bindAddress) {
    connectAddress = address;
    connectPort = port;
    StartPolling(this);
    if (!MakeHandle()) return;
    uint32_t target = 0;
    bool resolved = (!address.empty() && address.find_first_not_of("0123456789.") == std::string::npos &&
                     winsock::ParseDotted(address.c_str(), target)) ||
                    (PlausibleHostName(address) && winsock::LookupHost(address.c_str(), target));
    if (!resolved) {
        ReportError(this, kErrorNoConnection);
        return;
    }
    if (hasBind && !winsock::Bind(fd, bindAddress, 0)) {
        ReportWinsockError(this, winsock::LastError());
        return;
    }
    if (port < 0 || port > 65535) {
        ReportError(this, kErrorNoConnection);
        return;
    }
    if (winsock::Connect(fd, target, uint16_t(port))) {
        pendingConnected = true;
        connected = true;
        RaiseEvents(this);
        return;
    }
    int error = winsock::LastError();
    if (!IsWouldBlock(error)) ReportWinsockError(this, error);
}

void TcpNativeSocket::Listen(int32_t port, bool hasBind, uint32_t bindAddress, int32_t backlog) {
    StartPolling(this);
    if (!MakeHandle()) return;
    if (!winsock::SetSocketOption(fd, kReuseAddressOption, 1)) {
        ReportWinsockError(this, winsock::LastError());
        return;
    }
    if (port < 0 || port > 65535) {
        ReportError(this, MapErrorCode(10049 - 10000));  // address not available
        return;
    }
    if (!winsock::Bind(fd, hasBind ? bindAddress : 0, uint16_t(port))) {
        ReportWinsockError(this, winsock::LastError());
        return;
    }
    listening = true;
    listeningTcp = true;
    if (!winsock::Listen(fd, std::clamp(backlog, 1, 8192))) ReportWinsockError(this, winsock::LastError());
}

void TcpNativeSocket::Write(const void *bytes, size_t length) {
    if (length == 0) return;
    sendQueue.Append(bytes, length);
    wantWrite = true;
    Wake();
}

void TcpNativeSocket::Write(VexaString *data) {
    uint32_t length = StringLength(data);
    // Under Wine copying 64 MB into fresh chunks took a third as long as
    // sending them; a string never changes while it is shared.
    if (length >= kSendPiece &&
        sendQueue.AppendLent(StringBytes(data), length,
                             [](void *token) { RuntimeUnlockString(static_cast<VexaString *>(token)); }, data)) {
        RuntimeLockString(data);
        wantWrite = true;
        Wake();
        return;
    }
    Write(StringBytes(data), length);
}

void TcpNativeSocket::Flush() {
    VexaObject *held = owner;
    RuntimeLockObject(held);
    Poll();
    // Everything a pass polls is polled meanwhile: the peer may be a socket
    // of this program, which reads only when polled.  Without a handle
    // nothing can drain the queue: stop rather than spin.
    size_t left = sendQueue.Size();
    uint32_t lastProgress = platform::TickCount();
    while (lastError == 0 && !sendQueue.Empty() && fd != winsock::kNoHandle && !RunEnding()) {
        PollObjectsAndSockets();
        // A socket outside the list (a standard stream's) is polled here.
        if (!IsPolled(this) && fd != winsock::kNoHandle) Poll();
        uint32_t now = platform::TickCount();
        if (sendQueue.Size() != left) {
            left = sendQueue.Size();
            lastProgress = now;
        } else if (now - lastProgress > kFlushStallMs) {
            ReportError(this, kTimedOut);  // the peer takes nothing: give up
            break;
        } else {
            platform::SleepMilliseconds(1);
        }
    }
    RuntimeUnlockObject(held);
}

void TcpNativeSocket::TakeConnection(winsock::Handle handle, NativeSocket *server) {
    ++resets;
    Wake();
    Unwatch();
    if (fd != winsock::kNoHandle) winsock::Close(fd);
    fd = handle;
    winsock::SetNonBlocking(fd);
    receiveQueue.Clear();
    sendQueue.Clear();
    lastError = 0;
    connected = true;
    peerFinished = false;
    listener = server;
    pendingConnected = true;
    StartPolling(this);
}

bool TcpNativeSocket::Receive() {
    if (peerFinished) return true;
    if (!sScratch) sScratch = new uint8_t[kBufferSize];
    int n = winsock::Receive(fd, sScratch, std::clamp(recvSize, 1, kBufferSize));
    if (n > 0) {
        receiveQueue.Append(sScratch, size_t(n));
        pendingDataAvailable = true;
        receivedLast = true;
        return true;
    }
    if (n == 0) {
        // A peer that only shut down its sending side still takes what
        // was written to it (a reply to a request, say).
        if (!sendQueue.Empty()) {
            peerFinished = true;
            return true;
        }
        ReportError(this, kErrorLostConnection);
        return false;
    }
    int error = winsock::LastError();
    if (IsWouldBlock(error)) return true;
    ReportWinsockError(this, error);
    return false;
}

bool TcpNativeSocket::Send() {
    wantWrite = false;
    size_t length = 0;
    const uint8_t *run = sendQueue.FirstRun(length);
    if (!run) return true;
    int n = winsock::Send(fd, run, int(std::min(length, kSendPiece)));
    if (n >= 0) {
        sendQueue.Discard(size_t(n));
        bytesSent += n;
        pendingSendProgress = true;
        wantWrite = !sendQueue.Empty();
        return true;
    }
    int error = winsock::LastError();
    if (IsWouldBlock(error)) {
        wantWrite = true;
        return true;
    }
    ReportWinsockError(this, error);
    return false;
}

void TcpNativeSocket::AcceptOne() {
    if (serverControl && serverControl->pool.empty() && serverControl->allowance > 0) {
        // The limit allows another client but no socket is ready: it waits
        // in the backlog while AddSocket refills the pool, rather than
        // being turned away as one over the limit is.
        pendingHandOff = true;
        lastAcceptTookOne = false;
        return;
    }
    winsock::Handle accepted = winsock::Accept(fd);
    lastAcceptTookOne = accepted != winsock::kNoHandle;
    if (accepted == winsock::kNoHandle) {
        int error = winsock::LastError();
        // A client that hung up (or reset) before it was taken fails only
        // its own accept -- Windows says reset or aborted, Wine "not
        // connected": the listener goes on with the next one.
        if (IsGoneBeforeAccept(error)) {
            lastAcceptTookOne = true;
            return;
        }
        if (!IsWouldBlock(error)) ReportWinsockError(this, error);
        return;
    }
    if (!serverControl) {
        // A plain TCPSocket.Listen: the connection replaces the listener.
        Unwatch();
        winsock::Close(fd);
        fd = accepted;
        winsock::SetNonBlocking(fd);
        listening = listeningTcp = false;
        connected = true;
        pendingConnected = true;
        return;
    }
    ServerPool *pool = serverControl;
    if (pool->pool.empty() || pool->allowance <= 0) {
        winsock::Close(accepted);  // the limit is reached
        return;
    }
    VexaObject *handed = pool->pool.back();
    pool->pool.pop_back();
    pool->active.push_back(handed);  // the reference moves along
    --pool->allowance;
    pendingHandOff = true;
    TcpNativeSocket *native = NativeOf(handed);
    native->TakeConnection(accepted, this);
    RaiseEvents(native);
}

void TcpNativeSocket::Poll() {
    Wake();
    receivedLast = false;
    if (fd == winsock::kNoHandle) {
        // Without a handle (a pooled socket waiting for a connection) there
        // is nothing to do once its events are raised: it sleeps until a
        // Connect, a Listen, a connection handed over or a write wakes it.
        if (!HasPendingEvents() && IsPolled(this)) {
            quiet = true;
            return;
        }
        RaiseEvents(this);
        return;
    }
    if (peerFinished && sendQueue.Empty()) {
        ReportError(this, kErrorLostConnection);  // everything written has left
        return;
    }
    bool sentPiece = false;
    // Under Wine a select costs about two recv calls, and a connected
    // socket gets from recv and send everything a select would tell it
    // except urgent data (the exception set): a connected socket selects
    // once per sixtieth of a second and tries recv and send directly in
    // the polls between.  A borrowed standard-stream descriptor is no
    // Winsock socket and always goes through the select, whose failure is
    // what reports it.
    bool selectNow = !connected || listening || borrowedHandle;
    if (!selectNow) {
        int32_t now = Tick60Clock();
        selectNow = now != lastSelectTick;
        if (selectNow) lastSelectTick = now;
    }
    if (!(selectNow ? PollWithSelect(sentPiece) : PollConnected(sentPiece))) return;
    FinishPoll(sentPiece);
}

bool TcpNativeSocket::PollConnected(bool &sentPiece) {
    // The order of a select's outcome: readable first, then writable.
    if (!Receive()) return false;
    if (wantWrite || !sendQueue.Empty()) {
        sentPiece = !sendQueue.Empty();
        if (!Send()) return false;
    }
    return true;
}

bool TcpNativeSocket::PollWithSelect(bool &sentPiece) {
    bool wantRead = (connected && !peerFinished) || listening;
    bool wantWriteSet = (!connected && !listening) || wantWrite || !sendQueue.Empty();
    winsock::Readiness ready;
    int n = winsock::SelectNow(fd, wantRead, wantWriteSet, ready);
    if (n == 0) return true;
    if (n < 0) {
        ReportWinsockError(this, winsock::LastError());
        return false;
    }
    if (ready.readable) {
        if (listening) {
            // A server takes every connection waiting in the backlog, not
            // one per poll: with many sockets in the list a pass is long,
            // and a fill of hundreds of clients would take that many passes.
            // (A handed socket's events may close the server: look again.)
            // Once the pool is empty the rest wait in the backlog for the
            // sockets the hand-off event adds, rather than being accepted
            // only to be closed.
            ServerPool *pool = serverControl;
            int accepted = 0;
            do {
                AcceptOne();
            } while (pool && ++accepted < kAcceptsPerPoll && serverControl == pool && listening &&
                     fd != winsock::kNoHandle && !pendingError && !RunEnding() && lastAcceptTookOne &&
                     !pool->pool.empty());
        } else if (connected) {
            if (!Receive()) return false;
        } else {
            connected = true;
            pendingConnected = true;
        }
        if (fd == winsock::kNoHandle || pendingError) return false;  // reported: the poll ends
    }
    if (ready.writable) {
        if (!connected) {
            uint32_t address;
            uint16_t port;
            if (!winsock::PeerName(fd, address, port)) {
                int error = winsock::LastError();
                // Not connected means the attempt failed.
                ReportError(this, error == kNotConnected ? kErrorNoConnection : error - 10000);
                return false;
            }
            connected = true;
            pendingConnected = true;
        } else {
            sentPiece = !sendQueue.Empty();
            if (!Send() || fd == winsock::kNoHandle || pendingError) return false;
        }
    }
    if (ready.exception) {
        ReportError(this, connected ? kErrorLostConnection : kErrorNoConnection);
        return false;
    }
    return true;
}

void TcpNativeSocket::FinishPoll(bool sentPiece) {
    // The handlers may let go of the owner, and with it this socket.
    VexaObject *held = owner;
    RuntimeLockObject(held);
    RaiseEvents(this);
    // What a handler of these events wrote (an echo, a reply) leaves now
    // rather than a pass later -- when this poll has sent no piece yet and
    // no progress is waiting to be reported, so each piece still has its
    // own SendProgress.  Write itself only queues.
    if (!sentPiece && fd != winsock::kNoHandle && connected && !listening && !sendQueue.Empty() &&
        !pendingSendProgress && !pendingError && !RunEnding() && IsPolled(this)) {
        if (Send()) RaiseEvents(this);
    }
    UpdateQuiet();
    RuntimeUnlockObject(held);
}

}  // namespace vexa::comms
