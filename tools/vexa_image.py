#!/usr/bin/env python3
"""The Vexa image container: reading, writing and the small encodings inside it.

A container is six length-prefixed segments, little-endian throughout:
code, data and the import stream always carry a u32 length and their bytes;
symbols, resources and options carry an i32 length and bytes only when it is
positive.  The linker writes containers, the packer turns them into runnable
forms, and the tests decode them with the helpers here.
"""

import os
import struct
import sys
import tempfile
from dataclasses import dataclass, field
from typing import List, Optional

MARKER = b"112358"

KIND_RUNTIME = 1
KIND_DATA = 2
KIND_CODE = 3
KIND_LIBRARY = 4
KIND_STRING = 5

MODE_ABSOLUTE = 0
MODE_RELATIVE = 1

ENC_MACROMAN = 0x00000000
ENC_UTF16 = 0x00000100
ENC_ASCII = 0x00000600
ENC_UTF8 = 0x08000100

# Order of segments in the container; the first three are always present.
SEGMENTS = ("code", "data", "imports", "symbols", "resources", "options")


class ImageError(Exception):
    """A container, or a piece of one, that cannot be read or written."""


@dataclass
class Container:
    code: bytes = b""
    data: bytes = b""
    imports: bytes = b""
    symbols: bytes = b""
    resources: bytes = b""
    options: bytes = b""

    def segment(self, name):
        return getattr(self, name)


def join(container: Container) -> bytes:
    """Container bytes (without the appended-form marker)."""
    out = bytearray()
    for index, name in enumerate(SEGMENTS):
        seg = bytes(container.segment(name) or b"")
        if len(seg) > 0x7FFFFFFF:
            raise ImageError("%s segment is too large (%d bytes)" % (name, len(seg)))
        out += struct.pack("<I" if index < 3 else "<i", len(seg))
        out += seg
    return bytes(out)


def split(blob: bytes, exact: bool = True) -> Container:
    """Reads container bytes.  With `exact`, trailing bytes are an error:
    the packer must not wrap something that only starts like an image."""
    pos = 0
    parts = {}
    for index, name in enumerate(SEGMENTS):
        if pos + 4 > len(blob):
            raise ImageError("container ends inside the %s length" % name)
        if index < 3:
            (length,) = struct.unpack_from("<I", blob, pos)
        else:
            (length,) = struct.unpack_from("<i", blob, pos)
            length = max(length, 0)
        pos += 4
        if pos + length > len(blob):
            raise ImageError("container ends inside the %s segment (%d of %d bytes)"
                             % (name, len(blob) - pos, length))
        parts[name] = bytes(blob[pos:pos + length])
        pos += length
    if exact and pos != len(blob):
        raise ImageError("%d unexpected bytes after the options segment" % (len(blob) - pos))
    return Container(**parts)


def read_file(path) -> Container:
    with open(path, "rb") as f:
        return split(f.read())


def write_atomic(path, data: bytes, mode: Optional[int] = None) -> None:
    """Writes `data` to `path` via a temporary file in the same folder, so a
    failure never leaves a half-written output under the real name."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(tmp, mode)
        else:
            # mkstemp makes 0600 files; give the output ordinary permissions.
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(tmp, 0o666 & ~umask)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


# ---- import stream -------------------------------------------------------

@dataclass(frozen=True)
class RuntimeImport:
    name: str
    mode: int
    first: int
    kind: int = field(default=KIND_RUNTIME, init=False)


@dataclass(frozen=True)
class LibraryImport:
    function: str
    library: str
    first: int
    kind: int = field(default=KIND_LIBRARY, init=False)


@dataclass(frozen=True)
class Relocation:
    kind: int  # KIND_DATA, KIND_CODE or KIND_STRING
    site: int


def _name_bytes(name: str, what: str) -> bytes:
    raw = name.encode("utf-8")
    if not raw or len(raw) > 255 or b"\0" in raw:
        raise ImageError("%s name %r must be 1..255 bytes without zero bytes" % (what, name))
    return raw


def encode_imports(records) -> bytes:
    out = bytearray()
    for rec in records:
        if isinstance(rec, RuntimeImport):
            raw = _name_bytes(rec.name, "import")
            out += struct.pack("<BBIB", KIND_RUNTIME, rec.mode, rec.first, len(raw)) + raw + b"\0"
        elif isinstance(rec, LibraryImport):
            fn = _name_bytes(rec.function, "library function")
            lib = _name_bytes(rec.library, "library")
            out += struct.pack("<BIB", KIND_LIBRARY, rec.first, len(fn)) + fn + b"\0"
            out += struct.pack("<B", len(lib)) + lib + b"\0"
        elif isinstance(rec, Relocation) and rec.kind in (KIND_DATA, KIND_CODE, KIND_STRING):
            out += struct.pack("<BI", rec.kind, rec.site)
        else:
            raise ImageError("cannot encode import record %r" % (rec,))
    return bytes(out)


def decode_imports(blob: bytes) -> List[object]:
    records = []
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(blob):
            raise ImageError("import stream ends inside a record at byte %d" % pos)
        chunk = blob[pos:pos + n]
        pos += n
        return chunk

    def name():
        (length,) = take(1)
        text = take(length)
        if take(1) != b"\0":
            raise ImageError("import name %r is not followed by a zero byte" % text)
        return text.decode("utf-8", "replace")

    while pos < len(blob):
        (kind,) = take(1)
        if kind == KIND_RUNTIME:
            mode, first = struct.unpack("<BI", take(5))
            records.append(RuntimeImport(name(), mode, first))
        elif kind == KIND_LIBRARY:
            (first,) = struct.unpack("<I", take(4))
            fn = name()
            records.append(LibraryImport(fn, name(), first))
        elif kind in (KIND_DATA, KIND_CODE, KIND_STRING):
            (site,) = struct.unpack("<I", take(4))
            records.append(Relocation(kind, site))
        else:
            raise ImageError("unknown import record kind %d at byte %d" % (kind, pos - 1))
    return records


def chain_sites(code: bytes, first: int) -> List[int]:
    """The sites of a fixup chain, in chain order."""
    sites = []
    site = first
    while site != 0:
        if site + 4 > len(code) or len(sites) > len(code) // 4:
            raise ImageError("fixup chain leaves the code or loops at 0x%x" % site)
        sites.append(site)
        (site,) = struct.unpack_from("<I", code, site)
    return sites


# ---- symbol table --------------------------------------------------------

def encode_symbols(entries) -> bytes:
    """`entries`: (code offset, name) pairs, already in the order wanted."""
    pool = bytearray()
    where = {}
    table = bytearray(struct.pack("<I", len(entries)))
    for offset, name in entries:
        raw = name.encode("utf-8")
        if raw not in where:
            where[raw] = len(pool)
            pool += raw + b"\0"
        table += struct.pack("<II", offset, where[raw])
    return bytes(table + pool)


def decode_symbols(blob: bytes):
    if not blob:
        return []
    (count,) = struct.unpack_from("<I", blob, 0)
    if 4 + 8 * count > len(blob):
        raise ImageError("symbol table claims %d entries but has room for fewer" % count)
    pool = blob[4 + 8 * count:]
    out = []
    for i in range(count):
        offset, at = struct.unpack_from("<II", blob, 4 + 8 * i)
        end = pool.find(b"\0", at)
        if at >= len(pool) or end < 0:
            raise ImageError("symbol %d names a string outside the pool" % i)
        out.append((offset, pool[at:end].decode("utf-8", "replace")))
    return out


# ---- resources -----------------------------------------------------------

def fourcc(text: str) -> int:
    """'TEXT' -> 0x54455854 (first character most significant); a 0x...
    number is taken as is."""
    if text.lower().startswith("0x"):
        try:
            value = int(text, 16)
        except ValueError:
            raise ImageError("bad resource type number %r" % text) from None
        if not 0 <= value <= 0xFFFFFFFF:
            raise ImageError("resource type %r does not fit 32 bits" % text)
        return value
    try:
        raw = text.encode("ascii")
    except UnicodeEncodeError:
        raw = b""
    if len(raw) != 4:
        raise ImageError("resource type %r must be four ASCII characters or a 0x number" % text)
    return struct.unpack(">I", raw)[0]


def fourcc_text(value: int) -> str:
    raw = struct.pack(">I", value)
    if all(0x20 <= b < 0x7F for b in raw):
        return raw.decode("ascii")
    return "0x%08X" % value


def encode_resources(resources) -> bytes:
    """`resources`: (type, id, data) triples."""
    out = bytearray()
    for rtype, rid, data in resources:
        if not 0 <= rid <= 0xFFFF:
            raise ImageError("resource id %d does not fit 16 bits" % rid)
        out += struct.pack("<IHII", rtype, rid, 0, len(data)) + data
    return bytes(out)


def decode_resources(blob: bytes):
    out = []
    pos = 0
    while pos < len(blob):
        if pos + 14 > len(blob):
            raise ImageError("resource segment ends inside a record header")
        rtype, rid, _, length = struct.unpack_from("<IHII", blob, pos)
        pos += 14
        if pos + length > len(blob):
            raise ImageError("resource %s %d runs past the segment" % (fourcc_text(rtype), rid))
        out.append((rtype, rid, blob[pos:pos + length]))
        pos += length
    return out


# ---- options -------------------------------------------------------------

def encode_options(text: bytes, encoding: int) -> bytes:
    # The loader reads no encoding word after an empty text, so none is written.
    if not text:
        return struct.pack("<Bi", 0, 0)
    return struct.pack("<Bi", 0, len(text)) + text + struct.pack("<I", encoding)


def decode_options(blob: bytes):
    """(text bytes, encoding or None) per record."""
    out = []
    pos = 0
    while pos < len(blob):
        kind = blob[pos]
        pos += 1
        if kind != 0:
            raise ImageError("unknown options record kind %d" % kind)
        if pos + 4 > len(blob):
            raise ImageError("options segment ends inside a length")
        (n,) = struct.unpack_from("<i", blob, pos)
        pos += 4
        if n <= 0:
            out.append((b"", None))
            continue
        if pos + n + 4 > len(blob):
            raise ImageError("options text runs past the segment")
        text = blob[pos:pos + n]
        (enc,) = struct.unpack_from("<I", blob, pos + n)
        pos += n + 4
        out.append((text, enc))
    return out


# ---- a readable account, for `vexa_pack.py info` and for debugging -------

def describe(container: Container) -> str:
    lines = []
    for name in SEGMENTS:
        lines.append("%-9s %8d bytes" % (name, len(container.segment(name))))
    records = decode_imports(container.imports)
    if records:
        lines.append("imports:")

    def sites(first):
        # A broken chain is worth showing, not a reason to show nothing.
        try:
            return " ".join("0x%x" % s for s in chain_sites(container.code, first))
        except ImageError as e:
            return "BROKEN (%s)" % e

    for rec in records:
        if isinstance(rec, RuntimeImport):
            lines.append("  runtime %-8s %s  sites %s" % (
                "relative" if rec.mode == MODE_RELATIVE else "absolute", rec.name, sites(rec.first)))
        elif isinstance(rec, LibraryImport):
            lines.append("  library  %s from %s  sites %s" % (rec.function, rec.library, sites(rec.first)))
        else:
            label = {KIND_DATA: "data", KIND_CODE: "code", KIND_STRING: "string"}[rec.kind]
            word = struct.unpack_from("<I", container.code, rec.site)[0] \
                if rec.site + 4 <= len(container.code) else None
            lines.append("  %-8s site 0x%x -> %s" % (
                label, rec.site, "?" if word is None else "0x%x" % word))
    symbols = decode_symbols(container.symbols)
    if symbols:
        lines.append("symbols:")
        lines.extend("  0x%08x %s" % (off, name) for off, name in symbols)
    resources = decode_resources(container.resources)
    if resources:
        lines.append("resources:")
        lines.extend("  %s %d: %d bytes" % (fourcc_text(t), i, len(d)) for t, i, d in resources)
    for text, enc in decode_options(container.options):
        lines.append("options: %r encoding %s" % (
            text.decode("utf-8", "replace"), "-" if enc is None else "0x%08X" % enc))
    return "\n".join(lines)


def run_tool(prog, work, *expected):
    """Runs a tool's work; an expected failure (ImageError, the tool's own
    error classes, a file that cannot be read or written) becomes one line
    on stderr and exit status 1."""
    try:
        work()
    except (ImageError,) + expected as e:
        print("%s: error: %s" % (prog, e), file=sys.stderr)
        return 1
    except OSError as e:
        print("%s: error: %s: %s" % (prog, e.filename or "", e.strerror or e), file=sys.stderr)
        return 1
    return 0
