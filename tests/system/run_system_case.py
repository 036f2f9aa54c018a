#!/usr/bin/env python3
"""Runs the packed system image under a name with two dots and checks,
with Wine's own reg.exe, what it read from and wrote to the registry.

Usage: run_system_case.py --wine WINE_RUN --image-exe PACKED.exe
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))
import live_report  # noqa: E402

KEY = r'HKCU\Software\VexaTests\E2E'
SOURCE = r'HKLM\SYSTEM\CurrentControlSet\Services\Eventlog\Application\sys.reg'


def reg(wine, *args):
    r = subprocess.run([wine, 'reg', *args], capture_output=True, text=True)
    return r.returncode, r.stdout.replace('\r', '')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--wine', required=True)
    ap.add_argument('--image-exe', required=True)
    a = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        exe = os.path.join(folder, 'sys.reg.exe')
        shutil.copy(a.image_exe, exe)
        reg(a.wine, 'delete', KEY, '/f')
        reg(a.wine, 'delete', SOURCE, '/f')
        reg(a.wine, 'add', KEY, '/v', 'fromscript', '/t', 'REG_SZ', '/d', 'set by reg', '/f')
        try:
            env = live_report.environment(dict(os.environ, VEXA_E2E_VARIABLE='from the environment'))
            run = subprocess.run([a.wine, exe, 'two words', 'plain'], capture_output=True, text=True,
                                 env=env, cwd=folder, timeout=120)
            out = run.stdout.replace('\r', '')
            failures += live_report.problems(run.stderr)
            lines = out.splitlines()
            # The quoting the process received stays in the command line.
            if not (lines and lines[0].startswith('command line: ')
                    and lines[0].endswith('sys.reg.exe" "two words" plain')
                    and lines[0].count('"') == 4):
                failures.append('command line: %r' % (lines[:1],))
            for want in ['variable: from the environment', 'read: set by reg', 'values: 2', 'logged']:
                if want not in lines:
                    failures.append('missing line %r in %r' % (want, out))
            code, text = reg(a.wine, 'query', KEY, '/v', 'fromimage')
            if code != 0 or 'fromimage    REG_DWORD    0x2a' not in text:
                failures.append('written value: %r' % text)
            # The source key is made under the executable's name up to its last dot.
            code, text = reg(a.wine, 'query', SOURCE)
            if code != 0:
                failures.append('no event source key sys.reg: %r' % text)
        finally:
            reg(a.wine, 'delete', KEY, '/f')
            reg(a.wine, 'delete', SOURCE, '/f')
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
