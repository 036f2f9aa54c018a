# MemoryBlock in a compiled program.
vexa_add_image(memoryblock_basics SOURCES images/memoryblock_basics.c)

vexa_e2e_cases(
  "memoryblock.basics|vexa|memoryblock_basics|appended|-|memoryblock_basics.txt|"
)
