# The FolderItem class.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/folderitem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folderitem_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folderitem_shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folderitem_virtual.cpp
)
