#!/usr/bin/env python3
"""Tests of the image tools: the container module, the linker on objects
from the real cross compiler, and the packer on a small real executable."""

import contextlib
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

import vexa_image as vi  # noqa: E402
import vexa_link  # noqa: E402
import vexa_pack  # noqa: E402

CC = "i686-w64-mingw32-gcc"
CXX = "i686-w64-mingw32-g++"
AR = "i686-w64-mingw32-ar"
WINDRES = "i686-w64-mingw32-windres"
CFLAGS = ["-c", "-O1", "-fno-jump-tables", "-ffunction-sections", "-fno-omit-frame-pointer",
          "-fno-asynchronous-unwind-tables", "-fno-builtin", "-fno-stack-protector",
          "-I", os.path.join(ROOT, "sdk")]

HAVE_CC = shutil.which(CC) is not None


def run_tool(module, argv):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = module.main(argv)
        except SystemExit as e:
            status = e.code
    return status, out.getvalue(), err.getvalue()


class Workdir:
    """A temporary folder with helpers to compile snippets into it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="vexa-tools-")

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name, content):
        path = os.path.join(self.path, name)
        with open(path, "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content)
        return path

    def compile(self, name, source, extra=(), compiler=CC):
        src = self.file(name + (".cpp" if compiler == CXX else ".c"), source)
        obj = os.path.join(self.path, name + ".o")
        subprocess.run([compiler] + CFLAGS + list(extra) + [src, "-o", obj], check=True)
        return obj

    def link(self, *args):
        """Links; returns (status, stderr, container or None)."""
        out = os.path.join(self.path, "out-%d.img" % len(os.listdir(self.path)))
        status, _, err = run_tool(vexa_link, ["-o", out] + list(args))
        container = vi.read_file(out) if status == 0 else None
        return status, err, container


def word(blob, at):
    return struct.unpack_from("<I", blob, at)[0]


class ContainerFormatTest(unittest.TestCase):
    def test_join_writes_every_length_and_only_present_bytes(self):
        blob = vi.join(vi.Container(code=b"\xc3", data=b"\x01\x02", imports=b"",
                                    options=b"\x00" + struct.pack("<i", 0)))
        self.assertEqual(blob, struct.pack("<I", 1) + b"\xc3" + struct.pack("<I", 2) + b"\x01\x02"
                         + struct.pack("<Iii", 0, 0, 0) + struct.pack("<i", 5) + b"\0\0\0\0\0")
        self.assertEqual(vi.split(blob).data, b"\x01\x02")

    def test_split_reads_negative_optional_lengths_as_absent(self):
        blob = struct.pack("<I", 1) + b"\xc3" + struct.pack("<IIiii", 0, 0, -1, -7, 0)
        c = vi.split(blob)
        self.assertEqual((c.code, c.symbols, c.resources), (b"\xc3", b"", b""))

    def test_split_refuses_bad_containers(self):
        good = vi.join(vi.Container(code=b"\x90\xc3", data=b"x"))
        cases = {
            "truncated length": good[:10],
            "truncated segment": struct.pack("<I", 10) + b"abc",
            "trailing bytes": good + b"\0",
            "empty": b"",
        }
        for label, blob in cases.items():
            with self.subTest(label), self.assertRaises(vi.ImageError):
                vi.split(blob)

    def test_import_records_have_the_documented_layout(self):
        rt = vi.encode_imports([vi.RuntimeImport("Abc", vi.MODE_RELATIVE, 0x10)])
        self.assertEqual(rt, b"\x01\x01" + struct.pack("<I", 0x10) + b"\x03Abc\x00")
        self.assertEqual(len(rt), 8 + 3)
        lib = vi.encode_imports([vi.LibraryImport("Fn", "k.dll", 0x20)])
        self.assertEqual(lib, b"\x04" + struct.pack("<I", 0x20) + b"\x02Fn\x00\x05k.dll\x00")
        self.assertEqual(len(lib), 9 + 2 + 5)
        records = [vi.RuntimeImport("A", 0, 4), vi.LibraryImport("F", "x.dll", 8),
                   vi.Relocation(vi.KIND_DATA, 1), vi.Relocation(vi.KIND_CODE, 2),
                   vi.Relocation(vi.KIND_STRING, 3)]
        self.assertEqual(vi.decode_imports(vi.encode_imports(records)), records)
        with self.assertRaises(vi.ImageError):
            vi.encode_imports([vi.RuntimeImport("x" * 256, 1, 4)])

    def test_resource_type_codes(self):
        self.assertEqual(vi.fourcc("TEXT"), 0x54455854)
        self.assertEqual(vi.fourcc("0x01020304"), 0x01020304)
        for bad in ("TEX", "TEXTS", "0xZZ", "0x100000000"):
            with self.subTest(bad), self.assertRaises(vi.ImageError):
                vi.fourcc(bad)
        rec = vi.encode_resources([(vi.fourcc("TEXT"), 0x102, b"hi")])
        self.assertEqual(rec, b"TXET" + b"\x02\x01" + b"\0\0\0\0" + b"\x02\0\0\0" + b"hi")

    def test_options_record(self):
        self.assertEqual(vi.encode_options(b"ab", 0x100),
                         b"\x00\x02\x00\x00\x00ab\x00\x01\x00\x00")
        # The loader reads no encoding after an empty text.
        self.assertEqual(vi.encode_options(b"", 0x100), b"\x00\x00\x00\x00\x00")

    def test_chain_walk_refuses_loops(self):
        code = struct.pack("<II", 4, 4)
        with self.assertRaises(vi.ImageError):
            vi.chain_sites(code, 4)


FEATURES = r'''
#include "vexa.h"
int MessageBoxA(void *, const char *, const char *, unsigned) __attribute__((stdcall));
VEXA_LIBRARY("user32.dll", MessageBoxA);
VEXA_STRING(greeting, "hello");
static int table[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
int counter;
void (*volatile unlock_ptr)(VexaString *);
int (*volatile fn_ptr)(int);
static __attribute__((noinline)) int pick(int i) { return table[i & 3]; }
__attribute__((noinline)) int twice(int x) { return 2 * x; }
VEXA_MAIN {
    unlock_ptr = RuntimeUnlockString;
    fn_ptr = twice;
    RuntimeUnlockString(VEXA_STR(greeting));
    counter = pick(VEXA_STR(greeting)->length);
    RuntimeUnlockString(0);
    MessageBoxA(0, 0, 0, 0);
}
'''


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class LinkCompiledCodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workdir()
        obj = cls.work.compile("features", FEATURES)
        status, err, cls.image = cls.work.link(obj)
        if status != 0:
            raise AssertionError("link failed: " + err)
        cls.records = vi.decode_imports(cls.image.imports)
        cls.symbols = dict((name, off) for off, name in vi.decode_symbols(cls.image.symbols))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def relocations(self, kind):
        return [r.site for r in self.records if isinstance(r, vi.Relocation) and r.kind == kind]

    def runtime(self, name, mode):
        found = [r for r in self.records if isinstance(r, vi.RuntimeImport)
                 and r.name == name and r.mode == mode]
        self.assertEqual(len(found), 1, "one record per (name, mode)")
        return vi.chain_sites(self.image.code, found[0].first)

    def test_entry_routine_is_moved_to_offset_zero(self):
        self.assertEqual(self.symbols["VexaMain"], 0)
        self.assertEqual(self.image.code[0], 0x55)  # push %ebp

    def test_symbol_table_lists_functions_in_code_order(self):
        entries = vi.decode_symbols(self.image.symbols)
        self.assertEqual(sorted(name for _, name in entries), ["VexaMain", "pick", "twice"])
        self.assertEqual([off for off, _ in entries], sorted(off for off, _ in entries))

    def test_calls_and_address_of_one_import_make_two_chains(self):
        calls = self.runtime("RuntimeUnlockString", vi.MODE_RELATIVE)
        self.assertEqual(len(calls), 2)
        self.assertEqual(calls, sorted(calls))
        for site in calls:
            self.assertEqual(self.image.code[site - 1], 0xE8, "site is a call operand")
        self.assertEqual(word(self.image.code, calls[-1]), 0, "chain ends with 0")
        self.assertEqual(len(self.runtime("RuntimeUnlockString", vi.MODE_ABSOLUTE)), 1)

    def test_library_import_is_chained_by_its_undecorated_name(self):
        libs = [r for r in self.records if isinstance(r, vi.LibraryImport)]
        self.assertEqual([(r.function, r.library) for r in libs], [("MessageBoxA", "user32.dll")])
        sites = vi.chain_sites(self.image.code, libs[0].first)
        self.assertEqual(len(sites), 1)
        self.assertEqual(self.image.code[sites[0] - 1], 0xE8)

    def test_string_constant_and_its_fields(self):
        strings = self.relocations(vi.KIND_STRING)
        self.assertEqual(len(strings), 1)
        record = word(self.image.code, strings[0])
        self.assertEqual(struct.unpack_from("<iIiII", self.image.data, record),
                         (0x3FFFFFFF, 0, 10, 5, vi.ENC_UTF8))
        # ->length is the record plus 12: an ordinary data relocation.
        data_words = [word(self.image.code, s) for s in self.relocations(vi.KIND_DATA)]
        self.assertIn(record + 12, data_words)
        self.assertNotIn(record, data_words)

    def test_static_array_is_a_data_relocation(self):
        targets = [word(self.image.code, s) for s in self.relocations(vi.KIND_DATA)]
        table = self.image.data.find(struct.pack("<4I", 0x11111111, 0x22222222, 0x33333333, 0x44444444))
        self.assertGreaterEqual(table, 0)
        self.assertIn(table, targets)
        self.assertTrue(all(t < len(self.image.data) for t in targets))

    def test_function_address_is_a_code_relocation(self):
        self.assertEqual([word(self.image.code, s) for s in self.relocations(vi.KIND_CODE)],
                         [self.symbols["twice"]])

    def test_direct_call_between_sections_is_resolved(self):
        code = self.image.code
        targets = {i + 5 + struct.unpack_from("<i", code, i + 1)[0]
                   for i in range(len(code) - 4) if code[i] == 0xE8}
        self.assertIn(self.symbols["pick"], targets)

    def test_import_stream_order_and_unique_sites(self):
        kinds = [r.kind for r in self.records]
        self.assertEqual(kinds, sorted(kinds, key=lambda k: {1: 0, 4: 1}.get(k, 2)))
        runtime = [(r.name, r.mode) for r in self.records if r.kind == vi.KIND_RUNTIME]
        self.assertEqual(runtime, sorted(runtime))
        sites = [r.site for r in self.records if isinstance(r, vi.Relocation)]
        self.assertEqual(sites, sorted(sites))
        for r in self.records:
            if not isinstance(r, vi.Relocation):
                sites += vi.chain_sites(self.image.code, r.first)
        self.assertEqual(len(sites), len(set(sites)), "no site is patched twice")


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class LinkRefusalTest(unittest.TestCase):
    # (label, sources, extra flags, expected message part)
    CASES = [
        ("function pointer table in data",
         ["int f(void) { return 1; } int (*tbl[1])(void) = { f }; VEXA_MAIN { }"], (),
         "data section .data of a.o refers to symbol 'f': the image format relocates code only"),
        ("string literal pointer in data",
         ['const char *p = "x"; VEXA_MAIN { }'], (), "data section .data of a.o refers to '.rdata"),
        ("string record address kept in a global",
         ['VEXA_STRING(s, "x"); VexaString *g = VEXA_STR(s); VEXA_MAIN { }'], (),
         "refers to symbol 's_vexa_record'"),
        ("runtime import from data",
         ["void (*q)(VexaString *) = RuntimeUnlockString; VEXA_MAIN { }"], (),
         "refers to runtime import 'RuntimeUnlockString'"),
        ("dllimport declaration",
         ["__attribute__((dllimport)) int Foo(void); VEXA_MAIN { Foo(); }"], (),
         "declare Foo without dllimport"),
        ("library function address taken",
         ['int Bar(void); VEXA_LIBRARY("k.dll", Bar); void *volatile v; VEXA_MAIN { v = (void *)Bar; }'],
         (), "library function Bar may only be called directly"),
        ("import referenced with an offset",
         ["extern int ext[]; VEXA_MAIN { ext[3] = 1; }"], (), "'ext' has offset 12"),
        ("no entry routine", ["int x(void) { return 0; }"], (),
         "entry routine 'VexaMain' is not defined"),
        ("entry routine not at the start of its section",
         ["int helper(int a) { return a + 1; } VEXA_MAIN { }"], ("-fno-function-sections",),
         "it must start its section"),
        ("duplicate definitions",
         ["int dup(void) { return 1; } VEXA_MAIN { }", "int dup(void) { return 2; }"], (),
         "symbol 'dup' is defined in both"),
        ("constructor section",
         ["int c; __attribute__((constructor)) static void init(void) { c = 1; } VEXA_MAIN { }"], (),
         "section .ctors of a.o (4 bytes) has no place in an image"),
        ("relocation type the loader cannot apply",
         ['int c; VEXA_MAIN { __asm__ volatile(".secrel32 _c"); }'], (),
         "relocation type SECREL (0xb) is not supported"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.work = Workdir()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_refusals(self):
        for n, (label, sources, extra, expected) in enumerate(self.CASES):
            with self.subTest(label):
                folder = os.path.join(self.work.path, "case%d" % n)
                os.mkdir(folder)
                objects = []
                for i, src in enumerate(sources):
                    path = os.path.join(folder, "%s.c" % "ab"[i])
                    with open(path, "w") as f:
                        f.write('#include "vexa.h"\n' + src + "\n")
                    objects.append(os.path.join(folder, "%s.o" % "ab"[i]))
                    subprocess.run([CC] + CFLAGS + list(extra) + [path, "-o", objects[-1]],
                                   check=True, cwd=folder)
                cwd = os.getcwd()
                os.chdir(folder)  # objects named as users name them in messages
                try:
                    out = "out.img"
                    status, _, err = run_tool(vexa_link, ["-o", out] + [os.path.basename(o) for o in objects])
                finally:
                    os.chdir(cwd)
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith("vexa-link: error: "), err)
                self.assertIn(expected, err)
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted(os.path.basename(p) for p in objects + [o[:-1] + "c" for o in objects]),
                                 "no output or temporary file is left behind")

    def test_input_that_is_not_an_object(self):
        status, err, _ = self.work.link(self.work.file("notes.txt", "hello, world\n"))
        self.assertEqual(status, 1)
        self.assertIn("not a COFF i386 object", err)

    def test_cli_errors_go_to_stderr_with_status_1(self):
        proc = subprocess.run([sys.executable, os.path.join(TOOLS, "vexa_link.py"), "-o",
                               os.path.join(self.work.path, "x.img"), "/nonexistent/none.o"],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, "")
        self.assertRegex(proc.stderr, r"^vexa-link: error: cannot read /nonexistent/none.o")


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class LinkInputsAndOptionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workdir()
        cls.main = cls.work.compile("main", '#include "vexa.h"\nint lib_a(void);\n'
                                            'VEXA_MAIN { lib_a(); RuntimeInit(); }\n')

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_resources_options_and_no_symbols(self):
        text = self.work.file("t.txt", b"abc")
        blob = self.work.file("b.bin", b"\x00\x01")
        other = self.work.compile("lib_a", "int lib_a(void) { return 7; }")
        status, err, image = self.work.link(
            "--resource", "TEXT:128:" + text, "--resource", "0x01020304:0x7:" + blob,
            "--options-text", "h\u00e9", "--options-encoding", "0x100", "--no-symbols",
            self.main, other)
        self.assertEqual(status, 0, err)
        self.assertEqual(image.resources,
                         b"TXET" + struct.pack("<HII", 128, 0, 3) + b"abc"
                         + struct.pack("<IHII", 0x01020304, 7, 0, 2) + b"\x00\x01")
        self.assertEqual(vi.decode_options(image.options), [("h\u00e9".encode("utf-16-le"), 0x100)])
        self.assertEqual(image.symbols, b"")

    def test_bad_resource_arguments(self):
        other = self.work.compile("lib_a2", "int lib_a(void) { return 7; }")
        cases = [("TEX:1:f", "four ASCII characters"), ("TEXT:70000:f", "16 bits"),
                 ("TEXT:1", "TYPE:ID:FILE"), ("TEXT:1:/nonexistent/file", "cannot read resource file")]
        for arg, expected in cases:
            with self.subTest(arg):
                status, err, _ = self.work.link("--resource", arg, self.main, other)
                self.assertEqual(status, 1)
                self.assertIn(expected, err)

    def test_archive_members_are_pulled_only_when_needed(self):
        a = self.work.compile("m_a", "int lib_b(void); int lib_a(void) { return lib_b() + 1; }")
        b = self.work.compile("m_b", "int lib_b(void) { return 2; }")
        # Would clash with main if it were pulled.
        c = self.work.compile("m_c", "void VexaMain(void) { } int unused(void) { return 3; }")
        archive = os.path.join(self.work.path, "libx.a")
        subprocess.run([AR, "rcs", archive, c, b, a], check=True)
        status, err, image = self.work.link(self.main, archive)
        self.assertEqual(status, 0, err)
        names = [n for _, n in vi.decode_symbols(image.symbols)]
        self.assertEqual(sorted(names), ["VexaMain", "lib_a", "lib_b"])
        runtime = [r.name for r in vi.decode_imports(image.imports) if r.kind == vi.KIND_RUNTIME]
        self.assertEqual(runtime, ["RuntimeInit"])

    def test_common_and_comdat_definitions_are_shared(self):
        # A tentative definition and an inline C++ function, each in two
        # objects, must end up once with every reference reaching that copy.
        main = self.work.compile("c1", "#include \"vexa.h\"\nint shared; int lib_a(void); int other(void);\n"
                                       "VEXA_MAIN { shared = 1; lib_a(); other(); }\n", extra=["-fcommon"])
        second = self.work.compile("c2", "int shared; void set_shared(void) { shared = 2; }\n",
                                   extra=["-fcommon"])
        src = 'inline int bump(int x) { return x + 1; }\nextern "C" int %s(void) { return bump(1); }\n'
        one = self.work.compile("p1", src % "lib_a", extra=["-O0"], compiler=CXX)
        two = self.work.compile("p2", src % "other", extra=["-O0"], compiler=CXX)
        status, err, image = self.work.link(main, second, one, two)
        self.assertEqual(status, 0, err)
        symbols = vi.decode_symbols(image.symbols)
        bumps = [off for off, name in symbols if name == "_Z4bumpi"]
        self.assertEqual(len(bumps), 1)
        code = image.code
        calls = [i + 5 + struct.unpack_from("<i", code, i + 1)[0]
                 for i in range(len(code) - 4) if code[i] == 0xE8]
        self.assertEqual(calls.count(bumps[0]), 2, "both callers reach the kept copy")
        data_words = {word(code, r.site) for r in vi.decode_imports(image.imports)
                      if isinstance(r, vi.Relocation) and r.kind == vi.KIND_DATA}
        self.assertEqual(len(data_words), 1, "every reference reaches the one 'shared'")
        self.assertLessEqual(data_words.pop() + 4, len(image.data))


@unittest.skipUnless(HAVE_CC and shutil.which(WINDRES), "mingw tools are not installed")
class PackTest(unittest.TestCase):
    LOCATOR = b"PICKLE\0\0"

    @classmethod
    def setUpClass(cls):
        cls.work = Workdir()
        w = cls.work
        w.file("locator.bin", cls.LOCATOR)
        w.file("decoy.bin", b"DECOYDEC")
        w.file("long.bin", b"PICKLE\0\0" + b"1234")
        main = w.file("main.c", "int main(void) { return 0; }\n")

        def exe(name, rc_text):
            rc = w.file(name + ".rc", rc_text)
            res = os.path.join(w.path, name + ".res.o")
            subprocess.run([WINDRES, rc, "-O", "coff", "-o", res], check=True, cwd=w.path)
            out = os.path.join(w.path, name + ".exe")
            subprocess.run([CC, "-s", main, res, "-o", out], check=True)
            return out

        # Decoys of the same type or id prove the walk matches both levels.
        cls.runtime = exe("runtime", '102 PICKLE "decoy.bin"\n101 OTHER "decoy.bin"\n'
                                     '101 PICKLE "locator.bin"\n')
        cls.no_locator = exe("bare", '101 OTHER "locator.bin"\n')
        cls.long_locator = exe("long", '101 PICKLE "long.bin"\n')
        cls.image = os.path.join(w.path, "app.img")
        cls.image_bytes = vi.join(vi.Container(
            code=b"\xe8\0\0\0\0\xc3", data=b"d" * 8,
            imports=vi.encode_imports([vi.RuntimeImport("RuntimeInit", 1, 1)]),
            resources=vi.encode_resources([(vi.fourcc("TEXT"), 1, b"r")])))
        w.file("app.img", cls.image_bytes)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def pack(self, *argv):
        return run_tool(vexa_pack, list(argv))

    def test_appended_form_patches_the_locator(self):
        out = os.path.join(self.work.path, "app.exe")
        status, _, err = self.pack("appended", "--runtime", self.runtime, "--image", self.image, "-o", out)
        self.assertEqual(status, 0, err)
        with open(self.runtime, "rb") as f:
            runtime = f.read()
        with open(out, "rb") as f:
            packed = f.read()
        at = runtime.find(self.LOCATOR)
        self.assertEqual(runtime.count(self.LOCATOR), 1)
        self.assertEqual(packed[at:at + 8], struct.pack("<II", len(runtime), len(self.image_bytes)))
        self.assertEqual(packed[:at] + self.LOCATOR + packed[at + 8:len(runtime)], runtime,
                         "nothing else in the runtime changes")
        self.assertEqual(packed[len(runtime):], vi.MARKER + self.image_bytes)
        self.assertTrue(os.access(out, os.X_OK))

        status, text, _ = self.pack("info", out)
        self.assertEqual(status, 0)
        self.assertIn("locator: offset %d" % len(runtime), text)
        self.assertIn("marker: found", text)
        self.assertIn("RuntimeInit", text)

        # Packing the packed runtime again replaces its image.
        again = os.path.join(self.work.path, "again.exe")
        status, _, err = self.pack("appended", "--runtime", out, "--image", self.image, "-o", again)
        self.assertEqual(status, 0, err)
        with open(again, "rb") as f:
            self.assertEqual(f.read(), packed)

    def test_appended_refusals_leave_no_output(self):
        junk = self.work.file("junk.img", b"\x05\0\0\0abc")
        cases = [
            ("no locator", self.no_locator, self.image, "has no PICKLE resource 101"),
            ("locator of wrong size", self.long_locator, self.image, "is 12 bytes, not 8"),
            ("not an image", self.runtime, junk, "is not a Vexa image"),
            ("not an executable", self.image, self.image, "not a Windows executable"),
        ]
        for label, runtime, image, expected in cases:
            with self.subTest(label):
                out = os.path.join(self.work.path, "refused.exe")
                status, _, err = self.pack("appended", "--runtime", runtime, "--image", image, "-o", out)
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith("vexa-pack: error: "), err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(out))
        self.assertEqual([n for n in os.listdir(self.work.path) if n.endswith(".tmp")], [])

    def test_loose_files_match_segments_and_drop_stale_ones(self):
        folder = os.path.join(self.work.path, "loose")
        os.mkdir(folder)
        with open(os.path.join(folder, "options.dat"), "wb") as f:
            f.write(b"stale")
        status, _, err = self.pack("loose", "--image", self.image, "--dir", folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(os.listdir(folder)), ["code.dat", "data.dat", "import.dat", "rsrc.dat"])
        c = vi.split(self.image_bytes)
        for name, segment in [("code.dat", c.code), ("data.dat", c.data), ("import.dat", c.imports),
                              ("rsrc.dat", c.resources)]:
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), segment, name)

    def test_rc_script_compiles_with_windres(self):
        rc = os.path.join(self.work.path, "loader.rc")
        status, _, err = self.pack("rc", "--image", self.image, "-o", rc)
        self.assertEqual(status, 0, err)
        with open(rc) as f:
            self.assertEqual(f.read(), '1 LOADER "%s"\n' % os.path.abspath(self.image))
        res = os.path.join(self.work.path, "loader.res.o")
        subprocess.run([WINDRES, rc, "-O", "coff", "-o", res], check=True)
        with open(res, "rb") as f:
            self.assertIn(self.image_bytes, f.read())


if __name__ == "__main__":
    unittest.main()
