#!/usr/bin/env python3
"""Makes a delay-load import library for one Windows DLL from the toolchain's
ordinary import library: every function it imports (a code stub beside the
import pointer; data imports cannot be delayed and are left out) goes into a
module definition that dlltool turns into a library whose calls load the DLL
at the first call instead of at process start."""
import argparse
import re
import subprocess
import sys

ap = argparse.ArgumentParser(description=__doc__)
ap.add_argument('--nm', required=True)
ap.add_argument('--dlltool', required=True)
ap.add_argument('--import-lib', required=True)
ap.add_argument('--dll', required=True)
ap.add_argument('--def', dest='def_file', required=True)
ap.add_argument('--out', required=True)
a = ap.parse_args()

listing = subprocess.run([a.nm, '-g', '--defined-only', a.import_lib], capture_output=True, text=True, check=True).stdout
pointers, stubs = set(), set()
for line in listing.splitlines():
    m = re.match(r'^[0-9a-fA-F]+ (\w) (\S+)$', line.strip())
    if not m:
        continue
    kind, name = m.groups()
    if name.startswith('__imp__'):
        pointers.add(name[len('__imp__'):])
    elif kind == 'T' and name.startswith('_'):
        stubs.add(name[1:])
functions = sorted(pointers & stubs)
if not functions:
    sys.exit('no functions found in %s' % a.import_lib)
with open(a.def_file, 'w') as f:
    f.write('LIBRARY %s\nEXPORTS\n' % a.dll)
    for name in functions:
        f.write(name + '\n')
# -k: the DLL exports the undecorated names (MessageBoxW for MessageBoxW@16).
subprocess.run([a.dlltool, '-k', '-d', a.def_file, '-y', a.out], check=True)
