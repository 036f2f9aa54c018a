#!/usr/bin/env python3
"""Fails when a runtime source file includes a folder above its own floor.

The floors, lowest first; folders on one floor do not include each other.
A lower floor reaches a higher one only through an interface it declares
itself (see the README's list of hooks), never through an include.

Usage: check_layers.py [SRC_DIR]        (default: src/ beside tests/)
"""
import os
import re
import sys

FLOORS = [
    ['platform'],
    ['process'],
    ['strings'],
    ['object'],
    ['values'],
    ['errors'],
    ['app'],
    ['data', 'files', 'comms', 'periphery', 'system', 'plugins', 'debugger', 'database', 'text'],
    ['startup'],
]
NOT_CODE = {'resources'}  # no includes of its own to check
SOURCE_SUFFIXES = ('.cpp', '.h', '.inc', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def floor_of(folder):
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def check(src):
    problems = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path) or folder in NOT_CODE:
            continue
        own = floor_of(folder)
        if own is None:
            problems.append('%s/: a folder on no floor (add it to FLOORS and the README)' % folder)
            continue
        for root, _, names in os.walk(path):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                file = os.path.join(root, name)
                rel = os.path.relpath(file, src)
                with open(file, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or '/' not in m.group(1):
                            continue  # the SDK header, or a file beside this one
                        target = m.group(1).split('/')[0]
                        level = floor_of(target)
                        if level is None:
                            if not os.path.isdir(os.path.join(src, target)):
                                continue  # not a runtime folder (a generated file's path)
                            problems.append('%s:%d: includes %s, a folder on no floor'
                                            % (rel, number, m.group(1)))
                        elif target != folder and level >= own:
                            where = 'beside' if level == own else 'above'
                            problems.append('%s:%d: includes %s, %s its own floor'
                                            % (rel, number, m.group(1), where))
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, '..', '..', 'src')
    problems = check(os.path.normpath(src))
    for p in problems:
        print(p)
    if problems:
        print('%d include(s) break the floor order: %s'
              % (len(problems), ' -> '.join('/'.join(f) for f in FLOORS)))
        return 1
    print('includes follow the floor order: %s' % ' -> '.join('/'.join(f) for f in FLOORS))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
