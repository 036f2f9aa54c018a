# Variants and boxed values: the box classes, unboxing through the class,
# the operators, and the text forms of variants.
target_sources(vexacore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/variant_boxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant_text.cpp
)
