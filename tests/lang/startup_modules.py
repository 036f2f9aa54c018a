#!/usr/bin/env python3
"""The system modules a program loads, and what happens when one is missing.

- A program that uses nothing beyond the console starts with the modules an
  empty C program loads (kernel32 and the C library): the window, shell,
  COM, registry and network modules come with their first use.  Watched
  through Wine's module-loading trace.
- Each of these modules is loaded by the first use of a feature that needs
  it, and only then.
- A system module that cannot be loaded at its first use ends the program
  with a report that names it and the function, exit code 1, and what the
  program printed before still reaches standard output; not a crash.

  startup_modules.py --vexac V --runtime EXE --wine W --scratch DIR
"""
import os
import re
import subprocess
import sys

import script_args

# The modules of a program that only prints, as an empty C program also
# loads them (kernelbase comes with kernel32).
CONSOLE_MODULES = {'kernel32', 'kernelbase', 'msvcrt'}

# name: (program, modules its use must bring in, modules that must stay out,
#        its standard output)
CASES = {
    'console': ('''Sub Main()
  Dim words() As String = Array("start", "up")
  Print Join(words, "-"), Len("Grüße"), Format(1234.5, "#,##0.00")
End Sub
''', set(), set(), 'start-up\t5\t1,234.50\n'),
    # A busy loop ticks the background work, which must not reach for the
    # window modules on its own.
    'loop': ('''Sub Main()
  Dim total As Double
  For i As Integer = 1 To 3000000
    total = total + Sqrt(i)
  Next
  Dim s As String
  While Len(s) < 100000
    s = s + Mid("acgt", Len(s) Mod 4 + 1, 1)
  Wend
  Print total > 0, Len(s)
End Sub
''', set(), set(), 'True\t100000\n'),
    'registry': ('''Sub Main()
  Dim software As New RegistryItem("HKEY_CURRENT_USER\\Software", False)
  Print software.FolderCount > 0
End Sub
''', {'advapi32'}, {'user32', 'shell32', 'ole32', 'iphlpapi'}, 'True\n'),
    # A Timer's pace is the program's own passes: no window.
    'timer': ('''Class Once Inherits Timer
  Property Fired As Boolean
  Sub OnAction() Handles Action
    Fired = True
  End Sub
End Class
Sub Main()
  Dim t As New Once
  t.Period = 5
  t.Mode = 1
  Dim turns As Integer
  While Not t.Fired And turns < 1000
    DoEvents(2)
    turns = turns + 1
  Wend
  Print t.Fired
End Sub
''', set(), set(), 'True\n'),
    'network': ('''Sub Main()
  Print System.NetworkInterfaceCount >= 0
End Sub
''', {'iphlpapi'}, {'user32', 'shell32', 'ole32'}, 'True\n'),
}

MISSING = '''Sub Main()
  Print "before"
  Print System.NetworkInterfaceCount
  Print "not reached"
End Sub
'''


def compile_program(a, name, source):
    path = os.path.join(a.scratch, name + '.vxb')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(source)
    exe = os.path.join(a.scratch, name + '.exe')
    r = subprocess.run([sys.executable, a.vexac, path, '-o', exe, '--runtime', a.runtime],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit('vexac failed on %s:\n%s%s' % (name, r.stdout, r.stderr))
    return exe


def run(a, exe, **env):
    # Output to files: Wine's helper processes may hold a pipe open after the end.
    out_path, err_path = exe + '.out', exe + '.err'
    with open(out_path, 'wb') as out, open(err_path, 'wb') as err:
        code = subprocess.run([a.wine, exe], stdout=out, stderr=err, cwd=a.scratch,
                              env=dict(os.environ, **env), timeout=120).returncode
    with open(out_path, 'rb') as f:
        stdout = f.read().decode('utf-8', 'replace')
    with open(err_path, 'rb') as f:
        stderr = f.read().decode('utf-8', 'replace')
    return code, stdout, stderr


def loaded_modules(trace, exe):
    """The modules the program's own process loaded, by base name in lower
    case, from Wine's trace (helper processes Wine starts trace too)."""
    lines = [re.match(r'([0-9a-f]+):[0-9a-f]+:trace:loaddll:.*Loaded L"([^"]+)"', line)
             for line in trace.splitlines()]
    lines = [(m.group(1), re.split(r'[\\/]', m.group(2))[-1].lower()) for m in lines if m]
    own = [pid for pid, base in lines if base == os.path.basename(exe).lower()]
    if not own:
        return set()
    return {base.rsplit('.', 1)[0] for pid, base in lines if pid == own[-1] and base != os.path.basename(exe).lower()}


def main():
    a = script_args.parse(__doc__)
    problems = []

    for name, (source, needed, absent, output) in CASES.items():
        exe = compile_program(a, name, source)
        code, stdout, stderr = run(a, exe, VEXA_WINEDEBUG='+pid,+loaddll')
        if code != 0:
            problems.append('%s: exit code %d\n%s%s' % (name, code, stdout, stderr))
            continue
        if stdout.replace('\r\n', '\n') != output:
            problems.append('%s: standard output %r, expected %r' % (name, stdout, output))
        modules = loaded_modules(stderr, exe)
        if not modules:
            problems.append('%s: no module-loading trace on standard error:\n%s' % (name, stderr))
            continue
        missing = (CONSOLE_MODULES | needed) - modules
        if missing:
            problems.append('%s: expected modules not loaded: %s' % (name, sorted(missing)))
        extra = modules - CONSOLE_MODULES if not needed else modules & absent
        if extra:
            problems.append('%s: loaded modules it does not use: %s' % (name, sorted(extra)))

    exe = compile_program(a, 'missing', MISSING)
    code, stdout, stderr = run(a, exe, VEXA_WINEDLLOVERRIDES='iphlpapi=d')
    if code != 1:
        problems.append('missing module: exit code %d, expected 1\n%s%s' % (code, stdout, stderr))
    if stdout.replace('\r\n', '\n') != 'before\n':
        problems.append('missing module: standard output %r, expected only what came before' % stdout)
    if not re.search(r'^Runtime error: the system module iphlpapi\.dll could not be loaded \(.+\); '
                     r'GetAdaptersInfo is needed\r?$', stderr, re.M):
        problems.append('missing module: no report naming the module and the function:\n' + stderr)

    for p in problems:
        print('FAIL', p)
    if not problems:
        print('ok: %d programs' % (len(CASES) + 1))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
