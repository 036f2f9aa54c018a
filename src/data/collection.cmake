# The Collection class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/collection.cpp
)
