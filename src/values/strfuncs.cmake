# The string function library: cutting, searching, fields, case, trimming,
# escapes, and the table of the language's global functions.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/strfunc_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strfunc_cut_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strfunc_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strfunc_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_functions.cpp
)
