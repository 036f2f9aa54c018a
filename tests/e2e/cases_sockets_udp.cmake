# UDPSocket and Datagram over real Winsock on 127.0.0.1; every socket binds
# port 0, so cases running side by side never share a port.
vexa_add_image(sockets_udp SOURCES images/sockets_udp.c)
vexa_e2e_cases(
  "sockets_udp.unbound|vexa|sockets_udp|appended|-|sockets_udp_unbound.txt|unbound"
  "sockets_udp.exchange|vexa|sockets_udp|appended|-|sockets_udp_exchange.txt|exchange"
  "sockets_udp.errors|vexa|sockets_udp|appended|-|sockets_udp_errors.txt|errors"
  "sockets_udp.broadcast|vexa|sockets_udp|appended|-|sockets_udp_broadcast.txt|broadcast"
)
