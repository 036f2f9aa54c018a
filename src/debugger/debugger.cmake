# The remote debugger: its connection, protocol and entry points.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/debugger_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debugger_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debugger_source.cpp
)
