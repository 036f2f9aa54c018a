# Code-page lead bytes and locale ordering for the string functions.
target_sources(vexacore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_text.cpp)
