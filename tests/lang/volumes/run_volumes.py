#!/usr/bin/env python3
"""Volumes written by make_volumes.py, opened by old_volumes.vxb.

  run_volumes.py --vexac V --runtime EXE --wine W --scratch DIR

Writes the volumes into DIR/volumes, runs the program over them (through
run_lang.py, standard output against old_volumes.out) and then checks
that every volume the runtime refused is byte for byte as it was written.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
sys.path.insert(0, HERE)
import make_volumes  # noqa: E402
import run_lang  # noqa: E402

ORDER = ['v1.vol', 'v2.vol', 'v3.vol', 'truncated.vol', 'looping.vol', 'midblock.vol', 'zerolength.vol',
         'nanlength.vol', 'otherfile.vol', 'parentloop.vol', 'selflist.vol', 'badroot.vol', 'version4.vol']


def windows_path(path):
    """The path as the program sees it under Wine (drive Z: is the root)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--scratch', required=True)
    a = ap.parse_args()
    folder = os.path.join(a.scratch, 'volumes')
    os.makedirs(folder, exist_ok=True)
    made = make_volumes.cases()
    assert sorted(made) == sorted(ORDER)
    for name in ORDER:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(made[name])
    status = run_lang.main(['run', '--vexac', a.vexac, '--runtime', a.runtime, '--wine', a.wine,
                            '--scratch', os.path.join(a.scratch, 'program'),
                            os.path.join(HERE, 'old_volumes.vxb')]
                           + [windows_path(os.path.join(folder, name)) for name in ORDER])
    for name in make_volumes.REFUSED:
        with open(os.path.join(folder, name), 'rb') as f:
            if f.read() != made[name]:
                print('%s was refused but its bytes changed' % name)
                status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
