# The socket core, TCPSocket and ServerSocket, UDPSocket, IPCSocket.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/byte_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comms_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc_socket.cpp
)
