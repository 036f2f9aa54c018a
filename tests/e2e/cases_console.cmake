# The console application: exit codes from Run and Quit, output line ends,
# the input line rules, DoEvents, pollable objects, unhandled exceptions,
# the version properties and the line trace.
vexa_add_image(console_app SOURCES images/console_app.c)

vexa_e2e_cases(
  "console.run_result_is_exit_code|vexa|console_app|appended|-|console_return.txt|--expect-exit,5,return,5"
  "console.quit_code_wins|vexa|console_app|appended|-|console_quit.txt|--expect-exit,3,quit"
  "console.second_quit_ignored|vexa|console_app|appended|-|console_quit_twice.txt|--expect-exit,3,quit-twice"
  "console.quit_kills_threads|vexa|console_app|appended|-|console_quit_thread.txt|--expect-exit,3,quit-with-thread"
  "console.no_mode_exits_zero|vexa|console_app|appended|-|console_args.txt|--expect-exit,0,one,two words,é"
  "console.print_line_ends|vexa|console_app|appended|-|console_print.txt|print"
  "console.input_lines|vexa|console_app|appended|-|console_input.txt|--stdin-hex,61620d0a6d6e0d6f700a65660d58595a67680a69ff6a006b,input"
  "console.doevents_sleeps|vexa|console_app|appended|-|console_doevents.txt|doevents"
  "console.pollables|vexa|console_app|appended|-|console_poll.txt|poll"
  "console.unhandled_exception|vexa|console_app|appended|-|console_unhandled.txt|--expect-exit,1,--expect-stderr,An exception of class NilObjectException was not handled.,unhandled"
  "console.quit_in_unhandled_exception|vexa|console_app|appended|-|console_unhandled_quit.txt|--expect-exit,4,unhandled-quit"
  "console.version_resource|vexa|console_app|appended|-|console_version.txt|version"
  "console.line_trace|vexa|console_app|appended|-|console_trace.txt|trace"
)

# A service image started from a command prompt: the dispatcher fails at
# once and Run never runs.  (tests/service/ runs it under the service
# control manager.)
vexa_add_image(console_service SOURCES images/console_service.c)
vexa_pack_appended(console_service)
vexa_e2e_cases(
  "console.service_from_prompt|vexa|console_service|appended|-|console_service_prompt.txt"
)
