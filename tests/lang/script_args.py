"""The arguments every scripted language test takes: the compiler, the
runtime, the Wine wrapper and a scratch folder, as absolute paths, the
scratch folder made empty."""
import argparse
import os
import shutil

NAMES = ('vexac', 'runtime', 'wine', 'scratch')


def parse(doc):
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in NAMES:
        ap.add_argument('--' + name, required=True)
    a = ap.parse_args()
    for name in NAMES:
        setattr(a, name, os.path.abspath(getattr(a, name)))
    shutil.rmtree(a.scratch, ignore_errors=True)
    os.makedirs(a.scratch)
    return a
