#!/usr/bin/env python3
"""RegEx against Python's re module on a table of cases whose syntax both
read alike, run through tests/text/regex_cases.vxb under Wine.  For each
case every match found by Search and Next (its start and length in
characters from 1, each group's start and text) must be what re.finditer
finds, and Replace / ReplaceFirst what re.sub gives with the replacement's
$1 / ${name} written \\1 / \\g<name> for Python.  Then the faults: patterns
that do not compile raise RegExException with PCRE2's message and the
character where it stopped, and a pattern that backtracks without end
gives up at MatchLimit instead of running for minutes.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# (pattern, options, text, replacement in $-syntax)
CASES = [
    (r'\d+', '', 'a1b22c333', '<$0>'),
    (r'(\w+)@(\w+)\.com', '', 'ann@example.com, bob@test.com', '$2 at $1'),
    (r'(?P<year>\d{4})-(?P<month>\d\d)', '', 'on 2024-05 and 1999-12', '${month}/${year}'),
    (r'(?<word>[a-z]+)', '', 'abc DEF ghi', '[${word}]'),
    (r'colou?r', '', 'color colour colr', 'C'),
    (r'hello', 'i', 'Hello HELLO hello', 'bye'),
    (r'^\w+', '', 'one two\nthree four\nfive', '#'),
    (r'^\w+', 'm', 'one two\nthree four\nfive', '#'),
    (r'\w+$', 'm', 'one two\nthree four\nfive', '#'),
    (r'a.c', '', 'abc a\nc', 'X'),
    (r'a.c', 's', 'abc a\nc', 'X'),
    (r'<.+>', '', '<a><b><c>', '[]'),
    (r'<.+>', 'u', '<a><b><c>', '[]'),
    (r'<.+?>', '', '<a><b><c>', '[]'),
    (r'x*', '', 'axxbx', '-'),
    (r'', '', 'abc', '|'),
    (r'\b', '', 'ab cd', '|'),
    (r'(a)|(b)', '', 'ab', '[$1$2]'),
    (r'(a)?b', '', 'b ab', '[$1]'),
    (r'é+', '', 'caféé déjà', 'E'),
    (r'\w+', '', 'naïve café 日本語 x', '<$0>'),
    (r'.', '', 'a😀b', '.'),
    (r'😀(.)', '', 'x😀y😀z', '$1'),
    (r'[à-ÿ]+', '', 'voilà garçon', '_'),
    (r'ÉTÉ', 'i', 'été Été', 'summer'),
    (r'(\d)(\d)?', '', '1 23 456', '$2$1'),
    (r'(?=\d{3})', '', '12345', ','),
    (r'(?<=\$)\d+', '', 'cost $42 or $7', 'N'),
    (r'(a+)+$', '', 'aaaa', 'X'),
    (r'\s+', '', '  lots   of\tspace \n', ' '),
    (r'[^,]+', '', 'a,b,,c', '($0)'),
    (r'(\w)\1', '', 'aabbcd', '=$1'),
    (r'\$', '', 'a$b', '$$'),
    (r'^$', 'm', 'a\n\nb\n', 'E'),
    (r'(?i)abc', '', 'ABC abc', 'x'),
    (r'nomatch', '', 'nothing here', 'X'),
    (r'', '', '', 'E'),
    (r'a|ab', '', 'abab', '<$0>'),
    (r'(?:ab)+', '', 'abababx ab', '-'),
]

# (pattern, fragment of the message, character where PCRE2 stopped)
BAD_PATTERNS = [
    ('(abc', 'missing closing parenthesis', 5),
    ('abc)', 'unmatched closing parenthesis', 4),
    ('[a-', 'missing terminating ]', 4),
    ('a{2,1}', 'out of order', 6),
    ('*a', 'quantifier does not follow a repeatable item', 1),
    ('é(', 'missing closing parenthesis', 3),
    ('(?<n>a)(?<n>b)', 'two named subpatterns have the same name', 13),
]


def to_python(replacement):
    out = re.sub(r'\$\{(\w+)\}', lambda m: '\\g<%s>' % m.group(1), replacement)
    out = re.sub(r'\$(\d+)', lambda m: '\\g<%s>' % m.group(1), out)
    return out.replace('$$', '$')


def expected(pattern, options, text, replacement):
    flags = 0
    if 'i' in options:
        flags |= re.IGNORECASE
    if 'm' in options:
        flags |= re.MULTILINE
    if 's' in options:
        flags |= re.DOTALL
    if 'u' in options:
        # Python has no "ungreedy": swap the quantifiers of the pattern by hand.
        pattern = pattern.replace('+', '+?')
    rx = re.compile(pattern.replace('(?<word>', '(?P<word>'), flags)
    out = 'ok'
    for m in rx.finditer(text):
        out += ' m%d,%d' % (m.start() + 1, m.end() - m.start())
        for g in range(1, rx.groups + 1):
            if m.start(g) < 0:
                out += ' g0:-'
            else:
                out += ' g%d:%s' % (m.start(g) + 1, m.group(g).encode().hex() or '-')
    repl = to_python(replacement)
    out += ' r' + (rx.sub(repl, text).encode().hex() or '-')
    out += ' f' + (rx.sub(repl, text, count=1).encode().hex() or '-')
    return out


def hexed(s):
    return s.encode('utf-8').hex() or '-'


def run(args, lines):
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, 'regex_cases.exe')
        subprocess.run([args.vexac, os.path.join(HERE, 'regex_cases.vxb'), '-o', exe, '--runtime', args.runtime],
                       check=True)
        start = time.monotonic()
        p = subprocess.run([args.wine, exe], input='\n'.join(lines).encode() + b'\n', stdout=subprocess.PIPE,
                           timeout=600)
        if p.returncode != 0:
            sys.exit('regex_cases.exe exited with %d' % p.returncode)
        return p.stdout.decode('utf-8').splitlines(), time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', required=True)
    args = ap.parse_args()

    lines = [' '.join((hexed(p), o or '-', hexed(t), hexed(r))) for p, o, t, r in CASES]
    lines += [' '.join((hexed(p), '-', '-', '-')) for p, _, _ in BAD_PATTERNS]
    # Catastrophic backtracking: nested quantifiers on a text that almost matches.
    lines.append(' '.join((hexed('(a+)+$'), '-', hexed('a' * 40 + '!'), '-')))
    lines.append(' '.join((hexed(r'^(\w+\s?)*$'), '-', hexed('an apple a day keeps the doctor away!'), '-')))
    got, seconds = run(args, lines)
    if len(got) != len(lines):
        sys.exit('expected %d result lines, got %d:\n%s' % (len(lines), len(got), '\n'.join(got)))

    failures = []
    for case, line in zip(CASES, got):
        want = expected(*case)
        if line != want:
            failures.append('%r: want %s\n      got  %s' % (case, want, line))
    for (pattern, fragment, at), line in zip(BAD_PATTERNS, got[len(CASES):]):
        m = re.match(r'error RegExException (\d+) (.*)', line)
        if not m or fragment not in m.group(2) or int(m.group(1)) != at or \
                ('at character %d of the pattern' % at) not in m.group(2):
            failures.append('%r: want an error with %r at %d, got %s' % (pattern, fragment, at, line))
    for line in got[len(CASES) + len(BAD_PATTERNS):]:
        if not line.startswith('error RegExException 0 ') or 'match limit' not in line:
            failures.append('backtracking: want the match limit, got %s' % line)
    # The whole run, the two hopeless searches included, is a matter of
    # seconds; without a limit either would run for longer than this test.
    if seconds > 300:
        failures.append('the run took %.0f s' % seconds)
    for f in failures:
        print('FAIL', f)
    total = len(got)
    print('%d passed, %d failed' % (total - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
