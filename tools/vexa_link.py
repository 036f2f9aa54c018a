#!/usr/bin/env python3
"""vexa-link: links COFF i386 objects from i686-w64-mingw32-gcc -c into a
Vexa image container.

The image has one code and one data segment and relocates only 32-bit words
inside the code, so everything is checked here: whatever the format cannot
express is refused with a message that says what to change in the source.
"""

import argparse
import bisect
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vexa_image as vi  # noqa: E402

PROG = "vexa-link"

MACHINE_I386 = 0x14C

SCN_CNT_CODE = 0x00000020
SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_LNK_INFO = 0x00000200
SCN_LNK_REMOVE = 0x00000800
SCN_LNK_COMDAT = 0x00001000
SCN_ALIGN_MASK = 0x00F00000
SCN_LNK_NRELOC_OVFL = 0x01000000
SCN_MEM_DISCARDABLE = 0x02000000

REL_ABSOLUTE = 0x00
REL_DIR32 = 0x06
REL_REL32 = 0x14
REL_NAMES = {0x00: "ABSOLUTE", 0x01: "DIR16", 0x02: "REL16", 0x06: "DIR32", 0x07: "DIR32NB",
             0x09: "SEG12", 0x0A: "SECTION", 0x0B: "SECREL", 0x0C: "TOKEN", 0x0D: "SECREL7",
             0x14: "REL32"}

CLASS_EXTERNAL = 2
CLASS_STATIC = 3
CLASS_WEAK_EXTERNAL = 105

SECTION_ABSOLUTE = -1
SECTION_DEBUG = -2

COMDAT_ASSOCIATIVE = 5

DEFAULT_ALIGN = 16  # what COFF means by "no alignment given"
CODE_FILL = 0x90

# Sections that never reach the image: debugging, unwind tables for a
# debugger, the compiler's ident string, linker directives.
IGNORED_PREFIXES = (".debug", ".zdebug", ".stab", ".eh_frame", ".note", ".comment", ".drectve",
                    ".gnu_debuglink")


class LinkError(Exception):
    pass


class NotAnObject(LinkError):
    """An input (or archive member) that is not a COFF i386 object at all."""


def undecorate(name):
    """The name users see: without the i386 leading underscore and without
    a stdcall '@<bytes>' suffix."""
    if name.startswith("_"):
        name = name[1:]
    m = re.match(r"^(.+)@\d+$", name)
    return m.group(1) if m else name


# Sections of records about the code that the linker reads and leaves out
# of the image (sdk/vexa_lang.h writes them): routine names, source file
# names and line records.
RECORD_SECTIONS = {".vxnames": "vxnames", ".vxfiles": "vxfiles", ".vxlines": "vxlines"}


def section_kind(name, flags, size):
    """code / data / bss / string / vxlib / vxnames / vxfiles / vxlines /
    ignored / unsupported"""
    if name == ".vxlib":
        return "vxlib"
    if name in RECORD_SECTIONS:
        return RECORD_SECTIONS[name]
    if name == ".rdata$zzz" or name.startswith(IGNORED_PREFIXES):
        return "ignored"
    if flags & (SCN_LNK_INFO | SCN_LNK_REMOVE):
        return "ignored"
    if name == ".text" or name.startswith((".text$", ".text.")):
        return "code"
    if name == ".vxstr" or name.startswith(".vxstr$"):
        return "string"
    if name.startswith(".bss"):
        return "bss"
    if name.startswith((".data", ".rdata")):
        return "bss" if flags & SCN_CNT_UNINITIALIZED_DATA else "data"
    if flags & SCN_MEM_DISCARDABLE or size == 0:
        return "ignored"
    return "unsupported"


class Section:
    def __init__(self, obj, number, name, flags, raw, size, relocs):
        self.obj = obj
        self.number = number  # 1-based, as in symbols
        self.name = name
        self.flags = flags
        self.raw = raw  # None for uninitialised data
        self.size = size
        self.relocs = relocs  # (offset in section, symbol index, type)
        self.kind = section_kind(name, flags, size)
        nibble = (flags & SCN_ALIGN_MASK) >> 20
        self.align = 1 << (nibble - 1) if 1 <= nibble <= 14 else DEFAULT_ALIGN
        self.discarded = False
        self.replacement = None  # kept copy of a discarded COMDAT section
        self.comdat_key = None
        self.comdat_selection = 0
        self.comdat_associate = 0  # leader's section number, for associative ones
        self.base = None  # offset in its segment once laid out

    @property
    def loaded(self):
        return self.kind in ("code", "data", "bss", "string") and not self.discarded

    @property
    def segment(self):
        return "code" if self.kind == "code" else "data"

    def describe(self):
        return "%s of %s" % (self.name, self.obj.name)


class Symbol:
    def __init__(self, index, name, value, section, type_, storage, aux):
        self.index = index
        self.name = name
        self.value = value
        self.section = section
        self.type = type_
        self.storage = storage
        self.aux = aux  # raw auxiliary records

    @property
    def is_function(self):
        return (self.type & 0x30) == 0x20

    def is_section_symbol(self, obj):
        return (self.storage == CLASS_STATIC and self.section > 0 and self.value == 0
                and self.aux and obj.sections[self.section - 1].name == self.name)


class CoffObject:
    def __init__(self, name, blob):
        self.name = name
        self.blob = blob
        self.sections = []
        self.symbols = {}
        self.directives = []  # (library, function) from .vxlib
        self._parse()

    def _fail(self, message):
        raise LinkError("%s: %s" % (self.name, message))

    def _unpack(self, fmt, offset):
        try:
            return struct.unpack_from(fmt, self.blob, offset)
        except struct.error:
            self._fail("truncated object (reading at byte %d)" % offset)

    def _bytes(self, offset, length, what):
        if offset < 0 or length < 0 or offset + length > len(self.blob):
            self._fail("%s lies outside the file" % what)
        return self.blob[offset:offset + length]

    def _string(self, offset):
        table = self.strtab
        if offset < 4 or offset >= len(table):
            self._fail("string table offset %d out of range" % offset)
        end = table.find(b"\0", offset)
        return table[offset:end if end >= 0 else len(table)].decode("utf-8", "replace")

    def _parse(self):
        if len(self.blob) < 20:
            raise NotAnObject("%s: not a COFF i386 object (too short)" % self.name)
        machine, nsec, _, symptr, nsyms, opthdr, _ = struct.unpack_from("<HHIIIHH", self.blob, 0)
        if machine == 0 and nsec == 0xFFFF:
            raise NotAnObject("%s: an import stub or big object, not a plain COFF i386 object"
                              % self.name)
        if machine != MACHINE_I386:
            raise NotAnObject("%s: not a COFF i386 object (machine 0x%x)" % (self.name, machine))
        strpos = symptr + 18 * nsyms
        if symptr and strpos + 4 <= len(self.blob):
            (strsize,) = struct.unpack_from("<I", self.blob, strpos)
            self.strtab = self._bytes(strpos, max(strsize, 4), "string table")
        else:
            self.strtab = b"\0\0\0\0"

        for i in range(nsec):
            at = 20 + opthdr + 40 * i
            (rawname, _, _, size, rawptr, relptr, _, nrel, _, flags) = self._unpack(
                "<8sIIIIIIHHI", at)
            name = rawname.rstrip(b"\0").decode("utf-8", "replace")
            if name.startswith("/") and name[1:].isdigit():
                name = self._string(int(name[1:]))
            uninit = bool(flags & SCN_CNT_UNINITIALIZED_DATA) or rawptr == 0
            raw = None if uninit else self._bytes(rawptr, size, "data of section %s" % name)
            relocs = []
            first = 0
            if flags & SCN_LNK_NRELOC_OVFL and nrel == 0xFFFF:
                (nrel,) = self._unpack("<I", relptr)
                first = 1
            for r in range(first, nrel):
                relocs.append(self._unpack("<IIH", relptr + 10 * r))
            self.sections.append(Section(self, i + 1, name, flags, raw, size, relocs))

        i = 0
        while i < nsyms:
            at = symptr + 18 * i
            rawname, value, secnum, type_, storage, naux = self._unpack("<8sIhHBB", at)
            if rawname[:4] == b"\0\0\0\0":
                name = self._string(struct.unpack_from("<I", rawname, 4)[0])
            else:
                name = rawname.rstrip(b"\0").decode("utf-8", "replace")
            aux = [self._bytes(at + 18 * (k + 1), 18, "auxiliary symbol") for k in range(naux)]
            if secnum > len(self.sections):
                self._fail("symbol %s names section %d of %d" % (name, secnum, len(self.sections)))
            self.symbols[i] = Symbol(i, name, value, secnum, type_, storage, aux)
            i += 1 + naux

        self._find_comdat_keys()
        for sec in self.sections:
            if sec.kind == "vxlib" and sec.raw:
                self._read_directives(sec)

    def _find_comdat_keys(self):
        # The COMDAT symbol is the first symbol after the section's own
        # symbol that is defined in the section.
        section_seen = set()
        for sym in self.symbols.values():
            if sym.section <= 0:
                continue
            sec = self.sections[sym.section - 1]
            if not sec.flags & SCN_LNK_COMDAT:
                continue
            if sym.is_section_symbol(self) and sec.number not in section_seen:
                section_seen.add(sec.number)
                _, _, _, _, number, selection = struct.unpack_from("<IHHIHB", sym.aux[0])
                sec.comdat_selection = selection
                sec.comdat_associate = number
            elif sec.number in section_seen and sec.comdat_key is None:
                sec.comdat_key = sym.name
        # Tolerate producers that list the COMDAT symbol before the section's.
        for sym in self.symbols.values():
            if sym.section > 0 and sym.storage == CLASS_EXTERNAL:
                sec = self.sections[sym.section - 1]
                if sec.flags & SCN_LNK_COMDAT and sec.comdat_key is None:
                    sec.comdat_key = sym.name

    def _read_directives(self, sec):
        for text in sec.raw.split(b"\0"):
            if not text:
                continue
            entry = text.decode("utf-8", "replace")
            library, sep, function = entry.rpartition(":")
            if not sep or not library or not function:
                self._fail("malformed library directive %r in .vxlib (expected \"dll:function\")"
                           % entry)
            self.directives.append((library, function))

    def defined_externals(self):
        for sym in self.symbols.values():
            if sym.storage == CLASS_EXTERNAL and (sym.section > 0 or sym.section == SECTION_ABSOLUTE):
                yield sym

    def undefined_externals(self):
        for sym in self.symbols.values():
            if sym.storage == CLASS_EXTERNAL and sym.section == 0 and sym.value == 0:
                yield sym


def read_archive(path, blob):
    """Members of a GNU/BSD `ar` archive as (name, bytes)."""
    if blob.startswith(b"!<thin>\n"):
        raise LinkError("%s: thin archives are not supported" % path)
    pos = 8
    longnames = b""
    members = []
    while pos + 60 <= len(blob):
        header = blob[pos:pos + 60]
        if header[58:60] != b"`\n":
            raise LinkError("%s: corrupt archive member header at byte %d" % (path, pos))
        name = header[:16].decode("latin-1").rstrip(" ")
        try:
            size = int(header[48:58].decode("ascii").strip() or "0")
        except ValueError:
            raise LinkError("%s: corrupt archive member size at byte %d" % (path, pos)) from None
        data = blob[pos + 60:pos + 60 + size]
        pos += 60 + size + (size & 1)
        if name in ("/", "/SYM64/", "__.SYMDEF", "__.SYMDEF SORTED"):
            continue
        if name == "//":
            longnames = data
            continue
        if name.startswith("#1/") and name[3:].isdigit():
            n = int(name[3:])
            name, data = data[:n].rstrip(b"\0").decode("utf-8", "replace"), data[n:]
        elif name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            end = longnames.find(b"\n", start)
            name = longnames[start:end if end >= 0 else len(longnames)].decode("utf-8", "replace")
            name = name.rstrip("/")
        elif name.endswith("/"):
            name = name[:-1]
        members.append((name, data))
    return members


class Archive:
    def __init__(self, path, blob):
        self.path = path
        self.members = []
        for name, data in read_archive(path, blob):
            try:
                self.members.append(CoffObject("%s(%s)" % (path, name), data))
            except NotAnObject:
                pass  # import stubs and foreign members cannot be linked anyway
        self.pulled = []

    def defines(self, obj):
        return {s.name for s in obj.defined_externals()}


class Placement:
    """Where a reference goes: code/data offset, import, or a constant."""

    def __init__(self, kind, value=0, name=None, library=None):
        self.kind = kind  # code, data, runtime, library, absolute
        self.value = value
        self.name = name
        self.library = library


class Linker:
    def __init__(self, entry="VexaMain"):
        self.entry = entry
        self.inputs = []  # CoffObject or Archive, command-line order
        self.definitions = {}  # external name -> (obj, Symbol)
        self.comdat_keys = {}  # COMDAT symbol name -> kept Section
        self.weak = {}  # name -> (obj, Symbol) of the first weak external
        self.commons = {}  # name -> size
        self.common_offsets = {}
        self.libraries = {}  # function -> (library, where declared)
        self.loaded_objects = []

    # ---- inputs ------------------------------------------------------

    def add_input(self, path):
        try:
            with open(path, "rb") as f:
                blob = f.read()
        except OSError as e:
            raise LinkError("cannot read %s: %s" % (path, e.strerror or e)) from None
        if blob.startswith((b"!<arch>\n", b"!<thin>\n")):
            self.inputs.append(Archive(path, blob))
        else:
            obj = CoffObject(path, blob)
            self.inputs.append(obj)
            self._load(obj)

    def _load(self, obj):
        for sec in obj.sections:
            if sec.kind == "unsupported" and sec.size:
                raise LinkError(
                    "section %s (%d bytes) has no place in an image: only .text*, .data*, "
                    ".rdata*, .bss* and .vxstr* are loaded" % (sec.describe(), sec.size))
        self._select_comdats(obj)
        for library, function in obj.directives:
            known = self.libraries.get(function)
            if known and known[0].lower() != library.lower():
                raise LinkError("function '%s' is declared from both %s (%s) and %s (%s)"
                                % (function, known[0], known[1], library, obj.name))
            if not known:
                self.libraries[function] = (library, obj.name)
        for sym in obj.defined_externals():
            if sym.section > 0 and obj.sections[sym.section - 1].discarded:
                continue
            if sym.section > 0 and obj.sections[sym.section - 1].flags & SCN_LNK_COMDAT:
                self.definitions.setdefault(sym.name, (obj, sym))
                continue
            prior = self.definitions.get(sym.name)
            if prior:
                raise LinkError("symbol '%s' is defined in both %s and %s"
                                % (undecorate(sym.name), prior[0].name, obj.name))
            self.definitions[sym.name] = (obj, sym)
        for sym in obj.symbols.values():
            if sym.storage == CLASS_EXTERNAL and sym.section == 0 and sym.value:
                self.commons[sym.name] = max(self.commons.get(sym.name, 0), sym.value)
            elif sym.storage == CLASS_WEAK_EXTERNAL and sym.section == 0:
                self.weak.setdefault(sym.name, (obj, sym))
        self.loaded_objects.append(obj)

    def _select_comdats(self, obj):
        # First copy wins; associated sections follow the fate of their leader.
        for sec in obj.sections:
            if not sec.flags & SCN_LNK_COMDAT or sec.comdat_selection == COMDAT_ASSOCIATIVE:
                continue
            key = sec.comdat_key
            if key is None:
                continue
            kept = self.comdat_keys.get(key)
            if kept is not None or key in self.definitions:
                sec.discarded = True
                sec.replacement = kept
            else:
                self.comdat_keys[key] = sec
        for sec in obj.sections:
            if sec.comdat_selection == COMDAT_ASSOCIATIVE:
                leader = sec.comdat_associate
                if 1 <= leader <= len(obj.sections) and obj.sections[leader - 1].discarded:
                    sec.discarded = True

    def _unresolved(self):
        names = set()
        for obj in self.loaded_objects:
            for sym in obj.undefined_externals():
                if sym.name in self.definitions or sym.name in self.commons or sym.name in self.weak:
                    continue
                if undecorate(sym.name) in self.libraries:
                    continue
                names.add(sym.name)
        return names

    def _pull_archive_members(self):
        changed = True
        while changed:
            changed = False
            for archive in self.inputs:
                if not isinstance(archive, Archive):
                    continue
                for member in archive.members:
                    if member in archive.pulled:
                        continue
                    if archive.defines(member) & self._unresolved():
                        archive.pulled.append(member)
                        self._load(member)
                        changed = True

    def objects(self):
        """Objects in link order: the command line's, archive members at
        their archive's place in the order they were pulled."""
        for item in self.inputs:
            if isinstance(item, Archive):
                yield from item.pulled
            else:
                yield item

    # ---- resolution --------------------------------------------------

    def _place_in_section(self, sec, value, what):
        while sec.discarded and sec.replacement is not None:
            sec = sec.replacement
        if not sec.loaded:
            raise LinkError("%s is defined in section %s, which is not loaded into the image"
                            % (what, sec.describe()))
        return Placement(sec.segment, sec.base + value)

    def resolve(self, obj, index):
        sym = obj.symbols.get(index)
        if sym is None:
            raise LinkError("%s: relocation names symbol index %d, which is not a symbol"
                            % (obj.name, index))
        if sym.section > 0:
            sec = obj.sections[sym.section - 1]
            if sec.discarded and sym.storage == CLASS_EXTERNAL and sym.name in self.definitions:
                return self.resolve_external(sym.name)
            return self._place_in_section(sec, sym.value, "symbol '%s'" % undecorate(sym.name))
        if sym.section == SECTION_ABSOLUTE:
            return Placement("absolute", sym.value)
        if sym.section == SECTION_DEBUG:
            raise LinkError("%s: relocation names debugging symbol %s" % (obj.name, sym.name))
        if sym.storage == CLASS_WEAK_EXTERNAL:
            if sym.name in self.definitions:
                return self.resolve_external(sym.name)
            return self._weak_default(obj, sym)
        return self.resolve_external(sym.name)

    def _weak_default(self, obj, sym):
        if not sym.aux:
            raise LinkError("%s: weak symbol %s has no default" % (obj.name, sym.name))
        (tag,) = struct.unpack_from("<I", sym.aux[0], 0)
        if tag == sym.index:
            raise LinkError("%s: weak symbol %s names itself" % (obj.name, sym.name))
        return self.resolve(obj, tag)

    def resolve_external(self, name):
        found = self.definitions.get(name)
        if found:
            obj, sym = found
            if sym.section == SECTION_ABSOLUTE:
                return Placement("absolute", sym.value)
            return self._place_in_section(obj.sections[sym.section - 1], sym.value,
                                          "symbol '%s'" % undecorate(name))
        if name in self.common_offsets:
            return Placement("data", self.common_offsets[name])
        if name in self.weak:
            return self._weak_default(*self.weak[name])
        if name.startswith("__imp_"):
            plain = undecorate(name[len("__imp_"):])
            raise LinkError("'%s' is referenced through a dllimport pointer (%s): declare %s "
                            "without dllimport (use VEXA_LIBRARY for DLL functions)"
                            % (plain, name, plain))
        plain = undecorate(name)
        if plain in self.libraries:
            return Placement("library", name=plain, library=self.libraries[plain][0])
        return Placement("runtime", name=plain)

    # ---- layout ------------------------------------------------------

    def _find_entry(self):
        wanted = "_" + self.entry
        found = self.definitions.get(wanted)
        if found is None:
            for name, candidate in self.definitions.items():
                if undecorate(name) == self.entry:
                    found = candidate
                    break
        if found is None:
            raise LinkError("entry routine '%s' is not defined (declare it with VEXA_MAIN)"
                            % self.entry)
        obj, sym = found
        sec = obj.sections[sym.section - 1] if sym.section > 0 else None
        if sec is None or sec.kind != "code":
            raise LinkError("entry routine '%s' in %s is not in a code section" % (self.entry, obj.name))
        if sym.value != 0:
            raise LinkError("entry routine '%s' is at offset 0x%x of section %s; it must start its "
                            "section (compile with -ffunction-sections)"
                            % (self.entry, sym.value, sec.describe()))
        return sec

    @staticmethod
    def _align(offset, align):
        return (offset + align - 1) // align * align

    def _layout(self, entry_section):
        objects = list(self.objects())
        code = [entry_section] + [s for o in objects for s in o.sections
                                  if s.loaded and s.kind == "code" and s is not entry_section]
        initialised = [s for o in objects for s in o.sections if s.loaded and s.kind in ("data", "string")]
        zeroed = [s for o in objects for s in o.sections if s.loaded and s.kind == "bss"]

        code_bytes = bytearray()
        for sec in code:
            start = self._align(len(code_bytes), sec.align)
            code_bytes += bytes([CODE_FILL]) * (start - len(code_bytes))
            sec.base = start
            code_bytes += sec.raw if sec.raw is not None else bytes(sec.size)

        data_bytes = bytearray()
        for sec in initialised + zeroed:
            start = self._align(len(data_bytes), sec.align)
            data_bytes += bytes(start - len(data_bytes))
            sec.base = start
            data_bytes += sec.raw if sec.raw is not None else bytes(sec.size)

        for name in sorted(self.commons):
            if name in self.definitions:
                continue
            size = self.commons[name]
            align = next(a for a in (16, 8, 4, 2, 1) if size >= a)
            start = self._align(len(data_bytes), align)
            data_bytes += bytes(start - len(data_bytes) + size)
            self.common_offsets[name] = start

        if len(code_bytes) > 0x7FFFFFFF or len(data_bytes) > 0x7FFFFFFF:
            raise LinkError("image too large")
        self.code_sections = code
        self.data_sections = initialised + zeroed
        return code_bytes, data_bytes

    def _string_record_starts(self):
        starts = set()
        for sec in self.data_sections:
            if sec.kind != "string":
                continue
            starts.add(sec.base)
            for sym in sec.obj.symbols.values():
                if sym.section == sec.number:
                    starts.add(sec.base + sym.value)
        return starts

    # ---- relocation --------------------------------------------------

    def _referenced(self, obj, index, addend):
        """How a relocation's target is named in messages."""
        sym = obj.symbols.get(index)
        if sym is None:
            return "symbol #%d" % index
        if sym.is_section_symbol(obj):
            for other in obj.symbols.values():
                if (other.section == sym.section and other is not sym and other.value == addend
                        and not other.is_section_symbol(obj)):
                    return "symbol '%s'" % undecorate(other.name)
            return "'%s+0x%x' (unnamed data such as a string literal)" % (sym.name, addend)
        return "symbol '%s'" % undecorate(sym.name)

    def _check_data_section(self, sec):
        for offset, index, rtype in sec.relocs:
            if rtype == REL_ABSOLUTE:
                continue
            addend = 0
            if sec.raw is not None and offset + 4 <= len(sec.raw):
                addend = struct.unpack_from("<i", sec.raw, offset)[0]
            target = self.resolve(sec.obj, index)
            if target.kind == "runtime":
                what = "runtime import '%s'" % target.name
            elif target.kind == "library":
                what = "library function '%s'" % target.name
            else:
                what = self._referenced(sec.obj, index, addend)
            raise LinkError("data section %s refers to %s: the image format relocates code only; "
                            "keep pointer tables out of initialised data" % (sec.describe(), what))

    def _relocate(self, code):
        runtime_chains = {}
        library_chains = {}
        relocations = []
        string_starts = self._string_record_starts()

        for sec in self.code_sections:
            for offset, index, rtype in sec.relocs:
                if rtype == REL_ABSOLUTE:
                    continue
                where = "code section %s at 0x%x" % (sec.describe(), offset)
                if rtype not in (REL_DIR32, REL_REL32):
                    raise LinkError("%s: relocation type %s (0x%x) is not supported"
                                    % (where, REL_NAMES.get(rtype, "unknown"), rtype))
                if offset + 4 > sec.size:
                    raise LinkError("%s: relocation runs past the end of the section" % where)
                site = sec.base + offset
                (addend,) = struct.unpack_from("<i", code, site)
                target = self.resolve(sec.obj, index)

                if target.kind in ("runtime", "library"):
                    if addend != 0:
                        raise LinkError("%s: reference to %s '%s' has offset %d; imports can only "
                                        "be called or taken whole" % (where, target.kind, target.name, addend))
                    if target.kind == "library":
                        if rtype != REL_REL32:
                            raise LinkError("library function %s may only be called directly "
                                            "(its address is taken in %s)" % (target.name, where))
                        library_chains.setdefault((target.name, target.library), []).append(site)
                    else:
                        mode = vi.MODE_RELATIVE if rtype == REL_REL32 else vi.MODE_ABSOLUTE
                        runtime_chains.setdefault((target.name, mode), []).append(site)
                    continue

                if target.kind == "absolute":
                    if rtype == REL_REL32:
                        raise LinkError("%s: relative reference to absolute symbol" % where)
                    value = target.value + addend
                elif rtype == REL_REL32:
                    if target.kind != "code":
                        raise LinkError("%s: relative reference to data (%s)"
                                        % (where, self._referenced(sec.obj, index, addend)))
                    value = target.value - (site + 4) + addend
                else:
                    value = target.value + addend
                    if target.kind == "code":
                        relocations.append(vi.Relocation(vi.KIND_CODE, site))
                    elif value in string_starts:
                        relocations.append(vi.Relocation(vi.KIND_STRING, site))
                    else:
                        relocations.append(vi.Relocation(vi.KIND_DATA, site))
                struct.pack_into("<I", code, site, value & 0xFFFFFFFF)

        records = []
        for (name, mode), sites in sorted(runtime_chains.items()):
            records.append(vi.RuntimeImport(name, mode, self._thread_chain(code, sites)))
        for (function, library), sites in sorted(library_chains.items()):
            records.append(vi.LibraryImport(function, library, self._thread_chain(code, sites)))
        records.extend(sorted(relocations, key=lambda r: r.site))
        self.import_records = records
        return records

    @staticmethod
    def _thread_chain(code, sites):
        sites = sorted(sites)
        if sites[0] == 0:
            raise LinkError("an import site at code offset 0 cannot be chained")
        for here, after in zip(sites, sites[1:] + [0]):
            struct.pack_into("<I", code, here, after)
        return sites[0]

    # ---- symbol table and map ---------------------------------------

    def _record_target(self, sec, offset, index, rtype):
        """The code offset a record's address word names."""
        where = "%s at 0x%x" % (sec.describe(), offset)
        if rtype != REL_DIR32 or offset + 4 > len(sec.raw or b""):
            raise LinkError("%s: a record's address must be a 32-bit address" % where)
        (addend,) = struct.unpack_from("<i", sec.raw, offset)
        target = self.resolve(sec.obj, index)
        if target.kind != "code":
            raise LinkError("%s: a record's address must lie in the code (it names %s)"
                            % (where, self._referenced(sec.obj, index, addend)))
        return target.value + addend

    @staticmethod
    def _record_text(sec, start):
        end = sec.raw.find(b"\0", start)
        if end < 0:
            raise LinkError("%s: a name at 0x%x has no terminating zero" % (sec.describe(), start))
        try:
            return sec.raw[start:end].decode("utf-8")
        except UnicodeDecodeError:
            raise LinkError("%s: the name at 0x%x is not UTF-8" % (sec.describe(), start)) from None

    def _source_files(self, obj):
        """index -> file name, from the object's .vxfiles records (index
        word, name, zero padding to a word)."""
        files = {}
        for sec in obj.sections:
            if sec.kind != "vxfiles" or not sec.raw:
                continue
            at = 0
            while at + 4 <= len(sec.raw):
                (index,) = struct.unpack_from("<I", sec.raw, at)
                name = self._record_text(sec, at + 4)
                if not name:
                    raise LinkError("%s: source file %d has an empty name" % (sec.describe(), index))
                if files.get(index, name) != name:
                    raise LinkError("%s: source file %d is named both %s and %s"
                                    % (sec.describe(), index, files[index], name))
                files[index] = name
                at = self._align(at + 4 + len(name.encode("utf-8")) + 1, 4)
        return files

    def _language_symbols(self, routines):
        """The routine names of .vxnames (code offset -> name) and the line
        entries of .vxlines ((code offset, "Routine (file:LINE)")), named by
        the routine each line lies in."""
        names, lines = {}, {}
        for obj in self.objects():
            for sec in obj.sections:
                if sec.kind != "vxnames" or not sec.raw:
                    continue
                for offset, index, rtype in sorted(sec.relocs):
                    if rtype == REL_ABSOLUTE:
                        continue
                    at = self._record_target(sec, offset, index, rtype)
                    name = self._record_text(sec, offset + 4)
                    if not name:
                        raise LinkError("%s: an empty routine name at 0x%x" % (sec.describe(), offset))
                    names[at] = name
        starts = sorted(routines)
        for obj in self.objects():
            files = None
            for sec in obj.sections:
                if sec.kind != "vxlines" or not sec.raw:
                    continue
                if files is None:
                    files = self._source_files(obj)
                for offset, index, rtype in sorted(sec.relocs):
                    if rtype == REL_ABSOLUTE:
                        continue
                    if offset + 12 > len(sec.raw):
                        raise LinkError("%s: the line record at 0x%x is cut short"
                                        % (sec.describe(), offset))
                    at = self._record_target(sec, offset, index, rtype)
                    file_index, line = struct.unpack_from("<II", sec.raw, offset + 4)
                    if file_index not in files:
                        raise LinkError("%s: the line record at 0x%x names source file %d, which no "
                                        "VX_SOURCE_FILE of %s declares"
                                        % (sec.describe(), offset, file_index, obj.name))
                    i = bisect.bisect_right(starts, at) - 1
                    if i < 0:
                        raise LinkError("%s: the line record at 0x%x lies in no routine"
                                        % (sec.describe(), offset))
                    routine = names.get(starts[i], routines[starts[i]])
                    # Statements with no code of their own share an address
                    # with the next: the last (highest line) names it.
                    if at not in lines or lines[at][0] < line:
                        lines[at] = (line, "%s (%s:%d)" % (routine, files[file_index], line))
        return names, sorted((at, text) for at, (_, text) in lines.items())

    def _function_symbols(self):
        entries = self._c_function_symbols()
        routines = {}
        for offset, name in entries:
            routines.setdefault(offset, name)
        names, lines = self._language_symbols(routines)
        entries = [(offset, names.get(offset, name)) for offset, name in entries]
        # A line entry after the routine's own at the same offset (the sort
        # keeps that order): a lookup takes the last entry at or below an
        # address.
        entries.extend(lines)
        entries.sort(key=lambda e: e[0])
        return entries

    def _c_function_symbols(self):
        entries = []
        for obj in self.objects():
            for sym in obj.symbols.values():
                if not sym.is_function:
                    continue
                if sym.section > 0 and sym.storage in (CLASS_EXTERNAL, CLASS_STATIC):
                    sec = obj.sections[sym.section - 1]
                    if sec.loaded and sec.kind == "code":
                        entries.append((sec.base + sym.value, undecorate(sym.name)))
                elif sym.storage == CLASS_WEAK_EXTERNAL and sym.name not in self.definitions \
                        and self.weak.get(sym.name, (None, None))[1] is sym:
                    target = self._weak_default(obj, sym)
                    if target.kind == "code":
                        entries.append((target.value, undecorate(sym.name)))
        entries.sort(key=lambda e: e[0])
        return entries

    def map_text(self, code, data):
        lines = ["# vexa-link map: code %d bytes, data %d bytes" % (len(code), len(data)), "",
                 "sections:"]
        for sec in self.code_sections + self.data_sections:
            lines.append("  %-4s 0x%08x %8d  %s" % (sec.segment, sec.base, sec.size, sec.describe()))
        lines += ["", "symbols:"]
        for obj in self.objects():
            for sym in obj.symbols.values():
                if sym.section <= 0 or sym.is_section_symbol(obj):
                    continue
                if sym.storage not in (CLASS_EXTERNAL, CLASS_STATIC):
                    continue
                sec = obj.sections[sym.section - 1]
                if not sec.loaded:
                    continue
                lines.append("  %-4s 0x%08x  %s%s  (%s)" % (
                    sec.segment, sec.base + sym.value, undecorate(sym.name),
                    "" if sym.storage == CLASS_EXTERNAL else " [static]", obj.name))
        for name, offset in sorted(self.common_offsets.items(), key=lambda kv: kv[1]):
            lines.append("  data 0x%08x  %s  (common)" % (offset, undecorate(name)))
        lines += ["", "imports:"]
        for rec in self.import_records:
            if isinstance(rec, vi.RuntimeImport):
                sites = vi.chain_sites(code, rec.first)
                lines.append("  runtime %s %s: %d site(s)" % (
                    rec.name, "relative" if rec.mode == vi.MODE_RELATIVE else "absolute", len(sites)))
            elif isinstance(rec, vi.LibraryImport):
                sites = vi.chain_sites(code, rec.first)
                lines.append("  library %s from %s: %d site(s)" % (rec.function, rec.library, len(sites)))
        counts = {}
        for rec in self.import_records:
            if isinstance(rec, vi.Relocation):
                counts[rec.kind] = counts.get(rec.kind, 0) + 1
        lines.append("  relocations: %d data, %d code, %d string" % (
            counts.get(vi.KIND_DATA, 0), counts.get(vi.KIND_CODE, 0), counts.get(vi.KIND_STRING, 0)))
        return "\n".join(lines) + "\n"

    # ---- the whole link ---------------------------------------------

    def link(self, symbols=True):
        self._pull_archive_members()
        entry_section = self._find_entry()
        code, data = self._layout(entry_section)
        for sec in self.data_sections:
            self._check_data_section(sec)
        records = self._relocate(code)
        container = vi.Container(code=bytes(code), data=bytes(data),
                                 imports=vi.encode_imports(records))
        if symbols:
            container.symbols = vi.encode_symbols(self._function_symbols())
        self.code, self.data = code, data
        return container


ENCODING_NAMES = {"utf8": vi.ENC_UTF8, "utf-8": vi.ENC_UTF8, "utf16": vi.ENC_UTF16,
                  "utf-16": vi.ENC_UTF16, "ascii": vi.ENC_ASCII, "macroman": vi.ENC_MACROMAN}


def parse_encoding(text):
    if text.lower() in ENCODING_NAMES:
        return ENCODING_NAMES[text.lower()]
    try:
        value = int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError("bad encoding %r: give a number such as 0x08000100 or "
                                         "one of %s" % (text, ", ".join(sorted(ENCODING_NAMES))))
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError("encoding %r does not fit 32 bits" % text)
    return value


def encode_option_text(text, encoding):
    """Command-line text in the bytes its declared encoding calls for."""
    codec = {vi.ENC_UTF8: "utf-8", vi.ENC_UTF16: "utf-16-le", vi.ENC_ASCII: "ascii",
             vi.ENC_MACROMAN: "mac_roman"}.get(encoding)
    if codec is None and encoding >= 0xFFFF0000:
        # VEXA_ENC_CODEPAGE(n) stores n - 0x10000.
        codec = "cp%d" % ((encoding + 0x10000) & 0xFFFFFFFF)
    if codec is None:
        raise LinkError("cannot encode --options-text for encoding 0x%08X; give the bytes with "
                        "--options-file" % encoding)
    try:
        if codec == "utf-8":
            return text.encode("utf-8", "surrogateescape")
        return text.encode(codec)
    except LookupError:
        raise LinkError("no codec for encoding 0x%08X; use --options-file" % encoding) from None
    except UnicodeEncodeError:
        raise LinkError("--options-text cannot be written in encoding 0x%08X" % encoding) from None


def parse_resource(arg):
    parts = arg.split(":", 2)
    if len(parts) != 3 or not all(parts):
        raise LinkError("bad --resource %r: expected TYPE:ID:FILE" % arg)
    rtype_text, rid_text, path = parts
    try:
        rtype = vi.fourcc(rtype_text)
    except vi.ImageError as e:
        raise LinkError(str(e)) from None
    try:
        rid = int(rid_text, 0)
    except ValueError:
        raise LinkError("bad resource id %r in --resource %r" % (rid_text, arg)) from None
    if not 0 <= rid <= 0xFFFF:
        raise LinkError("resource id %d does not fit 16 bits" % rid)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise LinkError("cannot read resource file %s: %s" % (path, e.strerror or e)) from None
    return rtype, rid, data


def build_parser():
    p = argparse.ArgumentParser(prog=PROG, description="Link COFF i386 objects into a Vexa image.")
    p.add_argument("objects", nargs="+", help="COFF objects (.o) and archives (.a), in link order")
    p.add_argument("-o", dest="output", default="a.img", help="output image (default a.img)")
    p.add_argument("--entry", default="VexaMain", help="entry routine, placed at code offset 0")
    p.add_argument("--resource", action="append", default=[], metavar="TYPE:ID:FILE",
                   help="add a resource: four-character type (or 0x number), 16-bit id, file")
    group = p.add_mutually_exclusive_group()
    group.add_argument("--options-text", help="option text stored in the image")
    group.add_argument("--options-file", help="file whose bytes are the option text")
    p.add_argument("--options-encoding", type=parse_encoding, default=vi.ENC_UTF8, metavar="CODE",
                   help="text encoding code of the options (default 0x08000100, UTF-8)")
    p.add_argument("--no-symbols", action="store_true", help="leave the symbol table out")
    p.add_argument("--map", metavar="FILE", help="write a listing of sections, symbols and imports")
    return p


def main(argv=None):
    args = build_parser().parse_args(argv)

    def work():
        resources = [parse_resource(r) for r in args.resource]
        seen = set()
        for rtype, rid, _ in resources:
            if (rtype, rid) in seen:
                raise LinkError("resource %s %d is given twice" % (vi.fourcc_text(rtype), rid))
            seen.add((rtype, rid))
        options = None
        if args.options_text is not None:
            options = encode_option_text(args.options_text, args.options_encoding)
        elif args.options_file is not None:
            try:
                with open(args.options_file, "rb") as f:
                    options = f.read()
            except OSError as e:
                raise LinkError("cannot read %s: %s" % (args.options_file, e.strerror or e)) from None

        linker = Linker(entry=args.entry)
        for path in args.objects:
            linker.add_input(path)
        container = linker.link(symbols=not args.no_symbols)
        container.resources = vi.encode_resources(resources)
        if options is not None:
            container.options = vi.encode_options(options, args.options_encoding)
        blob = vi.join(container)
        if args.map:
            vi.write_atomic(args.map, linker.map_text(linker.code, linker.data).encode("utf-8"))
        vi.write_atomic(args.output, blob)

    return vi.run_tool(PROG, work, LinkError)


if __name__ == "__main__":
    sys.exit(main())
