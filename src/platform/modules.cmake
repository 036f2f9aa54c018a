# Loading plugin DLLs.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_modules.cpp
)
