# Collection in a compiled program.
vexa_add_image(collection_basics SOURCES images/collection_basics.c)

vexa_e2e_cases(
  "collection.basics|vexa|collection_basics|appended|-|collection_basics.txt|"
)
