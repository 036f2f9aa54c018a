#!/usr/bin/env python3
"""bench_programs: the classic benchmark programs of bench/programs/ in the
language (compiled by vexac), in C (i686-w64-mingw32-gcc -O2, run under the
same Wine) and in Python 3 on the host, and in Gambas 3 (gambas/NAME.gbs,
JIT-compiled: each script starts with Fast) when its scripter (gbs3) is
installed, as setup.sh does for the bench_programs target.  The programs run in turn, interleaved, five times;
the median of each is kept and the outputs must agree.  Printed per program:

  language / C     net of the start-up of each side's empty program
                   (target at most 2)
  language / Python  whole-process times (target at most 1/3)
  language / Gambas  whole-process times (target below 1)

and for the empty program the whole-process ratio against C (target at
most 1.5); the append program must also take under 20 ms net.  Outputs go
to files, not pipes: Wine's helper processes hold inherited pipes open for
a while after a program ends."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timed_process import run_timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))

# name, argument, standard input (a fasta output of that size) or None
PROGRAMS = [
    ('binarytrees', '14', None),
    # the sizes: smaller ones leave C's net time in the tens of
    # milliseconds, where the start-up's noise decides the ratio
    ('fannkuch', '10', None),
    ('nbody', '1000000', None),
    ('spectralnorm', '1000', None),
    ('mandelbrot', '1000', None),
    ('fasta', '250000', None),
    ('knucleotide', '', '100000'),
    ('append', '100000', None),
    ('empty', '', None),
]
APPEND_LIMIT = 0.020


def run(command, cwd, stdin_path):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        stdin = open(stdin_path, 'rb') if stdin_path else subprocess.DEVNULL
        try:
            elapsed, code = run_timed(command, cwd=cwd, stdin=stdin, stdout=out, stderr=err, timeout=900)
        finally:
            if stdin_path:
                stdin.close()
        out.seek(0)
        err.seek(0)
        if code != 0:
            sys.exit('%s failed (exit code %d):\n%s' % (' '.join(command), code,
                                                        err.read().decode('utf-8', 'replace')))
        return elapsed, out.read().replace(b'\r\n', b'\n')


def build(a, work):
    """The programs of every side: {side: {name: command prefix}}."""
    sides = {'language': {}, 'C': {}, 'Python': {}}
    # Gambas runs only with its scripter and the programs' Gambas versions
    # (bench/programs/gambas/NAME.gbs) both present.
    gbs = shutil.which('gbs3')
    if gbs and not os.path.isdir(os.path.join(HERE, 'gambas')):
        gbs = None
    if gbs:
        sides['Gambas'] = {}
    for name, _, _ in PROGRAMS:
        exe = os.path.join(work, name + '.exe')
        done = subprocess.run([sys.executable, a.vexac, os.path.join(HERE, name + '.vxb'), '-o', exe,
                               '--runtime', a.runtime], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit('vexac %s failed:\n%s%s' % (name, done.stdout, done.stderr))
        sides['language'][name] = [a.wine, exe]
        cexe = os.path.join(work, name + '_c.exe')
        done = subprocess.run([a.cc, '-O2', os.path.join(HERE, name + '.c'), '-o', cexe],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit('%s %s.c failed:\n%s' % (a.cc, name, done.stderr))
        sides['C'][name] = [a.wine, cexe]
        sides['Python'][name] = [sys.executable, os.path.join(HERE, name + '.py')]
        if gbs:
            # Format$ follows the locale: the C one writes the decimal point
            sides['Gambas'][name] = ['env', 'LC_ALL=C', gbs, os.path.join(HERE, 'gambas', name + '.gbs')]
    return sides


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--vexac', default=os.path.join(ROOT, 'tools', 'vexac'))
    ap.add_argument('--cc', default='i686-w64-mingw32-gcc')
    ap.add_argument('--work', default=None)
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--only', default=None, help='comma-separated program names (empty always runs)')
    a = ap.parse_args()
    for name in ('wine', 'runtime', 'vexac'):
        setattr(a, name, os.path.abspath(getattr(a, name)))
    programs = PROGRAMS
    if a.only:
        wanted = set(a.only.split(',')) | {'empty'}
        programs = [p for p in PROGRAMS if p[0] in wanted]

    work = a.work or tempfile.mkdtemp(prefix='vexa-bench-programs-')
    os.makedirs(work, exist_ok=True)
    sides = build(a, work)
    inputs = {}
    for name, _, size in programs:
        if size:
            path = os.path.join(work, 'fasta-%s.txt' % size)
            with open(path, 'wb') as f:
                subprocess.run([sys.executable, os.path.join(HERE, 'fasta.py'), size], stdout=f, check=True)
            inputs[name] = path
    subprocess.run([a.wine, '--start'], check=False, capture_output=True)

    times = {}
    outputs = {}
    for _ in range(a.runs):
        for name, arg, _ in programs:
            for side, commands in sides.items():
                command = commands[name] + ([arg] if arg else [])
                elapsed, out = run(command, work, inputs.get(name))
                times.setdefault((side, name), []).append(elapsed)
                if outputs.setdefault((side, name), out) != out:
                    sys.exit('%s %s gave different output from one run to the next' % (side, name))
    for name, _, _ in programs:
        for side in sides:
            if outputs[(side, name)] != outputs[('C', name)]:
                sys.exit('%s and C disagree on %s:\n--- %s\n%s\n--- C\n%s' % (
                    side, name, side, outputs[(side, name)][:2000].decode('utf-8', 'replace'),
                    outputs[('C', name)][:2000].decode('utf-8', 'replace')))

    med = {key: statistics.median(v) for key, v in times.items()}
    best = {key: min(v) for key, v in times.items()}
    others = [s for s in sides if s not in ('language', 'C')]
    print('median of %d interleaved runs, whole-process seconds; ratios are the language over the other side' % a.runs)
    header = '%-13s %9s %9s' % ('program', 'language', 'C')
    header += ''.join(' %9s' % s for s in others)
    header += ' %12s' % 'lang/C net' + ''.join(' %12s' % ('lang/' + s) for s in others)
    print(header)
    missed = []
    lang_empty, c_empty = med[('language', 'empty')], med[('C', 'empty')]
    for name, _, _ in programs:
        lang, c = med[('language', name)], med[('C', name)]
        row = '%-13s %9.3f %9.3f' % (name, lang, c) + ''.join(' %9.3f' % med[(s, name)] for s in others)
        if name == 'empty':
            ratio = lang / c
            row += ' %12s' % ('%.2f whole' % ratio)
            if ratio > 1.5:
                missed.append('empty: %.2f x C (target at most 1.5)' % ratio)
        else:
            net_lang, net_c = lang - lang_empty, c - c_empty
            ratio = net_lang / net_c if net_c > 0.002 else float('nan')
            row += ' %12.2f' % ratio
            if name == 'append':
                row += ' (%.1f ms net)' % (net_lang * 1000)
                if net_lang > APPEND_LIMIT:
                    missed.append('append: %.1f ms net (target under 20 ms)' % (net_lang * 1000))
            elif not ratio <= 2:
                missed.append('%s: %.2f x C net (target at most 2)' % (name, ratio))
        for s in others:
            r = lang / med[(s, name)]
            row += ' %12.2f' % r
            limit = 1 / 3 if s == 'Python' else 1
            if name != 'empty' and r > limit:
                missed.append('%s: %.2f x %s (target %s)' % (name, r, s, 'at most 0.33' if s == 'Python' else 'below 1'))
        print(row)
    # On a machine shared with other work the medians carry its waits;
    # the best run of each is the nearest to what the program itself costs.
    b_lang_empty, b_c_empty = best[('language', 'empty')], best[('C', 'empty')]
    print('best of %d runs:' % a.runs)
    for name, _, _ in programs:
        lang, c = best[('language', name)], best[('C', name)]
        row = '%-13s %9.3f %9.3f' % (name, lang, c) + ''.join(' %9.3f' % best[(s, name)] for s in others)
        if name == 'empty':
            row += ' %12s' % ('%.2f whole' % (lang / c))
        else:
            net_lang, net_c = lang - b_lang_empty, c - b_c_empty
            row += ' %12.2f' % (net_lang / net_c if net_c > 0.002 else float('nan'))
            if name == 'append':
                row += ' (%.1f ms net)' % (net_lang * 1000)
        row += ''.join(' %12.2f' % (lang / best[(s, name)]) for s in others)
        print(row)
    if missed:
        print('targets missed (medians):')
        for m in missed:
            print('  ' + m)
    else:
        print('all targets met')


if __name__ == '__main__':
    main()
