# Random and _Blowfish in a compiled program.
vexa_add_image(cipher_classes SOURCES images/cipher_classes.c)

vexa_e2e_cases(
  "cipher.classes|vexa|cipher_classes|appended|-|cipher_classes.txt|"
)
