"""The syntax tree the parser builds and the checker and C generator read.

Every node carries `pos`, the place in the source where it starts (file,
line, column: 1-based), for error messages and line records.  Names keep the
letter case they were written with; the language ignores case, so compare
them with `same_name`.  The checker annotates expression nodes by setting
`ty` (a type from `types.py`) and may add its own attributes (prefixed
`sem_`); the parser leaves those alone.
"""
from dataclasses import dataclass, field
from typing import List, Optional


@dataclass(frozen=True)
class Pos:
    file: str
    line: int
    column: int

    def __str__(self):
        return "%s:%d:%d" % (self.file, self.line, self.column)


def same_name(a, b):
    return a.lower() == b.lower()


# ---- types as written --------------------------------------------------

@dataclass
class TypeRef:
    """`As Integer`, `As Dictionary`, `As String()` (array_rank 1),
    `As Double(,)` (array_rank 2).  `name` may be dotted for nested names."""
    pos: Pos
    name: str
    array_rank: int = 0


# ---- expressions --------------------------------------------------------

@dataclass
class Expr:
    pos: Pos

    def __post_init__(self):
        self.ty = None


@dataclass
class IntLit(Expr):
    value: int           # decimal, &h, &o, &b forms
    text: str = ""


@dataclass
class FloatLit(Expr):
    value: float
    text: str = ""


@dataclass
class StrLit(Expr):
    value: str           # "" doubled quotes already undone


@dataclass
class BoolLit(Expr):
    value: bool


@dataclass
class NilLit(Expr):
    pass


@dataclass
class ColorLit(Expr):
    value: int           # &cRRGGBB


@dataclass
class Name(Expr):
    """A bare identifier: local, parameter, field, property, constant,
    module, class, global function or a call of a method without
    parentheses and arguments."""
    name: str


@dataclass
class Me(Expr):
    """`Me` or `Self`."""
    pass


@dataclass
class Super(Expr):
    """`Super` as the target of a member access (`Super.Speak()`,
    `Super.Constructor(x)`)."""
    pass


@dataclass
class Member(Expr):
    """`target.name`"""
    target: Expr
    name: str


@dataclass
class Call(Expr):
    """`callee(args)`: a call, an array element, a cast to a class
    (`Dog(animal)`) or a conversion; the checker decides.  `args` may hold
    None for an omitted optional argument (`f(1, , 3)`)."""
    callee: Expr
    args: List[Optional[Expr]]


@dataclass
class Unary(Expr):
    op: str              # "-", "Not"
    operand: Expr


@dataclass
class Binary(Expr):
    """op: "+", "-", "*", "/", "\\", "Mod", "^", "=", "<>", "<", "<=", ">",
    ">=", "And", "Or", "Xor", "Is" (same object), "IsA" (right is a TypeRef
    wrapped in TypeExpr)."""
    op: str
    left: Expr
    right: Expr


@dataclass
class TypeExpr(Expr):
    """A type in expression position: right of `IsA`, first argument of
    `CType`."""
    type: TypeRef


@dataclass
class New(Expr):
    """`New ClassName(args)`; `type.array_rank` is 0."""
    type: TypeRef
    args: List[Expr]


@dataclass
class RaiseEventExpr(Expr):
    """`RaiseEvent Name(args)` used for the handler's result:
    `If RaiseEvent Validate(x) Then`."""
    name: str
    args: List[Expr]


@dataclass
class AddressOf(Expr):
    """`AddressOf Method` / `AddressOf obj.Method`"""
    target: Expr


@dataclass
class ArrayLit(Expr):
    """`Array(1, 2, 3)`"""
    items: List[Expr]


@dataclass
class CType(Expr):
    """`CType(value, Type)`: an explicit conversion or cast."""
    value: Expr
    type: TypeRef


# ---- statements ---------------------------------------------------------

@dataclass
class Stmt:
    pos: Pos


@dataclass
class DimVar:
    """One variable of a Dim.  An array keeps its rank in `type.array_rank`
    and its upper bounds in `bounds`: `Dim a(10, 3) As Integer` has
    Integer rank 2 and two bounds; `Dim e() As String` has String rank 1
    and no bounds (an empty array).  In `Dim a, b As String` both get the
    type (separate TypeRef objects)."""
    pos: Pos
    name: str
    type: Optional[TypeRef]          # None: inferred from init (`Dim x = 5`)
    bounds: List[Expr] = field(default_factory=list)   # `Dim a(10, 3)`; a(-1) empty
    init: Optional[Expr] = None
    is_new: bool = False             # `Dim d As New Dictionary`
    new_args: List[Expr] = field(default_factory=list)


@dataclass
class Dim(Stmt):
    """`Dim a, b As Integer, c As String = "x"`; also `Var`."""
    vars: List[DimVar]


@dataclass
class ConstStmt(Stmt):
    """`Const Limit As Integer = 10` inside a routine."""
    name: str
    type: Optional[TypeRef]
    value: Expr


@dataclass
class ReDim(Stmt):
    target: Expr
    bounds: List[Expr]


@dataclass
class Assign(Stmt):
    """`target = value`; op is "=" or a compound "+=", "-=", "*=", "/=",
    "\\=", "&=" (string append)."""
    target: Expr
    value: Expr
    op: str = "="


@dataclass
class ExprStmt(Stmt):
    """A call used as a statement: `Foo(1)`, `Foo 1, 2`, `obj.Bar`."""
    expr: Expr


@dataclass
class If(Stmt):
    """`If c Then ... ElseIf c2 Then ... Else ... End If` and the one-line
    form.  arms: list of (condition, body)."""
    arms: List[tuple]
    orelse: Optional[List[Stmt]] = None


@dataclass
class CaseClause:
    """One `Case` line: tests are CaseValue / CaseRange / CaseIs; an empty
    list is `Case Else`."""
    pos: Pos
    tests: list
    body: List[Stmt]


@dataclass
class CaseValue:
    value: Expr


@dataclass
class CaseRange:
    low: Expr
    high: Expr


@dataclass
class CaseIs:
    op: str              # "=", "<>", "<", "<=", ">", ">="
    value: Expr


@dataclass
class Select(Stmt):
    subject: Expr
    cases: List[CaseClause]


@dataclass
class For(Stmt):
    """`For i [As Integer] = a To b [Step s] ... Next [i]`; `DownTo` gives
    a negative default step."""
    var: str
    var_type: Optional[TypeRef]
    start: Expr
    end: Expr
    step: Optional[Expr]
    body: List[Stmt]
    downto: bool = False


@dataclass
class ForEach(Stmt):
    """`For Each x [As T] In collection ... Next`"""
    var: str
    var_type: Optional[TypeRef]
    collection: Expr
    body: List[Stmt]


@dataclass
class While(Stmt):
    """`While c ... Wend`"""
    cond: Expr
    body: List[Stmt]


@dataclass
class DoLoop(Stmt):
    """`Do [While|Until c] ... Loop [While|Until c]`: pre/post are
    ("While"|"Until", cond) or None."""
    pre: Optional[tuple]
    post: Optional[tuple]
    body: List[Stmt]


@dataclass
class Exit(Stmt):
    """`Exit For|Do|While|Sub|Function|Select|Property` (kind None:
    innermost loop; "Property" leaves a Get or Set block)"""
    kind: Optional[str]


@dataclass
class Continue(Stmt):
    """`Continue For|Do|While` (kind None: innermost loop)"""
    kind: Optional[str]


@dataclass
class Return(Stmt):
    value: Optional[Expr]


@dataclass
class Catch:
    pos: Pos
    var: Optional[str]               # `Catch e As IOException`
    type: Optional[TypeRef]          # None: any RuntimeException
    body: List[Stmt]


@dataclass
class Try(Stmt):
    body: List[Stmt]
    catches: List[Catch]
    finally_body: Optional[List[Stmt]]


@dataclass
class Raise(Stmt):
    value: Expr


@dataclass
class RaiseEvent(Stmt):
    name: str
    args: List[Expr]


@dataclass
class Print(Stmt):
    """`Print a, b` prints the values converted to text, separated by
    tabs, then a line end; `Print` alone an empty line."""
    values: List[Expr]


@dataclass
class Quit(Stmt):
    code: Optional[Expr]


@dataclass
class AddHandler(Stmt):
    """`AddHandler obj.EventName, AddressOf Method`"""
    event: Expr
    handler: Expr


@dataclass
class RemoveHandler(Stmt):
    """`RemoveHandler obj.EventName, AddressOf Method`"""
    event: Expr
    handler: Expr


# ---- declarations -------------------------------------------------------

@dataclass
class Param:
    """A parameter.  `args() As String` has `type.array_rank` 1; a
    ParamArray's `type` is the array type (rank 1) in both of its forms
    (`ParamArray xs() As Integer`, `ParamArray xs As Integer`).  A default
    value makes the parameter optional."""
    pos: Pos
    name: str
    type: TypeRef
    byref: bool = False
    optional: bool = False
    default: Optional[Expr] = None
    assigns: bool = False
    paramarray: bool = False
    extends: bool = False     # `Extends s As String`: callable as s.Method


@dataclass
class Routine:
    """Sub, Function, Constructor, Destructor, event handler, and the
    bodies of computed properties (Get: kind "get", Set: kind "set"; both
    named after the property; a Set written without a parameter list gets
    one parameter `value` of the property's type).
    `handles` names the event of the superclass (or a built-in class) this
    routine handles: `Function Run(args() As String) As Integer Handles Run`."""
    pos: Pos
    kind: str                        # "sub", "function", "get", "set"
    name: str
    params: List[Param]
    result: Optional[TypeRef]
    body: List[Stmt]
    access: str = "public"           # "public", "protected", "private"
    shared: bool = False
    handles: Optional[str] = None
    end_pos: Optional[Pos] = None    # the End Sub / End Function line


@dataclass
class FieldDecl:
    """`[Private|Protected|Public] [Shared] Property x As T [= init]` or
    `Dim x As T` inside a class or module.  An array field is as in DimVar
    (`type.array_rank`, `bounds`); `Dim d As New Dictionary` gives `init` =
    a New node."""
    pos: Pos
    name: str
    type: TypeRef
    init: Optional[Expr] = None
    access: str = "public"
    shared: bool = False
    bounds: List[Expr] = field(default_factory=list)


@dataclass
class ComputedProperty:
    """`Property Name As T` with `Get ... End Get` and/or
    `Set(value As T) ... End Set` blocks, `End Property`."""
    pos: Pos
    name: str
    type: TypeRef
    getter: Optional[Routine]
    setter: Optional[Routine]
    access: str = "public"
    shared: bool = False


@dataclass
class ConstDecl:
    pos: Pos
    name: str
    type: Optional[TypeRef]
    value: Expr
    access: str = "public"


@dataclass
class EventDecl:
    """`Event Name(params) [As T]`: an event the class raises with
    RaiseEvent and subclasses handle."""
    pos: Pos
    name: str
    params: List[Param]
    result: Optional[TypeRef]


@dataclass
class ClassDecl:
    pos: Pos
    name: str
    super: Optional[TypeRef]
    implements: List[TypeRef]
    members: list                    # Routine, FieldDecl, ComputedProperty, ConstDecl, EventDecl
    is_interface: bool = False       # `Interface ... End Interface`: members are Routine with empty body
    # (an interface's `Inherits I1, I2` lists the interfaces it extends in `implements`)


@dataclass
class ModuleDecl:
    pos: Pos
    name: str
    members: list                    # Routine, FieldDecl, ComputedProperty, ConstDecl, ClassDecl


@dataclass
class SourceFile:
    path: str
    decls: list                      # ModuleDecl, ClassDecl, and top-level Routine/ConstDecl/FieldDecl (global)
