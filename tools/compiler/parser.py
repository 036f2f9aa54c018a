"""Builds the syntax tree (`syntax.py`) of one source file.

`parse(path, text, diags)` reports every problem to `diags` and goes on at
the next line, so that one run shows several errors; it returns the tree
of what it could read.  Nothing but CompileError (the Diagnostics' "too
many errors") leaves it.

Nesting is limited (`MAX_NESTING` levels of blocks and of expressions) so
that a deeply nested input gives a message instead of exhausting the
interpreter's stack, here or in the phases that walk the tree after.
"""
import sys

try:
    from . import syntax as S
    from .diagnostics import CompileError, Diagnostics, TooManyErrors
    from .lexer import tokenize, WORD, INT, FLOAT, STR, COLOR, OP, NL, EOF, RESERVED
except ImportError:
    import syntax as S
    from diagnostics import CompileError, Diagnostics, TooManyErrors
    from lexer import tokenize, WORD, INT, FLOAT, STR, COLOR, OP, NL, EOF, RESERVED

MAX_NESTING = 200


# Words that begin a declaration: met inside a routine body they mean the
# routine's End line is missing.
DECL_WORDS = {"sub", "function", "class", "module", "interface", "public",
              "private", "protected", "shared", "event", "property"}

END_WORDS = {"if", "sub", "function", "select", "try", "class", "module",
             "interface", "property", "get", "set", "while"}

ASSIGN_OPS = {"=", "+=", "-=", "*=", "/=", "\\=", "&=", "^="}
COMPARE_OPS = {"=", "<>", "<", "<=", ">", ">="}

# What closes a block opened by a construct, and how to name both in
# messages.
OPENER_OF = {
    "next": "For", "loop": "Do", "wend": "While", "end while": "While",
    "elseif": "If", "else": "If", "end if": "If", "case": "Select Case",
    "end select": "Select Case", "catch": "Try", "finally": "Try",
    "end try": "Try", "end sub": "Sub", "end function": "Function",
    "end get": "Get", "end set": "Set", "end property": "Property",
    "end class": "Class", "end module": "Module", "end interface": "Interface",
}


def _shown(key):
    return " ".join(w.capitalize() for w in key.split())


class _Bail(Exception):
    """An error was reported; go on at the next line."""


class _GiveUp(Exception):
    """Nesting too deep: stop reading the file."""


class Parser:
    def __init__(self, path, text, diags):
        self.path = path
        self.diags = diags
        before = len(diags.errors)
        self.toks = tokenize(path, text, diags)
        # lines the lexer already complained about: what the parser then
        # finds there is a consequence, not news
        self.lex_error_lines = {e.line for e in diags.errors[before:]
                                if e.file == path}
        self.p = 0
        self.open = []          # open statement blocks: (accepted keys)
        self.block_depth = 0
        self.expr_depth = 0
        self.single_line_if = 0
        self.depths = {}        # id(expression) -> (node, depth of its tree)
        self.spaced_calls = {}  # id(Call) -> index of its "(" written after a space

    # ---- tokens ----------------------------------------------------------

    @property
    def tok(self):
        return self.toks[self.p]

    def peek(self, k=1):
        i = self.p + k
        return self.toks[i] if i < len(self.toks) else self.toks[-1]

    def advance(self):
        t = self.toks[self.p]
        if t.kind != EOF:
            self.p += 1
        return t

    def at_word(self, *words):
        t = self.tok
        return t.kind == WORD and t.low in words

    def at_op(self, *ops):
        t = self.tok
        return t.kind == OP and t.text in ops

    def accept_word(self, w):
        if self.at_word(w):
            return self.advance()
        return None

    def accept_op(self, o):
        if self.at_op(o):
            return self.advance()
        return None

    def at_line_end(self):
        return self.tok.kind in (NL, EOF)

    @staticmethod
    def describe(t):
        if t.kind == NL:
            return "the end of the line"
        if t.kind == EOF:
            return "the end of the file"
        if t.kind == STR:
            return "the string %s" % t.text
        if t.kind in (INT, FLOAT, COLOR):
            return "the number %s" % t.text
        return "'%s'" % t.text

    # ---- errors ----------------------------------------------------------

    def error(self, pos, msg):
        if pos.line in self.lex_error_lines:
            return
        self.diags.error(pos, msg)

    def fail(self, msg, tok=None):
        self.error((tok or self.tok).pos, msg)
        raise _Bail()

    def expect_op(self, o, what):
        if self.at_op(o):
            return self.advance()
        self.fail("expected '%s' %s, found %s" % (o, what, self.describe(self.tok)))

    def expect_word(self, w, what):
        if self.at_word(w):
            return self.advance()
        self.fail("expected '%s' %s, found %s" % (_shown(w), what, self.describe(self.tok)))

    def expect_name(self, what):
        t = self.tok
        if t.kind == WORD:
            if t.low in RESERVED:
                self.fail("'%s' is a keyword and cannot be used as a name" % t.text)
            return self.advance()
        self.fail("expected %s, found %s" % (what, self.describe(t)))

    def skip_line(self):
        while self.tok.kind not in (NL, EOF):
            self.advance()
        if self.tok.kind == NL:
            self.advance()

    def skip_nl(self):
        while self.tok.kind == NL:
            self.advance()

    def end_statement(self):
        """The statement must end here (or at `Else` of a one-line If,
        whose own end takes the line end)."""
        if self.tok.kind == NL:
            if not self.single_line_if:
                self.advance()
            return
        if self.tok.kind == EOF:
            return
        if self.single_line_if and self.at_word("else"):
            return
        self.fail("expected the end of the statement, found %s" % self.describe(self.tok))

    # ---- terminators -----------------------------------------------------

    def key_here(self):
        """The block-closing or declaration key of the line start, or None."""
        t = self.tok
        if t.kind != WORD:
            return None
        w = t.low
        if w == "end":
            n = self.peek()
            if n.kind == WORD and n.low in END_WORDS:
                return "end " + n.low
            return None
        if w in ("next", "loop", "wend", "elseif", "else", "case", "catch", "finally"):
            return w
        if w in DECL_WORDS:
            return "decl"
        return None

    def consume_key(self, key):
        self.advance()
        if key.startswith("end "):
            self.advance()

    # ---- depth -----------------------------------------------------------

    def enter_block(self, pos):
        self.block_depth += 1
        if self.block_depth > MAX_NESTING:
            self.error(pos, "blocks are nested too deeply (more than %d levels)" % MAX_NESTING)
            raise _GiveUp()

    def leave_block(self):
        self.block_depth -= 1

    # ---- file ------------------------------------------------------------

    def parse_file(self):
        decls = []
        try:
            while True:
                self.skip_nl()
                if self.tok.kind == EOF:
                    break
                try:
                    key = self.key_here()
                    if key and key != "decl":
                        self.fail("'%s' without '%s'" % (_shown(key), OPENER_OF[key]))
                    decls.extend(self.parse_member("file", None))
                except _Bail:
                    self.skip_line()
        except _GiveUp:
            pass
        return S.SourceFile(self.path, decls)

    # ---- declarations ----------------------------------------------------

    def parse_member(self, owner, owner_decl):
        """One declaration in a file ("file"), module ("module"), class
        ("class") or interface ("interface").  Returns a list of nodes."""
        start = self.tok
        access = None
        shared = False
        while True:
            if self.at_word("public", "private", "protected"):
                t = self.advance()
                if access is not None:
                    self.error(t.pos, "more than one access word ('%s')" % t.text)
                access = t.low
            elif self.at_word("shared"):
                t = self.advance()
                if owner == "file":
                    self.error(t.pos, "'Shared' belongs to members of classes and modules")
                shared = True
            else:
                break
        # a wrong modifier is reported and the declaration is still read,
        # so that its End line does not look stray
        if access == "protected" and owner != "class":
            self.error(start.pos, "'Protected' belongs to members of classes")
        t = self.tok
        acc = access or "public"
        if t.kind == WORD:
            w = t.low
            if w in ("sub", "function"):
                return [self.parse_routine(owner, acc, shared)]
            if w == "property":
                if owner == "interface":
                    self.fail("an interface declares only Sub and Function headers")
                return self.parse_property(acc, shared)
            if w in ("dim", "var"):
                if owner == "interface":
                    self.fail("an interface declares only Sub and Function headers")
                self.advance()
                return self.parse_fields(t, acc, shared)
            if w == "const":
                if owner == "interface":
                    self.fail("an interface declares only Sub and Function headers")
                if shared:
                    self.error(start.pos, "a constant is shared already: leave out 'Shared'")
                return [self.parse_const_decl(acc)]
            if w == "event":
                if owner != "class":
                    self.fail("events are declared in classes")
                if shared:
                    self.error(start.pos, "an event cannot be Shared")
                return [self.parse_event()]
            if w in ("class", "interface"):
                if owner in ("class", "interface"):
                    self.fail("a class cannot be declared inside a class")
                if shared or access == "protected":
                    self.fail("'%s' does not apply to a class" % start.text, start)
                return [self.parse_class(w == "interface")]
            if w == "module":
                if owner != "file":
                    self.fail("a module cannot be declared inside another declaration")
                if shared or access is not None:
                    self.fail("'%s' does not apply to a module" % start.text, start)
                return [self.parse_module()]
        if owner == "file":
            self.fail("expected a declaration (Module, Class, Interface, Sub, Function, "
                      "Const or Dim), found %s; statements belong inside a Sub or Function"
                      % self.describe(t))
        if owner == "interface":
            self.fail("expected a Sub or Function header or 'End Interface', found %s"
                      % self.describe(t))
        self.fail("expected a member (Sub, Function, Property, Dim, Const%s) or 'End %s', found %s"
                  % (", Event" if owner == "class" else "",
                     "Class" if owner == "class" else "Module", self.describe(t)))

    def parse_module(self):
        kw = self.advance()
        decl = S.ModuleDecl(kw.pos, "?", [])
        try:
            decl.name = self.expect_name("the name of the module").text
            self.end_statement()
        except _Bail:
            self.skip_line()
        self.parse_body(decl, "module", "end module", "module %s" % decl.name, kw)
        return decl

    def parse_class(self, is_interface):
        kw = self.advance()
        kind = "interface" if is_interface else "class"
        decl = S.ClassDecl(kw.pos, "?", None, [], [], is_interface)
        try:
            decl.name = self.expect_name("the name of the %s" % kind).text
            self.parse_class_relations(decl)
            self.end_statement()
        except _Bail:
            self.skip_line()
        # `Inherits` and `Implements` may also stand on their own lines
        while True:
            self.skip_nl()
            if not self.at_word("inherits", "implements"):
                break
            try:
                self.parse_class_relations(decl)
                self.end_statement()
            except _Bail:
                self.skip_line()
        self.parse_body(decl, kind, "end " + kind, "%s %s" % (kind, decl.name), kw)
        return decl

    def parse_class_relations(self, decl):
        while self.at_word("inherits", "implements"):
            t = self.advance()
            if t.low == "inherits" and not decl.is_interface:
                if decl.super is not None:
                    self.fail("class %s inherits from one class only" % decl.name, t)
                decl.super = self.parse_type("after 'Inherits'", allow_array=False)
            else:
                # an interface's Inherits lists the interfaces it extends
                while True:
                    decl.implements.append(self.parse_type("after '%s'" % t.text,
                                                           allow_array=False))
                    if not self.accept_op(","):
                        break

    def parse_body(self, decl, owner, end_key, what, kw):
        while True:
            self.skip_nl()
            if self.tok.kind == EOF:
                self.error(self.tok.pos, "'%s' is missing for %s opened at line %d"
                           % (_shown(end_key), what, kw.pos.line))
                return
            key = self.key_here()
            if key == end_key:
                self.consume_key(key)
                try:
                    self.end_statement()
                except _Bail:
                    self.skip_line()
                return
            if key in ("end class", "end module", "end interface") or (
                    owner != "module" and self.at_word("class", "module", "interface")) or (
                    owner == "module" and self.at_word("module")):
                # the End line of this block is missing; the enclosing
                # block (or the file) takes this line
                self.error(self.tok.pos, "'%s' is missing for %s opened at line %d"
                           % (_shown(end_key), what, kw.pos.line))
                return
            try:
                if key and key != "decl":
                    self.fail("'%s' without '%s'" % (_shown(key), OPENER_OF[key]))
                decl.members.extend(self.parse_member(owner, decl))
            except _Bail:
                self.skip_line()

    def parse_routine(self, owner, access, shared):
        kw = self.advance()
        is_function = kw.low == "function"
        kind = "function" if is_function else "sub"
        r = S.Routine(kw.pos, kind, "?", [], None, [], access, shared)
        # an error in the header is reported and the body is still read,
        # so that its End line matches
        try:
            r.name = self.expect_name("the name of the %s" % kw.text).text
            if self.at_op("("):
                r.params = self.parse_params()
            if self.at_word("as"):
                as_tok = self.advance()
                r.result = self.parse_type("after 'As'")
                if not is_function:
                    self.error(as_tok.pos, "a Sub has no result type: declare a Function to return a value")
                    r.result = None
            elif is_function:
                self.error(self.tok.pos, "expected 'As' and the result type of Function %s, found %s"
                           % (r.name, self.describe(self.tok)))
            if self.accept_word("handles"):
                r.handles = self.expect_name("the name of the event after 'Handles'").text
            self.end_statement()
        except _Bail:
            self.skip_line()
        if owner == "interface":
            # a header only; an End line right after it is tolerated
            self.skip_nl()
            if self.key_here() == "end " + kind:
                self.consume_key("end " + kind)
                self.end_statement()
            return r
        end_key = "end " + kind
        r.body = self.parse_routine_body(kw, "%s %s" % (kw.text.capitalize(), r.name), end_key)
        r.end_pos = self.last_end_pos
        return r

    def parse_routine_body(self, kw, what, end_key):
        """The statements up to `end_key`; sets `last_end_pos`."""
        self.last_end_pos = None
        saved = self.open
        self.open = [{"end sub", "end function", "end get", "end set", "end property",
                      "decl", "end class", "end module", "end interface"}]
        try:
            body = self.parse_block()
        finally:
            self.open = saved
        key = self.key_here()
        end_pos = self.tok.pos
        if key in ("end sub", "end function", "end get", "end set"):
            if key != end_key:
                self.error(self.tok.pos, "expected '%s' to close %s, found '%s'"
                           % (_shown(end_key), what, _shown(key)))
            self.consume_key(key)
            self.last_end_pos = end_pos
            try:
                self.end_statement()
            except _Bail:
                self.skip_line()
        else:
            self.error(self.tok.pos, "'%s' is missing for %s opened at line %d"
                       % (_shown(end_key), what, kw.pos.line))
        return body

    def parse_params(self):
        self.expect_op("(", "before the parameters")
        params = []
        if self.accept_op(")"):
            return params
        while True:
            params.append(self.parse_param())
            if self.accept_op(")"):
                break
            if not self.at_op(","):
                self.fail("expected ',' or ')' in the parameter list, found %s"
                          % self.describe(self.tok))
            self.advance()
        for i, prm in enumerate(params):
            if prm.extends and i != 0:
                self.error(prm.pos, "an Extends parameter %s must be the first" % prm.name)
            if (prm.assigns or prm.paramarray) and i != len(params) - 1:
                self.error(prm.pos, "%s parameter %s must be the last"
                           % ("an Assigns" if prm.assigns else "a ParamArray", prm.name))
        seen = {}
        for prm in params:
            low = prm.name.lower()
            if low in seen:
                self.error(prm.pos, "parameter %s is declared twice" % prm.name)
            seen[low] = True
        return params

    def parse_param(self):
        start = self.tok
        byref = byval = optional = assigns = paramarray = extends = False
        # `Extends` is a modifier only before a name: a parameter may be called Extends
        if self.at_word("extends") and self.peek().kind == WORD and self.peek().low != "as":
            self.advance()
            extends = True
        while self.at_word("byref", "byval", "optional", "assigns", "paramarray"):
            t = self.advance()
            if t.low == "byref":
                byref = True
            elif t.low == "byval":
                byval = True
            elif t.low == "optional":
                optional = True
            elif t.low == "assigns":
                assigns = True
            else:
                paramarray = True
        if byref and byval:
            self.fail("a parameter is either ByRef or ByVal", start)
        if assigns and paramarray:
            self.fail("a parameter cannot be both Assigns and ParamArray", start)
        if paramarray and (byref or optional):
            self.fail("a ParamArray parameter cannot be ByRef or Optional", start)
        name = self.expect_name("a parameter name")
        rank = 0
        if self.at_op("("):
            rank = self.parse_rank()
        self.expect_word("as", "and the type of parameter %s" % name.text)
        ty = self.parse_type("after 'As'")
        if rank:
            if ty.array_rank:
                self.fail("parameter %s: give the array's dimensions once" % name.text)
            ty.array_rank = rank
        if paramarray:
            if ty.array_rank == 0:
                ty.array_rank = 1
            elif ty.array_rank != 1:
                self.fail("a ParamArray parameter is a one-dimensional array", name)
        default = None
        if self.accept_op("="):
            if paramarray or assigns:
                self.fail("this parameter cannot have a default value", name)
            default = self.parse_expr()
            optional = True
        if extends and (assigns or paramarray or optional or byref):
            self.fail("an Extends parameter is a plain one: Extends s As String", start)
        return S.Param(start.pos, name.text, ty, byref, optional, default, assigns, paramarray, extends)

    def parse_rank(self):
        """`()` or `(,)` ...: the number of dimensions."""
        self.expect_op("(", "")
        rank = 1
        while self.accept_op(","):
            rank += 1
        self.expect_op(")", "to close the array dimensions")
        return rank

    def parse_type(self, where, allow_array=True):
        t = self.tok
        if t.kind != WORD:
            self.fail("expected a type %s, found %s" % (where, self.describe(t)))
        if t.low in RESERVED:
            self.fail("expected a type %s, found the keyword '%s'" % (where, t.text))
        self.advance()
        name = t.text
        while self.at_op(".") and self.peek().kind == WORD:
            self.advance()
            name += "." + self.advance().text
        rank = 0
        if allow_array and self.at_op("(") and self.peek().kind == OP \
                and self.peek().text in (")", ","):
            rank = self.parse_rank()
        return S.TypeRef(t.pos, name, rank)

    def parse_property(self, access, shared):
        kw = self.advance()
        name = self.expect_name("the name of the property")
        bounds, rank = [], 0
        if self.at_op("("):
            bounds, rank = self.parse_dim_bounds(name)
        self.expect_word("as", "and the type of property %s" % name.text)
        ty = self.parse_type("after 'As'")
        if rank:
            ty.array_rank = rank
        init = None
        if self.accept_op("="):
            init = self.parse_expr()
        self.end_statement()
        # a computed property: Get / Set blocks follow
        save = self.p
        self.skip_nl()
        if not (self.at_word("get", "set") and self.peek().kind in (NL, EOF)
                or self.at_word("set") and self.peek().kind == OP and self.peek().text == "("):
            self.p = save
            return [S.FieldDecl(kw.pos, name.text, ty, init, access, shared, bounds)]
        if init is not None or rank:
            self.error(kw.pos, "a computed property has no initial value or dimensions")
        prop = S.ComputedProperty(kw.pos, name.text, ty, None, None, access, shared)
        what = "property %s" % name.text
        while True:
            self.skip_nl()
            if self.tok.kind == EOF:
                self.error(self.tok.pos, "'End Property' is missing for %s opened at line %d"
                           % (what, kw.pos.line))
                break
            key = self.key_here()
            if key == "end property":
                self.consume_key(key)
                try:
                    self.end_statement()
                except _Bail:
                    self.skip_line()
                break
            if key in ("decl", "end class", "end module", "end interface"):
                self.error(self.tok.pos, "'End Property' is missing for %s opened at line %d"
                           % (what, kw.pos.line))
                break
            try:
                if self.at_word("get"):
                    g = self.advance()
                    if prop.getter is not None:
                        self.error(g.pos, "%s has two Get blocks" % what)
                    self.end_statement()
                    r = S.Routine(g.pos, "get", name.text, [], S.TypeRef(ty.pos, ty.name, ty.array_rank),
                                  [], access, shared)
                    r.body = self.parse_routine_body(g, "Get of %s" % what, "end get")
                    r.end_pos = self.last_end_pos
                    prop.getter = prop.getter or r
                elif self.at_word("set"):
                    st = self.advance()
                    if prop.setter is not None:
                        self.error(st.pos, "%s has two Set blocks" % what)
                    if self.at_op("("):
                        params = self.parse_params()
                        if len(params) != 1:
                            self.fail("Set of %s takes one parameter, the new value" % what, st)
                    else:
                        params = [S.Param(st.pos, "value", S.TypeRef(ty.pos, ty.name, ty.array_rank))]
                    self.end_statement()
                    r = S.Routine(st.pos, "set", name.text, params, None, [], access, shared)
                    r.body = self.parse_routine_body(st, "Set of %s" % what, "end set")
                    r.end_pos = self.last_end_pos
                    prop.setter = prop.setter or r
                else:
                    self.fail("expected 'Get', 'Set' or 'End Property' in %s, found %s"
                              % (what, self.describe(self.tok)))
            except _Bail:
                self.skip_line()
        return [prop]

    def parse_dim_bounds(self, name):
        """`(10, 3)`, `()`, `(,)`: (bound expressions, rank)."""
        if self.peek().kind == OP and self.peek().text in (")", ","):
            return [], self.parse_rank()
        self.advance()
        bounds = [self.parse_expr()]
        while self.accept_op(","):
            bounds.append(self.parse_expr())
        self.expect_op(")", "to close the dimensions of %s" % name.text)
        return bounds, len(bounds)

    def parse_dim_vars(self, kw):
        """`a, b As T = x, c(3) As New D(...)` after Dim/Var: DimVars."""
        out = []
        pending = []        # names still waiting for the type of a later group
        while True:
            name = self.expect_name("a variable name after '%s'" % kw.text)
            v = S.DimVar(name.pos, name.text, None)
            rank = 0
            if self.at_op("("):
                v.bounds, rank = self.parse_dim_bounds(name)
            if self.accept_word("as"):
                if self.accept_word("new"):
                    v.is_new = True
                    v.type = self.parse_type("after 'New'", allow_array=False)
                    if self.at_op("("):
                        v.new_args = self.parse_args()
                    if rank:
                        self.fail("an array cannot be created with 'As New'", name)
                else:
                    v.type = self.parse_type("after 'As'")
                    if rank:
                        if v.type.array_rank:
                            self.fail("give the dimensions of %s once" % name.text, name)
                        v.type.array_rank = rank
            elif rank:
                self.fail("expected 'As' and the element type of array %s" % name.text)
            if self.accept_op("="):
                if v.is_new:
                    self.fail("a variable declared 'As New' has no other initial value", name)
                if v.bounds:
                    self.fail("an array with dimensions has no initial value", name)
                v.init = self.parse_expr()
            if v.type is not None and v.init is None and not v.is_new:
                # `Dim a, b As String`: a is a String too
                for pv in pending:
                    pv.type = S.TypeRef(v.type.pos, v.type.name, v.type.array_rank)
                pending = []
            elif v.type is None and v.init is None:
                pending.append(v)
            out.append(v)
            if not self.accept_op(","):
                break
        for pv in pending:
            self.error(pv.pos, "variable %s needs a type ('As Type') or an initial value" % pv.name)
        return out

    def parse_fields(self, kw, access, shared):
        out = []
        for v in self.parse_dim_vars(kw):
            if v.type is None:
                if v.init is not None:
                    self.error(v.pos, "%s needs a type: Dim %s As Type = ..." % (v.name, v.name))
                continue
            if v.is_new:
                # `Dim d As New Dictionary` as a field: initialised with a New
                init = S.New(v.type.pos, S.TypeRef(v.type.pos, v.type.name), v.new_args)
            else:
                init = v.init
            out.append(S.FieldDecl(v.pos, v.name, v.type, init, access, shared, v.bounds))
        self.end_statement()
        return out

    def parse_const_decl(self, access):
        kw = self.advance()
        name, ty, value = self.parse_const_rest()
        self.end_statement()
        return S.ConstDecl(kw.pos, name.text, ty, value, access)

    def parse_const_rest(self):
        name = self.expect_name("the name of the constant")
        ty = None
        if self.accept_word("as"):
            ty = self.parse_type("after 'As'", allow_array=False)
        self.expect_op("=", "and the value of constant %s" % name.text)
        value = self.parse_expr()
        return name, ty, value

    def parse_event(self):
        kw = self.advance()
        name = self.expect_name("the name of the event")
        params = self.parse_params() if self.at_op("(") else []
        result = None
        if self.accept_word("as"):
            result = self.parse_type("after 'As'")
        self.end_statement()
        return S.EventDecl(kw.pos, name.text, params, result)

    # ---- blocks and statements ------------------------------------------

    def parse_block(self):
        """Statements up to a line that closes this block or an enclosing
        one (left for the caller)."""
        body = []
        while True:
            self.skip_nl()
            if self.tok.kind == EOF:
                return body
            key = self.key_here()
            if key:
                if any(key in accepted for accepted in self.open):
                    return body
                try:
                    self.fail("'%s' without '%s'" % (_shown(key), OPENER_OF[key]))
                except _Bail:
                    self.skip_line()
                continue
            try:
                st = self.parse_statement()
                if st is not None:
                    body.append(st)
            except _Bail:
                self.skip_line()

    def sub_block(self, accepted, pos):
        self.enter_block(pos)
        self.open.append(accepted)
        try:
            return self.parse_block()
        finally:
            self.open.pop()
            self.leave_block()

    def close_block(self, key, opener, what):
        """Consumes `key` closing `what` (opened by token `opener`), or
        reports it missing."""
        if self.key_here() == key or (key == "wend" and self.key_here() == "end while"):
            self.consume_key(self.key_here())
            return True
        self.error(self.tok.pos, "'%s' is missing for %s opened at line %d"
                   % (_shown(key), what, opener.pos.line))
        return False

    def parse_statement(self):
        t = self.tok
        if t.kind == WORD:
            w = t.low
            m = getattr(self, "st_" + w, None)
            if m is not None and w in RESERVED:
                return m()
            if w == "end":
                self.fail("unknown block end '%s %s'" % (t.text, self.peek().text)
                          if self.peek().kind == WORD else
                          "'End' must be followed by the kind of block it closes (End If, End Sub ...)")
        return self.st_expression()

    def st_dim(self):
        kw = self.advance()
        vars_ = self.parse_dim_vars(kw)
        self.end_statement()
        return S.Dim(kw.pos, vars_)

    st_var = st_dim

    def st_const(self):
        kw = self.advance()
        name, ty, value = self.parse_const_rest()
        self.end_statement()
        return S.ConstStmt(kw.pos, name.text, ty, value)

    def st_redim(self):
        kw = self.advance()
        self.accept_word("preserve")    # contents are always kept
        target = self.parse_postfix()
        if not isinstance(target, S.Call) or not target.args:
            self.fail("expected the array and its new dimensions: ReDim a(20)", kw)
        if any(a is None for a in target.args):
            self.fail("ReDim needs every dimension", kw)
        self.end_statement()
        return S.ReDim(kw.pos, target.callee, target.args)

    def st_if(self):
        kw = self.advance()
        recovered = False
        try:
            cond = self.parse_expr()
        except _Bail:
            # a bad condition: when the line ends with Then the block is
            # still read, so that its End If matches
            k = self.p
            while self.toks[k].kind not in (NL, EOF):
                k += 1
            block = self.toks[k - 1].kind == WORD and self.toks[k - 1].low == "then"
            self.skip_line()
            if not block:
                return None
            cond = S.NilLit(kw.pos)
            self.p -= 1     # back to the line end, as if after Then
            recovered = True
        if recovered:
            pass
        elif not self.at_word("then"):
            msg = "expected 'Then' after the condition of If, found %s" % self.describe(self.tok)
            if not self.at_line_end():
                self.fail(msg)
            # read the block anyway: its End If then closes it
            self.error(self.tok.pos, msg)
        else:
            self.advance()
        if self.tok.kind not in (NL, EOF):
            return self.single_if(kw, cond)
        self.end_statement()
        arms = []
        orelse = None
        accepted = {"elseif", "else", "end if"}
        body = self.sub_block(accepted, kw.pos)
        arms.append((cond, body))
        while True:
            key = self.key_here()
            if key == "elseif":
                et = self.advance()
                if orelse is not None:
                    self.error(et.pos, "'ElseIf' after 'Else'")
                holder = [S.NilLit(et.pos)]

                def head():
                    holder[0] = self.parse_expr()
                    if not self.at_word("then"):
                        self.fail("expected 'Then' after the condition of ElseIf, found %s"
                                  % self.describe(self.tok))
                    self.advance()
                self.header(head)
                arms.append((holder[0], self.sub_block(accepted, et.pos)))
            elif key == "else":
                et = self.advance()
                if orelse is not None:
                    self.error(et.pos, "If has two 'Else' parts")
                self.header(lambda: None)
                b = self.sub_block(accepted, et.pos)
                orelse = b if orelse is None else orelse
            else:
                break
        if self.close_block("end if", kw, "If"):
            self.header(lambda: None)
        return S.If(kw.pos, arms, orelse)

    def single_if(self, kw, cond):
        """`If c Then stmt [Else stmt]` on one line."""
        self.enter_block(kw.pos)
        self.single_line_if += 1
        try:
            then = self.one_line_statement()
            orelse = None
            if self.at_word("else"):
                self.advance()
                orelse = [self.one_line_statement()]
        finally:
            self.single_line_if -= 1
            self.leave_block()
        self.end_statement()
        return S.If(kw.pos, [(cond, [then])], orelse)

    def one_line_statement(self):
        t = self.tok
        if t.kind in (NL, EOF) or self.at_word("else"):
            self.fail("expected a statement, found %s" % self.describe(t))
        if t.kind == WORD and t.low in {"for", "while", "do", "select", "try", "dim", "var",
                                        "const", "end", "next", "loop", "wend", "elseif",
                                        "case", "catch", "finally"} | DECL_WORDS:
            self.fail("'%s' cannot stand in a one-line If; write the If as a block" % t.text)
        return self.parse_statement()

    def st_select(self):
        kw = self.advance()
        holder = [S.NilLit(kw.pos)]

        def head():
            self.expect_word("case", "after 'Select'")
            holder[0] = self.parse_expr()
        self.header(head)
        subject = holder[0]
        cases = []
        accepted = {"case", "end select"}
        self.skip_nl()
        if self.tok.kind != EOF and self.key_here() not in accepted:
            # statements before the first Case
            stray = self.tok
            self.sub_block(accepted, kw.pos)
            self.error(stray.pos, "expected 'Case' after 'Select Case'")
        seen_else = False
        while self.key_here() == "case":
            ct = self.advance()
            tests = []
            try:
                if self.accept_word("else"):
                    if seen_else:
                        self.error(ct.pos, "Select Case has two 'Case Else'")
                    seen_else = True
                else:
                    if seen_else:
                        self.error(ct.pos, "'Case' after 'Case Else'")
                    tests = self.parse_case_tests()
                self.end_statement()
            except _Bail:
                self.skip_line()
            body = self.sub_block(accepted, ct.pos)
            cases.append(S.CaseClause(ct.pos, tests, body))
        if self.close_block("end select", kw, "Select Case"):
            self.header(lambda: None)
        return S.Select(kw.pos, subject, cases)

    def parse_case_tests(self):
        tests = []
        while True:
            if self.accept_word("is"):
                if not (self.tok.kind == OP and self.tok.text in COMPARE_OPS):
                    self.fail("expected a comparison (=, <>, <, <=, >, >=) after 'Case Is', found %s"
                              % self.describe(self.tok))
                op = self.advance().text
                tests.append(S.CaseIs(op, self.parse_expr()))
            elif self.tok.kind == OP and self.tok.text in COMPARE_OPS - {"="}:
                op = self.advance().text
                tests.append(S.CaseIs(op, self.parse_expr()))
            else:
                low = self.parse_expr()
                if self.accept_word("to"):
                    tests.append(S.CaseRange(low, self.parse_expr()))
                else:
                    tests.append(S.CaseValue(low))
            if not self.accept_op(","):
                return tests

    def header(self, fn):
        """Runs `fn` (the rest of a block statement's first line); on an
        error skips the line and returns False, so that the block is still
        read and its closing line still matches."""
        try:
            fn()
            self.end_statement()
            return True
        except _Bail:
            self.skip_line()
            return False

    def st_for(self):
        kw = self.advance()
        placeholder = S.NilLit(kw.pos)
        if self.at_word("each"):
            self.advance()
            node = S.ForEach(kw.pos, "?", None, placeholder, [])

            def head():
                node.var = self.expect_name("the loop variable after 'For Each'").text
                if self.accept_word("as"):
                    node.var_type = self.parse_type("after 'As'")
                self.expect_word("in", "after the loop variable of For Each")
                node.collection = self.parse_expr()
        else:
            node = S.For(kw.pos, "?", None, placeholder, placeholder, None, [])

            def head():
                node.var = self.expect_name("the loop variable after 'For'").text
                if self.accept_word("as"):
                    node.var_type = self.parse_type("after 'As'", allow_array=False)
                self.expect_op("=", "and the start value of the loop")
                node.start = self.parse_expr()
                if not self.at_word("to", "downto"):
                    self.fail("expected 'To' or 'DownTo' after the start value of For, found %s"
                              % self.describe(self.tok))
                node.downto = self.advance().low == "downto"
                node.end = self.parse_expr()
                if self.accept_word("step"):
                    node.step = self.parse_expr()
        self.header(head)
        node.body = self.sub_block({"next"}, kw.pos)
        if self.close_block("next", kw, "For"):
            def tail():
                if self.tok.kind == WORD:
                    nt = self.advance()
                    if node.var != "?" and not S.same_name(nt.text, node.var):
                        self.error(nt.pos, "'Next %s' does not match the loop variable %s of For at line %d"
                                   % (nt.text, node.var, kw.pos.line))
            self.header(tail)
        return node

    def st_while(self):
        kw = self.advance()
        node = S.While(kw.pos, S.NilLit(kw.pos), [])

        def head():
            node.cond = self.parse_expr()
        self.header(head)
        node.body = self.sub_block({"wend", "end while"}, kw.pos)
        if self.close_block("wend", kw, "While"):
            self.header(lambda: None)
        return node

    def loop_cond(self):
        if self.at_word("while", "until"):
            t = self.advance()
            return ("Until" if t.low == "until" else "While", self.parse_expr())
        return None

    def st_do(self):
        kw = self.advance()
        node = S.DoLoop(kw.pos, None, None, [])

        def head():
            node.pre = self.loop_cond()
        self.header(head)
        node.body = self.sub_block({"loop"}, kw.pos)
        if self.close_block("loop", kw, "Do"):
            def tail():
                node.post = self.loop_cond()
                if node.pre is not None and node.post is not None:
                    self.error(kw.pos, "a Do loop has its condition either after 'Do' or after 'Loop', not both")
            self.header(tail)
        return node

    def st_exit(self):
        kw = self.advance()
        kind = None
        if self.at_word("for", "do", "while", "sub", "function", "select", "property"):
            kind = self.advance().text.capitalize()
        elif not self.at_line_end() and not self.at_word("else"):
            self.fail("expected For, Do, While, Sub, Function or Select after 'Exit', found %s"
                      % self.describe(self.tok))
        self.end_statement()
        return S.Exit(kw.pos, kind)

    def st_continue(self):
        kw = self.advance()
        kind = None
        if self.at_word("for", "do", "while"):
            kind = self.advance().text.capitalize()
        elif not self.at_line_end() and not self.at_word("else"):
            self.fail("expected For, Do or While after 'Continue', found %s"
                      % self.describe(self.tok))
        self.end_statement()
        return S.Continue(kw.pos, kind)

    def st_return(self):
        kw = self.advance()
        value = None
        if not self.at_line_end() and not (self.single_line_if and self.at_word("else")):
            value = self.parse_expr()
        self.end_statement()
        return S.Return(kw.pos, value)

    def st_try(self):
        kw = self.advance()
        self.end_statement()
        accepted = {"catch", "finally", "end try"}
        body = self.sub_block(accepted, kw.pos)
        catches = []
        fin = None
        while self.key_here() in ("catch", "finally"):
            ct = self.advance()
            if ct.low == "catch":
                if fin is not None:
                    self.error(ct.pos, "'Catch' after 'Finally'")
                var = ty = None
                try:
                    if self.tok.kind == WORD and not self.at_word("as"):
                        var = self.expect_name("the name of the exception variable").text
                    if self.accept_word("as"):
                        ty = self.parse_type("after 'As'", allow_array=False)
                    self.end_statement()
                except _Bail:
                    self.skip_line()
                catches.append(S.Catch(ct.pos, var, ty, self.sub_block(accepted, ct.pos)))
            else:
                if fin is not None:
                    self.error(ct.pos, "Try has two 'Finally' parts")
                self.header(lambda: None)
                b = self.sub_block(accepted, ct.pos)
                fin = b if fin is None else fin
        if not catches and fin is None:
            self.error(kw.pos, "Try needs a 'Catch' or a 'Finally'")
        if self.close_block("end try", kw, "Try"):
            self.header(lambda: None)
        return S.Try(kw.pos, body, catches, fin)

    def st_raise(self):
        kw = self.advance()
        if self.at_line_end():
            self.fail("expected the exception to raise after 'Raise'")
        value = self.parse_expr()
        self.end_statement()
        return S.Raise(kw.pos, value)

    def st_raiseevent(self):
        kw = self.advance()
        name = self.expect_name("the name of the event after 'RaiseEvent'")
        args = self.parse_args() if self.at_op("(") else []
        if any(a is None for a in args):
            self.fail("RaiseEvent needs every argument", kw)
        self.end_statement()
        return S.RaiseEvent(kw.pos, name.text, args)

    def st_print(self):
        kw = self.advance()
        values = []
        if not self.at_line_end() and not (self.single_line_if and self.at_word("else")):
            values.append(self.parse_expr())
            while self.accept_op(","):
                values.append(self.parse_expr())
        self.end_statement()
        return S.Print(kw.pos, values)

    def st_quit(self):
        kw = self.advance()
        code = None
        if not self.at_line_end() and not (self.single_line_if and self.at_word("else")):
            code = self.parse_expr()
        self.end_statement()
        return S.Quit(kw.pos, code)

    def st_addhandler(self):
        kw = self.advance()
        event = self.parse_postfix()
        if not isinstance(event, S.Member):
            self.fail("expected the event as object.EventName after '%s'" % kw.text, kw)
        self.expect_op(",", "between the event and the handler")
        handler = self.parse_expr()
        self.end_statement()
        node = S.AddHandler if kw.low == "addhandler" else S.RemoveHandler
        return node(kw.pos, event, handler)

    st_removehandler = st_addhandler

    def st_expression(self):
        t = self.tok
        if t.kind != WORD and not (t.kind == OP and t.text == "("):
            self.fail("expected a statement, found %s" % self.describe(t))
        if t.kind == WORD and t.low in RESERVED and t.low not in ("me", "self", "super"):
            if t.low == "else" and self.single_line_if:
                self.fail("expected a statement, found 'Else'")
            self.fail("'%s' cannot begin a statement" % t.text)
        target = self.parse_postfix()
        nt = self.tok
        if nt.kind == OP and nt.text in ASSIGN_OPS:
            if nt.text == "^=":
                self.fail("unknown operator '^='", nt)
            op = self.advance().text
            if not isinstance(target, (S.Name, S.Member, S.Call)):
                self.fail("cannot assign to this expression", t)
            value = self.parse_expr()
            self.end_statement()
            return S.Assign(t.pos, target, value, op)
        if self.at_line_end() or (self.single_line_if and self.at_word("else")):
            if not isinstance(target, (S.Name, S.Member, S.Call)):
                self.fail("this expression is not a statement", t)
            self.end_statement()
            return S.ExprStmt(t.pos, target)
        # a call without parentheses: `Foo 1, 2`, `obj.Method x`, and
        # `Foo (1) + 2` (the parenthesis begins the first argument)
        callee = target
        if isinstance(target, S.Call) and id(target) in self.spaced_calls:
            callee = target.callee
            self.p = self.spaced_calls[id(target)]
        elif nt.kind == OP and nt.text not in ("(", "-", ","):
            self.fail("expected '=' or the end of the statement, found '%s'" % nt.text)
        if not isinstance(callee, (S.Name, S.Member)):
            self.fail("expected the end of the statement, found %s" % self.describe(self.tok))
        args = self.parse_bare_args()
        self.end_statement()
        return S.ExprStmt(t.pos, S.Call(callee.pos, callee, args))

    def parse_bare_args(self):
        args = []
        while True:
            if self.at_op(",") :
                args.append(None)
            else:
                args.append(self.parse_expr())
            if not self.accept_op(","):
                return args

    # ---- expressions -----------------------------------------------------

    def mk(self, node, *children):
        d = 1
        for c in children:
            if c is not None:
                cd = self.depths.get(id(c))
                if cd is not None and cd[1] >= d:
                    d = cd[1] + 1
        self.depths[id(node)] = (node, d)
        if d > MAX_NESTING:
            self.error(node.pos, "expression nested too deeply (more than %d levels)" % MAX_NESTING)
            raise _Bail()
        return node

    def parse_expr(self):
        self.expr_depth += 1
        try:
            if self.expr_depth > MAX_NESTING:
                self.fail("expression nested too deeply (more than %d levels)" % MAX_NESTING)
            return self.parse_or()
        finally:
            self.expr_depth -= 1

    def parse_or(self):
        left = self.parse_and()
        while self.at_word("or", "xor"):
            t = self.advance()
            right = self.parse_and()
            left = self.mk(S.Binary(t.pos, t.text.capitalize(), left, right), left, right)
        return left

    def parse_and(self):
        left = self.parse_not()
        while self.at_word("and"):
            t = self.advance()
            right = self.parse_not()
            left = self.mk(S.Binary(t.pos, "And", left, right), left, right)
        return left

    def parse_not(self):
        if self.at_word("not"):
            t = self.advance()
            self.expr_depth += 1
            try:
                if self.expr_depth > MAX_NESTING:
                    self.fail("expression nested too deeply (more than %d levels)" % MAX_NESTING)
                operand = self.parse_not()
            finally:
                self.expr_depth -= 1
            return self.mk(S.Unary(t.pos, "Not", operand), operand)
        return self.parse_compare()

    def parse_compare(self):
        left = self.parse_concat()
        while True:
            t = self.tok
            if t.kind == OP and t.text in COMPARE_OPS:
                self.advance()
                right = self.parse_concat()
                left = self.mk(S.Binary(t.pos, t.text, left, right), left, right)
            elif self.at_word("is"):
                self.advance()
                right = self.parse_concat()
                left = self.mk(S.Binary(t.pos, "Is", left, right), left, right)
            elif self.at_word("isa"):
                self.advance()
                ty = self.parse_type("after 'IsA'", allow_array=False)
                right = S.TypeExpr(ty.pos, ty)
                left = self.mk(S.Binary(t.pos, "IsA", left, right), left)
            else:
                return left

    def parse_concat(self):
        # below + and -: "a" & 1 + 2 is "a3"
        left = self.parse_add()
        while self.at_op("&"):
            t = self.advance()
            right = self.parse_add()
            left = self.mk(S.Binary(t.pos, "&", left, right), left, right)
        return left

    def parse_add(self):
        left = self.parse_mul()
        while self.at_op("+", "-"):
            t = self.advance()
            right = self.parse_mul()
            left = self.mk(S.Binary(t.pos, t.text, left, right), left, right)
        return left

    def parse_mul(self):
        left = self.parse_unary()
        while self.at_op("*", "/", "\\") or self.at_word("mod"):
            t = self.advance()
            op = "Mod" if t.kind == WORD else t.text
            right = self.parse_unary()
            left = self.mk(S.Binary(t.pos, op, left, right), left, right)
        return left

    def parse_unary(self):
        if self.at_op("-", "+"):
            t = self.advance()
            self.expr_depth += 1
            try:
                if self.expr_depth > MAX_NESTING:
                    self.fail("expression nested too deeply (more than %d levels)" % MAX_NESTING)
                operand = self.parse_unary()
            finally:
                self.expr_depth -= 1
            if t.text == "+":
                return operand
            return self.mk(S.Unary(t.pos, "-", operand), operand)
        return self.parse_power()

    def parse_power(self):
        left = self.parse_postfix()
        while self.at_op("^"):
            t = self.advance()
            # the exponent may carry a sign: 2 ^ -1
            if self.at_op("-", "+"):
                right = self.parse_unary()
            else:
                right = self.parse_postfix()
            left = self.mk(S.Binary(t.pos, "^", left, right), left, right)
        return left

    def parse_args(self):
        """`(a, , b)`: the arguments, None for an omitted one."""
        self.expect_op("(", "")
        args = []
        if self.accept_op(")"):
            return args
        while True:
            if self.at_op(",", ")"):
                args.append(None)
            else:
                args.append(self.parse_expr())
            if self.accept_op(")"):
                return args
            if not self.at_op(","):
                self.fail("expected ',' or ')' in the argument list, found %s"
                          % self.describe(self.tok))
            self.advance()

    def parse_postfix(self):
        e = self.parse_primary()
        while True:
            t = self.tok
            if t.kind == OP and t.text == ".":
                self.advance()
                n = self.tok
                if n.kind != WORD:
                    self.fail("expected a member name after '.', found %s" % self.describe(n))
                self.advance()
                e = self.mk(S.Member(n.pos, e, n.text), e)
            elif t.kind == OP and t.text == "(":
                if isinstance(e, S.Super):
                    break
                at = self.p
                args = self.parse_args()
                e = self.mk(S.Call(e.pos, e, args), e, *args)
                if t.space_before:
                    self.spaced_calls[id(e)] = at
            else:
                break
        if isinstance(e, S.Super):
            self.fail("'Super' must be followed by '.' and a member name")
        return e

    def parse_primary(self):
        t = self.tok
        k = t.kind
        if k == INT:
            self.advance()
            return S.IntLit(t.pos, t.value, t.text)
        if k == FLOAT:
            self.advance()
            return S.FloatLit(t.pos, t.value, t.text)
        if k == STR:
            self.advance()
            return S.StrLit(t.pos, t.value)
        if k == COLOR:
            self.advance()
            return S.ColorLit(t.pos, t.value)
        if k == OP and t.text == "(":
            self.advance()
            e = self.parse_expr()
            self.expect_op(")", "to close the parenthesis")
            return e
        if k == WORD:
            w = t.low
            if w in ("true", "false"):
                self.advance()
                return S.BoolLit(t.pos, w == "true")
            if w == "nil":
                self.advance()
                return S.NilLit(t.pos)
            if w in ("me", "self"):
                self.advance()
                return S.Me(t.pos)
            if w == "super":
                self.advance()
                if not self.at_op("."):
                    self.fail("'Super' must be followed by '.' and a member name", t)
                return S.Super(t.pos)
            if w == "new":
                self.advance()
                ty = self.parse_type("after 'New'", allow_array=False)
                args = []
                if self.at_op("("):
                    args = self.parse_args()
                    if any(a is None for a in args):
                        self.fail("New needs every argument", t)
                return self.mk(S.New(t.pos, ty, args), *args)
            if w == "raiseevent":
                # the handler's result: If RaiseEvent Validate(x) Then
                self.advance()
                name = self.expect_name("the name of the event after 'RaiseEvent'")
                args = self.parse_args() if self.at_op("(") else []
                if any(a is None for a in args):
                    self.fail("RaiseEvent needs every argument", t)
                return self.mk(S.RaiseEventExpr(t.pos, name.text, args), *args)
            if w == "addressof":
                self.advance()
                target = self.parse_postfix()
                if not isinstance(target, (S.Name, S.Member)):
                    self.fail("expected a method name after 'AddressOf'", t)
                return self.mk(S.AddressOf(t.pos, target), target)
            if w == "ctype":
                self.advance()
                self.expect_op("(", "after 'CType'")
                value = self.parse_expr()
                self.expect_op(",", "between the value and the type of CType")
                ty = self.parse_type("in CType")
                self.expect_op(")", "to close CType")
                return self.mk(S.CType(t.pos, value, ty), value)
            if w == "array" and self.peek().kind == OP and self.peek().text == "(":
                self.advance()
                items = self.parse_args()
                if any(a is None for a in items):
                    self.fail("Array needs every element", t)
                return self.mk(S.ArrayLit(t.pos, items), *items)
            if w in RESERVED:
                self.fail("expected an expression, found the keyword '%s'" % t.text)
            self.advance()
            return S.Name(t.pos, t.text)
        self.fail("expected an expression, found %s" % self.describe(t))


def parse(path, text, diags=None):
    """The SourceFile of `text` (str or bytes; UTF-8, a byte order mark is
    skipped).  Errors go to `diags`; raises only CompileError (when the
    Diagnostics' limit is reached)."""
    if diags is None:
        diags = Diagnostics()
    # expression and block nesting are bounded by MAX_NESTING; each level
    # takes a dozen Python frames in this recursive-descent parser
    if sys.getrecursionlimit() < 10000:
        sys.setrecursionlimit(10000)
    return Parser(path, text, diags).parse_file()
