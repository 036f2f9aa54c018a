# The Date class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/date.cpp
)
