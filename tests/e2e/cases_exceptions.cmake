# Exceptions raised by the runtime and by compiled code, handled in compiled
# callers or reported as unhandled.
vexa_add_image(exceptions SOURCES images/exceptions.c)
vexa_add_image(exceptions_end SOURCES images/exceptions_end.c)

vexa_e2e_cases(
  "exceptions.handlers_and_report|vexa|exceptions|appended|-|exceptions.txt|--expect-exit,1"
  "exceptions.end_is_silent|vexa|exceptions_end|appended|-|exceptions_end.txt|--expect-exit,1"
)
