# The database classes and the runtime's SELECT engine.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_exec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_sort.cpp
)
