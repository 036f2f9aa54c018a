"""Whole-process wall time of a command, for the benchmark scripts.

subprocess.run(..., timeout=...) waits by polling with a back-off that
grows to 50 ms, which rounds every time up to the next poll (0.5, 1.5, 3.5,
... 31.5, 63.5, 113.5 ms...): an empty program's start-up could read as
twice its length.  Here the wait blocks in waitpid and a timer thread
kills a run that overstays."""
import subprocess
import tempfile
import threading
import time


def run_timed(command, cwd=None, stdin=None, stdout=None, stderr=None, timeout=900):
    """Runs command to its end; returns (seconds, exit code).  A run that
    outlasts timeout is killed and raises subprocess.TimeoutExpired."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr)
    expired = threading.Event()

    def kill():
        expired.set()
        process.kill()

    watchdog = threading.Timer(timeout, kill)
    watchdog.daemon = True
    watchdog.start()
    try:
        code = process.wait()
    finally:
        watchdog.cancel()
    elapsed = time.perf_counter() - start
    if expired.is_set():
        raise subprocess.TimeoutExpired(command, timeout)
    return elapsed, code


def run_timed_to_files(command, cwd=None, timeout=900):
    """run_timed with the output in files: (seconds, exit code, standard
    output bytes).  Not pipes: a Wine helper process that a run starts (its
    desktop process, when the program or a DLL it loads brings in the window
    modules) holds inherited pipes open for about a second after the
    program ends, which a pipe reader would count as the program's time."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        elapsed, code = run_timed(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
        out.seek(0)
        return elapsed, code, out.read()
