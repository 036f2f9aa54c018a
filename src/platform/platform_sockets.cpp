/*
 * Loads the Winsock 1.1 routines into global tables and wraps them in typed helpers that need no
 * Winsock header. LoadWinsockTable fills each WinsockTable field by name through its offset,
 * giving up when a required routine is missing, and LoadNetworkHelperTable adds WSAAsyncSelect and
 * gethostname on top. The wrappers cast each stored pointer to its __stdcall signature and convert
 * between host-order ports and the sockaddr_in layout, with IPv4 addresses kept in network order
 * as uint32_t. Apart from LastError, the wrappers call through gWinsock without a null check, so a
 * load must have succeeded first; Available tests three of those routines.
 */
#include "platform/platform_sockets.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/platform.h"

namespace vexa {

// Static storage, so every field starts null until a load fills it.
WinsockTable gWinsock;
NetworkHelperTable gNetworkHelpers;
// ws2_32's setsockopt, for the IP-level options in their Winsock 2 numbering.
void *gWs2SetSocketOption;

namespace {

// Pairs an exported name with the byte offset of the WinsockTable field that receives its address.
struct Slot {
    const char *name;
    size_t offset;
};

#define SLOT(field, name) {name, offsetof(WinsockTable, field)}
// The first four are checked before the rest: without them nothing works.
constexpr Slot kRequired[] = {
    SLOT(WSAGetLastError, "WSAGetLastError"), SLOT(WSAStartup, "WSAStartup"),
    SLOT(WSACleanup, "WSACleanup"),           SLOT(WSAFDIsSet, "__WSAFDIsSet"),
    SLOT(gethostbyname, "gethostbyname"),     SLOT(htons, "htons"),
    SLOT(htonl, "htonl"),                     SLOT(ntohs, "ntohs"),
    SLOT(ntohl, "ntohl"),                     SLOT(inet_ntoa, "inet_ntoa"),
    SLOT(select, "select"),                   SLOT(send, "send"),
    SLOT(bind, "bind"),                       SLOT(connect, "connect"),
    SLOT(listen, "listen"),                   SLOT(accept, "accept"),
    SLOT(recv, "recv"),                       SLOT(socket, "socket"),
    SLOT(getpeername, "getpeername"),         SLOT(getsockname, "getsockname"),
    SLOT(recvfrom, "recvfrom"),               SLOT(sendto, "sendto"),
    SLOT(inet_addr, "inet_addr"),             SLOT(getsockopt, "getsockopt"),
    SLOT(setsockopt, "setsockopt"),           SLOT(ioctlsocket, "ioctlsocket"),
    SLOT(closesocket, "closesocket"),
};
// A missing optional routine leaves its field null instead of failing the load.
constexpr Slot kOptional[] = {
    SLOT(getaddrinfo, "getaddrinfo"),
    SLOT(freeaddrinfo, "freeaddrinfo"),
};
#undef SLOT

// Writes through the offset as a void* field, so every slot named above must be a void* member of
// WinsockTable.
void *&SlotIn(WinsockTable &table, size_t offset) {
    return *reinterpret_cast<void **>(reinterpret_cast<char *>(&table) + offset);
}

}  // namespace

bool LoadWinsockTable(WinsockTable &table) {
    platform::ModuleHandle wsock = platform::LoadDll("wsock32.dll");
    platform::ModuleHandle ws2 = platform::LoadDll("ws2_32.dll");
    // Both DLLs must load; when either is missing, both handles are released and the table is left
    // as it was.
    if (!wsock || !ws2) {
        platform::FreeDll(wsock);
        platform::FreeDll(ws2);
        return false;
    }
    // The first required routine that is missing stops the load with false, and the fields filled
    // before it keep their values.
    for (const Slot &slot : kRequired) {
        void *routine = platform::GetProcedure(wsock, slot.name);
        if (!routine) return false;
        SlotIn(table, slot.offset) = routine;
    }
    // Optional routines come from ws2_32.dll, not wsock32.dll.
    for (const Slot &slot : kOptional) SlotIn(table, slot.offset) = platform::GetProcedure(ws2, slot.name);
    // Set only once, so a later load keeps the first address found.
    if (!gWs2SetSocketOption) gWs2SetSocketOption = platform::GetProcedure(ws2, "setsockopt");

    // Version 1.1; the answer is not needed: failures show up on use.
    unsigned char wsaData[512];
    using Startup = int(__stdcall *)(unsigned short, void *);
    // Each successful load makes one more WSAStartup call, and its result is not checked.
    reinterpret_cast<Startup>(table.WSAStartup)(0x0101, wsaData);
    return true;
}

bool LoadNetworkHelperTable(NetworkHelperTable &table) {
    // Returns false when either extra routine is missing, even though the socket table itself has
    // loaded by then.
    if (!LoadWinsockTable(table.sockets)) return false;
    platform::ModuleHandle wsock = platform::LoadDll("wsock32.dll");
    table.WSAAsyncSelect = platform::GetProcedure(wsock, "WSAAsyncSelect");
    table.gethostname = platform::GetProcedure(wsock, "gethostname");
    return table.WSAAsyncSelect && table.gethostname;
}

}  // namespace vexa

// --- wrappers ------------------------------------------------------------

namespace vexa::winsock {

namespace {

// The Winsock 1.1 records, declared here so that no Winsock header is
// needed: the routines are called through the table.
struct SocketAddress {
    // Same layout as sockaddr_in: family, port in network order, IPv4 address, then eight bytes of
    // padding.
    int16_t family;
    uint16_t port;  // network order
    uint32_t address;
    char zero[8];
};
static_assert(sizeof(SocketAddress) == 16, "sockaddr_in is 16 bytes");

// The Winsock fd_set layout, a count followed by handles, with 64 as the default FD_SETSIZE.
struct DescriptorSet {
    uint32_t count;
    uint32_t handles[64];
};
struct TimeValue {
    int32_t seconds, microseconds;
};
struct HostEntry {
    char *name;
    char **aliases;
    int16_t addressType;
    int16_t length;
    char **addresses;
};

// SOL_SOCKET, the level of the socket-wide options set by SetSocketOption.
constexpr int kSocketLevel = 0xFFFF;
constexpr uint32_t kNonBlockingIo = 0x8004667E;  // FIONBIO
constexpr uint32_t kBytesWaitingIo = 0x4004667F; // FIONREAD
constexpr int kIpLevel = 0;                      // IPPROTO_IP
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;     // INADDR_NONE

template <class F>
F Routine(void *slot) {
    return reinterpret_cast<F>(slot);
}

// Swaps the two bytes, which turns host order into network order and back on little-endian
// Windows; port 80 (0x0050) becomes 0x5000.
uint16_t NetworkPort(uint16_t port) { return uint16_t((port >> 8) | (port << 8)); }

// address is taken already in network order and stored as is.
SocketAddress MakeAddress(uint32_t address, uint16_t port) {
    SocketAddress a{};
    a.family = 2;  // AF_INET
    a.port = NetworkPort(port);
    a.address = address;
    return a;
}

}  // namespace

bool Available() { return gWinsock.socket && gWinsock.select && gWinsock.closesocket; }

int LastError() {
    // Returns 0 when the table was never loaded.
    return gWinsock.WSAGetLastError ? Routine<int(__stdcall *)()>(gWinsock.WSAGetLastError)() : 0;
}

Handle NewStreamSocket() {
    // AF_INET, SOCK_STREAM and protocol 0; INVALID_SOCKET, with all bits set, becomes kNoHandle.
    uint32_t fd = Routine<uint32_t(__stdcall *)(int, int, int)>(gWinsock.socket)(2, 1, 0);
    return fd == 0xFFFFFFFFu ? kNoHandle : Handle(fd);
}

Handle NewDatagramSocket() {
    // As above, but with SOCK_DGRAM for UDP.
    uint32_t fd = Routine<uint32_t(__stdcall *)(int, int, int)>(gWinsock.socket)(2, 2, 0);
    return fd == 0xFFFFFFFFu ? kNoHandle : Handle(fd);
}

bool SetIpOption(Handle fd, int option, const void *value, int length) {
    // The Winsock 2 option numbers: wsock32's setsockopt would read them
    // as the older, different numbering.
    void *setsockopt = gWs2SetSocketOption ? gWs2SetSocketOption : gWinsock.setsockopt;
    return Routine<int(__stdcall *)(uint32_t, int, int, const void *, int)>(setsockopt)(uint32_t(fd), kIpLevel, option,
                                                                                      value, length) == 0;
}

int BytesWaiting(Handle fd) {
    // FIONREAD yields the bytes that a single recv could return now; a failed call gives -1.
    unsigned long n = 0;
    if (Routine<int(__stdcall *)(uint32_t, uint32_t, unsigned long *)>(gWinsock.ioctlsocket)(uint32_t(fd),
                                                                                            kBytesWaitingIo, &n) != 0)
        return -1;
    return int(n);
}

bool SetBlocking(Handle fd) {
    unsigned long off = 0;
    return Routine<int(__stdcall *)(uint32_t, uint32_t, unsigned long *)>(gWinsock.ioctlsocket)(
               uint32_t(fd), kNonBlockingIo, &off) == 0;
}

bool SetSocketOption(Handle fd, int option, int value) {
    // An integer option at socket level, passed by address along with its size.
    return Routine<int(__stdcall *)(uint32_t, int, int, const char *, int)>(gWinsock.setsockopt)(
               uint32_t(fd), kSocketLevel, option, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

bool SetNonBlocking(Handle fd) {
    unsigned long on = 1;
    return Routine<int(__stdcall *)(uint32_t, uint32_t, unsigned long *)>(gWinsock.ioctlsocket)(
               uint32_t(fd), kNonBlockingIo, &on) == 0;
}

void Close(Handle fd) {
    // kNoHandle is skipped, so closing an unset handle does nothing.
    if (fd != kNoHandle) Routine<int(__stdcall *)(uint32_t)>(gWinsock.closesocket)(uint32_t(fd));
}

bool ParseDotted(const char *text, uint32_t &address) {
    uint32_t a = Routine<uint32_t(__stdcall *)(const char *)>(gWinsock.inet_addr)(text);
    if (a == kNoAddress) return false;
    address = a;
    return true;
}

bool LookupHost(const char *name, uint32_t &address) {
    auto *entry = Routine<HostEntry *(__stdcall *)(const char *)>(gWinsock.gethostbyname)(name);
    // Accepts only 4-byte addresses with at least one entry, and uses the first address listed.
    if (!entry || entry->length != 4 || !entry->addresses || !entry->addresses[0]) return false;
    uint32_t a;
    // Copied out at once, because the entry belongs to Winsock and the next lookup on this thread
    // reuses it.
    __builtin_memcpy(&a, entry->addresses[0], 4);
    address = a;
    return true;
}

std::string DottedText(uint32_t address) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

bool DefaultInterfaceAddress(uint32_t &address) {
    void *gethostname = gNetworkHelpers.gethostname;
    if (!gethostname) return false;
    // Zero-filled, with one byte held back, so the name stays terminated even if it is cut short.
    char name[256] = {};
    if (Routine<int(__stdcall *)(char *, int)>(gethostname)(name, sizeof name - 1) != 0) return false;
    // The host's own name resolves to its first listed address, which is returned as the default
    // interface.
    return LookupHost(name, address);
}

bool Bind(Handle fd, uint32_t address, uint16_t port) {
    SocketAddress a = MakeAddress(address, port);
    return Routine<int(__stdcall *)(uint32_t, const void *, int)>(gWinsock.bind)(uint32_t(fd), &a, sizeof a) == 0;
}

bool Connect(Handle fd, uint32_t address, uint16_t port) {
    SocketAddress a = MakeAddress(address, port);
    return Routine<int(__stdcall *)(uint32_t, const void *, int)>(gWinsock.connect)(uint32_t(fd), &a, sizeof a) ==
           0;
}

bool Listen(Handle fd, int backlog) {
    return Routine<int(__stdcall *)(uint32_t, int)>(gWinsock.listen)(uint32_t(fd), backlog) == 0;
}

Handle Accept(Handle fd) {
    // The peer's address is received and then dropped.
    SocketAddress a{};
    int length = sizeof a;
    uint32_t h = Routine<uint32_t(__stdcall *)(uint32_t, void *, int *)>(gWinsock.accept)(uint32_t(fd), &a, &length);
    return h == 0xFFFFFFFFu ? kNoHandle : Handle(h);
}

int Send(Handle fd, const void *bytes, int length) {
    // Returns the bytes sent, or -1 (SOCKET_ERROR), with the code available from LastError.
    return Routine<int(__stdcall *)(uint32_t, const void *, int, int)>(gWinsock.send)(uint32_t(fd), bytes, length, 0);
}

int Receive(Handle fd, void *buffer, int length) {
    return Routine<int(__stdcall *)(uint32_t, void *, int, int)>(gWinsock.recv)(uint32_t(fd), buffer, length, 0);
}

int SendTo(Handle fd, const void *bytes, int length, uint32_t address, uint16_t port) {
    SocketAddress a = MakeAddress(address, port);
    return Routine<int(__stdcall *)(uint32_t, const void *, int, int, const void *, int)>(gWinsock.sendto)(
        uint32_t(fd), bytes, length, 0, &a, sizeof a);
}

int ReceiveFrom(Handle fd, void *buffer, int length, uint32_t &address, uint16_t &port) {
    SocketAddress a{};
    int size = sizeof a;
    int n = Routine<int(__stdcall *)(uint32_t, void *, int, int, void *, int *)>(gWinsock.recvfrom)(
        uint32_t(fd), buffer, length, 0, &a, &size);
    // On error, address and port keep their previous values.
    if (n >= 0) {
        address = a.address;
        port = NetworkPort(a.port);
    }
    return n;
}

namespace {
// getpeername and getsockname share one signature, so either one is passed in as routine.
bool NameOf(void *routine, Handle fd, uint32_t &address, uint16_t &port) {
    SocketAddress a{};
    int length = sizeof a;
    if (Routine<int(__stdcall *)(uint32_t, void *, int *)>(routine)(uint32_t(fd), &a, &length) != 0) return false;
    address = a.address;
    port = NetworkPort(a.port);
    return true;
}
}  // namespace

bool PeerName(Handle fd, uint32_t &address, uint16_t &port) { return NameOf(gWinsock.getpeername, fd, address, port); }
bool LocalName(Handle fd, uint32_t &address, uint16_t &port) { return NameOf(gWinsock.getsockname, fd, address, port); }

int SelectNow(Handle fd, bool wantRead, bool wantWrite, Readiness &ready) {
    // The handle always goes into the exception set, so conditions such as a failed non-blocking
    // connect show up even when neither read nor write is asked for.
    DescriptorSet readSet{}, writeSet{}, exceptSet{1, {uint32_t(fd)}};
    if (wantRead) readSet = {1, {uint32_t(fd)}};
    if (wantWrite) writeSet = {1, {uint32_t(fd)}};
    TimeValue zero{0, 0};
    int n = Routine<int(__stdcall *)(int, void *, void *, void *, const TimeValue *)>(gWinsock.select)(
        0, wantRead ? &readSet : nullptr, wantWrite ? &writeSet : nullptr, &exceptSet, &zero);
    if (n < 0) return -1;
    // select leaves only the ready handles in each set.
    ready.readable = wantRead && readSet.count > 0;
    ready.writable = wantWrite && writeSet.count > 0;
    ready.exception = exceptSet.count > 0;
    return n;
}

bool ReadableNow(const std::vector<Handle> &fds, std::vector<Handle> &ready) {
    // Winsock's sets are a count and an array of any length: one select
    // looks at a batch of handles at the cost of about one call.
    constexpr size_t kBatch = 256;
    struct ManySet {
        uint32_t count;
        uint32_t handles[kBatch];
    };
    // Kept on the heap, at a little over 1 KB each.
    auto readSet = std::make_unique<ManySet>(), exceptSet = std::make_unique<ManySet>();
    for (size_t from = 0; from < fds.size(); from += kBatch) {
        // For example, 600 handles are checked in batches of 256, 256 and 88.
        size_t n = std::min(kBatch, fds.size() - from);
        readSet->count = exceptSet->count = uint32_t(n);
        for (size_t i = 0; i < n; ++i) readSet->handles[i] = exceptSet->handles[i] = uint32_t(fds[from + i]);
        TimeValue zero{0, 0};
        int got = Routine<int(__stdcall *)(int, void *, void *, void *, const TimeValue *)>(gWinsock.select)(
            0, readSet.get(), nullptr, exceptSet.get(), &zero);
        // A failure partway through returns false, with handles from earlier batches already
        // appended to ready.
        if (got < 0) return false;
        // ready is appended to rather than cleared, and a handle left in both sets is appended
        // twice.
        for (const ManySet *set : {readSet.get(), exceptSet.get()})
            for (uint32_t i = 0; i < set->count; ++i) ready.push_back(Handle(set->handles[i]));
    }
    return true;
}

}  // namespace vexa::winsock
