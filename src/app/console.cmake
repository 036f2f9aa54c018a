# Console and service applications, the event loop and the standard streams.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/console_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_app.cpp
)
