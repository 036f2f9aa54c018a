# Numbers to text and back, formatted by a compiled program.  Format and CDbl
# read the user locale of the Wine prefix, which the Wine wrapper pins to
# C.UTF-8 (English separators); the image prints the separators it sees
# first.  The second case runs the locale part under German on purpose.
vexa_add_image(numtext_numbers SOURCES images/numtext_numbers.c)

vexa_e2e_cases(
  "numtext.numbers|vexa|numtext_numbers|appended|-|numtext_numbers.txt|"
  "numtext.german_locale|vexa|numtext_numbers|appended|-|numtext_locale_de.txt|locale"
)
# Wine keeps the user locale's settings in the prefix's registry, and a
# process started under another locale rewrites them there: the German run
# must not overlap anything else (processes started after it put their own
# locale back before reading).
set_tests_properties(e2e.numtext.german_locale PROPERTIES
  ENVIRONMENT VEXA_WINE_LOCALE=de_DE.UTF-8 RUN_SERIAL TRUE)
