# Cooperative threads interleaving at their yields, and a killed thread
# unwinding through its own handler.
vexa_add_image(threads SOURCES images/threads.c)

vexa_e2e_cases(
  "threads.interleave_and_kill|vexa|threads|appended|-|threads.txt"
)
