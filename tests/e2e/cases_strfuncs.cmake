# The string functions called by an image through the real runtime.
vexa_add_image(strfuncs_text SOURCES images/strfuncs_text.c)

vexa_e2e_cases(
  "strfuncs.text|vexa|strfuncs_text|appended|-|strfuncs_text.txt|"
)
