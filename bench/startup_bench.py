#!/usr/bin/env python3
"""Start-up cost of binding: an image with 10,000 runtime imports against the
same image with none, packed into copies of vexa.exe and started side by side
(alternating runs), under Wine.  Prints the mean times and their ratio."""
import argparse
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timed_process import run_timed_to_files  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools'))

IMPORTS = 10000


def export_names():
    text = open(os.path.join(HERE, '..', 'src', 'startup', 'entry_points.inc')).read()
    names = re.findall(r'^VEXA_EXPORT\((\w+)\)', text, re.M)
    names += re.findall(r'^VEXA_EXPORT_AS\("(\w+)"', text, re.M)
    return names


def container(with_imports):
    # Entry routine: a bare `ret`, then one call site per import record.
    code = bytearray(b'\xc3')
    imports = bytearray()
    names = export_names()
    if with_imports:
        for i in range(IMPORTS):
            site = len(code) + 1
            code += b'\xe8' + b'\0\0\0\0'
            name = names[i % len(names)]
            # Vary the letter case: binding ignores it.
            name = name.upper() if i % 3 == 1 else name.lower() if i % 3 == 2 else name
            raw = name.encode('ascii')
            imports += struct.pack('<BBIB', 1, 1, site, len(raw)) + raw + b'\0'
    else:
        code += b'\x90' * (IMPORTS * 5)
    out = bytearray()
    for seg in (code, b'', imports):
        out += struct.pack('<I', len(seg)) + seg
    out += struct.pack('<iii', 0, 0, 0)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--wine', required=True, help='the build tree\'s wine-run.sh')
    ap.add_argument('--runtime', required=True, help='vexa.exe')
    ap.add_argument('--runs', type=int, default=10)
    args = ap.parse_args()
    pack = os.path.join(HERE, '..', 'tools', 'vexa_pack.py')
    with tempfile.TemporaryDirectory() as tmp:
        exes = {}
        for label, flag in (('none', False), ('10000 imports', True)):
            img = os.path.join(tmp, 'img%d.img' % flag)
            open(img, 'wb').write(container(flag))
            exe = os.path.join(tmp, 'app%d.exe' % flag)
            subprocess.run([sys.executable, pack, 'appended', '--runtime', args.runtime,
                            '--image', img, '-o', exe], check=True)
            exes[label] = exe
        times = {label: [] for label in exes}
        subprocess.run([args.wine, exes['none']], check=True)  # warm the prefix
        for _ in range(args.runs):
            for label, exe in exes.items():
                elapsed, code, out = run_timed_to_files([args.wine, exe])
                times[label].append(elapsed)
                if code != 0 or out:
                    sys.exit('unexpected result from %s: %r' % (label, out[:300]))
        for label, values in times.items():
            print('%-14s mean %.3f s  median %.3f s  (%d runs)' % (
                label, statistics.mean(values), statistics.median(values), len(values)))
        ratio = statistics.mean(times['10000 imports']) / statistics.mean(times['none'])
        print('ratio 10000 imports / none: %.3f (target below 1.2)' % ratio)


if __name__ == '__main__':
    main()
