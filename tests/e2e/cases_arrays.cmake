# Arrays created and driven through their operations tables from compiled code.
vexa_add_image(arrays SOURCES images/arrays.c)

vexa_e2e_cases(
  "arrays.tables|vexa|arrays|appended|-|arrays.txt|"
)
