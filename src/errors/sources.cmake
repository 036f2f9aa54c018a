target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exceptions.cpp
)
