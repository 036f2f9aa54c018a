#!/usr/bin/env python3
"""The driver tools/vexac: options, exit codes, what it writes and what it
leaves, with the front end replaced by stand-ins (each case says what the
compile API hands back)."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from test_tools import CC, HAVE_CC, ROOT, TOOLS, vi  # noqa: E402

sys.path.insert(0, TOOLS)
from compiler.diagnostics import CompileError, TooManyErrors  # noqa: E402


def load_driver():
    loader = importlib.machinery.SourceFileLoader("vexac_driver", os.path.join(TOOLS, "vexac"))
    spec = importlib.util.spec_from_loader("vexac_driver", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


vexac = load_driver()

# A program as the generator writes it: one named routine with line records.
PROGRAM_C = r'''#include "vexa.h"
#include "vexa_lang.h"
VX_SOURCE_FILE(1, "app.vxb");
VX_ROUTINE void vx_App_Main(VexaObject *vx_exc);
VX_ROUTINE_NAME(vx_App_Main, "App.Main");
#define VX_OFF VX_EXC_OFFSET(0)
VX_ROUTINE void vx_App_Main(VexaObject *vx_exc) {
    VexaObject *e;
    VX_ENTRY_HOOK();
    VX_STMT(1, 2);
    RuntimeUBound(0);
    VX_CHECK(vx_unwind);
    return;
vx_unwind:
    e = VX_TAKE_EXC(vx_exc);
    VX_PROPAGATE(e);
    RuntimeUnlockObject(e);
}
#undef VX_OFF
VEXA_MAIN { vx_App_Main(0); }
'''


def program(paths, diags, options):
    return None if options.check_only else PROGRAM_C


def errors(paths, diags, options):
    diags.add(CompileError(paths[0], 3, 5, "'Count' is not a member of class Dictionary"))
    diags.add(CompileError(paths[0], 1, 2, "first"))
    return None


def too_many(paths, diags, options):
    diags.add(CompileError(paths[0], 1, 1, "one"))
    raise TooManyErrors(paths[0], 9, 1, "too many errors, stopping")


def not_c(paths, diags, options):
    return "this is not C\n"


def crash(paths, diags, options):
    raise ValueError("the generator tripped")


def deep(paths, diags, options):
    return deep(paths, diags, options)


class DriverTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexac-test-")
        self.source = os.path.join(self.dir, "app.vxb")
        with open(self.source, "w") as f:
            f.write("Sub Main()\nEnd Sub\n")
        self.runtime = os.path.join(ROOT, "build", "vexa.exe")
        self.saved_api = vexac.compile_api
        self.seen_options = []

    def tearDown(self):
        vexac.compile_api = self.saved_api
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_driver(self, api, *argv):
        def recording(paths, diags, options):
            self.seen_options.append(options)
            return api(paths, diags, options)
        vexac.compile_api = lambda: recording
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = vexac.main(list(argv))
        return status, out.getvalue(), err.getvalue()

    def path(self, name):
        return os.path.join(self.dir, name)

    def listing(self):
        return sorted(os.listdir(self.dir))

    def test_usage_errors_exit_2(self):
        cases = [
            ("no sources", []),
            ("unknown option", [self.source, "--bogus"]),
            ("missing source", [self.path("none.vxb")]),
            ("a folder as source", [self.dir]),
            ("check with an output", [self.source, "--check", "-o", self.path("x.exe")]),
            ("runtime that does not exist", [self.source, "--runtime", self.path("none.exe")]),
            ("debugger address with a space", [self.source, "--debugger", "host name:1"]),
            ("debugger port that is no number", [self.source, "--debugger", "127.0.0.1:port"]),
            ("resource without its file", [self.source, "--resource", "VXPl:128"]),
            ("resource file that does not exist", [self.source, "--resource", "VXPl:128:" + self.path("none")]),
            ("declarations that do not exist", [self.source, "--declarations", self.path("none.json")]),
            ("plugin that does not exist", [self.source, "--plugin", self.path("none.dll")]),
            ("plugin that is no DLL", [self.source, "--plugin", self.source]),
            ("C kept in a folder that does not exist",
             [self.source, "--emit-c", self.path("none/app.c"), "--image", self.path("app.img")]),
        ]
        for label, argv in cases:
            with self.subTest(label):
                status, out, err = self.run_driver(program, *argv)
                self.assertEqual(status, 2, err)
                self.assertTrue(err.startswith("vexac: error: "), err)
                self.assertNotIn("Traceback", err)
        self.assertEqual(self.listing(), ["app.vxb"])

    def test_program_errors_exit_1_and_write_nothing(self):
        for api in (errors, too_many):
            with self.subTest(api.__name__):
                status, _, err = self.run_driver(api, self.source, "-o", self.path("app.exe"),
                                                 "--emit-c", self.path("app.c"))
                self.assertEqual(status, 1)
                lines = err.splitlines()
                self.assertTrue(lines[0].startswith(self.source + ":1:"), err)
                if api is errors:
                    self.assertEqual(lines[1], self.source +
                                     ":3:5: error: 'Count' is not a member of class Dictionary")
                else:
                    self.assertIn("too many errors, stopping", err)
                self.assertEqual(self.listing(), ["app.vxb"])

    def test_faults_of_the_compiler_exit_3_without_a_traceback(self):
        for api, expected in ((crash, "vexac: internal error: ValueError: the generator tripped"),
                              (deep, "vexac: internal error: RecursionError")):
            with self.subTest(api.__name__):
                status, _, err = self.run_driver(api, self.source, "--check")
                self.assertEqual(status, 3)
                self.assertTrue(err.startswith(expected), err)
                self.assertNotIn("Traceback", err)

    def test_check_writes_nothing_and_needs_no_toolchain(self):
        saved = os.environ.get("PATH", "")
        os.environ["PATH"] = self.dir
        try:
            status, _, err = self.run_driver(program, self.source, "--check")
        finally:
            os.environ["PATH"] = saved
        self.assertEqual(status, 0, err)
        self.assertTrue(self.seen_options[0].check_only)
        self.assertEqual(self.listing(), ["app.vxb"])

    def test_missing_cross_compiler_exit_2(self):
        saved = os.environ.get("PATH", "")
        os.environ["PATH"] = self.dir
        try:
            status, _, err = self.run_driver(program, self.source, "--image", self.path("app.img"))
        finally:
            os.environ["PATH"] = saved
        self.assertEqual(status, 2)
        self.assertIn("the cross compiler %s is not installed" % CC, err)
        self.assertEqual(self.seen_options, [], "nothing is compiled before the toolchain is known")

    @unittest.skipUnless(HAVE_CC, CC + " is not installed")
    def test_c_compiler_failure_keeps_the_generated_code(self):
        status, _, err = self.run_driver(not_c, self.source, "--image", self.path("app.img"))
        self.assertEqual(status, 3)
        self.assertIn("vexac: internal error: the C compiler failed on the generated code (kept in ", err)
        kept = err.split("(kept in ", 1)[1].split(")", 1)[0]
        try:
            with open(kept) as f:
                self.assertEqual(f.read(), "this is not C\n")
        finally:
            shutil.rmtree(os.path.dirname(kept), ignore_errors=True)
        self.assertEqual(self.listing(), ["app.vxb"])

    @unittest.skipUnless(HAVE_CC, CC + " is not installed")
    def test_image_emit_c_and_debug(self):
        status, _, err = self.run_driver(program, self.source, "--image", self.path("app.img"),
                                         "--emit-c", self.path("app.c"), "--debug")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.listing(), ["app.c", "app.img", "app.vxb"])
        with open(self.path("app.c")) as f:
            self.assertEqual(f.read(), PROGRAM_C)
        image = vi.read_file(self.path("app.img"))
        names = [name for _, name in vi.decode_symbols(image.symbols)]
        self.assertIn("App.Main (app.vxb:2)", names)
        imports = [r.name for r in vi.decode_imports(image.imports) if isinstance(r, vi.RuntimeImport)]
        self.assertIn("DebuggerHook", imports, "--debug compiles the hooks in")
        self.assertTrue(self.seen_options[0].debug)

    def test_resources_reach_the_image_and_declarations_the_compiler(self):
        data = self.path("plugin.bin")
        with open(data, "wb") as f:
            f.write(b"plugin bytes")
        decl = self.path("plugin.json")
        with open(decl, "w") as f:
            f.write("{}")
        status, _, err = self.run_driver(program, self.source, "--image", self.path("app.img"),
                                         "--resource", "VXPl:128:" + data, "--declarations", decl)
        self.assertEqual(status, 0, err)
        image = vi.read_file(self.path("app.img"))
        self.assertIn(b"plugin bytes", image.resources)
        self.assertEqual(self.seen_options[0].declarations, [decl])

    def test_a_plugin_travels_with_its_declarations(self):
        dll = self.path("gadget.dll")
        with open(dll, "wb") as f:
            f.write(b"MZ gadget bytes")
        shipped = self.path("gadget.declarations.json")
        with open(shipped, "w") as f:
            f.write("{}")
        mine = self.path("mine.json")
        with open(mine, "w") as f:
            f.write("{}")
        status, _, err = self.run_driver(program, self.source, "--image", self.path("app.img"),
                                         "--declarations", mine, "--plugin", dll)
        self.assertEqual(status, 0, err)
        image = vi.read_file(self.path("app.img"))
        # embedded: the name's length, the name, the DLL
        self.assertIn(b"\x06gadgetMZ gadget bytes", image.resources)
        self.assertEqual(self.seen_options[0].declarations, [shipped, mine], "the shipped ones first")

    @unittest.skipUnless(HAVE_CC, CC + " is not installed")
    def test_executable_next_to_the_source_by_default(self):
        if not os.path.isfile(self.runtime):
            self.skipTest("no runtime built at " + self.runtime)
        status, _, err = self.run_driver(program, self.source, "--keep-temps")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.listing(), ["app.exe", "app.vxb"])
        kept = err.split("temporary files kept in ", 1)[1].strip()
        self.assertEqual(sorted(os.listdir(kept)), ["program.c", "program.img", "program.o"])
        shutil.rmtree(kept)
        # The runtime, the marker, then the image (the packer patches the
        # runtime's locator in place).
        with open(self.path("app.exe"), "rb") as f:
            packed = f.read()
        size = os.path.getsize(self.runtime)
        self.assertEqual(packed[:2], b"MZ")
        self.assertEqual(packed[size:size + 6], b"112358")
        image = vi.split(packed[size + 6:])
        imports = [r.name for r in vi.decode_imports(image.imports) if isinstance(r, vi.RuntimeImport)]
        self.assertIn("RuntimeUBound", imports)
        self.assertNotIn("DebuggerHook", imports, "no hooks without --debug")

    @unittest.skipUnless(HAVE_CC, CC + " is not installed")
    def test_a_runtime_the_packer_refuses_exit_2(self):
        bogus = self.path("bogus.exe")
        with open(bogus, "wb") as f:
            f.write(b"not a runtime")
        status, _, err = self.run_driver(program, self.source, "--runtime", bogus, "-o", self.path("out.exe"))
        self.assertEqual(status, 2)
        self.assertIn("vexa-pack: error:", err)
        self.assertEqual(self.listing(), ["app.vxb", "bogus.exe"])


class RealFrontEndTest(unittest.TestCase):
    """The driver with the compiler package of this tree."""

    def test_check_reports_the_program_errors(self):
        folder = tempfile.mkdtemp(prefix="vexac-real-")
        try:
            good = os.path.join(folder, "good.vxb")
            bad = os.path.join(folder, "bad.vxb")
            with open(good, "w") as f:
                f.write('Sub Main()\n  Print "hi"\nEnd Sub\n')
            with open(bad, "w") as f:
                f.write("Sub Main()\n  Print x\nEnd Sub\n")
            for path, status, text in ((good, 0, ""), (bad, 1, bad + ":2:")):
                out, err = io.StringIO(), io.StringIO()
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                    got = vexac.main([path, "--check"])
                self.assertEqual(got, status, err.getvalue())
                self.assertTrue(err.getvalue().startswith(text), err.getvalue())
            self.assertEqual(sorted(os.listdir(folder)), ["bad.vxb", "good.vxb"])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class LayoutTest(unittest.TestCase):
    """The runtime and the SDK are found from the driver's own place."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexac-layout-")
        self.saved = vexac.ROOT

    def tearDown(self):
        vexac.ROOT = self.saved
        shutil.rmtree(self.dir, ignore_errors=True)

    def touch(self, *parts):
        path = os.path.join(self.dir, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").close()
        return path

    def test_release_folder_before_build_folder(self):
        vexac.ROOT = self.dir
        with self.assertRaises(vexac.UsageError):
            vexac.default_runtime()
        with self.assertRaises(vexac.UsageError):
            vexac.sdk_folder()
        build = self.touch("build", "vexa.exe")
        self.assertEqual(vexac.default_runtime(), build)
        release = self.touch("bin", "vexa.exe")
        self.assertEqual(vexac.default_runtime(), release)
        self.touch("sdk", "vexa_lang.h")
        self.assertEqual(vexac.sdk_folder(), os.path.join(self.dir, "sdk"))


if __name__ == "__main__":
    unittest.main()
