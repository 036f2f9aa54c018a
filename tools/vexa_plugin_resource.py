#!/usr/bin/env python3
"""Writes the resource data that makes an application image carry a plugin.

  vexa_plugin_resource.py embedded --name NAME DLL OUT   'VXPl': name length byte, name (UTF-8), DLL bytes
  vexa_plugin_resource.py path PATH OUT                  'VXPx': zero-terminated UTF-16 path of a DLL file

A host path starting with "/" is written as Wine sees it (Z:\\...).  Then:
  vexa_link.py --resource VXPl:128:OUT ...   (or VXPx:128:OUT)

Test options: --truncate N keeps only the first N bytes of the DLL;
--name-length N writes N as the length byte whatever the name's length.
"""
import argparse
import sys


def embedded(name, dll, truncate=None, name_length=None):
    raw = name.encode('utf-8')
    if len(raw) > 255:
        raise SystemExit('plugin name longer than 255 bytes: %r' % name)
    if truncate is not None:
        dll = dll[:truncate]
    return bytes([len(raw) if name_length is None else name_length]) + raw + dll


def path_resource(path):
    if path.startswith('/'):
        path = 'Z:' + path.replace('/', '\\')
    return path.encode('utf-16-le') + b'\0\0'


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest='form', required=True)
    e = sub.add_parser('embedded')
    e.add_argument('--name', required=True)
    e.add_argument('--truncate', type=int)
    e.add_argument('--name-length', type=int)
    e.add_argument('dll')
    e.add_argument('out')
    p = sub.add_parser('path')
    p.add_argument('path')
    p.add_argument('out')
    a = ap.parse_args(argv)
    if a.form == 'embedded':
        with open(a.dll, 'rb') as f:
            data = embedded(a.name, f.read(), a.truncate, a.name_length)
    else:
        data = path_resource(a.path)
    with open(a.out, 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
