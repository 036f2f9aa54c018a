#!/usr/bin/env python3
"""Where a program's plugins live, checked from outside the program:

  relative   a plugin named by a relative path ('VXPx') is found beside the
             executable, whichever folder the program is started from;
  temporary  an embedded plugin ('VXPl') is loaded from a copy in the
             temporary folder, which is gone when the program has ended, and
             copies that ended processes left behind are removed.

  plugin_files.py --vexac V --runtime EXE --wine W --plugin counter.dll --scratch DIR
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'e2e'))
import live_report  # noqa: E402

PROGRAM = os.path.join(HERE, 'counter.vxb')
EXPECTED = os.path.join(HERE, 'counter.out')


def compile_program(a, out, *options):
    r = subprocess.run([sys.executable, a.vexac, PROGRAM, '-o', out, '--runtime', a.runtime] + list(options),
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit('vexac failed:\n' + r.stdout + r.stderr)


def run(a, cwd, exe):
    r = subprocess.run([a.wine, exe], cwd=cwd, capture_output=True, timeout=120, env=live_report.environment())
    return r.returncode, r.stdout.decode('utf-8', 'replace').replace('\r\n', '\n'), r.stderr.decode('utf-8', 'replace')


def expect_counter_output(what, result, problems):
    code, out, err = result
    with open(EXPECTED, encoding='utf-8') as f:
        expected = f.read()
    if code != 0 or out != expected:
        problems.append('%s: exit code %d, output:\n%s\nstandard error:\n%s' % (what, code, out, err))


def wine_temp_folder(a):
    r = subprocess.run([a.wine, 'cmd.exe', '/c', 'echo', '%TEMP%'], capture_output=True, text=True, timeout=120)
    path = r.stdout.strip().splitlines()[-1].strip()
    prefix = os.environ.get('VEXA_WINEPREFIX') or os.path.join(os.path.dirname(os.path.abspath(a.wine)), 'wineprefix')
    if len(path) < 3 or path[1:3] != ':\\':
        raise SystemExit('no temporary folder from Wine: %r' % r.stdout)
    drive = path[0].lower()
    if drive == 'z':
        return path[2:].replace('\\', '/')
    # drive_c may list the user's folders in another letter case than %TEMP%
    folder = os.path.join(prefix, 'drive_' + drive)
    for part in path[3:].split('\\'):
        names = {n.lower(): n for n in os.listdir(folder)} if os.path.isdir(folder) else {}
        folder = os.path.join(folder, names.get(part.lower(), part))
    return folder


def relative(a, problems):
    app = os.path.join(a.scratch, 'relative', 'app')
    os.makedirs(os.path.join(app, 'lib'))
    shutil.copy(a.plugin, os.path.join(app, 'lib', 'counter.dll'))
    blob = os.path.join(a.scratch, 'relative', 'counter.vxpx')
    with open(blob, 'wb') as f:
        f.write('lib\\counter.dll'.encode('utf-16-le') + b'\0\0')
    decl = a.plugin[:-4] + '.declarations.json'
    exe = os.path.join(app, 'counter.exe')
    compile_program(a, exe, '--resource', 'VXPx:128:' + blob, '--declarations', decl)
    # started from the parent folder and from an unrelated one
    expect_counter_output('relative path, started from the parent folder',
                          run(a, os.path.dirname(app), os.path.join('app', 'counter.exe')), problems)
    expect_counter_output('relative path, started elsewhere', run(a, a.scratch, exe), problems)


def temporary(a, problems):
    folder = os.path.join(a.scratch, 'temporary')
    os.makedirs(folder)
    exe = os.path.join(folder, 'counter.exe')
    compile_program(a, exe, '--plugin', a.plugin)
    temp = wine_temp_folder(a)
    os.makedirs(temp, exist_ok=True)
    # A copy left by a process that has ended (no process has this number).
    # Earlier versions' copies were named by GetTempFileName: vxpXXXX.tmp.dll.
    stale = [os.path.join(temp, 'vexa-plugin-4000000-1.dll'), os.path.join(temp, 'vxp1A2F.tmp.dll')]
    for path in stale:
        with open(path, 'wb') as f:
            f.write(b'MZ left behind')
    before = set(glob.glob(os.path.join(temp, 'vexa-plugin-*.dll'))) - set(stale)
    expect_counter_output('embedded plugin', run(a, folder, exe), problems)
    expect_counter_output('embedded plugin, second run', run(a, folder, exe), problems)
    for path in stale:
        if os.path.exists(path):
            problems.append('the copy an ended process left behind is still there: %s' % path)
            os.remove(path)
    left = set(glob.glob(os.path.join(temp, 'vexa-plugin-*.dll'))) - before
    if left:
        problems.append('the runs left their plugin copies behind: %s' % ', '.join(sorted(left)))
        for path in left:
            os.remove(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ('vexac', 'runtime', 'wine', 'plugin', 'scratch'):
        ap.add_argument('--' + name, required=True)
    a = ap.parse_args()
    for name in ('vexac', 'runtime', 'wine', 'plugin', 'scratch'):
        setattr(a, name, os.path.abspath(getattr(a, name)))
    shutil.rmtree(a.scratch, ignore_errors=True)
    os.makedirs(a.scratch)
    problems = []
    relative(a, problems)
    temporary(a, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
