# TCPSocket and ServerSocket over real Winsock on 127.0.0.1, driven by
# DoEvents; the argument names the case.  Every server listens on port 0,
# so cases running side by side never share a port.
vexa_add_image(sockets_tcp SOURCES images/sockets_tcp.c)
vexa_e2e_cases(
  "sockets.conversation|vexa|sockets_tcp|appended|-|sockets_conversation.txt|conversation"
  "sockets.unreachable_addresses|vexa|sockets_tcp|appended|-|sockets_unreachable.txt|unreachable"
  "sockets.big_write_in_pieces|vexa|sockets_tcp|appended|-|sockets_big_write.txt|big-write"
  "sockets.aborted_write|vexa|sockets_tcp|appended|-|sockets_aborted_write.txt|aborted-write"
  "sockets.server_pool|vexa|sockets_tcp|appended|-|sockets_pool.txt|pool"
  "sockets.misbehaving_peers|vexa|sockets_tcp|appended|-|sockets_peers.txt|peers"
  "sockets.reading|vexa|sockets_tcp|appended|-|sockets_reading.txt|reading"
  "sockets.two_processes|vexa|sockets_tcp|appended|-|sockets_two_processes.txt|two-processes"
  "sockets.busy_loop_without_doevents|vexa|sockets_tcp|appended|-|sockets_busy_loop.txt|busy-loop"
  "sockets.soak_nothing_left_behind|vexa|sockets_tcp|appended|-|sockets_soak.txt|soak"
  "sockets.peer_floods_without_reading|vexa|sockets_tcp|appended|-|sockets_flood.txt|flood"
  "sockets.flush_gives_up_on_a_peer_that_reads_nothing|vexa|sockets_tcp|appended|-|sockets_flush_stall.txt|flush-stall"
  "sockets.busy_loop_quit|vexa|sockets_tcp|appended|-|sockets_busy_loop_quit.txt|busy-loop-quit,--expect-exit,7"
)
