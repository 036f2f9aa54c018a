#!/usr/bin/env python3
"""Writes virtual volume files byte by byte, from the volume format's tables
alone (docs: src/files/volume_format.md), for the runtime to open.

  make_volumes.py FOLDER     writes every case below into FOLDER

Nothing here uses the runtime: the bytes come from the layout tables, so a
volume the runtime cannot read, or reads differently, shows a difference
between the two readings of the format.

Every volume holds the same small tree:

  root (file 2)
    hello.txt  (file 5)  one line
    Docs\\      (file 3)
      notes.txt (file 4) forty lines, over a chain of three blocks of
                         different lengths, with a free block and another
                         file's block in between
      Inner\\   (file 6) empty

Versions: 1 (container doubles little-endian), 2 (big-endian, no saved
block map), 3 (as made today); values of the item layer are little-endian
below version 3.  The
damaged cases start from version 3.
"""
import math
import os
import struct
import sys

BLOCK_HEADER = 28
ITEM_HEADER = 256

NOTES = b''.join(b'line %02d of the notes\r\n' % i for i in range(1, 41))
HELLO = b'hello from an older volume\r\n'


class Layout:
    """The blocks of one volume in file order, each {file, index, length,
    payload}; positions and next pointers are worked out when written."""

    def __init__(self, version):
        self.version = version
        self.blocks = []

    def add(self, file_id, index, length, payload=b''):
        assert length >= 36 and len(payload) <= length - 32
        self.blocks.append({'file': file_id, 'index': index, 'length': length, 'payload': payload})

    def dbl(self, value):
        # Container doubles: little-endian only in version 1.
        return struct.pack('<d' if self.version == 1 else '>d', value)

    def positions(self):
        at, out = 8, []
        for b in self.blocks:
            out.append(at)
            at += b['length']
        return out

    def build(self, saved_map=True, next_file_id=7):
        pos = self.positions()
        # Next pointers: each block of a file to the block with the next index.
        where = {(b['file'], b['index']): p for b, p in zip(self.blocks, pos) if b['file']}
        map_bytes = b''
        if saved_map:
            entries = b''.join(struct.pack('>III', p, b['file'], b['index']) for b, p in zip(self.blocks, pos))
            map_bytes = b'BMap' + struct.pack('>I', len(self.blocks)) + entries
        book = struct.pack('>II', next_file_id, len(map_bytes)) + map_bytes
        assert self.blocks[0]['file'] == 1 and len(book) <= self.blocks[0]['length'] - 32
        self.blocks[0]['payload'] = book
        out = bytearray(b'VFSv' + struct.pack('>I', self.version))
        for b, p in zip(self.blocks, pos):
            nxt = where.get((b['file'], b['index'] + 1), 0) if b['file'] else 0
            block = bytearray(b['length'])
            block[0:BLOCK_HEADER] = (b'BlkS' + struct.pack('>II', b['file'], b['index'])
                                     + self.dbl(b['length']) + self.dbl(nxt))
            block[BLOCK_HEADER:BLOCK_HEADER + len(b['payload'])] = b['payload']
            block[-4:] = b'BlkE'
            assert len(out) == p
            out += block
        return bytes(out), pos


def item_header(version, folder, parent, name, length=0):
    """The 256-byte item header, values in the volume's value order."""
    big = version >= 3
    u32 = '>I' if big else '<I'
    d = '>d' if big else '<d'
    h = bytearray(ITEM_HEADER)
    h[0:8] = struct.pack(d, 4.0 if folder else float(length))
    # "fold" as a 32-bit value in the value order; version 2 volumes here
    # carry it as its four characters instead, as a four-character code
    # may have been written.
    h[8:12] = (b'fold' if version == 2 else struct.pack(u32, 0x666F6C64)) if folder else bytes(4)
    h[12:16] = struct.pack(u32, parent)
    h[16:24] = struct.pack(d, 3.0e9)  # 1999-01-24, seconds since 1904
    h[24:32] = struct.pack(d, 3.0e9 + 60)
    raw = name.encode('utf-8')
    h[32:32 + len(raw)] = raw
    return bytes(h)


def folder_body(version, ids):
    u32 = '>I' if version >= 3 else '<I'
    return struct.pack(u32, len(ids)) + b''.join(struct.pack(u32, i) for i in ids)


def split(data, lengths):
    """`data` cut into the payloads of blocks of these lengths."""
    out, at = [], 0
    for n in lengths:
        out.append(data[at:at + n - 32])
        at += n - 32
    assert at >= len(data), 'chain too short'
    return out


def tree(version, parents=None, inner=()):
    """The layout of the common tree; `parents` overrides parent ids,
    `inner` lists the ids Inner holds."""
    parents = {2: 0, 3: 2, 4: 3, 5: 2, 6: 3, **(parents or {})}
    lay = Layout(version)
    lay.add(1, 0, 160 if version != 2 else 48)
    root = item_header(version, True, parents[2], '') + folder_body(version, [5, 3])
    lay.add(2, 0, 300, root)
    hello = item_header(version, False, parents[5], 'hello.txt', len(HELLO)) + HELLO
    lay.add(5, 0, 320, hello)
    docs = item_header(version, True, parents[3], 'Docs') + folder_body(version, [4, 6])
    lay.add(3, 0, 300, docs)
    notes = item_header(version, False, parents[4], 'notes.txt', len(NOTES)) + NOTES
    a, b, c = split(notes, [400, 512, 700])
    lay.add(4, 0, 400, a)
    lay.add(0, 9, 256)  # a free block, left by a deleted file
    lay.add(4, 1, 512, b)
    lay.add(6, 0, 300, item_header(version, True, parents[6], 'Inner') + folder_body(version, list(inner)))
    lay.add(4, 2, 700, c)
    return lay


def put_double(data, at, value, big=True):
    data[at:at + 8] = struct.pack('>d' if big else '<d', value)


def cases():
    """{file name: (bytes, opens)}"""
    out = {}
    v1, _ = tree(1).build(saved_map=True)
    v2, _ = tree(2).build(saved_map=False)  # no saved map: found by scanning
    v3, pos = tree(3).build(saved_map=True)
    out['v1.vol'] = v1
    out['v2.vol'] = v2
    out['v3.vol'] = v3
    # notes.txt's blocks are the 5th, 7th and 9th of the layout.
    notes0, notes1, notes2 = pos[4], pos[6], pos[8]

    out['truncated.vol'] = v3[:notes1 + 300]
    d = bytearray(v3)
    put_double(d, notes1 + 20, notes1)  # the second block names itself as next
    out['looping.vol'] = bytes(d)
    d = bytearray(v3)
    put_double(d, notes0 + 20, notes1 + 100)  # next points into a block's middle
    out['midblock.vol'] = bytes(d)
    d = bytearray(v3)
    put_double(d, notes2 + 12, 0.0)  # the last block's length is 0
    out['zerolength.vol'] = bytes(d)
    d = bytearray(v3)
    put_double(d, notes2 + 12, math.nan)
    out['nanlength.vol'] = bytes(d)
    d = bytearray(v3)
    d[notes1 + 4:notes1 + 8] = struct.pack('>I', 5)  # the chain runs into hello.txt's file
    out['otherfile.vol'] = bytes(d)

    # The folders Docs and Inner name each other as parent.
    looped, _ = tree(3, parents={3: 6}).build(saved_map=True)
    out['parentloop.vol'] = looped
    # Inner lists itself among its own items.
    out['selflist.vol'] = tree(3, inner=[6]).build(saved_map=True)[0]

    # Refused: no saved map and a garbled root header; an unknown version.
    d = bytearray(tree(3).build(saved_map=False)[0])
    root = pos[1] + BLOCK_HEADER
    d[root + 8:root + 12] = b'junk'
    out['badroot.vol'] = bytes(d)
    d = bytearray(v3)
    d[7] = 4
    out['version4.vol'] = bytes(d)
    return out


REFUSED = ('badroot.vol', 'version4.vol')


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, data in cases().items():
        with open(os.path.join(argv[1], name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
