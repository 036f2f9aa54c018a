/* vexa_sockets.h - SocketCore, TCPSocket, ServerSocket, UDPSocket with
 * Datagram, and IPCSocket.
 * Included by vexa.h inside its extern "C" block; include vexa.h, not this.
 *
 * Sockets never block and never raise for network failures: a program
 * keeps them going with RuntimeDoEvents (or Poll, Flush) and learns of
 * failures through the Error event and LastErrorCode:
 *   102  the connection was lost (peer closed or reset, Disconnect)
 *   103  no connection (refused, unreachable, the address does not resolve)
 *   105  address in use, 107 permission denied, 108 no buffer space
 * other codes are the Winsock error minus 10,000.
 *
 * Events, installed by name (RuntimeInstallInstanceEventHandler) or in a
 * subclass's slots:
 *   SocketCore:   DataAvailable(self), Error(self),
 *                 SendComplete(self, int32_t userAborted)
 *   TCPSocket:    Connected(self),
 *                 SendProgress(self, int32_t bytesSent, int32_t bytesLeft)
 *                 -> nonzero aborts the rest of the send
 *   ServerSocket: AddSocket(self) -> a new TCPSocket for the pool,
 *                 Error(self, int32_t errorCode)
 * Property accessors take (object, 0) and (object, 0, value), as the
 * class tables call them. */
#ifndef VEXA_SDK_SOCKETS_H
#define VEXA_SDK_SOCKETS_H

/* SocketCore (the base of TCPSocket) */
void RuntimeSocketConstructor(VexaObject *socket);
void RuntimeSocketDestructor(VexaObject *socket);
/* The locally bound port while the socket has one, else the stored value. */
int32_t SocketPortGetter(VexaObject *socket, uint32_t offset);
void SocketPortSetter(VexaObject *socket, uint32_t offset, int32_t port);
/* Dotted address of the NetworkInterface (its IPAddress property), else
 * of the machine's default interface. */
VexaString *socketLocalAddressGetter(VexaObject *socket, uint32_t offset);
/* Also ReadError and WriteError. */
int32_t socketLastErrorCode(VexaObject *socket);
int32_t SocketIsConnected(VexaObject *socket, uint32_t offset);
/* The Winsock handle, -1 when none. */
int32_t SocketGetHandle(VexaObject *socket, uint32_t offset);
/* Connects to Address:Port ("localhost" in any case is 127.0.0.1). */
void SocketConnect(VexaObject *socket);
void socketClose(VexaObject *socket);
void socketPoll(VexaObject *socket);
void SocketPurge(VexaObject *socket);

/* TCPSocket */
VexaString *socketRemoteAddressGetter(VexaObject *socket, uint32_t offset);
int32_t SocketBytesAvailable(VexaObject *socket, uint32_t offset);
int32_t TCPSocketBytesLeftToSend(VexaObject *socket, uint32_t offset);
/* Waits for one incoming connection on Port. */
void SocketListen(VexaObject *socket);
/* encoding: a TextEncoding object, or null for the unknown encoding. */
VexaString *socketRead(VexaObject *socket, int32_t byteCount, VexaObject *encoding);
VexaString *SocketReadAll(VexaObject *socket, VexaObject *encoding);
VexaString *socketLookahead(VexaObject *socket, VexaObject *encoding);
void SocketWrite(VexaObject *socket, VexaString *data);
/* On a connected socket: closes it and raises Error with 102 at once. */
void SocketDisconnect(VexaObject *socket);
int32_t TCPSocketEof(VexaObject *socket);
/* Polls until everything is sent, an error occurs or the socket has no
 * connection left. */
void TCPSocketFlush(VexaObject *socket);

/* ServerSocket */
void RuntimeServerSocketConstructor(VexaObject *server);
void RuntimeServerSocketDestructor(VexaObject *server);
int32_t ServerSocketPortGetter(VexaObject *server, uint32_t offset);
void ServerSocketPortSetter(VexaObject *server, uint32_t offset, int32_t port);
/* Values below 1 are stored as 1. */
void ServerSocketSetMinSockets(VexaObject *server, uint32_t offset, int32_t count);
void ServerSocketSetMaxSockets(VexaObject *server, uint32_t offset, int32_t count);
int32_t serverSocketIsListening(VexaObject *server, uint32_t offset);
/* Listens on Port and fills the pool: AddSocket is raised
 * MinimumSocketsAvailable + 10 times (NilObjectException when it gives nil). */
void ServerSocketListen(VexaObject *server);
/* StopListening */
void ServerSocketClose(VexaObject *server);
/* A new array of the sockets currently handed a connection. */
VexaObject *ServerSocketGetActiveSockets(VexaObject *server);

/* For plugins: encodings are codes here; socketGetEvents returns the
 * events raised since the last call (1 Connected, 2 Error,
 * 4 DataAvailable, 8 SendComplete, 0x10 hand-off, 0x20 SendProgress) and
 * clears them. */
void socketDirectConnect(VexaObject *socket, VexaString *address, int32_t port);
void pluginSocketListen(VexaObject *socket);
VexaString *pluginSocketRead(VexaObject *socket, int32_t byteCount, uint32_t encoding);
VexaString *pluginSocketReadAll(VexaObject *socket, uint32_t encoding);
VexaString *pluginSocketLookahead(VexaObject *socket, uint32_t encoding);
uint32_t socketGetEvents(VexaObject *socket);

/* A new TCPSocket over a C runtime file descriptor, marked connected and
 * not polled; the descriptor is never closed by the socket.  Behind the
 * standard streams' conversion to a socket (RuntimeStdInputAsSocket,
 * RuntimeStdOutputAsSocket).  Null for a negative descriptor. */
VexaObject *TCPSocketFromDescriptor(int32_t descriptor);

/* For the debugger: the sockets in the socket list that have an owner,
 * and the n-th of them (from 0, a new reference; null past the end). */
int32_t DebuggerSocketCount(void);
VexaObject *DebuggerSocketLookup(int32_t index);

/* UDPSocket (a SocketCore: SocketConnect binds it to Port, SocketPurge
 * drops the received datagrams) and Datagram (Address, Data, Port).
 * Events are SocketCore's: DataAvailable, Error, SendComplete(0); at most
 * one is raised per poll, in that order of priority.  UDP codes besides
 * the ones above: 100 no sockets (or no datagram socket could be made),
 * 106 the socket is not bound; 107 also for an address not available. */
void RuntimeDatagramFinalizer(VexaObject *datagram);
void RuntimeUDPSocketConstructor(VexaObject *socket);
void RuntimeUDPSocketDestructor(VexaObject *socket);
/* RouterHops (time to live) and SendToSelf (multicast loopback); both are
 * applied again at each bind. */
void UDPSocketRouterHops(VexaObject *socket, uint32_t offset, int32_t hops);
void UDPSocketSetLoopback(VexaObject *socket, uint32_t offset, int32_t sendToSelf);
int32_t PacketsAvailableGetter(VexaObject *socket, uint32_t offset);
int32_t UDPSocketPacketsLeftToSend(VexaObject *socket, uint32_t offset);
/* The interface's address with all host bits set. */
VexaString *UDPSocketGetBroadcast(VexaObject *socket, uint32_t offset);
int32_t SocketJoinMulticastGroup(VexaObject *socket, VexaString *group);
void SocketLeaveMulticastGroup(VexaObject *socket, VexaString *group);
/* address is "host" (sent to the socket's Port) or "host:port".  The first
 * write after a poll is sent at once, the rest one per poll. */
void UDPSocketWrite(VexaObject *socket, VexaString *address, VexaString *data);
/* A Datagram whose Port is 0 is sent as UDPSocketWrite sends. */
void UDPSocketWriteDatagram(VexaObject *socket, VexaObject *datagram);
/* The oldest received Datagram (sender's Address and Port), or null. */
VexaObject *UDPReadDatagram(VexaObject *socket);

/* IPCSocket: a TCP connection over 127.0.0.1 whose port comes from Path
 * (names differing only in ASCII letter case meet).  Events: Connected,
 * DataAvailable, Error.  An empty Path reports 106. */
void IPCSocketInitializer(VexaObject *socket);
void IPCSocketFinalizer(VexaObject *socket);
int32_t IPCSocketLastErrorGetter(VexaObject *socket, uint32_t offset);
int32_t IPCSocketIsConnected(VexaObject *socket, uint32_t offset);
int32_t IPCSocketGetHandle(VexaObject *socket, uint32_t offset);
int32_t IPCSocketBytesAvailable(VexaObject *socket, uint32_t offset);
int32_t IPCSocketBytesLeftToSend(VexaObject *socket, uint32_t offset);
void IPCSocketConnect(VexaObject *socket);
void IPCSocketListen(VexaObject *socket);
void IPCSocketClose(VexaObject *socket);
void IPCSocketPoll(VexaObject *socket);
VexaString *IPCSocketRead(VexaObject *socket, int32_t byteCount, VexaObject *encoding);
VexaString *IPCSocketReadAll(VexaObject *socket, VexaObject *encoding);
VexaString *IPCSocketLookahead(VexaObject *socket, VexaObject *encoding);
void IPCSocketWrite(VexaObject *socket, VexaString *data);
int32_t IPCSocketEOF(VexaObject *socket);
void IPCSocketFlush(VexaObject *socket);
/* ReadError and WriteError: whether LastErrorCode is not 0. */
int32_t IPCSocketHadError(VexaObject *socket);

#endif
