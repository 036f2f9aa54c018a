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

# The csvquery example on its sample folder: a join printed as a table, and
# a query that fails, printed as its error code and message.
set(vexa_csvquery_img ${CMAKE_BINARY_DIR}/examples/csvquery.img)
set(vexa_csvquery_sample ${CMAKE_SOURCE_DIR}/examples/csvquery/sample)
add_test(NAME e2e.example.csvquery_table
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_case.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --form appended --image ${vexa_csvquery_img}
                 --expect ${CMAKE_CURRENT_SOURCE_DIR}/expected/csvquery_table.txt --
                 ${vexa_csvquery_sample}
                 "SELECT authors.name, books.title, books.year, books.rating FROM authors, books WHERE authors.id = books.author AND books.year < 1980 ORDER BY books.year")
add_test(NAME e2e.example.csvquery_error
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_case.py --wine ${VEXA_WINE}
                 --runtime $<TARGET_FILE:vexa> --form appended --image ${vexa_csvquery_img}
                 --expect ${CMAKE_CURRENT_SOURCE_DIR}/expected/csvquery_error.txt --expect-exit 1 --
                 ${vexa_csvquery_sample} "SELECT title FROM novels")
set_tests_properties(e2e.example.csvquery_table e2e.example.csvquery_error
                     PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180)
