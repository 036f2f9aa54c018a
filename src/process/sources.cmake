# Process-wide state, the two locks, cleanup holders, the runtime error
# report and the index of named entry points.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
)
