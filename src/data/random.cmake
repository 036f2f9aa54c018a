# The Random class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/random.cpp
)
