# Plugins carried by images as resources: the example plugin embedded and
# used from compiled code; plugins that fail to load or register badly.
set(VEXA_PLUGIN_RESOURCE ${CMAKE_SOURCE_DIR}/tools/vexa_plugin_resource.py)
set(vexa_plugin_res ${CMAKE_CURRENT_BINARY_DIR}/plugin_resources)
file(MAKE_DIRECTORY ${vexa_plugin_res})

# vexa_plugin_blob(OUT TARGET ARGS...): a resource file made from a plugin DLL.
function(vexa_plugin_blob out target)
  add_custom_command(
    OUTPUT ${vexa_plugin_res}/${out}
    COMMAND ${Python3_EXECUTABLE} ${VEXA_PLUGIN_RESOURCE} ${ARGN} ${vexa_plugin_res}/${out}
    DEPENDS ${target} $<TARGET_FILE:${target}> ${VEXA_PLUGIN_RESOURCE}
    COMMENT "Plugin resource ${out}")
endfunction()

vexa_plugin_blob(counter.vxpl counter_plugin embedded --name Counter $<TARGET_FILE:counter_plugin>)
vexa_add_image(plugins_counter SOURCES images/plugins_counter.c
  LINK_ARGS --resource VXPl:128:${vexa_plugin_res}/counter.vxpl
  DEPENDS ${vexa_plugin_res}/counter.vxpl)

# In resource order: a path that does not exist (skipped), the errors
# plugin by path, the version 1 and 2 plugins embedded, a DLL without
# VEXAPluginMain, a truncated DLL and a name length past the resource's end.
vexa_plugin_blob(missing.vxpx counter_plugin path ${CMAKE_CURRENT_BINARY_DIR}/no/such/plugin.dll)
vexa_plugin_blob(errors.vxpx errors_plugin path $<TARGET_FILE:errors_plugin>)
vexa_plugin_blob(version1.vxpl version1_plugin embedded --name version1 $<TARGET_FILE:version1_plugin>)
vexa_plugin_blob(version2.vxpl version2_plugin embedded --name version2 $<TARGET_FILE:version2_plugin>)
vexa_plugin_blob(nomain.vxpl no_main_plugin embedded --name NoMain $<TARGET_FILE:no_main_plugin>)
vexa_plugin_blob(truncated.vxpl counter_plugin embedded --name Truncated --truncate 1000
                 $<TARGET_FILE:counter_plugin>)
vexa_plugin_blob(badlength.vxpl counter_plugin embedded --name Short --name-length 250 --truncate 10
                 $<TARGET_FILE:counter_plugin>)
set(vexa_error_blobs missing.vxpx errors.vxpx version1.vxpl version2.vxpl nomain.vxpl truncated.vxpl badlength.vxpl)
set(vexa_error_link)
set(vexa_error_deps)
set(id 128)
foreach(blob IN LISTS vexa_error_blobs)
  get_filename_component(ext ${blob} EXT)
  if(ext STREQUAL ".vxpx")
    set(type VXPx)
  else()
    set(type VXPl)
  endif()
  list(APPEND vexa_error_link --resource ${type}:${id}:${vexa_plugin_res}/${blob})
  list(APPEND vexa_error_deps ${vexa_plugin_res}/${blob})
  math(EXPR id "${id} + 1")
endforeach()
vexa_add_image(plugins_errors SOURCES images/plugins_errors.c LINK_ARGS ${vexa_error_link}
  DEPENDS ${vexa_error_deps})

vexa_e2e_cases(
  "plugins.counter_class_module_task|vexa|plugins_counter|appended|-|plugins_counter.txt|"
  "plugins.load_and_registration_errors|vexa|plugins_errors|appended|-|plugins_errors.txt|"
)

# OLE for plugins: set up before the main entry of a plugin whose imports
# bind COM, after the main entry of one that loads it itself, not at all
# (nor the window module) when no plugin touches COM.
vexa_plugin_blob(com.vxpx com_plugin path $<TARGET_FILE:com_plugin>)
vexa_plugin_blob(com_dynamic.vxpx com_dynamic_plugin path $<TARGET_FILE:com_dynamic_plugin>)
vexa_add_image(plugins_com_static SOURCES images/plugins_com.c
  LINK_ARGS --resource VXPx:128:${vexa_plugin_res}/com.vxpx DEPENDS ${vexa_plugin_res}/com.vxpx)
target_compile_definitions(plugins_com_static_code PRIVATE COM_PLUGIN="com_plugin.dll")
vexa_add_image(plugins_com_dynamic SOURCES images/plugins_com.c
  LINK_ARGS --resource VXPx:128:${vexa_plugin_res}/com_dynamic.vxpx DEPENDS ${vexa_plugin_res}/com_dynamic.vxpx)
target_compile_definitions(plugins_com_dynamic_code PRIVATE COM_PLUGIN="com_dynamic_plugin.dll")
vexa_add_image(plugins_com_none SOURCES images/plugins_com.c
  LINK_ARGS --resource VXPl:128:${vexa_plugin_res}/counter.vxpl DEPENDS ${vexa_plugin_res}/counter.vxpl)
vexa_e2e_cases(
  "plugins.ole_for_com_plugin|vexa|plugins_com_static|appended|-|plugins_com_static.txt|"
  "plugins.ole_for_plugin_loading_com|vexa|plugins_com_dynamic|appended|-|plugins_com_dynamic.txt|"
  "plugins.no_ole_without_com|vexa|plugins_com_none|appended|-|plugins_com_none.txt|"
)

# The SQLite engine plugin embedded: a file database made, filled and read.
vexa_plugin_blob(sqlite.vxpl vexa_sqlite embedded --name vexa_sqlite $<TARGET_FILE:vexa_sqlite>)
vexa_add_image(database_sqlite SOURCES images/database_sqlite.c
  LINK_ARGS --resource VXPl:128:${vexa_plugin_res}/sqlite.vxpl
  DEPENDS ${vexa_plugin_res}/sqlite.vxpl)
vexa_e2e_cases(
  "database.sqlite_plugin|vexa|database_sqlite|appended|-|database_sqlite.txt|"
)

# The record-changing differential: random InsertRecord / Edit + Update /
# DeleteRecord sequences through the runtime and the same changes through
# the host's Python sqlite3, every row compared (records_differential.py).
vexa_add_image(database_records SOURCES images/database_records.c
  LINK_ARGS --resource VXPl:128:${vexa_plugin_res}/sqlite.vxpl
  DEPENDS ${vexa_plugin_res}/sqlite.vxpl)
add_test(NAME e2e.database.records_differential
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/records_differential.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --image ${CMAKE_CURRENT_BINARY_DIR}/database_records.img)
set_tests_properties(e2e.database.records_differential PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
