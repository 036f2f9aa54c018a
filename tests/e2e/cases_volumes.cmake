# Virtual volumes in a compiled program; the volume file is made in the
# run's folder in the build tree, which is removed afterwards.
vexa_add_image(volume_items SOURCES images/volume_items.c)

vexa_e2e_cases(
  "volumes.items|vexa|volume_items|appended|-|volume_items.txt|--scratch-parent,${CMAKE_CURRENT_BINARY_DIR}"
)
