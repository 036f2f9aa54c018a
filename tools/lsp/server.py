"""vexa-lsp: a Language Server Protocol server for programs in the
language, over standard input and output.

Open documents are checked with the rest of their program (project.py says
which files that is) whenever the input falls silent after a change, and
the errors of every file of the program are published.  Requests are
answered from the last check and the document's current text, so a
completion right after a keystroke does not wait for a new check.
"""
import json
import os
import re
import select
import sys
import time
import urllib.parse
import urllib.request

from compiler import check, parser
from compiler import types as T

from . import analysis as A
from . import project as P

KEYWORDS = sorted({
    "AddHandler", "AddressOf", "And", "Array", "As", "Assigns", "ByRef", "ByVal", "Case", "Catch", "Class",
    "Const", "Constructor", "Continue", "CType", "Destructor", "Dim", "Do", "DownTo", "Each", "Else",
    "ElseIf", "End", "Event", "Exit", "False", "Finally", "For", "Function", "Get", "Handles", "If",
    "Implements", "In", "Inherits", "Interface", "Is", "IsA", "Loop", "Me", "Mod", "Module", "New", "Next",
    "Nil", "Not", "Optional", "Or", "ParamArray", "Print", "Private", "Property", "Protected", "Public",
    "Quit", "Raise", "RaiseEvent", "ReDim", "Return", "Select", "Self", "Set", "Shared", "Step", "Sub",
    "Super", "Then", "To", "True", "Try", "Until", "Var", "Wend", "While", "Xor"})
TYPE_NAMES = sorted({t.name for t in T.SCALARS.values()})
ARRAY_METHODS = ("Add", "Append", "Count", "IndexOf", "Insert", "LastIndex", "Pop", "Remove", "RemoveAll",
                 "Shuffle", "Sort", "SortWith", "Ubound")

# LSP's numbers for kinds of completion items and symbols
CI_METHOD, CI_FUNCTION, CI_CONSTRUCTOR, CI_FIELD, CI_VARIABLE, CI_CLASS, CI_INTERFACE, CI_MODULE, \
    CI_PROPERTY, CI_KEYWORD, CI_CONSTANT, CI_EVENT = 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 21, 23
SK_MODULE, SK_CLASS, SK_METHOD, SK_PROPERTY, SK_FIELD, SK_CONSTRUCTOR, SK_INTERFACE, SK_FUNCTION, \
    SK_VARIABLE, SK_CONSTANT, SK_EVENT = 2, 5, 6, 7, 8, 9, 11, 12, 13, 14, 24

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
DEBOUNCE = 0.025  # seconds of silence on the input before a check


def uri_to_path(uri):
    p = urllib.parse.urlparse(uri)
    return os.path.normpath(urllib.request.url2pathname(p.path)) if p.scheme == "file" else uri


def path_to_uri(path):
    return "file://" + urllib.parse.quote(path)


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def col_from_utf16(text, units):
    """Index into `text` of a UTF-16 offset."""
    n = 0
    for i, ch in enumerate(text):
        if n >= units:
            return i
        n += 2 if ord(ch) > 0xFFFF else 1
    return len(text)


def utf16_from_col(text, index):
    return utf16_len(text[:index])


BAD = object()   # a message that could not be read


class RpcError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


class Document:
    def __init__(self, uri, text, version):
        self.uri = uri
        self.path = uri_to_path(uri)
        self.text = text
        self.version = version

    def lines(self):
        return A.split_lines(self.text)

    def offset(self, line, char16):
        off, n = 0, 0
        for m in A.LINE_END.finditer(self.text):
            if n == line:
                break
            off, n = m.end(), n + 1
        if n < line:
            return len(self.text)
        end = A.LINE_END.search(self.text, off)
        return off + col_from_utf16(self.text[off:end.start() if end else len(self.text)], char16)

    def apply(self, change):
        if "range" not in change or change["range"] is None:
            self.text = change["text"]
            return
        r = change["range"]
        a = self.offset(r["start"]["line"], r["start"]["character"])
        b = self.offset(r["end"]["line"], r["end"]["character"])
        self.text = self.text[:a] + change["text"] + self.text[b:]


class Server:
    def __init__(self, inp, out):
        self.inp, self.out = inp, out
        self.buf = b""
        self.docs = {}               # uri -> Document
        self.analyses = {}           # project key -> Analysis
        self.parsed = {}             # path -> ParsedFile (last)
        self.disk = {}               # path -> (mtime, text)
        self.dirty = set()           # project keys to check again
        self.published = {}          # project key -> set of uris with diagnostics
        self.last_change = 0.0
        self.shutdown = False
        self.spelling = {}           # path -> its URI as the client wrote it (escapes vary between clients)
        self.library = A.Library(os.path.join(P.VEXA_ROOT, "docs", "library.md"))

    # ---- the wire --------------------------------------------------------

    def _fill(self, timeout):
        fd = self.inp.fileno()
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            return False
        data = os.read(fd, 65536)
        if not data:
            raise EOFError
        self.buf += data
        return True

    def _take(self):
        """A whole message from the buffer, BAD for a message that cannot
        be read (already answered), or None for not yet."""
        end = self.buf.find(b"\r\n\r\n")
        if end < 0:
            return None
        length = None
        for h in self.buf[:end].split(b"\r\n"):
            k, _, v = h.partition(b":")
            if k.strip().lower() == b"content-length":
                try:
                    length = int(v.strip())
                except ValueError:
                    length = -1
        if length is None or length < 0:
            # no body length to go by: drop the header and read on
            sys.stderr.write("vexa-lsp: a message without a valid Content-Length was dropped\n")
            self.buf = self.buf[end + 4:]
            return BAD
        if len(self.buf) < end + 4 + length:
            return None
        body = self.buf[end + 4:end + 4 + length]
        self.buf = self.buf[end + 4 + length:]
        try:
            msg = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            self.send({"id": None, "error": {"code": -32700, "message": "parse error: %s" % e}})
            return BAD
        if not isinstance(msg, dict):
            self.send({"id": None, "error": {"code": -32600, "message": "a message must be a JSON object"}})
            return BAD
        return msg

    def send(self, msg):
        msg["jsonrpc"] = "2.0"
        body = json.dumps(msg, ensure_ascii=False).encode("utf-8")
        self.out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.out.flush()

    def notify(self, method, params):
        self.send({"method": method, "params": params})

    def run(self):
        try:
            while True:
                msg = self._take()
                if msg is BAD:
                    continue
                if msg is None:
                    wait = None
                    if self.dirty:
                        wait = max(0.0, self.last_change + DEBOUNCE - time.monotonic())
                    if not self._fill(wait):
                        self.check_dirty()
                    continue
                if self.dispatch(msg) == "exit":
                    return 0 if self.shutdown else 1
        except EOFError:
            return 0 if self.shutdown else 1

    def dispatch(self, msg):
        method = msg.get("method")
        mid = msg.get("id")
        if method is None:
            return None          # a response to us: none are asked
        if method == "exit":
            return "exit"
        handler = getattr(self, "on_" + str(method).replace("/", "_").replace("$", "S"), None)
        try:
            if self.shutdown and mid is not None:
                raise RpcError(-32600, "the server is shutting down")
            if handler is None:
                if mid is not None:
                    raise RpcError(-32601, "unknown method " + method)
                return None
            result = handler(msg.get("params") or {})
            if mid is not None:
                self.send({"id": mid, "result": result})
        except RpcError as e:
            if mid is not None:
                self.send({"id": mid, "error": {"code": e.code, "message": str(e)}})
        except Exception as e:   # a request must not end the server
            if mid is not None:
                self.send({"id": mid, "error": {"code": -32603, "message": "%s: %s" % (type(e).__name__, e)}})
            else:
                sys.stderr.write("vexa-lsp: %s failed: %s\n" % (method, e))
        return None

    # ---- life ------------------------------------------------------------

    def on_initialize(self, params):
        return {
            "capabilities": {
                "textDocumentSync": {"openClose": True, "change": 2, "save": {"includeText": False}},
                "hoverProvider": True,
                "definitionProvider": True,
                "referencesProvider": True,
                "documentSymbolProvider": True,
                "renameProvider": {"prepareProvider": True},
                "completionProvider": {"triggerCharacters": ["."]},
                "signatureHelpProvider": {"triggerCharacters": ["(", ","]},
            },
            "serverInfo": {"name": "vexa-lsp"},
        }

    def on_initialized(self, params):
        return None

    def on_shutdown(self, params):
        self.shutdown = True
        return None

    def on_S_cancelRequest(self, params):
        return None

    # ---- documents -------------------------------------------------------

    def on_textDocument_didOpen(self, params):
        td = params["textDocument"]
        doc = self.docs[td["uri"]] = Document(td["uri"], td["text"], td.get("version"))
        self.spelling[doc.path] = td["uri"]
        self.touch(td["uri"])

    def on_textDocument_didChange(self, params):
        td = params["textDocument"]
        doc = self.docs.get(td["uri"])
        if doc is None:
            return
        for ch in params.get("contentChanges", []):
            doc.apply(ch)
        doc.version = td.get("version")
        self.touch(td["uri"])

    def on_textDocument_didSave(self, params):
        self.touch(params["textDocument"]["uri"])

    def on_textDocument_didClose(self, params):
        uri = params["textDocument"]["uri"]
        if self.docs.pop(uri, None) is not None:
            self.touch(uri)

    def on_workspace_didChangeWatchedFiles(self, params):
        for k in list(self.analyses):
            self.dirty.add(k)
        # a project file that appeared or went away moves open files to another program
        for d in self.docs.values():
            self.dirty.add(P.find_project(d.path).key)
        self.last_change = time.monotonic()

    def touch(self, uri):
        proj = P.find_project(uri_to_path(uri))
        self.dirty.add(proj.key)
        self.last_change = time.monotonic()

    # ---- checking --------------------------------------------------------

    def source_text(self, path):
        for d in self.docs.values():
            if d.path == path:
                return d.text
        try:
            mt = os.path.getmtime(path)
            hit = self.disk.get(path)
            if hit is None or hit[0] != mt:
                with open(path, "rb") as f:
                    data = f.read()
                if data.startswith(b"\xef\xbb\xbf"):
                    data = data[3:]
                hit = (mt, data.decode("utf-8", "replace"))
                self.disk[path] = hit
            return hit[1]
        except OSError:
            return None

    def analyze(self, proj):
        files = {}
        for path in proj.sources:
            text = self.source_text(path)
            if text is None:
                continue
            old = self.parsed.get(path)
            if old is not None and old.text == text:
                pf = old
            else:
                pf = A.ParsedFile(path, text, old)
                self.parsed[path] = pf
            files[path] = pf
        an = A.Analysis(proj, files)
        an.problems = proj.problems
        self.analyses[proj.key] = an
        return an

    def analysis_for(self, uri, fresh=False):
        proj = P.find_project(uri_to_path(uri))
        an = self.analyses.get(proj.key)
        if an is None or (fresh and proj.key in self.dirty):
            self.dirty.discard(proj.key)
            an = self.analyze(proj)
            self.publish(an)
        return an

    def check_dirty(self):
        for key in list(self.dirty):
            self.dirty.discard(key)
            uri = next((d.uri for d in self.docs.values()
                        if P.find_project(d.path).key == key), None)
            if uri is None:
                # no file of it open any more: its errors are nobody's to see (and may be of unsaved text)
                self.analyses.pop(key, None)
                mine = self.published.pop(key, set())
                others = set().union(*self.published.values()) if self.published else set()
                for u in sorted(mine - others):
                    self.notify("textDocument/publishDiagnostics", {"uri": u, "diagnostics": []})
                continue
            try:
                an = self.analyze(P.find_project(uri_to_path(uri)))
            except Exception as e:   # the server goes on; the editor keeps the old errors
                sys.stderr.write("vexa-lsp: checking failed: %s: %s\n" % (type(e).__name__, e))
                continue
            self.publish(an)

    def publish(self, an):
        by_uri = {self.uri_of(p): [] for p in an.files}
        first = self.uri_of(next(iter(an.files))) if an.files else None
        for e in an.errors:
            path = e.file if e.file in an.files else None
            uri = self.uri_of(path) if path else first
            if uri is None:
                continue
            by_uri.setdefault(uri, []).append(self.diagnostic(an, path, e.line, e.column, e.message))
        for msg in getattr(an, "problems", []) or []:
            if first is not None:
                by_uri[first].append(self.diagnostic(an, None, None, None, msg))
        key = an.project.key
        before = self.published.get(key, set())
        for uri in before - set(by_uri):
            self.notify("textDocument/publishDiagnostics", {"uri": uri, "diagnostics": []})
        for uri, diags in by_uri.items():
            if diags or uri in before or uri in self.docs:
                params = {"uri": uri, "diagnostics": diags}
                doc = self.docs.get(uri)
                if doc is not None and doc.version is not None:
                    params["version"] = doc.version
                self.notify("textDocument/publishDiagnostics", params)
        self.published[key] = {u for u, d in by_uri.items() if d}

    def diagnostic(self, an, path, line, col, message):
        pf = an.files.get(path)
        if pf is None or not line:
            rng = {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}
        else:
            text = pf.line_text(line)
            i = min(col - 1, len(text)) if col else 0
            m = IDENT.match(text, i)
            j = m.end() if m else min(i + 1, len(text))
            rng = {"start": {"line": line - 1, "character": utf16_from_col(text, i)},
                   "end": {"line": line - 1, "character": utf16_from_col(text, j)}}
        return {"range": rng, "severity": 1, "source": "vexa", "message": message}

    # ---- places ----------------------------------------------------------

    def place(self, params, fresh=True):
        """(doc, analysis, 1-based line, 1-based column) of a request's
        position; not fresh: the last check will do (what was typed since
        is read from the document's text)."""
        uri = params["textDocument"]["uri"]
        doc = self.docs.get(uri)
        an = self.analysis_for(uri, fresh=fresh)
        line = params["position"]["line"]
        text = doc.lines()[line] if doc is not None and line < len(doc.lines()) else \
            (an.files[uri_to_path(uri)].line_text(line + 1) if uri_to_path(uri) in an.files else "")
        col = col_from_utf16(text, params["position"]["character"]) + 1
        return doc, an, line + 1, col, text

    def location(self, an, ref):
        pf = an.files.get(ref.path)
        text = pf.line_text(ref.line) if pf else ""
        a = utf16_from_col(text, ref.col - 1)
        b = utf16_from_col(text, ref.end - 1)
        return {"uri": self.uri_of(ref.path),
                "range": {"start": {"line": ref.line - 1, "character": a},
                          "end": {"line": ref.line - 1, "character": b}}}

    def ref_at(self, params):
        doc, an, line, col, text = self.place(params)
        return an, an.index.at(uri_to_path(params["textDocument"]["uri"]), line, col)

    # ---- requests --------------------------------------------------------

    def uri_of(self, path):
        return self.spelling.get(path) or path_to_uri(path)

    def on_textDocument_hover(self, params):
        an, ref = self.ref_at(params)
        if ref is None:
            return None
        value = "```vexa\n%s\n```" % A.describe(ref.info)
        if A.is_builtin(ref.info):
            d = self.library.find(ref.info)
            if d:
                value += "\n\n" + d
        loc = self.location(an, ref)
        return {"contents": {"kind": "markdown", "value": value}, "range": loc["range"]}

    def on_textDocument_definition(self, params):
        an, ref = self.ref_at(params)
        if ref is None:
            return None
        d = an.index.decl_of.get(id(ref.info))
        return self.location(an, d) if d is not None else None

    def on_textDocument_references(self, params):
        an, ref = self.ref_at(params)
        if ref is None:
            return []
        incl = (params.get("context") or {}).get("includeDeclaration", True)
        return [self.location(an, r) for r in an.index.references(ref.info) if incl or not r.is_decl]

    def renamable(self, an, ref):
        return ref is not None and not A.is_builtin(ref.info) and id(ref.info) in an.index.decl_of

    def on_textDocument_prepareRename(self, params):
        an, ref = self.ref_at(params)
        if not self.renamable(an, ref):
            return None
        return self.location(an, ref)["range"]

    def on_textDocument_rename(self, params):
        an, ref = self.ref_at(params)
        if not self.renamable(an, ref):
            raise RpcError(-32602, "only names declared in the program can be renamed")
        new = params["newName"]
        # `Rem` is no name either: the lexer starts a comment there
        if not IDENT.fullmatch(new) or new.lower() in parser.RESERVED or new.lower() == "rem":
            raise RpcError(-32602, "'%s' cannot be a name" % new)
        changes = {}
        for r in an.index.references(ref.info):
            loc = self.location(an, r)
            changes.setdefault(loc["uri"], []).append({"range": loc["range"], "newText": new})
        return {"changes": changes}

    def on_textDocument_documentSymbol(self, params):
        uri = params["textDocument"]["uri"]
        an = self.analysis_for(uri, fresh=True)
        pf = an.files.get(uri_to_path(uri))
        if pf is None:
            return []
        return [s for s in (self.symbol(pf, d, True) for d in pf.tree.decls) if s is not None]

    def symbol(self, pf, d, top=False):
        kids = []
        if isinstance(d, S_ClassDecl):
            kind = SK_INTERFACE if d.is_interface else SK_CLASS
            kids = [self.symbol(pf, m) for m in d.members]
        elif isinstance(d, S_ModuleDecl):
            kind = SK_MODULE
            kids = [self.symbol(pf, m) for m in d.members]
        elif isinstance(d, S_Routine):
            # a routine of no class or module is a global function
            kind = SK_CONSTRUCTOR if d.name.lower() == "constructor" else SK_FUNCTION if top else SK_METHOD
        elif isinstance(d, S_ComputedProperty):
            kind = SK_PROPERTY
        elif isinstance(d, S_FieldDecl):
            kind = SK_FIELD
        elif isinstance(d, S_ConstDecl):
            kind = SK_CONSTANT
        elif isinstance(d, S_EventDecl):
            kind = SK_EVENT
        else:
            return None
        kids = [k for k in kids if k is not None]
        end = _end_line(d)
        line, col = A.name_place(pf, d.pos.line, d.pos.column + (0 if isinstance(d, S_FieldDecl) else 1), d.name)
        text = pf.line_text(line)
        sel = {"start": {"line": line - 1, "character": utf16_from_col(text, col - 1)},
               "end": {"line": line - 1, "character": utf16_from_col(text, col - 1 + len(d.name))}}
        full = {"start": {"line": d.pos.line - 1, "character": 0},
                "end": {"line": max(end, line) - 1, "character": utf16_len(pf.line_text(max(end, line)))}}
        out = {"name": d.name, "kind": kind, "range": full, "selectionRange": sel}
        if isinstance(d, (S_Routine,)) or isinstance(d, S_FieldDecl) or isinstance(d, S_ComputedProperty):
            out["detail"] = _decl_detail(d)
        if kids:
            out["children"] = kids
        return out

    # ---- completion and signatures -----------------------------------------

    def on_textDocument_completion(self, params):
        doc, an, line, col, text = self.place(params, fresh=False)
        path = uri_to_path(params["textDocument"]["uri"])
        prefix = text[:col - 1]
        if in_string_or_comment(prefix):
            return {"isIncomplete": False, "items": []}
        word = re.search(r"[A-Za-z_][A-Za-z0-9_]*$", prefix)
        before = prefix[:word.start()] if word else prefix
        items = []
        if before.rstrip().endswith("."):
            chain = parse_chain(before.rstrip()[:-1])
            target = resolve_chain(an, path, line, chain) if chain else None
            if target is not None:
                items = self.member_items(target)
        else:
            items = self.name_items(an, path, line)
        return {"isIncomplete": False, "items": items}

    def item(self, name, kind, info=None):
        it = {"label": name, "kind": kind}
        if info is not None:
            it["detail"] = A.describe(info)
            d = self.library.find(info) if A.is_builtin(info) or getattr(getattr(info, "owner", None),
                                                                            "builtin", False) else None
            if d:
                it["documentation"] = d
        return it

    def member_items(self, target):
        items, seen = [], set()

        def add(name, kind, info=None):
            if name.startswith("_") or name.startswith("Operator_"):
                return      # the runtime's own
            if name.lower() not in seen and name.lower() != "constructor":
                seen.add(name.lower())
                items.append(self.item(name, kind, info))
        if isinstance(target, T.ArrayType):
            for n in ARRAY_METHODS:
                add(n, CI_METHOD)
            return items
        if not isinstance(target, (check.ClassInfo, check.ModuleInfo)):
            return items        # a Variant, a String, a number: no members to list
        scopes = list(target.chain()) if isinstance(target, check.ClassInfo) else [target]
        for sc in scopes:
            for f in sc.fields.values():
                add(f.name, CI_FIELD, f)
            for p in sc.props.values():
                add(p.name, CI_PROPERTY, p)
            for lst in sc.methods.values():
                for m in lst:
                    add(m.name, CI_METHOD if isinstance(target, check.ClassInfo) else CI_FUNCTION, m)
            for c in sc.consts.values():
                add(c.name, CI_CONSTANT, c)
            for c in getattr(sc, "classes", {}).values():
                add(c.name, CI_CLASS, c)
            if isinstance(sc, check.ClassInfo):
                for e in sc.events:
                    add(e.name, CI_EVENT, e)
        return items

    def name_items(self, an, path, line):
        items, seen = [], set()

        def add(name, kind, info=None):
            if name and name.lower() not in seen and not name.startswith("_"):
                seen.add(name.lower())
                items.append(self.item(name, kind, info))
        prog = an.program
        if prog is not None:
            hit = an.routine_at(path, line)
            if hit is not None:
                m, r = hit
                for v in getattr(r, "sem_params", []) or []:
                    add(v.name, CI_VARIABLE, v)
                for v in getattr(r, "sem_locals", []) or []:
                    if v.pos is None or v.pos.line <= line:
                        add(v.name, CI_VARIABLE, v)
            owner = hit[0].owner if hit is not None else an.scope_at(path, line)
            if owner is not None:
                for it in self.member_items(owner):
                    if it["label"].lower() not in seen:
                        seen.add(it["label"].lower())
                        items.append(it)
            for it in self.member_items(prog.globals):
                if it["label"].lower() not in seen:
                    seen.add(it["label"].lower())
                    items.append(it)
            for c in prog.classes.values():
                add(c.name, CI_INTERFACE if c.is_interface else CI_CLASS, c)
            for mo in prog.modules.values():
                add(mo.name, CI_MODULE, mo)
            for lst in prog.functions.values():
                for f in lst:
                    add(f.name, CI_FUNCTION, f)
        for n in sorted(check.INTRINSICS):
            if n not in seen:
                add(n[0].upper() + n[1:], CI_FUNCTION)
        for k in TYPE_NAMES:
            add(k, CI_CLASS)
        for k in KEYWORDS:
            add(k, CI_KEYWORD)
        return items

    def on_textDocument_signatureHelp(self, params):
        doc, an, line, col, text = self.place(params, fresh=False)
        path = uri_to_path(params["textDocument"]["uri"])
        call = open_call(text[:col - 1]) if not in_string_or_comment(text[:col - 1]) else None
        if call is None:
            return None
        callee, active = call
        methods = resolve_callable(an, path, line, callee)
        if not methods:
            return None
        sigs = []
        for m in methods:
            label = A.signature(m)
            ps = []
            start = label.index("(") + 1
            for p in A.params_text(m.params).split(", ") if m.params else []:
                i = label.index(p, start)
                ps.append({"label": [utf16_len(label[:i]), utf16_len(label[:i + len(p)])]})
                start = i + len(p)
            s = {"label": label, "parameters": ps}
            d = self.library.find(m) if m.builtin else None
            if d:
                s["documentation"] = d
            sigs.append(s)
        best = next((i for i, m in enumerate(methods) if len(m.params) > active), 0)
        return {"signatures": sigs, "activeSignature": best, "activeParameter": active}


from compiler import syntax as _S  # noqa: E402
S_ClassDecl, S_ModuleDecl, S_Routine, S_ComputedProperty = _S.ClassDecl, _S.ModuleDecl, _S.Routine, \
    _S.ComputedProperty
S_FieldDecl, S_ConstDecl, S_EventDecl = _S.FieldDecl, _S.ConstDecl, _S.EventDecl


def _end_line(d):
    if isinstance(d, S_Routine):
        return d.end_pos.line if d.end_pos is not None else d.pos.line
    if isinstance(d, S_ComputedProperty):
        return max([_end_line(x) for x in (d.getter, d.setter) if x is not None] + [d.pos.line]) + 1
    if isinstance(d, (S_ClassDecl, S_ModuleDecl)):
        return max([_end_line(m) for m in d.members] + [d.pos.line]) + 1
    return d.pos.line


def _decl_detail(d):
    def tr(t):
        return t.name + "()" * t.array_rank if t is not None else ""
    if isinstance(d, S_Routine):
        ps = ", ".join("%s As %s" % (p.name, tr(p.type)) for p in d.params)
        return "(%s)%s" % (ps, " As " + tr(d.result) if d.result is not None else "")
    return "As " + tr(d.type) if getattr(d, "type", None) is not None else ""


# ---- reading the text before the cursor ---------------------------------------

def parse_chain(text):
    """`a.b(1).c` at the end of `text` as [("a", False), ("b", True), ("c", False)],
    or None when the text does not end with such a chain."""
    segs = []
    i = len(text)
    while True:
        while i > 0 and text[i - 1] in " \t":
            i -= 1
        called = False
        if i > 0 and text[i - 1] == ")":
            depth = 0
            j = i - 1
            while j >= 0:
                if text[j] == ")":
                    depth += 1
                elif text[j] == "(":
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            if j < 0:
                return None
            called = True
            i = j
        m = re.search(r"[A-Za-z_][A-Za-z0-9_]*$", text[:i])
        if not m:
            return None
        segs.append((m.group(0), called))
        i = m.start()
        k = i
        while k > 0 and text[k - 1] in " \t":
            k -= 1
        if k > 0 and text[k - 1] == ".":
            i = k - 1
            continue
        break
    segs.reverse()
    return segs


def _scope_member(scope, name):
    """What `name` is in a class (chain) or module: a field/prop/const/
    [methods]/class, or None."""
    k = name.lower()
    for c in (list(scope.chain()) if isinstance(scope, check.ClassInfo) else [scope]):
        for table in (c.fields, c.props, c.consts):
            if k in table:
                return table[k]
        if k in c.methods:
            return c.methods[k]
        if k in getattr(c, "classes", {}):
            return c.classes[k]
    return None


def _value_of(x, called):
    """The type or scope a member or variable gives (called: with `(...)`)."""
    if isinstance(x, list):
        res = x[0].result if x else None
        return res.info if isinstance(res, T.ClassType) else res
    if isinstance(x, (check.ClassInfo, check.ModuleInfo)):
        return x
    ty = getattr(x, "ty", None)
    if called and isinstance(ty, T.ArrayType):
        ty = ty.elem          # an element: a(i).
    if isinstance(ty, T.ClassType):
        return ty.info
    return ty


# The standard streams are functions the compiler knows: their classes.
STREAM_FUNCTIONS = {"stdout": "standardoutputstream", "stderr": "standardoutputstream",
                    "stdin": "standardinputstream"}


def lookup_name(an, path, line, name):
    """What a bare name means at a line: a variable, member, class, module or
    built-in function list; None when unknown."""
    prog = an.program
    k = name.lower()
    if k in ("me", "self"):
        hit = an.routine_at(path, line)
        owner = hit[0].owner if hit else an.scope_at(path, line)
        return owner if isinstance(owner, check.ClassInfo) else None
    hit = an.routine_at(path, line)
    if hit is not None:
        r = hit[1]
        found = None
        # the last declaration of the name before the line (an inner block's may hide an outer one)
        for v in list(getattr(r, "sem_params", []) or []) + list(getattr(r, "sem_locals", []) or []):
            if v.name.lower() == k and (v.pos is None or v.pos.line <= line):
                found = v
        if found is not None:
            return found
    owner = hit[0].owner if hit is not None else an.scope_at(path, line)
    for sc in ([owner] if owner is not None else []) + \
            ([owner.module] if isinstance(owner, check.ClassInfo) and owner.module is not None else []) + \
            [prog.globals] + list(prog.user_modules):
        x = _scope_member(sc, name)
        if x is not None:
            return x
    if k in STREAM_FUNCTIONS:
        return prog.classes.get(STREAM_FUNCTIONS[k])
    if k in prog.classes:
        return prog.classes[k]
    if k in prog.modules:
        return prog.modules[k]
    if k in prog.functions:
        return prog.functions[k]
    return None


def resolve_chain(an, path, line, chain):
    """The class, module or type a chain of names ends in, or None."""
    if an.program is None or not chain:
        return None
    name, called = chain[0]
    if name.lower() == "super":
        hit = an.routine_at(path, line)
        owner = hit[0].owner if hit else None
        cur = owner.super if isinstance(owner, check.ClassInfo) else None
    else:
        x = lookup_name(an, path, line, name)
        if x is None:
            return None
        cur = _value_of(x, called)
    for name, called in chain[1:]:
        if isinstance(cur, (check.ClassInfo, check.ModuleInfo)):
            x = _scope_member(cur, name)
            if x is None:
                return None
            cur = _value_of(x, called)
        elif isinstance(cur, T.ArrayType) and name.lower() in ("pop",):
            cur = cur.elem.info if isinstance(cur.elem, T.ClassType) else cur.elem
        else:
            return None
    return cur


COMMENT_START = re.compile(r"'|//|(?<![A-Za-z0-9_])rem(?![A-Za-z0-9_])", re.I)


def in_string_or_comment(prefix):
    """Whether the end of a line's text is inside a string or a comment."""
    i, n = 0, len(prefix)
    while i < n:
        c = prefix[i]
        if c == '"':
            j = i + 1
            while True:
                j = prefix.find('"', j)
                if j < 0:
                    return True
                if prefix.startswith('""', j):
                    j += 2
                    continue
                break
            i = j + 1
            continue
        m = COMMENT_START.match(prefix, i)
        # a `Rem` at the cursor is a word still being typed (Remove, remaining), a `.Rem` a member
        if m and not (c in "rR" and (m.end() == n or (i > 0 and prefix[i - 1] == "."))):
            return True
        i += 1
    return False


def open_call(prefix):
    """(callee chain, index of the argument being written) of the innermost
    call left open before the cursor, or None."""
    depth, commas, in_str = 0, 0, False
    i = len(prefix) - 1
    # strings first: a quote inside a string must not count
    quotes = [j for j, c in enumerate(prefix) if c == '"']
    inside = set()
    for a, b in zip(quotes[0::2], quotes[1::2] + [len(prefix)]):
        inside.update(range(a, b + 1))
    while i >= 0:
        c = prefix[i]
        if i not in inside:
            if c == ")":
                depth += 1
            elif c == "(":
                if depth == 0:
                    chain = parse_chain(prefix[:i])
                    if chain is None:
                        return None
                    return chain, commas
                depth -= 1
            elif c == "," and depth == 0:
                commas += 1
        i -= 1
    return None


def resolve_callable(an, path, line, chain):
    """The methods a callee chain names (constructors after New)."""
    if an.program is None or not chain:
        return []
    if len(chain) == 1:
        x = lookup_name(an, path, line, chain[0][0])
    else:
        scope = resolve_chain(an, path, line, chain[:-1])
        if not isinstance(scope, (check.ClassInfo, check.ModuleInfo)):
            return []
        x = _scope_member(scope, chain[-1][0])
    if isinstance(x, check.ClassInfo):
        for c in x.chain():
            if c.ctors:
                return c.ctors
        return []
    if isinstance(x, list):
        return [m for m in x if isinstance(m, check.MethodInfo)]
    return []


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] in ("--version", "-V"):
        sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
        import vexa_version
        print("vexa-lsp " + vexa_version.version())
        return 0
    if argv and argv[0] in ("--help", "-h"):
        print("usage: vexa-lsp [--stdio]\n\nA Language Server Protocol server for Vexa programs "
              "on standard input and output.")
        return 0
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 10000))
    return Server(sys.stdin.buffer, sys.stdout.buffer).run()
