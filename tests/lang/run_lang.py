#!/usr/bin/env python3
"""Runs one test program of the language.

  run_lang.py run    --vexac V --runtime EXE --wine W --scratch DIR NAME.vxb
      compiles NAME.vxb with vexac, runs the executable under Wine in a
      fresh folder with the live report on, and compares standard output
      (CR LF read as LF) with NAME.out and the exit code with the source's
      header; standard input comes from NAME.in when there is one, and
      standard error must contain the text of NAME.stderr when there is one.
  run_lang.py errors --vexac V --runtime EXE --scratch DIR NAME.vxb
      vexac must exit with 1, print exactly the lines of NAME.err and write
      no file.

The header is the comment lines the source starts with:
  ' exit: N        the expected exit code (default 0)
  ' args: a "b c"  command-line arguments (shell quoting)
The examples' tests give these as options instead (--expect, --expect-exit,
--stdin, --expect-stderr, --vexac-arg, arguments after --).
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'e2e'))
import live_report  # noqa: E402

HEADER = re.compile(r"^\s*'\s*(exit|args)\s*:\s*(.*?)\s*$", re.I)


def header(source):
    """The expected exit code and the arguments from the source's first
    comment lines."""
    found = {'exit': 0, 'args': []}
    with open(source, encoding='utf-8') as f:
        for line in f:
            if not line.lstrip().startswith("'"):
                break
            m = HEADER.match(line)
            if not m:
                continue
            key = m.group(1).lower()
            found[key] = int(m.group(2)) if key == 'exit' else shlex.split(m.group(2))
    return found


def text(data):
    return data.decode('utf-8', 'replace').replace('\r\n', '\n')


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def vexac(a, cwd, *args):
    return subprocess.run([sys.executable, a.vexac, *args, '--runtime', a.runtime],
                          cwd=cwd, capture_output=True, timeout=300)


def compare(what, expected, got, problems):
    if expected != got:
        problems.append('--- %s differs; expected:\n%s--- got:\n%s---' % (what, expected, got))


def run(a):
    """The problems of a program run, an empty list when it passed."""
    base = os.path.splitext(a.source)[0]
    expect = header(a.source)
    if a.expect_exit is not None:
        expect['exit'] = a.expect_exit
    if a.args:
        expect['args'] = a.args
    expected_out = a.expect or base + '.out'
    if a.expect_stderr is None and os.path.exists(base + '.stderr'):
        with open(base + '.stderr', encoding='utf-8') as f:
            a.expect_stderr = f.read()
    stdin_file = a.stdin or (base + '.in' if os.path.exists(base + '.in') else None)
    build, folder = os.path.join(a.scratch, 'build'), os.path.join(a.scratch, 'run')
    fresh(build)
    fresh(folder)
    exe = os.path.join(build, os.path.basename(base) + '.exe')
    result = vexac(a, build, os.path.abspath(a.source), '-o', exe, *a.vexac_arg)
    if result.returncode != 0:
        return ['vexac failed with exit code %d:\n%s%s' % (result.returncode, text(result.stdout),
                                                            text(result.stderr))]
    stdin = open(stdin_file, 'rb') if stdin_file else subprocess.DEVNULL
    # The output goes to files, not pipes: a Wine background process started
    # during the run would inherit a pipe and hold it open long after the
    # program itself has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err_file:
        try:
            run_result = subprocess.run([a.wine, exe] + expect['args'], cwd=folder, stdin=stdin,
                                        stdout=out, stderr=err_file, timeout=a.timeout,
                                        env=live_report.environment())
            timed_out = False
        except subprocess.TimeoutExpired:
            timed_out = True
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        out.seek(0)
        err_file.seek(0)
        got_out, got_err = out.read(), err_file.read()
    if timed_out:
        return ['no end after %d s; standard output so far:\n%s\nstandard error so far:\n%s'
                % (a.timeout, text(got_out), text(got_err))]
    result = subprocess.CompletedProcess(run_result.args, run_result.returncode, got_out, got_err)
    problems = []
    with open(expected_out, encoding='utf-8') as f:
        compare('standard output', f.read(), text(result.stdout), problems)
    if result.returncode != expect['exit']:
        problems.append('exit code %d, expected %d' % (result.returncode, expect['exit']))
    err = text(result.stderr)
    if a.expect_stderr is not None and a.expect_stderr not in err:
        problems.append('standard error lacks %r' % a.expect_stderr)
    problems += live_report.problems(err)
    if problems:
        problems.append('standard error:\n' + err)
    return problems


def errors(a):
    """A program vexac must refuse: exit code 1, exactly the expected
    diagnostics, nothing written.  It is compiled as a bare file name in a
    folder of its own, so the diagnostics name it the way NAME.err does and
    any file the compiler leaves behind shows."""
    name = os.path.basename(a.source)
    fresh(a.scratch)
    shutil.copy(a.source, a.scratch)
    result = vexac(a, a.scratch, name, '-o', 'out.exe')
    problems = []
    if result.returncode != 1:
        problems.append('vexac exit code %d, expected 1' % result.returncode)
    with open(os.path.splitext(a.source)[0] + '.err', encoding='utf-8') as f:
        compare('diagnostics', f.read(), text(result.stdout) + text(result.stderr), problems)
    left = sorted(set(os.listdir(a.scratch)) - {name})
    if left:
        problems.append('vexac wrote files: ' + ', '.join(left))
    return problems


def absolute(a):
    """Paths made absolute: the compiler and the program run in other folders."""
    for name in ('vexac', 'runtime', 'wine', 'scratch', 'source'):
        if getattr(a, name, None):
            setattr(a, name, os.path.abspath(getattr(a, name)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('mode', choices=['run', 'errors'])
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', help='the Wine wrapper (mode run)')
    ap.add_argument('--scratch', required=True, help='a folder of this test\'s own, emptied first')
    ap.add_argument('--timeout', type=int, default=120)
    ap.add_argument('--expect', help='expected standard output (default NAME.out)')
    ap.add_argument('--expect-exit', type=int, help='expected exit code (default from the header)')
    ap.add_argument('--expect-stderr', help='text standard error must contain')
    ap.add_argument('--stdin', help='standard input (default NAME.in when present)')
    ap.add_argument('--vexac-arg', action='append', default=[], help='one more vexac argument')
    ap.add_argument('source')
    ap.add_argument('args', nargs='*', help='the program\'s arguments (default from the header)')
    # Options may come before the source and its arguments or between them.
    a = ap.parse_intermixed_args(argv)
    if a.mode == 'run' and not a.wine:
        ap.error('mode run needs --wine')
    absolute(a)
    problems = run(a) if a.mode == 'run' else errors(a)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
