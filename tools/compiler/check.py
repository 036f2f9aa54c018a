"""Semantic checking: declarations of the whole program, name resolution and
the types of every expression and statement.

`Program` collects the classes, interfaces and modules of every file and of
the built-in table; `Checker.check()` then walks every routine, resolving
each name (letter case ignored) and annotating expression nodes with `ty`
(a type of types.py) and `sem` (what the expression is: a local, a field,
a call of which routine ...).  The C generator reads only those
annotations.  Errors go to the Diagnostics with their positions.
"""
from . import syntax as S
from . import types as T
from .types import (INTEGER, INT64, DOUBLE, SINGLE, STRING, VARIANT, OBJECT, NIL, VOID, BOOLEAN, COLOR,
                    CURRENCY, ArrayType, ClassType)


class Var:
    """A local variable or parameter of a routine."""

    def __init__(self, name, ty, cname, kind="local", pos=None):
        self.name = name
        self.ty = ty
        self.cname = cname
        self.kind = kind          # "local", "param", "byref"
        self.assigned = False
        self.pos = pos            # where it is declared (editors go there)


class ParamInfo:
    def __init__(self, name, ty, byref=False, optional=False, default=None, assigns=False,
                 paramarray=False, extends=False):
        self.extends = extends
        self.name = name
        self.ty = ty
        self.byref = byref
        self.optional = optional or default is not None
        self.default = default
        self.assigns = assigns
        self.paramarray = paramarray


class MethodInfo:
    plugin = False  # declared by a plugin (declarations.py): its calling convention

    def __init__(self, name, owner, params, result, shared=False, decl=None, kind="method"):
        self.name = name
        self.owner = owner
        self.params = params
        self.result = result or VOID
        self.shared = shared
        self.decl = decl
        self.kind = kind          # method, ctor, dtor, get, set, handler
        self.cname = None
        self.vslot = None         # index in the owner's vtable (user instance methods)
        self.entry = None         # built-in entry point
        self.assigner = None      # built-in entry of `obj.M(k) = v`
        self.overrides = None
        self.handles = None       # EventInfo handled
        self.access = "public"
        self.iface_index = None   # index in an interface's method list

    @property
    def builtin(self):
        return self.entry is not None

    def sig_key(self):
        return tuple(p.ty.name.lower() + ("=" if p.assigns else "") for p in self.params)


class FieldInfo:
    def __init__(self, name, ty, owner, shared=False, decl=None):
        self.name = name
        self.ty = ty
        self.owner = owner
        self.shared = shared
        self.decl = decl
        self.cname = None


class PropInfo:
    """A computed property, or a built-in class's property."""

    plugin = False  # declared by a plugin (declarations.py): its calling convention

    def __init__(self, name, ty, owner, shared=False):
        self.name = name
        self.ty = ty
        self.owner = owner
        self.shared = shared
        self.getter = None        # MethodInfo (user) or entry name (built-in)
        self.setter = None
        self.offset = 0
        self.builtin = False


class ConstInfo:
    def __init__(self, name, ty, value, decl=None):
        self.name = name
        self.ty = ty
        self.value = value
        self.decl = decl
        self.cname = None


class EventInfo:
    def __init__(self, name, params, result, slot, owner):
        self.name = name
        self.params = params
        self.result = result or VOID
        self.slot = slot
        self.owner = owner


class Scope:
    """Members of a class or module by lower-cased name."""

    def __init__(self, name):
        self.name = name
        self.fields = {}
        self.methods = {}         # name -> [MethodInfo]
        self.props = {}
        self.consts = {}
        self.classes = {}


class ClassInfo(Scope):
    plugin = False  # declared by a plugin (declarations.py): its calling convention

    def __init__(self, name, decl=None, builtin=False, is_interface=False):
        super().__init__(name)
        self.decl = decl
        self.builtin = builtin
        self.is_interface = is_interface
        self.super = None
        self.interfaces = []
        self.events = []          # own events
        self.ctors = []
        self.dtor = None
        self.handlers = []        # MethodInfo with handles
        self.size = 24
        self.type = ClassType(self)
        self.cname = "C_" + name
        self.vtable = []          # MethodInfo per slot
        self.module = None
        self.initializer = None
        self.laid_out = False

    def chain(self):
        if self.is_interface:
            # an interface and those it extends
            seen = []
            stack = [self]
            while stack:
                c = stack.pop(0)
                if c not in seen:
                    seen.append(c)
                    stack.extend(c.interfaces)
            yield from seen
            return
        c = self
        while c is not None:
            yield c
            c = c.super

    def all_events(self):
        out = []
        for c in reversed(list(self.chain())):
            out.extend(c.events)
        return out

    def find_event(self, name):
        for c in self.chain():
            for e in c.events:
                if e.name.lower() == name.lower():
                    return e
        return None

    def is_exception(self):
        return any(c.name.lower() == "runtimeexception" for c in self.chain())


class ModuleInfo(Scope):
    plugin = False  # declared by a plugin (declarations.py): its calling convention

    def __init__(self, name, decl=None, builtin=False):
        super().__init__(name)
        self.decl = decl
        self.builtin = builtin
        self.cname = "M_" + name if name else "Global"


def tname(t):
    return t.name if t is not None else "(no value)"


class Program:
    """All declarations of the program."""

    def __init__(self, files, diags, builtins):
        self.files = files
        self.diags = diags
        self.builtins = builtins
        self.classes = {}         # lower name -> ClassInfo
        self.modules = {}
        self.globals = ModuleInfo("")
        self.functions = {}       # built-in global functions: lower name -> [dict]
        self.method_forms = {}    # built-in functions' own method forms (StringExtendsInStr)
        self.user_classes = []
        self.user_modules = []
        self.routines = []        # (MethodInfo, Routine decl) to check and generate
        self.app_class = None
        self.main = None
        self.strings = {}
        self._load_builtins()
        self._collect()

    # ---- built-ins ------------------------------------------------------

    def _load_builtins(self):
        from .cgen import sdk_prototypes, C_OF_SDK
        protos = sdk_prototypes()
        b = self.builtins

        def result(row, entry):
            r = self._btype(row.get("result"))
            if r is VOID and entry in protos:
                # the tables give no result type for Variant results: the
                # SDK's prototype tells what comes back
                r = C_OF_SDK.get(protos[entry].replace(" *", " *").strip(), VOID)
            return r

        def method(row, owner, shared):
            mi = MethodInfo(row.get("name", "Constructor"), owner, self._bparams(row.get("params", [])),
                            result(row, row["entry"]), shared=shared)
            mi.entry = row["entry"]
            mi.assigner = row.get("assigner")
            mi.raw = row
            mi.plugin = bool(row.get("plugin"))
            return mi

        def prop(row, owner, shared):
            pi = PropInfo(row["name"], self._btype(row["type"]), owner, shared=shared)
            pi.builtin = True
            pi.getter = row.get("getter")
            pi.setter = row.get("setter")
            pi.offset = row.get("offset", 0) or 0
            pi.getter_c_params = row.get("getter_c_params", 2)
            pi.setter_c_params = row.get("setter_c_params", 3)
            # a plugin's accessors take (object) and (object, value): no offset
            pi.plugin = bool(row.get("plugin"))
            return pi

        for name, c in b.get("classes", {}).items():
            ci = ClassInfo(name, builtin=True, is_interface=c.get("interface", False))
            ci.size = c.get("size", 24) or 24
            ci.raw = c
            ci.plugin = bool(c.get("plugin"))
            if ci.plugin:
                ci.size = c.get("size")  # None: the declarations do not give it
            self.classes[name.lower()] = ci
        for name, ci in list(self.classes.items()):
            c = ci.raw
            if c.get("super"):
                ci.super = self.classes.get(c["super"].lower())
            for i in c.get("interfaces", []):
                x = self.classes.get(i.lower())
                if x is not None:
                    ci.interfaces.append(x)
            for m in c.get("methods", []):
                mi = method(m, ci, m.get("shared", False))
                ci.methods.setdefault(m["name"].lower(), []).append(mi)
            for p in c.get("properties", []):
                if p.get("getter") is None and p.get("setter") is None:
                    continue
                ci.props[p["name"].lower()] = prop(p, ci, p.get("shared", False))
            for e in c.get("events", []):
                ci.events.append(EventInfo(e["name"], self._bparams(e.get("params", [])),
                                           self._btype(e.get("result")), e["slot"], ci))
            for k in c.get("constructors", []):
                mi = method(k, ci, False)
                mi.kind = "ctor"
                mi.result = VOID
                ci.ctors.append(mi)
        for name, m in b.get("modules", {}).items():
            mi = ModuleInfo(name, builtin=True)
            mi.object_fn = m.get("object")
            mi.plugin = bool(m.get("plugin"))
            for f in m.get("methods", []):
                x = method(f, mi, False)
                mi.methods.setdefault(f["name"].lower(), []).append(x)
            for p in m.get("properties", []):
                if p.get("getter") is None and p.get("setter") is None:
                    continue
                mi.props[p["name"].lower()] = prop(p, mi, False)
            self.modules[name.lower()] = mi
        for name, overloads in b.get("functions", {}).items():
            lst = []
            for f in overloads:
                if f.get("extends"):
                    # the method form: s.InStr(start, find)
                    x = method(f, None, True)
                    x.name = name
                    self.method_forms[name.lower()] = x
                    continue
                x = method(f, None, True)
                x.name = name
                lst.append(x)
            self.functions[name.lower()] = lst

    def _btype(self, s):
        if not s:
            return VOID
        rank = 0
        while s.endswith("()"):
            s = s[:-2]
            rank += 1
        t = T.SCALARS.get(s.lower())
        if t is None:
            ci = self.classes.get(s.lower())
            t = ci.type if ci else OBJECT
        return ArrayType(t, rank) if rank else t

    def _bparams(self, ps):
        out = []
        for p in ps:
            # the text encoding of a stream or string call may be left out (nil: the default one)
            x = ParamInfo(p["name"], self._btype(p["type"]), byref=p.get("byref", False),
                          optional=p.get("optional", False) or "default" in p or p["name"].lower() == "encoding")
            x.bdefault = p.get("default")
            out.append(x)
        return out

    # ---- declarations ---------------------------------------------------

    def error(self, pos, msg):
        self.diags.error(pos, msg)

    def _collect(self):
        decls = []
        for f in self.files:
            for d in f.decls:
                decls.append((d, None))
        # classes and modules first, so that types resolve in any order
        for d, mod in decls:
            self._declare(d, None)
        for ci in self.user_classes:
            self._resolve_supers(ci)
        for ci in self.user_classes:
            self._members_class(ci)
        for mi in self.user_modules:
            self._members_module(mi)
        self._members_module(self.globals)
        for ci in self.user_classes:
            self._layout(ci)
        self._find_entry()

    def _declare(self, d, module):
        if isinstance(d, S.ClassDecl):
            key = d.name.lower()
            if key in self.classes and not self.classes[key].builtin:
                self.error(d.pos, "'%s' is already declared" % d.name)
                return
            ci = ClassInfo(d.name, decl=d, is_interface=d.is_interface)
            ci.module = module
            self.classes[key] = ci
            self.user_classes.append(ci)
            if module is not None:
                module.classes[key] = ci
        elif isinstance(d, S.ModuleDecl):
            key = d.name.lower()
            if key in self.modules and not self.modules[key].builtin:
                self.error(d.pos, "'%s' is already declared" % d.name)
                return
            mi = ModuleInfo(d.name, decl=d)
            self.modules[key] = mi
            self.user_modules.append(mi)
            for m in d.members:
                if isinstance(m, S.ClassDecl):
                    self._declare(m, mi)
        else:
            if not hasattr(self.globals, "decls"):
                self.globals.decls = []
            self.globals.decls.append(d)

    def _resolve_supers(self, ci):
        d = ci.decl
        if d.super is not None:
            base = self.classes.get(d.super.name.split(".")[-1].lower())
            if base is None:
                self.error(d.super.pos, "'%s' is not declared" % d.super.name)
            elif base.is_interface:
                self.error(d.super.pos, "a class cannot inherit interface %s: use Implements" % base.name)
            else:
                ci.super = base
        for r in d.implements:
            iface = self.classes.get(r.name.split(".")[-1].lower())
            if iface is None:
                self.error(r.pos, "'%s' is not declared" % r.name)
            elif not iface.is_interface:
                self.error(r.pos, "%s is not an interface" % iface.name)
            else:
                ci.interfaces.append(iface)
        # cycles
        seen = set()
        c = ci
        while c is not None:
            if id(c) in seen:
                self.error(d.pos, "class %s inherits from itself" % ci.name)
                ci.super = None
                break
            seen.add(id(c))
            c = c.super

    def resolve_type(self, ref, report=True):
        if ref is None:
            return VARIANT
        name = ref.name.split(".")[-1]
        t = T.SCALARS.get(name.lower())
        if t is None:
            ci = self.classes.get(name.lower())
            if ci is None:
                if report:
                    self.error(ref.pos, undeclared(ref.name, UNKNOWN_CLASS_HINT))
                # what is declared with it is Variant from here on, and its
                # uses say nothing more (failed_type)
                ref.unresolved = True
                t = VARIANT
            else:
                t = ci.type
                # a tree checked again (an editor's) may have failed before
                ref.unresolved = False
        if ref.array_rank:
            t = ArrayType(t, ref.array_rank)
        return t

    def _params(self, ps):
        out = []
        for p in ps:
            ty = self.resolve_type(p.type)
            if p.paramarray and not isinstance(ty, ArrayType):
                ty = ArrayType(ty, 1)
            out.append(ParamInfo(p.name, ty, byref=p.byref, optional=p.optional, default=p.default,
                                 assigns=p.assigns, paramarray=p.paramarray,
                                 extends=getattr(p, "extends", False)))
        return out

    def _routine(self, r, owner, shared):
        kind = "method"
        lname = r.name.lower()
        if isinstance(owner, ClassInfo) and lname == "constructor":
            kind = "ctor"
        elif isinstance(owner, ClassInfo) and lname == "destructor":
            kind = "dtor"
        result = self.resolve_type(r.result) if r.result is not None else VOID
        if r.kind == "function" and r.result is None:
            result = VARIANT
        m = MethodInfo(r.name, owner, self._params(r.params), result, shared=shared, decl=r, kind=kind)
        m.access = r.access
        m.type_error = failed_type(r.result)
        if m.params and m.params[0].extends and isinstance(owner, ClassInfo):
            self.error(r.params[0].pos, "an Extends parameter belongs to a module or global method, "
                                        "not to a method of class %s" % owner.name)
        return m

    def _add_common(self, scope, m, shared_default):
        """Fields, constants and computed properties of a class or module."""
        if isinstance(m, S.FieldDecl):
            ty = self.resolve_type(m.type)
            if m.bounds and not isinstance(ty, ArrayType):
                ty = ArrayType(ty, len(m.bounds))
            f = FieldInfo(m.name, ty, scope, shared=m.shared or shared_default, decl=m)
            f.access = m.access
            f.type_error = failed_type(m.type)
            self._check_dup(scope, m.name, m.pos)
            scope.fields[m.name.lower()] = f
            return True
        if isinstance(m, S.ConstDecl):
            self._check_dup(scope, m.name, m.pos)
            c = ConstInfo(m.name, self.resolve_type(m.type) if m.type else None, None, decl=m)
            c.access = m.access
            c.owner = scope
            scope.consts[m.name.lower()] = c
            return True
        if isinstance(m, S.ComputedProperty):
            self._check_dup(scope, m.name, m.pos)
            p = PropInfo(m.name, self.resolve_type(m.type), scope, shared=m.shared or shared_default)
            p.access = m.access
            p.type_error = failed_type(m.type)
            if m.getter is not None:
                g = MethodInfo(m.name, scope, [], p.ty, shared=p.shared, decl=m.getter, kind="get")
                g.read_only = m.setter is None
                p.getter = g
                self.routines.append(g)
            if m.setter is not None:
                ps = self._params(m.setter.params)
                if len(ps) != 1:
                    self.error(m.setter.pos, "Set of property %s takes one parameter" % m.name)
                    ps = [ParamInfo("value", p.ty)]
                s = MethodInfo(m.name, scope, ps, VOID, shared=p.shared, decl=m.setter, kind="set")
                p.setter = s
                self.routines.append(s)
            scope.props[m.name.lower()] = p
            return True
        return False

    def _check_dup(self, scope, name, pos):
        k = name.lower()
        if k in scope.fields or k in scope.props or k in scope.consts:
            self.error(pos, "'%s' is already declared in %s" % (name, scope.name or "the program"))

    def _members_class(self, ci):
        for m in ci.decl.members:
            if self._add_common(ci, m, False):
                continue
            if isinstance(m, S.Routine):
                mi = self._routine(m, ci, m.shared)
                if ci.is_interface:
                    mi.kind = "iface"
                    ci.methods.setdefault(m.name.lower(), []).append(mi)
                    continue
                if mi.kind == "ctor":
                    ci.ctors.append(mi)
                elif mi.kind == "dtor":
                    ci.dtor = mi
                elif m.handles:
                    mi.kind = "handler"
                    ci.handlers.append(mi)
                else:
                    ci.methods.setdefault(m.name.lower(), []).append(mi)
                self.routines.append(mi)
            elif isinstance(m, S.EventDecl):
                ev = EventInfo(m.name, self._params(m.params),
                               self.resolve_type(m.result) if m.result else VOID, None, ci)
                ci.events.append(ev)
            elif isinstance(m, S.ClassDecl):
                pass

    def _members_module(self, mi):
        members = mi.decl.members if mi.decl is not None else getattr(mi, "decls", [])
        for m in members:
            if self._add_common(mi, m, True):
                continue
            if isinstance(m, S.Routine):
                x = self._routine(m, mi, True)
                mi.methods.setdefault(m.name.lower(), []).append(x)
                self.routines.append(x)
            elif isinstance(m, (S.ClassDecl, S.ModuleDecl)):
                if mi is self.globals:
                    pass
            else:
                self.error(m.pos, "this declaration is not allowed in a module")

    def _layout(self, ci):
        """Event slots, vtable slots, overrides; parents first."""
        if ci.laid_out:
            return
        ci.laid_out = True
        if ci.super is not None and not ci.super.builtin:
            self._layout(ci.super)
        base_events = len(ci.super.all_events()) if ci.super is not None else 0
        for i, e in enumerate(ci.events):
            e.slot = base_events + i
        ci.vtable = list(ci.super.vtable) if ci.super is not None and not ci.super.builtin else []
        # the first slot of each name and signature: a class of thousands of methods stays linear
        slots = {}
        for i, old in enumerate(ci.vtable):
            slots.setdefault((old.name.lower(), old.sig_key()), i)
        for lst in ci.methods.values():
            for m in lst:
                if m.shared or ci.is_interface:
                    continue
                key = (m.name.lower(), m.sig_key())
                slot = slots.get(key)
                if slot is None:
                    m.vslot = len(ci.vtable)
                    slots[key] = m.vslot
                    ci.vtable.append(m)
                else:
                    old = ci.vtable[slot]
                    if not T.same(old.result, m.result):
                        self.error(m.decl.pos, "%s overrides %s.%s with a different result type" % (
                            m.name, old.owner.name, old.name))
                    m.vslot = slot
                    m.overrides = old
                    ci.vtable[slot] = m
        if ci.is_interface:
            i = 0
            for lst in ci.methods.values():
                for m in lst:
                    m.iface_index = i
                    i += 1
        for h in ci.handlers:
            ev = ci.super.find_event(h.decl.handles) if ci.super is not None else None
            if ev is None:
                self.error(h.decl.pos, "'%s' is not an event of the superclass of %s" % (h.decl.handles, ci.name))
                continue
            h.handles = ev
            if len(h.params) != len(ev.params):
                self.error(h.decl.pos, "handler %s of event %s: expected %d parameters, got %d" % (
                    h.name, ev.name, len(ev.params), len(h.params)))
        # interfaces: every method present
        for iface in ([] if ci.is_interface else ci.interfaces):
            for x in iface.chain():
                for lst in x.methods.values():
                    for im in lst:
                        if self.find_impl(ci, im) is None:
                            self.error(ci.decl.pos, "class %s does not implement %s.%s" % (ci.name, x.name, im.name))

    def find_impl(self, ci, im):
        for c in ci.chain():
            for m in c.methods.get(im.name.lower(), []):
                if not m.shared and m.sig_key() == im.sig_key():
                    return m
        return None

    def _find_entry(self):
        app = self.classes.get("consoleapplication")
        for ci in self.user_classes:
            if app is not None and ci is not app and T.is_subclass(ci, app):
                if self.app_class is not None:
                    self.error(ci.decl.pos, "more than one class inherits ConsoleApplication")
                self.app_class = ci
        if self.app_class is None:
            for scope in [self.globals] + self.user_modules:
                for m in scope.methods.get("main", []):
                    self.main = m
        if self.app_class is None and self.main is None:
            pos = self.files[0].decls[0].pos if self.files and self.files[0].decls else S.Pos(
                self.files[0].path if self.files else "<input>", 1, 1)
            self.error(pos, "the program has no entry: a class that inherits ConsoleApplication or a Sub Main")


def const_value(e):
    if isinstance(e, (S.IntLit, S.FloatLit, S.StrLit, S.BoolLit, S.ColorLit)):
        return e.value
    return None


ARITH = {"+", "-", "*", "/", "\\", "Mod", "^"}
COMPARE = {"=", "<>", "<", "<=", ">", ">="}
LOGIC = {"And", "Or", "Xor"}

# Functions the compiler implements itself (or maps specially): name -> handler name in Checker.
INTRINSICS = {"ubound", "lbound", "str", "abs", "min", "max", "sqrt", "floor", "ceil", "round", "sin", "cos",
              "tan", "atan", "exp", "log", "int", "fix", "pow", "sign", "cint", "microseconds", "ticks", "input",
              "doevents", "hex", "oct", "bin", "vartype", "isnumeric", "stdout", "stderr", "stdin",
              "convertencoding", "defineencoding", "temporaryfolder", "chr"}


class Checker:
    def __init__(self, program):
        self.p = program
        self.diags = program.diags

    def error(self, pos, msg):
        self.diags.error(pos, msg)

    # ---- routines --------------------------------------------------------

    def check(self):
        for c in self.p.user_classes:
            self._check_plugin_base(c)
        for c in self.p.user_classes:
            if c.decl is None:
                continue
            for m in c.decl.members:
                if isinstance(m, S.FieldDecl) and (m.init is not None or m.bounds):
                    self._check_field_init(c, m)
        for mod in [self.p.globals] + self.p.user_modules:
            for f in mod.fields.values():
                if f.decl.init is not None or f.decl.bounds:
                    self._check_field_init(mod, f.decl)
            for c in mod.consts.values():
                self.const_type(c)
        for c in self.p.user_classes:
            for k in c.consts.values():
                self.const_type(k)
        for m in self.p.routines:
            self.check_routine(m)

    def _check_plugin_base(self, c):
        """Fields of a class that inherits a plugin class go after the
        plugin's data, whose size only the declarations can give."""
        if c.decl is None or c.is_interface:
            return
        root = next((x for x in c.chain() if x.builtin), None)
        if root is None or not root.plugin or root.size is not None:
            return
        for x in c.chain():
            if x.builtin:
                break
            for f in x.fields.values():
                if not f.shared and x is c:
                    self.error(f.decl.pos, "class %s has fields, but the declarations of plugin class %s do not "
                               "give its size ('data_size')" % (c.name, root.name))
                    return

    def const_type(self, c):
        if c.ty is not None and c.value is not None or getattr(c, "checking", False):
            return
        # may be reached from inside a routine being checked: keep its state
        saved = (self.method, self.owner, self.shared_ctx, self.scopes, self.loops, self.locals,
                 self.try_depth, self.pos) if hasattr(self, "scopes") else None
        c.checking = True
        try:
            self._const_type(c)
        finally:
            c.checking = False
            if saved is not None:
                (self.method, self.owner, self.shared_ctx, self.scopes, self.loops, self.locals,
                 self.try_depth, self.pos) = saved

    def _const_type(self, c):
        self.begin(None, c.decl.pos)
        self.owner = c.owner if hasattr(c, "owner") else None
        ty = self.expr(c.decl.value)
        if c.ty is None:
            c.ty = ty
        elif not T.convertible(ty, c.ty):
            self.error(c.decl.value.pos, "type mismatch: cannot assign %s to %s" % (tname(ty), tname(c.ty)))
        c.value = fold(c.decl.value)
        if c.value is None:
            self.error(c.decl.value.pos, "the value of constant %s is not a constant" % c.name)

    def _check_field_init(self, owner, decl):
        self.begin(None, decl.pos)
        self.owner = owner
        self.shared_ctx = not isinstance(owner, ClassInfo)
        f = owner.fields[decl.name.lower()]
        self.shared_ctx = f.shared or not isinstance(owner, ClassInfo)
        for b in decl.bounds:
            self.want(b, INTEGER)
        if decl.init is not None:
            self.want(decl.init, f.ty)

    def begin(self, method, pos):
        self.method = method
        self.owner = method.owner if method is not None else None
        self.shared_ctx = method.shared if method is not None else True
        self.scopes = [{}]
        self.loops = []
        self.locals = []
        self.try_depth = 0
        self.pos = pos
        self.ctor_call = None

    def check_routine(self, m):
        r = m.decl
        self.begin(m, r.pos)
        r.sem_params = []
        for p, decl in zip(m.params, r.params):
            v = Var(p.name, p.ty, "p_" + p.name.lower(), "byref" if p.byref else "param", pos=decl.pos)
            v.pinfo = p
            v.type_error = failed_type(decl.type)
            if p.name.lower() in self.scopes[0]:
                self.error(decl.pos, "'%s' is already declared" % p.name)
            self.scopes[0][p.name.lower()] = v
            r.sem_params.append(v)
            if p.default is not None:
                self.want(p.default, p.ty)
        r.sem_locals = self.locals
        self.ctor_call = None
        if m.kind == "ctor" and isinstance(m.owner, ClassInfo) and m.decl is not None:
            self.ctor_call = chained_ctor_call(r.body)
            if self.ctor_call is None:
                self.implicit_super_ctor(m, r)
        self.block(r.body)
        if m.result is not VOID and r.kind in ("function", "get") and not ends_with_return(r.body):
            r.sem_fallthrough = True

    def implicit_super_ctor(self, m, r):
        """A constructor that calls no other first constructs its
        superclass with the superclass's constructor without arguments."""
        ci = m.owner
        if ci.super is None:
            return
        for c in ci.super.chain():
            if not c.ctors:
                continue
            for k in c.ctors:
                if all(p.optional or p.paramarray for p in k.params):
                    r.sem_super_ctor = k
                    return
            self.error(r.pos, "the constructor of %s must call Super.Constructor(...) first: %s has no "
                              "constructor without arguments" % (ci.name, c.name))
            return

    def chained_ctor(self, e, ci, args):
        """`Super.Constructor(args)` (ci: the superclass) or
        `Me.Constructor(args)` (ci: this class), e the Member node."""
        if getattr(self, "ctor_call", None) is not e:
            who = "Super" if isinstance(e.target, S.Super) else "Me"
            self.error(e.pos, "%s.Constructor can only be the first statement of a constructor" % who)
            for a in args:
                if a is not None:
                    self.expr(a)
            e.sem = None
            return VOID
        for c in ci.chain():
            if c.ctors:
                m = self.pick(c.ctors, args, e.pos, "Constructor")
                if m is None:
                    e.sem = None
                    return VOID
                if m is self.method:
                    self.error(e.pos, "a constructor cannot call itself")
                    e.sem = None
                    return VOID
                if isinstance(e.target, S.Me):
                    # constructors that reach each other through Me.Constructor
                    # would recurse until the stack runs out
                    self.method.me_ctor = m
                    seen, k = set(), m
                    while k is not None and id(k) not in seen:
                        seen.add(id(k))
                        if k is self.method:
                            self.error(e.pos, "the constructors of %s call each other in a cycle "
                                              "through Me.Constructor" % ci.name)
                            e.sem = None
                            return VOID
                        k = getattr(k, "me_ctor", None)
                e.sem = ("ctorcall", m)
                return VOID
        if args:
            self.error(e.pos, "wrong number of arguments for Constructor: expected 0, got %d" % len(args))
        e.sem = ("nop",)
        return VOID

    def block(self, stmts):
        self.scopes.append({})
        for s in stmts:
            self.stmt(s)
        self.scopes.pop()

    def new_local(self, name, ty, pos):
        k = name.lower()
        if k in self.scopes[-1]:
            self.error(pos, "'%s' is already declared" % name)
        n = sum(1 for v in self.locals if v.name.lower() == k)
        cname = "v_" + k + ("_%d" % n if n else "")
        v = Var(name, ty, cname, pos=pos)
        self.scopes[-1][k] = v
        self.locals.append(v)
        return v

    # ---- statements ------------------------------------------------------

    def stmt(self, s):
        fn = getattr(self, "s_" + type(s).__name__, None)
        if fn is None:
            self.error(s.pos, "this statement is not supported here")
            return
        fn(s)

    def s_Dim(self, s):
        s.sem_vars = []
        for d in s.vars:
            if d.type is None and d.init is None and not d.is_new:
                self.error(d.pos, "Dim %s needs a type or an initial value" % d.name)
                ty = VARIANT
            elif d.type is None:
                ty = self.expr(d.init)
                if ty is NIL or ty is VOID:
                    self.error(d.init.pos, "cannot infer the type of %s from %s" % (d.name, tname(ty)))
                    ty = VARIANT
            else:
                ty = self.p.resolve_type(d.type)
                if d.bounds and not isinstance(ty, ArrayType):
                    ty = ArrayType(ty, len(d.bounds))
                if d.init is not None:
                    self.want(d.init, ty)
            for b in d.bounds:
                self.want(b, INTEGER)
            if d.is_new:
                if not isinstance(ty, ClassType):
                    if not failed_type(d.type):
                        self.error(d.pos, "New needs a class, not %s" % tname(ty))
                else:
                    d.sem_ctor = self.pick_ctor(ty.info, d.new_args, d.pos)
            v = self.new_local(d.name, ty, d.pos)
            v.type_error = failed_type(d.type)
            s.sem_vars.append((v, d))

    def s_ConstStmt(self, s):
        c = ConstInfo(s.name, self.p.resolve_type(s.type) if s.type else None, None,
                      decl=S.ConstDecl(s.pos, s.name, s.type, s.value))
        ty = self.expr(s.value)
        if c.ty is None:
            c.ty = ty
        elif not T.convertible(ty, c.ty):
            self.error(s.value.pos, "type mismatch: cannot assign %s to %s" % (tname(ty), tname(c.ty)))
        c.value = fold(s.value)
        if c.value is None:
            self.error(s.value.pos, "the value of constant %s is not a constant" % s.name)
        self.scopes[-1][s.name.lower()] = c

    def s_ReDim(self, s):
        t = self.expr(s.target)
        if not isinstance(t, ArrayType):
            self.error(s.pos, "ReDim needs an array, not %s" % tname(t))
        elif len(s.bounds) != t.rank:
            self.error(s.pos, "ReDim of a %d-dimensional array needs %d bounds, got %d" % (
                t.rank, t.rank, len(s.bounds)))
        for b in s.bounds:
            self.want(b, INTEGER)

    def s_Assign(self, s):
        if self.assigns_own_name(s):
            return
        t = self.lvalue(s.target)
        if s.op == "=":
            if t is not None:
                self.want(s.value, t)
            else:
                self.expr(s.value)
            return
        vt = self.expr(s.value)
        if t is None:
            return
        sem = getattr(s.target, "sem", None)
        if sem is not None and sem[0] == "assigner" and not sem[1].assigner:
            # obj.M(k) += v reads through the Function M(k) beside the Assigns one
            m = sem[1]
            getter = None
            for g in lookup_methods(m.owner, m.name):
                if not (g.params and g.params[-1].assigns) and g.sig_key() == m.sig_key()[:-1] \
                        and T.same(g.result, m.params[-1].ty):
                    getter = g
            if getter is None:
                self.error(s.pos, "%s has no Function %s to read for %s" % (m.name, m.name, s.op))
                return
            s.target.sem_getter = getter
        if s.op == "&=":
            # v &= x is v = v & x: a Variant takes the joined String as well
            if t is not STRING and t is not VARIANT:
                self.error(s.pos, "&= needs a String or Variant target, not %s" % tname(t))
            elif not joins_as_text(vt):
                self.error(s.value.pos, "type mismatch: cannot append %s to a String" % tname(vt))
            return
        op = s.op[:-1]
        if t is STRING and op == "+":
            if vt is not STRING and vt is not VARIANT:
                self.error(s.value.pos, "type mismatch: cannot add %s to a String" % tname(vt))
            return
        if not (t.is_numeric or t is VARIANT) or not (vt.is_numeric or vt is VARIANT):
            self.error(s.pos, "operator %s cannot be applied to %s and %s" % (s.op, tname(t), tname(vt)))

    def assigns_own_name(self, s):
        """`Twice = n * 2` inside Function Twice (or `Size = mSize` in the
        Get block of a property without Set): the old way of setting a
        result, which this language does not have.  The value is not
        checked: its own uses of the name (`Total = Total + i`) would only
        add errors about the same habit."""
        e, m = s.target, self.method
        if not isinstance(e, S.Name) or m is None or m.result is VOID:
            return False
        if not (m.kind == "method" or m.kind == "get" and getattr(m, "read_only", False)):
            return False
        if e.name.lower() != m.name.lower() or self.lookup_var(e.name) is not None:
            return False
        if m.kind == "get":
            self.error(e.pos, "%s is the name of this property, not a variable: a Get block gives its "
                              "value with Return (Return value)" % m.name)
        else:
            self.error(e.pos, "%s is the name of this function, not a variable: a function gives its "
                              "result with Return (Return value)" % m.name)
        return True

    def lvalue(self, e):
        """Checks an assignment target; its type or None."""
        if isinstance(e, S.Call) and not isinstance(e.callee, (S.Name, S.Member)):
            pass
        # a method with an Assigns parameter or a built-in assigner: obj.Value(k) = v
        if isinstance(e, S.Call):
            callee_t = self.try_assigner(e)
            if callee_t is not None:
                return callee_t
        t = self.expr(e, want_value=True, as_target=True)
        sem = getattr(e, "sem", None)
        if sem is None:
            return None
        k = sem[0]
        if k in ("local", "field", "sfield", "index", "setprop"):
            if k == "local" and isinstance(sem[1], ConstInfo):
                self.error(e.pos, "cannot assign to constant %s" % sem[1].name)
                return None
            if k == "local":
                sem[1].assigned = True
            return t
        if k == "prop":
            p = sem[1]
            if (p.builtin and not p.setter) or (not p.builtin and p.setter is None):
                self.error(e.pos, "property %s is read-only" % p.name)
                return None
            e.sem = ("setprop",) + sem[1:]
            return t
        if k == "const":
            self.error(e.pos, "cannot assign to constant %s" % sem[1].name)
            return None
        self.error(e.pos, "cannot assign to this expression")
        return None

    def try_assigner(self, e):
        """`target.M(args) = v` where M has an Assigns parameter or a built-in assigner."""
        callee = e.callee
        if isinstance(callee, S.Member):
            tt = self.expr(callee.target)
            info = scope_of(tt, getattr(callee.target, "sem", None))
            if info is None:
                return None
            ms = lookup_methods(info, callee.name)
        elif isinstance(callee, S.Name):
            if self.lookup_var(callee.name) is not None:
                return None
            info = self.owner
            ms = lookup_methods(info, callee.name) if info is not None else []
            if not ms:
                return None
        else:
            return None
        cands = [m for m in ms if (m.assigner or (m.params and m.params[-1].assigns))]
        if not cands:
            return None
        m = cands[0]
        if m.assigner:
            ps = m.params
            vt = m.result
        else:
            ps = m.params[:-1]
            vt = m.params[-1].ty
        self.check_args(m, ps, e.args, e.pos)
        e.sem = ("assigner", m, callee.target if isinstance(callee, S.Member) else None)
        e.ty = vt
        return vt

    def s_ExprStmt(self, s):
        e = s.expr
        if isinstance(e, (S.Name, S.Member)):
            t = self.expr(e, want_value=False)
        elif isinstance(e, S.Call):
            t = self.expr(e, want_value=False)
        else:
            self.expr(e)
            self.error(s.pos, "this expression is not a statement")
            return
        sem = getattr(e, "sem", None)
        if sem is not None and sem[0] not in ("call", "vcall", "icall", "supercall", "bcall", "intrinsic",
                                               "arraymethod", "raiseevent", "ctorcall"):
            self.error(s.pos, "this expression is not a statement")

    def cond(self, e):
        t = self.expr(e)
        if t is not BOOLEAN and t is not VARIANT:
            self.error(e.pos, "type mismatch: a condition must be Boolean, not %s" % tname(t))

    def s_If(self, s):
        if isinstance(s.orelse, S.Stmt):
            s.orelse = [s.orelse]   # the one-line form's Else
        for c, body in s.arms:
            self.cond(c)
            self.block(body)
        if s.orelse is not None:
            self.block(s.orelse)

    def s_Select(self, s):
        t = self.expr(s.subject)
        if not (t.is_numeric or t in (STRING, BOOLEAN, COLOR, VARIANT)):
            self.error(s.subject.pos, "Select Case needs a number or a String, not %s" % tname(t))
        s.sem_ty = t
        self.loops.append(("select", s))
        for c in s.cases:
            for test in c.tests:
                if isinstance(test, S.CaseValue):
                    self.want(test.value, t, "compare")
                elif isinstance(test, S.CaseRange):
                    self.want(test.low, t, "compare")
                    self.want(test.high, t, "compare")
                else:
                    self.want(test.value, t, "compare")
            self.block(c.body)
        self.loops.pop()

    def s_For(self, s):
        v = self.lookup_var(s.var)
        self.scopes.append({})
        if s.var_type is not None:
            ty = self.p.resolve_type(s.var_type)
            v = self.new_local(s.var, ty, s.pos)
            v.type_error = failed_type(s.var_type)
        elif v is None or not isinstance(v, Var):
            if v is None:
                ty = self.expr(s.start)
                if not ty.is_numeric:
                    ty = INTEGER
                v = self.new_local(s.var, ty, s.pos)
            else:
                self.error(s.pos, "'%s' is not a variable" % s.var)
                v = self.new_local(s.var, INTEGER, s.pos)
        v.assigned = True
        if not v.ty.is_numeric and not getattr(v, "type_error", False):
            self.error(s.pos, "the For variable must be a number, not %s" % tname(v.ty))
        s.sem_var = v
        self.want(s.start, v.ty)
        self.want(s.end, v.ty)
        if s.step is not None:
            self.want(s.step, v.ty)
        self.loops.append(("for", s))
        self.block(s.body)
        self.loops.pop()
        self.scopes.pop()

    def s_ForEach(self, s):
        ct = self.expr(s.collection)
        self.scopes.append({})
        elem = VARIANT
        coll = self.p.classes.get("collection")
        if isinstance(ct, ArrayType):
            if ct.rank != 1:
                self.error(s.collection.pos, "For Each needs a one-dimensional array")
            elem = ct.elem
            s.sem_kind = "array"
        elif isinstance(ct, ClassType) and coll is not None and T.is_subclass(ct.info, coll):
            elem = VARIANT
            s.sem_kind = "collection"
        else:
            self.error(s.collection.pos, "For Each needs an array or a Collection, not %s" % tname(ct))
            s.sem_kind = "array"
        if s.var_type is not None:
            ty = self.p.resolve_type(s.var_type)
            if not T.convertible(elem, ty) and not (isinstance(ty, ClassType) and elem in (OBJECT, VARIANT)):
                self.error(s.pos, "type mismatch: cannot assign %s to %s" % (tname(elem), tname(ty)))
            v = self.new_local(s.var, ty, s.pos)
        else:
            v = self.lookup_var(s.var)
            if not isinstance(v, Var):
                v = self.new_local(s.var, elem, s.pos)
        v.assigned = True
        s.sem_var = v
        s.sem_elem = elem
        self.loops.append(("for", s))
        self.block(s.body)
        self.loops.pop()
        self.scopes.pop()

    def s_While(self, s):
        self.cond(s.cond)
        self.loops.append(("while", s))
        self.block(s.body)
        self.loops.pop()

    def s_DoLoop(self, s):
        if s.pre:
            self.cond(s.pre[1])
        self.loops.append(("do", s))
        self.block(s.body)
        self.loops.pop()
        if s.post:
            self.cond(s.post[1])

    def _find_loop(self, s, kind, what):
        for k, node in reversed(self.loops):
            if k == "select" and (kind or "").lower() != "select":
                continue
            if kind is None or k == kind.lower():
                s.sem_loop = node
                return
        self.error(s.pos, "%s %s outside a matching loop" % (what, kind or ""))

    def s_Exit(self, s):
        k = (s.kind or "").lower()
        if k in ("sub", "function", "property"):
            if self.method is None:
                return
            if k == "function" and self.method.result is VOID:
                self.error(s.pos, "Exit Function in a Sub")
            s.sem_loop = None
            return
        self._find_loop(s, s.kind, "Exit")

    def s_Continue(self, s):
        self._find_loop(s, s.kind, "Continue")

    def s_Return(self, s):
        m = self.method
        if m is None:
            return
        if s.value is None:
            if m.result is not VOID:
                self.error(s.pos, "Return without a value in a Function")
            return
        if m.result is VOID:
            self.expr(s.value)
            self.error(s.pos, "Return with a value in a Sub")
            return
        self.want(s.value, m.result)

    def s_Try(self, s):
        self.try_depth += 1
        self.block(s.body)
        self.try_depth -= 1
        rex = self.p.classes.get("runtimeexception")
        s.sem_catches = []
        for c in s.catches:
            self.scopes.append({})
            info = rex
            if c.type is not None:
                t = self.p.resolve_type(c.type)
                if failed_type(c.type):
                    pass
                elif not isinstance(t, ClassType) or not t.info.is_exception():
                    self.error(c.type.pos, "Catch needs an exception class, not %s" % tname(t))
                else:
                    info = t.info
            v = None
            if c.var:
                v = self.new_local(c.var, info.type if info else OBJECT, c.pos)
            s.sem_catches.append((info, v, c.type is not None))
            self.block(c.body)
            self.scopes.pop()
        if s.finally_body is not None:
            self.block(s.finally_body)

    def s_Raise(self, s):
        t = self.expr(s.value)
        if not (isinstance(t, ClassType) and t.info.is_exception()) and t is not OBJECT:
            self.error(s.value.pos, "Raise needs an exception object, not %s" % tname(t))

    def s_RaiseEvent(self, s):
        ev = self.raised_event(s)
        if ev is not None:
            s.sem_event = ev

    def raised_event(self, s):
        ci = self.owner if isinstance(self.owner, ClassInfo) else None
        ev = ci.find_event(s.name) if ci is not None else None
        if ev is None or ev.owner.builtin:
            self.error(s.pos, "'%s' is not an event of %s" % (s.name, ci.name if ci else "this module"))
            for a in s.args:
                self.expr(a)
            return None
        if self.shared_ctx:
            self.error(s.pos, "RaiseEvent in a Shared method")
        self.check_args(ev, ev.params, s.args, s.pos)
        return ev

    def e_RaiseEventExpr(self, e):
        ev = self.raised_event(e)
        if ev is None:
            e.sem = None
            return VARIANT
        if ev.result is VOID:
            self.error(e.pos, "event %s has no result (declare it Event %s(...) As Type)" % (ev.name, ev.name))
            e.sem = None
            return VARIANT
        # the handler's result, or the type's default when there is no handler
        e.sem = ("raiseevent", ev)
        return ev.result

    def s_Print(self, s):
        for v in s.values:
            t = self.expr(v)
            if t is VOID:
                self.error(v.pos, "this expression has no value to print")
            elif isinstance(t, (ClassType, ArrayType)) or t is OBJECT:
                self.error(v.pos, "cannot print %s" % tname(t))

    def s_Quit(self, s):
        if s.code is not None:
            self.want(s.code, INTEGER)

    def s_AddHandler(self, s):
        ev = s.event
        kw = type(s).__name__
        if not isinstance(ev, S.Member):
            self.error(s.pos, "%s needs object.EventName" % kw)
            return
        t = self.expr(ev.target)
        if not isinstance(t, ClassType):
            self.error(ev.target.pos, "%s needs an object, not %s" % (kw, tname(t)))
            return
        e = t.info.find_event(ev.name)
        if e is None:
            self.error(ev.pos, "'%s' is not an event of %s" % (ev.name, t.info.name))
            return
        s.sem_event = e
        h = s.handler
        if not isinstance(h, S.AddressOf):
            self.error(h.pos, "%s needs AddressOf Method" % kw)
            return
        target = h.target
        ms = []
        obj = None                 # the object an instance method runs for
        if isinstance(target, S.Name):
            ms = self.lookup_name_methods(target.name)
            if ms and not ms[0].shared and isinstance(self.owner, ClassInfo) and not self.shared_ctx:
                obj = S.Me(target.pos)
                self.expr(obj)
        elif isinstance(target, S.Member):
            tt = self.expr(target.target)
            tsem = getattr(target.target, "sem", None)
            info = scope_of(tt, tsem)
            ms = lookup_methods(info, target.name) if info else []
            if tsem is None or tsem[0] not in ("class", "module"):
                obj = target.target
        if not ms:
            self.error(h.pos, "'%s' is not a method" % expr_text(target))
            return
        m = ms[0]
        if not m.shared and obj is None:
            self.error(h.pos, "the handler %s needs an object: AddressOf obj.%s" % (m.name, m.name))
            return
        if len(m.params) != len(e.params) + 1:
            n = len(e.params) + 1
            self.error(h.pos, "handler %s of event %s: expected %d parameter%s (the object that raised it "
                              "first), got %d" % (m.name, e.name, n, "" if n == 1 else "s", len(m.params)))
            return
        for hp, ep in zip(m.params[1:], e.params):
            if not T.same(hp.ty, ep.ty):
                self.error(h.pos, "handler %s of event %s: parameter %s is %s, the event's %s" % (
                    m.name, e.name, hp.name, tname(hp.ty), tname(ep.ty)))
                return
        if not T.convertible(t, m.params[0].ty):
            self.error(h.pos, "handler %s of event %s: its first parameter is %s, the object is %s" % (
                m.name, e.name, tname(m.params[0].ty), tname(t)))
            return
        s.sem_handler = m
        s.sem_target = None if m.shared else obj
        m.used_as_handler = True

    s_RemoveHandler = s_AddHandler

    # ---- expressions -----------------------------------------------------

    def want(self, e, ty, what="assign"):
        t = self.expr(e)
        if t is VOID:
            self.error(e.pos, "%s does not give a value" % expr_text(e))
            return t
        if what == "compare":
            if not (T.convertible(t, ty) or T.convertible(ty, t)):
                self.error(e.pos, "type mismatch: cannot compare %s with %s" % (tname(t), tname(ty)))
            return t
        if not T.convertible(t, ty):
            if isinstance(e, S.IntLit) and ty in (BOOLEAN, COLOR):
                pass
            self.error(e.pos, "type mismatch: cannot assign %s to %s" % (tname(t), tname(ty)))
        return t

    def lookup_var(self, name):
        k = name.lower()
        for sc in reversed(self.scopes):
            if k in sc:
                return sc[k]
        return None

    def lookup_name_methods(self, name):
        k = name.lower()
        if isinstance(self.owner, (ClassInfo, ModuleInfo)):
            ms = lookup_methods(self.owner, name)
            if ms:
                return ms
            if isinstance(self.owner, ClassInfo) and self.owner.module is not None:
                ms = self.owner.module.methods.get(k)
                if ms:
                    return ms
        ms = self.p.globals.methods.get(k)
        if ms:
            return ms
        for mod in self.p.user_modules:
            ms = mod.methods.get(k)
            if ms:
                return ms
        return []

    def expr(self, e, want_value=True, as_target=False):
        fn = getattr(self, "e_" + type(e).__name__)
        t = fn(e, want_value) if type(e).__name__ in ("Name", "Member", "Call") else fn(e)
        if t is None:
            t = VARIANT
        e.ty = t
        return t

    def e_IntLit(self, e):
        e.sem = ("lit",)
        return INTEGER if -2 ** 31 <= e.value < 2 ** 31 else INT64

    def e_FloatLit(self, e):
        e.sem = ("lit",)
        return DOUBLE

    def e_StrLit(self, e):
        e.sem = ("lit",)
        return STRING

    def e_BoolLit(self, e):
        e.sem = ("lit",)
        return BOOLEAN

    def e_NilLit(self, e):
        e.sem = ("lit",)
        return NIL

    def e_ColorLit(self, e):
        e.sem = ("lit",)
        return COLOR

    def e_Me(self, e):
        if not isinstance(self.owner, ClassInfo) or self.shared_ctx:
            self.error(e.pos, "Me is only available in an instance method")
            e.sem = ("me",)
            return OBJECT
        e.sem = ("me",)
        return self.owner.type

    def e_Super(self, e):
        self.error(e.pos, "Super must be followed by a member: Super.Name")
        e.sem = ("me",)
        return OBJECT

    def visible(self, e, member, owner):
        """Reports a Private or Protected member used where it is hidden."""
        access = getattr(member, "access", "public") or "public"
        if access == "public" or getattr(owner, "builtin", False):
            return
        me = self.owner
        if access == "private":
            if me is owner or (isinstance(me, ClassInfo) and me.module is owner):
                return
            self.error(e.pos, "'%s' is private to %s" % (member.name, owner.name or "its file"))
            return
        if isinstance(me, ClassInfo) and isinstance(owner, ClassInfo) and T.is_subclass(me, owner):
            return
        if me is owner:
            return
        self.error(e.pos, "'%s' is protected in %s" % (member.name, owner.name))

    def member_of_scope(self, e, info, name, target, want_value, implicit=False):
        """Resolves `name` in class/module `info`; target is the object expression (None: Me or shared)."""
        k = name.lower()
        is_module = isinstance(info, ModuleInfo)
        for c in ([info] if is_module else list(info.chain())):
            if k in c.fields:
                f = c.fields[k]
                self.visible(e, f, c)
                if f.shared or is_module:
                    e.sem = ("sfield", f)
                else:
                    if target is None and self.shared_ctx:
                        self.error(e.pos, "instance field %s used in a Shared method" % f.name)
                    e.sem = ("field", f, target)
                return f.ty
            if k in c.props:
                p = c.props[k]
                self.visible(e, p, c)
                if not p.shared and target is None and self.shared_ctx and not is_module:
                    self.error(e.pos, "instance property %s used in a Shared method" % p.name)
                e.sem = ("prop", p, None if p.shared else target)
                return p.ty
            if k in c.consts:
                cst = c.consts[k]
                self.visible(e, cst, c)
                self.const_type(cst)
                e.sem = ("const", cst)
                return cst.ty or VARIANT
            if k in c.methods:
                return self.call(e, c.methods[k], target, [], want_value, info)
        return None

    def e_Name(self, e, want_value=True):
        v = self.lookup_var(e.name)
        if isinstance(v, Var):
            e.sem = ("local", v)
            return v.ty
        if isinstance(v, ConstInfo):
            e.sem = ("const", v)
            return v.ty
        owner = self.owner
        if isinstance(owner, (ClassInfo, ModuleInfo)):
            t = self.member_of_scope(e, owner, e.name, None, want_value, implicit=True)
            if t is not None:
                return t
            if isinstance(owner, ClassInfo) and owner.module is not None:
                t = self.member_of_scope(e, owner.module, e.name, None, want_value)
                if t is not None:
                    return t
        for mod in [self.p.globals] + self.p.user_modules:
            if mod is owner:
                continue
            t = self.member_of_scope(e, mod, e.name, None, want_value)
            if t is not None:
                return t
        k = e.name.lower()
        if k in self.p.classes:
            e.sem = ("class", self.p.classes[k])
            return VOID
        if k in self.p.modules:
            e.sem = ("module", self.p.modules[k])
            return VOID
        if k in INTRINSICS or k in self.p.functions:
            return self.intrinsic(e, e.name, [], want_value)
        self.error(e.pos, undeclared(e.name))
        e.sem = None
        return VARIANT

    def e_Member(self, e, want_value=True):
        if isinstance(e.target, S.Super):
            return self.super_member(e, [], want_value)
        if isinstance(e.target, S.Me) and e.name.lower() == "constructor" and isinstance(self.owner, ClassInfo):
            self.expr(e.target)
            return self.chained_ctor(e, self.owner, [])
        tt = self.expr(e.target)
        tsem = getattr(e.target, "sem", None)
        if isinstance(tt, ArrayType):
            return self.array_method(e, e.target, e.name, [], want_value)
        info = scope_of(tt, tsem)
        if info is None:
            if not reported(tt, tsem):
                t = self.value_member(e, e.target, tt, e.name, [], want_value)
                if t is not None:
                    return t
                self.error(e.pos, no_members(tt, e.target, e.name))
            e.sem = None
            return VARIANT
        target = None if tsem is not None and tsem[0] in ("class", "module") else e.target
        t = self.member_of_scope(e, info, e.name, target, want_value)
        if t is None and target is not None:
            t = self.value_member(e, e.target, tt, e.name, [], want_value)
        if t is None:
            if isinstance(info, ClassInfo):
                ev = info.find_event(e.name)
            if isinstance(info, ModuleInfo) and e.name.lower() in info.classes:
                e.sem = ("class", info.classes[e.name.lower()])
                return VOID
            self.error(e.pos, "'%s' is not a member of %s %s" % (
                e.name, "module" if isinstance(info, ModuleInfo) else "class", info.name))
            e.sem = None
            return VARIANT
        if target is None and tsem is not None and tsem[0] == "class":
            sem = getattr(e, "sem", None)
            if sem is not None and sem[0] in ("field", "prop") and len(sem) > 2 and sem[2] is None:
                if sem[0] == "field":
                    self.error(e.pos, "%s is not a Shared member of %s" % (e.name, info.name))
            if sem is not None and sem[0] == "call" and not sem[1].shared:
                self.error(e.pos, "%s is not a Shared method of %s" % (e.name, info.name))
        return t

    def super_member(self, e, args, want_value):
        ci = self.owner if isinstance(self.owner, ClassInfo) else None
        if ci is None or ci.super is None:
            self.error(e.pos, "Super is only available in a class with a superclass")
            e.sem = None
            return VARIANT
        name = e.name.lower()
        if name == "constructor":
            return self.chained_ctor(e, ci.super, args)
        for c in ci.super.chain():
            if name in c.methods:
                m = self.pick(c.methods[name], args, e.pos, e.name)
                if m is None:
                    return VARIANT
                e.sem = ("supercall", m, args)
                if not want_value and m.result is VOID:
                    return VOID
                return m.result
            if name in c.props or name in c.fields:
                return self.member_of_scope(e, c, e.name, S.Me(e.pos), want_value)
        self.error(e.pos, "'%s' is not a member of class %s" % (e.name, ci.super.name))
        e.sem = None
        return VARIANT

    def e_Call(self, e, want_value=True):
        callee = e.callee
        if isinstance(callee, S.Member) and isinstance(callee.target, S.Me) and \
                callee.name.lower() == "constructor" and isinstance(self.owner, ClassInfo):
            self.expr(callee.target)
            t = self.chained_ctor(callee, self.owner, e.args)
            e.sem = getattr(callee, "sem", None)
            return t
        if isinstance(callee, S.Member) and isinstance(callee.target, S.Super):
            for a in e.args:
                if a is not None:
                    self.expr(a)
            t = self.super_member(callee, e.args, want_value)
            e.sem = getattr(callee, "sem", None)
            if e.sem is not None and e.sem[0] == "supercall":
                e.sem = ("supercall", e.sem[1], e.args)
            return t
        if isinstance(callee, S.Name):
            v = self.lookup_var(callee.name)
            if isinstance(v, Var):
                callee.sem = ("local", v)
                callee.ty = v.ty
                return self.index(e, callee, v.ty)
            ms = self.lookup_name_methods(callee.name)
            if ms and v is None:
                own = isinstance(self.owner, ClassInfo) and any(m.owner in list(self.owner.chain()) for m in ms)
                return self.call(e, ms, None, e.args, want_value, self.owner if own else None)
            k = callee.name.lower()
            if v is None and k in self.p.classes and not ms:
                ci = self.p.classes[k]
                # Dog(animal): a cast
                if len(e.args) != 1 or e.args[0] is None:
                    self.error(e.pos, "a cast to %s takes one value" % ci.name)
                    e.sem = None
                    return ci.type
                t = self.expr(e.args[0])
                if not T.explicit_convertible(t, ci.type):
                    self.error(e.pos, "cannot convert %s to %s" % (tname(t), ci.name))
                e.sem = ("cast", ci)
                return ci.type
            if v is None and (k in INTRINSICS or k in self.p.functions) and not ms:
                return self.intrinsic(e, callee.name, e.args, want_value)
            if k in T.SCALARS and not ms:
                if len(e.args) != 1:
                    self.error(e.pos, "a conversion to %s takes one value" % callee.name)
                    return T.SCALARS[k]
                tt = self.expr(e.args[0])
                dst = T.SCALARS[k]
                if not T.explicit_convertible(tt, dst):
                    self.error(e.pos, "cannot convert %s to %s" % (tname(tt), dst.name))
                e.sem = ("convert", dst)
                return dst
        if isinstance(callee, S.Member):
            tt = self.expr(callee.target)
            tsem = getattr(callee.target, "sem", None)
            if isinstance(tt, ArrayType):
                return self.array_method(e, callee.target, callee.name, e.args, want_value)
            info = scope_of(tt, tsem)
            if info is None and not reported(tt, tsem):
                t = self.value_member(e, callee.target, tt, callee.name, e.args, want_value)
                if t is not None:
                    return t
            if info is not None:
                k = callee.name.lower()
                target = None if tsem is not None and tsem[0] in ("class", "module") else callee.target
                chain = [info] if isinstance(info, ModuleInfo) else list(info.chain())
                for c in chain:
                    if k in c.methods:
                        return self.call(e, c.methods[k], target, e.args, want_value, info)
                    if k in c.fields or k in c.props:
                        t = self.member_of_scope(callee, info, callee.name, target, True)
                        callee.ty = t
                        return self.index(e, callee, t)
                if isinstance(info, ClassInfo) and k in ("constructor",):
                    self.error(e.pos, "Constructor can only be called with New or Super.Constructor")
                    return VOID
                if target is not None:
                    t = self.value_member(e, callee.target, tt, callee.name, e.args, want_value)
                    if t is not None:
                        return t
                self.error(callee.pos, "'%s' is not a member of %s %s" % (
                    callee.name, "module" if isinstance(info, ModuleInfo) else "class", info.name))
                for a in e.args:
                    if a is not None:
                        self.expr(a)
                e.sem = None
                return VARIANT
            if reported(tt, tsem):
                # the target was already reported
                for a in e.args:
                    if a is not None:
                        self.expr(a)
                e.sem = None
                return VARIANT
        t = self.expr(callee)
        return self.index(e, callee, t)

    def index(self, e, callee, t):
        if isinstance(t, ArrayType):
            if len(e.args) != t.rank:
                self.error(e.pos, "wrong number of indexes for a %d-dimensional array: got %d" % (t.rank, len(e.args)))
            for a in e.args:
                if a is None:
                    self.error(e.pos, "missing index")
                else:
                    self.want(a, INTEGER)
            e.sem = ("index", callee)
            return t.elem
        if t is STRING or t is VARIANT and False:
            pass
        for a in e.args:
            if a is not None:
                self.expr(a)
        if getattr(callee, "sem", None) is not None and not reported(t, callee.sem):
            self.error(e.pos, "%s is not an array or a method" % expr_text(callee))
        e.sem = None
        return VARIANT

    def array_method(self, e, target, name, args, want_value):
        at = target.ty
        k = name.lower()
        argt = []
        for a in args:
            argt.append(self.expr(a) if a is not None else VOID)
        specs = {"append": ([at.elem], VOID), "add": ([at.elem], VOID), "insert": ([INTEGER, at.elem], VOID),
                 "remove": ([INTEGER], VOID), "sort": ([], VOID), "ubound": ([], INTEGER),
                 "lastindex": ([], INTEGER), "count": ([], INTEGER),
                 "indexof": ([at.elem], INTEGER), "shuffle": ([], VOID), "sortwith": (None, VOID),
                 "pop": ([], at.elem), "removeall": ([], VOID)}
        if k not in specs:
            t = self.value_member(e, target, at, name, args, want_value)
            if t is not None:
                return t
            self.error(e.pos, "'%s' is not a method of arrays" % name)
            e.sem = None
            return VARIANT
        ps, res = specs[k]
        if at.rank != 1 and k not in ("ubound",):
            self.error(e.pos, "%s needs a one-dimensional array" % name)
        if ps is None:
            for a, t in zip(args, argt):
                if not isinstance(t, ArrayType):
                    self.error(a.pos, "SortWith takes arrays, not %s" % tname(t))
        else:
            if k == "indexof" and len(args) == 2:
                ps = ps + [INTEGER]
            if len(args) != len(ps):
                self.error(e.pos, "wrong number of arguments for %s: expected %d, got %d" % (name, len(ps), len(args)))
            else:
                for a, t, p in zip(args, argt, ps):
                    if not T.convertible(t, p):
                        self.error(a.pos, "type mismatch: cannot assign %s to %s" % (tname(t), tname(p)))
        e.sem = ("arraymethod", k, target, args)
        return res

    def extension_methods(self, name, t):
        """The program's methods `name` whose first parameter is `Extends`
        and takes a value of type `t` (a number only widening: an Integer
        extension is no member of Double, whose value it would truncate)."""
        k = name.lower()
        out = []
        for mod in [self.p.globals] + self.p.user_modules:
            for m in mod.methods.get(k, []):
                if not (m.params and m.params[0].extends):
                    continue
                pt = m.params[0].ty
                if T.widens(t, pt) if t.is_numeric and pt.is_numeric else T.convertible(t, pt):
                    out.append(m)
        return out

    def value_member(self, e, target, t, name, args, want_value):
        """`target.name(args)` on a value through a method that takes it
        first: the program's Extends methods, then the built-in functions
        that are members of its type.  None when there is no such member."""
        ms = self.extension_methods(name, t)
        if ms:
            return self.call(e, ms, None, [target] + list(args), want_value, None)
        k = name.lower()
        kind = "string" if t is STRING else "number" if t.is_numeric else \
            "array" if isinstance(t, ArrayType) else None
        members = VALUE_MEMBERS.get(kind, {})
        if k not in members:
            return None
        fn = members[k]
        if fn == "instr" and len(args) == 2 and "instr" in self.p.method_forms:
            # s.InStr(start, find): the runtime's own method form
            m = self.p.method_forms["instr"]
            if not self.check_args(m, m.params, [target] + list(args), e.pos):
                e.sem = None
                return VARIANT
            e.sem = ("bcall", m, None, [target] + list(args))
            return m.result
        if fn == "join" and not (t.elem is STRING and t.rank == 1):
            self.error(e.pos, "Join needs a String array, not %s" % tname(t))
            e.sem = None
            return VARIANT
        self.member_form = True
        try:
            return self.intrinsic(e, fn, [target] + list(args), want_value, shown=name)
        finally:
            self.member_form = False

    def counted_value(self):
        return " (counting the value before the dot)" if getattr(self, "member_form", False) else ""

    def check_args(self, m, params, args, pos):
        name = m.name
        if len(args) > len(params) and not (params and params[-1].paramarray):
            self.error(pos, "wrong number of arguments for %s: expected %d, got %d%s" % (
                name, len(params), len(args), self.counted_value()))
            for a in args:
                if a is not None:
                    self.expr(a)
            return False
        ok = True
        for i, p in enumerate(params):
            if p.paramarray:
                for a in args[i:]:
                    if a is None:
                        self.error(pos, "a ParamArray argument cannot be left out")
                        ok = False
                    else:
                        self.want(a, p.ty.elem)
                break
            a = args[i] if i < len(args) else None
            if a is None:
                if not p.optional:
                    self.error(pos, "wrong number of arguments for %s: expected %d, got %d%s" % (
                        name, sum(1 for q in params if not q.optional), len([x for x in args if x is not None]),
                        self.counted_value()))
                    return False
                continue
            t = self.expr(a)
            if p.byref:
                sem = getattr(a, "sem", None)
                if sem is None or sem[0] not in ("local", "field", "sfield"):
                    self.error(a.pos, "a ByRef argument must be a variable")
                    ok = False
                elif not T.same(t, p.ty):
                    self.error(a.pos, "type mismatch: ByRef parameter %s is %s, the argument %s" % (
                        p.name, tname(p.ty), tname(t)))
                    ok = False
                elif sem[0] == "local":
                    sem[1].assigned = True
            elif t is VOID:
                self.error(a.pos, "%s does not give a value" % expr_text(a))
                ok = False
            elif not T.convertible(t, p.ty):
                self.error(a.pos, "type mismatch: cannot pass %s as %s (parameter %s of %s)" % (
                    tname(t), tname(p.ty), p.name, name))
                ok = False
        return ok

    def pick(self, ms, args, pos, name):
        """Chooses an overload: the first whose parameters accept the arguments."""
        if len(ms) == 1:
            return ms[0] if self.check_args(ms[0], ms[0].params, args, pos) else None
        argt = [self.expr(a) if a is not None else None for a in args]
        best = None
        for m in ms:
            ps = [p for p in m.params if not p.assigns]
            if len(args) > len(ps) and not (ps and ps[-1].paramarray):
                continue
            if any(not p.optional and (i >= len(args) or args[i] is None) for i, p in enumerate(ps)
                   if not p.paramarray):
                continue
            exact = True
            good = True
            for i, a in enumerate(args):
                if a is None:
                    continue
                p = ps[min(i, len(ps) - 1)]
                pt = p.ty.elem if p.paramarray else p.ty
                if not T.convertible(argt[i], pt):
                    good = False
                    break
                if not T.same(argt[i], pt):
                    exact = False
            if good and exact:
                best = m
                break
            if good and best is None:
                best = m
        if best is None:
            self.error(pos, "no version of %s takes these arguments (%s)" % (
                name, ", ".join(tname(t) for t in argt if t is not None)))
            return None
        self.check_args(best, best.params, args, pos)
        return best

    def call(self, e, ms, target, args, want_value, info):
        # a method with an Assigns parameter is reached only by an assignment
        plain = [m for m in ms if not (m.params and m.params[-1].assigns)]
        if plain:
            ms = plain
        m = self.pick(ms, args, e.pos, ms[0].name)
        if m is None:
            e.sem = None
            return VARIANT
        if m.owner is not None:
            self.visible(e, m, m.owner)
        if not m.shared and target is None and not isinstance(m.owner, ModuleInfo):
            if self.shared_ctx or not isinstance(self.owner, ClassInfo):
                self.error(e.pos, "instance method %s called without an object" % m.name)
        if m.entry is not None:
            e.sem = ("bcall", m, target, args)
        elif m.owner is not None and isinstance(m.owner, ClassInfo) and m.owner.is_interface:
            e.sem = ("icall", m, target, args)
        else:
            e.sem = ("call", m, target, args)
        if m.result is VOID and want_value:
            self.error(e.pos, "%s does not give a value" % m.name)
            return VARIANT
        return m.result

    def pick_ctor(self, ci, args, pos):
        for c in ci.chain():
            if c.ctors:
                return self.pick(c.ctors, args, pos, ci.name + ".Constructor")
        for a in args:
            self.expr(a)
        if args:
            self.error(pos, "wrong number of arguments for %s.Constructor: expected 0, got %d" % (ci.name, len(args)))
        return None

    def e_New(self, e):
        t = self.p.resolve_type(e.type)
        if not isinstance(t, ClassType):
            if not failed_type(e.type):
                self.error(e.pos, "New needs a class, not %s" % tname(t))
            for a in e.args:
                self.expr(a)
            return VARIANT
        if t.info.is_interface:
            self.error(e.pos, "cannot create an instance of interface %s" % t.info.name)
        e.sem = ("new", t.info, self.pick_ctor(t.info, e.args, e.pos))
        return t

    def e_Unary(self, e):
        t = self.expr(e.operand)
        if e.op == "-":
            if not (t.is_numeric or t is VARIANT):
                self.error(e.pos, "operator - cannot be applied to %s" % tname(t))
                return INTEGER
            return t
        if t is BOOLEAN or t is VARIANT or t.is_integer:
            return t
        self.error(e.pos, "operator Not cannot be applied to %s" % tname(t))
        return BOOLEAN

    def e_TypeExpr(self, e):
        return self.p.resolve_type(e.type)

    def e_Binary(self, e):
        op = e.op
        if op == "IsA":
            lt = self.expr(e.left)
            rt = self.p.resolve_type(e.right.type if isinstance(e.right, S.TypeExpr) else
                                     S.TypeRef(e.right.pos, getattr(e.right, "name", "?")))
            if not isinstance(rt, ClassType):
                self.error(e.right.pos, "IsA needs a class or an interface, not %s" % tname(rt))
            if not (lt.is_ref and lt is not STRING):
                self.error(e.left.pos, "IsA needs an object, not %s" % tname(lt))
            e.sem = ("isa", rt)
            return BOOLEAN
        lt = self.expr(e.left)
        rt = self.expr(e.right)
        if op == "Is":
            if not (T.is_object_like(lt) and T.is_object_like(rt)):
                self.error(e.pos, "Is compares objects, not %s and %s" % (tname(lt), tname(rt)))
            return BOOLEAN
        bad = "operator %s cannot be applied to %s and %s" % (op, tname(lt), tname(rt))
        if lt is VOID or rt is VOID:
            self.error(e.pos, bad)
            return VARIANT
        if op == "&":
            for side, t in ((e.left, lt), (e.right, rt)):
                if not joins_as_text(t):
                    self.error(side.pos, "& joins text, numbers and Booleans, not %s" % tname(t))
            return STRING
        if op in ARITH:
            if lt is VARIANT or rt is VARIANT:
                if (lt is VARIANT or lt.is_numeric or lt is STRING) and (rt is VARIANT or rt.is_numeric or rt is STRING):
                    return VARIANT
                self.error(e.pos, bad)
                return VARIANT
            if op == "+" and lt is STRING and rt is STRING:
                return STRING
            if op == "+" and (lt is STRING or rt is STRING):
                self.error(e.pos, "type mismatch: cannot add %s and %s (use Str() to turn a number into text)" % (
                    tname(lt), tname(rt)))
                return STRING
            if not (lt.is_numeric and rt.is_numeric):
                self.error(e.pos, bad)
                return INTEGER
            if op == "/" or op == "^":
                return DOUBLE
            if op == "\\":
                r = T.arith_result(lt, rt)
                return r if r.is_integer else INT64 if r is CURRENCY else INTEGER if r.kind == "float" else r
            return T.arith_result(lt, rt)
        if op in COMPARE:
            if lt is VARIANT or rt is VARIANT:
                return BOOLEAN
            if lt is STRING and rt is STRING:
                return BOOLEAN
            if lt.is_numeric and rt.is_numeric:
                return BOOLEAN
            if op in ("=", "<>") and (T.same(lt, rt) or (T.is_object_like(lt) and T.is_object_like(rt))):
                return BOOLEAN
            self.error(e.pos, "type mismatch: cannot compare %s with %s" % (tname(lt), tname(rt)))
            return BOOLEAN
        if op in LOGIC:
            if lt is BOOLEAN and rt is BOOLEAN:
                return BOOLEAN
            if lt.is_integer and rt.is_integer:
                return T.arith_result(lt, rt)
            if (lt is VARIANT or rt is VARIANT) and (lt in (VARIANT, BOOLEAN) or lt.is_integer) and \
                    (rt in (VARIANT, BOOLEAN) or rt.is_integer):
                return BOOLEAN if BOOLEAN in (lt, rt) else VARIANT
            self.error(e.pos, bad)
            return BOOLEAN
        self.error(e.pos, "unknown operator %s" % op)
        return VARIANT

    def e_AddressOf(self, e):
        self.error(e.pos, "AddressOf can only be used in AddHandler and RemoveHandler")
        return VARIANT

    def e_ArrayLit(self, e):
        if not e.items:
            self.error(e.pos, "Array() needs at least one value")
            return ArrayType(VARIANT)
        ts = [self.expr(i) for i in e.items]
        t = ts[0]
        for x in ts[1:]:
            if T.same(x, t):
                continue
            if x.is_numeric and t.is_numeric:
                t = T.arith_result(t, x)
            elif isinstance(t, ClassType) and isinstance(x, ClassType):
                t = OBJECT
            else:
                t = VARIANT
        if t is NIL:
            t = OBJECT
        e.sem = ("arraylit", t)
        return ArrayType(t, 1)

    def e_CType(self, e):
        t = self.expr(e.value)
        dst = self.p.resolve_type(e.type)
        if not T.explicit_convertible(t, dst):
            self.error(e.pos, "cannot convert %s to %s" % (tname(t), tname(dst)))
        e.sem = ("convert", dst) if not isinstance(dst, ClassType) else ("cast", dst.info)
        return dst

    # ---- built-in functions ----------------------------------------------

    def intrinsic(self, e, name, args, want_value, shown=None):
        k = name.lower()
        name = shown or name
        if k in INTRINSICS and any(a is None for a in args):
            self.error(e.pos, "%s: an argument cannot be left out" % name)
            for a in args:
                if a is not None:
                    self.expr(a)
            e.sem = None
            return VARIANT
        argt = [self.expr(a) if a is not None else VOID for a in args]
        n = len(args)

        def need(lo, hi=None):
            hi = lo if hi is None else hi
            if not (lo <= n <= hi):
                exp = str(lo) if lo == hi else "%d to %d" % (lo, hi)
                self.error(e.pos, "wrong number of arguments for %s: expected %s, got %d%s" % (
                    name, exp, n, self.counted_value()))
                return False
            return True

        def arg_is(i, pred, what):
            if i < n and not pred(argt[i]) and argt[i] is not VARIANT:
                self.error(args[i].pos, "type mismatch: %s needs %s, not %s" % (name, what, tname(argt[i])))

        num = lambda t: t.is_numeric
        strp = lambda t: t is STRING
        if k not in INTRINSICS and k in self.p.functions:
            m = self.pick(self.p.functions[k], args, e.pos, name)
            if m is None:
                e.sem = None
                return VARIANT
            e.sem = ("bcall", m, None, args)
            if m.result is VOID and want_value:
                self.error(e.pos, "%s does not give a value" % name)
            return m.result
        e.sem = ("intrinsic", k, args)
        if k in ("ubound", "lbound"):
            if need(1, 2):
                if not isinstance(argt[0], ArrayType):
                    self.error(args[0].pos, "%s needs an array, not %s" % (name, tname(argt[0])))
                if n == 2:
                    arg_is(1, num, "a number")
            return INTEGER
        if k in ("str", "cstr"):
            if need(1):
                t = argt[0]
                if isinstance(t, (ClassType, ArrayType)) or t is OBJECT:
                    self.error(args[0].pos, "%s cannot turn %s into text" % (name, tname(t)))
            return STRING
        if k in ("abs",):
            need(1)
            arg_is(0, num, "a number")
            return argt[0] if n and argt[0].is_numeric else DOUBLE
        if k in ("min", "max"):
            if n < 2:
                need(2)
            for i in range(n):
                arg_is(i, num, "numbers")
            r = argt[0] if n else DOUBLE
            for t in argt[1:]:
                if t.is_numeric and r.is_numeric:
                    r = T.arith_result(r, t)
            return r if r.is_numeric else DOUBLE
        if k in ("sqrt", "floor", "ceil", "round", "sin", "cos", "tan", "atan", "exp", "log", "int", "fix"):
            need(1)
            arg_is(0, num, "a number")
            return DOUBLE
        if k in ("pow",):
            need(2)
            return DOUBLE
        if k in ("sign",):
            need(1)
            return INTEGER
        if k in ("cint", "clong"):
            need(1)
            return INTEGER if k == "cint" else INT64
        if k in ("len", "asc"):
            need(1)
            arg_is(0, strp, "a String")
            return INTEGER
        if k in ("val", "cdbl"):
            need(1)
            arg_is(0, strp, "a String")
            return DOUBLE
        if k == "chr":
            need(1)
            arg_is(0, num, "a number")
            return STRING
        if k in ("microseconds",):
            need(0)
            return DOUBLE
        if k in ("ticks",):
            need(0)
            return INTEGER
        if k == "input":
            need(0)
            return STRING
        if k in ("stdout", "stderr", "stdin"):
            need(0)
            ci = self.p.classes.get("standardinputstream" if k == "stdin" else "standardoutputstream")
            return ci.type if ci is not None else OBJECT
        if k == "temporaryfolder":
            need(0)
            ci = self.p.classes.get("folderitem")
            return ci.type if ci is not None else OBJECT
        if k == "doevents":
            need(0, 1)
            return VOID
        if k in ("lowercase", "uppercase", "titlecase", "trim", "ltrim", "rtrim"):
            need(1)
            arg_is(0, strp, "a String")
            return STRING
        if k in ("left", "right"):
            need(2)
            arg_is(0, strp, "a String")
            arg_is(1, num, "a number")
            return STRING
        if k == "mid":
            need(2, 3)
            arg_is(0, strp, "a String")
            return STRING
        if k == "instr":
            need(2, 3)
            if n == 3:
                arg_is(0, num, "a number")
                arg_is(1, strp, "a String")
                arg_is(2, strp, "a String")
            else:
                arg_is(0, strp, "a String")
                arg_is(1, strp, "a String")
            return INTEGER
        if k in ("replace", "replaceall"):
            need(3)
            for i in range(n):
                arg_is(i, strp, "Strings")
            return STRING
        if k == "split":
            need(1, 2)
            for i in range(n):
                arg_is(i, strp, "Strings")
            return ArrayType(STRING, 1)
        if k == "join":
            need(1, 2)
            if n and not (isinstance(argt[0], ArrayType) and argt[0].elem is STRING):
                self.error(args[0].pos, "Join needs a String array, not %s" % tname(argt[0]))
            return STRING
        if k == "nthfield":
            need(3)
            return STRING
        if k == "countfields":
            need(2)
            return INTEGER
        if k == "strcomp":
            need(2, 3)
            return INTEGER
        if k == "format":
            need(2)
            arg_is(0, num, "a number")
            arg_is(1, strp, "a String")
            return STRING
        if k in ("hex", "oct", "bin"):
            need(1)
            arg_is(0, num, "a number")
            return STRING
        if k in ("convertencoding", "defineencoding"):
            # Exported by the runtime but not in its table of global functions.
            need(2)
            arg_is(0, strp, "a String")
            arg_is(1, lambda t: t is NIL or getattr(t, "name", "").lower() == "textencoding", "a TextEncoding")
            return STRING
        if k == "vartype":
            need(1)
            return INTEGER
        if k == "isnumeric":
            need(1)
            return BOOLEAN
        if k in self.p.functions:
            ms = self.p.functions[k]
            m = self.pick(ms, args, e.pos, name)
            if m is None:
                return VARIANT
            e.sem = ("bcall", m, None, args)
            if m.result is VOID and want_value:
                self.error(e.pos, "%s does not give a value" % name)
            return m.result
        self.error(e.pos, undeclared(name))
        return VARIANT


# The built-in functions that values have as members: `s.Left(3)` is
# `Left(s, 3)`.  Member name -> the function it calls with the value first.
VALUE_MEMBERS = {
    "string": {n: n for n in (
        "len", "left", "right", "mid", "instr", "replace", "replaceall", "split",
        "trim", "ltrim", "rtrim", "uppercase", "lowercase", "titlecase", "countfields",
        "nthfield", "asc", "val", "cdbl", "clong", "lenb", "leftb", "rightb", "midb", "instrb",
        "ascb", "replaceb", "replaceallb", "splitb", "countfieldsb", "nthfieldb")},
    "number": {n: n for n in ("str", "format", "abs", "round", "floor", "ceil", "sqrt", "hex", "oct", "bin")},
    "array": {"join": "join"},
}
VALUE_MEMBERS["string"]["length"] = "len"


# Said after "'X' is not declared" where a class is expected: the classes a
# plugin brings are unknown to the compiler until it is told about them.
UNKNOWN_CLASS_HINT = " (if it is a plugin's class, carry the plugin with --plugin DLL, or give its declarations with --declarations FILE)"


# What to write instead of a word other BASIC dialects have and this
# language does not: said after "'X' is not declared" in place of any other
# hint.
DIALECT_ADVICE = {
    "nothing": "the empty object reference is Nil",
    "throw": "Raise raises an exception: Raise New RuntimeException",
    "set": "objects are assigned without Set: obj = New Dictionary",
    "let": "assign without Let: x = 5",
    "call": "call a routine by its name: Foo(1) or Foo 1",
    "goto": "there is no GoTo: use the loops, Exit and Try ... Catch",
    "gosub": "there is no GoSub: call a Sub",
    "msgbox": "a console program writes with Print",
    "debug": "write diagnostics with StdErr.WriteLine",
    "vbcrlf": "a line end is Chr(13) + Chr(10)",
    "vbnewline": "a line end is Chr(13) + Chr(10)",
    "long": "the integer types are Integer (32 bits) and Int64",
    "short": "the 16-bit integer type is Int16",
    "byte": "the 8-bit unsigned integer type is UInt8",
    "decimal": "exact decimal numbers are Currency",
    "char": "a character is a String of length 1",
    "exception": "the class of every exception is RuntimeException",
}


def undeclared(name, hint=""):
    """The error for a name that names nothing."""
    advice = DIALECT_ADVICE.get(name.split(".")[-1].lower())
    return "'%s' is not declared%s" % (name, " (%s)" % advice if advice else hint)


def failed_type(ref):
    """True when the type reference `ref` named no type (already reported)."""
    return ref is not None and getattr(ref, "unresolved", False)


def reported(t, sem):
    """True when an expression has type `t` only because an error was
    reported already: an undeclared name, or a variable, field, property or
    function declared with a type that does not exist.  Errors about its use
    would only repeat that one."""
    if t is not VARIANT:
        return False
    if sem is None:
        return True
    return len(sem) > 1 and getattr(sem[1], "type_error", False)


def no_members(t, target, name):
    """The error for `target.name` on a value of type `t`, which has none."""
    if t is VOID:
        return "'%s' has no member '%s'" % (expr_text(target), name)
    if t is STRING or t.is_numeric:
        return "'%s' is not a member of %s (nor a method of the program with Extends ... As %s)" % (
            name, tname(t), tname(t))
    return "'%s' is not a member: a value of type %s has no members" % (name, tname(t))


def joins_as_text(t):
    """What `&` turns into text as Print and Str do."""
    return t is STRING or t is VARIANT or t is BOOLEAN or t is COLOR or t.is_numeric


def scope_of(t, sem):
    if sem is not None and sem[0] == "class":
        return sem[1]
    if sem is not None and sem[0] == "module":
        return sem[1]
    if isinstance(t, ClassType):
        return t.info
    return None


def lookup_methods(info, name):
    k = name.lower()
    if isinstance(info, ModuleInfo):
        return info.methods.get(k, [])
    out = []
    seen = set()
    for c in info.chain():
        for m in c.methods.get(k, []):
            key = m.sig_key()
            if key not in seen:
                seen.add(key)
                out.append(m)
    return out


def chained_ctor_call(body):
    """The Member node of `Super.Constructor(...)` / `Me.Constructor(...)`
    when it is the first statement of `body`, else None."""
    if not body or not isinstance(body[0], S.ExprStmt):
        return None
    e = body[0].expr
    if isinstance(e, S.Call):
        e = e.callee
    if isinstance(e, S.Member) and isinstance(e.target, (S.Super, S.Me)) and e.name.lower() == "constructor":
        return e
    return None


def ends_with_return(body):
    if not body:
        return False
    last = body[-1]
    if isinstance(last, (S.Return, S.Raise, S.Quit)):
        return True
    if isinstance(last, S.If) and last.orelse is not None:
        return all(ends_with_return(b) for _, b in last.arms) and ends_with_return(last.orelse)
    return False


def fold(e):
    """The value of a constant expression, or None."""
    if isinstance(e, (S.IntLit, S.FloatLit, S.StrLit, S.BoolLit, S.ColorLit)):
        return e.value
    if isinstance(e, S.Unary) and e.op == "-":
        v = fold(e.operand)
        return -v if isinstance(v, (int, float)) and not isinstance(v, bool) else None
    if isinstance(e, S.Name):
        sem = getattr(e, "sem", None)
        if sem is not None and sem[0] == "const":
            return sem[1].value
        return None
    if isinstance(e, S.Binary) and e.op == "&":
        a, b = fold(e.left), fold(e.right)
        return a + b if isinstance(a, str) and isinstance(b, str) else None
    if isinstance(e, S.Binary) and e.op in ("+", "-", "*"):
        a, b = fold(e.left), fold(e.right)
        if a is None or b is None or isinstance(a, bool) or isinstance(b, bool):
            return None
        if isinstance(a, str) != isinstance(b, str):
            return None
        if e.op == "+":
            return a + b
        if isinstance(a, str):
            return None
        return a - b if e.op == "-" else a * b
    return None


def expr_text(e):
    if isinstance(e, S.Name):
        return e.name
    if isinstance(e, S.Member):
        return expr_text(e.target) + "." + e.name
    if isinstance(e, S.Me):
        return "Me"
    if isinstance(e, S.Call):
        return expr_text(e.callee) + "(...)"
    return "this expression"
