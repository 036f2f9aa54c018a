#!/usr/bin/env python3
"""Runs the packed serial image against a real COM device under Wine.

socat pairs two pseudo-terminals; one is linked as COM7 in the prefix's
dosdevices, the other is opened here, raw, to read what the image wrote
and to write what it should receive.  Each case makes a fresh pair and
tears it down; every wait is bounded.

Usage: run_serial_case.py --wine WINE_RUN --prefix WINEPREFIX --image-exe PACKED.exe [--show]
"""
import argparse
import os
import queue
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))
import live_report  # noqa: E402

PORT = 7  # COM7: no other test uses it
MISSING_PORT = 98  # neither linked nor a /dev/ttyS97 behind it


class PtyPair:
    """socat's two pseudo-terminals: `device` for Wine, `peer` for the script."""

    def __init__(self, prefix):
        self.link = os.path.join(prefix, 'dosdevices', 'com%d' % PORT)
        self.folder = tempfile.mkdtemp(prefix='vexa-serial-')
        self.socat = None
        self.peer = None

    def __enter__(self):
        if shutil.which('socat') is None:
            raise RuntimeError('socat is missing (scripts/setup.sh installs it)')
        device, peer = (os.path.join(self.folder, n) for n in ('device', 'peer'))
        self.socat = subprocess.Popen(
            ['socat', 'pty,raw,echo=0,link=' + device, 'pty,raw,echo=0,link=' + peer],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not (os.path.exists(device) and os.path.exists(peer)):
            if time.time() > deadline or self.socat.poll() is not None:
                raise RuntimeError('socat made no pseudo-terminal pair')
            time.sleep(0.05)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.path.realpath(device), self.link)
        self.peer = os.open(peer, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.peer)
        return self

    def hang_up(self):
        """The other end goes: socat ends and both masters close."""
        if self.peer is not None:
            os.close(self.peer)
            self.peer = None
        if self.socat and self.socat.poll() is None:
            self.socat.terminate()
            try:
                self.socat.wait(5)
            except subprocess.TimeoutExpired:
                self.socat.kill()
                self.socat.wait(5)

    def __exit__(self, *exc):
        self.hang_up()
        if os.path.lexists(self.link):
            os.unlink(self.link)
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, data):
        view = memoryview(data)
        deadline = time.time() + 10
        while view:
            if time.time() > deadline:
                raise RuntimeError('the peer end takes no more bytes')
            _, ready, _ = select.select([], [self.peer], [], 0.5)
            if ready:
                view = view[os.write(self.peer, view):]

    def read(self, count, seconds=10):
        """Up to `count` bytes, or what came within `seconds`."""
        got = bytearray()
        deadline = time.time() + seconds
        while len(got) < count and time.time() < deadline:
            ready, _, _ = select.select([self.peer], [], [], 0.2)
            if ready:
                try:
                    got += os.read(self.peer, min(65536, count - len(got)))
                except BlockingIOError:
                    pass
        return bytes(got)


class Image:
    """The packed image running one case; its output lines arrive as they are written."""

    def __init__(self, wine, exe, case, port):
        self.lines = queue.Queue()
        self.all = []
        self.proc = subprocess.Popen([wine, exe, case, str(port)], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=live_report.environment())
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for raw in self.proc.stdout:
            line = raw.decode('utf-8', 'replace').rstrip('\r\n')
            self.all.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, start, seconds=30):
        deadline = time.time() + seconds
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                line = None
            if line is None or line.startswith(start):
                return line
            if time.time() > deadline:
                return None

    def finish(self, seconds=40):
        try:
            self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)
            return None
        time.sleep(0.1)
        return self.all


def run(args, case, drive=None, port=PORT, pair=None):
    image = Image(args.wine, args.image_exe, case, port)
    notes = drive(image, pair) if drive else []
    lines = image.finish()
    if lines is None:
        return None, ['%s: did not finish in time' % case]
    # The exit report shares the stream with the output; it is checked apart.
    report = [line for line in lines if line.startswith('live ')]
    lines = [line for line in lines if not line.startswith('live ')]
    notes = (notes or []) + ['%s: %s' % (case, p) for p in live_report.problems('\n'.join(report))]
    if args.show:
        print('--- %s\n%s' % (case, '\n'.join(lines)))
    return lines, notes or []


def drive_exchange(image, pair):
    notes = []
    if image.wait_for('sent:') is None:
        return ['exchange: the image never sent']
    got = pair.read(len(b'hello from vexa\r\n'))
    if got != b'hello from vexa\r\n':
        notes.append('exchange: the peer read %r' % got)
    pair.write(b'ping 123')
    return notes


def drive_big(image, pair):
    size = 1 << 20
    want = bytes((i * 7 + i // 253) & 0xFF for i in range(size))
    got = pair.read(size, seconds=60)
    if got != want:
        first = next((i for i in range(min(len(got), size)) if got[i] != want[i]), len(got))
        return ['big: the peer read %d bytes, first difference at %d' % (len(got), first)]
    return []


def drive_hangup(image, pair):
    if image.wait_for('reading') is None:
        return ['hangup: the image never started reading']
    pair.write(b'before')
    time.sleep(0.5)
    pair.hang_up()
    return []


EXPECTED = {
    'missing': [
        'fresh: BytesAvailable 0, Read(5) (nil), EOF 1, ReadError 0',
        'Error event: LastErrorCode 100',
        'Open: 0, errors 1, LastErrorCode 100, ReadError 1, open ports 0',
        'Error event: LastErrorCode 100',
        'Write on a closed port: errors 2, LastErrorCode 100, BytesLeftToSend 0',
        'Poll, Flush, XmitWait and the breaks on a closed port: errors 2',
        'Reset with 5 bits and 2 stop bits: UnsupportedFormatException '
        '"Illegal combination of properties.  You cannot have 5 bits with 2 stop bits."',
        'done',
    ],
    'exchange': [
        'Open: 1, open ports 1, LastErrorCode 0',
        'debugger: port 0 is the object yes, port 1 nil',
    ] + ['Baud %d: LastErrorCode 0' % b for b in list(range(16)) + [20, 31250]] + [
        'sent: BytesLeftToSend 0, errors 0',
        'received 8 bytes; DataAvailable raised: yes',
        'LookAhead twice: "ping 123" "ping 123"',
        'Read(4): "ping"',
        'ReadAll: " 123", then BytesAvailable 0',
        'Read with nothing there: (nil)',
        'Open on the open port: 1, open ports 1',
        'a second object on the same port: consistent',
        'closed: EOF 1, open ports 0',
        'reopened: 1',
        'released while open: open ports 0',
        'done',
    ],
    'framing': [
        'Open with 5 bits and 2 stop bits: UnsupportedFormatException '
        '"Illegal combination of properties.  You cannot have 5 bits with 2 stop bits."',
        'open ports 0',
        'Open with 6 bits and 1.5 stop bits: UnsupportedFormatException '
        '"Illegal combination of properties.  You cannot have 6 bits with 1.5 stop bits."',
        'Open with 5 bits and 1.5 stop bits: no exception, result 1',
        'Reset on the open port with 5 bits and 2 stop bits: UnsupportedFormatException '
        '"Illegal combination of properties.  You cannot have 5 bits with 2 stop bits."',
        'the refused Reset left the port open: 1',
        'Reset with 8 bits, 2 stop bits, XON and CTS: no exception, result -1',
        'errors 0, LastErrorCode 0',
        'done',
    ],
    # GetCommModemStatus fails on a pseudo-terminal (50, not supported):
    # the watch reports that once and ends, and the port stays open.
    'lines': [
        'Open: 1',
        'DataTerminalReady 1, RequestToSend 1',
        'cleared: DataTerminalReady 0, RequestToSend 0',
        'ClearToSend 0',
        'Error event: LastErrorCode 50',
        'after five passes watching: errors 1, LineStateChanged 0, still open 1',
        'done',
    ],
    'big': [
        'Open: 1',
        'after Write: some left to send yes',
        'flushed: BytesLeftToSend 0, errors 0',
        'done',
    ],
}

# Which error a read on a hung-up pseudo-terminal gives is Wine's affair;
# what counts is that the port reports it and the program goes on.
ENDINGS = {
    'hangup': ['after the other end closed: received 6, errors at most two', 'done'],
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--wine', required=True)
    ap.add_argument('--prefix', required=True)
    ap.add_argument('--image-exe', required=True)
    ap.add_argument('--show', action='store_true')
    args = ap.parse_args()
    failures = []

    def check(case, lines, notes):
        failures.extend(notes)
        if lines is None:
            return
        want = EXPECTED.get(case)
        ending = ENDINGS.get(case)
        if ending is not None and lines[-len(ending):] != ending:
            failures.append('%s: output ends\n  %s\nwanted\n  %s' % (case, '\n  '.join(lines), '\n  '.join(ending)))
        if want is not None and lines != want:
            failures.append('%s: output\n  %s\nwanted\n  %s' % (case, '\n  '.join(lines), '\n  '.join(want)))

    check('missing', *run(args, 'missing', port=MISSING_PORT))
    for case, drive in [('exchange', drive_exchange), ('framing', None), ('lines', None), ('big', drive_big),
                        ('hangup', drive_hangup)]:
        with PtyPair(args.prefix) as pair:
            check(case, *run(args, case, drive, pair=pair))
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
