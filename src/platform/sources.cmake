target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_imports.cpp
)
