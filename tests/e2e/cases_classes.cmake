# Class definitions, the class registry, instance events and mass property
# data driven from compiled code.
vexa_add_image(classes SOURCES images/classes.c)

vexa_e2e_cases(
  "classes.registry_and_events|vexa|classes|appended|-|classes.txt|"
)
