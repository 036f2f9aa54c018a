# Variant arithmetic, comparison and text in a compiled program.
vexa_add_image(variants_arith SOURCES images/variants_arith.c)

vexa_e2e_cases(
  "variants.arithmetic|vexa|variants_arith|appended|-|variants_arith.txt|"
)
