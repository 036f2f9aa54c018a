# Object lifetime, type checks, weak references, delegates and the
# debugger's object enumeration.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_type_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weak_references.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_delegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_objects.cpp
)
