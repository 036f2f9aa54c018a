/* UDPSocket and Datagram over real Winsock on 127.0.0.1, driven by
 * DoEvents.  The first argument names the case; every socket binds port
 * 0 and the others read the bound port back, so cases running side by
 * side never share a port.  Each wait is bounded. */
#include "vexa.h"

#include "app_support.h"
#include "property_support.h"

/* Runs one of four UDP scenarios, chosen by the first argument, and prints each property, counter
   and datagram it sees so the output can be compared with expected text. NewUdp creates every
   socket, records it in the peers table and hooks its DataAvailable, Error and SendComplete events
   to handlers. Those handlers find the socket again with PeerOf and bump its counters. Waits call
   RuntimeDoEvents(0, 5) repeatedly until a counter or PacketsAvailable reaches a target or 400
   passes run, so a lost datagram ends the wait instead of hanging. Each scenario ends with
   DropAll, which closes and releases its sockets and empties the table. */
int printf(const char *format, ...);
int sprintf(char *buffer, const char *format, ...);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, uint32_t n);
VEXA_LIBRARY("msvcrt.dll", printf);
VEXA_LIBRARY("msvcrt.dll", sprintf);
VEXA_LIBRARY("msvcrt.dll", strcmp);
VEXA_LIBRARY("msvcrt.dll", strncmp);

/* Names given to runtime lookups: class names for RuntimeLookupClass, event names for installing
   handlers, and property names for the Get and Set calls. */
VEXA_STRING(consoleAppName, "ConsoleApplication");
VEXA_STRING(myAppName, "UdpApp");
VEXA_STRING(udpName, "UDPSocket");
VEXA_STRING(datagramName, "Datagram");
VEXA_STRING(dataName, "DataAvailable");
VEXA_STRING(errorName, "Error");
VEXA_STRING(completeName, "SendComplete");
VEXA_STRING(addressName, "Address");
VEXA_STRING(portName, "Port");
VEXA_STRING(payloadName, "Data");
VEXA_STRING(hopsName, "RouterHops");
VEXA_STRING(selfName, "SendToSelf");

/* Per-socket record; the counters change only in the event handlers, and lastError holds the code
   read at the most recent Error event. */
typedef struct {
    VexaObject *socket;
    const char *name;
    int data, errors, lastError, completes;
} Peer;

/* Slots in the peers table; a scenario creates at most this many sockets between DropAll calls,
   and the largest here, Errors, creates three. */
#define PEERS 8
static Peer peers[PEERS];
static int peerCount;

/* Linear search by object identity; it returns null for a socket not made by NewUdp, and each
   handler checks for that before touching counters. */
static Peer *PeerOf(VexaObject *socket) {
    int i;
    for (i = 0; i < peerCount; ++i)
        if (peers[i].socket == socket) return &peers[i];
    return 0;
}

static void OnData(VexaObject *self) {
    Peer *p = PeerOf(self);
    if (p) ++p->data;
}
static void OnError(VexaObject *self) {
    Peer *p = PeerOf(self);
    if (!p) return;
    ++p->errors;
    p->lastError = socketLastErrorCode(self);
    printf("%s: Error %d\n", p->name, p->lastError);
}
/* aborted is the SendComplete argument; an aborted completion is printed but still counted. */
static void OnComplete(VexaObject *self, int32_t aborted) {
    Peer *p = PeerOf(self);
    if (p) ++p->completes;
    if (aborted) printf("SendComplete said aborted\n");
}

/* The socket takes the next peers slot before any handler is installed, so every later event finds
   it; Port 0 makes Connect bind a port the system picks. */
static VexaObject *NewUdp(const char *name) {
    VexaObject *s = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(udpName)));
    Peer *p = &peers[peerCount++];
    p->socket = s;
    p->name = name;
    p->data = p->errors = p->lastError = p->completes = 0;
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(dataName), (void *)OnData);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(errorName), (void *)OnError);
    RuntimeInstallInstanceEventHandler(s, VEXA_STR(completeName), (void *)OnComplete);
    SocketPortSetter(s, 0, 0);
    return s;
}

/* Each socket is closed before it is unlocked, then peerCount resets so the next scenario reuses
   the slots from the start. */
static void DropAll(void) {
    int i;
    for (i = 0; i < peerCount; ++i) {
        socketClose(peers[i].socket);
        RuntimeUnlockObject(peers[i].socket);
    }
    peerCount = 0;
}


/* The flag is a counter that a handler raises during RuntimeDoEvents; the result says whether
   atLeast was reached within the 400 passes. */
static int Passes(int *flag, int atLeast) {
    int i;
    for (i = 0; i < 400 && *flag < atLeast; ++i) RuntimeDoEvents(0, 5);
    return *flag >= atLeast;
}
/* A fixed number of passes with no condition, used where no counter marks the moment to stop. */
static void Settle(int count) {
    while (count-- > 0) RuntimeDoEvents(0, 5);
}

/* Converts both C strings to runtime strings for the call and unlocks them after, so callers can
   pass plain literals. */
static void Write(VexaObject *s, const char *address, const char *data) {
    VexaString *a = StringFromCString(address), *d = StringFromCString(data);
    UDPSocketWrite(s, a, d);
    RuntimeUnlockString(a);
    RuntimeUnlockString(d);
}

/* Takes the oldest datagram and prints it; the sender's port is shown as
 * the name of the socket bound to it. */
static void ReadOne(VexaObject *s, const char *label) {
    VexaObject *d = UDPReadDatagram(s);
    VexaString *address, *data;
    int32_t port, i;
    const char *from = "another port";
    if (!d) {
        printf("%s: Read gave nil\n", label);
        return;
    }
    address = GetText(d, VEXA_STR(addressName));
    data = GetText(d, VEXA_STR(payloadName));
    port = GetInt(d, VEXA_STR(portName));
    /* Compares the datagram's source port with every tracked socket's bound port; a later match
       overwrites an earlier one, and no match leaves "another port". */
    for (i = 0; i < peerCount; ++i)
        if (SocketPortGetter(peers[i].socket, 0) == port) from = peers[i].name;
    /* A missing payload prints as empty, with length 0 and encoding shown as FFFF. */
    printf("%s: \"%s\" (%d bytes, encoding %x) from %s, %s\n", label, data ? StringToCString(data) : "",
           data ? (int)data->length : 0, data ? VEXAGetStringEncoding(data) : 0xFFFF,
           StringToCString(address), from);
    RuntimeUnlockString(address);
    RuntimeUnlockString(data);
    RuntimeUnlockObject(d);
}

/* Unlike Passes, this returns the count itself, so callers can print how many datagrams arrived
   even when fewer than count came in time. */
static int WaitPackets(VexaObject *s, int count) {
    int i;
    for (i = 0; i < 400 && PacketsAvailableGetter(s, 0) < count; ++i) RuntimeDoEvents(0, 5);
    return PacketsAvailableGetter(s, 0);
}

/* ---- before binding ------------------------------------------------------------- */

VEXA_STRING(groupText, "239.1.2.3");

/* Walks one socket from fresh, through Connect, to closed, printing the error counter and
   LastErrorCode after each call so the output shows how Write, the group join and property sets
   behave with no bound port. */
static void Unbound(void) {
    VexaObject *s = NewUdp("unbound");
    Peer *p = PeerOf(s);
    VexaObject *d = UDPReadDatagram(s);
    int32_t joined;
    printf("fresh: IsConnected %d, Handle %d, PacketsAvailable %d, Read %s, LastErrorCode %d\n",
           SocketIsConnected(s, 0), SocketGetHandle(s, 0), PacketsAvailableGetter(s, 0), d ? "a datagram" : "nil",
           socketLastErrorCode(s));
    Write(s, "127.0.0.1:9", "too early");
    printf("Write before Connect: errors %d, PacketsLeftToSend %d\n", p->errors, UDPSocketPacketsLeftToSend(s, 0));
    joined = SocketJoinMulticastGroup(s, VEXA_STR(groupText));
    printf("JoinMulticastGroup before Connect: %d, LastErrorCode %d\n", joined, socketLastErrorCode(s));
    /* Set before binding; reading them back shows whether the values are kept without an open
       socket. */
    SetInt(s, VEXA_STR(hopsName), 7);
    SetInt(s, VEXA_STR(selfName), 1);
    printf("never bound: RouterHops %d and SendToSelf %d stored, errors %d\n", GetInt(s, VEXA_STR(hopsName)),
           GetInt(s, VEXA_STR(selfName)), p->errors);
    SocketConnect(s);
    printf("bound: IsConnected %d, Port %s, LastErrorCode %d, errors %d\n", SocketIsConnected(s, 0),
           SocketPortGetter(s, 0) > 0 ? "non-zero" : "zero", socketLastErrorCode(s), p->errors);
    socketClose(s);
    printf("closed: IsConnected %d, Handle %d\n", SocketIsConnected(s, 0), SocketGetHandle(s, 0));
    /* After close, the outcome of a property set is seen only through LastErrorCode. */
    SetInt(s, VEXA_STR(hopsName), 3);
    printf("RouterHops on a closed socket: LastErrorCode %d\n", socketLastErrorCode(s));
    DropAll();
}

/* ---- two sockets exchanging datagrams ------------------------------------------ */

static void Exchange(void) {
    VexaObject *a = NewUdp("a"), *b = NewUdp("b"), *d;
    Peer *pa = PeerOf(a), *pb = PeerOf(b);
    char to[40];
    int got;
    SocketConnect(a);
    SocketConnect(b);
    /* b's port is read after Connect, because it was 0 until then. */
    sprintf(to, "127.0.0.1:%d", SocketPortGetter(b, 0));
    printf("both bound: %d %d, ports differ: %s\n", SocketIsConnected(a, 0), SocketIsConnected(b, 0),
           SocketPortGetter(a, 0) != SocketPortGetter(b, 0) ? "yes" : "no");

    printf("two writes in a row to host:port\n");
    Write(a, to, "first");
    Write(a, to, "second");
    printf("left to send after the writes: %d\n", UDPSocketPacketsLeftToSend(a, 0));
    /* One poll between the writes and the event loop shows how many queued datagrams a single poll
       sends and whether SendComplete fires during it. */
    socketPoll(a);
    printf("left to send after one poll: %d; SendComplete %d\n", UDPSocketPacketsLeftToSend(a, 0), pa->completes);
    Settle(3);
    got = WaitPackets(b, 2);
    printf("b: PacketsAvailable %d, DataAvailable raised %s\n", got, pb->data >= 1 ? "yes" : "no");
    ReadOne(b, "b");
    ReadOne(b, "b");
    /* Two datagrams were awaited, so this third read shows what Read gives on an empty queue. */
    ReadOne(b, "b");

    printf("a host without a port goes to the socket's own Port\n");
    Write(a, "127.0.0.1", "to myself");
    WaitPackets(a, 1);
    ReadOne(a, "a");

    printf("a Datagram object; its own Port wins over a port in the address\n");
    d = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(datagramName)));
    /* The address names a's port while the Port property names b's; waiting on b and printing a's
       count shows which one was used. */
    sprintf(to, "127.0.0.1:%d", SocketPortGetter(a, 0));
    SetText(d, VEXA_STR(addressName), to);
    SetInt(d, VEXA_STR(portName), SocketPortGetter(b, 0));
    SetText(d, VEXA_STR(payloadName), "as a Datagram");
    UDPSocketWriteDatagram(a, d);
    RuntimeUnlockObject(d);
    WaitPackets(b, 1);
    printf("a: PacketsAvailable %d\n", PacketsAvailableGetter(a, 0));
    ReadOne(b, "b");

    printf("an empty datagram, then another\n");
    /* to still holds a's port from the Datagram case, so it is rebuilt for b. */
    sprintf(to, "127.0.0.1:%d", SocketPortGetter(b, 0));
    /* The write after the empty payload checks that an empty datagram is neither dropped nor
       merged with the next one. */
    Write(a, to, "");
    Write(a, to, "after the empty one");
    WaitPackets(b, 2);
    ReadOne(b, "b");
    ReadOne(b, "b");

    printf("Purge drops what arrived\n");
    Write(a, to, "purged");
    WaitPackets(b, 1);
    /* Purge runs only after the datagram is counted, so the zero printed next comes from the
       discard, not from a late arrival. */
    SocketPurge(b);
    printf("b: PacketsAvailable %d\n", PacketsAvailableGetter(b, 0));

    printf("RouterHops and SendToSelf on a bound socket\n");
    SetInt(a, VEXA_STR(hopsName), 5);
    SetInt(a, VEXA_STR(selfName), 0);
    printf("RouterHops %d, SendToSelf %d, errors %d\n", GetInt(a, VEXA_STR(hopsName)), GetInt(a, VEXA_STR(selfName)),
           pa->errors);
    /* Completions on a add up over every write in this scenario, so one is enough. */
    printf("SendComplete raised on a: %s; errors on b %d\n", pa->completes >= 1 ? "yes" : "no", pb->errors);
    DropAll();
}

/* ---- errors -------------------------------------------------------------------- */

static void Errors(void) {
    VexaObject *a = NewUdp("a"), *b = NewUdp("b"), *c;
    Peer *pa = PeerOf(a), *pc;
    SocketConnect(a);
    printf("a host that cannot resolve\n");
    /* The failed lookup surfaces through the Error event; the state printed after the wait shows
       what the error left of the socket. */
    Write(a, "no such host:5000", "lost");
    Passes(&pa->errors, 1);
    printf("a: IsConnected %d, Handle %d, PacketsLeftToSend %d\n", SocketIsConnected(a, 0), SocketGetHandle(a, 0),
           UDPSocketPacketsLeftToSend(a, 0));
    printf("a binds again after the error\n");
    /* Connect on the same object again shows whether it can rebind after the error. */
    SocketConnect(a);
    printf("a: IsConnected %d, LastErrorCode %d\n", SocketIsConnected(a, 0), socketLastErrorCode(a));

    printf("binding a port another socket holds\n");
    SocketConnect(b);
    c = NewUdp("c");
    pc = PeerOf(c);
    /* c is given b's bound port while b still holds it; the Error count and IsConnected that
       follow show the outcome. */
    SocketPortSetter(c, 0, SocketPortGetter(b, 0));
    SocketConnect(c);
    printf("c: errors %d, IsConnected %d\n", pc->errors, SocketIsConnected(c, 0));
    printf("binding port 70000\n");
    /* 70000 is above 65535, the largest port number; only the Error handler's print reports this
       result. */
    SocketPortSetter(c, 0, 70000);
    SocketConnect(c);
    DropAll();
}

/* ---- broadcast and multicast on loopback ------------------------------------------ */

static void Broadcast(void) {
    VexaObject *a = NewUdp("a"), *b = NewUdp("b");
    Peer *pb = PeerOf(b);
    /* Both addresses are read before either socket is bound. */
    VexaString *local = socketLocalAddressGetter(a, 0), *broadcast = UDPSocketGetBroadcast(a, 0);
    const char *l = StringToCString(local), *bc = StringToCString(broadcast);
    char to[40];
    int dots = 0, i, joined;
    /* BroadcastAddress keeps the network part of LocalAddress and sets the
     * host part: compare up to the first dot at least. */
    for (i = 0; l[i] && l[i] == bc[i]; ++i)
        if (l[i] == '.') ++dots;
    printf("BroadcastAddress shares the network of LocalAddress: %s; ends in .255: %s\n", dots >= 1 ? "yes" : "no",
           bc[0] && !strcmp(bc + (broadcast->length - 4), ".255") ? "yes" : "no");
    RuntimeUnlockString(local);
    RuntimeUnlockString(broadcast);

    SocketConnect(a);
    SocketConnect(b);
    printf("to the loopback broadcast address\n");
    sprintf(to, "127.255.255.255:%d", SocketPortGetter(b, 0));
    Write(a, to, "to everyone");
    /* Waits on b's DataAvailable count rather than on PacketsAvailable. */
    Passes(&pb->data, 1);
    printf("b: PacketsAvailable %d, errors on a %d\n", PacketsAvailableGetter(b, 0), PeerOf(a)->errors);
    ReadOne(b, "b");

    /* Joining and leaving stay inside this machine; nothing is sent to the
     * group, since that would leave the loopback network. */
    printf("multicast group 239.1.2.3\n");
    /* The join is tried on a bound socket, and the leave only when the join reported success. */
    joined = SocketJoinMulticastGroup(b, VEXA_STR(groupText));
    printf("JoinMulticastGroup: %d, LastErrorCode %d\n", joined, socketLastErrorCode(b));
    if (joined) {
        SocketLeaveMulticastGroup(b, VEXA_STR(groupText));
        printf("LeaveMulticastGroup: LastErrorCode %d\n", socketLastErrorCode(b));
    }
    DropAll();
}

/* Reads the first argument from index 1 when the array's upper bound allows it; an unknown name
   runs no scenario and prints only "done". */
static int32_t Run(VexaObject *self, VexaObject *args) {
    VexaString *first = RuntimeUBound(args) >= 1 ? RuntimeDirectReadStringArray(args, 1) : 0;
    const char *mode = StringToCString(first);
    if (!strcmp(mode, "unbound"))
        Unbound();
    else if (!strcmp(mode, "exchange"))
        Exchange();
    else if (!strcmp(mode, "errors"))
        Errors();
    else if (!strcmp(mode, "broadcast"))
        Broadcast();
    RuntimeUnlockString(first);
    printf("done\n");
    return 0;
}

/* Subclasses the console application class, sets Run as the handler of its first event, registers
   it and enters the runtime loop. */
VEXA_MAIN {
    VexaClassDefinition *cls = AppSubclass(VEXA_STR(consoleAppName), VEXA_STR(myAppName), 0);
    cls->events[0].handler = (void *)Run;
    RegisterApp(cls, 0);
    RuntimeRun();
}
