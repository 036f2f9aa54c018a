# The MemoryBlock class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/memoryblock.cpp
)
