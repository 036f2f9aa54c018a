#include "platform/platform_sockets.h"

#include <cstddef>

#include "platform/platform.h"

namespace vexa {

WinsockTable gWinsock;
NetworkHelperTable gNetworkHelpers;

namespace {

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
constexpr Slot kOptional[] = {
    SLOT(getaddrinfo, "getaddrinfo"),
    SLOT(freeaddrinfo, "freeaddrinfo"),
};
#undef SLOT

void *&SlotIn(WinsockTable &table, size_t offset) {
    return *reinterpret_cast<void **>(reinterpret_cast<char *>(&table) + offset);
}

}  // namespace

bool LoadWinsockTable(WinsockTable &table) {
    platform::ModuleHandle wsock = platform::LoadDll("wsock32.dll");
    platform::ModuleHandle ws2 = platform::LoadDll("ws2_32.dll");
    if (!wsock || !ws2) {
        platform::FreeDll(wsock);
        platform::FreeDll(ws2);
        return false;
    }
    for (const Slot &slot : kRequired) {
        void *routine = platform::GetProcedure(wsock, slot.name);
        if (!routine) return false;
        SlotIn(table, slot.offset) = routine;
    }
    for (const Slot &slot : kOptional) SlotIn(table, slot.offset) = platform::GetProcedure(ws2, slot.name);

    // Version 1.1; the answer is not needed: failures show up on use.
    unsigned char wsaData[512];
    using Startup = int(__stdcall *)(unsigned short, void *);
    reinterpret_cast<Startup>(table.WSAStartup)(0x0101, wsaData);
    return true;
}

bool LoadNetworkHelperTable(NetworkHelperTable &table) {
    if (!LoadWinsockTable(table.sockets)) return false;
    platform::ModuleHandle wsock = platform::LoadDll("wsock32.dll");
    table.WSAAsyncSelect = platform::GetProcedure(wsock, "WSAAsyncSelect");
    table.gethostname = platform::GetProcedure(wsock, "gethostname");
    return table.WSAAsyncSelect && table.gethostname;
}

}  // namespace vexa
