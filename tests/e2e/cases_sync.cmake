# Threads and synchronisation run by the real runtime: the turn pattern of
# priorities, sleeping and waking, Semaphore, CriticalSection, a Mutex held
# across two processes, the blocked-program report; and Timers driven by
# DoEvents in a console application.
vexa_add_image(sync_priorities SOURCES images/sync_priorities.c)
vexa_e2e_cases(
  "sync.priority_turns|vexa|sync_priorities|appended|-|sync_priorities.txt"
)

vexa_add_image(sync_sleep SOURCES images/sync_sleep.c)
vexa_e2e_cases(
  "sync.sleep_and_wake|vexa|sync_sleep|appended|-|sync_sleep.txt"
)

vexa_add_image(sync_semaphore SOURCES images/sync_semaphore.c)
vexa_e2e_cases(
  "sync.semaphore|vexa|sync_semaphore|appended|-|sync_semaphore.txt"
)

vexa_add_image(sync_critical SOURCES images/sync_critical.c)
vexa_e2e_cases(
  "sync.critical_section|vexa|sync_critical|appended|-|sync_critical.txt"
)

# Run starts a second copy of the program that waits for the same Mutex.
vexa_add_image(sync_mutex SOURCES images/sync_mutex.c)
vexa_e2e_cases(
  "sync.mutex_across_processes|vexa|sync_mutex|appended|-|sync_mutex.txt"
)

vexa_add_image(sync_blocked SOURCES images/sync_blocked.c)
vexa_e2e_cases(
  "sync.blocked_program_reported_once|vexa|sync_blocked|appended|-|sync_blocked.txt"
)

# Timers in a console application; the argument names the case.
vexa_add_image(timers_events SOURCES images/timers_events.c)
vexa_e2e_cases(
  "timers.modes|vexa|timers_events|appended|-|timers_modes.txt|modes"
  "timers.period_and_restart|vexa|timers_events|appended|-|timers_period.txt|period"
  "timers.receivers_before_action|vexa|timers_events|appended|-|timers_receivers.txt|receivers"
  "timers.destroyed_while_polled|vexa|timers_events|appended|-|timers_destroyed.txt|destroyed"
  "timers.threads_beside_event_loop|vexa|timers_events|appended|-|timers_threads.txt|threads"
  "timers.action_looping_on_doevents|vexa|timers_events|appended|-|timers_looping_action.txt|looping-action"
  "timers.exception_in_action_ends_run|vexa|timers_events|appended|-|timers_raising.txt|--expect-exit,1,--expect-stderr,An exception of class NilObjectException was not handled.  The application must shut down.,raising"
  "timers.quit_in_unhandled_event_ends_run|vexa|timers_events|appended|-|timers_raising_quit.txt|--expect-exit,4,raising-quit"
  "timers.exception_in_poll_ends_run|vexa|timers_events|appended|-|timers_poll_raises.txt|--expect-exit,1,--expect-stderr,An exception of class NilObjectException was not handled.  The application must shut down.,poll-raises"
  "timers.quit_in_action_ends_run|vexa|timers_events|appended|-|timers_quit.txt|--expect-exit,5,quit"
)

vexa_add_image(sync_stack SOURCES images/sync_stack.c)
vexa_e2e_cases(
  "sync.stack_limits|vexa|sync_stack|appended|-|sync_stack.txt"
)
