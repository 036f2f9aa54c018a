"""The language's types as the checker and the C generator see them.

Scalars are singletons (`INTEGER`, `DOUBLE`, ...); classes and interfaces
are `ClassType` objects made by the checker, one per class; arrays are
`ArrayType(element, rank)`.  `convertible` says whether a value of one type
may be stored where another is expected without an explicit conversion.
"""


class Type:
    kind = "?"
    name = "?"
    ctype = "int32_t"
    is_ref = False          # the C value owns a reference
    is_numeric = False
    is_integer = False
    array_code = 4          # element type code of an array of this type
    size = 4                # bytes on the stack as an argument

    def __repr__(self):
        return self.name

    def __str__(self):
        return self.name


class Scalar(Type):
    def __init__(self, name, ctype, kind, array_code, numeric=True, integer=False, size=4,
                 signed=True, bits=32):
        self.name = name
        self.ctype = ctype
        self.kind = kind
        self.array_code = array_code
        self.is_numeric = numeric
        self.is_integer = integer
        self.size = size
        self.signed = signed
        self.bits = bits


INTEGER = Scalar("Integer", "int32_t", "int", 0, integer=True)
INT8 = Scalar("Int8", "int8_t", "int", 6, integer=True, bits=8)
INT16 = Scalar("Int16", "int16_t", "int", 8, integer=True, bits=16)
INT64 = Scalar("Int64", "int64_t", "int", 11, integer=True, size=8, bits=64)
UINT8 = Scalar("UInt8", "uint8_t", "int", 5, integer=True, signed=False, bits=8)
UINT16 = Scalar("UInt16", "uint16_t", "int", 7, integer=True, signed=False, bits=16)
UINT32 = Scalar("UInt32", "uint32_t", "int", 9, integer=True, signed=False)
UINT64 = Scalar("UInt64", "uint64_t", "int", 10, integer=True, size=8, signed=False, bits=64)
SINGLE = Scalar("Single", "float", "float", 1)
DOUBLE = Scalar("Double", "double", "float", 2, size=8)
CURRENCY = Scalar("Currency", "int64_t", "currency", 15, size=8)
BOOLEAN = Scalar("Boolean", "int32_t", "bool", 16, numeric=False)
COLOR = Scalar("Color", "uint32_t", "color", 14, numeric=False)


class RefType(Type):
    is_ref = True
    ctype = "VexaObject *"


class StringType(RefType):
    kind = "string"
    name = "String"
    ctype = "VexaString *"
    array_code = 3


class VariantType(RefType):
    kind = "variant"
    name = "Variant"


class ObjectType(RefType):
    kind = "object"
    name = "Object"


class NilType(RefType):
    kind = "nil"
    name = "Nil"


class VoidType(Type):
    kind = "void"
    name = "(no value)"
    ctype = "void"


STRING = StringType()
VARIANT = VariantType()
OBJECT = ObjectType()
NIL = NilType()
VOID = VoidType()

SCALARS = {t.name.lower(): t for t in (INTEGER, INT8, INT16, INT64, UINT8, UINT16, UINT32, UINT64,
                                       SINGLE, DOUBLE, CURRENCY, BOOLEAN, COLOR)}
SCALARS["int32"] = INTEGER
SCALARS["byte"] = UINT8
SCALARS["short"] = INT16
SCALARS["string"] = STRING
SCALARS["variant"] = VARIANT
SCALARS["object"] = OBJECT


class ClassType(RefType):
    """A class or interface: `info` is the checker's ClassInfo."""
    kind = "class"

    def __init__(self, info):
        self.info = info

    @property
    def name(self):
        return self.info.name

    @property
    def is_interface(self):
        return self.info.is_interface


class ArrayType(RefType):
    kind = "array"

    def __init__(self, elem, rank=1):
        self.elem = elem
        self.rank = rank

    @property
    def name(self):
        return "%s(%s)" % (self.elem.name, "," * (self.rank - 1))

    def __eq__(self, other):
        return isinstance(other, ArrayType) and other.rank == self.rank and same(other.elem, self.elem)

    def __hash__(self):
        return hash((self.rank, self.elem.name.lower()))


def same(a, b):
    if a is b:
        return True
    if isinstance(a, ArrayType) and isinstance(b, ArrayType):
        return a == b
    if isinstance(a, ClassType) and isinstance(b, ClassType):
        return a.info is b.info
    return False


def is_subclass(info, base):
    """info (a ClassInfo) is base, inherits from it or implements it."""
    seen = set()
    stack = [info]
    while stack:
        c = stack.pop()
        if c is None or id(c) in seen:
            continue
        seen.add(id(c))
        if c is base:
            return True
        stack.append(c.super)
        stack.extend(c.interfaces)
    return False


def is_object_like(t):
    return isinstance(t, (ClassType, ObjectType, ArrayType, NilType)) or t is VARIANT


def numeric_rank(t):
    order = [UINT8, INT8, UINT16, INT16, INTEGER, UINT32, INT64, UINT64, CURRENCY, SINGLE, DOUBLE]
    return order.index(t) if t in order else -1


def arith_result(a, b):
    """The type of a + b for two numeric operands."""
    if a is DOUBLE or b is DOUBLE:
        return DOUBLE
    if a is SINGLE or b is SINGLE:
        return DOUBLE if (a.size == 8 or b.size == 8 or a is INTEGER or b is INTEGER) and a is not b else SINGLE
    if a is CURRENCY or b is CURRENCY:
        return CURRENCY
    if a is UINT64 or b is UINT64:
        return UINT64
    if a is INT64 or b is INT64:
        return INT64
    if a is UINT32 or b is UINT32:
        return UINT32 if (a is UINT32 and b is UINT32) else INT64 if (
            (a.is_integer and a.signed and a.bits == 32) or (b.is_integer and b.signed and b.bits == 32)) else UINT32
    return INTEGER


def convertible(src, dst):
    """May a value of type src be stored where dst is expected implicitly?"""
    if same(src, dst):
        return True
    if dst is VOID or src is VOID:
        return False
    if dst is VARIANT:
        return True
    if src is VARIANT:
        return True          # checked at run time
    if src.is_numeric and dst.is_numeric:
        return True
    if src is NIL:
        return dst.is_ref
    if dst is OBJECT:
        return isinstance(src, (ClassType, ArrayType, ObjectType))
    if isinstance(dst, ClassType):
        return isinstance(src, ClassType) and is_subclass(src.info, dst.info)
    if isinstance(dst, ArrayType):
        return isinstance(src, ArrayType) and src == dst
    if dst is COLOR:
        return src is COLOR
    return False


def widens(src, dst):
    """Does the number type src convert to dst without losing its range
    (Int8 to Integer, any integer to Double, Single to Double ...)?"""
    if same(src, dst):
        return True
    if not (src.is_numeric and dst.is_numeric):
        return False
    if src.is_integer:
        if dst is CURRENCY or not dst.is_integer:
            return True
        if src.signed:
            return dst.signed and dst.bits > src.bits
        return dst.bits > src.bits
    return src is SINGLE and dst is DOUBLE


def explicit_convertible(src, dst):
    """CType and the class-name casts: downcasts and number <-> Boolean / Color too."""
    if convertible(src, dst):
        return True
    if isinstance(dst, ClassType) and (src is OBJECT or isinstance(src, ClassType)):
        return True
    if src.is_ref and dst.is_ref and not (src is STRING or dst is STRING):
        return True
    if (src.is_numeric or src in (BOOLEAN, COLOR)) and (dst.is_numeric or dst in (BOOLEAN, COLOR)):
        return True
    if dst is STRING and (src.is_numeric or src in (BOOLEAN, COLOR)):
        return True
    if src is STRING and dst.is_numeric:
        return True
    return False
