# The stream classes in a compiled program; the run's folder is made in
# the build tree and removed afterwards.
vexa_add_image(streams_files SOURCES images/streams_files.c)

vexa_e2e_cases(
  "streams.files|vexa|streams_files|appended|-|streams_files.txt|--scratch-parent,${CMAKE_CURRENT_BINARY_DIR}"
)
