# IPCSocket over real Winsock on 127.0.0.1: a pair meeting by name in two
# processes ("ABC" and "abc" share a port), and the failures in one.
vexa_add_image(sockets_ipc SOURCES images/sockets_ipc.c)
vexa_e2e_cases(
  "sockets_ipc.alone|vexa|sockets_ipc|appended|-|sockets_ipc_alone.txt|alone"
  "sockets_ipc.two_processes|vexa|sockets_ipc|appended|-|sockets_ipc_two_processes.txt|two-processes"
)
