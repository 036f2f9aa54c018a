# The database classes and the runtime's SELECT engine.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_exec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_sort.cpp
)
# The value rules: one comparison, one number reader, one LIKE, linked by
# the runtime and by the CSV engine plugin (plugins/csv) alike.  It uses no
# runtime object, only the SDK's type codes.
add_library(vexa_sql_values STATIC ${CMAKE_CURRENT_LIST_DIR}/sql_values.cpp)
target_include_directories(vexa_sql_values PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/sdk)
target_compile_options(vexa_sql_values PRIVATE ${VEXA_WARNINGS})
target_link_libraries(vexacore PUBLIC vexa_sql_values)
