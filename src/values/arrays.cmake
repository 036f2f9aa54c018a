# Arrays: creation, the operations tables, shape changes and sorting.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arrays_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arrays_tables.cpp
)
