# Windows registry, event log, environment and network-state calls for the
# System module and RegistryItem.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_system.cpp
)
