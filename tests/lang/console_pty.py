#!/usr/bin/env python3
"""A program whose standard streams are a console: Wine makes one of a
terminal, so the program runs on a pseudo-terminal here.  What it prints
must reach the terminal as the characters themselves (Wine's console
writes them to the terminal in its UTF-8 locale), whatever the console's
code page, and a line typed at the console is read as text.

  console_pty.py --vexac V --runtime EXE --wine W --scratch DIR
"""
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

import script_args

PROGRAM = '''Sub Main()
  Print "Café ✓ 日本"
  StdOut.WriteLine("Grüße")
  Dim line As String = Input()
  Print "read " + Str(Len(line)) + " characters: " + Uppercase(line)
End Sub
'''
EXPECTED = ['Café ✓ 日本', 'Grüße', 'read 4 characters: CAFÉ']


def visible(raw):
    """The terminal's text without its control sequences, line by line."""
    text = raw.decode('utf-8', 'replace')
    text = re.sub(r'\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[()][A-Za-z0-9]', '', text)
    return [line.strip() for line in text.replace('\r', '\n').split('\n') if line.strip()]


def main():
    a = script_args.parse(__doc__)
    source = os.path.join(a.scratch, 'console.vxb')
    with open(source, 'w', encoding='utf-8') as f:
        f.write(PROGRAM)
    exe = os.path.join(a.scratch, 'console.exe')
    r = subprocess.run([sys.executable, a.vexac, source, '-o', exe, '--runtime', a.runtime],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print('vexac failed:\n' + r.stdout + r.stderr)
        return 1
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(a.scratch)
        os.execv(a.wine, [a.wine, exe])
    out = b''
    typed = False
    status = None
    deadline = time.time() + 120
    # Wine's own processes may keep the terminal open after the program
    # has ended: the program's end is what ends the reading.
    while time.time() < deadline and status is None:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                pass
        # typed once Wine's console has taken the terminal over (raw mode):
        # before that the terminal itself would turn the Enter into a
        # line feed
        if not typed and 'Grüße' in ''.join(visible(out)) and not termios.tcgetattr(fd)[3] & termios.ICANON:
            os.write(fd, 'café\r'.encode('utf-8'))
            typed = True
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
    if status is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print('no end after 120 s; the terminal shows %r' % visible(out))
        return 1
    ready, _, _ = select.select([fd], [], [], 0.5)
    if ready:
        try:
            out += os.read(fd, 65536)
        except OSError:
            pass
    lines = [line for line in visible(out) if line != 'café']
    problems = []
    if os.WEXITSTATUS(status) != 0:
        problems.append('exit code %d' % os.WEXITSTATUS(status))
    if lines[-len(EXPECTED):] != EXPECTED:
        problems.append('the terminal shows %r, expected %r' % (lines, EXPECTED))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
