# Cooperative threads interleaving at their yields, a killed thread
# unwinding through its own handler, and an exception escaping a thread's
# Run event ending the run (the exit code stays 0, not Run's 7).
vexa_add_image(threads SOURCES images/threads.c)

vexa_e2e_cases(
  "threads.interleave_and_kill|vexa|threads|appended|-|threads.txt"
)

vexa_add_image(threads_unhandled SOURCES images/threads_unhandled.c)
vexa_e2e_cases(
  "threads.exception_escaping_run_ends_run|vexa|threads_unhandled|appended|-|threads_unhandled.txt|--expect-exit,1,--expect-stderr,An exception of class NilObjectException was not handled.  The application must shut down."
)
