"""The compiler's front end run for an editor: every file of a program
parsed and checked, then an index of what each name refers to.

Typing changes one file in one place, so a file is parsed in chunks, one
per top-level declaration (a line starting at column 1 with Class, Module,
Interface, Sub, Function, Const, Dim or Property, outside any open Class,
Module, Interface, Sub or Function), and a chunk whose text and first line
are unchanged keeps its tree.  The checker then runs over the whole
program, which costs far less than parsing it.
"""
import os
import re

from compiler import check, parser
from compiler import compile as driver
from compiler import syntax as S
from compiler import types as T
from compiler.diagnostics import CompileError, Diagnostics, TooManyErrors

ERROR_LIMIT = 1000
INFO_TYPES = (check.Var, check.MethodInfo, check.FieldInfo, check.PropInfo, check.ConstInfo,
              check.ClassInfo, check.ModuleInfo, check.EventInfo)

_MODIFIERS = r"(?:(?:public|private|protected|shared)\s+)*"
_OPEN = re.compile(r"^\s*" + _MODIFIERS + r"(class|module|interface|function|sub)\b", re.I)
_END = re.compile(r"^\s*end\s+(class|module|interface|function|sub)\b", re.I)
_START = re.compile(r"^" + _MODIFIERS + r"(class|module|interface|function|sub|const|dim|property)\b", re.I)


def split_chunks(lines):
    """[(first line index (0-based), number of lines)] of the top-level chunks."""
    starts = [0]
    stack = []
    for i, line in enumerate(lines):
        if not stack and i > 0 and _START.match(line):
            starts.append(i)
        m = _END.match(line)
        if m:
            kind = m.group(1).lower()
            if kind in stack:
                while stack and stack.pop() != kind:
                    pass
            continue
        m = _OPEN.match(line)
        if m:
            kind = m.group(1).lower()
            if kind in ("function", "sub") and stack and stack[-1] == "interface":
                continue
            if kind in ("function", "sub") and re.match(r"^\s*(exit|declare)\b", line, re.I):
                continue
            stack.append(kind)
    starts.append(len(lines))
    return [(a, b - a) for a, b in zip(starts, starts[1:]) if b > a]


# A line ends at CR LF, LF or a CR alone, for the lexer and for LSP alike.
LINE_END = re.compile(r"\r\n|\r|\n")
LINE_IN_MESSAGE = re.compile(r"\bline \d")


def split_lines(text):
    return LINE_END.split(text)


class ParsedFile:
    """One file's text, lines and tree, parsed chunk by chunk.  A chunk
    whose text is unchanged keeps its tree; when lines were added or removed
    before it, its places are moved instead of parsing it again."""

    def __init__(self, path, text, previous=None):
        self.path = path
        self.text = text
        self.lines = split_lines(text)
        # chunk text -> [(first line, decls, errors)], each usable once
        cache = {}
        if previous is not None:
            for body, entries in previous.chunk_cache.items():
                cache[body] = list(entries)
        self.chunk_cache = {}
        decls, errors = [], []
        for first, count in split_chunks(self.lines):
            body = "\n".join(self.lines[first:first + count])
            entries = cache.get(body)
            hit = None
            if entries:
                hit = next((e for e in entries if e[0] == first), entries[0])
                entries.remove(hit)
                if hit[0] != first:
                    # a message naming a line ("opened at line 6") is parsed again, not moved
                    hit = None if any(LINE_IN_MESSAGE.search(e.message) for e in hit[2]) else \
                        _moved(hit, first - hit[0])
            if hit is None:
                d = Diagnostics(limit=ERROR_LIMIT)
                try:
                    tree = parser.parse(path, "\n" * first + body, d)
                    hit = (first, tree.decls, list(d.errors))
                except TooManyErrors:
                    hit = (first, [], list(d.errors))
            self.chunk_cache.setdefault(body, []).append(hit)
            decls.extend(hit[1])
            errors.extend(hit[2])
        self.tree = S.SourceFile(path, decls)
        self.errors = errors

    def line_text(self, line):
        """The text of a 1-based line ("" past the end)."""
        return self.lines[line - 1].rstrip("\r") if 0 < line <= len(self.lines) else ""


def _moved(entry, delta):
    """A parsed chunk moved down (or up) by `delta` lines: every place in
    its tree and errors, changed in place (the tree is this chunk's alone)."""
    first, decls, errors = entry

    def move(n):
        for name in ("pos", "end_pos"):
            p = getattr(n, name, None)
            if isinstance(p, S.Pos):
                setattr(n, name, S.Pos(p.file, p.line + delta, p.column))
    _walk(decls, move)
    moved = [CompileError(e.file, e.line + delta if e.line else e.line, e.column, e.message) for e in errors]
    return first + delta, decls, moved


_builtins_cache = {}


def builtins_for(declarations):
    """builtins.json with the plugin declarations, read once per set, and
    the errors those declarations gave."""
    key = tuple(declarations)
    stamp = tuple(os.path.getmtime(p) if os.path.exists(p) else 0 for p in key)
    hit = _builtins_cache.get(key)
    if hit is None or hit[0] != stamp:
        d = Diagnostics(limit=ERROR_LIMIT)
        try:
            doc = driver.load_builtins_doc(None, list(key), d)
        except CompileError:
            doc = driver.load_builtins_doc(None, [], Diagnostics())
        hit = (stamp, doc, list(d.errors))
        _builtins_cache[key] = hit
    return hit[1], hit[2]


class Analysis:
    """A checked program: its files, the Program of the checker, errors by
    file, and (built when first asked) the index of names."""

    def __init__(self, project, files):
        self.project = project
        self.files = files            # path -> ParsedFile
        doc, decl_errors = builtins_for(project.declarations)
        diags = Diagnostics(limit=ERROR_LIMIT)
        for f in files.values():
            diags.errors.extend(f.errors)
        diags.errors.extend(decl_errors)
        self.program = None
        try:
            self.program = check.Program([f.tree for f in files.values()], diags, doc)
            check.Checker(self.program).check()
        except TooManyErrors:
            pass
        except RecursionError:
            diags.errors.append(CompileError(None, None, None, "the program is nested too deeply to check"))
        self.errors = diags.errors
        self._index = None

    # ---- where names are declared and used -------------------------------

    @property
    def index(self):
        if self._index is None:
            self._index = Index(self)
        return self._index

    def routine_at(self, path, line):
        """(MethodInfo, Routine) whose lines hold `line` in `path`, or None."""
        best = None
        for m in self.program.routines if self.program else ():
            r = m.decl
            if r is None or r.pos.file != path or r.pos.line > line:
                continue
            end = r.end_pos.line if r.end_pos is not None else 1 << 30
            if line <= end and (best is None or r.pos.line > best[1].pos.line):
                best = (m, r)
        return best

    def scope_at(self, path, line):
        """The class or module whose declaration holds `line`, or None."""
        if self.program is None:
            return None
        found = None
        for c in self.program.user_classes + self.program.user_modules:
            d = c.decl
            if d is None or d.pos.file != path or d.pos.line > line:
                continue
            if found is None or d.pos.line > found.decl.pos.line:
                found = c
        return found


def name_place(pf, line, col, name):
    """(line, column) of `name` as a whole word at or after (line, col), on
    that line or one of the next few (a declaration may continue); the
    given place when it is not found."""
    if pf is None or not name:
        return line, col
    pat = re.compile(r"(?<![A-Za-z0-9_])" + re.escape(name) + r"(?![A-Za-z0-9_])", re.I)
    for k in range(4):
        text = pf.line_text(line + k)
        m = pat.search(text, (col - 1) if k == 0 else 0)
        if m:
            return line + k, m.start() + 1
    return line, col


class Ref:
    __slots__ = ("path", "line", "col", "name", "info", "is_decl")

    def __init__(self, path, line, col, name, info, is_decl=False):
        self.path, self.line, self.col, self.name, self.info, self.is_decl = path, line, col, name, info, is_decl

    @property
    def end(self):
        return self.col + len(self.name)


def _walk(node, visit):
    stack = [node]
    while stack:
        n = stack.pop()
        if isinstance(n, (list, tuple)):
            stack.extend(n)
            continue
        fields = getattr(n, "__dataclass_fields__", None)
        if fields is None or isinstance(n, S.Pos):
            continue
        visit(n)
        for f in fields:
            stack.append(getattr(n, f))


class Index:
    """Every place a name is declared or used, with what it names."""

    def __init__(self, analysis):
        self.a = analysis
        self.refs = []                 # Ref
        self.decl_of = {}              # id(info) -> Ref of its declaration
        prog = analysis.program
        if prog is None:
            return
        self.decl_info = {}            # id(declaration node) -> info
        for c in prog.user_classes + prog.user_modules:
            self._declarations(c)
        self._declarations(prog.globals)
        for f in analysis.files.values():
            _walk(f.tree.decls, self._visit)
        self._families(prog)
        self.by_file = {}
        for r in self.refs:
            self.by_file.setdefault(r.path, []).append(r)

    def _decl(self, info, node, name):
        if node is None:
            return
        pf = self.a.files.get(node.pos.file)
        line, col = node.pos.line, node.pos.column
        if isinstance(node, (S.ClassDecl, S.ModuleDecl, S.Routine, S.EventDecl, S.ComputedProperty,
                             S.FieldDecl, S.ConstDecl)):
            # past the keywords: `Public Function Name`
            line, col = name_place(pf, line, col + 1 if not isinstance(node, S.FieldDecl) else col, name)
        ref = Ref(node.pos.file, line, col, name, info, True)
        self.refs.append(ref)
        self.decl_of.setdefault(id(info), ref)
        self.decl_info[id(node)] = info

    def _declarations(self, scope):
        decl = getattr(scope, "decl", None)
        if isinstance(scope, check.ClassInfo) or (isinstance(scope, check.ModuleInfo) and decl is not None):
            self._decl(scope, decl, scope.name)
        for lst in scope.methods.values():
            for m in lst:
                self._decl(m, m.decl, m.name)
        for m in getattr(scope, "ctors", []) + getattr(scope, "handlers", []):
            self._decl(m, m.decl, m.name)
        if getattr(scope, "dtor", None) is not None:
            self._decl(scope.dtor, scope.dtor.decl, scope.dtor.name)
        for f in scope.fields.values():
            self._decl(f, f.decl, f.name)
        for c in scope.consts.values():
            self._decl(c, c.decl, c.name)
        members = decl.members if decl is not None else getattr(scope, "decls", [])
        for m in members:
            if isinstance(m, S.ComputedProperty) and m.name.lower() in scope.props:
                self._decl(scope.props[m.name.lower()], m, m.name)
            elif isinstance(m, S.EventDecl) and isinstance(scope, check.ClassInfo):
                ev = next((e for e in scope.events if e.name.lower() == m.name.lower()), None)
                if ev is not None:
                    self._decl(ev, m, m.name)

    def _add(self, pos, name, info):
        if pos is None or info is None:
            return
        self.refs.append(Ref(pos.file, pos.line, pos.column, name, info))

    def _visit(self, n):
        sem = getattr(n, "sem", None)
        if isinstance(n, (S.Name, S.Member)):
            info = _info_of(sem)
            if info is not None:
                self._add(n.pos, n.name, info)
        elif isinstance(n, S.Call):
            cal = n.callee
            if isinstance(cal, (S.Name, S.Member)) and _info_of(getattr(cal, "sem", None)) is None:
                self._add(cal.pos, cal.name, _info_of(sem))
        elif isinstance(n, S.TypeRef):
            last = n.name.split(".")[-1]
            ci = self.a.program.classes.get(last.lower())
            if ci is not None:      # built-in ones too: hover describes them, rename leaves them
                pf = self.a.files.get(n.pos.file)
                line, col = name_place(pf, n.pos.line, n.pos.column, last)
                self.refs.append(Ref(n.pos.file, line, col, last, ci))
        elif isinstance(n, (S.For, S.ForEach)):
            v = getattr(n, "sem_var", None)
            if v is not None:
                pf = self.a.files.get(n.pos.file)
                line, col = name_place(pf, n.pos.line, n.pos.column + 3, n.var)
                self.refs.append(Ref(n.pos.file, line, col, n.var, v, v.pos == n.pos))
                if v.pos == n.pos:
                    self.decl_of.setdefault(id(v), self.refs[-1])
        elif isinstance(n, S.Routine):
            for p, v in zip(n.params, getattr(n, "sem_params", []) or []):
                self._var_decl(v, p.pos, p.name)
            for v in getattr(n, "sem_locals", []) or []:
                if v.pos is not None:
                    self._var_decl(v, v.pos, v.name)
            m = self.decl_info.get(id(n))
            if n.handles and m is not None and getattr(m, "handles", None) is not None:
                pf = self.a.files.get(n.pos.file)
                line, col = name_place(pf, n.pos.line, n.pos.column, "handles")
                line, col = name_place(pf, line, col + 7, n.handles)
                self.refs.append(Ref(n.pos.file, line, col, n.handles, m.handles))
        elif isinstance(n, S.RaiseEvent):
            ev = getattr(n, "sem_event", None)
            if isinstance(ev, check.EventInfo):
                pf = self.a.files.get(n.pos.file)
                line, col = name_place(pf, n.pos.line, n.pos.column + 10, n.name)
                self.refs.append(Ref(n.pos.file, line, col, n.name, ev))

    def _families(self, prog):
        """Methods that are one name to the program: an override and what
        it overrides, an interface's method and its implementations.
        Renaming one renames them all."""
        parent = {}

        def find(x):
            while parent.get(id(x), x) is not x:
                x = parent[id(x)]
            return x

        def union(a, b):
            ra, rb = find(a), find(b)
            if ra is not rb:
                parent[id(ra)] = rb
        for ci in prog.user_classes:
            for lst in ci.methods.values():
                for m in lst:
                    if m.overrides is not None:
                        union(m, m.overrides)
            if ci.is_interface:
                continue
            for iface in ci.interfaces:
                for x in iface.chain():
                    for lst in x.methods.values():
                        for im in lst:
                            impl = prog.find_impl(ci, im)
                            if impl is not None:
                                union(impl, im)
        self.family = {id(m): find(m) for ci in prog.user_classes for lst in ci.methods.values() for m in lst}

    def same_name(self, a, b):
        if a is b:
            return True
        fa, fb = self.family.get(id(a)), self.family.get(id(b))
        return fa is not None and fa is fb

    def _var_decl(self, v, pos, name):
        if id(v) in self.decl_of:
            return
        pf = self.a.files.get(pos.file)
        line, col = name_place(pf, pos.line, pos.column, name)
        # a For variable's place is its loop's keyword: the loop adds it
        if pf is not None and re.match(r"\s*for\b", pf.line_text(pos.line)[pos.column - 1:], re.I):
            return
        ref = Ref(pos.file, line, col, name, v, True)
        self.refs.append(ref)
        self.decl_of[id(v)] = ref

    # ---- queries -----------------------------------------------------------

    def at(self, path, line, col):
        """The Ref under a place (1-based), or None."""
        for r in self.by_file.get(path, ()):
            if r.line == line and r.col <= col <= r.end:
                return r
        return None

    def references(self, info):
        """Every place of `info`'s name, with the methods of its family."""
        return [r for r in self.refs if self.same_name(r.info, info)]


def _info_of(sem):
    if not sem or len(sem) < 2:
        return None
    x = sem[1]
    return x if isinstance(x, INFO_TYPES) else None


# ---- what names mean, in words ---------------------------------------------

def type_name(t):
    return t.name if t is not None else "Variant"


def params_text(params):
    out = []
    for p in params:
        s = ("ByRef " if getattr(p, "byref", False) else "") + ("ParamArray " if getattr(p, "paramarray", False)
                                                                 else "")
        s += "%s As %s" % (p.name, type_name(p.ty))
        if getattr(p, "optional", False):
            s = "[" + s + "]"
        out.append(s)
    return ", ".join(out)


def signature(m):
    """A method as a declaration line."""
    owner = m.owner.name + "." if m.owner is not None and m.owner.name else ""
    if m.kind == "ctor":
        return "Sub %sConstructor(%s)" % (owner, params_text(m.params))
    if m.result is T.VOID or m.result is None:
        return "Sub %s%s(%s)" % (owner, m.name, params_text(m.params))
    return "Function %s%s(%s) As %s" % (owner, m.name, params_text(m.params), type_name(m.result))


def describe(info):
    """The declaration of a name as a line of code."""
    if isinstance(info, check.Var):
        word = {"param": "parameter", "byref": "ByRef parameter"}.get(info.kind)
        return ("(%s) " % word if word else "Dim ") + "%s As %s" % (info.name, type_name(info.ty))
    if isinstance(info, check.MethodInfo):
        return signature(info)
    if isinstance(info, check.FieldInfo):
        owner = info.owner.name + "." if info.owner is not None and info.owner.name else ""
        return "%sProperty %s%s As %s" % ("Shared " if info.shared else "", owner, info.name, type_name(info.ty))
    if isinstance(info, check.PropInfo):
        owner = info.owner.name + "." if info.owner is not None and info.owner.name else ""
        ro = " (read-only)" if (info.builtin and not info.setter) or (not info.builtin and info.setter is None) \
            else ""
        return "%sProperty %s%s As %s%s" % ("Shared " if info.shared else "", owner, info.name,
                                           type_name(info.ty), ro)
    if isinstance(info, check.ConstInfo):
        v = info.value
        return "Const %s As %s%s" % (info.name, type_name(info.ty), "" if v is None else " = %r" % (v,))
    if isinstance(info, check.ClassInfo):
        s = ("Interface " if info.is_interface else "Class ") + info.name
        if info.super is not None:
            s += " Inherits " + info.super.name
        if info.interfaces and not info.is_interface:
            s += " Implements " + ", ".join(i.name for i in info.interfaces)
        return s
    if isinstance(info, check.ModuleInfo):
        return "Module " + info.name
    if isinstance(info, check.EventInfo):
        s = "Event %s.%s(%s)" % (info.owner.name, info.name, params_text(info.params))
        return s + (" As " + type_name(info.result) if info.result not in (None, T.VOID) else "")
    return ""


def is_builtin(info):
    if isinstance(info, (check.ClassInfo, check.ModuleInfo)):
        return info.builtin
    if isinstance(info, check.MethodInfo):
        return info.builtin
    if isinstance(info, check.PropInfo):
        return info.builtin
    if isinstance(info, check.EventInfo):
        return info.owner.builtin
    return False


def description_key(info):
    """The name the library reference describes `info` under."""
    if isinstance(info, (check.ClassInfo, check.ModuleInfo)):
        return info.name
    owner = getattr(info, "owner", None)
    if owner is None:
        return "function " + info.name
    if isinstance(info, check.MethodInfo) and info.kind == "ctor":
        return owner.name + ".Constructor"
    return owner.name + "." + info.name


class Library:
    """The one-line descriptions of docs/library.md, by "Class.Member",
    "Class" and "function Name"."""

    def __init__(self, path):
        self.text = {}
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except OSError:
            return
        heading, want_intro = None, False
        for line in lines:
            if line.startswith("## "):
                heading = line[3:].strip()
                want_intro = True
                continue
            if line.startswith("#"):
                want_intro = False
                continue
            # `Name(...)`, overloads after <br>, then marks such as *(read-only)*
            m = re.match(r"- `([A-Za-z_][A-Za-z0-9_]*)[^`]*`(?:<br>`[^`]*`)*(?: \*?\([a-z -]+\)\*?)* — (.*)", line)
            if m and heading:
                key = ("function " + m.group(1)) if heading == "Global functions" else heading + "." + m.group(1)
                self.text.setdefault(key.lower(), m.group(2))
                continue
            if want_intro and line.strip() and heading:
                self.text.setdefault(heading.lower(), line.strip())
                want_intro = False

    def find(self, info):
        key = description_key(info).lower()
        if key in self.text:
            return self.text[key]
        # a member described under the class that declares it first
        if isinstance(info, (check.MethodInfo, check.PropInfo)) and isinstance(info.owner, check.ClassInfo):
            for c in info.owner.chain():
                k = (c.name + "." + info.name).lower()
                if k in self.text:
                    return self.text[k]
        return None

