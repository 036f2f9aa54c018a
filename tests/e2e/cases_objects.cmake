# Object lifetime and type checks driven from compiled code.
vexa_add_image(objects SOURCES images/objects.c)

vexa_e2e_cases(
  "objects.lifetime_and_casts|vexa|objects|appended|-|objects.txt|--expect-exit,1,--expect-stderr,IllegalCastException"
)
