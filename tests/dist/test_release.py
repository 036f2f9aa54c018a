#!/usr/bin/env python3
"""Packages this build's runtime with scripts/package-release.py, then uses
the release folder as a user would: an image compiled against its sdk/,
linked and packed with its tools/ into its stripped vexa.exe, run under
Wine, and a program in the language compiled by its tools/vexac alone.
Also checks the stripping, the debug file and the archives."""

import argparse
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import live_report  # noqa: E402
PACKAGER = os.path.join(ROOT, "scripts", "package-release.py")

ARGS = None


def listing(folder):
    """Relative path -> (mode bits that matter, content digest) of every file."""
    found = {}
    for here, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(here, f)
            with open(path, "rb") as fh:
                digest = hashlib.sha256(fh.read()).hexdigest()
            found[os.path.relpath(path, folder)] = (os.stat(path).st_mode & 0o111 != 0, digest)
    return found


def section_names(objdump, path):
    out = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"^\s*\d+\s+(\S+)", out, re.M))


class ReleaseFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = ARGS.scratch
        shutil.rmtree(cls.scratch, ignore_errors=True)
        cls.out = os.path.join(cls.scratch, "out")
        cls.name = "vexa-" + ARGS.version
        result = subprocess.run([sys.executable, PACKAGER, ARGS.build_dir, cls.out],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("packaging failed:\n" + result.stdout + result.stderr)
        cls.report = result.stdout
        cls.folder = os.path.join(cls.out, cls.name)
        cls.exe = os.path.join(cls.folder, "bin", "vexa.exe")
        cls.debug = cls.exe + ".debug"

    def test_folder_holds_what_ships(self):
        for path in ("bin/vexa.exe", "bin/vexa.exe.debug", "README.md",
                     "tools/vexa_link.py", "tools/vexa_pack.py", "tools/vexa_image.py",
                     "tools/vexac", "tools/compiler/builtins.json", "docs/language.md"):
            self.assertTrue(os.path.isfile(os.path.join(self.folder, path)), path)
        compiler = os.path.join(self.folder, "tools", "compiler")
        self.assertEqual(sorted(f for f in os.listdir(compiler) if f.endswith(".py")),
                         sorted(f for f in os.listdir(os.path.join(ROOT, "tools", "compiler"))
                                if f.endswith(".py") and not f.startswith("gen_")))
        self.assertFalse([f for f in os.listdir(compiler) if f.startswith("gen_") or f.endswith(".cpp")],
                         "the builtins.json generator is for building the runtime, not for users")
        self.assertEqual(sorted(os.listdir(os.path.join(self.folder, "sdk"))),
                         sorted(f for f in os.listdir(os.path.join(ROOT, "sdk")) if f.endswith(".h")))
        self.assertFalse([f for f in os.listdir(os.path.join(self.folder, "tools")) if f.startswith("gen_")],
                         "table generators are for building the runtime, not for users")
        self.assertIn(self.folder, self.report)
        self.assertRegex(self.report, r"bin/vexa.exe: +%d bytes" % os.path.getsize(self.exe))

    def test_runtime_is_stripped_and_links_its_debug_file(self):
        built = os.path.join(ARGS.build_dir, "vexa.exe")
        self.assertLess(os.path.getsize(self.exe) * 3, os.path.getsize(built))
        self.assertFalse({s for s in section_names(ARGS.objdump, self.exe) if s.startswith(".debug_")})
        self.assertIn(".debug_info", section_names(ARGS.objdump, self.debug))

        link = os.path.join(self.scratch, "debuglink.bin")
        subprocess.run([ARGS.objcopy, "--dump-section", ".gnu_debuglink=" + link, self.exe,
                        os.path.join(self.scratch, "ignored.exe")], check=True)
        with open(link, "rb") as f:
            data = f.read()
        # The file's name, NUL-padded to four bytes, then its CRC-32.
        name = data[:data.index(b"\0")].decode()
        self.assertEqual(name, "vexa.exe.debug")
        with open(self.debug, "rb") as f:
            self.assertEqual(int.from_bytes(data[-4:], "little"), zlib.crc32(f.read()))

    def test_archives_unpack_to_the_folder(self):
        expected = listing(self.folder)
        for suffix, opener in (("-win32.tar.gz", lambda p: tarfile.open(p, "r:gz")),
                               ("-win32.zip", zipfile.ZipFile)):
            with self.subTest(archive=suffix):
                target = os.path.join(self.scratch, "unpacked" + suffix)
                with opener(os.path.join(self.out, self.name + suffix)) as archive:
                    archive.extractall(target)
                self.assertEqual(os.listdir(target), [self.name])
                got = listing(os.path.join(target, self.name))
                if suffix.endswith(".zip"):
                    # zipfile's extractall does not restore permissions: contents only.
                    self.assertEqual({k: v[1] for k, v in got.items()},
                                     {k: v[1] for k, v in expected.items()})
                else:
                    self.assertEqual(got, expected)

    def test_image_built_from_the_folder_runs(self):
        work = os.path.join(self.scratch, "app")
        os.makedirs(work)
        shutil.copy(os.path.join(HERE, "tiny_app.c"), work)
        # The flags the folder's README tells users to compile with.
        with open(os.path.join(self.folder, "README.md"), encoding="utf-8") as f:
            flags = re.search(r'FLAGS="([^"]*)"', f.read())
        self.assertIsNotNone(flags, "README.md shows no FLAGS")
        flags = shlex.split(flags.group(1).replace("\\\n", " "))

        sdk, tools = os.path.join(self.folder, "sdk"), os.path.join(self.folder, "tools")
        for step in ([ARGS.cc, "-c"] + flags + ["-I", sdk, "tiny_app.c", "-o", "tiny_app.o"],
                     [sys.executable, os.path.join(tools, "vexa_link.py"), "-o", "tiny_app.img",
                      "tiny_app.o"],
                     [sys.executable, os.path.join(tools, "vexa_pack.py"), "appended",
                      "--runtime", self.exe, "--image", "tiny_app.img", "-o", "tiny_app.exe"]):
            result = subprocess.run(step, cwd=work, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, "%s\n%s%s" % (step, result.stdout, result.stderr))

        result = subprocess.run([ARGS.wine, "tiny_app.exe", "one", "two words"], cwd=work,
                                capture_output=True, timeout=120, env=live_report.environment())
        out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = result.stderr.decode("utf-8", "replace")
        self.assertEqual(out, "arg 1: one\narg 2: two words\ncaught NilObjectException\n", err)
        self.assertEqual(result.returncode, 42)
        self.assertEqual(live_report.problems(err), [])

    def test_language_program_compiled_by_the_folder_runs(self):
        # Only the folder's vexac, with no --runtime: it must find the
        # folder's sdk/ and bin/vexa.exe by itself.
        work = os.path.join(self.scratch, "lang")
        os.makedirs(work)
        shutil.copy(os.path.join(HERE, "tiny_app.vxb"), work)
        result = subprocess.run([sys.executable, os.path.join(self.folder, "tools", "vexac"), "tiny_app.vxb",
                                 "-o", "tiny_app.exe"], cwd=work, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(self.exe, "rb") as f:
            runtime = f.read()
        with open(os.path.join(work, "tiny_app.exe"), "rb") as f:
            packed = f.read(len(runtime))
        # The packer writes the image's locator (8 bytes) into its copy.
        differing = sum(a != b for a, b in zip(packed, runtime))
        self.assertTrue(len(packed) == len(runtime) and differing <= 8,
                        "not packed into the folder's bin/vexa.exe (%d bytes differ)" % differing)

        result = subprocess.run([ARGS.wine, "tiny_app.exe", "one", "two words"], cwd=work,
                                capture_output=True, timeout=120, env=live_report.environment())
        out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = result.stderr.decode("utf-8", "replace")
        self.assertEqual(out, "arg 1: one\narg 2: two words\ncaught NilObjectException\n", err)
        self.assertEqual(result.returncode, 42)
        self.assertEqual(live_report.problems(err), [])


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--version", required=True, help="the project version the folder is named after")
    ap.add_argument("--wine", required=True)
    ap.add_argument("--cc", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--objcopy", required=True)
    ARGS, rest = ap.parse_known_args()
    for name in ("build_dir", "scratch", "wine"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
