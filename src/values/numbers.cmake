# Numbers to text and text to numbers: Str, Hex/Oct/Bin, Currency, Val,
# CDbl, CLong and Format.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_helpers.cpp
)
