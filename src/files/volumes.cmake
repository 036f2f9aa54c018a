# Virtual volumes: the container of blocks and the layer of folders and
# files above it.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/volume_container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_tree.cpp
)
