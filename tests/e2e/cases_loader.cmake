# Image forms, binding of every import kind, and damaged images.  Every
# damaged image gets the same report on standard output; the reason it was
# refused follows on standard error, and each case checks its own; the exit
# code is 1.
vexa_add_image(binding SOURCES images/binding.c)
vexa_add_image(form_A SOURCES images/form_A.c
  LINK_ARGS --options-text "form options" --resource TEXT:128:${CMAKE_CURRENT_SOURCE_DIR}/images/form_A.c)
vexa_add_image(form_B SOURCES images/form_B.c)

# A test-only runtime that carries form_A as its "LOADER" resource.
set(VEXA_LOADER_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/form_A.img)
configure_file(loader_form.rc.in ${CMAKE_CURRENT_BINARY_DIR}/loader_form.rc @ONLY)
add_executable(vexa_loader_form ${CMAKE_SOURCE_DIR}/src/startup/main.cpp
               ${CMAKE_CURRENT_BINARY_DIR}/loader_form.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/loader_form.rc PROPERTIES
                            OBJECT_DEPENDS ${VEXA_LOADER_IMAGE})
add_dependencies(vexa_loader_form form_A_img)
target_link_libraries(vexa_loader_form PRIVATE vexacore)
target_link_options(vexa_loader_form PRIVATE ${VEXA_STATIC_LINK})

vexa_e2e_cases(
  "binding.appended|vexa|binding|appended|-|binding.txt|"
  "binding.loose|vexa|binding|loose|-|binding.txt|"
  "form.appended|vexa|form_A|appended|-|image_A.txt|"
  "form.loose|vexa|form_A|loose|-|image_A.txt|"
  "form.loader_resource|vexa_loader_form|-|plain|-|image_A.txt|"
  "form.loader_wins_over_locator|vexa_loader_form|form_B|appended|-|image_A.txt|"
  "form.locator_pick_selects_loose|vexa|form_A|appended|locator-pick|image_B.txt|--loose-image,form_B"
  "form.marker_found_from_end|vexa|form_A|appended|offset-wrong|image_A.txt|"
  "damage.unknown_import_kinds|vexa|form_A|appended|unknown-import-kinds|image_A.txt|"
  "damage.unknown_option_kind|vexa|form_A|appended|unknown-option-kind|option_kind.txt|"
  "corrupt.truncated_file|vexa|form_A|appended|truncate-file|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: the container ends inside the resources segment"
  "corrupt.truncated_in_header|vexa|form_A|appended|truncate-in-header|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: the container ends inside the code length"
  "corrupt.marker_destroyed|vexa|form_A|appended|marker-destroyed|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: no image marker at the image offset nor at the end of the file"
  "corrupt.offset_and_length_wrong|vexa|form_A|appended|offset-and-length-wrong|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: no image marker at the image offset nor at the end of the file"
  "corrupt.code_length_huge|vexa|form_A|appended|code-length-huge|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: the container ends inside the code segment"
  "corrupt.import_site_beyond_code|vexa|form_A|appended|import-site-beyond-code|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: a fixup chain leaves the code segment"
  "corrupt.import_chain_loop|vexa|form_A|appended|import-chain-loop|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: a fixup chain runs in a loop"
  "corrupt.import_record_cut_short|vexa|form_A|appended|import-record-cut-short|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: an import record runs past the end of the import stream"
  "corrupt.symbols_count_huge|vexa|form_A|appended|symbols-count-huge|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: the symbol table holds fewer entries than its count"
  "corrupt.resource_overrun|vexa|form_A|appended|resource-overrun|corrupt.txt|--expect-exit,1,--expect-stderr,Executable is corrupt: a resource record runs past the end of the resource segment"
)


# The runtime on its own: a usage line naming its version and a failing exit
# code (a script must see that nothing ran); --version answers and succeeds.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/expected_version.txt
     CONTENT "Vexa runtime ${PROJECT_VERSION}\n")
add_test(NAME e2e.form.no_image
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_case.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --form plain --expect ${CMAKE_CURRENT_SOURCE_DIR}/expected/empty.txt
                 --expect-exit 2 "--expect-stderr=No application image")
add_test(NAME e2e.form.no_image_usage
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_case.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --form plain --expect ${CMAKE_CURRENT_SOURCE_DIR}/expected/empty.txt
                 --expect-exit 2 "--expect-stderr=Vexa runtime ${PROJECT_VERSION}. Usage:" -- other)
add_test(NAME e2e.form.version
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_case.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --form plain --expect ${CMAKE_CURRENT_BINARY_DIR}/expected_version.txt
                 -- --version)
set_tests_properties(e2e.form.no_image e2e.form.no_image_usage e2e.form.version PROPERTIES
                     FIXTURES_REQUIRED wine TIMEOUT 180)
