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
from . import declarations as _declarations
from . import check
from . import parser
from .diagnostics import Diagnostics


def load_builtins_doc(path=None, declarations=(), diags=None):
    """builtins.json, with the classes and modules of plugin declaration
    files (declarations.py) added.  A plugin's entries are the composed
    names the runtime resolves ("CSVDatabase.MaxFieldBytes.Get")."""
    import json
    with open(path or _builtins.DEFAULT_PATH, encoding="utf-8") as f:
        doc = json.load(f)
    if diags is None:
        diags = Diagnostics()
    for extra in declarations or ():
        _declarations.load_into(doc, extra, diags)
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
    doc = load_builtins_doc(options.get("builtins"), decl, diags)
    if diags.has_errors:
        # a program checked against broken declarations only repeats them
        return None
    program = check.Program(files, diags, doc)
    # the routines are checked even after declaration errors: one run reports more
    check.Checker(program).check()
    if diags.has_errors or options.get("check_only"):
        return None
    return cgen.generate(program, options)
