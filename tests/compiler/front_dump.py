"""A compact one-line text of a syntax tree, for tests: `(If ...)`-style
lists with the nodes' fields, leaving out positions and default values."""
import dataclasses
import os
import sys

# the compiler is the package `compiler` in tools/ (its modules import each
# other relatively; tools/compiler itself must not be on the path, its
# types.py would hide the standard library's)
TOOLS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

from compiler import syntax as S  # noqa: E402

_SKIP = {"pos", "end_pos"}


def _type(t):
    return t.name + ("(" + "," * (t.array_rank - 1) + ")" if t.array_rank else "")


def dump(n):
    if n is None:
        return "_"
    if isinstance(n, list):
        return "[" + " ".join(dump(x) for x in n) + "]"
    if isinstance(n, tuple):
        return "<" + " ".join(dump(x) for x in n) + ">"
    if isinstance(n, bool):
        return str(n)
    if isinstance(n, (int, float)):
        return repr(n)
    if isinstance(n, str):
        return n
    if isinstance(n, S.IntLit):
        return str(n.value)
    if isinstance(n, S.FloatLit):
        return repr(n.value)
    if isinstance(n, S.StrLit):
        return '"' + n.value.replace('"', '""') + '"'
    if isinstance(n, S.BoolLit):
        return "True" if n.value else "False"
    if isinstance(n, S.NilLit):
        return "Nil"
    if isinstance(n, S.ColorLit):
        return "&c%06X" % n.value
    if isinstance(n, S.Name):
        return n.name
    if isinstance(n, S.Me):
        return "Me"
    if isinstance(n, S.Super):
        return "Super"
    if isinstance(n, S.TypeRef):
        return _type(n)
    if isinstance(n, S.TypeExpr):
        return _type(n.type)
    if isinstance(n, S.Member):
        return "(. %s %s)" % (dump(n.target), n.name)
    if isinstance(n, S.Call):
        return "(call %s)" % " ".join([dump(n.callee)] + [dump(a) for a in n.args])
    if isinstance(n, (S.Unary,)):
        return "(%s %s)" % (n.op, dump(n.operand))
    if isinstance(n, S.Binary):
        return "(%s %s %s)" % (n.op, dump(n.left), dump(n.right))
    parts = [type(n).__name__]
    for f in dataclasses.fields(n):
        if f.name in _SKIP:
            continue
        v = getattr(n, f.name)
        if f.default is not dataclasses.MISSING and v == f.default:
            continue
        if f.default_factory is not dataclasses.MISSING and v == f.default_factory():
            continue
        parts.append("%s=%s" % (f.name, dump(v)))
    return "(" + " ".join(parts) + ")"
