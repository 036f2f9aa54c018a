/* TCPSocket and ServerSocket over real Winsock on 127.0.0.1, driven by
 * DoEvents.  The first argument names the case; every server listens on
 * port 0 and the client reads the bound port back, so cases running side
 * by side never share a port.  Each wait is bounded: a case that does not
 * get what it waits for says so and goes on. */
#include "vexa.h"

#include "app_support.h"
#include "property_support.h"

int printf(const char *format, ...);
int sprintf(char *buffer, const char *format, ...);
int strcmp(const char *a, const char *b);
int atoi(const char *text);
void *memset(void *p, int c, uint32_t n);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", sprintf);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("msvcrt.dll", atoi);
VEXA_LIBRARY("msvcrt.dll", memset);
uint32_t __stdcall GetTickCount(void);
VEXA_LIBRARY("kernel32.dll", GetTickCount);

/* Raw Winsock for peers that misbehave in ways the classes never do. */
typedef struct {
    int16_t family;
    uint16_t port;
    uint32_t address;
    char zero[8];
} SockAddr;
uint32_t __stdcall socket(int af, int type, int protocol);
int __stdcall connect(uint32_t s, const SockAddr *name, int length);
int __stdcall send(uint32_t s, const char *bytes, int length, int flags);
int __stdcall shutdown(uint32_t s, int how);
int __stdcall closesocket(uint32_t s);
int __stdcall setsockopt(uint32_t s, int level, int name, const char *value, int length);
int __stdcall ioctlsocket(uint32_t s, int32_t command, uint32_t *argument);
int __stdcall WSAGetLastError(void);
VEXA_LIBRARY("ws2_32.dll", socket);
VEXA_LIBRARY("ws2_32.dll", connect);
VEXA_LIBRARY("ws2_32.dll", send);
VEXA_LIBRARY("ws2_32.dll", shutdown);
VEXA_LIBRARY("ws2_32.dll", closesocket);
VEXA_LIBRARY("ws2_32.dll", setsockopt);
VEXA_LIBRARY("ws2_32.dll", ioctlsocket);
VEXA_LIBRARY("ws2_32.dll", WSAGetLastError);
int __stdcall GetProcessHandleCount(void *process, uint32_t *count);
void *__stdcall GetCurrentProcess(void);
VEXA_LIBRARY("kernel32.dll", GetProcessHandleCount);
VEXA_LIBRARY("kernel32.dll", GetCurrentProcess);

#include "process_support.h"

VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "SocketApp");
VEXA_STRING(tcpName, "TCPSocket");
VEXA_STRING(serverName, "ServerSocket");
VEXA_STRING(connectedName, "Connected");
VEXA_STRING(dataName, "DataAvailable");
VEXA_STRING(errorName, "Error");
VEXA_STRING(progressName, "SendProgress");
VEXA_STRING(completeName, "SendComplete");
VEXA_STRING(addSocketName, "AddSocket");
VEXA_STRING(addressName, "Address");
VEXA_STRING(portName, "Port");
VEXA_STRING(minName, "MinimumSocketsAvailable");
VEXA_STRING(maxName, "MaximumSocketsConnected");

/* ---- the sockets of a case and what happened to them --------------------- */

#define SOCKETS 24

/* One tracked socket and what its handlers saw; name labels its printed lines, and only pooled
   sockets get names that begin with 'p', which HandedPeer relies on. */
typedef struct {
    VexaObject *socket;
    char name[16];
    int connected, errors, lastError, completes, lastAborted, progresses;
    int32_t received, mismatches; /* mismatches against the big transfer's pattern */
    char text[256];
} Peer;

/* Filled in order by TrackWith and emptied only by DropAll, so a case may track at most SOCKETS
   sockets between those two calls. */
static Peer peers[SOCKETS];
static int peerCount;
static int quiet; /* events of the big transfer are summed, not printed */

/* Linear search by object identity; returns 0 for sockets that were never tracked, such as the
   soak's sockets, and the handlers check for that. */
static Peer *PeerOf(VexaObject *socket) {
    int i;
    for (i = 0; i < peerCount; ++i)
        if (peers[i].socket == socket) return &peers[i];
    return 0;
}

static const char *NameOf(VexaObject *socket) {
    Peer *p = PeerOf(socket);
    return p ? p->name : "?";
}

static VexaObject *NewObject(VexaString *className) { return RuntimeNewObject(RuntimeLookupClass(className)); }

static void On(VexaObject *o, VexaString *event, void *handler) { RuntimeInstallInstanceEventHandler(o, event, handler); }


static void Say(const char *text) { printf("%s\n", text); }

/* Set only by BusyLoopQuit; OnData then quits before it reads anything. */
static int quitOnData;

/* Takes what arrived; the first 255 bytes are kept as text. */
static void OnData(VexaObject *self) {
    Peer *p = PeerOf(self);
    if (quitOnData) {
        Say("DataAvailable quits with 7");
        VX_ApplicationQuit(7);
    }
    VexaString *s = SocketReadAll(self, 0);
    uint32_t n = s ? s->length : 0, i;
    if (p) {
        for (i = 0; i < n; ++i) {
            int at = p->received + (int)i;
            /* Each byte is checked against the pattern at its position in the whole stream, (at *
               7 + at / 256) taken as a byte: at 300 this is 2100 + 1 = 2101, which as a byte is
               53. Positions continue from received, so the check holds however the stream is split
               into events. */
            if ((unsigned char)StringToCString(s)[i] != (unsigned char)(at * 7 + at / 256)) ++p->mismatches;
            /* Only positions below 255 are copied, each followed by a terminator, so text stays a
               C string of at most 255 characters. */
            if (at < 255) {
                p->text[at] = StringToCString(s)[i];
                p->text[at + 1] = 0;
            }
        }
        p->received += (int32_t)n;
    }
    RuntimeUnlockString(s);
}
static void OnConnected(VexaObject *self) {
    Peer *p = PeerOf(self);
    /* Counted, not printed: which end of a loopback connection hears of
     * it first is up to the timing of one pass. */
    if (p) ++p->connected;
}
static void OnError(VexaObject *self) {
    Peer *p = PeerOf(self);
    if (p) {
        ++p->errors;
        /* lastError keeps the code from this socket's latest Error event. */
        p->lastError = socketLastErrorCode(self);
    }
    /* Sockets that are not tracked are printed under "?"; quiet silences these lines during the
       bulk cases. */
    if (!quiet) printf("%s: Error %d\n", NameOf(self), socketLastErrorCode(self));
}

/* withData 0 leaves what arrives in the receive queue. */
static Peer *TrackWith(VexaObject *socket, const char *name, int withData) {
    /* The slot is zeroed so its counters and text start empty, and the socket is recorded before
       any handler is installed. */
    Peer *p = &peers[peerCount++];
    memset(p, 0, sizeof *p);
    p->socket = socket;
    sprintf(p->name, "%s", name);
    On(socket, VEXA_STR(connectedName), (void *)OnConnected);
    if (withData) On(socket, VEXA_STR(dataName), (void *)OnData);
    On(socket, VEXA_STR(errorName), (void *)OnError);
    return p;
}
static Peer *Track(VexaObject *socket, const char *name) { return TrackWith(socket, name, 1); }

/* Address and Port are set through the property rows, the way compiled code sets them; the socket
   is tracked under name before anything can raise an event on it. */
static VexaObject *NewClient(const char *name, const char *address, int32_t port) {
    VexaObject *s = NewObject(VEXA_STR(tcpName));
    Track(s, name);
    SetText(s, VEXA_STR(addressName), address);
    SetInt(s, VEXA_STR(portName), port);
    return s;
}

/* AddSocket: a new pooled socket, named after the order of creation. */
static int added;
/* Each pooled socket is tracked, so its events land in peers and HandedPeer can find it by its
   "pool" name. */
static VexaObject *OnAddSocket(VexaObject *server) {
    char name[16];
    VexaObject *s = NewObject(VEXA_STR(tcpName));
    sprintf(name, "pool%d", added++);
    Track(s, name);
    RuntimeLockObject(s); /* the table keeps one, the server takes the other */
    return s;
}
static int serverErrors;
/* Counts and prints each Error the server raises, with the code the server passes. */
static void OnServerError(VexaObject *server, int32_t code) {
    ++serverErrors;
    printf("server: Error %d\n", code);
}

/* Port 0 leaves the choice of port to the system, and callers read it back after Listen; minimum
   and maximum go straight into the two pool properties. */
static VexaObject *NewServer(int32_t minimum, int32_t maximum) {
    VexaObject *server = NewObject(VEXA_STR(serverName));
    On(server, VEXA_STR(addSocketName), (void *)OnAddSocket);
    On(server, VEXA_STR(errorName), (void *)OnServerError);
    SetInt(server, VEXA_STR(portName), 0);
    SetInt(server, VEXA_STR(minName), minimum);
    SetInt(server, VEXA_STR(maxName), maximum);
    return server;
}

/* The pooled socket that was handed a connection first. */
static Peer *HandedPeer(int nth) {
    int i;
    /* Goes through peers in creation order, counting pooled sockets that have seen Connected, and
       returns the nth of them, counting from 0; returns 0 when there are fewer than that. */
    for (i = 0; i < peerCount; ++i)
        if (peers[i].name[0] == 'p' && peers[i].connected && nth-- == 0) return &peers[i];
    return 0;
}

/* Up to 1000 DoEvents passes, stopping once *flag reaches atLeast; a case that ignores the result
   prints the counts instead. */
static int Passes(int *flag, int atLeast) {
    int i;
    for (i = 0; i < 1000 && *flag < atLeast; ++i) RuntimeDoEvents(0, 5);
    return *flag >= atLeast;
}
/* Runs count passes whatever happens, for events that trail the one a case waited for. */
static void Settle(int count) {
    while (count-- > 0) RuntimeDoEvents(0, 5);
}

/* Closes and releases every tracked socket in creation order, then empties the table for the next
   group. */
static void DropAll(void) {
    int i;
    for (i = 0; i < peerCount; ++i) {
        socketClose(peers[i].socket);
        RuntimeUnlockObject(peers[i].socket);
    }
    peerCount = 0;
}

/* ---- a conversation over one connection --------------------------------- */

VEXA_STRING(helloText, "hello server");
VEXA_STRING(replyText, "hello client");

static void Conversation(void) {
    VexaObject *server = NewServer(1, 5), *client, *active;
    int32_t port;
    Peer *c, *h;
    VexaString *remote;
    ServerSocketListen(server);
    port = ServerSocketPortGetter(server, 0);
    /* added shows how many AddSocket events Listen alone raised with a minimum of 1. */
    printf("listening %d, port read back %s, AddSocket raised %d times\n", serverSocketIsListening(server, 0),
           port > 0 ? "non-zero" : "zero", added);
    client = NewClient("client", "LOCALHOST", port);
    c = PeerOf(client);
    SocketConnect(client);
    if (!Passes(&c->connected, 1)) Say("client never connected");
    /* The extra passes give the server side time to raise Connected on its pooled socket, which is
       what HandedPeer looks for. */
    Settle(3);
    h = HandedPeer(0);
    if (!h) {
        Say("no pooled socket was handed the connection");
        return;
    }
    printf("client IsConnected %d, EOF %d, RemoteAddress %s\n", SocketIsConnected(client, 0), TCPSocketEof(client),
           StringToCString(remote = socketRemoteAddressGetter(client, 0)));
    RuntimeUnlockString(remote);
    active = ServerSocketGetActiveSockets(server);
    {
        /* A UBound of 0 means the array holds exactly one socket; only then is that entry compared
           with the handed socket. */
        VexaObject *listed = RuntimeUBound(active) == 0 ? RuntimeDirectReadObjectArray(active, 0) : 0;
        printf("active connections %d, the handed socket %s\n", RuntimeUBound(active) + 1,
               listed == h->socket ? "listed" : "missing");
        RuntimeUnlockObject(listed);
    }
    RuntimeUnlockObject(active);

    SocketWrite(client, VEXA_STR(helloText));
    /* 12 is the length of "hello server", and of the reply below. */
    if (!Passes(&h->received, 12)) Say("the server side never got the text");
    printf("%s got \"%s\"\n", h->name, h->text);
    SocketWrite(h->socket, VEXA_STR(replyText));
    if (!Passes(&c->received, 12)) Say("the client never got the reply");
    printf("client got \"%s\"\n", c->text);

    Say("client disconnects");
    SocketDisconnect(client);
    printf("client IsConnected %d, EOF %d, Handle %d\n", SocketIsConnected(client, 0), TCPSocketEof(client),
           SocketGetHandle(client, 0));
    /* The handed side learns of the disconnect through an Error event. */
    if (!Passes(&h->errors, 1)) Say("the server side never saw the peer go");
    printf("%s: LastErrorCode %d, EOF %d\n", h->name, socketLastErrorCode(h->socket), TCPSocketEof(h->socket));
    Settle(3);
    active = ServerSocketGetActiveSockets(server);
    printf("active connections %d\n", RuntimeUBound(active) + 1);
    RuntimeUnlockObject(active);
    Say("Disconnect on the idle client");
    /* A second Disconnect on a client that is already disconnected; the printed count shows
       whether it raised Error. */
    SocketDisconnect(client);
    printf("client errors %d\n", c->errors);
    ServerSocketClose(server);
    printf("listening %d\n", serverSocketIsListening(server, 0));
    RuntimeUnlockObject(server);
    DropAll();
}

/* ---- addresses that give no connection ------------------------------------ */

/* Case i's address; null for the 300-character name.  (No pointer table:
 * the image format relocates code only.) */
static const char *AddressOf(int i) {
    if (i == 0) return "no such host";
    if (i == 1) return "";
    if (i == 2) return "127.0.0.1:80:junk";
    if (i == 3) return 0;
    return "127.0.0.1";
}

static void Unreachable(void) {
    char longName[301];
    VexaObject *closed = NewObject(VEXA_STR(tcpName));
    int32_t freePort, i;
    /* A port that was just listened on and closed: nothing listens there. */
    SetInt(closed, VEXA_STR(portName), 0);
    SocketListen(closed);
    freePort = SocketPortGetter(closed, 0);
    /* The port is freed before the loop starts, so case 4 connects to a port where nothing
       listens. */
    socketClose(closed);
    RuntimeUnlockObject(closed);
    /* 300 copies of 'a' plus the terminator fill the 301-byte buffer exactly. */
    memset(longName, 'a', 300);
    longName[300] = 0;
    for (i = 0; i < 6; ++i) {
        const char *given = AddressOf(i), *address = given ? given : longName;
        /* Cases 0 to 3 use port 80, case 4 the freed port, and case 5 uses 70000, which is above
           65535, the largest 16-bit port. */
        int32_t port = i == 4 ? freePort : i == 5 ? 70000 : 80;
        char name[16];
        VexaObject *client;
        Peer *p;
        sprintf(name, "case%d", i);
        client = NewClient(name, address, port);
        p = PeerOf(client);
        SocketConnect(client);
        /* Each case waits for its first Error, then runs two more passes for late events before
           printing. */
        Passes(&p->errors, 1);
        Settle(2);
        printf("  (%s, port %s): errors %d, connected %d, LastErrorCode %d, IsConnected %d\n",
               given ? (given[0] ? given : "empty") : "300 characters",
               i == 4 ? "closed" : i == 5 ? "70000" : "80", p->errors, p->connected, socketLastErrorCode(client),
               SocketIsConnected(client, 0));
    }
    DropAll();
}

/* ---- 200,000 bytes in pieces ------------------------------------------------- */

static int32_t pieceMax, pieceSum, pieceCount, lastLeft, abortAfter, progressAfterComplete;
/* Sums the bytes each piece sent and keeps the largest piece; a non-zero return asks for the
   transfer to stop. With abortAfter 1 the first call already returns 1, and with 0 no call does.
   progressAfterComplete counts calls made after the client's SendComplete. */
static int32_t OnProgress(VexaObject *self, int32_t sent, int32_t left) {
    Peer *p = PeerOf(self);
    ++pieceCount;
    pieceSum += sent;
    if (sent > pieceMax) pieceMax = sent;
    lastLeft = left;
    if (p && p->completes) ++progressAfterComplete;
    return abortAfter > 0 && pieceCount >= abortAfter;
}
/* lastAborted keeps the flag from the latest SendComplete. */
static void OnComplete(VexaObject *self, int32_t aborted) {
    Peer *p = PeerOf(self);
    if (!p) return;
    ++p->completes;
    p->lastAborted = aborted;
}

/* abortFirst 1 runs the aborted-write case and 0 runs big-write. */
static void BigWrite(int abortFirst) {
    VexaObject *server = NewServer(1, 5), *client;
    VexaString *data;
    Peer *c, *h;
    int32_t port, i;
    unsigned char *bytes;
    ServerSocketListen(server);
    port = ServerSocketPortGetter(server, 0);
    client = NewClient("client", "127.0.0.1", port);
    c = PeerOf(client);
    On(client, VEXA_STR(progressName), (void *)OnProgress);
    On(client, VEXA_STR(completeName), (void *)OnComplete);
    SocketConnect(client);
    Passes(&c->connected, 1);
    Settle(3);
    h = HandedPeer(0);
    if (!h) {
        Say("no pooled socket was handed the connection");
        return;
    }
    /* The bytes are written in place with the same pattern OnData checks, so h->mismatches counts
       bytes that arrived out of place. */
    data = VEXABuildString(0, 200000);
    bytes = (unsigned char *)StringToCString(data);
    for (i = 0; i < 200000; ++i) bytes[i] = (unsigned char)(i * 7 + i / 256);
    pieceMax = pieceSum = pieceCount = lastLeft = progressAfterComplete = 0;
    abortAfter = abortFirst;
    quiet = 1;
    SocketWrite(client, data);
    /* BytesLeftToSend is read right after Write, before any pass has run. */
    printf("queued: BytesLeftToSend %d\n", TCPSocketBytesLeftToSend(client, 0));
    if (abortFirst) {
        Passes(&c->completes, 1);
        /* Ten more passes catch any SendProgress event or data that still comes after the abort. */
        Settle(10);
        printf("SendProgress %d time(s), SendComplete %d time(s) with userAborted %d, BytesLeftToSend %d\n",
               pieceCount, c->completes, c->lastAborted, TCPSocketBytesLeftToSend(client, 0));
        printf("the peer got %s\n", h->received < 200000 ? "less than all of it" : "all of it");
    } else {
        Passes(&c->completes, 1);
        Passes(&h->received, 200000);
        Settle(10);
        /* 200000 bytes in pieces of at most 65536 need at least 4 pieces, because 3 × 65536 =
           196608 falls short. */
        printf("pieces of at most 65536: %s; bytes reported sent %d; bytesLeft at the last %d\n",
               pieceMax <= 65536 && pieceCount >= 4 ? "yes" : "no", pieceSum, lastLeft);
        printf("SendComplete %d time(s) with userAborted %d; SendProgress after it %d\n", c->completes,
               c->lastAborted, progressAfterComplete);
        printf("the peer got %d bytes, %s\n", h->received, h->mismatches ? "damaged" : "in order");
    }
    quiet = 0;
    RuntimeUnlockString(data);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    DropAll();
}

/* ---- the pool ------------------------------------------------------------------- */

static void Pool(void) {
    /* Minimum 2 is above maximum 1; the first line shows how many AddSocket events Listen raises
       with a minimum of 2. */
    VexaObject *server = NewServer(2, 1), *first, *second, *zero, *active;
    Peer *a, *b, *h;
    int32_t port;
    ServerSocketListen(server);
    printf("MinimumSocketsAvailable 2: AddSocket raised %d times at Listen\n", added);
    /* A second server that never listens; it only shows what the two properties read back after
       being set to 0 and -3. */
    zero = NewObject(VEXA_STR(serverName));
    SetInt(zero, VEXA_STR(minName), 0);
    SetInt(zero, VEXA_STR(maxName), -3);
    printf("MinimumSocketsAvailable 0 reads %d, MaximumSocketsConnected -3 reads %d\n", GetInt(zero, VEXA_STR(minName)),
           GetInt(zero, VEXA_STR(maxName)));
    RuntimeUnlockObject(zero);

    port = ServerSocketPortGetter(server, 0);
    first = NewClient("first", "127.0.0.1", port);
    a = PeerOf(first);
    SocketConnect(first);
    Passes(&a->connected, 1);
    Settle(5);
    h = HandedPeer(0);
    Say("with MaximumSocketsConnected 1 a second client connects");
    second = NewClient("second", "127.0.0.1", port);
    b = PeerOf(second);
    SocketConnect(second);
    /* With one connection allowed, the case waits for the second client's Error instead of its
       Connected. */
    Passes(&b->errors, 1);
    Settle(5);
    active = ServerSocketGetActiveSockets(server);
    printf("active connections %d; a second pooled socket connected: %s\n", RuntimeUBound(active) + 1,
           HandedPeer(1) ? "yes" : "no");
    RuntimeUnlockObject(active);
    printf("first still connected %d; second: Connected %d, Error %d with LastErrorCode %d\n",
           SocketIsConnected(first, 0), b->connected, b->errors, socketLastErrorCode(second));
    if (h) {
        Say("the handed socket closes: the server may hand out one again");
        /* Once the handed socket closes, a third client shows whether the server hands out a
           connection again. */
        socketClose(h->socket);
        Settle(5);
        added = 0;
        {
            VexaObject *third = NewClient("third", "127.0.0.1", port);
            Peer *t = PeerOf(third);
            SocketConnect(third);
            Passes(&t->connected, 1);
            Settle(5);
            active = ServerSocketGetActiveSockets(server);
            printf("third connected %d, errors %d; active connections %d\n", t->connected, t->errors,
                   RuntimeUBound(active) + 1);
            RuntimeUnlockObject(active);
        }
    }
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    DropAll();
}

/* ---- peers that misbehave ---------------------------------------------------------- */

static uint32_t RawConnect(int32_t port) {
    SockAddr a;
    uint32_t s = socket(2, 1, 0);
    memset(&a, 0, sizeof a);
    a.family = 2;
    /* The port goes into network byte order by swapping its two bytes by hand: 50000, which is
       0xC350, is stored as 0x50C3. */
    a.port = (uint16_t)(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    a.address = 0x0100007F;
    if (connect(s, &a, sizeof a) != 0) Say("raw connect failed");
    return s;
}

/* A TCPSocket listening on port 0, and the raw peer connected to it. */
static VexaObject *Listener(const char *name, uint32_t *raw) {
    /* A TCPSocket that listens itself, not a ServerSocket, so the raw peer's connection lands on
       this object; the function waits for its Connected event before returning. */
    VexaObject *s = NewObject(VEXA_STR(tcpName));
    Peer *p = Track(s, name);
    SetInt(s, VEXA_STR(portName), 0);
    SocketListen(s);
    *raw = RawConnect(SocketPortGetter(s, 0));
    Passes(&p->connected, 1);
    return s;
}

VEXA_STRING(chunkText, "0123456789abcdef");

static void Peers(void) {
    uint32_t raw;
    VexaObject *s;
    Peer *p;
    int i;
    struct {
        uint16_t onoff, seconds;
    } linger = {1, 0};
    const char *message = "one byte at a time";

    Say("the peer sends one byte per pass");
    s = Listener("bytewise", &raw);
    p = PeerOf(s);
    /* Each byte is sent alone, with two DoEvents passes after it, so the socket sees the text in
       many small reads. */
    for (i = 0; message[i]; ++i) {
        send(raw, message + i, 1, 0);
        RuntimeDoEvents(0, 2);
    }
    /* 18 is the length of "one byte at a time". */
    Passes(&p->received, 18);
    printf("got \"%s\" (%d bytes), errors %d\n", p->text, p->received, p->errors);

    Say("the peer sends, then shuts its side down");
    send(raw, "last words", 10, 0);
    shutdown(raw, 1);
    Passes(&p->errors, 1);
    /* text + 18 is where "last words" was appended after the first 18 characters. */
    printf("got \"%s\"; Error %d, EOF %d, IsConnected %d\n", p->text + 18, p->lastError, TCPSocketEof(s),
           SocketIsConnected(s, 0));
    /* The first socket stays tracked until DropAll at the end of the case. */
    closesocket(raw);

    Say("the peer resets the connection while a big send is under way");
    s = Listener("resetting", &raw);
    p = PeerOf(s);
    quiet = 1;
    for (i = 0; i < 1024 * 64; ++i) SocketWrite(s, VEXA_STR(chunkText)); /* 1 MB */
    /* One pass gets the send under way before the peer resets the connection. */
    RuntimeDoEvents(0, 5);
    setsockopt(raw, 0xFFFF, 0x0080, (const char *)&linger, sizeof linger); /* SO_LINGER 0: close resets */
    closesocket(raw);
    Passes(&p->errors, 1);
    quiet = 0;
    printf("errors %d, LastErrorCode %d, IsConnected %d, BytesLeftToSend %d\n", p->errors, p->lastError,
           SocketIsConnected(s, 0), TCPSocketBytesLeftToSend(s, 0));
    DropAll();
}

/* ---- reading ------------------------------------------------------------------------ */

VEXA_STRING(abcText, "abcdefghij");

static void Reading(void) {
    uint32_t raw;
    VexaObject *s = NewObject(VEXA_STR(tcpName));
    /* With no DataAvailable handler, what arrives stays queued, so BytesAvailable, Lookahead and
       Read all see it. */
    Peer *p = TrackWith(s, "reader", 0);
    VexaString *got;
    int i;
    SetInt(s, VEXA_STR(portName), 0);
    SocketListen(s);
    raw = RawConnect(SocketPortGetter(s, 0));
    Passes(&p->connected, 1);
    send(raw, "abcdefghij", 10, 0);
    /* Waits up to 1000 passes until all 10 bytes are queued. */
    for (i = 0; i < 1000 && SocketBytesAvailable(s, 0) < 10; ++i) RuntimeDoEvents(0, 5);
    printf("BytesAvailable %d\n", SocketBytesAvailable(s, 0));
    /* BytesAvailable is printed after Lookahead to show whether Lookahead took anything from the
       queue. */
    got = socketLookahead(s, 0);
    printf("Lookahead \"%s\" (encoding %x), BytesAvailable %d\n", StringToCString(got), VEXAGetStringEncoding(got),
           SocketBytesAvailable(s, 0));
    RuntimeUnlockString(got);
    /* Read(3) takes "abc", then Read(100) asks for more than the 7 bytes left, then Read(5) runs
       on an empty queue. */
    got = socketRead(s, 3, 0);
    printf("Read(3) \"%s\", BytesAvailable %d\n", StringToCString(got), SocketBytesAvailable(s, 0));
    RuntimeUnlockString(got);
    got = socketRead(s, 100, 0);
    printf("Read(100) \"%s\", BytesAvailable %d\n", StringToCString(got), SocketBytesAvailable(s, 0));
    RuntimeUnlockString(got);
    got = socketRead(s, 5, 0);
    printf("Read on an empty queue: length %d; EOF while connected %d\n", got ? (int)got->length : 0,
           TCPSocketEof(s));
    RuntimeUnlockString(got);
    send(raw, "xyz", 3, 0);
    /* Purge is called only once the 3 bytes are queued, so it has something to clear. */
    for (i = 0; i < 1000 && SocketBytesAvailable(s, 0) < 3; ++i) RuntimeDoEvents(0, 5);
    SocketPurge(s);
    printf("after Purge: BytesAvailable %d\n", SocketBytesAvailable(s, 0));
    SocketWrite(s, VEXA_STR(abcText));
    TCPSocketFlush(s);
    printf("after Flush: BytesLeftToSend %d\n", TCPSocketBytesLeftToSend(s, 0));
    closesocket(raw);
    DropAll();
}

/* ---- a program that never calls DoEvents -------------------------------------- */

/* Compiled loops call RuntimeBackgroundTask; that alone must carry a
 * connection through: connect, hand-off, data both ways, the peer going.
 * Each wait spins on the tick for at most 10 s. */
static int Spin(int *flag, int atLeast) {
    /* The unsigned subtraction GetTickCount() - start still gives the elapsed time when the tick
       count wraps around. */
    uint32_t start = GetTickCount();
    while (*flag < atLeast && GetTickCount() - start < 10000) RuntimeBackgroundTask();
    return *flag >= atLeast;
}

static void BusyLoop(void) {
    VexaObject *server = NewServer(1, 5), *client;
    Peer *c, *h = 0;
    uint32_t start;
    ServerSocketListen(server);
    client = NewClient("client", "127.0.0.1", ServerSocketPortGetter(server, 0));
    c = PeerOf(client);
    SocketConnect(client);
    printf("client connected: %s\n", Spin(&c->connected, 1) ? "yes" : "no");
    /* The hand-off has no counter to Spin on, so HandedPeer itself is polled with the tick for up
       to 10000 ms. */
    start = GetTickCount();
    while (!(h = HandedPeer(0)) && GetTickCount() - start < 10000) RuntimeBackgroundTask();
    if (!h) {
        Say("no pooled socket was handed the connection");
        return;
    }
    SocketWrite(client, VEXA_STR(helloText));
    /* When the wait fails, "nobody" is printed in place of the name. */
    printf("%s got \"%s\"\n", Spin(&h->received, 12) ? h->name : "nobody", h->text);
    SocketWrite(h->socket, VEXA_STR(replyText));
    printf("client got \"%s\"\n", Spin(&c->received, 12) ? c->text : "");
    SocketDisconnect(client);
    Spin(&h->errors, 1);
    printf("the server side saw the peer go: %s, LastErrorCode %d\n", h->errors ? "yes" : "no", h->lastError);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    DropAll();
}

/* Quit from an event that the tick raised ends the run there: the loop
 * that called the tick unwinds instead of spinning on. */

/* A compiled loop's tick, which leaves the loop when an exception comes out. */
static void Tick(void *unused) { RuntimeBackgroundTask(); }

/* The Quit leaves Run without coming back here: what the case made is
 * released after RuntimeRun returns. */
static VexaObject *quitServer;

static void BusyLoopQuit(void *unused) {
    VexaObject *server = quitServer = NewServer(1, 5), *client;
    Peer *c, *h = 0;
    uint32_t start;
    ServerSocketListen(server);
    client = NewClient("client", "127.0.0.1", ServerSocketPortGetter(server, 0));
    c = PeerOf(client);
    SocketConnect(client);
    Spin(&c->connected, 1);
    start = GetTickCount();
    while (!(h = HandedPeer(0)) && GetTickCount() - start < 10000) RuntimeBackgroundTask();
    if (!h) {
        Say("no pooled socket was handed the connection");
        return;
    }
    /* Set only after the hand-off, so the first DataAvailable, raised on the handed side by the
       client's text, quits with 7. */
    quitOnData = 1;
    SocketWrite(client, VEXA_STR(helloText));
    /* Ticks for up to 5000 ms through VEXA_CALL_OR_LEAVE, which leaves this function when the
       Quit's exception comes out of Tick; the Say below runs only if that did not happen. */
    start = GetTickCount();
    while (GetTickCount() - start < 5000) VEXA_CALL_OR_LEAVE(Tick, 0);
    Say("the loop went on after the Quit");
}

/* ---- soak: nothing is left behind ------------------------------------------------ */

static uint32_t HandleCount(void) {
    /* n stays 0 when GetProcessHandleCount fails. */
    uint32_t n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

/* Counted events of sockets the soak does not track one by one. */
static int soakConnected, soakErrors;
static void OnSoakConnected(VexaObject *self) { ++soakConnected; }
static void OnSoakError(VexaObject *self) { ++soakErrors; }
/* Soak sockets are not put in peers, so a pool of 1000 does not run into the SOCKETS limit. */
static VexaObject *NewSoakSocket(void) {
    VexaObject *s = NewObject(VEXA_STR(tcpName));
    On(s, VEXA_STR(connectedName), (void *)OnSoakConnected);
    On(s, VEXA_STR(errorName), (void *)OnSoakError);
    return s;
}
/* Pooled sockets are soak sockets too, so both ends of each connection add to soakConnected. */
static VexaObject *OnSoakAddSocket(VexaObject *server) { return NewSoakSocket(); }

static VexaObject *NewSoakServer(int32_t minimum, int32_t maximum) {
    VexaObject *server = NewObject(VEXA_STR(serverName));
    On(server, VEXA_STR(addSocketName), (void *)OnSoakAddSocket);
    On(server, VEXA_STR(errorName), (void *)OnServerError);
    SetInt(server, VEXA_STR(portName), 0);
    SetInt(server, VEXA_STR(minName), minimum);
    SetInt(server, VEXA_STR(maxName), maximum);
    ServerSocketListen(server);
    return server;
}

static int SpinUntil(int *counter, int atLeast, uint32_t ms) {
    uint32_t start = GetTickCount();
    while (*counter < atLeast && GetTickCount() - start < ms) RuntimeDoEvents(0, -1);
    return *counter >= atLeast;
}

static void SettleFor(uint32_t ms) {
    uint32_t start = GetTickCount();
    while (GetTickCount() - start < ms) RuntimeDoEvents(0, 1);
}

static void Soak(void) {
    int32_t objects, sockets, i, port, cycles = 0, failed = 0;
    uint32_t handles;
    VexaObject *server, *client, *active;
    static VexaObject *clients[1000];
    /* Warm up what is made once (the receive buffer, the poll task, the
     * classes) before taking the counts. */
    server = NewSoakServer(1, 5);
    client = NewSoakSocket();
    SetText(client, VEXA_STR(addressName), "127.0.0.1");
    SetInt(client, VEXA_STR(portName), ServerSocketPortGetter(server, 0));
    SocketConnect(client);
    /* 2 Connected events means one from the client and one from its pooled peer. */
    SpinUntil(&soakConnected, 2, 5000);
    socketClose(client);
    RuntimeUnlockObject(client);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    SettleFor(100);
    /* The baselines are taken after the warm-up, so anything made once is not counted as left
       behind. */
    objects = RuntimeDebugObjectCount();
    sockets = DebuggerSocketCount();
    handles = HandleCount();

    server = NewSoakServer(1, 1000);
    port = ServerSocketPortGetter(server, 0);
    client = NewSoakSocket();
    SetText(client, VEXA_STR(addressName), "127.0.0.1");
    SetInt(client, VEXA_STR(portName), port);
    /* One client object connects and closes 10000 times; a cycle counts as connected once either
       end raises Connected within 5000 ms. */
    for (i = 0; i < 10000; ++i) {
        soakConnected = 0;
        SocketConnect(client);
        if (SpinUntil(&soakConnected, 1, 5000)) ++cycles; else ++failed;
        socketClose(client);
        /* Every 100th cycle also gives the handed sides some time. */
        if (i % 100 == 99) SettleFor(5); /* the handed sides see their peers go */
    }
    RuntimeUnlockObject(client);
    SettleFor(200);
    active = ServerSocketGetActiveSockets(server);
    printf("10000 connect/close cycles: %d connected, %d failed; active connections left %d\n", cycles, failed,
           RuntimeUBound(active) + 1);
    RuntimeUnlockObject(active);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    SettleFor(100);
    /* Up to 4 extra handles still print as "as before". */
    printf("objects %+d, polled sockets %+d, handles %s\n", RuntimeDebugObjectCount() - objects,
           DebuggerSocketCount() - sockets, HandleCount() <= handles + 4 ? "as before" : "more");

    server = NewSoakServer(1000, 1000);
    port = ServerSocketPortGetter(server, 0);
    printf("a pool of 1000: AddSocket gave %d sockets, listening %d\n", DebuggerSocketCount() - sockets - 1,
           serverSocketIsListening(server, 0));
    soakConnected = soakErrors = 0;
    for (i = 0; i < 1000; ++i) {
        clients[i] = NewSoakSocket();
        SetText(clients[i], VEXA_STR(addressName), "127.0.0.1");
        SetInt(clients[i], VEXA_STR(portName), port);
        SocketConnect(clients[i]);
        /* One pass every 50 connects, so events are serviced while the clients are being made. */
        if (i % 50 == 49) RuntimeDoEvents(0, -1);
    }
    /* 2000 is 1000 clients plus the 1000 pooled sockets they meet, each raising Connected once. */
    SpinUntil(&soakConnected, 2000, 30000);
    active = ServerSocketGetActiveSockets(server);
    printf("1000 clients: %d Connected events, %d errors, active connections %d\n", soakConnected, soakErrors,
           RuntimeUBound(active) + 1);
    RuntimeUnlockObject(active);
    for (i = 0; i < 1000; ++i) {
        socketClose(clients[i]);
        RuntimeUnlockObject(clients[i]);
    }
    SettleFor(300);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    SettleFor(100);
    printf("objects %+d, polled sockets %+d, handles %s\n", RuntimeDebugObjectCount() - objects,
           DebuggerSocketCount() - sockets, HandleCount() <= handles + 4 ? "as before" : "more");
}

/* ---- a peer that sends 10 MB and reads nothing ---------------------------------------- */

static void Flood(void) {
    uint32_t raw, on = 1, start;
    VexaObject *s;
    Peer *p;
    static char block[65536];
    int32_t sent = 0, i;
    /* The same pattern that OnData checks, for offsets 0 to 65535. */
    for (i = 0; i < 65536; ++i) block[i] = (char)(i * 7 + i / 256);
    s = Listener("flooded", &raw);
    p = PeerOf(s);
    quiet = 1;
    ioctlsocket(raw, (int32_t)0x8004667E, &on); /* FIONBIO */
    /* What the socket writes back is never read by the peer. */
    for (i = 0; i < 1024; ++i) SocketWrite(s, VEXA_STR(chunkText));
    {
        VexaString *big = VEXABuildString(0, 4 * 1024 * 1024);
        SocketWrite(s, big);
        RuntimeUnlockString(big);
    }
    start = GetTickCount();
    while ((sent < 10 * 1024 * 1024 || p->received < sent) && GetTickCount() - start < 60000) {
        /* Each piece ends at the block's end: when 70000 bytes have been sent, the offset is 4464
           and want is 61072. At position 65536 + k, both 7 × 65536 and 65536 / 256 = 256 are
           multiples of 256, so the pattern byte equals block[k]. */
        if (sent < 10 * 1024 * 1024) {
            /* The pattern continues across pieces: block holds it for offsets below 65536 only,
             * so pieces start at multiples of 65536. */
            int32_t want = 65536 - sent % 65536, n = send(raw, block + sent % 65536, want, 0);
            /* With the raw socket non-blocking, a result of 0 or less leaves sent unchanged; the
               loop runs a pass and tries again. */
            if (n > 0) sent += n;
        }
        RuntimeDoEvents(0, -1);
    }
    quiet = 0;
    printf("the peer sent %d bytes; the socket got %d, %s; errors %d, IsConnected %d, still to send: %s\n", sent,
           p->received, p->mismatches ? "damaged" : "in order", p->errors, SocketIsConnected(s, 0),
           TCPSocketBytesLeftToSend(s, 0) > 0 ? "yes" : "no");
    closesocket(raw);
    /* Closing the raw peer should end in an Error event on the flooded socket, which is waited for
       here. */
    Passes(&p->errors, 1);
    printf("the peer closed: Error %d\n", p->lastError);
    DropAll();
}

/* ---- Flush to a peer that reads nothing ------------------------------------------------ */

/* The peer never reads: once the buffers on both sides are full, Flush
 * gives up after 10 s without progress, with Error (timed out, 103). */
static void FlushStall(void) {
    uint32_t raw, start, took;
    VexaObject *s;
    Peer *p;
    VexaString *big = VEXABuildString(0, 32 * 1024 * 1024);
    s = Listener("stalled", &raw);
    p = PeerOf(s);
    quiet = 1;
    SocketWrite(s, big);
    RuntimeUnlockString(big);
    start = GetTickCount();
    /* The single Flush call is timed with the tick on either side of it. */
    TCPSocketFlush(s);
    took = GetTickCount() - start;
    quiet = 0;
    /* Anything from 9500 up to 60000 ms counts as about 10 s. */
    printf("Flush returned after %s; errors %d, LastErrorCode %d, IsConnected %d, BytesLeftToSend %d\n",
           took >= 9500 && took < 60000 ? "about 10 s" : "an unexpected time", p->errors, p->lastError,
           SocketIsConnected(s, 0), TCPSocketBytesLeftToSend(s, 0));
    closesocket(raw);
    DropAll();
}

/* ---- two processes ------------------------------------------------------------------- */

VEXA_STRING(pingText, "ping from the child");

/* The child connects to the parent's server, sends a line and waits for
 * the answer; its exit code says how it went. */
static int32_t Talk(int32_t port) {
    /* Returns the number of the step that failed, 2 to 5, or 0 when all passed; 4 is the length of
       "pong". After Disconnect, success needs exactly one Error, with code 102. */
    VexaObject *client = NewClient("child", "localhost", port);
    Peer *c = PeerOf(client);
    quiet = 1; /* the parent's output is the case's */
    SocketConnect(client);
    if (!Passes(&c->connected, 1)) return 2;
    SocketWrite(client, VEXA_STR(pingText));
    if (!Passes(&c->received, 4)) return 3;
    if (strcmp(c->text, "pong")) return 4;
    SocketDisconnect(client);
    return c->errors == 1 && c->lastError == 102 ? 0 : 5;
}

/* DropAll runs whatever Talk returns, so its early returns still release the client. */
static int32_t Child(int32_t port) {
    int32_t result = Talk(port);
    DropAll();
    return result;
}

VEXA_STRING(pongText, "pong");

static void Parent(void) {
    VexaObject *server = NewServer(1, 5);
    char path[300], line[400];
    StartupInfo si;
    ProcessInformation pi;
    uint32_t code = 99;
    Peer *h;
    int i;
    ServerSocketListen(server);
    GetModuleFileNameA(0, path, sizeof path);
    /* The server's chosen port goes on the child's command line as argument 2. */
    sprintf(line, "\"%s\" child %d", path, ServerSocketPortGetter(server, 0));
    memset(&si, 0, sizeof si);
    memset(&pi, 0, sizeof pi);
    si.cb = sizeof si;
    if (!CreateProcessA(0, line, 0, 0, 0, 0, 0, 0, &si, &pi)) {
        Say("could not start the child");
        return;
    }
    CloseHandle(pi.thread);
    /* Waits up to 2000 passes for a pooled socket to take the child's connection. */
    for (i = 0; i < 2000 && !(h = HandedPeer(0)); ++i) RuntimeDoEvents(0, 5);
    if (!h) {
        Say("the child never connected");
        return;
    }
    /* 19 is the length of "ping from the child". */
    Passes(&h->received, 19);
    printf("the server got \"%s\" from the other process\n", h->text);
    SocketWrite(h->socket, VEXA_STR(pongText));
    Passes(&h->errors, 1);
    printf("then the other process went: Error %d\n", h->lastError);
    /* Polls the child with a zero timeout between passes, up to 2000 times; a return of 0 means
       the process has ended. */
    for (i = 0; i < 2000 && WaitForSingleObject(pi.process, 0) != 0; ++i) RuntimeDoEvents(0, 5);
    GetExitCodeProcess(pi.process, &code);
    CloseHandle(pi.process);
    printf("child exit code %u\n", code);
    ServerSocketClose(server);
    RuntimeUnlockObject(server);
    DropAll();
}

/* Argument 1 names the case; every case except child and busy-loop-quit ends by printing "done". */
static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaString *first = RuntimeUBound(args) >= 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    const char *mode = StringToCString(first);
    int32_t result = 0;
    if (!strcmp(mode, "conversation"))
        Conversation();
    else if (!strcmp(mode, "unreachable"))
        Unreachable();
    else if (!strcmp(mode, "big-write"))
        BigWrite(0);
    else if (!strcmp(mode, "aborted-write"))
        BigWrite(1);
    else if (!strcmp(mode, "pool"))
        Pool();
    else if (!strcmp(mode, "peers"))
        Peers();
    else if (!strcmp(mode, "reading"))
        Reading();
    else if (!strcmp(mode, "two-processes"))
        Parent();
    else if (!strcmp(mode, "soak"))
        Soak();
    else if (!strcmp(mode, "flood"))
        Flood();
    else if (!strcmp(mode, "flush-stall"))
        FlushStall();
    else if (!strcmp(mode, "busy-loop"))
        BusyLoop();
    else if (!strcmp(mode, "busy-loop-quit")) {
        RuntimeUnlockString(first); /* the call leaves Run */
        VEXA_CALL_OR_LEAVE(BusyLoopQuit, 0, 0);
    }
    else if (!strcmp(mode, "child")) {
        /* Argument 2 is the port the parent wrote on the command line. */
        VexaString *port = RuntimeDirectReadStringArray(args, 2);
        result = Child(atoi(StringToCString(port)));
        RuntimeUnlockString(port);
        RuntimeUnlockString(first);
        /* The child returns before "done", so only the parent's output ends with it. */
        return result;
    }
    RuntimeUnlockString(first);
    printf("done\n");
    return result;
}

/* quitServer is set only when busy-loop-quit ran; its Quit left Run early, so what it made is
   released here, after RuntimeRun returns. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    RegisterApp(cls, 0);
    RuntimeRun();
    if (quitServer) {
        ServerSocketClose(quitServer);
        RuntimeUnlockObject(quitServer);
        DropAll();
    }
}
