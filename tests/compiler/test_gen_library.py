#!/usr/bin/env python3
"""The class library reference's generator (tools/compiler/gen_library.py)
on a small table: what it lists, what its check catches, and that text
reaches the HTML page escaped."""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "compiler"))
import gen_library  # noqa: E402


def method(name, params=(), result=None, **extra):
    row = {"name": name, "params": [{"name": n, "type": t} for n, t in params], "result": result,
           "entry": "E" + name, "assigner": None, "shared": False}
    row.update(extra)
    return row


TABLE = {
    "classes": {
        "Pipe": {"super": None, "interface": False, "hidden": False, "interfaces": [],
                 "constructors": [{"name": "Constructor", "params": [{"name": "size", "type": "Integer"}]}],
                 "properties": [{"name": "Size", "type": "Integer", "getter": "g", "setter": None},
                                {"name": "__field", "type": "Integer", "getter": "g", "setter": "s"}],
                 "methods": [method("Write", [("s", "String")]),
                             method("Write", [("n", "Integer")]),
                             method("Run"),
                             method("Operator_Add", [("p", "Pipe")], "Pipe", hidden=True)],
                 "events": [{"name": "Run", "params": [], "result": None}]},
        "_Secret": {"super": None, "interface": False, "hidden": True, "interfaces": [], "constructors": [],
                    "properties": [], "methods": [method("Leak")], "events": []},
    },
    "modules": {"Tools": {"methods": [method("Twice", [("n", "Integer")], "Integer")], "properties": []}},
    "functions": {"Left": [{"params": [{"name": "s", "type": "String"}, {"name": "n", "type": "Integer"}],
                            "result": "String", "entry": "L"}]},
}

DESCRIBED = {
    "Pipe": "A pipe <with> & text.",
    "Pipe.Constructor": "A pipe of a size.",
    "Pipe.Size": "The size.",
    "Pipe.Write": "Writes `s` or a number.",
    "Pipe.Run": "Runs it.",
    "Pipe.Run (event)": "Raised by Run.",
    "Pipe error 7": "Seven went wrong.",
    "Tools": "A module.",
    "Tools.Twice": "Two times n.",
    "function Left": "The first n characters.",
}


class GenLibraryTest(unittest.TestCase):
    def build(self, descriptions):
        folder = tempfile.mkdtemp(prefix="gen-library-")
        table, text = os.path.join(folder, "builtins.json"), os.path.join(folder, "d.txt")
        with open(table, "w") as f:
            json.dump(TABLE, f)
        with open(text, "w") as f:
            f.write("# a comment\n\n" + "".join("%s = %s\n" % kv for kv in descriptions.items()))
        return gen_library.build(table, text)

    def test_complete_table_passes_and_lists_what_users_see(self):
        sections, functions, descriptions = self.build(DESCRIBED)
        self.assertEqual(gen_library.check(sections, functions, descriptions), [])
        page = gen_library.markdown(sections, functions, descriptions)
        self.assertIn("`Write(s As String)`<br>`Write(n As Integer)` — Writes `s` or a number.", page)
        self.assertIn("`Size As Integer` *(read-only)* — The size.", page)
        self.assertIn("**7** — Seven went wrong.", page)
        self.assertIn("`Left(s As String, n As Integer) As String` — The first n characters.", page)
        for hidden in ("_Secret", "Leak", "__field", "Operator_Add"):
            self.assertNotIn(hidden, page)

    def test_check_names_each_gap(self):
        cases = (
            ("a class", "Pipe", "Pipe has no description"),
            ("a member", "Pipe.Size", "Pipe.Size has no description"),
            ("an event beside a method of its name", "Pipe.Run (event)", "Pipe.Run (event) has no description"),
            ("a constructor", "Pipe.Constructor", "Pipe.Constructor has no description"),
            ("a module member", "Tools.Twice", "Tools.Twice has no description"),
            ("a global function", "function Left", "function Left has no description"),
        )
        for label, key, problem in cases:
            with self.subTest(label):
                partial = {k: v for k, v in DESCRIBED.items() if k != key}
                self.assertEqual(gen_library.check(*self.build(partial)), [problem])

    def test_check_names_descriptions_of_nothing(self):
        stale = dict(DESCRIBED, **{"Pipe.Gone": "Removed long ago.", "Nowhere": "No class."})
        self.assertEqual(sorted(gen_library.check(*self.build(stale))),
                         ["Nowhere is described but names nothing in builtins.json",
                          "Pipe.Gone is described but names nothing in builtins.json"])

    def test_malformed_or_repeated_lines_are_refused(self):
        folder = tempfile.mkdtemp(prefix="gen-library-")
        for label, content in (("no separator", "Pipe the pipe\n"), ("empty text", "Pipe = \n"),
                               ("twice", "Pipe = one\nPipe = two\n")):
            with self.subTest(label):
                path = os.path.join(folder, label)
                with open(path, "w") as f:
                    f.write(content)
                with self.assertRaises(gen_library.DocError):
                    gen_library.read_descriptions(path)

    def test_html_escapes_text(self):
        page = gen_library.html_page(*self.build(DESCRIBED), title="T & <t>")
        self.assertIn("<title>T &amp; &lt;t&gt;</title>", page)
        self.assertIn("A pipe &lt;with&gt; &amp; text.", page)
        self.assertIn("Writes <code>s</code> or a number.", page)
        self.assertNotIn("<with>", page)


if __name__ == "__main__":
    unittest.main()
