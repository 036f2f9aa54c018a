#!/usr/bin/env python3
"""Source fuzz of the compiler: parser, checker and C generator.

Mutates seed programs (every *.vxb under examples/ and tests/lang/, and the
built-in seeds below, which cover the whole grammar) and runs the parser on
each result in-process, then the checker on what parsed without errors and
the C generator on what the checker accepted.  Reporting errors is the expected outcome; any other exception is a
failure: the input is written under --out for reproduction and the run
ends with exit code 1.

    fuzz_sources.py [--count N] [--seed S] [--out DIR] [--tools DIR] [--seeds DIR]
"""
import argparse
import glob
import os
import random
import re
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

SEEDS = [
    # declarations of every kind
    '''' all declarations
Module Util
  Const Limit As Integer = 10
  Dim counter As Integer
  Private Shared Property names() As String
  Function Twice(x As Integer) As Integer
    Return x * 2
  End Function
  Class Inner
    Property v As Double = 1.5
  End Class
End Module

Interface Speaker
  Sub Speak(text As String)
  Function Name() As String
End Interface

Class Animal Implements Speaker
  Protected Property sound As String = "..."
  Shared Property count As Integer
  Dim grid(2, 3) As Double
  Dim d As New Dictionary
  Event Spoke(what As String)
  Property Loud As Boolean
    Get
      Return sound = Uppercase(sound)
    End Get
    Set(value As Boolean)
      If value Then sound = Uppercase(sound) Else sound = Lowercase(sound)
    End Set
  End Property
  Sub Constructor(s As String, Optional n As Integer = 3)
    sound = s
    count += 1
  End Sub
  Sub Destructor()
    count -= 1
  End Sub
  Sub Speak(text As String)
    Print text, sound
    RaiseEvent Spoke(text)
  End Sub
  Function Name() As String
    Return "animal"
  End Function
  Sub Value(key As String, Assigns v As Variant)
    d.Value(key) = v
  End Sub
  Shared Function Sum(ParamArray xs() As Integer) As Integer
    Dim t As Integer
    For Each x As Integer In xs
      t += x
    Next
    Return t
  End Function
End Class

Class Dog Inherits Animal
  Sub Constructor(name As String)
    Super.Constructor(name)
  End Sub
  Function Name() As String
    Return "dog " + Super.Name()
  End Function
End Class

Const Greeting = "hello"
Dim total As Int64 = 0
''',
    # every statement
    '''Class App Inherits ConsoleApplication
  Function Run(args() As String) As Integer Handles Run
    Dim a As New Animal("moo")
    Dim i, j As Integer, s As String = "x", arr(10) As Double, e() As String
    Var k = &hFF + &b101 - &o17 * 1.5e3 / .5 \\ 2 Mod 3 ^ -2
    arr(1) = 2
    a.Value("k") = 5
    s &= "y"
    For i = 1 To 10 Step 2
      If i Mod 2 = 0 Then
        Continue For
      ElseIf i > 5 And Not i = 7 Or i < 0 Xor False Then
        Exit For
      Else
        Print i
      End If
    Next i
    For Each w As String In Split("a b", " ")
      Print w
    Next
    For n As Integer = 10 DownTo 1
    Next
    While i > 0
      i -= 1
    Wend
    Do Until i = 5
      i += 1
    Loop
    Do
      Exit Do
    Loop While False
    Select Case s
      Case "a", "b"
        Print 1
      Case 1 To 5, Is > 10, < 0
      Case Else
        Quit 2
    End Select
    Try
      Raise New RuntimeException
    Catch err As NilObjectException
      Print err.Message
    Catch
    Finally
      Print "done"
    End Try
    AddHandler a.Spoke, AddressOf Me.OnSpoke
    Foo 1, , 3
    Foo (1) + 2, 4
    a.Speak "hi"
    ReDim arr(20)
    Const c = 5
    Print CType(3.5, Integer), a IsA Animal, a Is Nil, Array(1, 2, 3), &cFF8800, _
       Dog(a).Name(), Me.Name, Self.Name, Input()
    Return 0
  End Function
  Sub OnSpoke(sender As Animal, what As String)
    Print what
  End Sub
End Class
''',
    # Sub Main, timers, nested blocks
    '''Class Ticker Inherits Timer
  Sub Tick() Handles Action
    Print "tick"
  End Sub
End Class

Sub Main()
  Dim t As New Ticker
  t.Period = 100
  t.Mode = 2
  Dim n As Integer = 0
  While n < 3
    If n > 1 Then
      Select Case n
        Case 2
          Try
            For i As Integer = 0 To n
              Do While i < 0
                Continue Do
              Loop
            Next
          Catch e As OutOfBoundsException
            Raise e
          End Try
      End Select
    End If
    n += 1
  Wend
End Sub
''',
]

KEYWORDS = [
    "If", "Then", "Else", "ElseIf", "End", "End If", "End Sub", "End Function", "End Class",
    "End Module", "End Select", "End Try", "End Property", "End Get", "End Set", "Sub",
    "Function", "Class", "Module", "Interface", "Property", "Get", "Set", "Dim", "Var", "Const",
    "For", "Each", "In", "To", "DownTo", "Step", "Next", "While", "Wend", "Do", "Loop", "Until",
    "Select", "Case", "Is", "IsA", "Try", "Catch", "Finally", "Raise", "RaiseEvent",
    "AddHandler", "AddressOf", "New", "Nil", "Me", "Self", "Super", "Not", "And", "Or", "Xor",
    "Mod", "Return", "Exit", "Continue", "Print", "Quit", "ReDim", "Inherits", "Implements",
    "Handles", "Event", "Shared", "Public", "Private", "Protected", "ByRef", "ByVal",
    "Optional", "Assigns", "ParamArray", "As", "CType", "Array", "Rem", "True", "False",
]
KEYWORD_SET = {w.lower() for k in KEYWORDS for w in k.split()} | {"wend", "step"}
PUNCT = ["(", ")", ",", ".", "=", "<>", "<", ">", "+", "-", "*", "/", "\\", "^", "&", "&=",
         "+=", "_", " _\n", "'", "//", '"', '""', ":", "\n", "&h", "&c", "&b", "1e", ".5", "$",
         "\t", "\r", "\r\n"]
SWAP_WORDS = ["Integer", "String", "Double", "Boolean", "Variant", "Object", "Int64", "UInt8",
              "Currency", "Color", "Single", "Dictionary", "Timer", "RuntimeException",
              "ConsoleApplication", "Len", "Str", "Left",
              "Mid", "Ubound", "Append", "Value", "Constructor", "Run", "Action", "x", "args"]
SWAP_LITERALS = ["0", "1", "-1", "2147483647", "2147483648", "4294967295", "9223372036854775807",
                 "18446744073709551615", "1.5", "1e308", "&hFFFFFFFF", "&cFF0000", '""', '"x"',
                 "True", "Nil", "Array(1, 2)", "Array()", "New Dictionary", "(1 / 0)", "(1 \\ 0)",
                 "(1 Mod 0)"]
BAD_BYTES = [b"\xff", b"\xc3", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x00",
             b"\xef\xbb\xbf", b"\xe2\x82"]

PIECE = re.compile(r'\s+|\w+|"[^"\n]*"?|.', re.S)


def load_seeds(extra=()):
    seeds = list(SEEDS)
    dirs = [os.path.join(ROOT, "examples"), os.path.join(ROOT, "tests", "lang")] + list(extra)
    for top in dirs:
        for path in sorted(glob.glob(os.path.join(top, "**", "*.vxb"), recursive=True)):
            try:
                with open(path, "rb") as f:
                    seeds.append(f.read().decode("utf-8", "replace"))
            except OSError:
                pass
    return seeds


def mutate(rng, text, grammatical=False):
    """One random change of `text` (str); may return bytes when it breaks
    the encoding.  `grammatical`: only changes that keep the grammar."""
    kind = rng.randrange(12, 15) if grammatical else rng.randrange(15)
    if kind >= 12:
        # changes that keep the grammar, so that the checker sees them:
        # a name, literal or operator replaced by another one
        pieces = PIECE.findall(text) or [""]
        spots = [i for i, p in enumerate(pieces)
                 if (p[:1].isalpha() and p.lower() not in KEYWORD_SET) or p[:1].isdigit()
                 or p[:1] == '"' or p in ("+", "-", "*", "/", "\\", "^", "=", "<", ">")]
        if not spots:
            return text
        i = rng.choice(spots)
        p = pieces[i]
        if p[:1].isalpha() or p[:1] == "_":
            words = [w for w in pieces if w[:1].isalpha() and w.lower() not in KEYWORD_SET]
            pieces[i] = rng.choice(words + SWAP_WORDS)
        elif p[:1].isdigit() or p[:1] == '"':
            pieces[i] = rng.choice(SWAP_LITERALS)
        else:
            pieces[i] = rng.choice(["+", "-", "*", "/", "\\", "^", "=", "<", ">", " Mod ", " And ",
                                    " Or ", " Is ", " IsA ", "<>"])
        return "".join(pieces)
    if kind <= 3:
        pieces = PIECE.findall(text) or [""]
        i = rng.randrange(len(pieces))
        if kind == 0:
            del pieces[i]
        elif kind == 1:
            pieces.insert(i, pieces[i])
        elif kind == 2:
            j = rng.randrange(len(pieces))
            pieces[i], pieces[j] = pieces[j], pieces[i]
        else:
            pieces.insert(i, rng.choice([" " + rng.choice(KEYWORDS) + " ", rng.choice(PUNCT)]))
        return "".join(pieces)
    if kind <= 6:
        lines = text.split("\n")
        i = rng.randrange(len(lines))
        if kind == 4:
            del lines[i]
        elif kind == 5:
            lines.insert(i, lines[i])
        else:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        return "\n".join(lines)
    if kind == 7:
        return text[:rng.randrange(len(text) + 1)]
    if kind == 8:
        # deep nesting, below and above the parser's limit
        depth = rng.choice([50, 199, 201, 400, 3000])
        form = rng.randrange(6)
        if form == 0:
            bit = "x = " + "(" * depth + "1" + ")" * depth
        elif form == 1:
            bit = "If a Then\n" * depth + "End If\n" * depth
        elif form == 2:
            bit = "x = 1" + " + 1" * depth
        elif form == 3:
            bit = "x = " + "-" * depth + "1"
        elif form == 4:
            bit = "If a Then " * depth + "x = 1"
        else:
            bit = "x = a" + "(1)" * depth + ".b" * depth
        lines = text.split("\n")
        lines.insert(rng.randrange(len(lines) + 1), bit)
        return "\n".join(lines)
    data = text.encode("utf-8", "surrogateescape")
    pos = rng.randrange(len(data) + 1)
    if kind == 9:
        junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    elif kind == 10:
        junk = rng.choice(BAD_BYTES)
    else:
        junk = rng.choice(["é", "€", "\u00a0", "\u2028", "\ufeff", "𝔘", "\x0b", "\x1a"]).encode("utf-8")
    return data[:pos] + junk + data[pos:]


def make_input(rng, seeds):
    text = rng.choice(seeds)
    # a third of the inputs keep the grammar and reach the checker
    grammatical = rng.randrange(3) == 0
    for _ in range(rng.randrange(1, 5)):
        if isinstance(text, bytes):
            text = text.decode("utf-8", "surrogateescape")
        text = mutate(rng, text, grammatical)
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    return text


class FrontEnd:
    def __init__(self, tools):
        if tools not in sys.path:
            sys.path.insert(0, tools)
        from compiler import parser, diagnostics
        self.parser = parser
        self.diagnostics = diagnostics
        self.check = None
        self.builtins = None
        self.checked = 0        # inputs that parsed cleanly and went on to the checker
        self.generated = 0      # inputs that also passed the checker and went on to the C generator
        self.cgen = None
        if os.path.exists(os.path.join(tools, "compiler", "check.py")):
            from compiler import check
            self.check = check
            if os.path.exists(os.path.join(tools, "compiler", "cgen.py")):
                from compiler import cgen
                self.cgen = cgen
            try:
                from compiler import compile as comp
                self.builtins = comp.load_builtins_doc()
            except Exception:
                import json
                with open(os.path.join(tools, "compiler", "builtins.json"), encoding="utf-8") as f:
                    self.builtins = json.load(f)

    def run(self, data):
        d = self.diagnostics.Diagnostics()
        try:
            tree = self.parser.parse("fuzz.vxb", data, d)
            # like the driver, check only what parsed without errors
            if self.check is not None and not d.errors:
                self.checked += 1
                program = self.check.Program([tree], d, self.builtins)
                self.check.Checker(program).check()
                # a program the checker accepts must reach C text
                if self.cgen is not None and not d.errors:
                    self.generated += 1
                    if not isinstance(self.cgen.generate(program, {}), str):
                        raise AssertionError("the generator gave no C text")
        except self.diagnostics.CompileError:
            pass
        return d


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=20261213)
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "fuzz_sources"))
    ap.add_argument("--tools", default=os.path.join(ROOT, "tools"),
                    help="the folder holding the compiler package")
    ap.add_argument("--no-check", action="store_true", help="run the parser only")
    ap.add_argument("--seeds", action="append", default=[],
                    help="another folder of *.vxb seeds (may be repeated)")
    args = ap.parse_args(argv)

    fe = FrontEnd(os.path.abspath(args.tools))
    if args.no_check:
        fe.check = None
    seeds = load_seeds(args.seeds)
    rng = random.Random(args.seed)
    failures = 0
    started = time.time()
    for n in range(args.count):
        data = make_input(rng, seeds)
        try:
            fe.run(data)
        except Exception:   # anything but a CompileError is a compiler fault
            failures += 1
            os.makedirs(args.out, exist_ok=True)
            path = os.path.join(args.out, "failure-%05d.vxb" % n)
            with open(path, "wb") as f:
                f.write(data)
            tb = traceback.format_exc()
            with open(path + ".txt", "w") as f:
                f.write(tb)
            print("input %d: %s\n  saved as %s" % (n, tb.strip().splitlines()[-1], path))
            if failures >= 20:
                print("stopping after 20 failures")
                break
    print("%d inputs from %d seeds%s in %.1f s: %d failures"
          % (n + 1, len(seeds), (" (parser; %d checked, %d generated)" % (fe.checked, fe.generated)) if fe.check else " (parser)",
             time.time() - started, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
