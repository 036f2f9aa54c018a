# The Dictionary class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dictionary.cpp
)
