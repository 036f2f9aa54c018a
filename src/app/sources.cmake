target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/timer_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unhandled_exception.cpp
)
