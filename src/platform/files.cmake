# Windows file-system and shell calls for FolderItem.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_shell.cpp
)
# The shell and COM interface identifiers (a static library); the modules
# themselves are bound on first use (platform_imports.h).
target_link_libraries(vexacore PUBLIC uuid)
