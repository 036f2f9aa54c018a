# Programs that use plugin DLLs built by this tree, carried with
# `vexac --plugin DLL` (which reads NAME.declarations.json beside the DLL).
set(VEXA_LANG_PLUGIN_CASES ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
set(vexa_counter_plugin --vexac-arg=--plugin=$<TARGET_FILE:counter_plugin>)

# vexa_lang_plugin(NAME run_lang.py options... SOURCE arguments...)
function(vexa_lang_plugin name)
  add_test(NAME lang.plugin.${name}
           COMMAND ${VEXA_LANG_RUN} run --vexac ${VEXA_VEXAC} --runtime $<TARGET_FILE:vexa>
                   --wine ${VEXA_WINE} --scratch ${CMAKE_CURRENT_BINARY_DIR}/plugin/${name} ${ARGN})
  set_tests_properties(lang.plugin.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

# Every kind of member of the example plugin, and a class of the program
# inheriting the plugin's class.
vexa_lang_plugin(counter ${vexa_counter_plugin} ${VEXA_LANG_PLUGIN_CASES}/counter.vxb)
# Both database engines in one program; MaxFieldBytes set from the language
# is the limit the CSV engine applies.
vexa_lang_plugin(databases
  --vexac-arg=--plugin=$<TARGET_FILE:vexa_csv> --vexac-arg=--plugin=$<TARGET_FILE:vexa_sqlite>
  --expect ${VEXA_LANG_PLUGIN_CASES}/databases.out
  ${VEXA_LANG_PLUGIN_CASES}/databases.vxb ${CMAKE_SOURCE_DIR}/examples/csvquery/sample)
# Members the declarations name but the DLL lacks: reported once each, a
# call raises FunctionNotFoundException.
vexa_lang_plugin(missing_member ${vexa_counter_plugin}
  --vexac-arg=--declarations=${VEXA_LANG_PLUGIN_CASES}/missing_member.declarations.json
  "--expect-stderr=vexa: plugin counter has no Counter.Reset"
  ${VEXA_LANG_PLUGIN_CASES}/missing_member.vxb)
# Classes and modules no carried plugin provides: no start, exit code 1.
vexa_lang_plugin(missing_class ${vexa_counter_plugin}
  --vexac-arg=--declarations=${VEXA_LANG_PLUGIN_CASES}/missing_class.declarations.json
  --expect ${VEXA_LANG_PLUGIN_CASES}/missing_class.out --expect-exit 1
  "--expect-stderr=vexa: this program needs the plugin class Ghost, which none of its plugins provides"
  ${VEXA_LANG_PLUGIN_CASES}/missing_class.vxb)
# A plugin named by a path where there is none: said at start-up.
set(vexa_gone_plugin ${CMAKE_CURRENT_BINARY_DIR}/plugin/gone.vxpx)
add_custom_command(OUTPUT ${vexa_gone_plugin}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/vexa_plugin_resource.py path "nowhere\\gone.dll"
          ${vexa_gone_plugin}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/vexa_plugin_resource.py)
add_custom_target(vexa_lang_plugin_resources ALL DEPENDS ${vexa_gone_plugin})
vexa_lang_plugin(not_loaded --vexac-arg=--resource=VXPx:128:${vexa_gone_plugin}
  --vexac-arg=--declarations=${CMAKE_SOURCE_DIR}/plugins/example/counter.declarations.json
  --vexac-arg=--declarations=${VEXA_LANG_PLUGIN_CASES}/missing_class.declarations.json
  --expect ${VEXA_LANG_PLUGIN_CASES}/missing_class.out --expect-exit 1
  "--expect-stderr=gone.dll was not loaded: "
  ${VEXA_LANG_PLUGIN_CASES}/missing_class.vxb)

# A relative plugin path is the executable's neighbour; embedded plugins'
# temporary copies do not outlive the program.  Serial: it counts the
# copies in the prefix's temporary folder.
add_test(NAME lang.plugin.files
         COMMAND ${Python3_EXECUTABLE} ${VEXA_LANG_PLUGIN_CASES}/plugin_files.py --vexac ${VEXA_VEXAC}
                 --runtime $<TARGET_FILE:vexa> --wine ${VEXA_WINE} --plugin $<TARGET_FILE:counter_plugin>
                 --scratch ${CMAKE_CURRENT_BINARY_DIR}/plugin/files)
set_tests_properties(lang.plugin.files PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 RUN_SERIAL TRUE)

# Declarations whose data_size is not the plugin's: a class of the program
# laid out after it would overlap the plugin's data, so no start.
vexa_lang_plugin(size_mismatch ${vexa_counter_plugin}
  --vexac-arg=--declarations=${VEXA_LANG_PLUGIN_CASES}/size_mismatch.declarations.json
  --expect ${VEXA_LANG_PLUGIN_CASES}/missing_class.out --expect-exit 1
  "--expect-stderr=vexa: plugin class Counter has instances of 48 bytes, but the program was compiled for 32"
  ${VEXA_LANG_PLUGIN_CASES}/size_mismatch.vxb)
