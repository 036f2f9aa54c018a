// Windows sockets, resolved by name at start-up so that a machine without
// them still runs programs that do not use sockets.
#pragma once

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
