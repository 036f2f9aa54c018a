"""The compiler's API for the driver: sources in, C text out.

    from compiler.compile import compile_program
    c_text = compile_program(["app.vxb"], diags, {})

`options` is a dict or a namespace: check_only (stop after checking),
debug, declarations (plugin declaration files: classes a plugin adds).  `paths_or_sources` holds file paths or (path, text) pairs.  Errors go to
`diags`; when any was reported the result is None and nothing should be
written.
"""
from . import builtins as _builtins
from . import cgen
from . import check
from . import parser
from .diagnostics import Diagnostics


def load_builtins_doc(path=None, declarations=(), diags=None):
    """builtins.json, with the classes, modules and functions of plugin
    declaration files (the same shape) added.  A plugin's entries are the
    composed names the runtime resolves ("CSVDatabase.MaxFieldBytes.Get")."""
    import json
    with open(path or _builtins.DEFAULT_PATH, encoding="utf-8") as f:
        doc = json.load(f)
    for extra in declarations or ():
        try:
            with open(extra, encoding="utf-8") as f:
                more = json.load(f)
        except (OSError, ValueError) as e:
            if diags is not None:
                diags.error(None, "cannot read the declarations %s: %s" % (extra, e))
            continue
        for part in ("classes", "modules", "functions"):
            for name, body in (more.get(part) or {}).items():
                if part == "classes" and isinstance(body, dict):
                    body.setdefault("plugin", True)
                doc.setdefault(part, {})[name] = body
    return doc


def parse_all(paths_or_sources, diags):
    files = []
    for item in paths_or_sources:
        if isinstance(item, tuple):
            path, text = item
        else:
            path = item
            try:
                with open(path, "rb") as f:
                    text = f.read()
            except OSError as e:
                diags.error(None, "cannot read %s: %s" % (path, e.strerror or e))
                continue
        files.append(parser.parse(path, text, diags))
    return files


def compile_program(paths_or_sources, diags=None, options=None):
    """The C text of the program, or None after errors (in diags)."""
    if options is None:
        options = {}
    elif not isinstance(options, dict):
        options = dict(vars(options))
    if diags is None:
        diags = Diagnostics()
    files = parse_all(paths_or_sources, diags)
    if diags.has_errors:
        return None
    decl = options.get("declarations") or ()
    if isinstance(decl, str):
        decl = [decl]
    program = check.Program(files, diags, load_builtins_doc(options.get("builtins"), decl, diags))
    # the routines are checked even after declaration errors: one run reports more
    check.Checker(program).check()
    if diags.has_errors or options.get("check_only"):
        return None
    return cgen.generate(program, options)
