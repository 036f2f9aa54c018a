"""The compiler's front end: lexer, parser and diagnostics.

Tables of source snippets and the tree they give (in the compact form of
front_dump.dump), and of wrong snippets and the errors they give.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_dump import dump  # noqa: E402  (also puts tools/ on the path)

from compiler import diagnostics as D  # noqa: E402
from compiler import lexer as L  # noqa: E402
from compiler import parser as P  # noqa: E402


def parse(text, path="t.vxb"):
    d = D.Diagnostics()
    tree = P.parse(path, text, d)
    return tree, d


def errors(text):
    """The errors as "line:col: message" strings."""
    _, d = parse(text)
    return ["%d:%d: %s" % (e.line, e.column, e.message)
            for e in sorted(d.errors, key=lambda e: (e.line, e.column))]


def body_of(stmt_text):
    tree, d = parse("Sub M()\n" + stmt_text + "\nEnd Sub\n")
    return tree.decls[0].body, d


class LexerTest(unittest.TestCase):
    def toks(self, text):
        d = D.Diagnostics()
        ts = L.tokenize("t.vxb", text, d)
        return [(t.kind, t.text if t.kind != L.STR else t.value) for t in ts
                if t.kind not in (L.NL, L.EOF)], d

    def test_literals(self):
        cases = [
            ("&hFF\n&HfF\n&o17\n&b101\n42", [255, 255, 15, 5, 42]),
            ("1.5 2e10 .5 1.25E-3 3.", [1.5, 2e10, 0.5, 1.25e-3, 3.0]),
            ("18446744073709551615", [(1 << 64) - 1]),
            ("&c112233", [0x112233]),
        ]
        for text, values in cases:
            with self.subTest(text=text):
                d = D.Diagnostics()
                ts = [t for t in L.tokenize("t.vxb", text, d) if t.kind not in (L.NL, L.EOF)]
                self.assertEqual([t.value for t in ts], values)
                self.assertEqual(d.errors, [])

    def test_strings_comments_continuation(self):
        cases = [
            ('"say ""hi"""', [("str", 'say "hi"')]),
            ('""', [("str", "")]),
            ("a ' comment\nb", [("word", "a"), ("word", "b")]),
            ("a // comment", [("word", "a")]),
            ("a Rem comment\nREM x", [("word", "a")]),
            ("Remark", [("word", "Remark")]),
            ("a _\n b", [("word", "a"), ("word", "b")]),
            ("a _ ' why\n b", [("word", "a"), ("word", "b")]),
            ("_a", [("word", "_a")]),
            ("x<>y<=z>=w", [("word", "x"), ("op", "<>"), ("word", "y"), ("op", "<="),
                            ("word", "z"), ("op", ">="), ("word", "w")]),
            ("s &= t \\= u", [("word", "s"), ("op", "&="), ("word", "t"), ("op", "\\="),
                              ("word", "u")]),
            # & joins text after an operand; elsewhere &h &o &b &c begin a literal
            ('"a"&"b"', [("str", "a"), ("op", "&"), ("str", "b")]),
            ("x &h1F", [("word", "x"), ("op", "&"), ("word", "h1F")]),
            ("(&h1F) & &b1 & n() & &o7", [("op", "("), ("int", "&h1F"), ("op", ")"), ("op", "&"),
                                       ("int", "&b1"), ("op", "&"), ("word", "n"), ("op", "("),
                                       ("op", ")"), ("op", "&"), ("int", "&o7")]),
            ("Return &cFF8800 & Me&b", [("word", "Return"), ("color", "&cFF8800"), ("op", "&"),
                                        ("word", "Me"), ("op", "&"), ("word", "b")]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                got, d = self.toks(text)
                self.assertEqual(got, want)
                self.assertEqual(d.errors, [])

    def test_line_ends_and_continuation_keep_positions(self):
        d = D.Diagnostics()
        ts = L.tokenize("t.vxb", "a\r\nb\rc _\r\n  d\n", d)
        words = [(t.text, t.pos.line, t.pos.column) for t in ts if t.kind == L.WORD]
        self.assertEqual(words, [("a", 1, 1), ("b", 2, 1), ("c", 3, 1), ("d", 4, 3)])
        # one statement end per line; the continued line has none
        self.assertEqual(sum(1 for t in ts if t.kind == L.NL), 3)

    def test_errors(self):
        cases = [
            ('x = "abc', ["1:5: unterminated string (a string ends with \" on the same line)"]),
            ('x = "ab\ny"', ["1:5: unterminated string (a string ends with \" on the same line)",
                             "2:2: unterminated string (a string ends with \" on the same line)"]),
            ("x = 1 $", ["1:7: unknown character '$'"]),
            # the column counts characters, not bytes
            ('"é€" $', ["1:6: unknown character '$'"]),
            ("x = 12abc", ["1:7: unexpected 'abc' after the number 12"]),
            ("x = &h", ["1:5: expected hexadecimal digits after '&h'"]),
            ("x = &b102", ["1:9: '2' is not a binary digit"]),
            ("x = &c12345", ["1:5: a colour literal has 6 hexadecimal digits (&cRRGGBB)"]),
            ("x = 18446744073709551616", ["1:5: number too large: 18446744073709551616"]),
            ("x = 1e999", ["1:5: number too large: 1e999"]),
            ("x = a : b", ["1:7: unknown character ':' (one statement per line: put the next statement "
                           "on a line of its own)"]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                d = D.Diagnostics()
                L.tokenize("t.vxb", text, d)
                self.assertEqual(["%d:%d: %s" % (e.line, e.column, e.message) for e in d.errors], want)

    def test_encoding(self):
        d = D.Diagnostics()
        ts = L.tokenize("t.vxb", b"\xef\xbb\xbfPrint \"\xc3\xa9\"", d)
        self.assertEqual(d.errors, [])
        self.assertEqual((ts[0].text, ts[0].pos.column), ("Print", 1))
        self.assertEqual(ts[1].value, "\u00e9")
        # invalid UTF-8: one error at the bad byte's place, and no crash
        d = D.Diagnostics()
        L.tokenize("t.vxb", b"Sub M()\n  x = \"\xc3\xa9\xff\"\n", d)
        self.assertEqual([(e.line, e.column) for e in d.errors], [(2, 9)])
        self.assertIn("invalid UTF-8 byte 0xFF", d.errors[0].message)


class StatementTest(unittest.TestCase):
    CASES = [
        # precedence: ^ ; unary - ; * / \ Mod ; + - ; comparisons ; Not ; And ; Or Xor
        ("x = 1 + 2 * 3", "(Assign target=x value=(+ 1 (* 2 3)))"),
        ("x = (1 + 2) * 3", "(Assign target=x value=(* (+ 1 2) 3))"),
        ("x = -2 ^ 2", "(Assign target=x value=(- (^ 2 2)))"),
        ("x = 2 ^ -1 * 3", "(Assign target=x value=(* (^ 2 (- 1)) 3))"),
        ("x = a Mod b \\ c / d", "(Assign target=x value=(/ (\\ (Mod a b) c) d))"),
        ("x = a - b - c", "(Assign target=x value=(- (- a b) c))"),
        ("b = Not a = 1 And c Or d Xor e",
         "(Assign target=b value=(Xor (Or (And (Not (= a 1)) c) d) e))"),
        ("b = a Is Nil Or x IsA Foo.Bar", "(Assign target=b value=(Or (Is a Nil) (IsA x Foo.Bar)))"),
        ("b = a <> b And c >= d", "(Assign target=b value=(And (<> a b) (>= c d)))"),
        ('x = "say ""hi""" + &cFF8800', '(Assign target=x value=(+ "say ""hi""" &cFF8800))'),
        ("x = True Or False", "(Assign target=x value=(Or True False))"),
        # postfix chains, omitted arguments, calls of calls
        ("x = a.b(1, , 3).c", "(Assign target=x value=(. (call (. a b) 1 _ 3) c))"),
        ("x = a(1)(2)", "(Assign target=x value=(call (call a 1) 2))"),
        ("x = -a.b", "(Assign target=x value=(- (. a b)))"),
        ("x = Input()", "(Assign target=x value=(call Input))"),
        ("x = New Foo", "(Assign target=x value=(New type=Foo args=[]))"),
        ("x = New Foo.Bar(1, 2)", "(Assign target=x value=(New type=Foo.Bar args=[1 2]))"),
        ("f = AddressOf Me.Handler", "(Assign target=f value=(AddressOf target=(. Me Handler)))"),
        ("x = CType(y, Integer()) + Array(1, 2)",
         "(Assign target=x value=(+ (CType value=y type=Integer()) (ArrayLit items=[1 2])))"),
        ("x = Self.n", "(Assign target=x value=(. Me n))"),
        ("x = Dog(a).Bark", "(Assign target=x value=(. (call Dog a) Bark))"),
        # assignments
        ("d.Value(k) = v", "(Assign target=(call (. d Value) k) value=v)"),
        ("Me.x = 5", "(Assign target=(. Me x) value=5)"),
        ('s &= "x"', '(Assign target=s value="x" op=&=)'),
        ("x \\= 2", "(Assign target=x value=2 op=\\=)"),
        ("x += 1", "(Assign target=x value=1 op=+=)"),
        # calls as statements, with and without parentheses
        ("Super.Constructor(1)", "(ExprStmt expr=(call (. Super Constructor) 1))"),
        ("Foo", "(ExprStmt expr=Foo)"),
        ("obj.Refresh", "(ExprStmt expr=(. obj Refresh))"),
        ("Foo 1, , 3", "(ExprStmt expr=(call Foo 1 _ 3))"),
        ("obj.Method x", "(ExprStmt expr=(call (. obj Method) x))"),
        ("Foo -1", "(ExprStmt expr=(call Foo (- 1)))"),
        ("Foo (1) + 2, 3", "(ExprStmt expr=(call Foo (+ 1 2) 3))"),
        ("Foo (1)", "(ExprStmt expr=(call Foo 1))"),
        ("arr.Append \"x\"", '(ExprStmt expr=(call (. arr Append) "x"))'),
        # declarations
        ("Dim a, b As String, c As Integer = 5, d(3, 4) As Double, e() As String",
         "(Dim vars=[(DimVar name=a type=String) (DimVar name=b type=String) "
         "(DimVar name=c type=Integer init=5) (DimVar name=d type=Double(,) bounds=[3 4]) "
         "(DimVar name=e type=String())])"),
        ("Dim d As New Dictionary, p As New Point(1, 2)",
         "(Dim vars=[(DimVar name=d type=Dictionary is_new=True) "
         "(DimVar name=p type=Point is_new=True new_args=[1 2])])"),
        ("Dim m(,) As Integer", "(Dim vars=[(DimVar name=m type=Integer(,))])"),
        ("Dim a(-1) As Integer", "(Dim vars=[(DimVar name=a type=Integer() bounds=[(- 1)])])"),
        ("Var x = 5", "(Dim vars=[(DimVar name=x type=_ init=5)])"),
        ("Dim s As String() = Split(t, \",\")",
         '(Dim vars=[(DimVar name=s type=String() init=(call Split t ","))])'),
        ("Const Limit As Integer = 10", "(ConstStmt name=Limit type=Integer value=10)"),
        ("ReDim arr(20, n)", "(ReDim target=arr bounds=[20 n])"),
        ("ReDim Preserve o.items(5)", "(ReDim target=(. o items) bounds=[5])"),
        # one-line If
        ("If a Then b = 1 Else c = 2",
         "(If arms=[<a [(Assign target=b value=1)]>] orelse=[(Assign target=c value=2)])"),
        ("If a Then If b Then c Else d",
         "(If arms=[<a [(If arms=[<b [(ExprStmt expr=c)]>] orelse=[(ExprStmt expr=d)])]>])"),
        ("If a Then Return", "(If arms=[<a [(Return value=_)]>])"),
        ("If a Then Foo 1, 2 Else Print", "(If arms=[<a [(ExprStmt expr=(call Foo 1 2))]>] "
                                          "orelse=[(Print values=[])])"),
        # simple statements
        ("Print", "(Print values=[])"),
        ("Print a, b", "(Print values=[a b])"),
        ("Quit", "(Quit code=_)"),
        ("Quit 3", "(Quit code=3)"),
        ('Raise New E("m")', '(Raise value=(New type=E args=["m"]))'),
        ("RaiseEvent Spoke(x)", "(RaiseEvent name=Spoke args=[x])"),
        ("RaiseEvent Tick", "(RaiseEvent name=Tick args=[])"),
        ("AddHandler t.Action, AddressOf Tick",
         "(AddHandler event=(. t Action) handler=(AddressOf target=Tick))"),
        ("Exit For", "(Exit kind=For)"),
        ("Exit", "(Exit kind=_)"),
        ("Continue Do", "(Continue kind=Do)"),
        ("Return x", "(Return value=x)"),
        ("x = 1 _\n + 2", "(Assign target=x value=(+ 1 2))"),
    ]

    def test_statements(self):
        for text, want in self.CASES:
            with self.subTest(text=text):
                body, d = body_of(text)
                self.assertEqual(d.errors, [])
                self.assertEqual(" ".join(dump(s) for s in body), want)

    BLOCKS = [
        ("If a Then\nx = 1\nElseIf b Then\nx = 2\nElse\nx = 3\nEnd If",
         "(If arms=[<a [(Assign target=x value=1)]> <b [(Assign target=x value=2)]>] "
         "orelse=[(Assign target=x value=3)])"),
        ("If a Then\nEnd If", "(If arms=[<a []>])"),
        ("Select Case s\nCase \"a\", \"b\"\nPrint 1\nCase 1 To 5, Is > 10, < 0\nCase Else\nQuit\nEnd Select",
         '(Select subject=s cases=[(CaseClause tests=[(CaseValue value="a") (CaseValue value="b")] '
         "body=[(Print values=[1])]) (CaseClause tests=[(CaseRange low=1 high=5) (CaseIs op=> value=10) "
         "(CaseIs op=< value=0)] body=[]) (CaseClause tests=[] body=[(Quit code=_)])])"),
        ("For i As Integer = 1 To 10 Step 2\nNext i",
         "(For var=i var_type=Integer start=1 end=10 step=2 body=[])"),
        ("For i = 10 DownTo 1\nNext", "(For var=i var_type=_ start=10 end=1 step=_ body=[] downto=True)"),
        ("For Each w As String In words\nPrint w\nNext",
         "(ForEach var=w var_type=String collection=words body=[(Print values=[w])])"),
        ("While i > 0\ni -= 1\nWend", "(While cond=(> i 0) body=[(Assign target=i value=1 op=-=)])"),
        ("While a\nEnd While", "(While cond=a body=[])"),
        ("Do Until i = 5\nLoop", "(DoLoop pre=<Until (= i 5)> post=_ body=[])"),
        ("Do\nLoop While x", "(DoLoop pre=_ post=<While x> body=[])"),
        ("Do\nExit Do\nLoop", "(DoLoop pre=_ post=_ body=[(Exit kind=Do)])"),
        ("Try\nFoo\nCatch e As IOException\nCatch err\nCatch\nFinally\nBar\nEnd Try",
         "(Try body=[(ExprStmt expr=Foo)] catches=[(Catch var=e type=IOException body=[]) "
         "(Catch var=err type=_ body=[]) (Catch var=_ type=_ body=[])] "
         "finally_body=[(ExprStmt expr=Bar)])"),
        ("Try\nFinally\nEnd Try", "(Try body=[] catches=[] finally_body=[])"),
        # a comment or blank lines anywhere
        ("If a Then ' why\n\n  ' note\nx = 1 // c\nEnd If ' done",
         "(If arms=[<a [(Assign target=x value=1)]>])"),
        # keywords in any letter case
        ("IF a THEN\nx = 1\nend if", "(If arms=[<a [(Assign target=x value=1)]>])"),
    ]

    def test_blocks(self):
        for text, want in self.BLOCKS:
            with self.subTest(text=text):
                body, d = body_of(text)
                self.assertEqual(d.errors, [])
                self.assertEqual(" ".join(dump(s) for s in body), want)

    def test_positions(self):
        tree, d = parse("Sub M()\n  If a Then\n    x = 1\n  End If\nEnd Sub\n")
        r = tree.decls[0]
        self.assertEqual((r.pos.line, r.pos.column, r.end_pos.line), (1, 1, 5))
        st = r.body[0]
        self.assertEqual((st.pos.line, st.pos.column), (2, 3))
        self.assertEqual((st.arms[0][1][0].pos.line, st.arms[0][1][0].pos.column), (3, 5))
        self.assertEqual(str(st.pos), "t.vxb:2:3")


class DeclarationTest(unittest.TestCase):
    CASES = [
        ("Class A Inherits B Implements I, J\nEnd Class",
         "(ClassDecl name=A super=B implements=[I J] members=[])"),
        ("Class A\nInherits B\nImplements I\nEnd Class",
         "(ClassDecl name=A super=B implements=[I] members=[])"),
        ("Interface I Inherits J\nSub S(x As Integer)\nFunction F() As String\nEnd Interface",
         "(ClassDecl name=I super=_ implements=[J] members=[(Routine kind=sub name=S "
         "params=[(Param name=x type=Integer)] result=_ body=[]) (Routine kind=function name=F "
         "params=[] result=String body=[])] is_interface=True)"),
        ("Interface I\nSub S()\nEnd Sub\nEnd Interface",
         "(ClassDecl name=I super=_ implements=[] members=[(Routine kind=sub name=S params=[] "
         "result=_ body=[])] is_interface=True)"),
        ("Class A\nPrivate Shared Property n As Integer = 3\nProtected Dim items() As String\n"
         "Dim grid(2, 3) As Double\nDim d As New Dictionary\nConst K = 1\n"
         "Event E(x As Integer) As Boolean\nEnd Class",
         "(ClassDecl name=A super=_ implements=[] members=[(FieldDecl name=n type=Integer init=3 "
         "access=private shared=True) (FieldDecl name=items type=String() access=protected) "
         "(FieldDecl name=grid type=Double(,) bounds=[2 3]) (FieldDecl name=d type=Dictionary "
         "init=(New type=Dictionary args=[])) (ConstDecl name=K type=_ value=1) (EventDecl name=E "
         "params=[(Param name=x type=Integer)] result=Boolean)])"),
        ("Class A\nProperty P As Integer\nGet\nReturn 1\nEnd Get\nSet\nx = value\nEnd Set\n"
         "End Property\nEnd Class",
         "(ClassDecl name=A super=_ implements=[] members=[(ComputedProperty name=P type=Integer "
         "getter=(Routine kind=get name=P params=[] result=Integer body=[(Return value=1)]) "
         "setter=(Routine kind=set name=P params=[(Param name=value type=Integer)] result=_ "
         "body=[(Assign target=x value=value)]))])"),
        ("Class A\nShared Property P As String\nSet(v As String)\nExit Property\nEnd Set\n"
         "End Property\nEnd Class",
         "(ClassDecl name=A super=_ implements=[] members=[(ComputedProperty name=P type=String "
         "getter=_ setter=(Routine kind=set name=P params=[(Param name=v type=String)] result=_ "
         "body=[(Exit kind=Property)] shared=True) shared=True)])"),
        # a field followed by a method is not a computed property
        ("Class A\nProperty P As Integer\nSub Get()\nEnd Sub\nEnd Class",
         "(ClassDecl name=A super=_ implements=[] members=[(FieldDecl name=P type=Integer) "
         "(Routine kind=sub name=Get params=[] result=_ body=[])])"),
        ("Sub S(ByRef a As Integer, ByVal b() As String, Optional c As Double = 1.5, "
         "Optional d As Boolean, e As Integer = 2, ParamArray f As Integer)\nEnd Sub",
         "(Routine kind=sub name=S params=[(Param name=a type=Integer byref=True) "
         "(Param name=b type=String()) (Param name=c type=Double optional=True default=1.5) "
         "(Param name=d type=Boolean optional=True) (Param name=e type=Integer optional=True "
         "default=2) (Param name=f type=Integer() paramarray=True)] result=_ body=[])"),
        ("Sub S(ParamArray xs() As Variant)\nEnd Sub",
         "(Routine kind=sub name=S params=[(Param name=xs type=Variant() paramarray=True)] "
         "result=_ body=[])"),
        ("Sub V(k As String, Assigns v As Variant)\nEnd Sub",
         "(Routine kind=sub name=V params=[(Param name=k type=String) (Param name=v type=Variant "
         "assigns=True)] result=_ body=[])"),
        ("Function Run(args() As String) As Integer Handles Run\nEnd Function",
         "(Routine kind=function name=Run params=[(Param name=args type=String())] result=Integer "
         "body=[] handles=Run)"),
        ("Sub Tick() Handles Action\nEnd Sub",
         "(Routine kind=sub name=Tick params=[] result=_ body=[] handles=Action)"),
        ("Function Grid() As Double(,)\nEnd Function",
         "(Routine kind=function name=Grid params=[] result=Double(,) body=[])"),
        ("Sub Constructor\nEnd Sub", "(Routine kind=sub name=Constructor params=[] result=_ body=[])"),
        ("Module M\nDim g As Integer\nClass C\nEnd Class\nPrivate Function F() As Integer\n"
         "End Function\nShared Sub S()\nEnd Sub\nEnd Module",
         "(ModuleDecl name=M members=[(FieldDecl name=g type=Integer) (ClassDecl name=C super=_ "
         "implements=[] members=[]) (Routine kind=function name=F params=[] result=Integer body=[] "
         "access=private) (Routine kind=sub name=S params=[] result=_ body=[] shared=True)])"),
        ("Const G As Double = 1.5\nDim counter As Integer = 0\nVar names() As String",
         "(ConstDecl name=G type=Double value=1.5) (FieldDecl name=counter type=Integer init=0) "
         "(FieldDecl name=names type=String())"),
    ]

    def test_declarations(self):
        for text, want in self.CASES:
            with self.subTest(text=text):
                tree, d = parse(text)
                self.assertEqual(d.errors, [])
                self.assertEqual(" ".join(dump(x) for x in tree.decls), want)


class ErrorTest(unittest.TestCase):
    # (source, the errors "line:col: message" in order)
    CASES = [
        ("Sub M()\nIf x > 1\ny = 2\nEnd If\nEnd Sub",
         ["2:9: expected 'Then' after the condition of If, found the end of the line"]),
        ("Class Foo\nSub A()\nEnd Sub\n",
         ["4:1: 'End Class' is missing for class Foo opened at line 1"]),
        ("Sub M()\nFor i = 1 To 3\nPrint i\nEnd Sub",
         ["4:1: 'Next' is missing for For opened at line 2"]),
        ("Sub M()\nWhile True\nEnd Sub", ["3:1: 'Wend' is missing for While opened at line 2"]),
        ("Sub M()\nDo\nEnd Sub", ["3:1: 'Loop' is missing for Do opened at line 2"]),
        ("Sub M()\nIf a Then\nx = 1\n", ["4:1: 'End If' is missing for If opened at line 2",
                                         "4:1: 'End Sub' is missing for Sub M opened at line 1"]),
        ("Sub M()\nSelect Case a\nCase 1\nEnd Sub",
         ["4:1: 'End Select' is missing for Select Case opened at line 2"]),
        ("Sub M()\nTry\nCatch\nEnd Sub", ["4:1: 'End Try' is missing for Try opened at line 2"]),
        ("Class A\nProperty P As Integer\nGet\nReturn 1\nEnd Get\nEnd Class",
         ["6:1: 'End Property' is missing for property P opened at line 2"]),
        ("Module M\nSub S()\nEnd Module",
         ["3:1: 'End Sub' is missing for Sub S opened at line 2"]),
        ("Sub M()\nx = 5 +\nSub N()\nEnd Sub",
         ["2:8: expected an expression, found the end of the line",
          "3:1: 'End Sub' is missing for Sub M opened at line 1"]),
        ("Class A\nClass B\nEnd Class\nEnd Class",
         ["2:1: 'End Class' is missing for class A opened at line 1",
          "4:1: 'End Class' without 'Class'"]),
        ("Sub M()\nNext\nEnd Sub", ["2:1: 'Next' without 'For'"]),
        ("Sub M()\nElse\nEnd Sub", ["2:1: 'Else' without 'If'"]),
        ("Sub M()\nLoop\nWend\nEnd If\nEnd Sub",
         ["2:1: 'Loop' without 'Do'", "3:1: 'Wend' without 'While'", "4:1: 'End If' without 'If'"]),
        ("Sub M()\nEnd Function", ["2:1: expected 'End Sub' to close Sub M, found 'End Function'"]),
        ("End Sub", ["1:1: 'End Sub' without 'Sub'"]),
        ("Sub M()\nEnd\nEnd Sub",
         ["2:1: 'End' must be followed by the kind of block it closes (End If, End Sub ...)"]),
        ("Sub M()\nEnd Foo\nEnd Sub", ["2:1: unknown block end 'End Foo'"]),
        ("x = 1", ["1:1: expected a declaration (Module, Class, Interface, Sub, Function, Const or "
                   "Dim), found 'x'; statements belong inside a Sub or Function"]),
        ("Class A\nx = 1\nEnd Class",
         ["2:1: expected a member (Sub, Function, Property, Dim, Const, Event) or 'End Class', "
          "found 'x'"]),
        ("Interface I\nDim x As Integer\nEnd Interface",
         ["2:1: an interface declares only Sub and Function headers"]),
        ("Module A\nProtected Sub S()\nEnd Sub\nEnd Module",
         ["2:1: 'Protected' belongs to members of classes"]),
        ("Sub M()\nx = (1 + 2\nEnd Sub",
         ["2:11: expected ')' to close the parenthesis, found the end of the line"]),
        ("Sub M()\nFoo(1, 2\nEnd Sub",
         ["2:9: expected ',' or ')' in the argument list, found the end of the line"]),
        ("Sub M()\nx = 1 +\nEnd Sub", ["2:8: expected an expression, found the end of the line"]),
        ("Sub M()\nx = Then\nEnd Sub", ["2:5: expected an expression, found the keyword 'Then'"]),
        ("Sub M()\nx = a.5\nEnd Sub", ["2:7: expected a member name after '.', found the number 5"]),
        ("Sub M()\nx = 1 2\nEnd Sub", ["2:7: expected the end of the statement, found the number 2"]),
        ("Sub M()\n5\nEnd Sub", ["2:1: expected a statement, found the number 5"]),
        ("Sub M()\nx + 1\nEnd Sub", ["2:3: expected '=' or the end of the statement, found '+'"]),
        ("Sub M()\nx ^= 2\nEnd Sub", ["2:3: unknown operator '^='"]),
        ("Sub M()\nThen\nEnd Sub", ["2:1: 'Then' cannot begin a statement"]),
        ("Sub M()\nDim end As Integer\nEnd Sub", ["2:5: 'end' is a keyword and cannot be used as a name"]),
        ("Sub M()\nDim a\nEnd Sub", ["2:5: variable a needs a type ('As Type') or an initial value"]),
        ("Sub M()\nDim a(3)\nEnd Sub", ["2:9: expected 'As' and the element type of array a"]),
        ("Sub M()\nDim a(3) As Integer = 1\nEnd Sub",
         ["2:5: an array with dimensions has no initial value"]),
        ("Function F()\nEnd Function",
         ["1:13: expected 'As' and the result type of Function F, found the end of the line"]),
        ("Sub S() As Integer\nEnd Sub",
         ["1:9: a Sub has no result type: declare a Function to return a value"]),
        ("Sub M()\nFor i = 1 Step 3\nNext\nEnd Sub",
         ["2:11: expected 'To' or 'DownTo' after the start value of For, found 'Step'"]),
        ("Sub M()\nFor i = 1 To 3\nNext j\nEnd Sub",
         ["3:6: 'Next j' does not match the loop variable i of For at line 2"]),
        ("Sub M()\nIf x = ) Then\ny = 1\nEnd If\nEnd Sub", ["2:8: expected an expression, found ')'"]),
        ("Sub M()\nWhile (\nWend\nEnd Sub", ["2:8: expected an expression, found the end of the line"]),
        ("Sub M()\nIf a Then For i = 1 To 2\nEnd Sub",
         ["2:11: 'For' cannot stand in a one-line If; write the If as a block"]),
        ("Sub M()\nIf a Then\nElse\nElse\nEnd If\nEnd Sub", ["4:1: If has two 'Else' parts"]),
        ("Sub M()\nIf a Then\nElse\nElseIf b Then\nEnd If\nEnd Sub", ["4:1: 'ElseIf' after 'Else'"]),
        ("Sub M()\nDo While a\nLoop Until b\nEnd Sub",
         ["2:1: a Do loop has its condition either after 'Do' or after 'Loop', not both"]),
        ("Sub M()\nSelect Case x\nPrint 1\nCase 1\nEnd Select\nEnd Sub",
         ["3:1: expected 'Case' after 'Select Case'"]),
        ("Sub M()\nSelect Case x\nCase Else\nCase 1\nEnd Select\nEnd Sub",
         ["4:1: 'Case' after 'Case Else'"]),
        ("Sub M()\nTry\nEnd Try\nEnd Sub", ["2:1: Try needs a 'Catch' or a 'Finally'"]),
        ("Sub M()\nTry\nFinally\nCatch\nEnd Try\nEnd Sub", ["4:1: 'Catch' after 'Finally'"]),
        ("Sub S(Assigns v As Integer, k As String)\nEnd Sub",
         ["1:7: an Assigns parameter v must be the last"]),
        ("Sub S(ParamArray a() As Integer, b As Integer)\nEnd Sub",
         ["1:7: a ParamArray parameter a must be the last"]),
        ("Sub S(a As Integer, A As String)\nEnd Sub", ["1:21: parameter A is declared twice"]),
        ("Sub S(ByRef ByVal a As Integer)\nEnd Sub", ["1:7: a parameter is either ByRef or ByVal"]),
        ("Sub S(a)\nEnd Sub", ["1:8: expected 'As' and the type of parameter a, found ')'"]),
        ("Sub M()\nx = Super\nEnd Sub", ["2:5: 'Super' must be followed by '.' and a member name"]),
        ("Sub M()\nAddHandler Foo, AddressOf Bar\nEnd Sub",
         ["2:1: expected the event as object.EventName after 'AddHandler'"]),
        ("Sub M()\nReDim a\nEnd Sub",
         ["2:1: expected the array and its new dimensions: ReDim a(20)"]),
        ("Class A Inherits B Inherits C\nEnd Class", ["1:20: class A inherits from one class only"]),
        ("Class A\nClass B\nEnd Class\n", ["2:1: 'End Class' is missing for class A opened at line 1"]),
        # one error for a line the lexer rejects, not a trail of consequences
        ("Sub M()\nx = 1 $ 2\nEnd Sub", ["2:7: unknown character '$'"]),
        ('Sub M()\nx = 2 + "abc\nEnd Sub',
         ["2:9: unterminated string (a string ends with \" on the same line)"]),
        ("Sub M()\nx = 12abc + (\ny = 1 +\nEnd Sub",
         ["2:7: unexpected 'abc' after the number 12",
          "3:8: expected an expression, found the end of the line"]),
    ]

    def test_errors(self):
        for text, want in self.CASES:
            with self.subTest(text=text):
                self.assertEqual(errors(text), want)

    def test_several_errors_in_one_run(self):
        text = ("Class A\n"
                "  Sub M()\n"
                "    x = (\n"           # 3
                "    If a\n"            # 4
                "    End If\n"
                "    y = 1 1\n"         # 6
                "  End Sub\n"
                "  Sub N()\n"
                "    Next\n"            # 9
                "  End Sub\n"
                "End Class\n")
        got = [e.split(":")[0] for e in errors(text)]
        self.assertEqual(got, ["3", "4", "6", "9"])

    def test_format_and_limit(self):
        d = D.Diagnostics()
        P.parse("app.vxb", "Sub M()\nx = (\nEnd Sub\n", d)
        self.assertEqual(d.format(), "app.vxb:2:6: error: expected an expression, found the end of "
                                     "the line\n")
        # at most 50 errors, then TooManyErrors (a CompileError) ends the run
        d = D.Diagnostics()
        with self.assertRaises(D.CompileError) as cm:
            P.parse("app.vxb", "Sub M()\n" + "x = (\n" * 80 + "End Sub\n", d)
        self.assertIsInstance(cm.exception, D.TooManyErrors)
        self.assertEqual(len(d.errors), 50)
        self.assertTrue(d.format().endswith("error: too many errors, stopping\n"))

    def test_compile_error_forms(self):
        e = D.CompileError("a.vxb", 3, 7, "boom")
        self.assertEqual(str(e), "a.vxb:3:7: error: boom")
        tree, _ = parse("Sub M()\nEnd Sub")
        e = D.CompileError(tree.decls[0].pos, "boom")
        self.assertEqual((e.file, e.line, e.column, e.message), ("t.vxb", 1, 1, "boom"))
        # no place: a problem with the run itself (a file that cannot be read)
        d = D.Diagnostics()
        d.error(None, "cannot read a.vxb")
        self.assertEqual(d.format(), "error: cannot read a.vxb\n")


class ReferenceExamplesTest(unittest.TestCase):
    """The examples of docs/language.md are valid code: whole declarations,
    or statements (then read inside a Sub), or a Sub's header."""

    def test_examples_parse(self):
        import re
        doc = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "language.md")
        with open(doc, encoding="utf-8") as f:
            blocks = re.findall(r"```vb\n(.*?)```", f.read(), re.S)
        self.assertTrue(blocks)
        for b in blocks:
            with self.subTest(example=b[:40]):
                found = []
                for text in (b, "Sub M()\n" + b + "End Sub\n", b + "End Sub\n"):
                    _, d = parse(text)
                    found.append(d.format())
                    if not d.errors:
                        break
                else:
                    self.fail("\n".join(found))


class NestingTest(unittest.TestCase):
    """Deep nesting gives a message, not an exhausted interpreter stack."""

    def test_deep_input(self):
        n = 5000
        cases = [
            ("x = " + "(" * n + "1" + ")" * n, "expression nested too deeply (more than 200 levels)"),
            ("x = 1" + " + 1" * n, "expression nested too deeply (more than 200 levels)"),
            ("x = " + "-" * n + "1", "expression nested too deeply (more than 200 levels)"),
            ("x = " + "Not " * n + "1", "expression nested too deeply (more than 200 levels)"),
            ("x = a" + ".b" * n, "expression nested too deeply (more than 200 levels)"),
            ("x = a" + "(1)" * n, "expression nested too deeply (more than 200 levels)"),
            ("x = " + "New A(" * n + ")" * n, "expression nested too deeply (more than 200 levels)"),
            ("If a Then\n" * n + "End If\n" * n, "blocks are nested too deeply (more than 200 levels)"),
            ("If a Then " * n + "x = 1", "blocks are nested too deeply (more than 200 levels)"),
        ]
        for text, msg in cases:
            with self.subTest(text=text[:30]):
                _, d = parse("Sub M()\n" + text + "\nEnd Sub\n")
                self.assertEqual([e.message for e in d.errors][:1], [msg])

    def test_nesting_within_the_limit(self):
        body, d = body_of("x = " + "(" * 150 + "1" + ")" * 150)
        self.assertEqual(d.errors, [])
        body, d = body_of("If a Then\n" * 150 + "End If\n" * 150)
        self.assertEqual(d.errors, [])


if __name__ == "__main__":
    unittest.main()
