# Strings built, joined, compared and converted through the entry points.
vexa_add_image(strings SOURCES images/strings.c)

vexa_e2e_cases(
  "strings.entry_points|vexa|strings|appended|-|strings.txt|"
)
