# Date in a compiled program.
vexa_add_image(date_basics SOURCES images/date_basics.c)

vexa_e2e_cases(
  "date.basics|vexa|date_basics|appended|-|date_basics.txt|"
)
