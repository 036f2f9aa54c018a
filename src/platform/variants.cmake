# The locale separators variants read numeric text with.
target_sources(vexacore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_variants.cpp)
