"""vexa-lsp driven over pipes by a JSON-RPC client (lsp_client.py): each
request on a small two-file program with a project file, and the chunked
parse of the server against the compiler's whole-file parse."""
import glob
import os
import random
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
from lsp_client import Client, uri  # noqa: E402
from compiler import parser  # noqa: E402
from compiler.diagnostics import Diagnostics  # noqa: E402
from lsp import analysis  # noqa: E402

MAIN = """\
' The application: uses Shape from shapes.vxb and the CSV engine plugin.
Class App Inherits ConsoleApplication
  Function Run(args() As String) As Integer Handles Run
    Dim s As New Shape
    s.Width = 3
    Dim total As Integer = s.Area(2)
    Dim db As New CSVDatabase
    db.DatabaseName = "data"
    Print Str(total) + Left("été", 1)
    Return total
  End Function

  Sub Other()
    Dim count As Integer = 1
    count = count + 1
  End Sub
End Class
"""

SHAPES = """\
Class Shape
  Property Width As Integer
  Function Area(k As Integer) As Integer
    Return Width * k
  End Function
End Class

Module Geometry
  Const Sides As Integer = 4
  Function Twice(n As Integer) As Integer
    Return n * 2
  End Function
End Module
"""

PROJECT = '{"sources": ["main.vxb", "shapes.vxb"], "plugins": ["vexa_csv"]}\n'


def pos(u, line, ch):
    return {"textDocument": {"uri": u}, "position": {"line": line, "character": ch}}


class Protocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vexa-lsp-")
        for name, text in (("main.vxb", MAIN), ("shapes.vxb", SHAPES), ("vexa-project.json", PROJECT)):
            with open(os.path.join(cls.dir, name), "w", encoding="utf-8") as f:
                f.write(text)
        cls.main = os.path.join(cls.dir, "main.vxb")
        cls.shapes = os.path.join(cls.dir, "shapes.vxb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.c = Client()
        self.c.start(self.dir)
        self.u = self.c.open(self.main)
        self.assertEqual(self.c.diagnostics(self.u), [])

    def tearDown(self):
        self.assertEqual(self.c.stop(), 0)

    def test_diagnostics_as_the_text_changes(self):
        c = self.c
        # two errors in two routines of one file, both reported with their places
        c.change(self.main, edit=((5, 37, 5, 37), " +"))
        c.change(self.main, edit=((14, 12, 14, 17), "cont"))
        d = c.diagnostics(self.u)
        got = [(x["range"]["start"]["line"], x["message"]) for x in d]
        self.assertIn((5, "expected an expression, found the end of the line"), got)
        self.assertIn((14, "'cont' is not declared"), got)
        self.assertEqual(d[0]["source"], "vexa")
        # an error in another file of the program reaches that file
        u2 = c.open(self.shapes)
        c.change(self.shapes, edit=((3, 11, 3, 16), "Wide"))
        seen = {}
        while u2 not in seen or not seen[u2]:
            note = c.notes.get(timeout=20)
            if note.get("method") == "textDocument/publishDiagnostics":
                seen[note["params"]["uri"]] = note["params"]["diagnostics"]
        self.assertEqual([x["message"] for x in seen[u2]], ["'Wide' is not declared"])
        self.assertEqual(seen[u2][0]["range"], {"start": {"line": 3, "character": 11},
                                                "end": {"line": 3, "character": 15}})
        # the whole text back: no errors left anywhere
        c.change(self.main, text=MAIN)
        c.change(self.shapes, text=SHAPES)
        cleared = {}
        while len(cleared) < 2 or any(cleared.values()):
            note = c.notes.get(timeout=20)
            if note.get("method") == "textDocument/publishDiagnostics":
                cleared[note["params"]["uri"]] = note["params"]["diagnostics"]
        self.assertEqual(cleared, {self.u: [], u2: []})

    def test_hover(self):
        h = self.c.call("textDocument/hover", pos(self.u, 5, 31))   # s.Area
        self.assertIn("Function Shape.Area(k As Integer) As Integer", h["contents"]["value"])
        h = self.c.call("textDocument/hover", pos(self.u, 5, 10))   # total
        self.assertIn("Dim total As Integer", h["contents"]["value"])
        h = self.c.call("textDocument/hover", pos(self.u, 8, 24))   # Left (a built-in function)
        self.assertIn("Left", h["contents"]["value"])
        h = self.c.call("textDocument/hover", pos(self.u, 7, 8))    # db.DatabaseName: a built-in member
        self.assertIn("DatabaseName As String", h["contents"]["value"])
        self.assertIn("\n\n", h["contents"]["value"])               # with its description
        self.assertIsNone(self.c.call("textDocument/hover", pos(self.u, 0, 3)))   # a comment

    def test_hover_describes_every_kind_of_built_in_member(self):
        c = self.c
        lines = ['    Dim d As New Dictionary', '    d.Value("k") = d.Count', '    Dim re As New RegEx',
                 '    Dim m As RegExMatch = re.Search("x")', '    m = m.Next']
        c.change(self.main, edit=((8, 0, 8, 0), "\n".join(lines) + "\n"))
        c.diagnostics(self.u)
        # (line, member, words of its description): assignable, read-only, overloaded, plain
        for n, member, words in [(9, "Value", "The value of a key"), (9, "Count", "The number of pairs"),
                                 (11, "Search", "The first match"), (12, "Next", "The next match")]:
            with self.subTest(member=member):
                h = c.call("textDocument/hover", pos(self.u, n, lines[n - 8].rindex(member) + 1))
                self.assertIn(words, h["contents"]["value"])
        # a built-in class where a type is named: described, never renamed, no definition
        for n, ch in [(8, 21), (6, 22)]:                   # New Dictionary; New CSVDatabase (a plugin's)
            h = c.call("textDocument/hover", pos(self.u, n, ch))
            self.assertIn("Class ", h["contents"]["value"])
            self.assertIsNone(c.call("textDocument/prepareRename", pos(self.u, n, ch)))
            self.assertIsNone(c.call("textDocument/definition", pos(self.u, n, ch)))
        self.assertIn("Maps keys to values", c.call("textDocument/hover", pos(self.u, 8, 21))["contents"]["value"])
        # no call opens inside a comment or a string
        for typed in ("    ' Left(", '    Print "Left('):
            c.change(self.main, edit=((13, 0, 13, 0), typed + "\n"))
            self.assertIsNone(c.call("textDocument/signatureHelp", pos(self.u, 13, len(typed))))
            c.change(self.main, edit=((13, 0, 14, 0), ""))

    def test_definition_across_files(self):
        d = self.c.call("textDocument/definition", pos(self.u, 5, 31))
        self.assertEqual(d["uri"], uri(self.shapes))
        self.assertEqual(d["range"]["start"], {"line": 2, "character": 11})
        d = self.c.call("textDocument/definition", pos(self.u, 3, 19))   # New Shape
        self.assertEqual((d["uri"], d["range"]["start"]), (uri(self.shapes), {"line": 0, "character": 6}))
        d = self.c.call("textDocument/definition", pos(self.u, 9, 12))   # Return total
        self.assertEqual((d["uri"], d["range"]["start"]["line"]), (self.u, 5))
        self.assertIsNone(self.c.call("textDocument/definition", pos(self.u, 7, 8)))   # built-in

    def test_completion(self):
        c = self.c
        c.change(self.main, edit=((8, 0, 8, 0), "    db.\n"))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 8, 7))["items"]]
        for want in ("SQLSelect", "DatabaseName", "Connect"):      # the plugin class and its superclass
            self.assertIn(want, labels)
        c.change(self.main, edit=((8, 4, 8, 7), "s.Ar"))
        items = c.call("textDocument/completion", pos(self.u, 8, 8))["items"]
        self.assertEqual(sorted(i["label"] for i in items), ["Area", "Width"])
        area = next(i for i in items if i["label"] == "Area")
        self.assertEqual(area["kind"], 2)
        # names and keywords; the parse error above leaves the other routine whole
        c.diagnostics(self.u)
        names = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 16, 4))["items"]]
        for want in ("count", "Other", "Run", "Shape", "App", "Dictionary", "Integer", "While", "Left"):
            self.assertIn(want, names)
        self.assertNotIn("total", names)
        names = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 7, 4))["items"]]
        self.assertIn("total", names)
        self.assertNotIn("count", names)
        # a module's members, user and built-in
        c.change(self.main, edit=((8, 4, 8, 8), "Geometry."))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 8, 13))["items"]]
        self.assertEqual(sorted(labels), ["Sides", "Twice"])
        c.change(self.main, edit=((8, 4, 8, 13), "System."))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 8, 11))["items"]]
        self.assertIn("EnvironmentVariable", labels)
        c.change(self.main, edit=((8, 4, 8, 11), "s.Ar"))
        # after a chain: a method's result, an array's methods
        c.change(self.main, edit=((8, 4, 8, 8), "args."))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 8, 9))["items"]]
        self.assertIn("Ubound", labels)

    def test_completion_where_no_members_are(self):
        c = self.c
        # (the line typed, a member that must be offered at its end or None for nothing)
        cases = [
            ('    Print "db.', None),                  # inside a string
            ('    Print "a""db.', None),               # still inside: a doubled quote
            ("    ' see db.", None),                   # comments of every form
            ("    x = 1 // db.", None),
            ("    Rem db.", None),
            ('    Print "it\'s" + db.', "DatabaseName"),
            ('    Print "\u65e5\U0001F600" + db.', "DatabaseName"),
            ("    db.Rem", "DatabaseName"),             # a member being typed, not a comment
            ("    total.", None),                      # an Integer: no members, no error
            ("    Print Str(total).", None),
            ("    Print args(0).", None),
        ]
        for typed, want in cases:
            with self.subTest(typed=typed):
                c.change(self.main, edit=((8, 0, 8, 0), typed + "\n"))
                r = c.request("textDocument/completion", pos(self.u, 8, len(typed.encode("utf-16-le")) // 2))
                c.change(self.main, edit=((8, 0, 9, 0), ""))
                self.assertNotIn("error", r)
                labels = [i["label"] for i in r["result"]["items"]]
                if want is None:
                    self.assertEqual(labels, [])
                else:
                    self.assertIn(want, labels)

    def test_completion_beside_a_parse_error(self):
        c = self.c
        # a line the parser cannot read in Run: Run's other lines and Other stay known
        c.change(self.main, edit=((6, 0, 6, 0), "    Print (s.\n"))
        d = c.diagnostics(self.u)
        self.assertEqual([x["range"]["start"]["line"] for x in d], [6])
        c.change(self.main, edit=((16, 0, 16, 0), "    count.\n"))
        c.change(self.main, edit=((16, 10, 16, 10), "\n    Me."))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 17, 7))["items"]]
        self.assertIn("Other", labels)
        self.assertIn("Run", labels)
        c.change(self.main, edit=((9, 0, 9, 0), "    s.\n"))
        labels = [i["label"] for i in c.call("textDocument/completion", pos(self.u, 9, 6))["items"]]
        self.assertEqual(sorted(labels), ["Area", "Width"])

    def test_document_symbols(self):
        syms = self.c.call("textDocument/documentSymbol", {"textDocument": {"uri": self.u}})
        self.assertEqual([(s["name"], s["kind"]) for s in syms], [("App", 5)])
        self.assertEqual([(k["name"], k["kind"]) for k in syms[0]["children"]], [("Run", 6), ("Other", 6)])
        self.assertEqual(syms[0]["range"]["start"]["line"], 1)
        self.assertEqual(syms[0]["children"][1]["range"]["end"]["line"], 15)
        u2 = self.c.open(self.shapes)
        syms = self.c.call("textDocument/documentSymbol", {"textDocument": {"uri": u2}})
        self.assertEqual([(k["name"], k["kind"]) for k in syms[0]["children"]], [("Width", 8), ("Area", 6)])
        self.assertEqual([(k["name"], k["kind"]) for k in syms[1]["children"]], [("Sides", 14), ("Twice", 6)])

    def test_signature_help(self):
        c = self.c
        c.change(self.main, edit=((8, 0, 8, 0), '    db.SQLSelect(\n'))
        s = c.call("textDocument/signatureHelp", pos(self.u, 8, 17))
        self.assertIn("SQLSelect(", s["signatures"][s["activeSignature"]]["label"])
        self.assertEqual(s["activeParameter"], 0)
        c.change(self.main, edit=((8, 0, 9, 0), '    Print Mid("a,(b", s.Area(1), \n'))
        s = c.call("textDocument/signatureHelp", pos(self.u, 8, 33))
        sig = s["signatures"][s["activeSignature"]]
        self.assertTrue(sig["label"].startswith("Function Mid("), sig)
        self.assertEqual(s["activeParameter"], 2)
        a, b = sig["parameters"][2]["label"]
        self.assertIn(" As ", sig["label"][a:b])
        self.assertIsNone(c.call("textDocument/signatureHelp", pos(self.u, 3, 5)))

    def test_references_and_rename(self):
        c = self.c
        refs = c.call("textDocument/references", pos(self.u, 4, 6) | {"context": {"includeDeclaration": True}})
        self.assertEqual(sorted((r["uri"] == self.u, r["range"]["start"]["line"]) for r in refs),
                         [(False, 1), (False, 3), (True, 4)])      # Width: declared, used in Area, set in Run
        refs = c.call("textDocument/references", pos(self.u, 4, 6) | {"context": {"includeDeclaration": False}})
        self.assertEqual(len(refs), 2)
        edit = c.call("textDocument/rename", pos(self.u, 3, 19) | {"newName": "Figure"})   # the class
        changes = edit["changes"]
        self.assertEqual(sorted(changes), sorted([self.u, uri(self.shapes)]))
        self.assertEqual([e["range"]["start"] for e in changes[self.u]], [{"line": 3, "character": 17}])
        self.assertEqual([e["range"]["start"] for e in changes[uri(self.shapes)]], [{"line": 0, "character": 6}])
        r = c.call("textDocument/prepareRename", pos(self.u, 14, 13))
        self.assertEqual(r["start"], {"line": 14, "character": 12})
        for bad in ("While", "2x", "a b", "Rem", "REM", "\u00e9t\u00e9", ""):
            self.assertIn("error", c.request("textDocument/rename", pos(self.u, 14, 13) | {"newName": bad}))
        # built-in names stay
        self.assertIsNone(c.call("textDocument/prepareRename", pos(self.u, 7, 8)))
        self.assertIn("error", c.request("textDocument/rename", pos(self.u, 7, 8) | {"newName": "X"}))

    def test_rename_reaches_overrides_and_interfaces(self):
        c = self.c
        text = ("Interface Named\n  Function Label() As String\nEnd Interface\n\n"
                "Class Base Implements Named\n  Function Label() As String\n    Return \"b\"\n  End Function\nEnd Class\n\n"
                "Class Leaf Inherits Base\n  Function Label() As String\n    Return Super.Label() + \"l\"\n"
                "  End Function\nEnd Class\n")
        path = os.path.join(self.dir, "family.vxb")
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            u = c.open(path)
            c.diagnostics(u)
            edit = c.call("textDocument/rename", pos(u, 12, 18) | {"newName": "Title"})   # Super.Label
            self.assertEqual(sorted(e["range"]["start"]["line"] for e in edit["changes"][u]), [1, 5, 11, 12])
        finally:
            os.unlink(path)

    def test_line_ends_and_close(self):
        c = self.c
        lines = ["Class Tab Inherits ConsoleApplication",
                 "\tFunction Run(args() As String) As Integer Handles Run",
                 '\t\tDim width As Integer = Len("\u65e5\u672c\U0001F600\u00e9") + zz',
                 "\t\tReturn width", "\tEnd Function", "End Class"]
        path = os.path.join(self.dir, "sub", "ends.vxb")     # a folder of its own, never on disk
        u = uri(path)
        zz = len(lines[2][:lines[2].index("zz")].encode("utf-16-le")) // 2
        for end in ("\r\n", "\r", "\n"):
            with self.subTest(end=repr(end)):
                c.open(path, end.join(lines))                   # no final line end
                d = c.diagnostics(u)
                self.assertEqual([(x["message"], x["range"]) for x in d],
                                 [("'zz' is not declared", {"start": {"line": 2, "character": zz},
                                                            "end": {"line": 2, "character": zz + 2}})])
                h = c.call("textDocument/hover", pos(u, 3, 10))
                self.assertIn("Dim width As Integer", h["contents"]["value"])
                self.assertEqual(h["range"]["start"], {"line": 3, "character": 9})
                # one notification, two edits: the second sees the text the first made
                c.versions[u] += 1
                c.notify("textDocument/didChange", {"textDocument": {"uri": u, "version": c.versions[u]},
                                                    "contentChanges": [
                    {"range": {"start": {"line": 2, "character": zz}, "end": {"line": 3, "character": 0}},
                     "text": "1" + end + "\t\twidth = width + yy" + end},
                    {"range": {"start": {"line": 3, "character": 18}, "end": {"line": 3, "character": 20}},
                     "text": "2"}]})
                d = c.diagnostics(u)
                self.assertEqual(d, [])
                # closed: its errors go with it
                c.change(path, edit=((3, 18, 3, 19), "qq"))
                self.assertEqual(len(c.diagnostics(u)), 1)
                c.notify("textDocument/didClose", {"textDocument": {"uri": u}})
                self.assertEqual(c.diagnostics(u), [])

    def test_unknown_request_and_non_ascii(self):
        r = self.c.request("vexa/nothing", {})
        self.assertEqual(r["error"]["code"], -32601)
        # a place after non-ASCII text counts UTF-16 units
        line = '    Dim s As String = "\U0001F600\u00e9" : total\n'
        self.c.change(self.main, edit=((8, 0, 8, 0), line))
        d = self.c.diagnostics(self.u)
        colon = next(x for x in d if "unknown character ':'" in x["message"])
        self.assertEqual(colon["range"]["start"], {"line": 8, "character": len(line[:line.index(":")]) + 1})


class Wire(unittest.TestCase):
    """Bytes a client should not send: each is answered (or dropped) and the
    server goes on serving; requests after shutdown are refused."""

    CASES = [  # (what is sent, the error code answered, or None for dropped)
        (b"Content-Length: 5\r\n\r\n{bad}", -32700),
        (b"Content-Length: 3\r\n\r\n\xff\xfe1", -32700),
        (b"Content-Length: 2\r\n\r\n[]", -32600),
        (b'Content-Length: 4\r\n\r\n"hi"', -32600),
        (b"Content-Length: abc\r\n\r\n", None),
        (b"Content-Type: text/plain\r\n\r\n", None),
    ]

    def test_malformed_messages(self):
        for raw, code in self.CASES:
            with self.subTest(raw=raw):
                c = Client()
                try:
                    c.start()
                    c.proc.stdin.write(raw)
                    c.proc.stdin.flush()
                    self.assertIsNone(c.call("textDocument/hover", pos("file:///nowhere/a.vxb", 0, 0)))
                    # an answer to a message without an id has the id null
                    got = c.responses.pop(None, None)
                    self.assertEqual(got["error"]["code"] if got else None, code)
                    self.assertEqual(c.stop(), 0)
                finally:
                    if c.proc.poll() is None:
                        c.proc.kill()

    def test_requests_after_shutdown(self):
        c = Client()
        try:
            c.start()
            c.call("shutdown", None)
            self.assertEqual(c.request("textDocument/hover", pos("file:///nowhere/a.vxb", 0, 0))["error"]["code"],
                             -32600)
            c.notify("exit", None)
            self.assertEqual(c.proc.wait(timeout=10), 0)
        finally:
            if c.proc.poll() is None:
                c.proc.kill()


class ProjectFiles(unittest.TestCase):
    """A project file that is broken or of the wrong shape is reported on
    the program's first file, never ignored in silence or fatal to the check."""

    APP = ("Class App Inherits ConsoleApplication\n  Function Run(args() As String) As Integer Handles Run\n"
           "    Return 0\n  End Function\nEnd Class\n")
    CASES = [  # (project file, the problems reported)
        ('{"sources": ["a.vxb"', ["vexa-project.json: Expecting ',' delimiter: line 1 column 21 (char 20)"]),
        ("[1, 2]", ["vexa-project.json: the project file must hold a JSON object"]),
        ('{"sources": ["a.vxb", "missing.vxb"]}', ["source missing.vxb does not exist"]),
        ('{"sources": "a.vxb"}', ['vexa-project.json: "sources" must be a list of names']),
        ('{"sources": ["a.vxb", 3]}', ['vexa-project.json: "sources" must be a list of names']),
        ('{"plugins": ["nope"], "declarations": [{"x": 1}]}',
         ["no declarations found for plugin nope", 'vexa-project.json: "declarations" must be a list of names']),
    ]

    def test_a_project_file_that_appears_and_goes(self):
        d = tempfile.mkdtemp(prefix="vexa-lsp-proj-")
        c = Client()
        project = os.path.join(d, "vexa-project.json")
        try:
            with open(os.path.join(d, "a.vxb"), "w", encoding="utf-8") as f:
                f.write(self.APP.replace("Return 0", "Return zz"))
            c.start(d)
            u = c.open(os.path.join(d, "a.vxb"))
            self.assertEqual([x["message"] for x in c.diagnostics(u)], ["'zz' is not declared"])
            for text, want in (('{"sources": ["a.vxb", "gone.vxb"]}', ["'zz' is not declared",
                                                                      "source gone.vxb does not exist"]),
                               (None, ["'zz' is not declared"])):
                if text is None:
                    os.unlink(project)
                else:
                    with open(project, "w", encoding="utf-8") as f:
                        f.write(text)
                c.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": uri(project),
                                                                          "type": 3 if text is None else 1}]})
                # the last word on the file is its new program's
                last = c.diagnostics(u)
                while True:
                    try:
                        note = c.notes.get(timeout=1)
                    except Exception:
                        break
                    if note["params"]["uri"] == u:
                        last = note["params"]["diagnostics"]
                self.assertEqual([x["message"] for x in last], want)
            self.assertEqual(c.stop(), 0)
        finally:
            if c.proc.poll() is None:
                c.proc.kill()
            shutil.rmtree(d, ignore_errors=True)

    def test_broken_project_files(self):
        for project, want in self.CASES:
            with self.subTest(project=project):
                d = tempfile.mkdtemp(prefix="vexa-lsp-proj-")
                c = Client()
                try:
                    for name, text in (("a.vxb", self.APP), ("vexa-project.json", project)):
                        with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                            f.write(text)
                    c.start(d)
                    u = c.open(os.path.join(d, "a.vxb"))
                    self.assertEqual([x["message"] for x in c.diagnostics(u)], want)
                    self.assertEqual(c.stop(), 0)
                    self.assertEqual(c.stderr_text, b"")
                finally:
                    if c.proc.poll() is None:
                        c.proc.kill()
                    shutil.rmtree(d, ignore_errors=True)


class UriSpelling(unittest.TestCase):
    """Clients escape URIs differently ('+', '@' left as they are or not):
    the server answers with the URI the client opened the file by."""

    def test_answers_use_the_clients_uri(self):
        top = tempfile.mkdtemp(prefix="vexa-lsp-uri-")
        d = os.path.join(top, "my proj+v2@x \u00e9")
        os.makedirs(d)
        text = ("Class App Inherits ConsoleApplication\n  Function Run(args() As String) As Integer Handles Run\n"
                "    Return zz\n  End Function\nEnd Class\n")
        c = Client()
        try:
            c.start(d)
            for spelt in ("file://" + os.path.join(d, "a.vxb").replace(" ", "%20").replace("\u00e9", "%C3%A9"),
                          "file://" + os.path.join(d, "b.vxb").replace(" ", "%20").replace("\u00e9", "%c3%a9")
                          .replace("+", "%2b")):
                with self.subTest(uri=spelt):
                    c.notify("textDocument/didOpen", {"textDocument": {"uri": spelt, "languageId": "vexa",
                                                                       "version": 1, "text": text}})
                    self.assertTrue(c.diagnostics(spelt))
                    d1 = c.call("textDocument/definition", pos(spelt, 1, 13))
                    self.assertEqual(d1["uri"], spelt)
                    c.notify("textDocument/didClose", {"textDocument": {"uri": spelt}})
                    self.assertEqual(c.diagnostics(spelt), [])
            self.assertEqual(c.stop(), 0)
        finally:
            if c.proc.poll() is None:
                c.proc.kill()
            shutil.rmtree(top, ignore_errors=True)


class HostileEdits(unittest.TestCase):
    """Programs of the test tree broken at random places (a fixed seed),
    every request asked at random places after each edit: answers, never an
    internal error, and nothing on standard error."""

    def test_random_edits(self):
        rnd = random.Random(31)
        paths = sorted(glob.glob(os.path.join(ROOT, "tests", "lang", "**", "*.vxb"), recursive=True))
        scratch = tempfile.mkdtemp(prefix="vexa-lsp-hostile-")
        c = Client()
        problems = []
        try:
            c.start(scratch)
            for n, p in enumerate(rnd.sample(paths, 8)):
                with open(p, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                path = os.path.join(scratch, "p%d" % n, "a.vxb")
                os.makedirs(os.path.dirname(path))
                u = c.open(path, text)
                for _ in range(4):
                    lines = text.split("\n")
                    i = rnd.randrange(len(lines))
                    j = rnd.randrange(len(lines[i]) + 1)
                    piece = rnd.choice(["", ".", "(", ")", '"', "'", "x.", " _", "\n", "End Class\n", "Sub ",
                                        "\U0001F600", ",", "Rem "])
                    lines[i] = lines[i][:j] + piece + lines[i][j + rnd.randint(0, 3):]
                    text = "\n".join(lines)
                    c.change(path, text=text)
                    lines = text.split("\n")
                    i = rnd.randrange(len(lines))
                    at = {"textDocument": {"uri": u}, "position": {"line": i, "character":
                                                                   rnd.randrange(len(lines[i]) + 2)},
                          "context": {"includeDeclaration": True}}
                    for method in ("hover", "completion", "definition", "signatureHelp", "references",
                                   "documentSymbol", "prepareRename"):
                        r = c.request("textDocument/" + method, at)
                        if "error" in r:
                            problems.append((os.path.relpath(p, ROOT), method, at["position"], r["error"]))
            self.assertEqual(c.stop(), 0)
            self.assertEqual(c.stderr_text, b"")
        finally:
            if c.proc.poll() is None:
                c.proc.kill()
            shutil.rmtree(scratch, ignore_errors=True)
        self.assertEqual(problems, [])


class ChunkedParse(unittest.TestCase):
    """The server parses a file chunk by chunk: the same errors as the
    compiler's parse of the whole file, for every program in the tree."""

    def test_same_errors_as_the_whole_parse(self):
        paths = sorted(glob.glob(os.path.join(ROOT, "tests", "lang", "**", "*.vxb"), recursive=True) +
                       glob.glob(os.path.join(ROOT, "examples", "**", "*.vxb"), recursive=True))
        for p in paths:
            with open(p, "rb") as f:
                text = f.read().decode("utf-8", "replace").lstrip("\ufeff")
            whole = Diagnostics(limit=10 ** 6)
            tree = parser.parse(p, text, whole)
            chunked = analysis.ParsedFile(p, text)
            with self.subTest(path=os.path.relpath(p, ROOT)):
                self.assertEqual([str(e) for e in chunked.errors], [str(e) for e in whole.errors])
                self.assertEqual(len(chunked.tree.decls), len(tree.decls))

    def test_an_edit_parses_one_chunk_again(self):
        text = SHAPES + "\n" + SHAPES.replace("Shape", "Other")
        first = analysis.ParsedFile("a.vxb", text)
        second = analysis.ParsedFile("a.vxb", text.replace("k As Integer) As Integer\n    Return Width * k",
                                                           "k As Integer) As Integer\n    Return Width * k + 1", 1),
                                     first)
        same = [d for d in second.tree.decls if any(d is e for e in first.tree.decls)]
        self.assertEqual(same, first.tree.decls[1:])
        self.assertEqual([d.name for d in same], ["Geometry", "Other", "Geometry"])
        # a line more before them: the same trees, moved to their new places
        third = analysis.ParsedFile("a.vxb", "\n" + second.text.replace("End Class", "End Class\n", 1), second)
        # (the first chunk gained a blank line: parsed again; the others only moved)
        self.assertEqual([any(d is e for e in second.tree.decls) for d in third.tree.decls],
                         [False, True, True, True])
        fresh = parser.parse("a.vxb", third.text, Diagnostics())

        def places(decls):
            out = []
            analysis._walk(decls, lambda n: out.append((type(n).__name__, n.pos, getattr(n, "end_pos", None))))
            return out
        self.assertEqual(places(third.tree.decls), places(fresh.decls))
        # errors move with their chunk
        broken = analysis.ParsedFile("a.vxb", third.text.replace("Return n * 2", "Return n *", 1), third)
        moved = analysis.ParsedFile("a.vxb", "\n\n" + broken.text, broken)
        whole = Diagnostics()
        parser.parse("a.vxb", moved.text, whole)
        self.assertEqual([str(e) for e in moved.errors], [str(e) for e in whole.errors])
        self.assertEqual(len(moved.errors), 1)
        # an error that names a line ("opened at line 9") says the new line once its chunk has moved
        unclosed = analysis.ParsedFile("a.vxb", SHAPES + "\n" + SHAPES.replace("  End Function\nEnd Module", "End Module"))
        for shift in ("\n\n", ""):
            unclosed = analysis.ParsedFile("a.vxb", shift + unclosed.text.split("\n", 2)[-1] if not shift
                                           else shift + unclosed.text, unclosed)
            whole = Diagnostics()
            parser.parse("a.vxb", unclosed.text, whole)
            self.assertEqual([str(e) for e in unclosed.errors], [str(e) for e in whole.errors])
            self.assertIn("opened at line", str(unclosed.errors[0]))


if __name__ == "__main__":
    unittest.main()
