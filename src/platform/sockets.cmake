target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_sockets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_socket_notices.cpp
)
