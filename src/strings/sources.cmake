# Strings: the reference-counted records and their blocks, joins and cuts,
# comparison, wide strings, the case table, and the encodings core
# (codes, conversion through the platform, the per-encoding character tables).
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/string_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_case_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_wide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_char_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding_japanese.cpp
)
