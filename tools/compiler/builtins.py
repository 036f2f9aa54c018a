"""The runtime's built-in classes, modules and global functions, as the
checker and the C generator see them: read from builtins.json (written by
gen_builtins.py from the runtime's own tables).

    b = builtins.load()
    cls = b.find_class('dictionary')             # names ignore letter case
    b.find_method(cls, 'HasKey')                 # overloads, nearest class first
    b.find_property(cls, 'Count').getter         # 'dictionaryCount'
    b.functions('mid')                           # the forms of a global function

Calling forms (`.form` of each entry; `call_args` builds the C arguments):
    method    entry(self, args...)
    module    entry(moduleObject, args...)   the object from Module.object()
    shared    entry(args...)
    getter    getter(self, offset)
    setter    setter(self, offset, value)
    assigner  assigner(self, args..., value)  for `obj.Name(args) = value`
    function  entry(args...)                 global functions; `call` may reorder
A parameter with byref is passed as a pointer.  Results are new references
except where `result_owned` is False (see NOT_NEW_REFERENCES).

Import it as part of the package (`from . import builtins`, or
`from compiler import builtins` with tools/ on the path): a plain
`import builtins` gives Python's own module of that name.
"""
import json
import os

DEFAULT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'builtins.json')

# Results that are not new references: the module objects are static
# objects with reference count 0 (never freed; locking and unlocking them
# does nothing), so the caller need not release them.
NOT_NEW_REFERENCES = frozenset(['getSystemObject', 'getNetworkObject', 'GetEncodingsObject'])


class BuiltinsError(Exception):
    pass


def _fold(name):
    return name.lower() if isinstance(name, str) else name


class Param(object):
    __slots__ = ('name', 'type', 'byref', 'optional', 'default', 'paramarray')

    def __init__(self, row):
        self.name = row['name']
        self.type = row['type']
        self.byref = row.get('byref', False)
        self.optional = row.get('optional', False)
        self.default = row.get('default')
        self.paramarray = row.get('paramarray', False)

    def __repr__(self):
        return 'Param(%s As %s)' % (self.name, self.type)


def _trim(args, c_params):
    # The SDK declares some entry points with fewer parameters than the
    # calling form (a getter that ignores its offset, YieldToNextThread
    # with none): the C call passes only what the prototype takes.
    return list(args) if c_params is None else list(args)[:c_params]


class Member(object):
    """Common part of methods, properties and events: the owner's name."""
    owner = None


class Method(Member):
    def __init__(self, row, owner, form):
        self.owner = owner
        self.name = row.get('name', 'Constructor')
        self.params = [Param(p) for p in row['params']]
        self.result = row.get('result')
        self.c_result = row.get('c_result')  # the C type where the result has no language name
        self.entry = row['entry']
        self.assigner = row.get('assigner')
        self.shared = row.get('shared', False)
        self.extends = row.get('extends', False)
        self.assigns = row.get('assigns', False)
        # Members the language does not show (the operators of the Variant
        # boxes, _Poll ...).
        self.hidden = row.get('hidden', False) or self.name.startswith(('_', 'Operator_'))
        self.exported = row.get('exported', True)
        self.form = 'shared' if self.shared else form
        arity = len(self.params) + (0 if self.form == 'shared' else 1)
        self.c_params = row.get('c_params', arity)
        self.assigner_c_params = row.get('assigner_c_params', arity + 1)
        self.result_owned = self.entry not in NOT_NEW_REFERENCES

    def call_args(self, receiver, args):
        """C arguments of a call: receiver (None for a shared method) then args."""
        full = list(args) if self.form == 'shared' else [receiver] + list(args)
        return _trim(full, self.c_params)

    def assign_args(self, receiver, args, value):
        return _trim([receiver] + list(args) + [value], self.assigner_c_params)

    def __repr__(self):
        return 'Method(%s.%s -> %s)' % (self.owner, self.name, self.entry)


class Property(Member):
    def __init__(self, row, owner, form):
        self.owner = owner
        self.name = row['name']
        self.type = row['type']
        self.getter = row['getter']
        self.setter = row['setter']
        # The generic accessors (intGetter, stringSetter ...) find the field
        # by this offset; other accessors read it as a selector or ignore it.
        self.offset = row['offset']
        self.exported = row.get('exported', True)
        # A row without a getter only reserves a property slot (Timer's
        # __vxf_mImp): nothing the language can read.
        # So is a row whose type has no language name (OSTypeValue): its
        # C type is in c_result.
        self.hidden = self.name.startswith('_') or self.getter is None or self.type is None
        self.c_result = row.get('c_result')
        self.form = form
        self.getter_c_params = row.get('getter_c_params', 2)
        self.setter_c_params = row.get('setter_c_params', 3)
        self.result_owned = self.getter not in NOT_NEW_REFERENCES

    @property
    def readonly(self):
        return self.setter is None

    def get_args(self, receiver):
        return _trim([receiver, str(self.offset)], self.getter_c_params)

    def set_args(self, receiver, value):
        return _trim([receiver, str(self.offset), value], self.setter_c_params)

    def __repr__(self):
        return 'Property(%s.%s As %s)' % (self.owner, self.name, self.type)


class Event(Member):
    def __init__(self, row, owner):
        self.owner = owner
        self.name = row['name']
        self.slot = row['slot']
        self.params = [Param(p) for p in row['params']]
        self.result = row['result']

    def __repr__(self):
        return 'Event(%s.%s slot %d)' % (self.owner, self.name, self.slot)


class _Members(object):
    """Methods and properties by folded name, in table order."""

    def _index(self, body, form):
        self.methods = [Method(m, self.name, form) for m in body.get('methods', [])]
        self.properties = [Property(p, self.name, form if form == 'module' else 'getter') for p in body.get('properties', [])]
        self.constants = list(body.get('constants', []))
        self._methods = {}
        for m in self.methods:
            self._methods.setdefault(_fold(m.name), []).append(m)
        self._properties = {}
        for p in self.properties:
            self._properties.setdefault(_fold(p.name), p)

    def own_methods(self, name):
        return list(self._methods.get(_fold(name), []))

    def own_property(self, name):
        return self._properties.get(_fold(name))


class ClassInfo(_Members):
    is_module = False

    def __init__(self, name, body):
        self.name = name
        self.super = body['super']
        self.interface = body['interface']
        self.size = body['size']
        self.registered = body['registered']
        self.hidden = body['hidden']
        self.initializer = body['initializer']
        self.finalizer = body['finalizer']
        self.interfaces = list(body['interfaces'])
        self._index(body, 'method')
        self.constructors = [Method(c, name, 'method') for c in body['constructors']]
        self.events = [Event(e, name) for e in body['events']]
        self._events = {}
        for e in self.events:
            self._events.setdefault(_fold(e.name), e)

    def own_event(self, name):
        return self._events.get(_fold(name))

    def __repr__(self):
        return 'ClassInfo(%s)' % self.name


class Module(_Members):
    """A built-in module: its members take the module object first."""
    is_module = True
    super = None

    def __init__(self, name, body):
        self.name = name
        self.class_name = body['class']
        self.object = body['object']  # the routine returning the module object
        self._index(body, 'module')
        # Module members read as properties take (object, offset) like any getter.
        for p in self.properties:
            p.form = 'getter'

    def __repr__(self):
        return 'Module(%s)' % self.name


class FunctionForm(object):
    """One argument form of a global function."""

    def __init__(self, name, row):
        self.name = name
        self.params = [Param(p) for p in row['params']]
        self.result = row['result']
        self.entry = row['entry']
        self.byte_entry = row.get('byte_entry')
        self.extends = row.get('extends', False)  # s.InStr(...): the first parameter is the receiver
        self.call = row.get('call')
        self.exported = row.get('exported', True)
        self.form = 'function'
        self.result_owned = self.entry not in NOT_NEW_REFERENCES

    def call_args(self, args):
        """C arguments for the language's arguments (in parameter order)."""
        args = list(args)
        if self.call is None:
            return args
        by_name = dict(zip((p.name for p in self.params), args))
        return [str(a) if isinstance(a, int) else by_name[a] for a in self.call]

    def __repr__(self):
        return 'FunctionForm(%s/%d -> %s)' % (self.name, len(self.params), self.entry)


class Builtins(object):
    def __init__(self, doc):
        try:
            self.classes = {}
            for name, body in doc['classes'].items():
                self.classes[_fold(name)] = ClassInfo(name, body)
            self.modules = {}
            for name, body in doc['modules'].items():
                self.modules[_fold(name)] = Module(name, body)
            self._functions = {}
            for name, forms in doc['functions'].items():
                self._functions[_fold(name)] = [FunctionForm(name, f) for f in forms]
        except (KeyError, TypeError, AttributeError) as e:
            raise BuiltinsError('builtins.json is malformed: %r' % (e,))
        for cls in self.classes.values():
            if cls.super is not None and _fold(cls.super) not in self.classes:
                raise BuiltinsError('class %s names unknown superclass %s' % (cls.name, cls.super))

    # --- lookups (letter case ignored) -----------------------------------

    def find_class(self, name):
        return self.classes.get(_fold(name))

    def find_module(self, name):
        return self.modules.get(_fold(name))

    def functions(self, name):
        """Every form of the global function, fewest parameters first; [] when none."""
        return list(self._functions.get(_fold(name), []))

    def function_names(self):
        return sorted((forms[0].name for forms in self._functions.values() if forms), key=str.lower)

    def _resolve(self, cls):
        if isinstance(cls, (ClassInfo, Module)):
            return cls
        found = self.find_class(cls)
        if found is None:
            found = self.find_module(cls)
        return found

    def ancestors(self, cls):
        """The class, then its superclasses up to the root."""
        c = self._resolve(cls)
        seen = set()
        while c is not None and id(c) not in seen:
            seen.add(id(c))
            yield c
            c = self.find_class(c.super) if c.super else None

    def is_subclass(self, cls, base):
        base = self._resolve(base)
        return base is not None and any(c is base for c in self.ancestors(cls))

    def find_method(self, cls, name):
        """Overloads of the method, the class's own first, then each ancestor's; [] when none."""
        out = []
        for c in self.ancestors(cls):
            out.extend(c.own_methods(name))
        return out

    def find_property(self, cls, name):
        for c in self.ancestors(cls):
            p = c.own_property(name)
            if p is not None:
                return p
        return None

    def find_event(self, cls, name):
        for c in self.ancestors(cls):
            if isinstance(c, ClassInfo):
                e = c.own_event(name)
                if e is not None:
                    return e
        return None

    def events(self, cls):
        """Every event an instance has, by slot (inherited ones first)."""
        out = []
        for c in reversed(list(self.ancestors(cls))):
            if isinstance(c, ClassInfo):
                out.extend(c.events)
        return sorted(out, key=lambda e: e.slot)

    def constructors(self, cls):
        """The constructors of the nearest class that declares any."""
        for c in self.ancestors(cls):
            if isinstance(c, ClassInfo) and c.constructors:
                return list(c.constructors)
        return []


_cache = {}


def load(path=None):
    """The Builtins of builtins.json (default: the one beside this file)."""
    path = os.path.abspath(path or DEFAULT_PATH)
    if path not in _cache:
        try:
            with open(path, encoding='utf-8') as f:
                doc = json.load(f)
        except (OSError, ValueError) as e:
            raise BuiltinsError('cannot read %s: %s' % (path, e))
        _cache[path] = Builtins(doc)
    return _cache[path]
