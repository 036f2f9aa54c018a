# The CSV engine plugin installed by the plugin loader, carried embedded
# and as a path: the same program over CSV files it writes.
vexa_plugin_blob(csv.vxpl vexa_csv embedded --name CSV $<TARGET_FILE:vexa_csv>)
vexa_plugin_blob(csv.vxpx vexa_csv path $<TARGET_FILE:vexa_csv>)
vexa_add_image(plugins_csv_embedded SOURCES images/plugins_csv.c
  LINK_ARGS --resource VXPl:128:${vexa_plugin_res}/csv.vxpl
  DEPENDS ${vexa_plugin_res}/csv.vxpl)
vexa_add_image(plugins_csv_path SOURCES images/plugins_csv.c
  LINK_ARGS --resource VXPx:128:${vexa_plugin_res}/csv.vxpx
  DEPENDS ${vexa_plugin_res}/csv.vxpx)

vexa_e2e_cases(
  "plugins.csv_embedded|vexa|plugins_csv_embedded|appended|-|plugins_csv.txt|"
  "plugins.csv_by_path|vexa|plugins_csv_path|appended|-|plugins_csv.txt|"
)

