"""Splits a source file into tokens.

Tokens carry their place (1-based line and column; the column counts
characters, not bytes).  Words are one kind, "word": the parser decides
which are keywords by their lower-cased text (`tok.low`), because several
keywords of the language are also ordinary names in other places (`Get`,
`Set`, `Value`).  A line end is a token ("nl"): statements end there, except
after a `_` that ends the line (continuation).  Comments (`'`, `//`, `Rem`)
run to the line end.  Problems are reported to the Diagnostics and the
lexer goes on with the next character, so several are reported in one run.
"""
try:
    from .syntax import Pos
except ImportError:
    from syntax import Pos

# Token kinds
WORD, INT, FLOAT, STR, COLOR, OP, NL, EOF = (
    "word", "int", "float", "str", "color", "op", "nl", "eof")

MAX_INT = (1 << 64) - 1


class Token:
    __slots__ = ("kind", "text", "value", "pos", "low", "space_before")

    def __init__(self, kind, text, value, pos, space_before=False):
        self.kind = kind
        self.text = text
        self.value = value
        self.pos = pos
        self.low = text.lower() if kind == WORD else text
        self.space_before = space_before

    def __repr__(self):
        return "Token(%s, %r, %s)" % (self.kind, self.text, self.pos)


# Words that cannot name a variable, routine or class.  Other words that
# have a meaning somewhere (Get, Set, Constructor, Array, Preserve, types)
# stay usable as names.
RESERVED = {
    "addhandler", "addressof", "and", "as", "assigns", "byref", "byval",
    "case", "catch", "class", "const", "continue", "ctype", "dim", "do",
    "downto", "each", "else", "elseif", "end", "event", "exit", "false",
    "finally", "for", "function", "handles", "if", "implements", "in",
    "inherits", "interface", "is", "isa", "loop", "me", "mod", "module",
    "new", "next", "nil", "not", "optional", "or", "paramarray", "print",
    "private", "property", "protected", "public", "quit", "raise",
    "raiseevent", "redim", "removehandler", "return", "select", "self", "shared", "step",
    "sub", "super", "then", "to", "true", "try", "until", "var", "wend",
    "while", "xor",
}


OPERATORS = [
    # longest first
    "<>", "<=", ">=", "+=", "-=", "*=", "/=", "\\=", "&=", "^=",
    "+", "-", "*", "/", "\\", "^", "&", "=", "<", ">", "(", ")", ",", ".",
]


def decode_source(path, data, diags):
    """Bytes to text: skips a UTF-8 byte order mark; invalid UTF-8 is an
    error at the place of the first bad byte (and the text is decoded with
    replacement characters so that the rest can still be checked)."""
    if isinstance(data, str):
        if data.startswith("\ufeff"):
            data = data[1:]
        return data
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        good = data[:e.start].decode("utf-8", "replace")
        line = good.count("\n") + 1
        col = len(good) - (good.rfind("\n") + 1) + 1
        diags.error(Pos(path, line, col),
                    "invalid UTF-8 byte 0x%02X in the source (save the file as UTF-8)"
                    % data[e.start])
        return data.decode("utf-8", "replace")


def _is_ident_start(c):
    return ("a" <= c <= "z") or ("A" <= c <= "Z") or c == "_"


def _is_ident_char(c):
    return _is_ident_start(c) or ("0" <= c <= "9")


# What to write instead of a character other BASIC dialects use and this
# language does not.
CHAR_ADVICE = {
    ":": "one statement per line: put the next statement on a line of its own",
    ";": "Print separates values with a comma; + joins strings",
}
# The same for a character only where it stands as the habit: a type suffix
# glued to a name, != for "not equal".
SUFFIX_ADVICE = {
    "$": "names have no type suffix: Left(s, 1), Dim s As String",
    "%": "names have no type suffix: Dim n As Integer",
}
NOT_EQUAL_ADVICE = "<> compares for inequality"


def _ends_operand(tok):
    """Whether `tok` can end an operand: after one, `&` joins text
    (`a &h` is a joined with h); elsewhere `&h`, `&o`, `&b`, `&c` begin a
    literal."""
    if tok is None:
        return False
    if tok.kind in (INT, FLOAT, STR, COLOR):
        return True
    if tok.kind == OP:
        return tok.text == ")"
    if tok.kind == WORD:
        return tok.low not in RESERVED or tok.low in ("me", "self", "true", "false", "nil")
    return False


def _char_advice(text, i):
    c = text[i]
    if c in SUFFIX_ADVICE and i > 0 and _is_ident_char(text[i - 1]):
        return SUFFIX_ADVICE[c]
    if c == "!" and text.startswith("=", i + 1):
        return NOT_EQUAL_ADVICE
    return CHAR_ADVICE.get(c)


def _describe_char(c):
    if c == "\t":
        return "tab"
    if ord(c) < 32 or ord(c) == 127:
        return "control character 0x%02X" % ord(c)
    if c == "\ufffd":
        return "'\ufffd' (an invalid UTF-8 byte)"
    return "'%s'" % c


def tokenize(path, text, diags):
    """Returns the list of tokens of `text` (str or bytes), ending with
    an "nl" and an "eof" token."""
    bad_utf8 = False
    if isinstance(text, (bytes, bytearray)):
        before = diags.count
        text = decode_source(path, bytes(text), diags)
        # the bad bytes became U+FFFD: reported once already
        bad_utf8 = diags.count > before
    elif text.startswith("\ufeff"):
        text = text[1:]
    toks = []
    n = len(text)
    i = 0
    line = 1
    line_start = 0
    space = False
    unknown_seen = set()

    def pos_at(k):
        return Pos(path, line, k - line_start + 1)

    def add(kind, txt, value, start):
        nonlocal space
        toks.append(Token(kind, txt, value, pos_at(start), space))
        space = False

    while i < n:
        c = text[i]
        # line ends: CR LF, LF, CR
        if c == "\n" or c == "\r":
            if not toks or toks[-1].kind != NL:
                add(NL, "\n", None, i)
            if c == "\r" and i + 1 < n and text[i + 1] == "\n":
                i += 1
            i += 1
            line += 1
            line_start = i
            space = False
            continue
        if c == " " or c == "\t" or c == "\f" or c == "\v":
            i += 1
            space = True
            continue
        # comments
        if c == "'" or (c == "/" and i + 1 < n and text[i + 1] == "/"):
            while i < n and text[i] not in "\r\n":
                i += 1
            continue
        start = i
        if _is_ident_start(c):
            j = i + 1
            while j < n and _is_ident_char(text[j]):
                j += 1
            word = text[i:j]
            if word == "_":
                # `_` then only blanks or a comment up to the line end
                k = j
                while k < n and text[k] in " \t\f\v":
                    k += 1
                if k < n and (text[k] == "'" or text.startswith("//", k)):
                    while k < n and text[k] not in "\r\n":
                        k += 1
                if k >= n or text[k] in "\r\n":
                    if k < n:
                        if text[k] == "\r" and k + 1 < n and text[k + 1] == "\n":
                            k += 1
                        k += 1
                        line += 1
                        line_start = k
                    i = k
                    space = True
                    continue
            if word.lower() == "rem":
                while j < n and text[j] not in "\r\n":
                    j += 1
                i = j
                continue
            add(WORD, word, word, start)
            i = j
            continue
        if "0" <= c <= "9" or (c == "." and i + 1 < n and "0" <= text[i + 1] <= "9"
                               and not (toks and not space and (toks[-1].kind == WORD
                                                                or toks[-1].text == ")"))):
            i = _number(text, i, n, path, pos_at, add, diags)
            continue
        if c == '"':
            j = i + 1
            buf = []
            closed = False
            while j < n:
                d = text[j]
                if d == '"':
                    if j + 1 < n and text[j + 1] == '"':
                        buf.append('"')
                        j += 2
                        continue
                    closed = True
                    j += 1
                    break
                if d in "\r\n":
                    break
                buf.append(d)
                j += 1
            if not closed:
                diags.error(pos_at(start), "unterminated string (a string ends with \" on the same line)")
            add(STR, text[start:j], "".join(buf), start)
            i = j
            continue
        if c == "&" and i + 1 < n and text[i + 1] in "hHoObBcC" and not _ends_operand(toks[-1] if toks else None):
            kind_ch = text[i + 1].lower()
            j = i + 2
            if kind_ch == "h" or kind_ch == "c":
                digits = "0123456789abcdefABCDEF"
            elif kind_ch == "o":
                digits = "01234567"
            else:
                digits = "01"
            while j < n and text[j] in digits:
                j += 1
            body = text[i + 2:j]
            # a letter or digit glued to the literal that is not a digit of its base
            k = j
            while k < n and _is_ident_char(text[k]):
                k += 1
            names = {"h": "hexadecimal", "o": "octal", "b": "binary", "c": "hexadecimal"}
            if k > j:
                diags.error(pos_at(j), "'%s' is not a %s digit" % (text[j], names[kind_ch]))
                j = k
            if not body:
                diags.error(pos_at(start), "expected %s digits after '&%s'"
                            % (names[kind_ch], text[i + 1]))
                value = 0
            else:
                value = int(body, {"h": 16, "c": 16, "o": 8, "b": 2}[kind_ch])
            if kind_ch == "c":
                if body and len(body) != 6:
                    diags.error(pos_at(start), "a colour literal has 6 hexadecimal digits (&cRRGGBB)")
                add(COLOR, text[start:j], value & 0xFFFFFFFF, start)
            else:
                if value > MAX_INT:
                    diags.error(pos_at(start), "number too large: %s" % text[start:j])
                    value = 0
                add(INT, text[start:j], value, start)
            i = j
            continue
        matched = None
        for op in OPERATORS:
            if text.startswith(op, i):
                matched = op
                break
        if matched:
            add(OP, matched, matched, start)
            i += len(matched)
            continue
        # the same character again on one line is the same habit: one error
        if (c != "\ufffd" or not bad_utf8) and (line, c) not in unknown_seen:
            unknown_seen.add((line, c))
            advice = _char_advice(text, i)
            diags.error(pos_at(start), "unknown character %s%s" % (
                _describe_char(c), " (%s)" % advice if advice else ""))
        i += 1
    if not toks or toks[-1].kind != NL:
        add(NL, "\n", None, n)
    toks.append(Token(EOF, "", None, pos_at(n)))
    return toks


def _number(text, i, n, path, pos_at, add, diags):
    start = i
    j = i
    while j < n and "0" <= text[j] <= "9":
        j += 1
    is_float = False
    if j < n and text[j] == "." and j + 1 < n and "0" <= text[j + 1] <= "9":
        is_float = True
        j += 1
        while j < n and "0" <= text[j] <= "9":
            j += 1
    elif j < n and text[j] == "." and (j + 1 >= n or not _is_ident_start(text[j + 1])):
        # `1.` is 1.0; `1.ToString` is not a number's tail
        is_float = True
        j += 1
    if j < n and text[j] in "eE":
        k = j + 1
        if k < n and text[k] in "+-":
            k += 1
        if k < n and "0" <= text[k] <= "9":
            while k < n and "0" <= text[k] <= "9":
                k += 1
            is_float = True
            j = k
    tail = j
    while tail < n and _is_ident_char(text[tail]):
        tail += 1
    if tail > j:
        diags.error(pos_at(j), "unexpected '%s' after the number %s" % (text[j:tail], text[start:j]))
    lit = text[start:j]
    if is_float:
        try:
            value = float(lit)
        except ValueError:
            value = 0.0
        if value == float("inf"):
            diags.error(pos_at(start), "number too large: %s" % lit)
            value = 0.0
        add(FLOAT, lit, value, start)
    else:
        value = int(lit)
        if value > MAX_INT:
            diags.error(pos_at(start), "number too large: %s" % lit)
            value = 0
        add(INT, lit, value, start)
    return tail
