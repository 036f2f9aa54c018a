#!/usr/bin/env python3
"""Runs one end-to-end case: packs an image in one of its forms (optionally
damaged in a named way), runs it with the real runtime under Wine in a fresh
folder, and compares standard output and the exit code."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools')
sys.path.insert(0, TOOLS)
sys.path.insert(0, HERE)
import vexa_image  # noqa: E402
import live_report  # noqa: E402

# Standard error of a run the loader refused or that found no image: the
# image never ran, so there is no report of what it left alive.
# Texts of a run in which no image ran (the runtime's own answers), on
# either stream: no live report follows them.
NEVER_RAN = ('Executable is corrupt', 'No application image', 'Vexa runtime ')

MARKER = b'112358'


# ---- damage done to the container before packing ------------------------

def first_runtime_import(records):
    return next(i for i, r in enumerate(records) if isinstance(r, vexa_image.RuntimeImport) and r.first)


def site_beyond_code(c):
    records = vexa_image.decode_imports(c.imports)
    i = first_runtime_import(records)
    r = records[i]
    records[i] = vexa_image.RuntimeImport(r.name, r.mode, len(c.code) + 16)
    c.imports = vexa_image.encode_imports(records)


def chain_loop(c):
    records = vexa_image.decode_imports(c.imports)
    site = records[first_runtime_import(records)].first
    code = bytearray(c.code)
    code[site:site + 4] = struct.pack('<I', site)
    c.code = bytes(code)


def unknown_import_kinds(c):
    records = vexa_image.decode_imports(c.imports)
    c.imports = b'\x00\x06\xff' + b'\x07'.join(vexa_image.encode_imports([r]) for r in records) + b'\x00'


def unknown_option_kind(c):
    c.options = b'\x09' + c.options


def symbols_count_huge(c):
    c.symbols = struct.pack('<I', 0x10000000) + c.symbols[4:]


def resource_overrun(c):
    c.resources = struct.pack('<IHII', 0x54455854, 128, 0, 1000) + b'0123456789'


def record_cut_short(c):
    c.imports = c.imports + b'\x01\x01'


CONTAINER_DAMAGE = {
    'import-site-beyond-code': site_beyond_code,
    'import-chain-loop': chain_loop,
    'unknown-import-kinds': unknown_import_kinds,
    'unknown-option-kind': unknown_option_kind,
    'symbols-count-huge': symbols_count_huge,
    'resource-overrun': resource_overrun,
    'import-record-cut-short': record_cut_short,
}


# ---- damage done to the packed executable ------------------------------

def locator_at(exe, offset, length):
    where = exe.find(struct.pack('<II', offset, length))
    assert where >= 0, 'patched locator not found'
    return where


def set_locator(exe, offset, length, new_bytes):
    at = locator_at(exe, offset, length)
    exe[at:at + 8] = new_bytes


def huge_code_length(exe, offset, length):
    exe[offset + 6:offset + 10] = struct.pack('<I', 0xFFFFFFF0)


EXE_DAMAGE = {
    'truncate-file': lambda exe, off, n: exe.__delitem__(slice(len(exe) - 64, None)),
    'truncate-in-header': lambda exe, off, n: exe.__delitem__(slice(off + 8, None)),
    'marker-destroyed': lambda exe, off, n: exe.__setitem__(slice(off, off + 6), b'000000'),
    'offset-wrong': lambda exe, off, n: set_locator(exe, off, n, struct.pack('<II', off + 2, n)),
    'offset-and-length-wrong':
        lambda exe, off, n: set_locator(exe, off, n, struct.pack('<II', off + 2, n + 2)),
    'locator-pick': lambda exe, off, n: set_locator(exe, off, n, b'PICKPICK'),
    'code-length-huge': huge_code_length,
}


def pack_appended(runtime, container_bytes, out):
    exe = bytearray(open(runtime, 'rb').read())
    img = out + '.img'
    open(img, 'wb').write(container_bytes)
    subprocess.run([sys.executable, os.path.join(TOOLS, 'vexa_pack.py'), 'appended',
                    '--runtime', runtime, '--image', img, '-o', out], check=True)
    return len(exe), len(container_bytes)


def pack_loose(container_bytes, folder):
    img = os.path.join(folder, 'loose.img')
    open(img, 'wb').write(container_bytes)
    subprocess.run([sys.executable, os.path.join(TOOLS, 'vexa_pack.py'), 'loose',
                    '--image', img, '--dir', folder], check=True)
    os.unlink(img)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--runtime', required=True, help='the executable to run or pack into')
    ap.add_argument('--form', choices=['appended', 'loose', 'plain'], default='appended')
    ap.add_argument('--image', help='the image to pack (not needed for form plain)')
    ap.add_argument('--loose-image', help='also put this image in the folder as loose files')
    ap.add_argument('--damage', default='', help='one of: ' + ', '.join(
        sorted(list(CONTAINER_DAMAGE) + list(EXE_DAMAGE))))
    ap.add_argument('--expect', required=True, help='file holding the expected standard output')
    ap.add_argument('--expect-exit', type=int, default=0)
    ap.add_argument('--expect-stderr', default=None, help='text standard error must contain')
    ap.add_argument('--stdin-hex', default=None, help='bytes, in hex, to give as standard input (from a file)')
    ap.add_argument('--scratch-parent', default=None, help='make the run\'s fresh folder inside this folder')
    ap.add_argument('args', nargs='*')
    a = ap.parse_args()

    folder = tempfile.mkdtemp(prefix='vexa-e2e-', dir=a.scratch_parent)
    try:
        exe_path = os.path.join(folder, 'app.exe')
        if a.image:
            c = vexa_image.read_file(a.image)
            if a.damage in CONTAINER_DAMAGE:
                CONTAINER_DAMAGE[a.damage](c)
            container_bytes = vexa_image.join(c)
        if a.loose_image:
            pack_loose(vexa_image.join(vexa_image.read_file(a.loose_image)), folder)
        if a.form == 'appended':
            offset, length = pack_appended(a.runtime, container_bytes, exe_path)
            if a.damage in EXE_DAMAGE:
                exe = bytearray(open(exe_path, 'rb').read())
                EXE_DAMAGE[a.damage](exe, offset, length)
                open(exe_path, 'wb').write(exe)
        else:
            shutil.copy(a.runtime, exe_path)
            if a.form == 'loose':
                pack_loose(container_bytes, folder)
        if a.damage and a.damage not in CONTAINER_DAMAGE and a.damage not in EXE_DAMAGE:
            sys.exit('unknown damage ' + a.damage)

        stdin = None
        if a.stdin_hex is not None:
            stdin_path = os.path.join(folder, 'stdin.bin')
            open(stdin_path, 'wb').write(bytes.fromhex(a.stdin_hex))
            stdin = open(stdin_path, 'rb')
        try:
            result = subprocess.run([a.wine, exe_path] + a.args, cwd=folder, capture_output=True,
                                    timeout=120, stdin=stdin, env=live_report.environment())
        finally:
            if stdin:
                stdin.close()
        out = result.stdout.decode('utf-8', 'replace').replace('\r\n', '\n')
        err = result.stderr.decode('utf-8', 'replace').replace('\r\n', '\n')
        expected = open(a.expect, encoding='utf-8').read()
        ok = True
        if out != expected:
            ok = False
            print('--- standard output differs; expected:\n%s--- got:\n%s---' % (expected, out))
        if result.returncode != a.expect_exit:
            ok = False
            print('exit code %d, expected %d' % (result.returncode, a.expect_exit))
        if a.expect_stderr is not None and a.expect_stderr not in err:
            ok = False
            print('standard error lacks %r; got:\n%s' % (a.expect_stderr, err))
        ran = not any(text in err or text in out for text in NEVER_RAN)
        for problem in live_report.problems(err, required=ran):
            ok = False
            print(problem)
        if not ok:
            print('standard error:\n' + err)
            sys.exit(1)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
