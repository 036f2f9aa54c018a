#!/usr/bin/env python3
"""bench_language: the word-frequency count over 10 MB of generated text in
the language (examples/wordfreq/wordfreq.vxb compiled by vexac, under
Wine), in C++ with std::unordered_map (the same cross compiler, -O2, under
Wine) and in Python 3 on the host.  Each runs three times in turn; the
best time of each is kept, the three outputs must agree, and the ratios
language / C++ and language / Python are printed (targets: within 3 of
C++, below 1 against Python).  Both Windows programs start under the same
warm Wine, so its start-up counts on both sides.

Then, the same way, a JSON round trip of a 10 MB document (JSONItem
against Python's json and the runtime's JSON parser and writer called
from C++; the three written files must be the same bytes) and a regular
expression scan of 10 MB of log lines (RegEx against Python's re and
PCRE2 called from C++); targets: at most 2 against C++, at most 1 against
Python."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
import gen_data  # noqa: E402
import gen_text  # noqa: E402
sys.path.insert(0, os.path.dirname(HERE))
from timed_process import run_timed  # noqa: E402

TOP = '20'


def timed(command, cwd):
    # Output goes to files, not pipes: Wine's helper processes that a run
    # starts hold inherited pipes open for a second or so after the program
    # ends, which a pipe reader would count as the program's time.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        elapsed, code = run_timed(command, cwd=cwd, stdout=out, stderr=err, timeout=600)
        out.seek(0)
        err.seek(0)
        if code != 0:
            sys.exit('%s failed (exit code %d):\n%s' % (command[0], code,
                                                        err.read().decode('utf-8', 'replace')))
        return elapsed, out.read().decode('utf-8', 'replace').replace('\r\n', '\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--vexac', default=os.path.join(ROOT, 'tools', 'vexac'))
    ap.add_argument('--cpp', required=True, help='the C++ program, built for Windows')
    ap.add_argument('--json-cpp', help='the C++ JSON round trip, built for Windows')
    ap.add_argument('--regex-cpp', help='the C++ regular expression scan, built for Windows')
    ap.add_argument('--only', choices=('wordfreq', 'json', 'regex'), help='run one of the three')
    ap.add_argument('--work', default=None, help='folder for the text and the program (default: a temporary one)')
    ap.add_argument('--bytes', type=int, default=10 * 1024 * 1024)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--source', default=os.path.join(ROOT, 'examples', 'wordfreq', 'wordfreq.vxb'),
                    help='the program in the language (default: the example)')
    a = ap.parse_args()
    for name in ('wine', 'runtime', 'vexac', 'cpp', 'source', 'json_cpp', 'regex_cpp'):
        if getattr(a, name):
            setattr(a, name, os.path.abspath(getattr(a, name)))  # the programs run in the work folder

    work = a.work or tempfile.mkdtemp(prefix='vexa-bench-language-')
    os.makedirs(work, exist_ok=True)
    subprocess.run([a.wine, '--start'], check=False, capture_output=True)
    if a.only in (None, 'wordfreq'):
        wordfreq(a, work)
    if a.only in (None, 'json') and a.json_cpp:
        json_round_trip(a, work)
    if a.only in (None, 'regex') and a.regex_cpp:
        regex_scan(a, work)


def compile_program(a, source, work):
    exe = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + '.exe')
    compiled = subprocess.run([sys.executable, a.vexac, source, '-o', exe, '--runtime', a.runtime],
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        sys.exit('vexac failed:\n' + compiled.stdout + compiled.stderr)
    return exe


def race(a, work, programs, files=()):
    """Best times of each program over the runs; the outputs (and the
    files each writes, by the name's suffix) must agree."""
    best, outputs = {}, {}
    for _ in range(a.runs):
        for name, command in programs:
            elapsed, out = timed(command, work)
            best[name] = min(best.get(name, elapsed), elapsed)
            for f in files:
                with open(os.path.join(work, f + '.' + name.replace('+', 'p')), 'rb') as g:
                    out += g.read().decode('utf-8', 'replace')
            outputs.setdefault(name, out)
            if out != outputs[name]:
                sys.exit('%s gave different output from one run to the next' % name)
    first = programs[0][0]
    for name, _ in programs[1:]:
        if outputs[name] != outputs[first]:
            sys.exit('%s and %s disagree:\n--- %s\n%s\n--- %s\n%s' % (
                first, name, first, outputs[first][:2000], name, outputs[name][:2000]))
    return best


def report(title, a, programs, best, cpp_target, python_target):
    print('%s, best of %d runs:' % (title, a.runs))
    for name, _ in programs:
        print('  %-8s %7.3f s' % (name, best[name]))
    print('language / C++:    %.2f (target at most %s)' % (best['language'] / best['C++'], cpp_target))
    print('language / Python: %.2f (target %s)' % (best['language'] / best['Python'], python_target))


def json_round_trip(a, work):
    data = os.path.join(work, 'document.json')
    with open(data, 'wb') as f:
        f.write(gen_data.json_document(a.bytes, 20261213))
    exe = compile_program(a, os.path.join(HERE, 'json_roundtrip.vxb'), work)
    programs = [('language', [a.wine, exe, 'document.json', 'out.json.language']),
                ('C++', [a.wine, a.json_cpp, 'document.json', 'out.json.Cpp']),
                ('Python', [sys.executable, os.path.join(HERE, 'json_roundtrip.py'), 'document.json',
                            'out.json.Python'])]
    best = race(a, work, programs, files=('out.json',))
    report('JSON round trip of %.1f MB (parse, write compact)' % (os.path.getsize(data) / 1048576), a, programs,
           best, 2, 'at most 1')


def regex_scan(a, work):
    data = os.path.join(work, 'access.log')
    with open(data, 'wb') as f:
        f.write(gen_data.log_lines(a.bytes, 20261213))
    exe = compile_program(a, os.path.join(HERE, 'regex_scan.vxb'), work)
    programs = [('language', [a.wine, exe, 'access.log']),
                ('C++', [a.wine, a.regex_cpp, 'access.log']),
                ('Python', [sys.executable, os.path.join(HERE, 'regex_scan.py'), 'access.log'])]
    best = race(a, work, programs)
    report('regular expression scan of %.1f MB of log lines' % (os.path.getsize(data) / 1048576), a, programs,
           best, 2, 'at most 1')


def wordfreq(a, work):
    text = os.path.join(work, 'words.txt')
    with open(text, 'wb') as f:
        f.write(gen_text.generate(a.bytes, 20261213))
    exe = os.path.join(work, 'wordfreq.exe')
    compiled = subprocess.run([sys.executable, a.vexac, a.source, '-o', exe, '--runtime', a.runtime],
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        sys.exit('vexac failed:\n' + compiled.stdout + compiled.stderr)
    programs = [('language', [a.wine, exe, 'words.txt', TOP]),
                ('C++', [a.wine, a.cpp, 'words.txt', TOP]),
                ('Python', [sys.executable, os.path.join(HERE, 'wordfreq.py'), 'words.txt', TOP])]
    best, outputs = {}, {}
    for _ in range(a.runs):
        for name, command in programs:
            elapsed, out = timed(command, work)
            best[name] = min(best.get(name, elapsed), elapsed)
            outputs.setdefault(name, out)
            if out != outputs[name]:
                sys.exit('%s gave different output from one run to the next' % name)
    for name in ('C++', 'Python'):
        if outputs[name] != outputs['language']:
            sys.exit('the language and %s disagree:\n--- language\n%s--- %s\n%s'
                     % (name, outputs['language'], name, outputs[name]))

    print('word frequencies of %.1f MB of text, top %s, best of %d runs:' % (a.bytes / 1048576, TOP, a.runs))
    for name, _ in programs:
        print('  %-8s %7.3f s' % (name, best[name]))
    print('language / C++:    %.2f (target at most 3)' % (best['language'] / best['C++']))
    print('language / Python: %.2f (target below 1)' % (best['language'] / best['Python']))


if __name__ == '__main__':
    main()
