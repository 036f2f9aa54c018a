# The TextEncoding and TextConverter classes over the strings' encodings core.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encoding_classes.cpp
)
