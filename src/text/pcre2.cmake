# PCRE2 (8-bit, Unicode, no JIT) as a static library linked into the
# runtime for the RegEx class, and into the benchmark's baseline.  Its
# sources are not in the tree: scripts/setup.sh fetches them, pinned, into
# this cache folder.
if(DEFINED ENV{VEXA_PCRE2_DIR})
  set(vexa_pcre2_default $ENV{VEXA_PCRE2_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(vexa_pcre2_default $ENV{XDG_CACHE_HOME}/vexa/pcre2-10.42)
else()
  set(vexa_pcre2_default $ENV{HOME}/.cache/vexa/pcre2-10.42)
endif()
set(VEXA_PCRE2_DIR ${vexa_pcre2_default} CACHE PATH "Folder holding PCRE2's src/ and LICENCE")
if(NOT EXISTS ${VEXA_PCRE2_DIR}/src/pcre2_compile.c)
  message(FATAL_ERROR "No PCRE2 sources in ${VEXA_PCRE2_DIR}: run scripts/setup.sh")
endif()

set(vexa_pcre2_gen ${CMAKE_BINARY_DIR}/pcre2)
configure_file(${VEXA_PCRE2_DIR}/src/pcre2.h.generic ${vexa_pcre2_gen}/pcre2.h COPYONLY)
configure_file(${VEXA_PCRE2_DIR}/src/config.h.generic ${vexa_pcre2_gen}/config.h COPYONLY)
configure_file(${VEXA_PCRE2_DIR}/src/pcre2_chartables.c.dist ${vexa_pcre2_gen}/pcre2_chartables.c COPYONLY)
set(vexa_pcre2_sources ${vexa_pcre2_gen}/pcre2_chartables.c)
foreach(part auto_possess compile config context convert dfa_match error extuni find_bracket
             jit_compile maketables match match_data newline ord2utf pattern_info script_run
             serialize string_utils study substitute substring tables ucd valid_utf xclass)
  list(APPEND vexa_pcre2_sources ${VEXA_PCRE2_DIR}/src/pcre2_${part}.c)
endforeach()
add_library(vexa_pcre2 STATIC ${vexa_pcre2_sources})
# Its header and settings reach only the sources that call it (regex.cpp
# defines the code unit width and the static linkage itself), so that the
# rest of the runtime compiles exactly as before.
target_include_directories(vexa_pcre2 PRIVATE ${VEXA_PCRE2_DIR}/src ${vexa_pcre2_gen})
target_compile_definitions(vexa_pcre2 PRIVATE HAVE_CONFIG_H SUPPORT_UNICODE HAVE_MEMMOVE
                           PCRE2_CODE_UNIT_WIDTH=8 PCRE2_STATIC)
target_compile_options(vexa_pcre2 PRIVATE -O2 -w)
set(VEXA_PCRE2_INCLUDE ${vexa_pcre2_gen})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/text/regex.cpp PROPERTIES
                            INCLUDE_DIRECTORIES ${vexa_pcre2_gen})
target_link_libraries(vexacore PUBLIC vexa_pcre2)
