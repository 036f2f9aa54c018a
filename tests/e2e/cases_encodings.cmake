# Text encodings, the Encodings module and conversions through the entry points.
vexa_add_image(encodings SOURCES images/encodings.c)

vexa_e2e_cases(
  "encodings.entry_points|vexa|encodings|appended|-|encodings.txt|"
)
