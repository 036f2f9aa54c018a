"""Errors the compiler reports about a program.

Every problem found in a source is a `CompileError` with a place (file,
line, column: 1-based, the column counts characters) and a message meant
for the person who wrote the program.  The phases collect them in a
`Diagnostics` object so that one run reports several; it gives up after
`limit` errors (50) by raising `TooManyErrors`, itself a CompileError, which
the phases let pass to the driver.
"""


class CompileError(Exception):
    """`CompileError(pos, message)` or `CompileError(file, line, column,
    message)`; `pos` is a `syntax.Pos` (or anything with file, line and
    column)."""

    def __init__(self, pos_or_file, line=None, column=None, message=None):
        if message is None and column is None and not isinstance(pos_or_file, (str, type(None))):
            # CompileError(pos, message)
            pos, message = pos_or_file, line
            self.file, self.line, self.column = pos.file, pos.line, pos.column
        else:
            self.file, self.line, self.column = pos_or_file, line, column
        self.message = message if message is not None else ""
        super().__init__(self.format())

    def format(self):
        if self.file is None:
            return "error: %s" % self.message
        if self.line is None:
            return "%s: error: %s" % (self.file, self.message)
        return "%s:%d:%d: error: %s" % (self.file, self.line, self.column,
                                        self.message)

    def __str__(self):
        return self.format()


class TooManyErrors(CompileError):
    """Raised by `Diagnostics.error` once the limit is reached; the errors
    collected so far stay in the Diagnostics."""


class Diagnostics:
    """Collects the errors of one compilation."""

    def __init__(self, limit=50):
        self.limit = limit
        self.errors = []

    def error(self, pos, message):
        """Records an error at `pos` (a Pos; None for no place)."""
        if pos is None:
            err = CompileError(None, None, None, message)
        else:
            err = CompileError(pos, message)
        self.add(err)

    def add(self, err):
        if len(self.errors) >= self.limit:
            raise TooManyErrors(err.file, err.line, err.column,
                                "too many errors, stopping")
        self.errors.append(err)
        if len(self.errors) >= self.limit:
            raise TooManyErrors(err.file, err.line, err.column,
                                "too many errors, stopping")

    @property
    def count(self):
        return len(self.errors)

    @property
    def has_errors(self):
        return bool(self.errors)

    def __iter__(self):
        return iter(self.errors)

    def format(self):
        """All errors, one "file:line:col: error: message" line each:
        files in the order they were met, each file's by place."""
        order = {}
        for e in self.errors:
            order.setdefault(e.file, len(order))
        errs = sorted(self.errors, key=lambda e: (order[e.file], e.line or 0,
                                                  e.column or 0))
        lines = [e.format() for e in errs]
        if len(self.errors) >= self.limit:
            lines.append("error: too many errors, stopping")
        return "\n".join(lines) + ("\n" if lines else "")
