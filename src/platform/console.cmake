# Win32 behind the console and service applications.
target_sources(vexacore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_console.cpp)
