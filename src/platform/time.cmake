# Clock readings, the time zone and the locale's date texts (Date).
target_sources(vexacore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_time.cpp)
