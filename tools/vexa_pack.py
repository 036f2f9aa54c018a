#!/usr/bin/env python3
"""vexa-pack: turns a Vexa image container into the forms the runtime loads.

  appended  a copy of the runtime with "112358" and the container appended,
            its PICKLE/101 locator resource patched to find them
  loose     the six segment files the runtime reads from its current folder
  rc        a resource script line embedding the container as LOADER/1
  info      what an image, or a packed runtime, holds
"""

import argparse
import os
import stat
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vexa_image as vi  # noqa: E402

PROG = "vexa-pack"

LOCATOR_TYPE = "PICKLE"
LOCATOR_ID = 101
LOCATOR_SIZE = 8
UNPATCHED_PREFIX = b"PICK"  # what the runtime is built with

RESOURCE_DIRECTORY_INDEX = 2

LOOSE_FILES = (("import.dat", "imports"), ("code.dat", "code"), ("data.dat", "data"),
               ("rsrc.dat", "resources"), ("options.dat", "options"), ("symbols.dat", "symbols"))


class PackError(Exception):
    pass


class PeFile:
    """Just enough of a PE image to find a resource's bytes in the file."""

    def __init__(self, name, blob):
        self.name = name
        self.blob = blob
        if blob[:2] != b"MZ" or len(blob) < 0x40:
            raise PackError("%s is not a Windows executable (no MZ header)" % name)
        (pe,) = self._u("<I", 0x3C)
        if blob[pe:pe + 4] != b"PE\0\0":
            raise PackError("%s is not a PE executable (no PE signature)" % name)
        _, nsec, _, _, _, opt_size, _ = self._u("<HHIIIHH", pe + 4)
        opt = pe + 24
        (magic,) = self._u("<H", opt)
        if magic == 0x10B:
            count_at, dirs_at = opt + 92, opt + 96
        elif magic == 0x20B:
            count_at, dirs_at = opt + 108, opt + 112
        else:
            raise PackError("%s has an unknown optional header (magic 0x%x)" % (name, magic))
        (ndirs,) = self._u("<I", count_at)
        if ndirs > RESOURCE_DIRECTORY_INDEX:
            self.resource_rva, self.resource_size = self._u("<II", dirs_at + 8 * RESOURCE_DIRECTORY_INDEX)
        else:
            self.resource_rva = self.resource_size = 0
        self.sections = []
        for i in range(nsec):
            _, vsize, va, rawsize, rawptr = self._u("<8sIIII", opt + opt_size + 40 * i)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def _u(self, fmt, offset):
        if offset < 0 or offset + struct.calcsize(fmt) > len(self.blob):
            raise PackError("%s is truncated or corrupt (reading at byte %d)" % (self.name, offset))
        return struct.unpack_from(fmt, self.blob, offset)

    def file_offset(self, rva, length):
        for va, vsize, rawptr, rawsize in self.sections:
            if va <= rva and rva + length <= va + vsize:
                if rva - va + length > rawsize:
                    break  # lies in the zero-filled tail: not in the file
                return rawptr + rva - va
        raise PackError("%s: RVA 0x%x (%d bytes) is not backed by any section's file data"
                        % (self.name, rva, length))

    def _entries(self, root, offset):
        if offset >= self.resource_size:
            raise PackError("%s: resource directory points outside itself" % self.name)
        named, ids = self._u("<HH", root + offset + 12)
        for i in range(named + ids):
            name, target = self._u("<II", root + offset + 16 + 8 * i)
            yield name, target

    def _entry_name(self, root, name):
        if not name & 0x80000000:
            return name
        at = root + (name & 0x7FFFFFFF)
        (length,) = self._u("<H", at)
        if at + 2 + 2 * length > len(self.blob):
            raise PackError("%s: resource name runs past the file" % self.name)
        return self.blob[at + 2:at + 2 + 2 * length].decode("utf-16-le", "replace")

    def find_resource(self, rtype, rid):
        """File offset and size of every language version of a resource."""
        if not self.resource_rva:
            return []
        root = self.file_offset(self.resource_rva, 16)

        def subdirectory(offset, wanted):
            for name, target in self._entries(root, offset):
                found = self._entry_name(root, name)
                same = (found.upper() == wanted.upper() if isinstance(wanted, str) and isinstance(found, str)
                        else found == wanted)
                if same and target & 0x80000000:
                    return target & 0x7FFFFFFF
            return None

        by_type = subdirectory(0, rtype)
        by_id = None if by_type is None else subdirectory(by_type, rid)
        if by_id is None:
            return []
        found = []
        for _, target in self._entries(root, by_id):
            if target & 0x80000000:
                continue  # a language level never nests further
            rva, size = self._u("<II", root + target)
            found.append((self.file_offset(rva, size), size))
        return found


def locators(name, blob):
    return PeFile(name, blob).find_resource(LOCATOR_TYPE, LOCATOR_ID)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise PackError("cannot read %s: %s" % (path, e.strerror or e)) from None


def read_container(path):
    blob = read(path)
    try:
        vi.split(blob)
    except vi.ImageError as e:
        raise PackError("%s is not a Vexa image: %s" % (path, e)) from None
    return blob


def bare_runtime(runtime, where):
    """The runtime without an image it may already carry, so packing a
    packed executable replaces the image instead of stacking another."""
    offset, length = struct.unpack_from("<II", runtime, where)
    if runtime[where:where + 4] == UNPATCHED_PREFIX:
        return runtime
    if runtime[offset:offset + len(vi.MARKER)] == vi.MARKER and \
            offset + len(vi.MARKER) + length == len(runtime):
        return runtime[:offset]
    return runtime


def pack_appended(runtime_path, image_path, output):
    image = read_container(image_path)
    runtime = read(runtime_path)
    found = locators(runtime_path, runtime)
    if not found:
        raise PackError("%s has no %s resource %d to locate the image with"
                        % (runtime_path, LOCATOR_TYPE, LOCATOR_ID))
    for offset, size in found:
        if size != LOCATOR_SIZE:
            raise PackError("%s: the %s resource %d is %d bytes, not %d"
                            % (runtime_path, LOCATOR_TYPE, LOCATOR_ID, size, LOCATOR_SIZE))
    runtime = bare_runtime(runtime, found[0][0])
    start = len(runtime)
    out = bytearray(runtime)
    out += vi.MARKER + image
    for offset, _ in found:
        struct.pack_into("<II", out, offset, start, len(image))
    mode = stat.S_IMODE(os.stat(runtime_path).st_mode) | 0o100
    vi.write_atomic(output, bytes(out), mode=mode)


def pack_loose(image_path, folder):
    container = vi.split(read_container(image_path))
    os.makedirs(folder, exist_ok=True)
    for filename, segment in LOOSE_FILES:
        path = os.path.join(folder, filename)
        data = container.segment(segment)
        if data:
            vi.write_atomic(path, data)
        elif os.path.lexists(path):
            # An empty file would still be read as a present segment.
            os.unlink(path)


def pack_rc(image_path, output):
    read_container(image_path)
    path = os.path.abspath(image_path).replace("\\", "/")
    if '"' in path:
        raise PackError("image path %s contains a quote, which a resource script cannot hold" % path)
    vi.write_atomic(output, ('1 LOADER "%s"\n' % path).encode("utf-8"))


def info(path):
    blob = read(path)
    lines = []
    if blob[:2] == b"MZ":
        found = locators(path, blob)
        if not found:
            return "%s: executable without a %s resource %d" % (path, LOCATOR_TYPE, LOCATOR_ID)
        offset_at, size = found[0]
        if size != LOCATOR_SIZE:
            return "%s: locator resource is %d bytes, not %d" % (path, size, LOCATOR_SIZE)
        if blob[offset_at:offset_at + 4] == UNPATCHED_PREFIX:
            return "%s: locator not patched (file offset 0x%x); no appended image" % (path, offset_at)
        offset, length = struct.unpack_from("<II", blob, offset_at)
        marker = blob[offset:offset + len(vi.MARKER)] == vi.MARKER
        lines.append("locator: offset %d (0x%x) length %d (resource at file offset 0x%x)"
                     % (offset, offset, length, offset_at))
        lines.append("marker: %s" % ("found" if marker else "NOT found at the offset"))
        if not marker:
            return "\n".join(lines)
        start = offset + len(vi.MARKER)
        try:
            container = vi.split(blob[start:start + length])
        except vi.ImageError as e:
            lines.append("image: corrupt: %s" % e)
            return "\n".join(lines)
    else:
        try:
            container = vi.split(blob)
        except vi.ImageError as e:
            raise PackError("%s is neither an executable nor a Vexa image: %s" % (path, e)) from None
    lines.append(vi.describe(container))
    return "\n".join(lines)


def build_parser():
    p = argparse.ArgumentParser(prog=PROG, description="Pack a Vexa image into a runnable form.")
    sub = p.add_subparsers(dest="command", required=True)
    a = sub.add_parser("appended", help="append the image to a copy of the runtime")
    a.add_argument("--runtime", required=True, help="the runtime executable (vexa.exe)")
    a.add_argument("--image", required=True)
    a.add_argument("-o", dest="output", required=True)
    lo = sub.add_parser("loose", help="write the segment files the runtime reads from its folder")
    lo.add_argument("--image", required=True)
    lo.add_argument("--dir", required=True)
    rc = sub.add_parser("rc", help="write a resource script embedding the image as LOADER 1")
    rc.add_argument("--image", required=True)
    rc.add_argument("-o", dest="output", required=True)
    i = sub.add_parser("info", help="describe an image or a packed executable")
    i.add_argument("file")
    return p


def main(argv=None):
    args = build_parser().parse_args(argv)

    def work():
        if args.command == "appended":
            pack_appended(args.runtime, args.image, args.output)
        elif args.command == "loose":
            pack_loose(args.image, args.dir)
        elif args.command == "rc":
            pack_rc(args.image, args.output)
        else:
            print(info(args.file))

    return vi.run_tool(PROG, work, PackError)


if __name__ == "__main__":
    sys.exit(main())
