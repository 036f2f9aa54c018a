target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vstring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_japanese.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/case_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_strings.cpp
)
