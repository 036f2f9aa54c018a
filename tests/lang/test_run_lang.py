#!/usr/bin/env python3
"""The language test runner against a stand-in compiler and a stand-in Wine
(both small Python scripts steered by environment variables): a runner that
passes a wrong program proves nothing about the compiler."""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, 'run_lang.py')

# Writes the -o file (unless told not to) and whatever else it is told to.
FAKE_VEXAC = textwrap.dedent('''\
    import json, os, sys
    how = json.loads(os.environ['FAKE_VEXAC'])
    args = sys.argv[1:]
    out = args[args.index('-o') + 1]
    if how.get('write', True):
        open(out, 'w').write('exe')
    for extra in how.get('extra', []):
        open(extra, 'w').write('left over')
    sys.stderr.write(how.get('stderr', ''))
    sys.exit(how.get('exit', 0))
''')

# Prints its stdout text ({stdin} and {args} filled in) and its report.
FAKE_WINE = textwrap.dedent('''\
    import json, os, sys
    how = json.loads(os.environ['FAKE_WINE'])
    stdin = sys.stdin.read() if how.get('read') else ''
    sys.stdout.buffer.write(how['stdout'].format(stdin=stdin, args='|'.join(sys.argv[2:])).encode())
    sys.stderr.write(how.get('stderr', 'live at exit: 0 objects, 0 arrays, 0 strings\\n'))
    sys.stdout.flush()
    if how.get('hang'):
        import time
        time.sleep(30)
    sys.exit(how.get('exit', 0))
''')

LEAK = 'live object Foo\nlive at exit: 1 objects, 0 arrays, 0 strings\n'

# name, source, files beside it, vexac behaviour, Wine behaviour, passes
RUN_CASES = [
    ('CR LF read as LF', "Print 1\n", {'.out': 'a\nb\n'}, {}, {'stdout': 'a\r\nb\r\n'}, True),
    ('output differs', "Print 1\n", {'.out': 'a\n'}, {}, {'stdout': 'b\r\n'}, False),
    ('exit code from the header', "' exit: 3\nQuit 3\n", {'.out': ''}, {}, {'stdout': '', 'exit': 3}, True),
    ('exit code not the header\'s', "' exit: 3\n", {'.out': ''}, {}, {'stdout': '', 'exit': 0}, False),
    ('exit code 0 by default', "Quit 1\n", {'.out': ''}, {}, {'stdout': '', 'exit': 1}, False),
    ('arguments from the header', "' exit: 0\n' args: one \"two words\"\n", {'.out': 'one|two words\n'}, {},
     {'stdout': '{args}\n'}, True),
    ('standard input from NAME.in', "x = Input()\n", {'.out': 'got hi\n', '.in': 'hi'}, {},
     {'stdout': 'got {stdin}\n', 'read': True}, True),
    ('something left alive', "Print 1\n", {'.out': ''}, {}, {'stdout': '', 'stderr': LEAK}, False),
    ('no report at all', "Print 1\n", {'.out': ''}, {}, {'stdout': '', 'stderr': ''}, False),
    ('compiler fails', "Print 1\n", {'.out': ''}, {'exit': 1, 'write': False}, {'stdout': ''}, False),
    ('no end', "Do\nLoop\n", {'.out': 'x\n'}, {}, {'stdout': 'x\n', 'hang': True}, False),
    ('standard error holds NAME.stderr', "Print 1\n", {'.out': '', '.stderr': 'line 1\nline 2\n'}, {},
     {'stdout': '', 'stderr': 'before\r\nline 1\r\nline 2\r\n' + 'live at exit: 0 objects, 0 arrays, 0 strings\n'},
     True),
    ('standard error lacks NAME.stderr', "Print 1\n", {'.out': '', '.stderr': 'line 1\nline 2\n'}, {},
     {'stdout': '', 'stderr': 'line 1\r\n' + 'live at exit: 0 objects, 0 arrays, 0 strings\n'}, False),
]

DIAG = 'bad.vxb:1:1: error: no\n'
# name, .err text, vexac behaviour, passes
ERROR_CASES = [
    ('refused as expected', DIAG, {'exit': 1, 'write': False, 'stderr': DIAG}, True),
    ('compiled after all', DIAG, {'exit': 0, 'stderr': DIAG}, False),
    ('internal error', DIAG, {'exit': 3, 'write': False, 'stderr': DIAG}, False),
    ('other diagnostics', DIAG, {'exit': 1, 'write': False, 'stderr': 'bad.vxb:2:1: error: no\n'}, False),
    ('one diagnostic too many', DIAG, {'exit': 1, 'write': False, 'stderr': DIAG + DIAG}, False),
    ('output written', DIAG, {'exit': 1, 'stderr': DIAG}, False),
    ('generated C left behind', DIAG, {'exit': 1, 'write': False, 'stderr': DIAG, 'extra': ['out.c']}, False),
]


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vexa-lang-runner-')
        self.vexac = os.path.join(self.dir, 'vexac')
        self.wine = os.path.join(self.dir, 'wine')
        with open(self.vexac, 'w') as f:
            f.write(FAKE_VEXAC)
        with open(self.wine, 'w') as f:
            f.write('#!%s\n' % sys.executable + FAKE_WINE)
        os.chmod(self.wine, 0o755)

    def tearDown(self):
        subprocess.run(['rm', '-rf', self.dir])

    def runner(self, mode, source, vexac, wine=None):
        env = dict(os.environ, FAKE_VEXAC=json.dumps(vexac), FAKE_WINE=json.dumps(wine or {}))
        args = [sys.executable, RUNNER, mode, '--vexac', self.vexac, '--runtime', 'vexa.exe',
                '--scratch', os.path.join(self.dir, 'scratch'), source]
        if mode == 'run':
            args[3:3] = ['--wine', self.wine, '--timeout', '3']
        return subprocess.run(args, env=env, capture_output=True, text=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w', newline='') as f:
            f.write(text)
        return path

    def test_run(self):
        for name, source, files, vexac, wine, passes in RUN_CASES:
            with self.subTest(name):
                for suffix, content in files.items():
                    self.write('case' + suffix, content)
                result = self.runner('run', self.write('case.vxb', source), vexac, wine)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                self.assertNotIn('Traceback', result.stdout + result.stderr)
                for suffix in files:
                    os.unlink(os.path.join(self.dir, 'case' + suffix))

    def test_errors(self):
        for name, expected, vexac, passes in ERROR_CASES:
            with self.subTest(name):
                self.write('bad.err', expected)
                result = self.runner('errors', self.write('bad.vxb', 'Dim\n'), vexac)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
