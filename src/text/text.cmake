# The JSONItem and RegEx classes.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/json_doc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regex.cpp
)
