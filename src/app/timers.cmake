# Timers and background tasks.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_task.cpp
)
