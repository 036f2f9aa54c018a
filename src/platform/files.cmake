# Windows file-system and shell calls for FolderItem.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_shell.cpp
)
target_link_libraries(vexacore PUBLIC shell32 advapi32 ole32 uuid)
