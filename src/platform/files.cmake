# Windows file-system calls for FolderItem.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_files.cpp
)
target_link_libraries(vexacore PUBLIC shell32 advapi32)
