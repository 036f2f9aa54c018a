"""The debug information of an image built with --debug.

Tables of C data (the VxDebug* records of sdk/vexa_debug.h) that let the
runtime's debugger name what the program wrote: each routine's language
name, source file, statement lines and variables, the module and shared
variables, and each class's fields with their offsets.  A routine's
variables get their frame places at run time: VX_DEBUG_FRAME at its entry
hands the runtime their addresses.
"""

from .check import ClassInfo
from .types import (INTEGER, INT8, INT16, INT64, UINT8, UINT16, UINT32, UINT64, SINGLE, DOUBLE, CURRENCY,
                    BOOLEAN, COLOR, STRING, VARIANT, ArrayType)

# Type -> VX_DK_* (sdk/vexa_debug.h); every other reference type is an object.
KINDS = [(INTEGER, 0), (INT8, 1), (INT16, 2), (INT64, 3), (UINT8, 4), (UINT16, 5), (UINT32, 6), (UINT64, 7),
         (SINGLE, 8), (DOUBLE, 9), (CURRENCY, 10), (BOOLEAN, 11), (COLOR, 12), (STRING, 13), (VARIANT, 14)]
KIND_OBJECT, KIND_ARRAY, KIND_BYREF = 15, 16, 0x100


def kind_of(ty):
    if isinstance(ty, ArrayType):
        return KIND_ARRAY
    for t, k in KINDS:
        if ty is t:
            return k
    return KIND_OBJECT


def elem_kind(ty):
    return kind_of(ty.elem) if isinstance(ty, ArrayType) and ty.rank >= 1 else 0


def c_text(value):
    out = ['"']
    for ch in value.encode("utf-8"):
        if ch in (0x22, 0x5C):
            out.append("\\" + chr(ch))
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append("\\%03o" % ch)
    out.append('"')
    return "".join(out)


def written_name(m):
    """The routine's name as a program writes it: Work, Calc.Add, Account.Balance.Get."""
    suffix = {"get": ".Get", "set": ".Set"}.get(m.kind, "")
    owner = m.owner.name if m.owner is not None else ""
    return ("%s.%s%s" % (owner, m.name, suffix)) if owner else m.name + suffix


def routine_vars(rg):
    """(name, type, kind, slot expression) of a routine's variables: Me,
    the parameters, then the locals, as the generator named them."""
    m = rg.m
    out = []
    if not m.shared and isinstance(m.owner, ClassInfo):
        out.append(("Me", m.owner.name, KIND_OBJECT, 0, "&self"))
    decl = m.decl
    for v in getattr(decl, "sem_params", []) if decl is not None else []:
        if v.kind == "byref":
            out.append((v.name, v.ty.name, kind_of(v.ty) | KIND_BYREF, elem_kind(v.ty), "&p_" + v.name.lower()))
        else:
            out.append((v.name, v.ty.name, kind_of(v.ty), elem_kind(v.ty), "&" + v.cname))
    params = len(out)
    for v in getattr(decl, "sem_locals", []) if decl is not None else []:
        out.append((v.name, v.ty.name, kind_of(v.ty), elem_kind(v.ty), "&" + v.cname))
    return out, params


def frame_call(rg):
    """The VX_DEBUG_FRAME line of a routine, or None for a routine with no record."""
    u = rg.u
    index = u.dbg_routines.get(id(rg.m))
    if index is None:
        return None
    vars_, params = routine_vars(rg)
    rg.m.dbg_vars = (vars_, params)
    if not vars_:
        return None
    slots = ", ".join("(void *)%s" % slot for _, _, _, _, slot in vars_)
    return "VX_DEBUG_FRAME(vx_dbg_routines[%d], %s);" % (index, slots)


def assign_routines(u):
    u.dbg_routines = {}
    for m in u.p.routines:
        if m.decl is not None:
            u.dbg_routines[id(m)] = len(u.dbg_routines)


def forward(u):
    """Declarations the routines' bodies and the start routine refer to."""
    return ["static VxDebugRoutine vx_dbg_routines[%d];" % max(1, len(u.dbg_routines)),
            "static VxDebugInfo vx_debug_info;", "static void vx_dbg_setup(void);"]


def _fill(out, target, fields, values):
    """Stores of one record's fields: the image relocates code only, so no
    initialised data may hold a pointer."""
    for f, v in zip(fields, values):
        out.append("    %s.%s = %s;" % (target, f, v))


VAR_FIELDS = ("name", "type", "kind", "elemKind")


def tables(u):
    decls = ["/* debug information */"]
    code = ["static void vx_dbg_setup(void) {"]
    files = [name for name, _ in sorted(u.file_index.items(), key=lambda x: x[1])]
    decls.append("static const char *vx_dbg_files[%d];" % max(1, len(files)))
    for i, f in enumerate(files):
        code.append("    vx_dbg_files[%d] = %s;" % (i, c_text(_basename(f))))
    by_index = sorted(((i, m) for m in u.p.routines for i in [u.dbg_routines.get(id(m))] if i is not None),
                      key=lambda x: x[0])
    for i, m in by_index:
        vars_, params = getattr(m, "dbg_vars", ([], 0))
        lines = sorted(set(line for f, line in u.stmt_lines.get(id(m), ())))
        if lines:
            decls.append("static const int32_t vx_dbg_l%d[] = {%s};" % (i, ", ".join(str(x) for x in lines)))
        if vars_:
            decls.append("static VxDebugVar vx_dbg_v%d[%d];" % (i, len(vars_)))
            for k, (n, t, kind, e, _) in enumerate(vars_):
                _fill(code, "vx_dbg_v%d[%d]" % (i, k), VAR_FIELDS, (c_text(n), c_text(t), kind, e))
        _fill(code, "vx_dbg_routines[%d]" % i,
              ("name", "symbol", "code", "file", "lineCount", "lines", "paramCount", "varCount", "vars"),
              (c_text(written_name(m)), c_text(m.lang_name), "(const void *)" + m.cname,
               u.file_no(m.decl.pos.file), len(lines), "vx_dbg_l%d" % i if lines else "0", params, len(vars_),
               "vx_dbg_v%d" % i if vars_ else "0"))
    globals_ = []
    for scope in [u.p.globals] + u.p.user_modules + u.p.user_classes:
        for f in scope.fields.values():
            if f.shared or not isinstance(scope, ClassInfo):
                globals_.append((("%s.%s" % (scope.name, f.name)) if scope.name else f.name, f))
    decls.append("static VxDebugVar vx_dbg_globals[%d];" % max(1, len(globals_)))
    for k, (name, f) in enumerate(globals_):
        _fill(code, "vx_dbg_globals[%d]" % k, VAR_FIELDS + ("address",),
              (c_text(name), c_text(f.ty.name), kind_of(f.ty), elem_kind(f.ty), "(void *)&" + f.cname))
    classes = [c for c in u.ordered_classes() if not c.is_interface]
    decls.append("static VxDebugClass vx_dbg_classes[%d];" % max(1, len(classes)))
    for n, c in enumerate(classes):
        own = [f for f in c.fields.values() if not f.shared]
        if own:
            decls.append("static VxDebugField vx_dbg_f%d[%d];" % (n, len(own)))
        for k, f in enumerate(own):
            _fill(code, "vx_dbg_f%d[%d]" % (n, k), VAR_FIELDS + ("offset",),
                  (c_text(f.name), c_text(f.ty.name), kind_of(f.ty), elem_kind(f.ty),
                   "(int32_t)offsetof(%s, %s)" % (c.cname, f.cname)))
        sup = c.super.name if c.super is not None and not c.super.builtin else None
        _fill(code, "vx_dbg_classes[%d]" % n, ("name", "super", "fieldCount", "fields"),
              (c_text(c.name), c_text(sup) if sup else "0", len(own), "vx_dbg_f%d" % n if own else "0"))
    _fill(code, "vx_debug_info", ("version", "fileCount", "files", "routineCount", "routines", "globalCount",
                                  "globals", "classCount", "classes"),
          (1, len(files), "vx_dbg_files", len(by_index), "vx_dbg_routines", len(globals_), "vx_dbg_globals",
           len(classes), "vx_dbg_classes"))
    code.append("}")
    return decls + code


def _basename(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1]
