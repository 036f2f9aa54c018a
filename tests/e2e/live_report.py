"""The exit report of what a program left alive (VEXA_LIVE_REPORT), for the
runners that run packed images: they turn it on and fail a run that left
anything alive."""
import os
import re

VARIABLE = 'VEXA_LIVE_REPORT'
SUMMARY = re.compile(r'live at exit: (\d+) objects, (\d+) arrays, (\d+) strings$', re.M)  # may follow a report that ends without a newline


def environment(base=None):
    """The environment of a run with the report turned on."""
    env = dict(os.environ if base is None else base)
    env[VARIABLE] = '1'
    return env


def problems(stderr_text, required=True):
    """What is wrong with the report in a run's standard error: anything
    alive, or (when `required`) no report at all."""
    text = stderr_text.replace('\r\n', '\n')
    found = SUMMARY.findall(text)
    if not found:
        return ['no report of what the program left alive'] if required else []
    if any(int(n) for counts in found for n in counts):
        lines = [l for l in text.splitlines() if l.startswith('live ')]
        return ['the program left something alive:\n  ' + '\n  '.join(lines)]
    return []
