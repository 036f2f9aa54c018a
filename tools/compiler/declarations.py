"""Plugin declaration files: the classes and modules a plugin DLL adds, for
the checker and the C generator (docs/compiler.md, "Plugin declarations").

    doc = builtins document (builtins.json, already loaded)
    load_into(doc, "vexa_csv.json", diags)

A declaration file is JSON.  Every member of a plugin is reached by its
composed entry-point name ("Class.Member", "Class.Property.Get" ...), and
every such entry point takes the object first when there is one (instance
members) and then the arguments, or the value for a property setter:

    getter(object) -> value          setter(object, value)
    method(object, args...)          shared and module members: no object

So a declaration names members and their types only; the keys that would
change how a call is made (c_params, getter_c_params ...) are refused with
an error at their place in the file, as is anything else the compiler
cannot honour.
"""
import re

from .diagnostics import CompileError


class Pos(object):
    __slots__ = ("file", "line", "column")

    def __init__(self, file, line, column):
        self.file, self.line, self.column = file, line, column


class JObject(dict):
    """A JSON object that remembers where it and each of its keys are."""

    def __init__(self, pos):
        super().__init__()
        self.pos = pos
        self.key_pos = {}


class JList(list):
    def __init__(self, pos):
        super().__init__()
        self.pos = pos


class _Reader(object):
    """A small JSON reader that keeps the line and column of every object
    and key (the standard module keeps none)."""

    _number = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?")

    def __init__(self, path, text):
        self.path, self.text, self.i = path, text, 0

    def pos(self, i=None):
        i = self.i if i is None else i
        line = self.text.count("\n", 0, i) + 1
        start = self.text.rfind("\n", 0, i) + 1
        return Pos(self.path, line, i - start + 1)

    def fail(self, message, i=None):
        raise CompileError(self.pos(i), message)

    def skip(self):
        while self.i < len(self.text) and self.text[self.i] in " \t\r\n":
            self.i += 1

    def document(self):
        self.skip()
        value = self.value()
        self.skip()
        if self.i != len(self.text):
            self.fail("unexpected text after the declarations")
        return value

    def value(self):
        self.skip()
        if self.i >= len(self.text):
            self.fail("the file ends where a value should be")
        c = self.text[self.i]
        if c == "{":
            return self.obj()
        if c == "[":
            return self.arr()
        if c == '"':
            return self.string()
        for word, v in (("true", True), ("false", False), ("null", None)):
            if self.text.startswith(word, self.i):
                self.i += len(word)
                return v
        m = self._number.match(self.text, self.i)
        if m:
            self.i = m.end()
            return float(m.group()) if (m.group(2) or m.group(3)) else int(m.group())
        self.fail("not a JSON value")

    def obj(self):
        out = JObject(self.pos())
        self.i += 1
        self.skip()
        if self.text.startswith("}", self.i):
            self.i += 1
            return out
        while True:
            self.skip()
            at = self.i
            if not self.text.startswith('"', self.i):
                self.fail("a key in double quotes was expected")
            key = self.string()
            if key in out:
                self.fail("%r appears twice in this object" % key, at)
            out.key_pos[key] = self.pos(at)
            self.skip()
            if not self.text.startswith(":", self.i):
                self.fail("':' was expected after the key")
            self.i += 1
            out[key] = self.value()
            self.skip()
            if self.text.startswith(",", self.i):
                self.i += 1
                continue
            if self.text.startswith("}", self.i):
                self.i += 1
                return out
            self.fail("',' or '}' was expected")

    def arr(self):
        out = JList(self.pos())
        self.i += 1
        self.skip()
        if self.text.startswith("]", self.i):
            self.i += 1
            return out
        while True:
            out.append(self.value())
            self.skip()
            if self.text.startswith(",", self.i):
                self.i += 1
                continue
            if self.text.startswith("]", self.i):
                self.i += 1
                return out
            self.fail("',' or ']' was expected")

    def string(self):
        start = self.i
        self.i += 1
        out = []
        escapes = {'"': '"', "\\": "\\", "/": "/", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t"}
        while True:
            if self.i >= len(self.text):
                self.fail("a string that does not end", start)
            c = self.text[self.i]
            if c == '"':
                self.i += 1
                return "".join(out)
            if c == "\\":
                e = self.text[self.i + 1:self.i + 2]
                if e in escapes:
                    out.append(escapes[e])
                    self.i += 2
                elif e == "u" and re.fullmatch(r"[0-9a-fA-F]{4}", self.text[self.i + 2:self.i + 6]):
                    out.append(chr(int(self.text[self.i + 2:self.i + 6], 16)))
                    self.i += 6
                else:
                    self.fail("an unknown escape in a string")
                continue
            if c < " ":
                self.fail("a control character inside a string")
            out.append(c)
            self.i += 1


def read_file(path):
    """The file's JSON with positions; CompileError when it is not JSON."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise CompileError(path, None, None, "cannot read the declarations: %s" % (e.strerror or e))
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise CompileError(path, None, None, "the declarations are not UTF-8 text")
    return _Reader(path, text).document()


# --- what a declaration may say ------------------------------------------------

# Keys that would change the calling convention of plugin entry points.
_CONVENTION_KEYS = ("c_params", "getter_c_params", "setter_c_params", "assigner_c_params", "c_result")
_CONVENTION_TEXT = ("plugin entry points take the object (for an instance member) and then the "
                    "arguments, or the value for a setter; a declaration cannot change that")

_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_SCALARS = {"integer", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
            "single", "double", "currency", "boolean", "color", "string", "variant", "object", "ptr"}


class _Checker(object):
    def __init__(self, doc, diags):
        self.doc, self.diags = doc, diags

    def error(self, pos, message):
        self.diags.error(pos, message)

    def keys(self, obj, allowed, what):
        """Reports keys `obj` may not have; True when all are allowed."""
        ok = True
        for key in obj:
            if key in _CONVENTION_KEYS:
                self.error(obj.key_pos[key], "%r in %s: %s" % (key, what, _CONVENTION_TEXT))
                ok = False
            elif key not in allowed:
                self.error(obj.key_pos[key], "%r is not a key of %s (it may have: %s)" % (
                    key, what, ", ".join(sorted(allowed))))
                ok = False
        return ok

    def want(self, obj, key, kinds, what, required=True):
        if key not in obj:
            if required:
                self.error(obj.pos, "%s needs %r" % (what, key))
            return None
        v = obj[key]
        allowed = kinds if isinstance(kinds, tuple) else (kinds,)
        if not isinstance(v, allowed) or (isinstance(v, bool) and bool not in allowed):
            self.error(obj.key_pos[key], "%r of %s has the wrong kind of value" % (key, what))
            return None
        return v

    def type_name(self, obj, key, what, known, required=True):
        t = self.want(obj, key, str, what, required)
        if t is None:
            return None
        base = t
        while base.endswith("()"):
            base = base[:-2]
        if base.lower() not in _SCALARS and base.lower() not in known:
            self.error(obj.key_pos[key], "unknown type %r in %s" % (t, what))
            return None
        return t

    def name(self, obj, what):
        n = self.want(obj, "name", str, what)
        if n is not None and not _IDENT.match(n):
            self.error(obj.key_pos["name"], "%r is not a name of the language" % n)
            return None
        return n

    def entry(self, obj, key, composed, what):
        """The entry-point name: composed by the convention; a declaration
        that spells one out must spell that one."""
        if key not in obj or obj[key] is None and key == "setter":
            return composed
        given = obj[key]
        if not isinstance(given, str) or given.lower() != composed.lower():
            self.error(obj.key_pos[key], "%r of %s: a plugin's member is reached by its composed name %r" % (
                key, what, composed))
        return composed

    def params(self, obj, what, known):
        ps = self.want(obj, "params", list, what, required=False)
        out = []
        for p in ps or []:
            if not isinstance(p, JObject):
                self.error(ps.pos, "each parameter of %s is an object with name and type" % what)
                continue
            pw = "parameter of %s" % what
            self.keys(p, {"name", "type", "byref", "optional", "default", "paramarray"}, pw)
            row = {"name": self.name(p, pw), "type": self.type_name(p, "type", pw, known)}
            if p.get("byref"):
                row["byref"] = True
            if p.get("optional"):
                row["optional"] = True
            if "default" in p:
                row["default"] = p["default"]
            if p.get("paramarray"):
                self.error(p.key_pos["paramarray"], "a ParamArray parameter of a plugin member is not supported")
            out.append(row)
        return out

    def method(self, m, owner, known, in_module):
        what = "method %s.%s" % (owner, m.get("name", "?")) if isinstance(m, JObject) else "a method of " + owner
        if not isinstance(m, JObject):
            return None
        allowed = {"name", "params", "result", "entry", "shared", "assigner", "description", "plugin"}
        self.keys(m, allowed, what)
        name = self.name(m, what)
        if name is None:
            return None
        row = {"name": name, "params": self.params(m, what, known),
               "entry": self.entry(m, "entry", "%s.%s" % (owner, name), what), "plugin": True}
        if "result" in m and m["result"] is not None:
            row["result"] = self.type_name(m, "result", what, known)
        if m.get("shared"):
            if in_module:
                self.error(m.key_pos["shared"], "a module's methods are shared already (%s)" % what)
            row["shared"] = True
        if m.get("assigner"):
            row["assigner"] = self.entry(m, "assigner", "%s.%s.Set" % (owner, name), what)
        return row

    def prop(self, p, owner, known, in_module):
        if not isinstance(p, JObject):
            return None
        what = "property %s.%s" % (owner, p.get("name", "?"))
        self.keys(p, {"name", "type", "getter", "setter", "readonly", "shared", "offset", "description",
                      "plugin"}, what)
        name = self.name(p, what)
        if name is None:
            return None
        if "offset" in p and p["offset"] not in (0, None):
            self.error(p.key_pos["offset"], "'offset' of %s: the runtime hands the plugin's accessor its field's "
                       "offset; a declaration cannot choose it" % what)
        readonly = bool(p.get("readonly")) or ("setter" in p and p["setter"] is None)
        row = {"name": name, "type": self.type_name(p, "type", what, known),
               "getter": self.entry(p, "getter", "%s.%s.Get" % (owner, name), what),
               "setter": None if readonly else self.entry(p, "setter", "%s.%s.Set" % (owner, name), what),
               "offset": 0, "plugin": True}
        if p.get("shared"):
            if in_module:
                self.error(p.key_pos["shared"], "a module's properties are shared already (%s)" % what)
            row["shared"] = True
        return row

    def event(self, e, owner, known, slot):
        if not isinstance(e, JObject):
            return None
        what = "event %s.%s" % (owner, e.get("name", "?"))
        self.keys(e, {"name", "params", "result", "slot", "description"}, what)
        name = self.name(e, what)
        if name is None:
            return None
        if "slot" in e and e["slot"] != slot:
            self.error(e.key_pos["slot"], "'slot' of %s: the runtime puts this event in slot %d (after its "
                       "superclass's events)" % (what, slot))
        row = {"name": name, "params": self.params(e, what, known), "slot": slot, "result": None}
        if e.get("result") is not None:
            row["result"] = self.type_name(e, "result", what, known)
        return row

    def members(self, body, owner, known, in_module, first_slot=0):
        out = {"methods": [], "properties": [], "events": []}
        for key, fn in (("methods", self.method), ("properties", self.prop)):
            lst = self.want(body, key, list, "%s %s" % ("module" if in_module else "class", owner), required=False)
            for item in lst or []:
                if not isinstance(item, JObject):
                    self.error(lst.pos, "each of %s's %s is an object" % (owner, key))
                    continue
                row = fn(item, owner, known, in_module)
                if row is not None:
                    out[key].append(row)
        if not in_module:
            lst = self.want(body, "events", list, "class " + owner, required=False)
            for item in lst or []:
                row = self.event(item, owner, known, first_slot + len(out["events"]))
                if row is not None:
                    out["events"].append(row)
        return out


def _event_count(doc, name, seen=None):
    """Events of a class and its ancestors (the slots a subclass starts after)."""
    seen = seen or set()
    body = (doc.get("classes") or {}).get(name)
    if body is None or name.lower() in seen:
        return 0
    seen.add(name.lower())
    own = len(body.get("events") or [])
    slots = [e.get("slot", -1) for e in body.get("events") or []]
    top = max(slots) + 1 if slots else 0
    sup = body.get("super")
    return max(top, own + (_event_count(doc, sup, seen) if sup else 0))


def _class_name(doc, name):
    for existing in doc.get("classes") or {}:
        if existing.lower() == name.lower():
            return existing
    return None


def load_into(doc, path, diags):
    """Adds the classes and modules of the declaration file at `path` to
    `doc`; problems go to `diags`."""
    try:
        top = read_file(path)
    except CompileError as e:
        diags.add(e)
        return
    if not isinstance(top, JObject):
        diags.error(Pos(path, 1, 1), "the declarations are a JSON object with 'classes' and 'modules'")
        return
    ck = _Checker(doc, diags)
    ck.keys(top, {"plugin", "classes", "modules", "description"}, "the declarations")
    classes = ck.want(top, "classes", JObject, "the declarations", required=False) or JObject(top.pos)
    modules = ck.want(top, "modules", JObject, "the declarations", required=False) or JObject(top.pos)
    known = set(n.lower() for n in doc.get("classes") or {})
    known.update(n.lower() for n in classes)
    for name, body in classes.items():
        at = classes.key_pos[name]
        what = "class " + name
        if not _IDENT.match(name):
            diags.error(at, "%r is not a class name of the language" % name)
            continue
        if not isinstance(body, JObject):
            diags.error(at, "%s is described by an object" % what)
            continue
        existing = _class_name(doc, name)
        if existing is not None and not (doc["classes"][existing] or {}).get("plugin"):
            diags.error(at, "%s is a built-in class; a plugin cannot declare it again" % what)
            continue
        ck.keys(body, {"super", "methods", "properties", "events", "interfaces", "description", "data_size",
                       "interface", "size", "initializer", "finalizer", "constructors", "registered",
                       "hidden", "plugin"}, what)
        for key in ("interface",):
            if body.get(key):
                diags.error(body.key_pos[key], "a plugin interface cannot be declared (%s)" % what)
        if body.get("constructors"):
            diags.error(body.key_pos["constructors"], "%s: a plugin class is made with New and no arguments; "
                        "its constructor runs then" % what)
        sup = ck.want(body, "super", str, what, required=False)
        if sup is not None and sup.lower() not in known:
            diags.error(body.key_pos["super"], "unknown superclass %r of %s" % (sup, what))
            sup = None
        ifaces = ck.want(body, "interfaces", list, what, required=False) or []
        ifaces = [i for i in ifaces if isinstance(i, str)]
        first = _event_count(doc, _class_name(doc, sup) or sup) if sup else 0
        m = ck.members(body, name, known, False, first)
        # The instance size, when the plugin's data size is given: a class of
        # the program that inherits this one puts its fields after it.
        size = None
        data_size = ck.want(body, "data_size", int, what, required=False)
        if data_size is not None:
            if data_size < 0:
                diags.error(body.key_pos["data_size"], "'data_size' of %s is negative" % what)
            else:
                base = 24
                if sup:
                    base = (doc["classes"].get(_class_name(doc, sup) or sup) or {}).get("size")
                if base is None:
                    diags.error(body.key_pos["data_size"], "%s: the size of its superclass %s is not known, so "
                                "its own size cannot be" % (what, sup))
                else:
                    size = base + data_size
        if existing is not None:
            del doc["classes"][existing]  # declared again: the later file's
        doc.setdefault("classes", {})[name] = {
            "super": (_class_name(doc, sup) or sup) if sup else None, "interface": False, "size": size,
            "registered": True, "hidden": False, "initializer": None, "finalizer": None,
            "interfaces": ifaces, "methods": m["methods"], "properties": m["properties"],
            "events": m["events"], "constructors": [], "plugin": True, "declared_in": path}
    for name, body in modules.items():
        at = modules.key_pos[name]
        what = "module " + name
        if not _IDENT.match(name):
            diags.error(at, "%r is not a module name of the language" % name)
            continue
        if not isinstance(body, JObject):
            diags.error(at, "%s is described by an object" % what)
            continue
        ck.keys(body, {"methods", "properties", "description", "plugin"}, what)
        existing = next((n for n in doc.get("modules") or {} if n.lower() == name.lower()), None)
        if existing is not None:
            if not doc["modules"][existing].get("plugin"):
                diags.error(at, "%s is a built-in module; a plugin cannot declare it again" % what)
                continue
            del doc["modules"][existing]
        m = ck.members(body, name, known, True)
        doc.setdefault("modules", {})[name] = {
            "object": None, "methods": m["methods"], "properties": m["properties"], "constants": [],
            "plugin": True, "declared_in": path}
