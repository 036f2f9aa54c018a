#!/usr/bin/env python3
"""bench_plugins: start-up of an image carrying a plugin that registers
1,000 classes against the same image without it (started side by side,
alternating runs), then a plugin method bound through its composed name
against a direct call.  Prints the figures and their ratios."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timed_process import run_timed_to_files  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PACK = os.path.join(HERE, '..', 'tools', 'vexa_pack.py')


def pack(runtime, image, exe):
    subprocess.run([sys.executable, PACK, 'appended', '--runtime', runtime, '--image', image, '-o', exe],
                   check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--plain', required=True, help='start image without the plugin')
    ap.add_argument('--with-plugin', required=True, help='start image carrying the plugin')
    ap.add_argument('--calls', required=True, help='call image carrying the plugin')
    ap.add_argument('--runs', type=int, default=10)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        exes = {}
        for label, image in (('no plugin', a.plain), ('1,000 classes', a.with_plugin), ('calls', a.calls)):
            exes[label] = os.path.join(tmp, label.replace(' ', '_').replace(',', '') + '.exe')
            pack(a.runtime, image, exes[label])
        subprocess.run([a.wine, exes['no plugin']], check=True)  # warm the prefix
        times = {'no plugin': [], '1,000 classes': []}
        for _ in range(a.runs):
            for label in times:
                elapsed, code, out = run_timed_to_files([a.wine, exes[label]])
                times[label].append(elapsed)
                if code != 0 or out:
                    sys.exit('unexpected result from %s: %r' % (label, out[:400]))
        for label, values in times.items():
            print('start-up, %-14s mean %.3f s  median %.3f s  (%d runs)' % (
                label, statistics.mean(values), statistics.median(values), len(values)))
        ratio = statistics.mean(times['1,000 classes']) / statistics.mean(times['no plugin'])
        print('ratio 1,000 plugin classes / no plugin: %.3f (target within 1.5)' % ratio)
        result = subprocess.run([a.wine, exes['calls']], capture_output=True, text=True)
        sys.stdout.write(result.stdout.replace('\r\n', '\n'))
        return result.returncode


if __name__ == '__main__':
    sys.exit(main())
