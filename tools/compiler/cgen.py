"""C generation from the checked syntax tree (docs/compiler.md, "Generated
code").

Each routine of the language becomes one C function with the hidden last
parameter `vx_exc`.  Expressions are generated into C expressions; a call
that can raise becomes a statement of its own storing its result in a
temporary, followed by VX_CHECK(label).  References a statement
creates are held by temporaries released when the statement ends; the
routine's unwind path releases whatever is still held.
"""
import copy
import os
import re

from . import syntax as S
from . import types as T
from .types import (INTEGER, INT64, UINT64, DOUBLE, SINGLE, STRING, VARIANT, OBJECT, NIL, VOID, BOOLEAN,
                    COLOR, CURRENCY, ArrayType, ClassType)
from .check import ClassInfo, ModuleInfo, MethodInfo, Var, ConstInfo, fold
from . import debuginfo

SDK_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "sdk")

_sdk_cache = {}


def sdk_prototypes():
    """Names of the functions the SDK headers declare -> C return type."""
    if "p" in _sdk_cache:
        return _sdk_cache["p"]
    out = {}
    rx = re.compile(r"^[ \t]*((?:const[ \t]+)?[A-Za-z_]\w*(?:[ \t]+[A-Za-z_]\w*)?(?:[ \t]+|[ \t]*\*+[ \t]*))"
                    r"([A-Za-z_]\w*)[ \t]*\(", re.M)
    try:
        names = os.listdir(SDK_DIR)
    except OSError:
        names = []
    for n in names:
        if not n.endswith(".h"):
            continue
        with open(os.path.join(SDK_DIR, n), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in rx.finditer(text):
            rt = m.group(1).strip()
            if rt.split()[0] in ("return", "if", "while", "for", "define", "typedef", "static", "sizeof"):
                continue
            out.setdefault(m.group(2), rt)
    _sdk_cache["p"] = out
    return out


def c_string_literal(s):
    b = s.encode("utf-8")
    out = []
    for ch in b:
        c = chr(ch)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 32 <= ch < 127 and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % ch)
    return '"' + "".join(out) + '"'


def ident(s):
    return re.sub(r"[^A-Za-z0-9_]", "_", s)


UNBOX = {"Integer": "VariantToInt32", "Int8": "VariantToInt32", "Int16": "VariantToInt32",
         "UInt8": "VariantToUInt32", "UInt16": "VariantToUInt32", "UInt32": "VariantToUInt32",
         "Int64": "VariantToInt64", "UInt64": "VariantToUInt64", "Single": "VariantToSingle",
         "Double": "VariantToDouble", "Currency": "VariantToCurrency", "Boolean": "VariantToBoolean",
         "Color": "VariantToColor"}
BOX = {"Integer": "Int32ToVariant", "Int8": "Int32ToVariant", "Int16": "Int32ToVariant",
       "UInt8": "Int32ToVariant", "UInt16": "Int32ToVariant", "UInt32": "UInt32ToVariant",
       "Int64": "Int64ToVariant", "UInt64": "UInt64ToVariant", "Single": "SingleToVariant",
       "Double": "DoubleToVariant", "Currency": "CurrencyToVariant", "Boolean": "BooleanToVariant",
       "Color": "ColorToVariant"}
STR_OF = {"Integer": "StringStrInt32", "Int8": "StringStrInt8", "Int16": "StringStrInt16",
          "UInt8": "StringStrUInt8", "UInt16": "StringStrUInt16", "UInt32": "StringStrUInt32",
          "Int64": "StringStrInt64", "UInt64": "StringStrUInt64", "Single": "StringStrSingle",
          "Double": "StringStrDouble", "Currency": "StringStrCurrency"}
C_OF_SDK = {"int32_t": INTEGER, "uint32_t": T.UINT32, "double": DOUBLE, "float": SINGLE, "int64_t": INT64,
            "uint64_t": UINT64, "VexaString *": STRING, "VexaObject *": VARIANT}


def cty(t):
    """The C type of a language type."""
    if t is VOID:
        return "void"
    return t.ctype


def arg_bytes(t):
    return 8 if t in (INT64, UINT64, DOUBLE, CURRENCY) else 4


def unlock_fn(t):
    return "RuntimeUnlockString" if t is STRING else "RuntimeUnlockObject"


def release_unwinding(t, name, pending):
    """C releasing `name` while the exception `pending` passes: an object's
    Destructor may raise on the way (vx_release_unwinding); a String's
    release cannot."""
    if t is STRING:
        return "RuntimeUnlockString(%s)" % name
    return "%s = vx_release_unwinding(%s, %s, 0)" % (pending, name, pending)


def lock_fn(t):
    return "RuntimeLockString" if t is STRING else "RuntimeLockObject"


def lockunlock_fn(t):
    return "RuntimeLockUnlockStrings" if t is STRING else "RuntimeLockUnlockObjects"


class Val:
    """A generated expression: C text, its type, and whether it is a new
    reference held by a temporary of the current statement."""

    def __init__(self, code, ty, owned=False):
        self.code = code
        self.ty = ty
        self.owned = owned


class GenError(Exception):
    pass


class Unit:
    """The whole C file."""

    def __init__(self, program, options=None):
        self.p = program
        self.options = options or {}
        self._routine_cnames = None
        self.pure = {}
        self.strings = {}
        self.string_defs = []
        self.protos = []
        self.bodies = []
        self.bclasses = {}
        self.externs = {}
        self.sdk = sdk_prototypes()
        self.file_index = {}
        self.boxes = {}           # (box function, C constant) -> static name
        self.plugin_entries = {}  # composed plugin entry name -> static name
        self.fast_ops = {}        # element type code -> static holding the 1-D table
        self.ihandlers = {}       # (method, event) -> event-slot routine for AddressOf obj.Method
        self.counter = 0
        self.statics = []
        # --debug: the debug information tables (debuginfo.py)
        o = self.options
        self.debug = bool(o.get("debug") if isinstance(o, dict) else getattr(o, "debug", False))
        self.stmt_lines = {}      # id(MethodInfo) -> {(file, line)} of its statements

    def uid(self):
        self.counter += 1
        return self.counter

    def str_const(self, value):
        if value == "":
            return "((VexaString *)0)"
        if value not in self.strings:
            name = "s%d" % (len(self.strings) + 1)
            self.strings[value] = name
            self.string_defs.append("VEXA_STRING(%s, %s);" % (name, c_string_literal(value)))
        return "VEXA_STR(%s)" % self.strings[value]

    def const_box(self, fn, code):
        """A static box made once at start-up for a constant (boxes never change)."""
        key = (fn, code)
        if key not in self.boxes:
            self.boxes[key] = "vxk%d" % (len(self.boxes) + 1)
        return self.boxes[key]

    def bclass_named(self, name):
        info = self.p.classes.get(name.lower())
        return self.bclass(info) if info is not None else None

    def bclass(self, info):
        """The static holding a class's definition (built-in: looked up at start-up)."""
        if not info.builtin:
            return "cls_" + ident(info.name)
        if info.name not in self.bclasses:
            self.bclasses[info.name] = "bcls_" + ident(info.name)
        return self.bclasses[info.name]

    def entry(self, name, rtype, argtypes):
        """The C callee for a runtime entry point: itself when the SDK declares it.
        A plugin's composed name ("Class.Member") is looked up once at
        start-up into a static."""
        if "." in name or " " in name:
            var = self.plugin_entries.setdefault(name, "vxp%d" % (len(self.plugin_entries) + 1))
            return "((%s (*)(%s))%s)" % (rtype, ", ".join(argtypes) or "void", var)
        if name in self.sdk:
            return name
        if name not in self.externs:
            self.externs[name] = "extern void %s(void);" % name
        return "((%s (*)(%s))%s)" % (rtype, ", ".join(argtypes) or "void", name)

    def file_no(self, path):
        if path not in self.file_index:
            self.file_index[path] = len(self.file_index)
        return self.file_index[path]

    # ---- naming ------------------------------------------------------------

    def name_routines(self):
        used = set()
        for m in self.p.routines:
            owner = m.owner
            oname = owner.name if owner.name else "Global"
            base = "vx_%s_%s" % (ident(oname), ident(m.name))
            if m.kind == "get":
                base += "_Get"
            elif m.kind == "set":
                base += "_Set"
            name = base
            n = 2
            while name.lower() in used:
                name = "%s_%d" % (base, n)
                n += 1
            used.add(name.lower())
            m.cname = name
            m.lang_name = "%s.%s%s" % (oname, m.name, {"get": ".Get", "set": ".Set"}.get(m.kind, ""))
        for c in self.p.user_classes:
            for f in c.fields.values():
                f.cname = ("g_%s_%s" % (ident(c.name), f.name.lower())) if f.shared else "f_" + f.name.lower()
        for mod in [self.p.globals] + self.p.user_modules:
            for f in mod.fields.values():
                f.cname = "g_%s_%s" % (ident(mod.name or "Global"), f.name.lower())

    def signature(self, m, name=None):
        ps = []
        if not m.shared and isinstance(m.owner, ClassInfo):
            ps.append("VexaObject *self")
        for p in m.params:
            ps.append("%s%s p_%s" % (cty(p.ty), "*" if p.byref else "", p.name.lower()))
        ps.append("VexaObject *vx_exc")
        return "%s %s(%s)" % (cty(m.result), name or m.cname, ", ".join(ps))

    def param_bytes(self, m):
        n = 0 if m.shared or not isinstance(m.owner, ClassInfo) else 4
        for p in m.params:
            n += 4 if p.byref else arg_bytes(p.ty)
        return n

    def fnptr_type(self, m):
        ps = []
        if not m.shared and isinstance(m.owner, ClassInfo):
            ps.append("VexaObject *")
        for p in m.params:
            ps.append("%s%s" % (cty(p.ty), "*" if p.byref else ""))
        ps.append("VexaObject *")
        return "%s (*)(%s)" % (cty(m.result), ", ".join(ps))

    # ---- the file ------------------------------------------------------------

    def find_pure_functions(self):
        """Functions of modules (or shared ones) whose body is one Return of
        an expression over scalar parameters that can neither raise nor call
        anything: each also gets an inline twin `vxp_...` taking the
        parameters only, which calls use as a plain expression (no
        temporary, no check).  Not in debug images, where every routine
        keeps its frame and line stops."""
        self.pure = {}
        if self.debug:
            return
        for m in self.p.routines:
            d = m.decl
            if d is None or m.result is VOID or m.result.is_ref or m.kind != "method":
                continue
            if not (m.shared or not isinstance(m.owner, ClassInfo)):
                continue
            body = [st for st in getattr(d, "body", None) or []]
            if len(body) != 1 or not isinstance(body[0], S.Return) or body[0].value is None:
                continue
            params = [v for v in getattr(d, "sem_params", [])]
            if len(params) != len(m.params) or any(
                    v.kind != "param" or v.assigned or v.ty.is_ref for v in params) or any(
                    p.byref or p.paramarray or p.ty.is_ref for p in m.params):
                continue
            for v in params:
                v.cname = "p_" + v.name.lower()
            rg = RoutineGen(self, m)
            try:
                val = rg.conv(rg.expr(body[0].value), m.result)
            except GenError:
                continue
            if rg.lines or rg.temps or rg.locals_decl or rg.calls_routines:
                continue
            ps = ["%s p_%s" % (cty(v.ty), v.name.lower()) for v in params]
            name = "vxp_" + m.cname[3:]
            self.statics.append("static inline __attribute__((always_inline, unused)) %s %s(%s) { return %s; }" % (
                cty(m.result), name, ", ".join(ps) or "void", val.code))
            self.pure[m.cname] = name

    def routine_cnames(self):
        if self._routine_cnames is None:
            self._routine_cnames = {m.cname for m in self.p.routines}
        return self._routine_cnames

    def generate(self):
        self.name_routines()
        for f in self.p.files:
            self.file_no(f.path)
        structs = []
        for c in self.ordered_classes():
            if not c.is_interface:
                structs.append(self.struct(c))
        for m in self.p.routines:
            self.protos.append("static VX_ROUTINE %s;" % self.signature(m))
        if self.debug:
            debuginfo.assign_routines(self)
            self.protos.extend(debuginfo.forward(self))
        self.find_pure_functions()
        for m in self.p.routines:
            if m.decl is None:
                continue
            rg = RoutineGen(self, m)
            self.bodies.append(rg.generate())
        hooks = []
        for c in self.ordered_classes():
            if not c.is_interface:
                hooks.append(self.class_hooks(c))
        start = self.start_routine()
        out = ["/* Generated by vexac. */", '#include "vexa.h"', '#include "vexa_lang.h"',
               '#include "vexa_lang_support.h"', "VX_LOOP_STATE;", ""]
        for path, i in sorted(self.file_index.items(), key=lambda x: x[1]):
            out.append("VX_SOURCE_FILE(%d, %s);" % (i, c_string_literal(os.path.basename(path))))
        out.extend(sorted(self.externs.values()))
        out.extend(structs)
        for name in sorted(self.bclasses.values()):
            out.append("static VexaClassDefinition *%s;" % name)
        for name in sorted(self.boxes.values()):
            out.append("static VexaObject *%s;" % name)
        for name in sorted(self.plugin_entries.values()):
            out.append("static void *%s;" % name)
        for name in sorted(self.fast_ops.values()):
            out.append("static void *const *%s;" % name)
        for c in self.p.user_classes:
            out.append("static VexaClassDefinition *cls_%s;" % ident(c.name))
        for scope in [self.p.globals] + self.p.user_modules + self.p.user_classes:
            for f in scope.fields.values():
                if f.shared or not isinstance(scope, ClassInfo):
                    out.append("static %s%s %s;" % (cty(f.ty), "" if not f.ty.is_ref else "", f.cname))
        out.extend(self.protos)
        out.extend(self.statics)
        for m in self.p.routines:
            out.append("VX_ROUTINE_NAME(%s, %s);" % (m.cname, c_string_literal(m.lang_name)))
        out.append("")
        body = "\n".join(self.bodies + hooks + [start])
        out.append(body)
        if self.debug:
            out.extend(debuginfo.tables(self))
        # strings last: generating the bodies made them
        i = out.index("")
        out[i:i] = self.string_defs
        return "\n".join(out) + "\n"

    def ordered_classes(self):
        out = []
        seen = set()

        def visit(c):
            if id(c) in seen or c.builtin:
                return
            seen.add(id(c))
            if c.super is not None:
                visit(c.super)
            for i in c.interfaces:
                visit(i)
            out.append(c)
        for c in self.p.user_classes:
            visit(c)
        return out

    def struct(self, c):
        lines = ["typedef struct %s {" % c.cname]
        if c.super is None:
            lines.append("    VexaObject vx_header;")
        elif c.super.builtin:
            size = c.super.size if (c.super.size or 0) >= 24 else 24
            lines.append("    unsigned char vx_base[%d];" % size)
        else:
            lines.append("    struct %s vx_base;" % c.super.cname)
        for f in c.fields.values():
            if not f.shared:
                lines.append("    %s %s;" % (cty(f.ty), f.cname))
        lines.append("} %s;" % c.cname)
        return "\n".join(lines)

    def class_hooks(self, c):
        out = []
        own = [f for f in c.fields.values() if not f.shared]
        refs = [f for f in own if f.ty.is_ref]
        if refs:
            out.append("static void vxf_%s(VexaObject *self) {" % ident(c.name))
            for f in refs:
                out.append("    %s(((%s *)self)->%s);" % (unlock_fn(f.ty), c.cname, f.cname))
                out.append("    ((%s *)self)->%s = 0;" % (c.cname, f.cname))
            out.append("}")
        if any(f.decl.init is not None or isinstance(f.ty, ArrayType) for f in own):
            m = MethodInfo("vxinit", c, [], VOID, kind="init")
            m.cname = "vx_%s_vxinit" % ident(c.name)
            m.lang_name = "%s.Initializer" % c.name
            m.decl = None
            self.protos.append("static VX_ROUTINE %s;" % self.signature(m))
            rg = RoutineGen(self, m)
            out.append(rg.generate(init_fields=[f for f in own if f.decl.init is not None or isinstance(f.ty, ArrayType)]))
            out.append("VX_ROUTINE_NAME(%s, %s);" % (m.cname, c_string_literal(m.lang_name)))
            out.append("static void vxi_%s(VexaObject *self) { %s(self, 0); }" % (ident(c.name), m.cname))
            c.has_init = True
        if c.dtor is not None:
            out.append("static void vxd_%s(VexaObject *self) { %s(self, 0); }" % (ident(c.name), c.dtor.cname))
        for h in c.handlers:
            if h.handles is None:
                continue
            ps = ["VexaObject *self"] + ["%s p%d" % (cty(p.ty), i) for i, p in enumerate(h.params)]
            args = ["self"] + ["p%d" % i for i in range(len(h.params))] + ["0"]
            ret = "" if h.result is VOID else "return "
            out.append("static %s vxh_%s(%s) { %s%s(%s); }" % (cty(h.result), h.cname, ", ".join(ps), ret,
                                                              h.cname, ", ".join(args)))
            out.append("VX_ROUTINE_NAME(vxh_%s, %s);" % (h.cname, c_string_literal(
                "%s.%s (event)" % (c.name, h.handles.name))))
        return "\n".join(out)

    def handler_wrapper(self, m):
        """For AddHandler: a shared method taking (sender, args...)."""
        name = "vxa_" + m.cname
        if getattr(m, "wrapped", False):
            return name
        m.wrapped = True
        ps = ["%s p%d" % (cty(p.ty), i) for i, p in enumerate(m.params)]
        args = ["p%d" % i for i in range(len(m.params))] + ["0"]
        ret = "" if m.result is VOID else "return "
        self.statics.append("static %s %s(%s) { %s%s(%s); }" % (cty(m.result), name, ", ".join(ps) or "void", ret,
                                                               m.cname, ", ".join(args)))
        self.statics.append("VX_ROUTINE_NAME(%s, %s);" % (name, c_string_literal(m.lang_name + " (handler)")))
        return name

    def instance_handler_wrapper(self, m, ev):
        """The event-slot routine for AddressOf obj.Method: (sender, args...)
        -> obj.Method(sender, args...), obj found by the runtime from the
        sender and this routine (RuntimeAddEventDelegate).  The object is
        held while its method runs, and let go when an exception passes."""
        key = (m.cname, ev.name)
        if key in self.ihandlers:
            return self.ihandlers[key]
        n = len(self.ihandlers) + 1
        name, inner = "vxai%d_%s" % (n, m.cname), "vxaj%d_%s" % (n, m.cname)
        ptypes = ["%s%s" % (cty(p.ty), "*" if p.byref else "") for p in m.params[1:]]
        ps = ["VexaObject *sender"] + ["%s p%d" % (t, i) for i, t in enumerate(ptypes)]
        args = ["sender"] + ["p%d" % i for i in range(len(ptypes))]
        if m.vslot is not None:
            call = "((%s)((void **)target->vtable)[%d])" % (self.fnptr_type(m), m.vslot)
        else:
            call = m.cname
        res = cty(m.result)
        value = "" if m.result is VOID else "vx_ret = "
        ret = "" if m.result is VOID else " vx_ret"
        ret0 = "" if m.result is VOID else " 0"
        body = [
            "#define VX_OFF VX_EXC_OFFSET(%d)" % (self.param_bytes(m) - 4),
            "static VX_ROUTINE %s %s(%s) {" % (res, inner, ", ".join(ps + ["VexaObject *vx_exc"])),
            "    VexaObject * volatile target = 0;",
        ]
        if m.result is not VOID:
            body.append("    %s%s vx_ret = 0;" % (res, " volatile" if m.result.is_ref else ""))
        body += [
            "    target = RuntimeEventDelegateReceiver(sender, (void *)%s);" % name,
            "    if (!target) return%s;" % ret0,
            "    %s%s(%s);" % (value, call, ", ".join(["target"] + args + ["0"])),
            "    VX_CHECK(vx_unwind);",
            "    RuntimeUnlockObject(target);",
            "    return%s;" % ret,
            "vx_unwind: __attribute__((unused));",
            "    VX_LANDING();",
            "    {",
            "        VexaObject *vx_e = VX_TAKE_EXC(vx_exc);",
            "        vx_e = vx_release_unwinding(target, vx_e, 0);",
            "        VX_PROPAGATE(vx_e);",
            "        RuntimeUnlockObject(vx_e);",
            "        return%s;" % ret0,
            "    }",
            "}",
            "#undef VX_OFF",
            "static %s %s(%s) { %s%s(%s); }" % (res, name, ", ".join(ps), "" if m.result is VOID else "return ",
                                               inner, ", ".join(args + ["0"])),
        ]
        self.protos.append("static %s %s(%s);" % (res, name, ", ".join(ps)))
        self.statics.append("\n".join(body))
        self.statics.append("VX_ROUTINE_NAME(%s, %s);" % (inner, c_string_literal(m.lang_name + " (handler)")))
        self.ihandlers[key] = name
        return name

    def start_routine(self):
        m = MethodInfo("Start", self.p.globals, [], VOID, shared=True, kind="start")
        m.cname = "vx_start"
        m.lang_name = "Program.Start"
        m.decl = None
        self.protos.append("static VX_ROUTINE %s;" % self.signature(m))
        rg = RoutineGen(self, m)
        text = rg.generate(start=True)
        main = []
        main_m = self.p.main
        if self.p.app_class is None and main_m is not None:
            ps = ["VexaObject *self", "VexaObject *args"]
            call_args = []
            if main_m.params:
                call_args.append("args")
            call_args.append("0")
            if main_m.result is VOID:
                self.statics.append("static int32_t vxw_main(%s) { %s(%s); return 0; }" % (
                    ", ".join(ps), main_m.cname, ", ".join(call_args)))
            else:
                self.statics.append("static int32_t vxw_main(%s) { return (int32_t)%s(%s); }" % (
                    ", ".join(ps), main_m.cname, ", ".join(call_args)))
        main.append("VX_ROUTINE_NAME(vx_start, \"Program.Start\");")
        if self.p.app_class is None and main_m is not None:
            main.append("VX_ROUTINE_NAME(vxw_main, \"Main (Run event)\");")
        main.append("VEXA_MAIN { vx_start(0); }")
        return text + "\n" + "\n".join(main)


class RoutineGen:
    def __init__(self, unit, m):
        self.u = unit
        self.m = m
        self.lines = []
        self.ind = 1
        self.temps = []           # (name, ctype, ty)
        self.free = {}
        self.stmt_temps = []
        self.label = "vx_unwind"
        self.locals_decl = []
        self.ref_locals = []      # (cname, ty)
        self.finally_stack = []   # (body, loop_depth, label_when_in_finally)
        self.loop_stack = []      # (node, break_label, continue_label, finally_depth)
        self.pends = []           # each Try's pending exception, held while its Finally runs
        self.in_shared = m.shared or not isinstance(m.owner, ClassInfo)
        self.ci = m.owner if isinstance(m.owner, ClassInfo) else None
        self.vars = {}
        self.pcopies = []
        self.moved = set()
        self.memo = None
        self.cur = (0, m.decl.pos.line if m.decl is not None else 0)
        self.calls_routines = False  # whether the body calls a generated routine
        self.in_memory = []       # variables kept in their frame slots (declare_ref, declare_local)
        self.has_try = False      # whether the routine's body holds a Try
        self.ranges = []          # the enclosing For loops whose index may skip bounds checks (RangeLoop)
        self.range_marks = {}     # placeholder -> (RangeLoop or None, [RangeLoop]) filled in by fill_ranges

    # ---- output helpers ----------------------------------------------------

    def emit(self, s):
        self.lines.append("    " * self.ind + s)

    def newlabel(self, base):
        return "vx_%s_%d" % (base, self.u.uid())

    def tmp(self, ty, borrowed=False):
        """A temporary of the statement; a reference one is released when
        the statement ends, unless `borrowed` (a copy of a pointer someone
        else holds)."""
        ct = cty(ty)
        key = (ct, ty.is_ref and not borrowed)
        pool = self.free.setdefault(key, [])
        if pool:
            name = pool.pop()
        else:
            name = "t%d" % (len(self.temps) + 1)
            self.temps.append((name, ct, ty if key[1] else Scratch.PTR))
        self.stmt_temps.append((name, key, ty if key[1] else Scratch.PTR))
        return name

    def end_stmt(self, keep=()):
        """Releases the references the statement's temporaries hold (not
        those whose reference was moved into a variable: they are null)."""
        for name, key, ty in self.stmt_temps:
            if ty.is_ref and name not in keep and name not in self.moved:
                unlock = unlock_fn(ty) if self.u.debug else "vx_unlock_string" if ty is STRING else "vx_drop_object"
                self.emit("%s(%s); %s = 0;" % (unlock, name, name))
        self.moved = set()
        self.memo = None
        for name, key, ty in self.stmt_temps:
            self.free[key].append(name)
        self.stmt_temps = []

    def check(self):
        self.emit("VX_CHECK(%s);" % self.label)

    def call(self, ty, code):
        """A call that can raise: its own statement, then the check."""
        if not self.calls_routines:
            callee = re.match(r"^\(*([A-Za-z_]\w*)", code)
            if "vtable" in code or "Vtable" in code or (callee and callee.group(1) in self.u.routine_cnames()):
                self.calls_routines = True
        if ty is VOID:
            self.emit(code + ";")
            self.check()
            return Val("0", VOID)
        t = self.tmp(ty)
        self.emit("%s = %s;" % (t, code))
        self.check()
        return Val(t, ty, owned=ty.is_ref)

    def nilcheck(self, code):
        if code == "self":
            return
        f, line = self.cur
        self.emit("VX_NIL_CHECK(%s, %d, %d, %s);" % (code, f, line, self.label))

    def simple(self, v):
        """A value safe to use several times (a variable or a temporary)."""
        if re.match(r"^[A-Za-z_]\w*$", v.code) or re.match(r"^-?\d+$", v.code):
            return v
        t = self.tmp(v.ty, borrowed=v.ty.is_ref and not v.owned)
        self.emit("%s = %s;" % (t, v.code))
        return Val(t, v.ty, owned=v.owned)

    def own(self, v):
        """A value holding its own reference in a temporary of the statement."""
        if not v.ty.is_ref or v.owned:
            return v
        t = self.tmp(v.ty)
        self.emit("%s = %s; %s(%s);" % (t, v.code, lock_fn(v.ty), t))
        return Val(t, v.ty, owned=True)

    # ---- the routine ---------------------------------------------------------

    def generate(self, init_fields=None, start=False):
        m = self.m
        u = self.u
        body_lines = self.lines
        decl = m.decl
        if decl is not None:
            for v in getattr(decl, "sem_params", []):
                if v.kind == "param":
                    v.cname_param = "p_" + v.name.lower()
                    if v.assigned:
                        v.cname = "vp_" + v.name.lower()
                        self.pcopies.append(v)
                    else:
                        v.cname = v.cname_param
                else:
                    v.cname = "(*p_%s)" % v.name.lower()
            self.has_try = contains_try(decl.body)
            for v in getattr(decl, "sem_locals", []):
                self.declare_local(v)
            for v in self.pcopies:
                self.declare_local(v)
                if v.ty.is_ref:
                    self.emit("%s = %s; %s(%s);" % (v.cname, v.cname_param, lock_fn(v.ty), v.cname))
                else:
                    self.emit("%s = %s;" % (v.cname, v.cname_param))
        if m.result is not VOID:
            if m.result.is_ref:
                self.declare_ref(cty(m.result), "vx_ret")
            else:
                self.locals_decl.append("%s vx_ret = 0;" % cty(m.result))
        if u.debug:
            frame = debuginfo.frame_call(self)
            if frame:
                self.emit(frame)
        self.emit("VX_ENTRY_HOOK();")
        check_at = None
        if not start:
            # endless recursion raises StackOverflowException instead of
            # running off the end of the stack
            check_at = len(self.lines)
            self.emit("RuntimeStackCheck();")
            self.check()
        if start:
            self.gen_start()
        elif init_fields is not None:
            for f in init_fields:
                self.init_field(f, "((%s *)self)->%s" % (self.ci.cname, f.cname))
        else:
            sup = getattr(decl, "sem_super_ctor", None)
            if sup is not None:
                # no Super.Constructor(...) first: the superclass is constructed without arguments
                self.ctor_call(sup, [])
                self.end_stmt()
            self.block(decl.body)
        if self.range_marks:
            self.fill_ranges()
        if self.has_try and not u.debug:
            # a Catch, a Finally and what follows a Try (a loop around it
            # too) may read any variable after a raise: every slot must be
            # right there
            for d in self.locals_decl:
                name = re.match(r"^.*?(\w+) = 0;$", d)
                if name and name.group(1) not in self.in_memory:
                    self.in_memory.append(name.group(1))
        if check_at is not None and not self.calls_routines and \
                len(self.locals_decl) + len(self.temps) <= LEAF_FRAME_SLOTS:
            # A routine that calls no generated routine is in no cycle of
            # calls but through a routine that checks; with a small frame
            # it fits in the margin its caller's check left.
            del body_lines[check_at:check_at + 2]
        lines = []
        lines.append("#define VX_OFF VX_EXC_OFFSET(%d)" % u.param_bytes(m))
        lines.append("static VX_ROUTINE %s {" % u.signature(m))
        for d in self.locals_decl:
            lines.append("    " + d)
        for name, ct, ty in self.temps:
            if ty.is_ref:
                self.declare_ref(ct, name, lines)
            else:
                # never read on a handler path: an ordinary variable
                lines.append("    %s%s %s = 0;" % (ct, " volatile" if u.debug else "", name))
        lines.extend("    VX_IN_MEMORY(%s);" % name for name in self.in_memory)
        lines.extend(body_lines)
        lines.append("vx_exit: __attribute__((unused));")
        for cname, ty in self.ref_locals:
            lines.append("    %s(%s);" % (unlock_fn(ty), cname))
        # a Return out of a Finally drops the exception that was passing
        for pend in self.pends:
            lines.append("    RuntimeUnlockObject(%s);" % pend)
        if start:
            lines.extend("    " + l for l in self.release_statics())
        lines.append("    return%s;" % ("" if m.result is VOID else " vx_ret"))
        lines.append("vx_unwind: __attribute__((unused));")
        lines.append("    VX_LANDING();")
        lines.append("    {")
        lines.append("        VexaObject *vx_e = VX_TAKE_EXC(vx_exc);")
        for name, ct, ty in self.temps:
            if ty.is_ref:
                lines.append("        %s;" % release_unwinding(ty, name, "vx_e"))
        for cname, ty in self.ref_locals:
            lines.append("        %s;" % release_unwinding(ty, cname, "vx_e"))
        if m.result.is_ref:
            lines.append("        %s;" % release_unwinding(m.result, "vx_ret", "vx_e"))
        if start:
            # the end of the run (the quit's EndException passes here):
            # what the program holds in statics goes before the runtime
            # looks for objects left alive
            lines.extend("        " + l for l in self.release_statics())
        lines.append("        VX_PROPAGATE(vx_e);")
        lines.append("        RuntimeUnlockObject(vx_e);")
        lines.append("        return%s;" % ("" if m.result is VOID else " 0"))
        lines.append("    }")
        lines.append("}")
        lines.append("#undef VX_OFF")
        return "\n".join(lines)

    def release_statics(self):
        u = self.u
        out = []
        for scope in [u.p.globals] + u.p.user_modules + u.p.user_classes:
            for f in scope.fields.values():
                if (f.shared or not isinstance(scope, ClassInfo)) and f.ty.is_ref:
                    out.append("%s(%s); %s = 0;" % (unlock_fn(f.ty), f.cname, f.cname))
        for var in sorted(u.boxes.values()):
            out.append("RuntimeUnlockObject(%s); %s = 0;" % (var, var))
        return out

    def declare_local(self, v):
        ty = v.ty
        if ty.is_ref:
            self.declare_ref(cty(ty), v.cname)
            self.ref_locals.append((v.cname, ty))
        else:
            self.locals_decl.append("%s %s = 0;" % (cty(ty), v.cname))

    def declare_ref(self, ct, name, out=None):
        """A reference variable the unwinding path releases.  At a handler
        label it must hold what its memory held at the raising call, not a
        register copy made after the call (the store of a call's result is
        skipped when it raises).  Its address handed to an empty asm
        (VX_IN_MEMORY) does that: every call and every check block may then
        read it, so it is stored before each call and read again after each
        block, and between calls it may still live in a register.  Debug
        images keep it volatile."""
        if out is None:
            out = self.locals_decl
            indent = ""
        else:
            indent = "    "
        if self.u.debug:
            out.append("%s%s volatile %s = 0;" % (indent, ct, name))
        else:
            out.append("%s%s %s = 0;" % (indent, ct, name))
            self.in_memory.append(name)

    def release_all_temps(self, pending):
        """At a handler label, with the exception taken into `pending`."""
        for name, ct, ty in self.temps:
            if ty.is_ref:
                self.emit("%s; %s = 0;" % (release_unwinding(ty, name, pending), name))

    # ---- start-up ------------------------------------------------------------

    def gen_start(self):
        u = self.u
        p = u.p
        self.emit("RuntimeInitExternalClasses();")
        self.emit("VX_BUFFER_STANDARD_OUTPUT();")
        classes = u.ordered_classes()
        # built-in classes the program names
        for c in classes:
            if c.super is not None and c.super.builtin:
                u.bclass(c.super)
        for c in classes:
            name = "cls_" + ident(c.name)
            sup = u.bclass(c.super) if c.super is not None else "0"
            all_ifaces = self.all_interfaces(c)
            own_events = len(c.events)
            root = self.builtin_root(c)
            ibase = "%s->interfaceCount" % u.bclass(root) if root is not None else "0"
            if c.super is not None:
                sm, se, sp = ("%s->methodCount" % sup, "%s->eventCount" % sup, "%s->propertyCount" % sup)
                self.emit("%s = RuntimeNewClass(%s, %s, %s + %d, %s + %d, 0, %s);" % (
                    name, sup, sm, ibase, len(all_ifaces), se, own_events, sp))
            else:
                self.emit("%s = RuntimeNewClass(0, 0, %d, %d, 0, 0);" % (name, len(all_ifaces), own_events))
            self.check()
            self.emit("%s->name = RuntimeLockString(%s);" % (name, u.str_const(c.name)))
            if c.is_interface:
                self.emit("%s->isAnInterface = 1;" % name)
                self.emit("%s->objectSize = 24;" % name)
                continue
            if root is not None and root.plugin and root.size is None:
                # no fields of the program's own (checked): the plugin's size
                self.emit("%s->objectSize = %s->objectSize;" % (name, u.bclass(root)))
            else:
                self.emit("%s->objectSize = sizeof(%s);" % (name, c.cname))
            if getattr(c, "has_init", False) or any(
                    not f.shared and (f.decl.init is not None or isinstance(f.ty, ArrayType))
                    for f in c.fields.values()):
                self.emit("%s->initializer = vxi_%s;" % (name, ident(c.name)))
            if c.dtor is not None:
                self.emit("%s->destructor = vxd_%s;" % (name, ident(c.name)))
            if any(f.ty.is_ref and not f.shared for f in c.fields.values()):
                self.emit("%s->finalizer = vxf_%s;" % (name, ident(c.name)))
            if c.vtable:
                self.emit("%s->vtable = RuntimeNewVtable(%d);" % (name, len(c.vtable)))
                self.check()
                for i, vm in enumerate(c.vtable):
                    self.emit("%s->vtable[%d] = (void *)%s;" % (name, i, vm.cname))
            base_events = len(c.super.all_events()) if c.super is not None else 0
            for i, e in enumerate(c.events):
                self.emit("%s->events[%d].name = RuntimeLockString(%s);" % (name, e.slot, u.str_const(e.name)))
            for h in c.handlers:
                if h.handles is not None:
                    self.emit("%s->events[%d].handler = (void *)vxh_%s;" % (name, h.handles.slot, h.cname))
            # interface entries: the class's own implementations of every interface of its chain
            for k, iface in enumerate(all_ifaces):
                methods = iface_methods(iface)
                tbl = "vxit_%s_%s" % (ident(c.name), ident(iface.name))
                u.statics.append("static void *%s[%d];" % (tbl, max(1, len(methods))))
                for j, im in enumerate(methods):
                    impl = u.p.find_impl(c, im)
                    self.emit("%s[%d] = (void *)%s;" % (tbl, j, impl.cname if impl else "0"))
                slot = "%s->interfaces[%s + %d]" % (name, ibase, k)
                self.emit("%s.iface = cls_%s;" % (slot, ident(iface.name)))
                self.emit("%s.methodCount = %d;" % (slot, len(methods)))
                self.emit("%s.methods = %s;" % (slot, tbl))
        for c in list(u.bclasses):
            pass
        # module and shared fields
        for scope in [p.globals] + p.user_modules + p.user_classes:
            for f in scope.fields.values():
                if f.shared or not isinstance(scope, ClassInfo):
                    self.ci = None
                    self.init_field(f, f.cname)
                    self.end_stmt()
        app = p.app_class
        if app is not None:
            t = self.call(app.type, "RuntimeNewObject(cls_%s)" % ident(app.name))
            self.emit("RuntimeUnlockObject(%s); %s = 0;" % (t.code, t.code))
            self.end_stmt()
        elif p.main is not None:
            cap = p.classes.get("consoleapplication")
            b = u.bclass(cap)
            self.emit("{")
            self.emit("    VexaClassDefinition *vx_app = RuntimeNewClass(%s, %s->methodCount, %s->interfaceCount, "
                      "%s->eventCount, 0, %s->propertyCount);" % (b, b, b, b, b))
            self.emit("    VX_CHECK(%s);" % self.label)
            self.emit("    vx_app->name = RuntimeLockString(%s);" % u.str_const("_MainApp"))
            self.emit("    vx_app->objectSize = %s->objectSize;" % b)
            self.emit("    vx_app->events[0].handler = (void *)vxw_main;")
            t = self.tmp(OBJECT)
            self.emit("    %s = RuntimeNewObject(vx_app);" % t)
            self.emit("    VX_CHECK(%s);" % self.label)
            self.emit("    RuntimeUnlockObject(%s); %s = 0;" % (t, t))
            self.emit("}")
            self.end_stmt()
        # an image built for debugging connects to the tool and waits in a
        # first break before the program starts
        self.lines.append("#ifdef VX_DEBUG")
        self.emit("VX_DEBUGGER_STARTUP();")
        if u.debug:
            self.emit("vx_dbg_setup();")
            self.emit("DebuggerRegisterInfo(&vx_debug_info);")
        self.emit("RuntimeDebuggerEntry();")
        self.lines.append("#endif")
        self.emit("RuntimeRun();")
        self.check()
        # the class lookups go first
        pre = []
        plugin_lookups = []
        for cname, var in sorted(u.bclasses.items()):
            info = p.classes.get(cname.lower())
            if info is not None and info.plugin:
                # a plugin class the program needs: reported and the start
                # refused when no plugin provides it (or its size is not the
                # declared one the program's subclasses are laid out after)
                pre.append("    %s = RuntimeLookupPluginClass(%s, %d);" % (var, u.str_const(cname), info.size or 0))
                plugin_lookups.append(var)
            else:
                pre.append("    %s = RuntimeLookupClass(%s);" % (var, u.str_const(cname)))
        for code, var in sorted(u.fast_ops.items()):
            # the operations table every plain 1-D array of this element type has
            pre.append("    { VexaObject *vx_a = CreateArray(1, %d, -1);" % code)
            pre.append("      VX_CHECK(%s);" % self.label)
            pre.append("      %s = VX_ARRAY_OPS(vx_a); RuntimeUnlockObject(vx_a); }" % var)
        for ename, var in sorted(u.plugin_entries.items(), key=lambda x: x[1]):
            # a member the plugin lacks is reported once and raises when called
            pre.append("    %s = RuntimeBindPluginEntrypoint(%s);" % (var, u.str_const(ename)))
        if u.plugin_entries or plugin_lookups:
            pre.append("    if (RuntimePluginsMissing()) return;")
        for (fn, code), var in sorted(u.boxes.items(), key=lambda x: x[1]):
            pre.append("    %s = %s(%s);" % (var, fn, code))
            pre.append("    VX_CHECK(%s);" % self.label)
        # insert after RuntimeInitExternalClasses
        idx = next(i for i, l in enumerate(self.lines) if "RuntimeInitExternalClasses" in l)
        self.lines[idx + 1:idx + 1] = pre

    def all_interfaces(self, c):
        out = []
        seen = set()

        def add(i):
            if id(i) in seen:
                return
            seen.add(id(i))
            out.append(i)
            for j in i.interfaces:
                add(j)
        # root first: a superclass's list is then the start of its subclass's
        for x in reversed(list(c.chain())) if not c.is_interface else []:
            if not x.builtin:
                for i in x.interfaces:
                    add(i)
        return out

    def builtin_root(self, c):
        for x in c.chain():
            if x.builtin:
                return x
        return None

    def init_field(self, f, target):
        d = f.decl
        ty = f.ty
        if d.init is not None:
            v = self.conv(self.expr(d.init), ty)
            self.store_new(target, ty, v, fresh=True)
        elif isinstance(ty, ArrayType):
            v = self.new_array(ty, d.bounds)
            self.store_new(target, ty, v, fresh=True)
        self.end_stmt()

    # ---- statements ------------------------------------------------------------

    def block(self, stmts):
        for s in stmts:
            self.stmt(s)

    def stmt(self, s):
        pos = s.pos
        self.cur = (self.u.file_no(pos.file), pos.line)
        self.u.stmt_lines.setdefault(id(self.m), set()).add(self.cur)
        self.emit("VX_STMT(%d, %d);" % self.cur)
        getattr(self, "s_" + type(s).__name__)(s)
        self.end_stmt()

    def s_Dim(self, s):
        for v, d in s.sem_vars:
            self.declare_once(v)
            ty = v.ty
            if d.is_new:
                val = self.new_object(ty.info, getattr(d, "sem_ctor", None), d.new_args, d.pos)
            elif d.init is not None:
                if self.cut_over(v.cname, ty, d.init):
                    self.end_stmt()
                    continue
                val = self.conv(self.expr(d.init), ty)
            elif isinstance(ty, ArrayType):
                val = self.new_array(ty, d.bounds)
            elif ty.is_ref:
                val = Val("0", ty)
            else:
                val = Val("0", ty)
            self.store(v.cname, ty, val)
            self.end_stmt()

    def declare_once(self, v):
        pass

    def s_ConstStmt(self, s):
        pass

    def new_array(self, ty, bounds):
        if bounds:
            bs = [self.conv(self.expr(b), INTEGER).code for b in bounds]
        else:
            bs = ["-1"] * ty.rank
        return self.call(ty, "CreateArray(%d, %d, %s)" % (ty.rank, ty.elem.array_code, ", ".join(bs)))

    def s_ReDim(self, s):
        arr = self.simple(self.expr(s.target))
        self.nilcheck(arr.code)
        bs = [self.conv(self.expr(b), INTEGER).code for b in s.bounds]
        ops = "VX_ARRAY_OPS(%s)" % arr.code
        self.call(VOID, "((void (*)(VexaObject *%s))%s[4])(%s, %s)" % (
            ", int32_t" * len(bs), ops, arr.code, ", ".join(bs)))

    def store(self, target, ty, v):
        """target = v for a variable or field whose old value is released."""
        if not ty.is_ref:
            self.emit("%s = %s;" % (target, v.code))
            return
        if ty is not STRING and (v.code == "0" or v.owned):
            # The slot takes its new value before the old one goes: a
            # Destructor raising there leaves no freed object in the slot
            # and no owned value for the handlers to drop a second time.
            if v.code == "0":
                self.emit("{ VexaObject *vx_old = (VexaObject *)%s; %s = 0;" % (target, target))
            else:
                self.emit("{ VexaObject *vx_old = (VexaObject *)%s; %s = %s; %s = 0;" % (
                    target, target, v.code, v.code))
                self.moved.add(v.code)
            if self.u.debug:
                self.emit("  RuntimeUnlockObject(vx_old); VX_CHECK(%s); }" % self.label)
            else:
                self.emit("  VX_UNLOCK_OBJECT(vx_old, %s); }" % self.label)
        elif v.code == "0":
            self.emit("%s(%s); %s = 0;" % (unlock_fn(ty), target, target))
        elif v.owned:
            # the old text's count drops in place; only its release calls in
            if self.u.debug:
                self.emit("%s(%s); %s = %s; %s = 0;" % (unlock_fn(ty), target, target, v.code, v.code))
            else:
                self.emit("vx_unlock_string(%s); %s = %s; %s = 0;" % (target, target, v.code, v.code))
            self.moved.add(v.code)
        else:
            self.emit("%s(%s, %s); %s = %s;" % (lockunlock_fn(ty), v.code, target, target, v.code))

    def store_new(self, target, ty, v, fresh=False):
        self.store(target, ty, v)

    def s_Assign(self, s):
        t = s.target
        sem = getattr(t, "sem", None)
        if sem is None:
            return
        piece = self.appended_piece(s)
        if piece is not None:
            # s = s + piece on a local: appended in place when s holds the
            # only reference (the runtime grows the record geometrically)
            if self.append_cut(sem[1].cname, piece):
                return
            v = self.conv(self.expr(piece), STRING)
            self.call(VOID, "RuntimeAppendString((VexaString **)&%s, %s)" % (sem[1].cname, v.code))
            return
        if s.op == "=" and sem[0] == "local" and self.cut_over(sem[1].cname, t.ty, s.value):
            return
        counted = self.counted_update(s)
        if counted is not None:
            # d.Value(k) = d.Lookup(k, n) + m: done in one search when the
            # table and the value allow it, else the three steps below.
            m, target, obj, lookup = counted
            key_default = self.args(lookup[0], lookup[1], lookup[2])
            addend = self.conv(self.expr(s.value.right), VARIANT)
            fn = self.u.entry("DictionaryAddString", "int32_t",
                              ["VexaObject *", "VexaString *", "VexaObject *", "VexaObject *"])
            done = self.call(INTEGER, "%s(%s, %s, %s, %s)" % (fn, obj, key_default[0], key_default[1], addend.code))
            self.emit("if (!%s) {" % done.code)
            self.assigner_call(t, m, target, s.value, None)
            self.emit("}")
            return
        if s.op == "=":
            value_expr = s.value
            val = None
        else:
            val = self.compound(s)
        kind = sem[0]
        if kind == "assigner":
            m, target = sem[1], sem[2]
            self.assigner_call(t, m, target, s.value if val is None else None, val)
            return
        if val is None:
            val = self.conv(self.expr(s.value), t.ty)
        if kind == "local":
            self.store(sem[1].cname, sem[1].ty, val)
        elif kind == "field":
            f, target = sem[1], sem[2]
            obj = self.object_of(target)
            self.store("((%s *)%s)->%s" % (f.owner.cname, obj, f.cname), f.ty, val)
        elif kind == "sfield":
            self.store(sem[1].cname, sem[1].ty, val)
        elif kind == "setprop":
            p, target = sem[1], sem[2]
            self.set_prop(p, target, val)
        elif kind == "index":
            self.set_index(t, val)

    def cut_fast(self, e, target, fast, finish, inline=None):
        """For e = Mid(x, start, count) (not in debug images): the arguments
        evaluated once, then `fast`(&target, x, start, count), the runtime's
        way without a record for the cut, and when it answers 0 the cut made
        and handed to `finish`.  With `inline`, a function of the C
        arguments giving (test, after): `test` tried first, the runtime only
        when it answers 0, and `after` run when the runtime answers 1.
        False, nothing emitted, for anything else."""
        sem = getattr(e, "sem", None)
        if (self.u.debug or not sem or sem[0] != "bcall" or sem[2] is not None
                or getattr(sem[1], "entry", None) != "StringDBCSMid3"):
            return False
        m = sem[1]
        cargs = [c if p.ty.is_ref else self.simple(Val(c, p.ty)).code
                 for c, p in zip(self.args(m, m.params, sem[3]), m.params)]
        quick = inline(cargs) if inline else None
        if quick:
            self.emit("if (!%s) {" % quick[0])
        fn = self.u.entry(fast, "int32_t", ["VexaString **", "VexaString *", "int32_t", "int32_t"])
        done = self.call(INTEGER, "%s((VexaString **)&%s, %s)" % (fn, target, ", ".join(cargs)))
        if quick and quick[1]:
            self.emit("if (%s) %s" % (done.code, quick[1]))
        self.emit("if (!%s) {" % done.code)
        cut = self.u.entry(m.entry, "VexaString *", ["VexaString *", "int32_t", "int32_t"])
        finish(self.call(STRING, "%s(%s)" % (cut, ", ".join(cargs))))
        self.emit("}")
        if quick:
            self.emit("}")
        return True

    def append_cut(self, target, piece):
        """s = s + Mid(x, start, count): the characters straight into s's
        block when the runtime can, else the cut appended as usual.  One
        character is first tried inline (vx_append_char), with what the
        runtime found about x's characters kept for the next turn."""
        def one_char(cargs):
            if cargs[2] != "1":
                return None
            seen = "vx_seen%d" % self.u.uid()
            self.locals_decl.append("const VexaString *%s = 0;" % seen)
            return ("vx_append_char(%s, %s, %s, %s)" % (target, cargs[0], cargs[1], seen),
                    "%s = vx_seen_bytes(%s, %s);" % (seen, cargs[0], seen))
        return self.cut_fast(piece, target, "StringAppendDBCSMid3", lambda v: self.call(
            VOID, "RuntimeAppendString((VexaString **)&%s, %s)" % (target, v.code)), one_char)

    def cut_over(self, target, ty, e):
        """`target = Mid(s, start, count)` on a String local: the cut written
        over the record the local holds when it can (the same length,
        nothing else holding it), inline when both are tagged 7-bit, else by
        the runtime; otherwise cut and stored as usual."""
        if ty is not STRING or not re.match(r"^vp?_\w+$", target):
            return False
        # 7-bit text over 7-bit text is first tried inline (vx_mid_over).
        return self.cut_fast(e, target, "StringDBCSMid3Over", lambda v: self.store(target, STRING, v),
                             lambda cargs: ("vx_mid_over(%s, %s)" % (target, ", ".join(cargs)), None))

    def counted_update(self, s):
        """For `d.Value(k) = d.Lookup(k, n) + m` with d a local Dictionary, k
        a String local and n, m Integer literals (the counting idiom): the
        assigner, its target, d's C name and the Lookup's (method, params,
        args) with the String key; else None.  Not in debug images."""
        if self.u.debug or s.op != "=":
            return None
        t, v = s.target, s.value
        sem = getattr(t, "sem", None)
        if not sem or sem[0] != "assigner" or sem[1].assigner != "dictionaryValueSetter":
            return None
        if not (isinstance(v, S.Binary) and v.op == "+" and isinstance(v.right, S.IntLit)):
            return None
        look = getattr(v.left, "sem", None)
        if not look or look[0] != "bcall" or look[1].entry != "DictionaryLookup" or len(look[3]) != 2:
            return None
        key, default = look[3]
        dict_sem = [getattr(x, "sem", None) for x in (sem[2], look[2])]
        key_sem = [getattr(x, "sem", None) for x in (t.args[0] if t.args else None, key)]
        for a, b in (dict_sem, key_sem):
            if not a or not b or a[0] != "local" or b[0] != "local" or a[1] is not b[1]:
                return None
        if key.ty is not STRING or not isinstance(default, S.IntLit) or not re.match(r"^vp?_\w+$", dict_sem[0][1].cname):
            return None
        m = look[1]
        string_key = copy.copy(m.params[0])
        string_key.ty = STRING
        return sem[1], sem[2], dict_sem[0][1].cname, (m, [string_key] + list(m.params[1:]), look[3])

    def appended_piece(self, s):
        """The right operand of `s = s + piece`, `s &= piece` or `s += piece`
        on a String local, when nothing in `piece` can run the program's own
        code (which could change `s` between the read and the append); else
        None."""
        t = s.target
        sem = t.sem
        if t.ty is not STRING or sem[0] != "local" or not re.match(r"^vp?_\w+$", sem[1].cname):
            return None
        if s.op in ("&=", "+="):
            piece = s.value
        elif s.op == "=" and isinstance(s.value, S.Binary) and s.value.op == "+" and s.value.ty is STRING:
            left = getattr(s.value.left, "sem", None)
            if not left or left[0] != "local" or left[1] is not sem[1]:
                return None
            piece = s.value.right
        else:
            return None
        if getattr(piece, "ty", None) is not STRING or runs_program_code(piece):
            return None
        return piece

    def compound(self, s):
        op = s.op[:-1]
        b = S.Binary(s.pos, op, s.target, s.value)
        b.ty = s.target.ty
        lt = s.target.ty
        # the target's object and indexes are evaluated once, for the read and the write
        self.memo = {}
        sem = s.target.sem
        if sem[0] == "assigner":
            cur = self.assigner_read(s.target, sem[1], sem[2])
        else:
            cur = self.expr(s.target)
        rv = self.expr(s.value)
        res = self.binop(op, cur, rv, s.pos)
        return self.conv(res, lt)

    def object_of(self, target):
        """C text of the object a member is read from (Me when target is None); nil-checked."""
        if target is None or isinstance(target, S.Me):
            return "self"
        if self.memo is not None and id(target) in self.memo:
            return self.memo[id(target)]
        v = self.simple(self.expr(target))
        self.nilcheck(v.code)
        if self.memo is not None:
            self.memo[id(target)] = v.code
        return v.code

    def index_parts(self, e):
        """The array (simple, nil-checked) and index codes of arr(i, ...)."""
        if self.memo is not None and id(e) in self.memo:
            return self.memo[id(e)]
        arr = self.simple(self.expr(e.callee))
        self.nilcheck(arr.code)
        check_at = len(self.lines)
        idx = [self.simple(self.conv(self.expr(a), INTEGER)).code for a in e.args]
        if self.ranges and len(idx) == 1 and len(self.lines) == check_at and arr.code != "self":
            flag = self.range_flag(arr.code, idx[0], e.callee.ty.elem)
            if flag is not None and self.lines[check_at - 1].lstrip().startswith("VX_NIL_CHECK("):
                # the loop's flag says the array is there
                self.lines[check_at - 1] = self.lines[check_at - 1].replace(
                    "VX_NIL_CHECK(", "if (!%s) VX_NIL_CHECK(" % flag, 1)
        if self.memo is not None:
            self.memo[id(e)] = (arr, idx)
        return arr, idx

    def set_prop(self, p, target, val):
        if p.plugin:
            # a plugin's setter entry takes (object, value), or (value) alone
            # for a shared or module property
            no_obj = p.shared or isinstance(p.owner, ModuleInfo)
            args = ([] if no_obj else [self.object_of(target)]) + [val.code]
            types = ([] if no_obj else ["VexaObject *"]) + [cty(p.ty)]
            setter = self.u.entry(p.setter, "void", types)
            self.call(VOID, "%s(%s)" % (setter, ", ".join(args)))
            return
        if p.builtin:
            if isinstance(p.owner, ModuleInfo):
                obj = "%s()" % p.owner.object_fn
            else:
                obj = self.object_of(target) if not p.shared else "0"
            setter = self.u.entry(p.setter, "void", ["VexaObject *", "uint32_t", cty(p.ty)])
            args = [obj, str(p.offset), val.code]
            n = getattr(p, "setter_c_params", 3)
            self.call(VOID, "%s(%s)" % (setter, ", ".join(args[:n])))
            return
        m = p.setter
        args = ([] if m.shared else [self.object_of(target)]) + [val.code, "0"]
        self.call(VOID, "%s(%s)" % (m.cname, ", ".join(args)))

    def assigner_args(self, e, m, params):
        """The C arguments (before the value) of obj.M(args) = v, evaluated once."""
        if self.memo is not None and id(e) in self.memo:
            return self.memo[id(e)]
        cargs = [c if p.ty.is_ref or p.byref or p.paramarray else self.simple(Val(c, p.ty)).code
                 for c, p in zip(self.args(m, params, e.args), params)]
        if self.memo is not None:
            self.memo[id(e)] = cargs
        return cargs

    def assigner_object(self, m, target):
        """The object a built-in obj.M(args) = v works on: a module's methods
        take the module's own object, not the module name's value."""
        if isinstance(m.owner, ModuleInfo):
            return None if m.plugin else "%s()" % m.owner.object_fn
        return self.object_of(target) if not m.shared else None

    def assigner_read(self, e, m, target):
        """The current value of obj.M(args) for a compound assignment."""
        if m.assigner:
            obj = self.assigner_object(m, target)
            cargs = self.assigner_args(e, m, m.params)
            types = (["VexaObject *"] if obj else []) + [cty(p.ty) for p in m.params]
            fn = self.u.entry(m.entry, cty(m.result), types)
            return self.call(m.result, "%s(%s)" % (fn, ", ".join(([obj] if obj else []) + cargs)))
        g = e.sem_getter
        cargs = self.assigner_args(e, m, m.params[:-1])
        return self.user_call(g, target, cargs)

    def assigner_call(self, e, m, target, value_expr, val):
        args = e.args
        if m.assigner:
            obj = self.assigner_object(m, target)
            params, assigner = m.params, m.assigner
            if assigner == "dictionaryValueSetter" and val is None and getattr(args[0], "ty", None) is STRING:
                # A String key finds an existing entry as Lookup does,
                # boxed only for a new entry.
                key = copy.copy(params[0])
                key.ty = STRING
                params, assigner = [key], "DictionaryValueSetString"
            cargs = self.assigner_args(e, m, params)
            vt = m.result
            v = val if val is not None else self.conv(self.expr(value_expr), vt)
            full = ([obj] if obj else []) + cargs + [v.code]
            types = (["VexaObject *"] if obj else []) + [cty(p.ty) for p in params] + [cty(vt)]
            fn = self.u.entry(assigner, "void", types)
            self.call(VOID, "%s(%s)" % (fn, ", ".join(full)))
            return
        ps = m.params[:-1]
        cargs = self.assigner_args(e, m, ps)
        v = val if val is not None else self.conv(self.expr(value_expr), m.params[-1].ty)
        self.user_call(m, target, cargs + [v.code])

    def set_index(self, e, val):
        arr, idx = self.index_parts(e)
        at = e.callee.ty
        et = at.elem
        ct = elem_ctype(et)
        tbl = self.fast_table(et, idx)
        if tbl is not None:
            a, i = arr.code, self.simple(Val(idx[0], INTEGER)).code
            test = self.range_test(a, i, et)
            self.emit("if (%s%s) {" % (test, self.likely(
                "VX_ARRAY_OPS(%s) == %s && (uint32_t)(%s) < (uint32_t)(((int32_t *)%s)[11] + 1)" % (a, tbl, i, a))))
            self.emit("    ((%s *)((void **)%s)[7])[%s] = %s;" % (ct, a, i, val.code))
            self.emit("} else {")
            self.slow_path_line()
            self.emit("    ((void (*)(VexaObject *, %s, int32_t))VX_ARRAY_OPS(%s)[1])(%s, %s, %s);" % (
                ct, a, a, val.code, i))
            self.emit("    VX_CHECK(%s);" % self.label)
            self.emit("}")
            return
        self.call(VOID, "((void (*)(VexaObject *, %s%s))VX_ARRAY_OPS(%s)[1])(%s, %s, %s)" % (
            ct, ", int32_t" * len(idx), arr.code, arr.code, val.code, ", ".join(idx)))

    def s_ExprStmt(self, s):
        v = self.expr(s.expr, discard=True)

    def cond(self, e):
        start = len(self.lines)
        n = len(self.stmt_temps)
        v = self.conv_bool(self.expr(e))
        if len(self.lines) == start and len(self.stmt_temps) == n:
            return v
        c = "vx_c%d" % self.u.uid()
        self.locals_decl.append("int32_t %s = 0;" % c)
        self.emit("%s = %s;" % (c, v))
        self.end_stmt()
        return c

    def conv_bool(self, v):
        if v.ty is VARIANT:
            return self.call(BOOLEAN, "VariantToBoolean(%s)" % v.code).code
        return v.code

    def s_If(self, s):
        depth = 0
        for i, (c, body) in enumerate(s.arms):
            cv = self.cond(c)
            self.emit("if (%s) {" % cv)
            self.ind += 1
            self.block(body)
            self.ind -= 1
            self.emit("} else {")
            self.ind += 1
            depth += 1
        if s.orelse:
            self.block(s.orelse)
        for _ in range(depth):
            self.ind -= 1
            self.emit("}")

    def s_Select(self, s):
        subj = self.expr(s.subject)
        ty = s.sem_ty
        # keep the subject in a variable of its own for the whole statement
        var = "vx_sel%d" % self.u.uid()
        if ty.is_ref:
            self.declare_ref(cty(ty), var)
            self.ref_locals.append((var, ty))
        else:
            self.locals_decl.append("%s %s = 0;" % (cty(ty), var))
        self.store(var, ty, subj)
        self.end_stmt()
        sv = Val(var, ty)
        brk = self.newlabel("endsel")
        self.loop_stack.append((s, brk, None, len(self.finally_stack)))
        depth = 0
        for c in s.cases:
            if not c.tests:
                self.block(c.body)
                break
            tests = []
            cvar = "vx_c%d" % self.u.uid()
            self.locals_decl.append("int32_t %s = 0;" % cvar)
            self.emit("%s = 0;" % cvar)
            for test in c.tests:
                self.emit("if (!%s) {" % cvar)
                self.ind += 1
                if isinstance(test, S.CaseValue):
                    r = self.binop("=", sv, self.expr(test.value), c.pos)
                elif isinstance(test, S.CaseRange):
                    lo = self.binop(">=", sv, self.expr(test.low), c.pos)
                    self.emit("%s = %s;" % (cvar, self.conv_bool(lo)))
                    self.end_stmt()
                    self.emit("if (%s) {" % cvar)
                    self.ind += 1
                    r = self.binop("<=", sv, self.expr(test.high), c.pos)
                    self.emit("%s = %s;" % (cvar, self.conv_bool(r)))
                    self.end_stmt()
                    self.ind -= 1
                    self.emit("}")
                    self.ind -= 1
                    self.emit("}")
                    continue
                else:
                    r = self.binop(test.op, sv, self.expr(test.value), c.pos)
                self.emit("%s = %s;" % (cvar, self.conv_bool(r)))
                self.end_stmt()
                self.ind -= 1
                self.emit("}")
            self.emit("if (%s) {" % cvar)
            self.ind += 1
            self.block(c.body)
            self.ind -= 1
            self.emit("} else {")
            self.ind += 1
            depth += 1
        for _ in range(depth):
            self.ind -= 1
            self.emit("}")
        self.loop_stack.pop()
        self.emit("%s: __attribute__((unused));" % brk)

    def loop_tick(self):
        if not self.ranges:
            self.emit("VX_LOOP_TICK(%s);" % self.label)
            return
        # the tick may run event handlers and other threads, which may
        # resize any array: the proofs of the enclosing loops are made again
        mark = "@vx_recheck%d@" % self.u.uid()
        self.range_marks[mark] = (None, list(self.ranges))
        self.emit("VX_LOOP_TICK_THEN(%s, %s);" % (self.label, mark))

    def range_flag(self, arr, i, et):
        """The flag of an enclosing range loop proving that 1-D array `arr`
        (a variable of the routine) holds index `i` with the fast element
        table of `et`, or None."""
        if not re.match(r"^v[p]?_\w+$|^p_\w+$", arr):
            return None
        table = self.fast_table(et, [i])
        if table is None:
            return None
        for r in reversed(self.ranges):
            if r.var == i:
                return r.flag(self, arr, table)
        return None

    def fill_ranges(self):
        """Replaces the range loops' placeholders: the flag settings before
        each proven loop and after each tick inside one; nothing for a loop
        whose body turned out to need its checks (its flags stay 0)."""
        def settings(loops):
            return " ".join(r.settings() for r in loops if r.proven)

        def fill(m):
            own, loops = self.range_marks[m.group(0)]
            return settings([own] if own is not None else loops)
        rx = re.compile(r"@vx_(?:recheck|rangeinit)\d+@")
        out = []
        for line in self.lines:
            if "@vx_" in line:
                line = re.sub(r"VX_LOOP_TICK_THEN\((\w+), \);", r"VX_LOOP_TICK(\1);", rx.sub(fill, line))
                if not line.strip():
                    continue
            out.append(line)
        self.lines[:] = out

    def s_For(self, s):
        v = s.sem_var
        ty = v.ty
        start = self.conv(self.expr(s.start), ty)
        self.emit("%s = %s;" % (v.cname, start.code))
        self.end_stmt()
        endv = "vx_end%d" % self.u.uid()
        self.locals_decl.append("%s %s = 0;" % (cty(ty), endv))
        self.emit("%s = %s;" % (endv, self.conv(self.expr(s.end), ty).code))
        self.end_stmt()
        step_const = None
        if s.step is None:
            step_const = -1 if s.downto else 1
            stepv = str(step_const)
        else:
            sv = getattr(s.step, "value", None)
            if isinstance(s.step, (S.IntLit, S.FloatLit)):
                step_const = -sv if s.downto else sv
                stepv = repr(step_const) if isinstance(step_const, float) else str(step_const)
            elif isinstance(s.step, S.Unary) and isinstance(s.step.operand, (S.IntLit, S.FloatLit)):
                step_const = -s.step.operand.value
                if s.downto:
                    step_const = -step_const
                stepv = str(step_const)
            else:
                stepv = "vx_step%d" % self.u.uid()
                self.locals_decl.append("%s %s = 0;" % (cty(ty), stepv))
                val = self.conv(self.expr(s.step), ty).code
                self.emit("%s = %s%s;" % (stepv, "-" if s.downto else "", val))
                self.end_stmt()
        brk, cont = self.newlabel("brk"), self.newlabel("cont")
        if step_const is not None:
            test = "%s %s %s" % (v.cname, ">" if step_const > 0 else "<", endv)
        else:
            test = "(%s >= 0 ? %s > %s : %s < %s)" % (stepv, v.cname, endv, v.cname, endv)
        rng = None
        if (not self.u.debug and ty is INTEGER and isinstance(step_const, int) and step_const != 0
                and re.match(r"^v[p]?_\w+$", v.cname)):
            rng = RangeLoop(v.cname, endv, step_const > 0, "@vx_rangeinit%d@" % self.u.uid())
            self.range_marks[rng.mark] = (rng, [])
            self.emit(rng.mark)
            self.ranges.append(rng)
        self.emit("for (;;) {")
        self.ind += 1
        self.emit("if (%s) break;" % test)
        body_at = len(self.lines)
        self.loop_body(s, brk, cont)
        if rng is not None:
            rng.proven = rng.arrays and range_body_safe(self.lines[body_at:], v.cname, rng.arrays)
        if ty.is_integer and ty.size == 4 or ty.is_integer and ty.bits < 32:
            # decided in 64 bits before the step: a variable that would pass
            # the end cannot wrap around and go on (To the type's largest
            # value, DownTo 0 on an unsigned type)
            nxt = "((int64_t)%s + (int64_t)%s)" % (v.cname, stepv)
            if step_const is not None:
                past = "%s %s (int64_t)%s" % (nxt, ">" if step_const > 0 else "<", endv)
            else:
                past = "(%s >= 0 ? %s > (int64_t)%s : %s < (int64_t)%s)" % (stepv, nxt, endv, nxt, endv)
            self.emit("if (%s) {" % past)
            self.emit("    %s += %s;" % (v.cname, stepv))
            self.emit("    goto %s;" % brk)
            self.emit("}")
        self.emit("%s += %s;" % (v.cname, stepv))
        self.loop_close(brk)
        if rng is not None:
            self.ranges.pop()

    def s_ForEach(self, s):
        v = s.sem_var
        coll = "vx_coll%d" % self.u.uid()
        idx = "vx_i%d" % self.u.uid()
        at = s.collection.ty
        self.declare_ref("VexaObject *", coll)
        self.locals_decl.append("int32_t %s = 0;" % idx)
        self.ref_locals.append((coll, at))
        self.store(coll, at, self.expr(s.collection))
        self.end_stmt()
        self.nilcheck(coll)
        brk, cont = self.newlabel("brk"), self.newlabel("cont")
        # the upper bound (a Collection's count) is read once, before the first pass
        last = "vx_last%d" % self.u.uid()
        self.locals_decl.append("int32_t %s = 0;" % last)
        if s.sem_kind == "collection":
            self.emit("%s = collectionCount(%s, 0);" % (last, coll))
            self.emit("for (%s = 1; %s <= %s; ++%s) {" % (idx, idx, last, idx))
            self.ind += 1
            el = self.call(VARIANT, "collectionIdxItem(%s, %s)" % (coll, idx))
        else:
            self.emit("%s = RuntimeUBound(%s);" % (last, coll))
            self.emit("for (%s = 0; %s <= %s; ++%s) {" % (idx, idx, last, idx))
            self.ind += 1
            el = self.array_get(Val(coll, at), [idx])
        self.store(v.cname, v.ty, self.conv(el, v.ty))
        self.end_stmt()
        self.loop_body(s, brk, cont)
        self.loop_close(brk)

    def loop_body(self, s, brk, cont):
        """The body of a loop statement, its Exit and Continue labels known,
        then the place Continue goes to."""
        self.loop_stack.append((s, brk, cont, len(self.finally_stack)))
        self.block(s.body)
        self.loop_stack.pop()
        self.emit("%s: __attribute__((unused));" % cont)

    def loop_close(self, brk):
        """The end of a loop's turn (the background tick), the loop's
        closing brace and the place Exit goes to."""
        self.loop_tick()
        self.ind -= 1
        self.emit("}")
        self.emit("%s: __attribute__((unused));" % brk)

    def s_While(self, s):
        brk, cont = self.newlabel("brk"), self.newlabel("cont")
        self.emit("for (;;) {")
        self.ind += 1
        c = self.cond(s.cond)
        self.emit("if (!(%s)) break;" % c)
        self.loop_body(s, brk, cont)
        self.loop_close(brk)

    def s_DoLoop(self, s):
        brk, cont = self.newlabel("brk"), self.newlabel("cont")
        self.emit("for (;;) {")
        self.ind += 1
        if s.pre:
            c = self.cond(s.pre[1])
            self.emit("if (%s(%s)) break;" % ("!" if s.pre[0].lower() == "while" else "", c))
        self.loop_body(s, brk, cont)
        if s.post:
            c = self.cond(s.post[1])
            self.emit("if (%s(%s)) break;" % ("!" if s.post[0].lower() == "while" else "", c))
        self.loop_close(brk)

    def run_finallies(self, down_to):
        """Runs the Finally blocks of the Try statements being left (innermost first)."""
        saved_label = self.label
        saved = self.finally_stack
        for i in range(len(saved) - 1, down_to - 1, -1):
            body, outer_label = saved[i]
            self.finally_stack = saved[:i]
            self.label = outer_label
            self.block(body)
        self.finally_stack = saved
        self.label = saved_label

    def s_Exit(self, s):
        node = getattr(s, "sem_loop", None)
        if node is None:
            self.end_stmt()
            self.run_finallies(0)
            self.emit("goto vx_exit;")
            return
        for n, brk, cont, fdepth in reversed(self.loop_stack):
            if n is node:
                self.end_stmt()
                self.run_finallies(fdepth)
                self.emit("goto %s;" % brk)
                return

    def s_Continue(self, s):
        node = getattr(s, "sem_loop", None)
        for n, brk, cont, fdepth in reversed(self.loop_stack):
            if n is node:
                self.end_stmt()
                self.run_finallies(fdepth)
                self.emit("goto %s;" % cont)
                return

    def s_Return(self, s):
        m = self.m
        if s.value is not None and m.result is not VOID:
            v = self.conv(self.expr(s.value), m.result)
            self.store("vx_ret", m.result, v)
        self.end_stmt()
        self.run_finallies(0)
        self.emit("goto vx_exit;")

    def s_Try(self, s):
        n = self.u.uid()
        catch_l, cx_l, fin_norm, fin_raise, end_l = ("vx_catch%d" % n, "vx_cx%d" % n, "vx_fin%d" % n,
                                                      "vx_finr%d" % n, "vx_endtry%d" % n)
        pend = "vx_pend%d" % n
        self.locals_decl.append("VexaObject *volatile %s = 0;" % pend)
        self.pends.append(pend)
        outer = self.label
        fin = s.finally_body
        if fin is not None:
            self.finally_stack.append((fin, outer))
        self.label = catch_l
        self.emit("{")
        self.ind += 1
        self.block(s.body)
        self.ind -= 1
        self.emit("}")
        self.emit("goto %s;" % fin_norm)
        # an exception from the body
        self.emit("%s: __attribute__((unused));" % catch_l)
        self.label = cx_l
        self.ind += 1
        self.emit("VX_LANDING();")
        self.emit("%s = VX_TAKE_EXC(vx_exc);" % pend)
        self.release_all_temps(pend)
        u = self.u
        end_cls = u.bclass(u.p.classes["endexception"]) if "endexception" in u.p.classes else None
        tend_cls = u.bclass(u.p.classes["threadendexception"]) if "threadendexception" in u.p.classes else None
        for (info, var, explicit), c in zip(s.sem_catches, s.catches):
            conds = []
            if info is not None and info.name.lower() != "runtimeexception" or explicit and info is not None:
                conds.append("RuntimeObjectIsa(%s, %s)" % (pend, u.bclass(info)))
            if (not explicit or info.name.lower() == "runtimeexception") and end_cls:
                conds.append("!RuntimeObjectIsa(%s, %s) && !RuntimeObjectIsa(%s, %s)" % (pend, end_cls, pend, tend_cls))
            self.emit("if (%s) {" % (" && ".join(conds) or "1"))
            self.ind += 1
            if var is not None:
                self.emit("%s(%s); %s = %s; %s = 0;" % (unlock_fn(var.ty), var.cname, var.cname, pend, pend))
            else:
                self.emit("RuntimeUnlockObject(%s); %s = 0;" % (pend, pend))
            self.block(c.body)
            self.emit("goto %s;" % fin_norm)
            self.ind -= 1
            self.emit("}")
        self.emit("goto %s;" % fin_raise)
        self.ind -= 1
        # an exception from a Catch body
        self.emit("%s: __attribute__((unused));" % cx_l)
        self.ind += 1
        self.emit("VX_LANDING();")
        self.emit("RuntimeUnlockObject(%s);" % pend)
        self.emit("%s = VX_TAKE_EXC(vx_exc);" % pend)
        self.release_all_temps(pend)
        self.emit("goto %s;" % fin_raise)
        self.ind -= 1
        if fin is not None:
            self.finally_stack.pop()
        self.label = outer
        self.emit("%s: __attribute__((unused));" % fin_norm)
        if fin is not None:
            self.block(fin)
        self.emit("goto %s;" % end_l)
        self.emit("%s: __attribute__((unused));" % fin_raise)
        if fin is not None:
            # an exception out of this Finally replaces the pending one,
            # which is let go before the new one passes on
            finx_l = "vx_finx%d" % n
            self.label = finx_l
            self.block(fin)
            self.label = outer
        # pass it on: into the slot, then the outer handler
        self.emit("*(VexaObject *volatile *)&vx_exc = %s; %s = 0;" % (pend, pend))
        self.emit("goto %s;" % outer)
        if fin is not None:
            self.emit("%s: __attribute__((unused));" % finx_l)
            self.ind += 1
            self.emit("VX_LANDING();")
            self.emit("RuntimeUnlockObject(%s); %s = 0;" % (pend, pend))
            self.emit("goto %s;" % outer)
            self.ind -= 1
        self.emit("%s: __attribute__((unused));" % end_l)

    def s_Raise(self, s):
        v = self.simple(self.expr(s.value))
        self.nilcheck(v.code)
        self.call(VOID, "RuntimeRaiseException(%s)" % v.code)

    def s_RaiseEvent(self, s):
        ev = getattr(s, "sem_event", None)
        if ev is not None:
            self.raise_event(ev, s.args)

    def e_RaiseEventExpr(self, e):
        return self.raise_event(e.sem[1], e.args, want=True)

    def raise_event(self, ev, sargs, want=False):
        """Calls the handler in the event's slot, if any; with `want`, its
        result (the type's default without a handler)."""
        res = None
        # the handler is program code that may raise the event again: a
        # cycle of handlers must meet a stack check somewhere
        self.calls_routines = True
        args = self.args(ev, ev.params, sargs)
        if want:
            res = self.tmp(ev.result)
            self.emit("%s = 0;" % res)
        h = "vx_h%d" % self.u.uid()
        ptypes = ["VexaObject *"] + [cty(p.ty) for p in ev.params]
        self.emit("{")
        self.ind += 1
        self.emit("%s (*%s)(%s) = (%s (*)(%s))((VexaEventSlot *)self->eventSlots)[%d].handler;" % (
            cty(ev.result), h, ", ".join(ptypes), cty(ev.result), ", ".join(ptypes), ev.slot))
        self.emit("if (%s) {" % h)
        self.ind += 1
        r = self.call(ev.result, "%s(%s)" % (h, ", ".join(["self"] + args)))
        if want:
            self.emit("%s = %s;%s" % (res, r.code, " %s = 0;" % r.code if ev.result.is_ref else ""))
        else:
            self.end_stmt()
        self.ind -= 1
        self.emit("}")
        self.ind -= 1
        self.emit("}")
        if want:
            return Val(res, ev.result, owned=ev.result.is_ref)

    def s_Print(self, s):
        if not s.values:
            self.call(VOID, "vx_print(0)")
            return
        acc = None
        for i, e in enumerate(s.values):
            v = self.to_string(self.expr(e))
            if acc is None:
                acc = v
            else:
                acc = self.call(STRING, "RuntimeAddString(%s, %s)" % (acc.code, self.u.str_const("\t")))
                acc = self.call(STRING, "RuntimeAddString(%s, %s)" % (acc.code, v.code))
        self.call(VOID, "vx_print(%s)" % acc.code)

    def s_Quit(self, s):
        code = self.conv(self.expr(s.code), INTEGER).code if s.code is not None else "0"
        self.call(VOID, "VX_ApplicationQuit(%s)" % code)

    def s_AddHandler(self, s):
        ev = s.sem_event
        m = getattr(s, "sem_handler", None)
        if m is None:
            return
        obj = self.simple(self.expr(s.event.target))
        self.nilcheck(obj.code)
        target = getattr(s, "sem_target", None)
        remove = isinstance(s, S.RemoveHandler)
        if target is None:
            w, tv = self.u.handler_wrapper(m), Val("0", OBJECT)
        else:
            # an instance method: the runtime keeps which object it runs
            # for, holding neither (RuntimeAddEventDelegate)
            tv = self.simple(self.expr(target))
            self.nilcheck(tv.code)
            w = self.u.instance_handler_wrapper(m, ev)
        name = self.u.str_const(ev.name)
        if remove:
            self.call(VOID, "RuntimeRemoveEventHandler(%s, %s, (void *)%s, %s)" % (obj.code, name, w, tv.code))
        elif target is None:
            self.call(VOID, "RuntimeInstallInstanceEventHandler(%s, %s, (void *)%s)" % (obj.code, name, w))
        else:
            self.call(VOID, "RuntimeAddEventDelegate(%s, %s, (void *)%s, %s)" % (obj.code, name, w, tv.code))

    s_RemoveHandler = s_AddHandler

    # ---- expressions ---------------------------------------------------------

    def expr(self, e, discard=False):
        sem = getattr(e, "sem", None)
        fn = getattr(self, "e_" + type(e).__name__)
        return fn(e, discard) if isinstance(e, (S.Name, S.Member, S.Call)) else fn(e)

    def e_IntLit(self, e):
        if e.ty is INT64:
            return Val("((int64_t)%dLL)" % e.value, INT64)
        if e.value == -2 ** 31:
            return Val("((int32_t)0x80000000)", INTEGER)
        return Val(str(e.value), INTEGER)

    def e_FloatLit(self, e):
        r = repr(float(e.value))
        if "inf" in r or "nan" in r:
            r = "(1e308 * 10)"
        return Val("((double)%s)" % r, DOUBLE)

    def e_StrLit(self, e):
        return Val(self.u.str_const(e.value), STRING)

    def e_BoolLit(self, e):
        return Val("1" if e.value else "0", BOOLEAN)

    def e_NilLit(self, e):
        return Val("0", NIL)

    def e_ColorLit(self, e):
        return Val("((uint32_t)0x%06X)" % e.value, COLOR)

    def e_Me(self, e):
        return Val("self", e.ty)

    def e_TypeExpr(self, e):
        return Val("0", VOID)

    def const_val(self, c, ty):
        v = c.value
        ty = ty or c.ty
        if ty is STRING or isinstance(v, str):
            return Val(self.u.str_const(v if isinstance(v, str) else str(v)), STRING)
        if isinstance(v, bool):
            return Val("1" if v else "0", BOOLEAN)
        if isinstance(v, float) or ty in (DOUBLE, SINGLE):
            return Val("((double)%r)" % float(v), DOUBLE) if ty is not SINGLE else Val("((float)%r)" % float(v), SINGLE)
        if v is None:
            return Val("0", ty or INTEGER)
        if ty is INT64 or not (-2 ** 31 <= v < 2 ** 31):
            return Val("((int64_t)%dLL)" % v, INT64)
        if ty is COLOR:
            return Val("((uint32_t)0x%06X)" % v, COLOR)
        return Val(str(v), ty if ty is not None and not ty.is_ref else INTEGER)

    def sem_value(self, e, sem, discard=False):
        k = sem[0]
        if k == "local":
            v = sem[1]
            return Val(v.cname, v.ty)
        if k == "const":
            return self.const_val(sem[1], e.ty)
        if k == "field":
            f, target = sem[1], sem[2]
            obj = self.object_of(target)
            return Val("((%s *)%s)->%s" % (f.owner.cname, obj, f.cname), f.ty)
        if k == "sfield":
            return Val(sem[1].cname, sem[1].ty)
        if k in ("prop", "setprop"):
            return self.get_prop(sem[1], sem[2])
        if k in ("call", "bcall", "icall"):
            return self.call_expr(e, sem)
        if k == "supercall":
            m = sem[1]
            if getattr(m, "entry", None):
                # a method of a built-in base class: its runtime entry on Me
                return self.builtin_call(m, None, sem[2])
            args = self.args(m, m.params, sem[2])
            return self.user_call(m, None, args, direct=True)
        if k == "ctorcall":
            return self.ctor_call(sem[1], e.args if isinstance(e, S.Call) else [])
        if k == "nop":
            return Val("0", VOID)
        if k == "intrinsic":
            return self.intrinsic(e, sem[1], sem[2])
        if k == "arraymethod":
            return self.array_method(e, sem[1], sem[2], sem[3])
        if k == "index":
            arr, idx = self.index_parts(e)
            return self.array_get(arr, idx)
        if k == "cast":
            v = self.expr(e.args[0] if isinstance(e, S.Call) else e.value)
            return self.cast(v, sem[1])
        if k == "convert":
            v = self.expr(e.args[0] if isinstance(e, S.Call) else e.value)
            return self.explicit_conv(v, sem[1])
        if k == "new":
            return self.new_object(sem[1], sem[2], e.args, e.pos)
        if k in ("class", "module"):
            return Val("0", VOID)
        raise GenError("cannot generate %s" % k)

    def ctor_call(self, m, sargs):
        """Constructor m run on self (Super.Constructor, Me.Constructor)."""
        args = self.args(m, m.params, sargs)
        if m.entry:
            return self.call(VOID, "%s(%s)" % (self.u.entry(m.entry, "void", ["VexaObject *"] + [
                cty(p.ty) for p in m.params]), ", ".join(["self"] + args)))
        return self.call(VOID, "%s(%s)" % (m.cname, ", ".join(["self"] + args + ["0"])))

    def e_Name(self, e, discard=False):
        return self.sem_value(e, e.sem, discard)

    def e_Member(self, e, discard=False):
        return self.sem_value(e, e.sem, discard)

    def e_Call(self, e, discard=False):
        return self.sem_value(e, e.sem, discard)

    def e_CType(self, e):
        return self.sem_value(e, e.sem)

    def e_New(self, e):
        return self.sem_value(e, e.sem)

    def e_Super(self, e):
        return Val("self", e.ty)

    def e_ArrayLit(self, e):
        et = e.sem[1]
        at = ArrayType(et, 1)
        arr = self.call(at, "CreateArray(1, %d, %d)" % (et.array_code, len(e.items) - 1))
        for i, item in enumerate(e.items):
            v = self.conv(self.expr(item), et)
            self.call(VOID, "((void (*)(VexaObject *, %s, int32_t))VX_ARRAY_OPS(%s)[1])(%s, %s, %d)" % (
                elem_ctype(et), arr.code, arr.code, v.code, i))
        return arr

    def e_AddressOf(self, e):
        return Val("0", VARIANT)

    def new_object(self, info, ctor, args, pos):
        obj = self.call(info.type, "RuntimeNewObject(%s)" % self.u.bclass(info))
        if ctor is not None:
            cargs = self.args(ctor, ctor.params, args)
            if ctor.entry:
                fn = self.u.entry(ctor.entry, "void", ["VexaObject *"] + [cty(p.ty) for p in ctor.params])
                self.call(VOID, "%s(%s)" % (fn, ", ".join([obj.code] + cargs)))
            else:
                self.call(VOID, "%s(%s)" % (ctor.cname, ", ".join([obj.code] + cargs + ["0"])))
        return obj

    def args(self, m, params, args):
        """C arguments for a call, converted to the parameters' types."""
        out = []
        for i, p in enumerate(params):
            if p.paramarray:
                rest = args[i:]
                et = p.ty.elem
                arr = self.call(p.ty, "CreateArray(1, %d, %d)" % (et.array_code, len(rest) - 1))
                for j, a in enumerate(rest):
                    v = self.conv(self.expr(a), et)
                    self.call(VOID, "((void (*)(VexaObject *, %s, int32_t))VX_ARRAY_OPS(%s)[1])(%s, %s, %d)" % (
                        elem_ctype(et), arr.code, arr.code, v.code, j))
                out.append(arr.code)
                break
            a = args[i] if i < len(args) else None
            if a is None:
                if p.default is not None:
                    out.append(self.conv(self.expr(p.default), p.ty).code)
                elif getattr(p, "bdefault", None) is not None:
                    dv = p.bdefault
                    if isinstance(dv, str):
                        out.append(self.conv(Val(self.u.str_const(dv), STRING), p.ty).code)
                    elif isinstance(dv, bool):
                        out.append("1" if dv else "0")
                    else:
                        out.append(self.conv(Val(repr(dv), DOUBLE if isinstance(dv, float) else INTEGER), p.ty).code)
                else:
                    out.append("0")
                continue
            if p.byref:
                sem = a.sem
                if sem[0] == "local":
                    c = sem[1].cname
                    if c.startswith("(*"):
                        out.append(c[2:-1])
                    else:
                        out.append("(%s *)&%s" % (cty(p.ty), c))
                elif sem[0] == "sfield":
                    out.append("&%s" % sem[1].cname)
                else:
                    f, target = sem[1], sem[2]
                    obj = self.object_of(target)
                    out.append("&((%s *)%s)->%s" % (f.owner.cname, obj, f.cname))
                continue
            out.append(self.conv(self.expr(a), p.ty).code)
        return out

    def call_expr(self, e, sem):
        k, m, target, args = sem[0], sem[1], sem[2], sem[3]
        if k == "bcall":
            return self.builtin_call(m, target, args)
        cargs = self.args(m, m.params, args)
        if k == "icall":
            obj = self.simple(self.expr(target)) if target is not None else Val("self", OBJECT)
            self.nilcheck(obj.code)
            vt = self.call(Scratch.PTR, "RuntimeLookupInterfaceVtable(%s, %s)" % (obj.code, self.u.bclass(m.owner)))
            fn = "((%s)((void **)%s)[%d])" % (self.u.fnptr_type(m), vt.code, m.iface_index)
            return self.call(m.result, "%s(%s)" % (fn, ", ".join([obj.code] + cargs + ["0"])))
        return self.user_call(m, target, cargs)

    def user_call(self, m, target, cargs, direct=False):
        if m.shared or not isinstance(m.owner, ClassInfo):
            pure = self.u.pure.get(m.cname)
            if pure is not None:
                return Val("%s(%s)" % (pure, ", ".join(cargs)), m.result)
            return self.call(m.result, "%s(%s)" % (m.cname, ", ".join(cargs + ["0"])))
        obj = self.object_of(target)
        if direct or m.vslot is None:
            fn = m.cname
        else:
            fn = "((%s)((void **)((VexaObject *)%s)->vtable)[%d])" % (self.u.fnptr_type(m), obj, m.vslot)
        return self.call(m.result, "%s(%s)" % (fn, ", ".join([obj] + cargs + ["0"])))

    def builtin_call(self, m, target, args):
        u = self.u
        raw = getattr(m, "raw", {})
        params, entry = m.params, m.entry
        if entry == "DictionaryLookup" and args and getattr(args[0], "ty", None) is STRING:
            # A String key is looked up without its Variant box (the runtime
            # boxes it only when the table needs the boxed path).
            key = copy.copy(params[0])
            key.ty = STRING
            params, entry = [key] + list(params[1:]), "DictionaryLookupString"
        cargs = self.args(m, params, args)
        types = [("%s*" % cty(p.ty)) if p.byref else cty(p.ty) for p in params]
        if m.owner is None:
            # a global function: `call` may reorder the arguments
            callspec = raw.get("call")
            if callspec:
                by_name = dict(zip((p.name for p in m.params), cargs))
                tby = dict(zip((p.name for p in m.params), types))
                cargs = [str(a) if isinstance(a, int) else by_name[a] for a in callspec]
                types = ["int32_t" if isinstance(a, int) else tby[a] for a in callspec]
        elif isinstance(m.owner, ModuleInfo):
            if not m.plugin:  # a plugin module's methods take no module object
                obj = "%s()" % m.owner.object_fn
                cargs = [obj] + cargs
                types = ["VexaObject *"] + types
        elif not m.shared:
            obj = self.object_of(target)
            cargs = [obj] + cargs
            types = ["VexaObject *"] + types
        n = raw.get("c_params")
        if n is not None:
            cargs, types = cargs[:n], types[:n]
        fn = u.entry(entry, cty(m.result), types)
        r = self.call(m.result, "%s(%s)" % (fn, ", ".join(cargs)))
        if m.result.is_ref and m.entry in ("getSystemObject", "getNetworkObject", "GetEncodingsObject"):
            r.owned = False
        return r

    def get_prop(self, p, target):
        if p.plugin:
            # a plugin's getter entry takes (object), or nothing for a shared
            # or module property
            no_obj = p.shared or isinstance(p.owner, ModuleInfo)
            args = [] if no_obj else [self.object_of(target)]
            fn = self.u.entry(p.getter, cty(p.ty), [] if no_obj else ["VexaObject *"])
            return self.call(p.ty, "%s(%s)" % (fn, ", ".join(args)))
        if p.builtin:
            if isinstance(p.owner, ModuleInfo):
                obj = "%s()" % p.owner.object_fn
            else:
                obj = self.object_of(target)
            n = getattr(p, "getter_c_params", 2)
            args = [obj, str(p.offset)][:n]
            fn = self.u.entry(p.getter, cty(p.ty), ["VexaObject *", "uint32_t"][:n])
            if p.ty is BOOLEAN:
                r = self.call(BOOLEAN, "%s(%s)" % (fn, ", ".join(args)))
                return r
            return self.call(p.ty, "%s(%s)" % (fn, ", ".join(args)))
        m = p.getter
        if m.shared:
            return self.call(p.ty, "%s(0)" % m.cname)
        obj = self.object_of(target)
        return self.call(p.ty, "%s(%s, 0)" % (m.cname, obj))

    # ---- arrays ----------------------------------------------------------------

    def fast_table(self, et, idx):
        """The static of the 1-D operations table for in-place element access, or None."""
        if len(idx) != 1 or et.name not in FAST_ELEMENTS:
            return None
        return self.u.fast_ops.setdefault(et.array_code, "vxo%d" % et.array_code)

    def range_test(self, a, i, et):
        """`flag || ` when an enclosing range loop proves a(i) in place."""
        flag = self.range_flag(a, i, et) if self.ranges else None
        return "" if flag is None else "__builtin_expect(%s, 1) || " % flag

    def likely(self, cond):
        """`cond` marked as the usual case (not in debug images, which keep
        their layout)."""
        return "(%s)" % cond if self.u.debug else "__builtin_expect(%s, 1)" % cond

    def slow_path_line(self):
        """The statement's line record again at the start of an element
        access's call through the table, the unlikely branch: GCC lays it
        out of line, and a raise there must still name the statement."""
        if not self.u.debug:
            self.emit("    VX_LINE(%d, %d);" % self.cur)

    def array_get(self, arr, idx):
        et = arr.ty.elem
        ct = elem_ctype(et)
        if len(idx) == 1 and et.is_ref and et.array_code == OBJECT_ARRAY_CODE:
            return self.object_array_get(arr, idx[0], et)
        tbl = self.fast_table(et, idx)
        if tbl is not None:
            # a plain 1-D array read in place (bounds checked); anything else through its table
            a, i = arr.code, idx[0]
            t = self.tmp(et)
            test = self.range_test(a, i, et)
            self.emit("if (%s%s) {" % (test, self.likely(
                "VX_ARRAY_OPS(%s) == %s && (uint32_t)(%s) < (uint32_t)(((int32_t *)%s)[11] + 1)" % (a, tbl, i, a))))
            self.emit("    %s = ((%s *)((void **)%s)[7])[%s];" % (t, ct, a, i))
            self.emit("} else {")
            self.slow_path_line()
            self.emit("    %s = ((%s (*)(VexaObject *, int32_t))VX_ARRAY_OPS(%s)[0])(%s, %s);" % (t, ct, a, a, i))
            self.emit("    VX_CHECK(%s);" % self.label)
            self.emit("}")
            return Val(t, et)
        r = self.call(et, "((%s (*)(VexaObject *%s))VX_ARRAY_OPS(%s)[0])(%s, %s)" % (
            ct, ", int32_t" * len(idx), arr.code, arr.code, ", ".join(idx)))
        if et is BOOLEAN:
            return Val("(%s != 0)" % r.code, BOOLEAN)
        return r

    def object_array_get(self, arr, i, et):
        """An element of a 1-D array of objects read in place, its count
        raised inline; anything else (another table, an index out of range)
        through the table, which raises."""
        tbl = self.u.fast_ops.setdefault(OBJECT_ARRAY_CODE, "vxo%d" % OBJECT_ARRAY_CODE)
        a = arr.code
        t = self.tmp(et)
        self.emit("if (%s) {" % self.likely(
            "VX_ARRAY_OPS(%s) == %s && (uint32_t)(%s) < (uint32_t)(((int32_t *)%s)[11] + 1)" % (a, tbl, i, a)))
        self.emit("    %s = ((VexaObject **)((void **)%s)[7])[%s];" % (t, a, i))
        self.emit("    vx_lock_object(%s);" % t)
        self.emit("} else {")
        self.slow_path_line()
        self.emit("    %s = ((VexaObject * (*)(VexaObject *, int32_t))VX_ARRAY_OPS(%s)[0])(%s, %s);" % (t, a, a, i))
        self.emit("    VX_CHECK(%s);" % self.label)
        self.emit("}")
        return Val(t, et, owned=True)

    def array_method(self, e, k, target, args):
        arr = self.simple(self.expr(target))
        self.nilcheck(arr.code)
        at = target.ty
        et = at.elem
        ct = elem_ctype(et)
        a = arr.code
        ops = "VX_ARRAY_OPS(%s)" % a
        if k in ("append", "add"):
            v = self.conv(self.expr(args[0]), et)
            return self.call(VOID, "((void (*)(VexaObject *, int32_t, %s))%s[5])(%s, RuntimeUBound(%s) + 1, %s)" % (
                ct, ops, a, a, v.code))
        if k == "insert":
            i = self.conv(self.expr(args[0]), INTEGER)
            v = self.conv(self.expr(args[1]), et)
            return self.call(VOID, "((void (*)(VexaObject *, int32_t, %s))%s[5])(%s, %s, %s)" % (
                ct, ops, a, i.code, v.code))
        if k == "remove":
            i = self.conv(self.expr(args[0]), INTEGER)
            return self.call(VOID, "((void (*)(VexaObject *, int32_t))%s[6])(%s, %s)" % (ops, a, i.code))
        if k == "removeall":
            return self.call(VOID, "((void (*)(VexaObject *, int32_t))%s[4])(%s, -1)" % (ops, a))
        if k == "pop":
            last = self.call(INTEGER, "RuntimeUBound(%s)" % a)
            v = self.array_get(arr, [last.code])
            v = self.own(v)
            self.call(VOID, "((void (*)(VexaObject *, int32_t))%s[6])(%s, %s)" % (ops, a, last.code))
            return v
        if k == "sort":
            return self.call(VOID, "((void (*)(VexaObject *))%s[7])(%s)" % (ops, a))
        if k == "shuffle":
            return self.call(VOID, "((void (*)(VexaObject *))%s[10])(%s)" % (ops, a))
        if k == "sortwith":
            others = [self.simple(self.expr(x)).code for x in args]
            for o in others:
                self.nilcheck(o)
            return self.call(VOID, "((void (*)(VexaObject *, ...))%s[8])(%s, %s, (VexaObject *)0)" % (
                ops, a, ", ".join(others)))
        if k in ("ubound", "lastindex"):
            return self.call(INTEGER, "RuntimeUBound(%s)" % a)
        if k == "count":
            return Val("(%s + 1)" % self.call(INTEGER, "RuntimeUBound(%s)" % a).code, INTEGER)
        if k == "indexof":
            v = self.conv(self.expr(args[0]), et)
            start = self.conv(self.expr(args[1]), INTEGER).code if len(args) > 1 else "0"
            return self.call(INTEGER, "((int32_t (*)(VexaObject *, %s, int32_t))%s[9])(%s, %s, %s)" % (
                ct, ops, a, v.code, start))
        raise GenError("array method " + k)

    # ---- conversions -------------------------------------------------------------

    def conv(self, v, dst):
        src = v.ty
        if dst is None or T.same(src, dst) or dst is VOID:
            return v
        if src is NIL:
            return Val("0", dst)
        if dst is VARIANT:
            if is_constant(v.code):
                fn = "StringToVariant" if src is STRING else BOX.get(src.name, "Int32ToVariant")
                return Val(self.u.const_box(fn, v.code), VARIANT)
            if src is STRING:
                return self.call(VARIANT, "StringToVariant(%s)" % v.code)
            if src.is_ref:
                return Val(v.code, VARIANT, v.owned)
            return self.box(v)
        if src is VARIANT:
            return self.unbox(v, dst)
        if src.is_numeric and dst.is_numeric:
            return self.num_conv(v, dst)
        if dst is OBJECT or isinstance(dst, ClassType) or isinstance(dst, ArrayType):
            if isinstance(dst, ClassType) and not (isinstance(src, ClassType) and T.is_subclass(src.info, dst.info)):
                return self.cast(v, dst.info)
            return Val(v.code, dst, v.owned)
        if dst is BOOLEAN and src.is_numeric:
            return Val("(%s != 0)" % v.code, BOOLEAN)
        if src is BOOLEAN and dst.is_numeric:
            return Val("((%s)(%s))" % (cty(dst), v.code), dst)
        if dst is COLOR or src is COLOR:
            return Val("((%s)(%s))" % (cty(dst), v.code), dst)
        return Val(v.code, dst, v.owned)

    def num_conv(self, v, dst):
        src = v.ty
        if src is CURRENCY:
            if dst.kind == "float":
                return Val("((%s)(%s) / 10000.0)" % (cty(dst), v.code), dst)
            return Val("((%s)((%s) / 10000))" % (cty(dst), v.code), dst)
        if dst is CURRENCY:
            if src.kind == "float":
                return self.call(CURRENCY, "RuntimeCvtReal64ToCurrency(%s)" % v.code)
            return Val("((int64_t)(%s) * 10000)" % v.code, CURRENCY)
        return Val("((%s)(%s))" % (cty(dst), v.code), dst)

    def explicit_conv(self, v, dst):
        src = v.ty
        if dst is STRING and src is not STRING and src is not VARIANT:
            return self.to_string(v)
        if src is STRING and dst.is_numeric:
            d = self.call(DOUBLE, "StringVal(%s)" % v.code)
            return self.num_conv(d, dst) if dst is not DOUBLE else d
        if dst is STRING and src is VARIANT:
            return self.call(STRING, "VariantToString(%s)" % v.code)
        return self.conv(v, dst)

    def box(self, v):
        fn = BOX.get(v.ty.name)
        if fn is None:
            fn = "Int32ToVariant"
        return self.call(VARIANT, "%s(%s)" % (fn, v.code))

    def unbox(self, v, dst):
        if dst is STRING:
            return self.call(STRING, "VariantToString(%s)" % v.code)
        if dst is OBJECT:
            return Val(v.code, OBJECT, v.owned)
        if isinstance(dst, ClassType):
            return self.cast(v, dst.info)
        if isinstance(dst, ArrayType):
            return self.call(dst, "VariantArrayAssignmentWithTypeCheck(%d, %s)" % (dst.elem.array_code, v.code))
        fast = {"Integer": ("_VariantInt32", "int32_t"), "Double": ("_VariantDouble", "double")}.get(dst.name)
        if fast is not None and self.u.bclass_named(fast[0]) is not None:
            # the common box read in place; anything else through the runtime
            src = self.simple(v)
            t = self.tmp(dst)
            self.emit("if (%s && ((VexaObject *)%s)->classDefinition == (void *)%s) {" % (
                src.code, src.code, self.u.bclass_named(fast[0])))
            self.emit("    %s = *(%s *)((char *)%s + sizeof(VexaObject));" % (t, fast[1], src.code))
            self.emit("} else {")
            self.emit("    %s = %s(%s);" % (t, UNBOX[dst.name], src.code))
            self.emit("    VX_CHECK(%s);" % self.label)
            self.emit("}")
            return Val(t, dst)
        fn = UNBOX.get(dst.name, "VariantToInt32")
        r = self.call(dst if dst.bits >= 32 or not dst.is_integer else INTEGER, "%s(%s)" % (fn, v.code))
        if r.ty is not dst:
            return Val("((%s)%s)" % (cty(dst), r.code), dst)
        return r

    def cast(self, v, info):
        return self.call(info.type, "RuntimeCheckCast(%s, %s)" % (v.code, self.u.bclass(info)))

    def to_string(self, v):
        t = v.ty
        if t is STRING:
            return v
        if t is VARIANT:
            # Print and Str write numbers as Str does: CStr's text, not the
            # variant's own (which gives 24.0 as "2.4e+1")
            return self.call(STRING, "runCStr(%s)" % v.code)
        if t is BOOLEAN:
            return Val("((%s) ? %s : %s)" % (v.code, self.u.str_const("True"), self.u.str_const("False")), STRING)
        if t is COLOR:
            return self.call(STRING, "vx_color_text(%s)" % v.code)
        fn = STR_OF.get(t.name)
        if fn is None:
            return self.call(STRING, "VariantToString(%s)" % v.code)
        return self.call(STRING, "%s(%s)" % (fn, v.code))

    # ---- operators -------------------------------------------------------------

    def e_Unary(self, e):
        if e.op == "-" and isinstance(e.operand, S.IntLit) and e.ty is INTEGER:
            return Val("(%d)" % -e.operand.value, INTEGER)
        v = self.expr(e.operand)
        if e.op == "-":
            if v.ty is VARIANT:
                return self.call(VARIANT, "VariantNegate(%s)" % v.code)
            return Val("(-(%s))" % v.code, v.ty)
        if v.ty is VARIANT:
            return self.call(VARIANT, "VariantNot(%s)" % v.code)
        if v.ty is BOOLEAN:
            return Val("(!(%s))" % v.code, BOOLEAN)
        return Val("(~(%s))" % v.code, v.ty)

    def e_Binary(self, e):
        op = e.op
        if op == "IsA":
            v = self.expr(e.left)
            info = e.sem[1].info if isinstance(e.sem[1], ClassType) else None
            if info is None:
                return Val("0", BOOLEAN)
            return Val("RuntimeObjectIsa(%s, %s)" % (v.code, self.u.bclass(info)), BOOLEAN)
        if op in ("And", "Or") and e.ty is BOOLEAN and e.left.ty is BOOLEAN and e.right.ty is BOOLEAN:
            left = self.expr(e.left)
            start = len(self.lines)
            ntemps = len(self.stmt_temps)
            mark = len(self.lines)
            # generate the right side into a block of its own
            saved = self.lines
            self.lines = []
            right = self.expr(e.right)
            rlines = self.lines
            self.lines = saved
            if not rlines:
                return Val("(%s %s %s)" % (left.code, "&&" if op == "And" else "||", right.code), BOOLEAN)
            t = self.tmp(BOOLEAN)
            self.emit("%s = %s;" % (t, left.code))
            self.emit("if (%s%s) {" % ("" if op == "And" else "!", t))
            self.lines.extend(["    " + l for l in rlines])
            self.emit("    %s = %s;" % (t, right.code))
            self.emit("}")
            return Val(t, BOOLEAN)
        if op in ("+", "&") and e.ty is STRING:
            # literals joined (a long text split over lines): one constant,
            # which never changes and is never freed
            text = fold(e)
            if isinstance(text, str):
                return Val(self.u.str_const(text), STRING)
        left = self.expr(e.left)
        right = self.expr(e.right)
        return self.binop(op, left, right, e.pos, e.ty)

    def binop(self, op, left, right, pos, rty=None):
        lt, rt = left.ty, right.ty
        if op == "Is":
            return Val("((VexaObject *)(%s) == (VexaObject *)(%s))" % (left.code, right.code), BOOLEAN)
        if op == "&":
            left = self.to_string(left)
            right = self.to_string(right)
            return self.call(STRING, "RuntimeAddString(%s, %s)" % (left.code, right.code))
        if lt is VARIANT or rt is VARIANT:
            return self.variant_op(op, self.conv(left, VARIANT), self.conv(right, VARIANT))
        if op in ("=", "<>", "<", "<=", ">", ">="):
            cop = {"=": "==", "<>": "!="}.get(op, op)
            if lt is STRING or rt is STRING:
                empty = "((VexaString *)0)"
                if op in ("=", "<>") and empty in (left.code, right.code):
                    # against "": a test of the length, no call
                    other = self.simple(right if left.code == empty else left).code
                    test = "(%s != 0 && ((VexaString *)%s)->length != 0)" % (other, other)
                    return Val(test if op == "<>" else "(!%s)" % test, BOOLEAN)
                return Val("(RuntimeStringCompare(%s, %s) %s 0)" % (left.code, right.code, cop), BOOLEAN)
            if lt.is_numeric and rt.is_numeric:
                ct = T.arith_result(lt, rt)
                if ct is CURRENCY and (lt is not CURRENCY or rt is not CURRENCY):
                    ct = DOUBLE
                a = self.conv(left, ct).code
                b = self.conv(right, ct).code
                return Val("(%s %s %s)" % (a, cop, b), BOOLEAN)
            if lt.is_ref or rt.is_ref:
                return Val("((VexaObject *)(%s) %s (VexaObject *)(%s))" % (left.code, cop, right.code), BOOLEAN)
            return Val("(%s %s %s)" % (left.code, cop, right.code), BOOLEAN)
        if op in ("And", "Or", "Xor"):
            cop = {"And": "&", "Or": "|", "Xor": "^"}[op]
            if lt is BOOLEAN and rt is BOOLEAN:
                return Val("(%s %s %s)" % (left.code, cop, right.code), BOOLEAN)
            ct = T.arith_result(lt, rt)
            return Val("((%s)(%s) %s (%s)(%s))" % (cty(ct), left.code, cop, cty(ct), right.code), ct)
        if op == "+" and lt is STRING:
            return self.call(STRING, "RuntimeAddString(%s, %s)" % (left.code, right.code))
        if op == "/":
            return Val("((double)(%s) / (double)(%s))" % (self.conv(left, DOUBLE).code, self.conv(right, DOUBLE).code), DOUBLE)
        if op == "^":
            return Val("vx_pow(%s, %s)" % (self.conv(left, DOUBLE).code, self.conv(right, DOUBLE).code), DOUBLE)
        ct = T.arith_result(lt, rt)
        if op in ("\\", "Mod"):
            if ct.kind == "float" and op == "Mod":
                return Val("vx_fmod(%s, %s)" % (self.conv(left, DOUBLE).code, self.conv(right, DOUBLE).code), DOUBLE)
            if ct.kind == "float" or ct is CURRENCY:
                ct = INT64
            b = self.conv(right, ct)
            constant = bool(re.match(r"^-?\d+$", b.code)) and int(b.code) != 0
            # with a constant divisor the dividend is used once: no temporary
            a = self.conv(left, ct) if constant else self.simple(self.conv(left, ct))
            b = self.simple(b)
            if not constant:
                # a divisor written as a constant other than 0 needs no check
                self.emit("if (%s == 0) {" % b.code)
                self.ind += 1
                # out of line at -O2: the branch carries its statement's line
                self.emit("VX_LINE(%d, %d);" % self.cur)
                e = self.call(OBJECT, "vx_divzero_exception()")
                self.call(VOID, "RuntimeRaiseException(%s)" % e.code)
                self.ind -= 1
                self.emit("}")
            if ct.signed or ct.size == 8:
                fn = ("vx_div" if op == "\\" else "vx_mod") + ("64" if ct.size == 8 else "32")
                if not ct.signed:
                    fn = "vx_u" + fn[3:]
                return Val("((%s)%s(%s, %s))" % (cty(ct), fn, a.code, b.code), ct)
            return Val("((%s)(%s %s %s))" % (cty(ct), a.code, "/" if op == "\\" else "%", b.code), ct)
        cop = {"+": "+", "-": "-", "*": "*"}[op]
        if ct is CURRENCY and op == "*":
            a, b = self.conv(left, CURRENCY).code, self.conv(right, CURRENCY).code
            if lt is CURRENCY and rt is CURRENCY:
                return self.call(CURRENCY, "vx_cur_mul(%s, %s)" % (a, b))
            other = left if rt is CURRENCY else right
            cur = right if rt is CURRENCY else left
            return Val("((%s) * (int64_t)(%s))" % (cur.code, other.code), CURRENCY)
        a = self.conv(left, ct).code
        b = self.conv(right, ct).code
        if ct in (INTEGER, T.UINT32) or ct.bits < 32:
            # wrap around on overflow, as the machine does
            return Val("((%s)((uint32_t)(%s) %s (uint32_t)(%s)))" % (cty(ct), a, cop, b), ct)
        if ct in (INT64, UINT64, CURRENCY):
            return Val("((%s)((uint64_t)(%s) %s (uint64_t)(%s)))" % (cty(ct), a, cop, b), ct)
        return Val("(%s %s %s)" % (a, cop, b), ct)

    def variant_op(self, op, a, b):
        fns = {"+": "VariantAdd", "-": "VariantSubtract", "*": "VariantMultiply", "/": "VariantDivide",
               "\\": "VariantIntegerDivide", "Mod": "VariantModulo", "^": "VariantPower", "And": "VariantAnd",
               "Or": "VariantOr"}
        if op in fns:
            return self.call(VARIANT, "%s(%s, %s)" % (fns[op], a.code, b.code))
        if op in ("=", "<>"):
            r = self.call(BOOLEAN, "VariantEqual(%s, %s)" % (a.code, b.code))
            return Val(r.code if op == "=" else "(!%s)" % r.code, BOOLEAN)
        if op in ("<", "<=", ">", ">="):
            r = self.call(INTEGER, "VariantCompare(%s, %s)" % (a.code, b.code))
            return Val("(%s %s 0)" % (r.code, op), BOOLEAN)
        if op == "Xor":
            x = self.call(BOOLEAN, "VariantToBoolean(%s)" % a.code)
            y = self.call(BOOLEAN, "VariantToBoolean(%s)" % b.code)
            return Val("(%s ^ %s)" % (x.code, y.code), BOOLEAN)
        raise GenError("variant operator " + op)

    # ---- built-in functions of the language ------------------------------------------

    def intrinsic(self, e, k, args):
        vals = lambda: [self.expr(a) for a in args]
        if k in ("ubound", "lbound"):
            arr = self.simple(self.expr(args[0]))
            if k == "lbound":
                return Val("0", INTEGER)
            self.nilcheck(arr.code)
            if len(args) == 2:
                d = self.conv(self.expr(args[1]), INTEGER)
                return self.call(INTEGER, "RuntimeUBound2Param(%s, %s)" % (arr.code, d.code))
            return self.call(INTEGER, "RuntimeUBound(%s)" % arr.code)
        if k in ("str", "cstr"):
            v = self.expr(args[0])
            return self.to_string(v)
        if k == "abs":
            # A Variant's value as the Double the checker typed the call.
            v = self.conv(self.expr(args[0]), e.ty)
            s = self.simple(v)
            return Val("(%s < 0 ? -(%s) : %s)" % (s.code, s.code, s.code), v.ty)
        if k in ("min", "max"):
            vs = vals()
            rt = e.ty
            acc = self.simple(self.conv(vs[0], rt))
            for v in vs[1:]:
                b = self.simple(self.conv(v, rt))
                t = self.tmp(rt)
                self.emit("%s = %s %s %s ? %s : %s;" % (t, acc.code, "<" if k == "min" else ">", b.code,
                                                         acc.code, b.code))
                acc = Val(t, rt)
            return acc
        if k in ("sqrt", "floor", "ceil", "round", "sin", "cos", "tan", "atan", "exp", "log", "int", "fix"):
            v = self.conv(self.expr(args[0]), DOUBLE)
            fn = {"int": "floor", "fix": "vx_fix", "round": "vx_round"}.get(k, k)
            # never raise: plain expressions, no temporary and no check
            return Val("vx_%s(%s)" % (fn.replace("vx_", ""), v.code), DOUBLE)
        if k == "pow":
            vs = [self.conv(v, DOUBLE).code for v in vals()]
            return Val("vx_pow(%s, %s)" % tuple(vs), DOUBLE)
        if k == "sign":
            v = self.expr(args[0])
            if v.ty is VARIANT:
                v = self.conv(v, DOUBLE)
            v = self.simple(v)
            return Val("((%s > 0) - (%s < 0))" % (v.code, v.code), INTEGER)
        if k == "cint":
            v = self.expr(args[0])
            if v.ty is STRING:
                d = self.call(DOUBLE, "StringVal(%s)" % v.code)
                return Val("((int32_t)vx_round_i(%s))" % d.code, INTEGER)
            return self.conv(v, INTEGER)
        if k == "microseconds":
            return self.call(DOUBLE, "RuntimeMicroseconds()")
        if k == "ticks":
            return self.call(INTEGER, "RuntimeTicks()")
        if k == "input":
            return self.call(STRING, "RuntimeConsoleInput()")
        if k in ("stdout", "stderr", "stdin"):
            return self.call(e.ty, "RuntimeGet%s()" % {"stdout": "StdOut", "stderr": "StdErr", "stdin": "StdIn"}[k])
        if k == "temporaryfolder":
            # The runtime finds its special folders by four-letter code.
            code = int.from_bytes(b"temp", "big")
            return self.call(e.ty, "folderFindFolder(0x%08Xu)" % code)
        if k == "doevents":
            ms = self.conv(self.expr(args[0]), INTEGER).code if args else "10"
            return self.call(VOID, "RuntimeDoEvents(0, %s)" % ms)
        if k in ("hex", "oct", "bin"):
            v = self.expr(args[0])
            base = {"hex": "RuntimeHex", "oct": "RuntimeOct", "bin": "RuntimeBin"}[k]
            suffix = {"Integer": "", "Int8": "Int8", "UInt8": "UInt8", "Int16": "Int16", "UInt16": "UInt16",
                      "UInt32": "UInt32", "Int64": "Int64", "UInt64": "UInt64", "Single": "Single",
                      "Double": "Double"}.get(v.ty.name)
            if suffix is None:
                # A Variant or Currency: the runtime reads the boxed value's
                # own kind (a Currency its whole units).
                v = self.conv(v, VARIANT)
                suffix = "Variant"
            return self.call(STRING, "%s%s(%s)" % (base, suffix, v.code))
        if k in ("convertencoding", "defineencoding"):
            text = self.simple(self.conv(self.expr(args[0]), STRING))
            enc = self.simple(self.expr(args[1]))
            fn = "StringConvertEncoding" if k == "convertencoding" else "StringSetEncoding"
            return self.call(STRING, "%s(%s, (VexaObject *)%s)" % (fn, text.code, enc.code))
        if k == "vartype":
            v = self.conv(self.expr(args[0]), VARIANT)
            return self.call(INTEGER, "VarType(%s, 0)" % v.code)
        if k == "isnumeric":
            v = self.conv(self.expr(args[0]), VARIANT)
            return self.call(BOOLEAN, "RuntimeIsNumeric(%s)" % v.code)
        if k == "len":
            v = self.expr(args[0])
            return self.call(INTEGER, "StringDBCSLen(%s)" % v.code)
        if k == "chr":
            # a code point, as UTF-8 text (ChrB makes a byte)
            v = self.conv(self.expr(args[0]), INTEGER)
            return self.call(STRING, "vx_chr(%s)" % v.code)
        raise GenError("intrinsic " + k)


class Scratch:
    class _Ptr(T.Type):
        ctype = "void **"
        name = "(pointer)"
        kind = "ptr"
    PTR = _Ptr()


# Most locals and temporaries a routine may have and still skip the stack
# check when it calls no generated routine (8 bytes each at most).
LEAF_FRAME_SLOTS = 48

# Element types whose plain 1-D arrays generated code reads and writes in place.
FAST_ELEMENTS = {"Integer", "Single", "Double", "UInt32", "Int64", "UInt64"}
# the element code of arrays of objects, of every class, and of Variants
OBJECT_ARRAY_CODE = 4


def contains_try(stmts):
    """Whether a statement list holds a Try, at any depth."""
    def walk(node):
        if isinstance(node, S.Try):
            return True
        if isinstance(node, (list, tuple)):
            return any(walk(x) for x in node)
        if isinstance(node, (S.Stmt, S.CaseClause, S.Catch)):
            return any(walk(getattr(node, f)) for f in node.__dataclass_fields__ if f != "pos")
        return False
    return walk(stmts or [])


class RangeLoop:
    """A `For` over an Integer variable with a constant step whose body may
    read and write 1-D arrays of the routine's own variables without their
    nil, table and bounds checks.  One flag per array, set before the loop
    and again after each background tick inside it: the array is there,
    has the plain table of its element type and holds every index the
    loop has still to visit (from the variable to the end).  When the body
    turns out to be able to change an array (a call, a release, an
    assignment: `range_body_safe`) the flags stay 0 and every access keeps
    its checks; so does any access while a flag is 0, and an index out of
    range still raises where it did."""

    def __init__(self, var, end, up, mark):
        self.var, self.end, self.up, self.mark = var, end, up, mark
        self.arrays = {}          # array variable -> (flag, table)
        self.proven = False

    def flag(self, gen, arr, table):
        if arr not in self.arrays:
            name = "vx_ok%d" % gen.u.uid()
            gen.locals_decl.append("int32_t %s = 0;" % name)
            self.arrays[arr] = (name, table)
        return self.arrays[arr][0]

    def settings(self):
        lo, hi = (self.var, self.end) if self.up else (self.end, self.var)
        return " ".join(
            "%s = %s != 0 && VX_ARRAY_OPS(%s) == %s && %s >= 0 && %s <= ((int32_t *)%s)[11];" % (
                flag, a, a, table, lo, hi, a) for a, (flag, table) in self.arrays.items())


# What a range loop's body may call: nothing that runs code of the program,
# releases a reference or resizes an array.  Raising calls are fine (they
# leave the loop); the element tables' own calls are checked apart.
RANGE_SAFE_CALLS = {"VX_STMT", "VX_LINE", "VX_NIL_CHECK", "VX_CHECK", "VX_ARRAY_OPS", "VX_LOOP_TICK_THEN",
                    "VX_LOOP_TICK", "if", "for", "while", "switch", "return", "sizeof", "__builtin_expect",
                    "__attribute__", "vx_sqrt", "vx_floor", "vx_ceil", "vx_pow", "vx_fmod", "vx_sin", "vx_cos",
                    "vx_tan", "vx_atan", "vx_exp", "vx_log", "vx_round", "vx_fix", "vx_round_i", "vx_div32",
                    "vx_mod32", "vx_div64", "vx_mod64", "vx_udiv64", "vx_umod64", "vx_divzero_exception",
                    "RuntimeRaiseException", "RaiseNilObjectException"}
RANGE_SAFE_ELEMENT_CALL = re.compile(
    r"\(\((?:int32_t|uint32_t|int64_t|uint64_t|float|double|void) \(\*\)\(VexaObject \*, "
    r"(?:(?:int32_t|uint32_t|int64_t|uint64_t|float|double), )?int32_t\)\)VX_ARRAY_OPS\(\w+\)\[[01]\]\)\(")


def range_body_safe(lines, var, arrays):
    """Whether the generated body of a range loop leaves its variable and
    its arrays alone: no assignment to them, no address taken, and no call
    but the harmless ones."""
    text = "\n".join(lines)
    text = RANGE_SAFE_CALLS_CAST.sub("", RANGE_SAFE_ELEMENT_CALL.sub("(", text))
    for name in [var] + list(arrays):
        if re.search(r"(?<![\w.>])%s\s*(?:[-+*/|&^]?=(?!=)|\+\+|--)|&\s*%s\b|\b%s\s*(?:\+\+|--)" % (
                re.escape(name), re.escape(name), re.escape(name)), text):
            return False
    if ")(" in text:
        return False
    for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", text):
        name = m.group(1)
        if name not in RANGE_SAFE_CALLS and not name.startswith("vxp_") and name not in C_TYPE_NAMES:
            return False
    return True


RANGE_SAFE_CALLS_CAST = re.compile(
    r"\((?:int8_t|int16_t|int32_t|int64_t|uint8_t|uint16_t|uint32_t|uint64_t|float|double|void|char)\s*\**\s*\)")
C_TYPE_NAMES = {"int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
                "float", "double", "void", "char"}


def runs_program_code(e):
    """Whether evaluating expression `e` may call a routine of the program
    (a method, function, property or constructor declared in it)."""
    seen = set()

    def walk(node):
        if id(node) in seen:
            return False
        seen.add(id(node))
        if isinstance(node, (list, tuple)):
            return any(walk(x) for x in node)
        if isinstance(node, MethodInfo):
            return node.decl is not None or node.kind != "method"
        if not isinstance(node, S.Expr):
            return False
        sem = getattr(node, "sem", None)
        if isinstance(sem, tuple):
            if sem and sem[0] in ("icall", "raiseevent"):
                return True
            if any(isinstance(x, MethodInfo) and walk(x) for x in sem):
                return True
            if any(getattr(x, "getter", None) is not None or getattr(x, "setter", None) is not None
                   for x in sem if not isinstance(x, (S.Expr, str, list, tuple))):
                return True
        for name in getattr(node, "__dataclass_fields__", {}):
            if name in ("sem", "ty", "pos"):
                continue
            if walk(getattr(node, name)):
                return True
        for name in ("sem_getter",):
            if getattr(node, name, None) is not None:
                return True
        return False

    return walk(e)


def is_constant(code):
    """A C constant the generator wrote for a literal."""
    return bool(re.match(r"^(-?\d+|\(-\d+\)|\(\(double\)[-+.\deE]+\)|\(\(int64_t\)-?\d+LL\)|VEXA_STR\(s\d+\))$", code))


def elem_ctype(et):
    """The C type the operations table passes an element as."""
    if et is BOOLEAN:
        return "int32_t"
    return cty(et)


def iface_methods(iface):
    out = []
    for lst in iface.methods.values():
        out.extend(lst)
    out.sort(key=lambda m: m.iface_index if m.iface_index is not None else 0)
    return out


def generate(program, options=None):
    return Unit(program, options).generate()


def compile_program(paths_or_sources, diags=None, options=None):
    """The driver's entry (see compile.py)."""
    from .compile import compile_program as run
    return run(paths_or_sources, diags, options)
