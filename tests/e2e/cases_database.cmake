# The database classes and the runtime's SELECT engine in a compiled program.
vexa_add_image(database_select SOURCES images/database_select.c)

vexa_e2e_cases(
  "database.select|vexa|database_select|appended|-|database_select.txt|"
)
