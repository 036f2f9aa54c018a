# Class definitions, the class registry, built-in class descriptors, events,
# mass property setting and the generic accessors.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/class_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intrinsic_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mass_property.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_cursor.cpp
)
