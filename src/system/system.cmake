# RegistryItem and the System and Network modules.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/registry_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_module.cpp
)
