# Plugins: loading, registration, plugin classes and the VEXA callbacks.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/plugin_declaration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_callbacks.cpp
)
# VEXAGetRuntimeVersion: major * 10000 + minor * 100 + patch.
math(EXPR VEXA_RUNTIME_VERSION_NUMBER
     "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/plugin_callbacks.cpp PROPERTIES COMPILE_DEFINITIONS
  VEXA_RUNTIME_VERSION_NUMBER=${VEXA_RUNTIME_VERSION_NUMBER})
