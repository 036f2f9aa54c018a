#!/usr/bin/env python3
"""Packages this build's runtime with scripts/package-release.py, unpacks
the archive into an empty folder and uses it as a user would: an image
compiled against its sdk/, linked and packed with its tools/ into its
stripped vexa.exe, run under Wine; every shipped example compiled by its
vexac reached through a symbolic link on the PATH and run; every shipped
plugin carried by a program; every file a shipped document names present.
Also checks the stripping, the debug archive, the checksums and the
version flags."""

import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import sqlite3
import subprocess
import sys
import tarfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "lang", "examples"))
sys.path.insert(0, os.path.join(ROOT, "tests", "lang"))
import live_report  # noqa: E402
import echo_client  # noqa: E402
PACKAGER = os.path.join(ROOT, "scripts", "package-release.py")
EXPECTED = os.path.join(ROOT, "tests", "lang", "examples")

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


def text(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n")


# Paths a document names: relative paths under the release's top folders.
NAMED_PATH = re.compile(r"(?<![\w./-])((?:bin|docs|sdk|tools|examples|plugins|scripts|build|tests|src)"
                        r"/[\w./-]*[\w/])")

CSV_QUERY = ("SELECT authors.name, books.title, books.year, books.rating FROM authors, books "
             "WHERE authors.id = books.author AND books.year < 1980 ORDER BY books.year")

# Every shipped example, as a user runs it from the release folder:
# (source, arguments, expected standard output, expected exit code).
# The outputs are the ones the example tests of the source tree expect.
EXAMPLE_RUNS = (
    ("examples/hello/hello.vxb", ["Ada", "Grace Hopper"], "hello_names.out", 2),
    ("examples/hello/hello.c", ["Ada", "Grace Hopper"], "hello_names.out", 2),
    ("examples/wordfreq/wordfreq.vxb", ["examples/wordfreq/sample.txt", "5"], "wordfreq_top5.out", 0),
    ("examples/csvquery/csvquery.vxb", ["examples/csvquery/sample", CSV_QUERY],
     os.path.join(ROOT, "tests", "e2e", "expected", "csvquery_table.txt"), 0),
    ("examples/csvquery/csvquery.c", ["examples/csvquery/sample", CSV_QUERY],
     os.path.join(ROOT, "tests", "e2e", "expected", "csvquery_table.txt"), 0),
    ("examples/echoserver/echoserver.vxb", None, None, 0),  # talked to below
)
# A program for each shipped plugin, compiled with the plugin's shipped
# declarations: (plugin, source, expected standard output).  The SQLite
# program's file is read back with Python's sqlite3 as well.
PLUGIN_PROGRAMS = {
    "counter.dll": ('''Class App Inherits ConsoleApplication
  Function Run(args() As String) As Integer Handles Run
    Dim c As New Counter
    c.Add(5)
    c.Step = 3
    c.Advance
    Print c.Describe + " " + Str(CounterTools.Twice(21))
    Return 0
  End Function
End Class
''', "count 8 42\n"),
    "vexa_sqlite.dll": ('''Class App Inherits ConsoleApplication
  Function Run(args() As String) As Integer Handles Run
    Dim db As New SQLiteDatabase
    db.DatabaseName = "records.db"
    If Not db.Connect Then
      Print "connect: " + db.ErrorMessage
      Return 1
    End If
    db.SQLExecute("CREATE TABLE people (name TEXT, born INTEGER)")
    db.SQLExecute("INSERT INTO people VALUES ('Ada', 1815), ('Grace', 1906)")
    Dim rs As RecordSet = db.SQLSelect("SELECT name, born FROM people ORDER BY born DESC")
    While Not rs.EOF
      Print rs.Field("name").StringValue + " " + Str(rs.Field("born").IntegerValue)
      rs.MoveNext
    Wend
    db.Close
    Return 0
  End Function
End Class
''', "Grace 1906\nAda 1815\n"),
    "vexa_csv.dll": ('''Class App Inherits ConsoleApplication
  Function Run(args() As String) As Integer Handles Run
    Dim db As New CSVDatabase
    db.DatabaseName = "examples/csvquery/sample"
    Dim rs As RecordSet = db.SQLSelect("SELECT title FROM books WHERE year = 1937")
    If rs Is Nil Then
      Print "select: " + db.ErrorMessage
      Return 1
    End If
    Print rs.Field("title").StringValue
    Return 0
  End Function
End Class
''', "The Hobbit\n"),
}

# The examples that carry the CSV engine plugin.
CSV_EXAMPLES = ("examples/csvquery/csvquery.vxb", "examples/csvquery/csvquery.c")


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
        cls.packaged = os.path.join(cls.out, cls.name)
        # The user's copy: the archive unpacked into an empty folder, the
        # debug archive into another.
        cls.user = os.path.join(cls.scratch, "user")
        with tarfile.open(os.path.join(cls.out, cls.name + "-win32.tar.gz")) as tar:
            tar.extractall(cls.user)
        cls.folder = os.path.join(cls.user, cls.name)
        cls.debug_root = os.path.join(cls.scratch, "user-debug")
        with tarfile.open(os.path.join(cls.out, cls.name + "-win32-debug.tar.gz")) as tar:
            tar.extractall(cls.debug_root)
        cls.exe = os.path.join(cls.folder, "bin", "vexa.exe")
        cls.debug = os.path.join(cls.debug_root, cls.name, "bin", "vexa.exe.debug")
        # vexac as a user installs it: a symbolic link in a folder on the PATH.
        cls.path_bin = os.path.join(cls.scratch, "path-bin")
        os.makedirs(cls.path_bin)
        for tool in ("vexac", "vexa-debug", "vexa-lsp"):
            os.symlink(os.path.join(cls.folder, "bin", tool), os.path.join(cls.path_bin, tool))
        cls.env = dict(os.environ, PATH=cls.path_bin + os.pathsep + os.environ.get("PATH", ""))
        cls.env.pop("VEXA_CC", None)

    def run_in(self, argv, cwd, **kw):
        return subprocess.run(argv, cwd=cwd, env=self.env, capture_output=True, **kw)

    def test_folder_holds_what_ships(self):
        for path in ("bin/vexa.exe", "bin/vexac", "bin/vexa-debug", "bin/vexa-run", "README.md", "LICENSE",
                     "VERSION", "tools/vexa_link.py", "tools/vexa_pack.py", "tools/vexa_image.py",
                     "tools/vexac", "tools/compiler/builtins.json", "docs/language.md", "docs/compiler.md",
                     "docs/debugger-protocol.md", "docs/library.md", "docs/library.html"):
            self.assertTrue(os.path.isfile(os.path.join(self.folder, path)), path)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "tools", "lsp", "server.py")))
        for path in ("bin/vexac", "bin/vexa-debug", "bin/vexa-lsp", "bin/vexa-run"):
            self.assertTrue(os.access(os.path.join(self.folder, path), os.X_OK), path)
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
        debug_files = [p for p in listing(self.folder) if p.endswith(".debug")]
        self.assertEqual(debug_files, [], "debug information ships in its own archive")
        with open(os.path.join(self.folder, "VERSION")) as f:
            self.assertEqual(f.read().strip(), ARGS.version)
        if os.path.isfile(os.path.join(self.folder, "plugins", "counter.dll")):
            self.assertTrue(os.path.isfile(os.path.join(self.folder, "plugins", "example", "counter_plugin.c")))
        if os.path.isfile(os.path.join(self.folder, "plugins", "vexa_sqlite.dll")):
            with open(os.path.join(self.folder, "plugins", "LICENSE-SQLite.txt")) as f:
                self.assertIn("disclaims copyright", f.read())
        with open(os.path.join(self.folder, "LICENSE")) as f:
            self.assertTrue(f.read().startswith("MIT License"))
        self.assertIn(self.packaged, self.report)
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

    def test_readme_turns_an_address_into_a_demangled_routine(self):
        # The address of a C++ routine of the runtime, from its symbols.
        nm = ARGS.objdump.replace("objdump", "nm")
        symbols = subprocess.run([nm, os.path.join(ARGS.build_dir, "vexa.exe")], capture_output=True,
                                 text=True, check=True).stdout
        address = re.search(r"^([0-9a-f]{8}) T __ZN4vexa19TypeSignatureStringE\S*$", symbols, re.M).group(1)
        with open(os.path.join(self.folder, "README.md"), encoding="utf-8") as f:
            command = re.search(r"^(\S*addr2line .*ADDRESS.*)$", f.read(), re.M).group(1)
        result = subprocess.run(command.replace("ADDRESS", "0x" + address), shell=True, capture_output=True,
                                text=True, cwd=os.path.join(self.debug_root, self.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "vexa::TypeSignatureString(vexa::TypeRef const*)", result.stdout)
        self.assertRegex(lines[1], r"type_signature\.cpp:\d+")

    def test_debug_archive_holds_one_file_for_each_shipped_binary(self):
        binaries = sorted(p for p in listing(self.folder) if p.endswith((".exe", ".dll")))
        debug = sorted(listing(os.path.join(self.debug_root, self.name)))
        self.assertEqual(debug, [b + ".debug" for b in binaries])
        self.assertEqual(os.listdir(self.debug_root), [self.name])

    def test_archives_unpack_to_the_folder_and_match_their_checksums(self):
        expected = listing(self.packaged)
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
        with open(os.path.join(self.out, "SHA256SUMS")) as f:
            sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
        self.assertEqual(sorted(sums), sorted(self.name + s for s in
                                              ("-win32.tar.gz", "-win32.zip", "-win32-debug.tar.gz")))
        if shutil.which("sha256sum"):
            result = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.out, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # The lean archive: the runtime without its debug information.
        self.assertLess(os.path.getsize(os.path.join(self.out, self.name + "-win32.tar.gz")), 4_000_000)

    def test_version_flags(self):
        for tool in ("vexac", "vexa-debug", "vexa-lsp"):
            with self.subTest(tool):
                result = self.run_in([tool, "--version"], self.scratch, text=True)
                self.assertEqual((result.returncode, result.stdout.strip()), (0, "%s %s" % (tool, ARGS.version)),
                                 result.stderr)

    def test_language_server_answers(self):
        # the editor's server through the link on the PATH: initialize, shutdown, exit
        messages = b""
        for i, (method, params) in enumerate((("initialize", {"capabilities": {}}), ("shutdown", None))):
            body = json.dumps({"jsonrpc": "2.0", "id": i + 1, "method": method, "params": params}).encode()
            messages += b"Content-Length: %d\r\n\r\n" % len(body) + body
        body = json.dumps({"jsonrpc": "2.0", "method": "exit"}).encode()
        messages += b"Content-Length: %d\r\n\r\n" % len(body) + body
        result = self.run_in(["vexa-lsp"], self.scratch, input=messages, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'"completionProvider"', result.stdout)

    def test_every_file_a_shipped_document_names_is_shipped(self):
        documents = [p for p in listing(self.folder) if p.endswith((".md", ".txt"))]
        self.assertIn("README.md", documents)
        missing = []
        for document in documents:
            with open(os.path.join(self.folder, document), encoding="utf-8") as f:
                named = set(NAMED_PATH.findall(f.read()))
            for path in sorted(named):
                # Debug files come with the debug archive, unpacked over the folder.
                where = os.path.join(self.debug_root, self.name) if path.endswith(".debug") else self.folder
                if not os.path.exists(os.path.join(where, path)):
                    missing.append("%s names %s" % (document, path))
        self.assertEqual(missing, [])

    def test_image_built_from_the_folder_runs(self):
        work = os.path.join(self.scratch, "app")
        os.makedirs(work)
        shutil.copy(os.path.join(HERE, "tiny_app.c"), work)
        sdk, tools = os.path.join(self.folder, "sdk"), os.path.join(self.folder, "tools")
        for step in ([ARGS.cc, "-c"] + self.readme_flags() + ["-I", sdk, "tiny_app.c", "-o", "tiny_app.o"],
                     [sys.executable, os.path.join(tools, "vexa_link.py"), "-o", "tiny_app.img",
                      "tiny_app.o"],
                     [sys.executable, os.path.join(tools, "vexa_pack.py"), "appended",
                      "--runtime", self.exe, "--image", "tiny_app.img", "-o", "tiny_app.exe"]):
            result = subprocess.run(step, cwd=work, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, "%s\n%s%s" % (step, result.stdout, result.stderr))

        result = subprocess.run([ARGS.wine, "tiny_app.exe", "one", "two words"], cwd=work,
                                capture_output=True, timeout=120, env=live_report.environment())
        self.assertEqual(text(result.stdout), "arg 1: one\narg 2: two words\ncaught NilObjectException\n",
                         text(result.stderr))
        self.assertEqual(result.returncode, 42)
        self.assertEqual(live_report.problems(text(result.stderr)), [])

    def readme_flags(self):
        """The flags the folder's README tells users to compile images with."""
        with open(os.path.join(self.folder, "README.md"), encoding="utf-8") as f:
            flags = re.search(r'FLAGS="([^"]*)"', f.read())
        self.assertIsNotNone(flags, "README.md shows no FLAGS")
        return shlex.split(flags.group(1).replace("\\\n", " "))

    def test_language_program_packs_into_the_folders_runtime(self):
        # Only the folder's vexac, with no --runtime: it must find the
        # folder's sdk/ and bin/vexa.exe by itself, through the link.
        work = os.path.join(self.scratch, "lang")
        os.makedirs(work)
        shutil.copy(os.path.join(HERE, "tiny_app.vxb"), work)
        result = self.run_in(["vexac", "tiny_app.vxb", "-o", "tiny_app.exe"], work, text=True)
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
        self.assertEqual(text(result.stdout), "arg 1: one\narg 2: two words\ncaught NilObjectException\n",
                         text(result.stderr))
        self.assertEqual(result.returncode, 42)
        self.assertEqual(live_report.problems(text(result.stderr)), [])

    def test_vexa_run_runs_a_program(self):
        work = os.path.join(self.scratch, "vexa-run")
        os.makedirs(work)
        exe = self.build_example("examples/hello/hello.vxb", work)
        # The test suite's Wine prefix, as the build's runner names it.
        with open(ARGS.wine, encoding="utf-8") as f:
            prefix = re.search(r'WINEPREFIX="\$\{VEXA_WINEPREFIX:-([^}]*)\}"', f.read()).group(1)
        env = dict(live_report.environment(self.env), WINEPREFIX=os.environ.get("VEXA_WINEPREFIX", prefix))
        runner = os.path.join(self.folder, "bin", "vexa-run")
        result = subprocess.run([runner, exe, "Ada"], cwd=work, env=env, capture_output=True, timeout=120)
        self.assertEqual((text(result.stdout), result.returncode), ("Hello, Ada!\n", 1), text(result.stderr))
        self.assertEqual(live_report.problems(text(result.stderr)), [])
        result = subprocess.run([runner], cwd=work, env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: vexa-run PROGRAM.exe", result.stderr)

    def test_missing_output_folder_is_a_plain_message(self):
        result = self.run_in(["vexac", os.path.join(self.folder, "examples", "hello", "hello.vxb"),
                              "-o", os.path.join("no-such-folder", "hello.exe")], self.scratch, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.strip(), "vexac: error: cannot write %s: the folder no-such-folder "
                         "does not exist" % os.path.join("no-such-folder", "hello.exe"))

    def csv_plugin_resource(self, work):
        """The CSV engine as the resource a program carries, made with the folder's tool."""
        blob = os.path.join(work, "csv.vxpl")
        if not os.path.exists(blob):
            result = subprocess.run([sys.executable, os.path.join(self.folder, "tools", "vexa_plugin_resource.py"),
                                     "embedded", "--name", "CSV", os.path.join(self.folder, "plugins", "vexa_csv.dll"),
                                     blob], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return blob

    def build_example(self, source, work):
        """The example compiled with the folder's tools alone: .vxb by the
        linked vexac, .c with the README's flags, linker and packer."""
        exe = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".exe")
        carries_csv = source in CSV_EXAMPLES
        if source.endswith(".vxb"):
            argv = ["vexac", os.path.join(self.folder, source), "-o", exe]
            if carries_csv:
                argv += ["--plugin", os.path.join(self.folder, "plugins", "vexa_csv.dll")]
            steps = [argv]
        else:
            obj, img = exe[:-4] + ".o", exe[:-4] + ".img"
            link = [sys.executable, os.path.join(self.folder, "tools", "vexa_link.py"), "-o", img, obj]
            if carries_csv:
                link[4:4] = ["--resource", "VXPl:128:" + self.csv_plugin_resource(work)]
            steps = [[ARGS.cc, "-c"] + self.readme_flags() + ["-I", os.path.join(self.folder, "sdk"),
                                                              os.path.join(self.folder, source), "-o", obj],
                     link,
                     [sys.executable, os.path.join(self.folder, "tools", "vexa_pack.py"), "appended",
                      "--runtime", self.exe, "--image", img, "-o", exe]]
        for step in steps:
            result = self.run_in(step, work, text=True)
            self.assertEqual(result.returncode, 0, "%s\n%s%s" % (step, result.stdout, result.stderr))
        return exe

    def test_every_shipped_example_compiles_and_runs(self):
        shipped = sorted(p for p in listing(self.folder)
                         if p.startswith("examples" + os.sep) and p.endswith((".vxb", ".c")))
        self.assertEqual(shipped, sorted(run[0] for run in EXAMPLE_RUNS), "an example without a run here")
        for source, args, expected, status in EXAMPLE_RUNS:
            with self.subTest(source):
                work = os.path.join(self.scratch, "examples", source.replace("/", "_"))
                os.makedirs(work)
                exe = self.build_example(source, work)
                if args is None:
                    self.talk_to_echoserver(exe, work)
                    continue
                # Run from the folder, with the paths the README gives.
                result = subprocess.run([ARGS.wine, exe] + args, cwd=self.folder, capture_output=True,
                                        timeout=120, env=live_report.environment())
                with open(os.path.join(EXPECTED, expected), encoding="utf-8") as f:
                    self.assertEqual(text(result.stdout), f.read(), text(result.stderr))
                self.assertEqual(result.returncode, status, text(result.stderr))
                self.assertEqual(live_report.problems(text(result.stderr)), [])

    def test_every_shipped_plugin_is_carried_with_its_declarations(self):
        plugins = os.path.join(self.folder, "plugins")
        dlls = sorted(f for f in os.listdir(plugins) if f.endswith(".dll")) if os.path.isdir(plugins) else []
        declared = [d for d in dlls if os.path.isfile(os.path.join(plugins, d[:-4] + ".declarations.json"))]
        if not declared:
            self.skipTest("no plugin ships its declarations")
        self.assertEqual(declared, dlls, "a shipped plugin without its declarations")
        self.assertEqual(sorted(PLUGIN_PROGRAMS), dlls, "a shipped plugin without a program here")
        with_plugin_option = "--plugin" in self.run_in(["vexac", "--help"], self.scratch, text=True).stdout
        for dll in dlls:
            with self.subTest(dll):
                work = os.path.join(self.scratch, "plugin-" + dll)
                os.makedirs(work)
                with open(os.path.join(work, "app.vxb"), "w", encoding="utf-8") as f:
                    f.write(PLUGIN_PROGRAMS[dll][0])
                if with_plugin_option:
                    carry = ["--plugin", os.path.join(plugins, dll)]
                else:
                    blob = os.path.join(work, "plugin.vxpl")
                    subprocess.run([sys.executable, os.path.join(self.folder, "tools", "vexa_plugin_resource.py"),
                                    "embedded", "--name", dll[:-4], os.path.join(plugins, dll), blob], check=True)
                    carry = ["--resource", "VXPl:128:" + blob,
                             "--declarations", os.path.join(plugins, dll[:-4] + ".declarations.json")]
                result = self.run_in(["vexac", "app.vxb", "-o", "app.exe"] + carry, work, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # Run from the release folder (the CSV program reads its sample), files land in work.
                exe = os.path.join(work, "app.exe")
                cwd = self.folder if dll == "vexa_csv.dll" else work
                result = subprocess.run([ARGS.wine, exe], cwd=cwd, capture_output=True, timeout=120,
                                        env=live_report.environment())
                self.assertEqual(text(result.stdout), PLUGIN_PROGRAMS[dll][1], text(result.stderr))
                self.assertEqual(result.returncode, 0, text(result.stderr))
                self.assertEqual(live_report.problems(text(result.stderr)), [])
                if dll == "vexa_sqlite.dll":
                    with sqlite3.connect(os.path.join(work, "records.db")) as db:
                        self.assertEqual(db.execute("SELECT name, born FROM people ORDER BY name").fetchall(),
                                         [("Ada", 1815), ("Grace", 1906)])

    def talk_to_echoserver(self, exe, work):
        port = echo_client.free_port()
        server = subprocess.Popen([ARGS.wine, exe, str(port)], cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=live_report.environment())
        try:
            expected = echo_client.quit_scenario(port, server)
            out, err = server.communicate(timeout=60)
        finally:
            if server.poll() is None:
                server.kill()
                server.communicate()
        self.assertEqual(text(out), expected, text(err))
        self.assertEqual(server.returncode, 0, text(err))
        self.assertEqual(live_report.problems(text(err)), [])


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
