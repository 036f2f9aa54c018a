# Exceptions: raising with the call-stack record, the handler search over
# marker blocks, GuardedCall, and the built-in exception classes.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/raise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exceptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exception_classes.cpp
)
