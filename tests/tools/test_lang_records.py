#!/usr/bin/env python3
"""The records generated code leaves for the linker (sdk/vexa_lang.h):
routine names and line records become symbol entries, the record sections
stay out of the image; and the header's own assembler guard."""

import os
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from test_tools import CC, CFLAGS, HAVE_CC, Workdir, vi  # noqa: E402

LANG_FLAGS = ["-maccumulate-outgoing-args"]

HEAD = '#include "vexa.h"\n#include "vexa_lang.h"\n'

# Two routines of one source file.  A is named, B is not; B's first two
# statements have no code of their own, so they share an address with the
# third.
ROUTINES = HEAD + r'''
VX_SOURCE_FILE(1, "app.vxb");
VX_SOURCE_FILE(2, "other.vxb");
VX_ROUTINE int32_t vx_A(int32_t n, VexaObject *vx_exc);
VX_ROUTINE_NAME(vx_A, "Calc.A");
#define VX_OFF VX_EXC_OFFSET(4)
VX_ROUTINE int32_t vx_A(int32_t n, VexaObject *vx_exc) {
    volatile int32_t t = 0;
    VexaObject *e;
    VX_STMT(1, 3);
    t = RuntimeUBound(0);
    VX_CHECK(vx_unwind);
    VX_STMT(1, 4);
    t = RuntimeUBound(0) + n;
    VX_CHECK(vx_unwind);
    VX_STMT(2, 70000);
    return t;
vx_unwind:
    e = VX_TAKE_EXC(vx_exc);
    VX_PROPAGATE(e);
    RuntimeUnlockObject(e);
    return 0;
}
VX_ROUTINE void vx_B(int32_t n, VexaObject *vx_exc) {
    VX_STMT(1, 10);
    VX_STMT(1, 11);
    VX_STMT(1, 12);
    RuntimeUBound(0);
}
#undef VX_OFF
VEXA_MAIN { vx_B(vx_A(1, 0), 0); }
'''


def symbols_of(container):
    return vi.decode_symbols(container.symbols)


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class LanguageSymbolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workdir()
        cls.images = {}
        for level in ("-O1", "-O2"):
            obj = cls.work.compile("routines" + level, ROUTINES, extra=[level] + LANG_FLAGS)
            status, err, image = cls.work.link(obj)
            if status != 0:
                raise AssertionError("link failed: " + err)
            cls.images[level] = image

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_routines_and_lines_are_named(self):
        for level, image in self.images.items():
            with self.subTest(level):
                entries = symbols_of(image)
                names = [name for _, name in entries]
                self.assertEqual([off for off, _ in entries], sorted(off for off, _ in entries))
                self.assertIn("Calc.A", names)
                self.assertNotIn("vx_A", names, "the language name replaces the C name")
                at = dict((name, off) for off, name in entries)
                self.assertLess(at["Calc.A"], at["Calc.A (app.vxb:3)"])
                self.assertLess(at["Calc.A (app.vxb:3)"], at["Calc.A (app.vxb:4)"])
                self.assertLess(at["Calc.A (app.vxb:4)"], at["Calc.A (other.vxb:70000)"])
                # An unnamed routine keeps its C name, its lines too.
                self.assertIn("vx_B (app.vxb:12)", names)
                self.assertNotIn("vx_B (app.vxb:10)", names, "a line with no code of its own")
                self.assertNotIn("vx_B (app.vxb:11)", names)

    def test_a_line_entry_follows_its_routine_entry_at_the_same_offset(self):
        # A lookup takes the last entry at or below an address: at B's first
        # statement (no code before it at -O1 but the prologue) the line
        # must win over the routine when they share an offset.
        for level, image in self.images.items():
            entries = symbols_of(image)
            for i in range(1, len(entries)):
                if entries[i][0] == entries[i - 1][0]:
                    self.assertIn("(", entries[i][1], level)
                    self.assertNotIn("(", entries[i - 1][1], level)

    def test_record_sections_stay_out_of_the_image(self):
        for level, image in self.images.items():
            with self.subTest(level):
                self.assertEqual(len(image.data), 0)
                self.assertNotIn(b"app.vxb", image.code)
                self.assertNotIn(b"Calc.A", image.code)

    def test_no_symbols_leaves_the_records_out_too(self):
        obj = os.path.join(self.work.path, "routines-O1.o")
        status, err, image = self.work.link("--no-symbols", obj)
        self.assertEqual(status, 0, err)
        self.assertFalse(image.symbols)

    def test_each_object_has_its_own_file_table(self):
        other = HEAD + r'''
VX_SOURCE_FILE(1, "second.vxb");
VX_ROUTINE void vx_C(VexaObject *vx_exc) {
    VX_STMT(1, 5);
    RuntimeUBound(0);
}
VX_ROUTINE_NAME(vx_C, "Second.C");
'''
        first = os.path.join(self.work.path, "routines-O1.o")
        second = self.work.compile("second", other, extra=LANG_FLAGS)
        status, err, image = self.work.link(first, second)
        self.assertEqual(status, 0, err)
        names = [name for _, name in symbols_of(image)]
        self.assertIn("Second.C (second.vxb:5)", names)
        self.assertIn("Calc.A (app.vxb:3)", names)


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class LanguageRecordRefusalTest(unittest.TestCase):
    CASES = [
        ("a line naming a file nobody declared",
         HEAD + 'VX_ROUTINE void vx_A(VexaObject *vx_exc) { VX_STMT(3, 1); RuntimeUBound(0); }\n'
         'VEXA_MAIN { vx_A(0); }',
         "names source file 3, which no VX_SOURCE_FILE"),
        ("a line record pointing into data",
         HEAD + 'int data[4];\nVEXA_MAIN { }\n'
         '__asm__(".section .vxlines,\\"dr\\"\\n.long _data, 1, 1\\n.text\\n");',
         "a record's address must lie in the code"),
        ("one file index, two names",
         HEAD + 'VX_SOURCE_FILE(1, "a.vxb");\nVX_SOURCE_FILE(1, "b.vxb");\n'
         'VX_ROUTINE void vx_A(VexaObject *vx_exc) { VX_STMT(1, 1); RuntimeUBound(0); }\n'
         'VEXA_MAIN { vx_A(0); }',
         "source file 1 is named both a.vxb and b.vxb"),
    ]

    def test_refusals(self):
        work = Workdir()
        try:
            for n, (label, source, expected) in enumerate(self.CASES):
                with self.subTest(label):
                    obj = work.compile("case%d" % n, source, extra=LANG_FLAGS)
                    status, err, _ = work.link(obj)
                    self.assertEqual(status, 1, label)
                    self.assertIn(expected, err)
        finally:
            work.cleanup()


@unittest.skipUnless(HAVE_CC, CC + " is not installed")
class HeaderGuardTest(unittest.TestCase):
    """VX_CHECK's block names the hidden parameter by a frame offset the
    generator computes; the assembler refuses a routine where GCC keeps
    vx_exc elsewhere, rather than let the runtime write a wrong word."""

    def compile(self, source, level):
        work = Workdir()
        try:
            src = work.file("g.c", HEAD + source)
            return subprocess.run([CC] + CFLAGS + [level] + LANG_FLAGS + [src, "-o", src + ".o"],
                                  capture_output=True, text=True)
        finally:
            work.cleanup()

    ROUTINE = r'''
VX_ROUTINE int32_t vx_F(int32_t a, double b, int64_t c, VexaObject *vx_exc) {
    volatile int32_t t = 0;
    t = RuntimeUBound(0);
    VX_CHECK(vx_unwind);
    return t + a + (int32_t)b + (int32_t)c;
vx_unwind:
    RuntimeUnlockObject(VX_TAKE_EXC(vx_exc));
    return 0;
}
'''

    def test_offsets(self):
        for level in ("-O1", "-O2"):
            # 4 + 8 + 8 bytes of parameters before vx_exc.
            with self.subTest(level=level, offset="right"):
                proc = self.compile("#define VX_OFF VX_EXC_OFFSET(20)\n" + self.ROUTINE, level)
                self.assertEqual(proc.returncode, 0, proc.stderr)
            with self.subTest(level=level, offset="wrong"):
                proc = self.compile("#define VX_OFF VX_EXC_OFFSET(16)\n" + self.ROUTINE, level)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn("vx_exc is not at VX_OFF", proc.stderr)


if __name__ == "__main__":
    unittest.main()
