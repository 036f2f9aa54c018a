"""The TextMate grammar of the editor extension, tokenised by vscode-textmate
with vscode-oniguruma (tokenize.js): every example and test program against
the compiler's own lexer, and a table of tricky lines with the scopes they
must get.  The language configuration's indentation rules are checked on a
table of lines too."""
import glob
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from compiler import lexer  # noqa: E402
from compiler.diagnostics import Diagnostics  # noqa: E402

EXT = os.path.join(ROOT, "editors", "vscode")
GRAMMAR = os.path.join(EXT, "syntaxes", "vexa.tmLanguage.json")


def deps():
    return subprocess.run([os.path.join(ROOT, "scripts", "editor-deps.sh"), "--path"], check=True,
                          capture_output=True, text=True).stdout.strip()


def tokenize(docs):
    """{name: per line [(start, end, scopes)]} for {name: text}."""
    env = dict(os.environ, NODE_PATH=os.path.join(deps(), "node_modules"))
    data = json.dumps({"grammar": GRAMMAR, "docs": [{"name": k, "text": v} for k, v in docs.items()]})
    r = subprocess.run(["node", os.path.join(HERE, "tokenize.js")], input=data, capture_output=True,
                       text=True, env=env, timeout=120)
    if r.returncode != 0:
        raise AssertionError("tokenize.js failed: " + r.stderr)
    return json.loads(r.stdout)


def scopes_at(line_tokens, index):
    for s, e, scopes in line_tokens:
        if s <= index < e:
            return scopes
    return []


def utf16(text, col):
    return len(text[:col].encode("utf-16-le")) // 2


class ExamplesAgainstTheLexer(unittest.TestCase):
    """Strings, numbers and comments where the compiler's lexer finds them,
    in every program of the tree."""

    def test_every_program(self):
        paths = sorted(glob.glob(os.path.join(ROOT, "examples", "**", "*.vxb"), recursive=True) +
                       glob.glob(os.path.join(ROOT, "tests", "lang", "**", "*.vxb"), recursive=True))
        self.assertGreater(len(paths), 20)
        texts = {}
        for p in paths:
            with open(p, "rb") as f:
                texts[os.path.relpath(p, ROOT)] = f.read().decode("utf-8", "replace").lstrip("\ufeff")
        result = tokenize(texts)
        problems = []
        for name, text in texts.items():
            lines = re.split(r"\r\n|\r|\n", text)
            toks = lexer.tokenize(name, text, Diagnostics(limit=10 ** 6))
            covered = {}
            for t in toks:
                if t.kind in (lexer.NL, lexer.EOF):
                    continue
                line = lines[t.pos.line - 1]
                a = t.pos.column - 1
                b = a + len(t.text)
                covered.setdefault(t.pos.line, []).append((a, b))
                want = {lexer.STR: "string.quoted.double.vexa", lexer.INT: "constant.numeric",
                        lexer.FLOAT: "constant.numeric", lexer.COLOR: "constant.other.color.vexa"}.get(t.kind)
                got = scopes_at(result[name][t.pos.line - 1], utf16(line, a))
                if want is not None:
                    if not any(s.startswith(want) for s in got):
                        problems.append("%s:%d:%d %s %r: %s" % (name, t.pos.line, a + 1, t.kind, t.text, got))
                elif any(s.startswith(("comment", "string")) for s in got):
                    problems.append("%s:%d:%d word %r inside %s" % (name, t.pos.line, a + 1, t.text, got))
            # what the lexer skipped: blanks, comments and line continuations
            for n, line in enumerate(lines, 1):
                spans = sorted(covered.get(n, []))
                i = 0
                for a, b in spans + [(len(line), len(line))]:
                    gap = line[i:a]
                    m = re.search(r"\S", gap)
                    if m:
                        k = i + m.start()
                        got = scopes_at(result[name][n - 1], utf16(line, k))
                        if line[k] == "_":
                            ok = any("continuation" in s for s in got)
                        elif re.match(r"'|//|rem(?![A-Za-z0-9_])", line[k:], re.I):
                            ok = any(s.startswith("comment") for s in got)
                        else:
                            # a character the lexer refuses
                            ok = any(s.startswith("invalid.illegal") for s in got)
                        if not ok:
                            problems.append("%s:%d:%d skipped text %r: %s" % (name, n, k + 1, gap.strip(), got))
                    i = max(i, b)
        self.maxDiff = None
        self.assertEqual(problems[:20], [])


# (line, piece of it, scope the piece must have (prefix), scope it must not have)
TRICKY = [
    ('Print "It\'s here" \' a comment', "'s here", "string.quoted.double", "comment"),
    ('Print "It\'s here" \' a comment', "a comment", "comment.line.apostrophe", None),
    ('Print "say ""hi"" now"', '""hi""', "string.quoted.double", None),
    ('Print "say ""hi"" now"', "now", "string.quoted.double", None),
    ("Dim Remainder As Integer", "Remainder", "variable.other", "comment"),
    ("Dim Remainder As Integer", "Integer", "storage.type.primitive", None),
    ("x = Remove(Rem_x)", "Rem_x", "variable.other", "comment"),
    ("Rem the whole line", "the whole", "comment.line.rem", None),
    ("x = 1 REM trailing", "trailing", "comment.line.rem", None),
    ("y = x // two slashes", "two slashes", "comment.line.double-slash", None),
    ("Dim k As Integer = &h1F", "&h1F", "constant.numeric.hex", None),
    ("Dim k As Integer = &HFF + &o17 + &b1010", "&o17", "constant.numeric.octal", None),
    ("Dim k As Integer = &HFF + &o17 + &b1010", "&b1010", "constant.numeric.binary", None),
    ("Dim c As Color = &cFF8000", "&cFF8000", "constant.other.color", None),
    ("Dim d As Double = 1.5e-3", "1.5e-3", "constant.numeric.decimal", None),
    ("Dim d As Double = .25", ".25", "constant.numeric.decimal", None),
    ("total = a + _", "_", "punctuation.separator.continuation", None),
    ("total = a + _ ' more below", "more below", "comment.line.apostrophe", None),
    ("Dim _x As Integer", "_x", "variable.other", "continuation"),
    ("Class Shape Inherits Base", "Shape", "entity.name.type.class", None),
    ("Class Shape Inherits Base", "Base", "entity.other.inherited-class", None),
    ("  Public Function Area(k As Integer) As Integer", "Area", "entity.name.function", None),
    ("  End Function", "End Function", "keyword.control", None),
    ("If a <> b And Not c Then", "And", "keyword.operator.word", None),
    ("If x Is Nil Then", "Nil", "constant.language", None),
    ("Print \"no end", "no end", "string.quoted.double", None),
    ("Print Me.Name", "Me", "variable.language", None),
    ("Set m = m.Next", "Next", "variable.other.member", "keyword"),      # RegExMatch.Next
    ("x = a.Loop + b.Integer", "Loop", "variable.other.member", "keyword"),
    ("x = a.Loop + b.Integer", "Integer", "variable.other.member", "storage"),
    ("x = a.Rem b", " b", "comment.line.rem", None),                      # the lexer's comment still
    ("Print 1.5.ToString", "1.5", "constant.numeric.decimal", None),
]


class TrickyLines(unittest.TestCase):
    def test_table(self):
        docs = {"line%d" % i: case[0] for i, case in enumerate(TRICKY)}
        docs["continued"] = 'Dim s As String = "a" + _\n  "b"\nPrint s'
        result = tokenize(docs)
        for i, (line, piece, want, avoid) in enumerate(TRICKY):
            with self.subTest(line=line, piece=piece):
                k = line.index(piece)
                for j in range(k, k + len(piece)):
                    got = scopes_at(result["line%d" % i][0], j)
                    self.assertTrue(any(s.startswith(want) for s in got), (piece, j, got))
                    if avoid:
                        self.assertFalse(any(avoid in s for s in got), (piece, j, got))
        # a continuation leaves the next line in no open scope
        second = result["continued"][1]
        self.assertIn("string.quoted.double.vexa", scopes_at(second, 3))
        third = scopes_at(result["continued"][2], 0)
        self.assertIn("keyword.other.vexa", third)
        self.assertFalse(any(x.startswith("string") for x in third), third)


class Indentation(unittest.TestCase):
    """The language configuration: which lines indent the next, which
    un-indent themselves (the regular expressions as an editor reads them)."""

    CASES = [
        ("Class Shape", True, False), ("Public Shared Function F() As Integer", True, False),
        ("  If a Then", True, False), ("  If a Then Print 1", False, False), ("  If a Then ' why", True, False),
        ("  ElseIf b Then", True, True), ("  Else", True, True), ("  For i As Integer = 1 To 3", True, False),
        ("  For Each x In xs", True, False), ("  While Not done", True, False), ("  Do", True, False),
        ("  Select Case n", True, False), ("    Case 1", True, True), ("  Try", True, False),
        ("  Catch e As IOException", True, True), ("  Finally", True, True), ("  End If", False, True),
        ("  Next", False, True), ("  Loop Until x", False, True), ("  Wend", False, True),
        ("End Class", False, True), ("  Dim x As Integer", False, False), ("  Format(x)", False, False),
        ("  Print \"Class\"", False, False), ("  Exit Function", False, False), ("  Get", True, False),
        ("  Return x", False, False),
    ]

    def test_table(self):
        with open(os.path.join(EXT, "language-configuration.json"), encoding="utf-8") as f:
            conf = json.load(f)
        rules = conf["indentationRules"]
        lines = [c[0] for c in self.CASES]
        script = ("const r = JSON.parse(process.argv[1]); const lines = JSON.parse(process.argv[2]);"
                  "const inc = new RegExp(r.increaseIndentPattern.pattern, r.increaseIndentPattern.flags);"
                  "const dec = new RegExp(r.decreaseIndentPattern.pattern, r.decreaseIndentPattern.flags);"
                  "console.log(JSON.stringify(lines.map(l => [inc.test(l), dec.test(l)])));")
        out = json.loads(subprocess.run(["node", "-e", script, json.dumps(rules), json.dumps(lines)],
                                        check=True, capture_output=True, text=True).stdout)
        for (line, inc, dec), (got_inc, got_dec) in zip(self.CASES, out):
            with self.subTest(line=line):
                self.assertEqual((got_inc, got_dec), (inc, dec))
        self.assertEqual(conf["comments"]["lineComment"], "'")


if __name__ == "__main__":
    unittest.main()
