// Windows sockets, resolved by name at start-up so that a machine without
// them still runs programs that do not use sockets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// The socket function table used by the socket classes.
struct WinsockTable {
    void *WSAGetLastError, *WSAStartup, *WSACleanup, *WSAFDIsSet;
    void *gethostbyname, *htons, *htonl, *ntohs, *ntohl, *inet_ntoa, *select, *send, *bind,
        *connect, *listen, *accept, *recv, *socket, *getpeername, *getsockname, *recvfrom, *sendto,
        *inet_addr, *getsockopt, *setsockopt, *ioctlsocket, *closesocket;
    void *getaddrinfo, *freeaddrinfo;  // optional
    void *getnameinfo;                 // optional, resolved on first use
};

// The second table, used by the network-interface helpers.
struct NetworkHelperTable {
    WinsockTable sockets;
    void *WSAAsyncSelect, *gethostname;
};

extern WinsockTable gWinsock;
extern NetworkHelperTable gNetworkHelpers;

// Resolves the socket table (and calls WSAStartup 1.1); false when a
// required entry is missing.
bool LoadWinsockTable(WinsockTable &table);
bool LoadNetworkHelperTable(NetworkHelperTable &table);

}  // namespace vexa

// Thin wrappers over the table, for the socket classes: IPv4 only, with
// addresses in network byte order and handles as plain integers (-1 for
// none).  Every call goes through gWinsock; none blocks except the host
// name lookup.
namespace vexa::winsock {

using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// True when the table holds the routines the wrappers call.
bool Available();
int LastError();

Handle NewStreamSocket();  // kNoHandle on failure
Handle NewDatagramSocket();  // kNoHandle on failure
// SOL_SOCKET options (SO_SNDBUF 0x1001, SO_RCVBUF 0x1002, SO_REUSEADDR 4).
bool SetSocketOption(Handle fd, int option, int value);
bool SetNonBlocking(Handle fd);
bool SetBlocking(Handle fd);
// IPPROTO_IP options (IP_TTL 4, IP_MULTICAST_TTL 10, IP_MULTICAST_LOOP 11,
// IP_ADD_MEMBERSHIP 12, IP_DROP_MEMBERSHIP 13), numbered as in Winsock 2.
bool SetIpOption(Handle fd, int option, const void *value, int length);
// FIONREAD: bytes waiting to be read; -1 on failure.
int BytesWaiting(Handle fd);
void Close(Handle fd);

// inet_addr of a dotted address; false when it is not one.
bool ParseDotted(const char *text, uint32_t &address);
// First address of gethostbyname; false when the name does not resolve.
bool LookupHost(const char *name, uint32_t &address);
std::string DottedText(uint32_t address);
// The first address of this machine's own name; false when there is none.
bool DefaultInterfaceAddress(uint32_t &address);

bool Bind(Handle fd, uint32_t address, uint16_t port);
bool Connect(Handle fd, uint32_t address, uint16_t port);
bool Listen(Handle fd, int backlog);
Handle Accept(Handle fd);
int Send(Handle fd, const void *bytes, int length);  // -1 on failure
int Receive(Handle fd, void *buffer, int length);    // -1 on failure
int SendTo(Handle fd, const void *bytes, int length, uint32_t address, uint16_t port);  // -1 on failure
// One datagram and its sender; -1 on failure.
int ReceiveFrom(Handle fd, void *buffer, int length, uint32_t &address, uint16_t &port);
bool PeerName(Handle fd, uint32_t &address, uint16_t &port);
bool LocalName(Handle fd, uint32_t &address, uint16_t &port);

// A zero-timeout select on one handle; -1 on failure, else the number of
// ready sets.
struct Readiness {
    bool readable = false, writable = false, exception = false;
};
int SelectNow(Handle fd, bool wantRead, bool wantWrite, Readiness &ready);
// A zero-timeout select for data (or a close, or urgent data) on many
// handles at once: appends the ready ones to `ready` (a handle may come
// twice); false on failure.
bool ReadableNow(const std::vector<Handle> &fds, std::vector<Handle> &ready);

// Readiness notices (platform_socket_notices.cpp), so that a pass over
// many quiet connections looks only at those something happened to: a
// watched handle leaves a notice, for the thread that watches it, when
// data arrives, the peer closes or urgent data comes -- once per arrival:
// a recv re-arms it.  False when notices are not available; the caller
// then looks at the handle itself in every pass.
bool WatchHandle(Handle fd);
// Appends the handles noticed since the last call; a handle may come more
// than once, or after it was closed.
void TakeNotices(std::vector<Handle> &noticed);

}  // namespace vexa::winsock
