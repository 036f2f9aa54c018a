# Cooperative threads, their scheduler and synchronisation objects.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync.cpp
)
