# Numbers to text and back, formatted by a compiled program.  Format and CDbl
# read the user locale of the Wine prefix (English unless the host's locale
# says otherwise); the image prints the separators it sees first.
vexa_add_image(numtext_numbers SOURCES images/numtext_numbers.c)

vexa_e2e_cases(
  "numtext.numbers|vexa|numtext_numbers|appended|-|numtext_numbers.txt|"
)
