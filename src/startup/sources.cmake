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
