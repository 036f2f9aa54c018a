# The Serial class over the platform's serial devices.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
)
