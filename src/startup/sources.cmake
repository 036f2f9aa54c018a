# The top floor: the image loader, the static table of entry points, the
# sequence of built-in class registrations and the start-up entry points.
# main.cpp belongs to the executable itself.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_report.cpp
)
# The runtime's own version, for `vexa.exe --version` and the usage line.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/process_entry_points.cpp PROPERTIES
  COMPILE_DEFINITIONS VEXA_RUNTIME_VERSION_TEXT="${PROJECT_VERSION}")
