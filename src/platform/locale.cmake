# The user locale's number separators (Format, CDbl, CStr).
target_sources(vexacore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_locale.cpp)
