# The stream classes and their storage mechanisms.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stream_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_binary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_text.cpp
)
