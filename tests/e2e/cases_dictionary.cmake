# A Dictionary used by a compiled program through the runtime's entry points.
vexa_add_image(dictionary_basics SOURCES images/dictionary_basics.c)

vexa_e2e_cases(
  "dictionary.basics|vexa|dictionary_basics|appended|-|dictionary_basics.txt|"
)
