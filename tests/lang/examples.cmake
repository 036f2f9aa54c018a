# The examples in the language, compiled by vexac and run as a user would.
set(VEXA_LANG_EXAMPLES ${CMAKE_SOURCE_DIR}/examples)
set(VEXA_LANG_EXPECTED ${CMAKE_CURRENT_SOURCE_DIR}/examples)

# vexa_lang_example(NAME run_lang.py options... SOURCE program arguments...)
function(vexa_lang_example name)
  add_test(NAME lang.example.${name}
           COMMAND ${VEXA_LANG_RUN} run --vexac ${VEXA_VEXAC} --runtime $<TARGET_FILE:vexa>
                   --wine ${VEXA_WINE} --scratch ${CMAKE_CURRENT_BINARY_DIR}/example/${name}
                   ${ARGN})
  set_tests_properties(lang.example.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

set(hello ${VEXA_LANG_EXAMPLES}/hello/hello.vxb)
vexa_lang_example(hello_names --expect ${VEXA_LANG_EXPECTED}/hello_names.out --expect-exit 2
  ${hello} Ada "Grace Hopper")
vexa_lang_example(hello_stdin --expect ${VEXA_LANG_EXPECTED}/hello_stdin.out --expect-exit 2
  --stdin ${VEXA_LANG_EXPECTED}/hello_stdin.in ${hello} Ada -)
vexa_lang_example(hello_usage --expect ${VEXA_LANG_EXPECTED}/empty.out --expect-exit 2
  "--expect-stderr=usage: hello NAME..." ${hello})

set(wordfreq ${VEXA_LANG_EXAMPLES}/wordfreq/wordfreq.vxb)
vexa_lang_example(wordfreq_top5 --expect ${VEXA_LANG_EXPECTED}/wordfreq_top5.out
  ${wordfreq} ${VEXA_LANG_EXAMPLES}/wordfreq/sample.txt 5)
vexa_lang_example(wordfreq_default --expect ${VEXA_LANG_EXPECTED}/wordfreq_default.out
  ${wordfreq} ${VEXA_LANG_EXAMPLES}/wordfreq/sample.txt)
vexa_lang_example(wordfreq_missing_file --expect ${VEXA_LANG_EXPECTED}/empty.out --expect-exit 1
  "--expect-stderr=wordfreq: cannot read no-such-file.txt" ${wordfreq} no-such-file.txt)

set(csvquery ${VEXA_LANG_EXAMPLES}/csvquery/csvquery.vxb)
# The plugin DLL and its declarations in one option.
set(csvquery_carries_plugin --vexac-arg=--plugin=$<TARGET_FILE:vexa_csv>)
# The C version's table: Print writes UTF-8 to a pipe under the test
# prefix's UTF-8 locale.
vexa_lang_example(csvquery_table ${csvquery_carries_plugin}
  --expect ${CMAKE_SOURCE_DIR}/tests/e2e/expected/csvquery_table.txt ${csvquery}
  ${VEXA_LANG_EXAMPLES}/csvquery/sample
  "SELECT authors.name, books.title, books.year, books.rating FROM authors, books WHERE authors.id = books.author AND books.year < 1980 ORDER BY books.year")
vexa_lang_example(csvquery_error ${csvquery_carries_plugin}
  --expect ${CMAKE_SOURCE_DIR}/tests/e2e/expected/csvquery_error.txt --expect-exit 1 ${csvquery}
  ${VEXA_LANG_EXAMPLES}/csvquery/sample "SELECT title FROM novels")
vexa_lang_example(csvquery_usage ${csvquery_carries_plugin} --expect ${VEXA_LANG_EXPECTED}/empty.out
  --expect-exit 2 "--expect-stderr=usage: csvquery FOLDER" ${csvquery})

foreach(scenario quit limit)
  add_test(NAME lang.example.echoserver_${scenario}
           COMMAND ${Python3_EXECUTABLE} ${VEXA_LANG_EXPECTED}/echo_client.py --vexac ${VEXA_VEXAC}
                   --runtime $<TARGET_FILE:vexa> --wine ${VEXA_WINE}
                   --scratch ${CMAKE_CURRENT_BINARY_DIR}/example/echoserver_${scenario} ${scenario})
  set_tests_properties(lang.example.echoserver_${scenario} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endforeach()
vexa_lang_example(echoserver_usage --expect ${VEXA_LANG_EXPECTED}/empty.out --expect-exit 2
  "--expect-stderr=usage: echoserver PORT [N]" ${VEXA_LANG_EXAMPLES}/echoserver/echoserver.vxb)
