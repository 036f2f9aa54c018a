#!/usr/bin/env python3
"""Clients on the host against a server program in the language: compiles
line_server.vxb with vexac, starts it under Wine on a free port of
127.0.0.1 and plays one scenario against it.

  burst:      three clients connect and reset before the server can take
              them, then 40 clients connect at once (MaximumSocketsConnected
              50, MinimumSocketsAvailable left at 1): the server keeps
              listening and every one of the 40 gets its line back.
  half_close: a client sends "reply 8388608" and shuts down its sending
              side; it still receives all 8 MB before the server hangs up.
  slow_handler: a client sends "work" and then 200 lines in quick pieces
              while the handler works on "work": the lines come back after
              it, in order (the handler is not entered again for them).

Each scenario ends with a "quit" client; the server's standard output,
exit code and live report are checked."""
import argparse
import os
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
import run_lang  # noqa: E402
import live_report  # noqa: E402

PATTERN = b'0123456789abcdef'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_listening(server):
    line = server.stdout.readline()
    if line.strip() != b'listening True':
        raise AssertionError('the server did not listen: %r' % line)


def receive(conn, count):
    got = b''
    while len(got) < count:
        piece = conn.recv(1 << 20)
        if not piece:
            break
        got += piece
    return got


def ask(port, line):
    with socket.create_connection(('127.0.0.1', port), timeout=60) as c:
        c.sendall(line)
        got = receive(c, len(line))
    if got != line:
        raise AssertionError('%r came back as %r' % (line, got))


def burst(port):
    for _ in range(3):
        c = socket.create_connection(('127.0.0.1', port), timeout=60)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        c.close()
    time.sleep(0.5)
    start = threading.Barrier(40)
    failures = []

    def client(i):
        start.wait()
        try:
            ask(port, b'client %d\n' % i)
        except Exception as e:  # noqa: BLE001 - collected and reported
            failures.append('client %d: %s: %s' % (i, type(e).__name__, e))

    threads = [threading.Thread(target=client, args=(i,)) for i in range(40)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise AssertionError('%d of 40 clients failed, first: %s' % (len(failures), failures[0]))
    return 41


def half_close(port):
    size = 8388608
    with socket.create_connection(('127.0.0.1', port), timeout=60) as c:
        c.sendall(b'reply %d\n' % size)
        c.shutdown(socket.SHUT_WR)
        got = receive(c, size + 1)
    expected = (PATTERN * (size // len(PATTERN)))[:size]
    if got != expected:
        raise AssertionError('received %d bytes of the %d, intact %s' % (len(got), size, got == expected[:len(got)]))
    return 2


def slow_handler(port):
    lines = [b'work\n'] + [b'line %03d\n' % i for i in range(200)]
    expected = b''.join(lines)
    with socket.create_connection(('127.0.0.1', port), timeout=60) as c:
        got = []
        reader = threading.Thread(target=lambda: got.append(receive(c, len(expected))))
        reader.start()
        c.sendall(lines[0])
        for line in lines[1:]:
            c.sendall(line)
            time.sleep(0.002)
        reader.join(120)
    if not got or got[0] != expected:
        back = got[0] if got else b''
        raise AssertionError('%d of %d bytes back, in order %s, first line %r'
                             % (len(back), len(expected), back == expected, back.split(b'\n')[0]))
    return len(lines) + 1


SCENARIOS = {'burst': (burst, 50), 'half_close': (half_close, 4), 'slow_handler': (slow_handler, 4)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--scratch', required=True)
    ap.add_argument('scenario', choices=sorted(SCENARIOS))
    a = ap.parse_args()
    run_lang.absolute(a)
    run_lang.fresh(a.scratch)
    exe = os.path.join(a.scratch, 'line_server.exe')
    result = run_lang.vexac(a, a.scratch, os.path.join(HERE, 'line_server.vxb'), '-o', exe)
    if result.returncode != 0:
        print('vexac failed:\n' + run_lang.text(result.stdout) + run_lang.text(result.stderr))
        return 1
    play, most = SCENARIOS[a.scenario]
    port = free_port()
    server = subprocess.Popen([a.wine, exe, str(port), str(most)], cwd=a.scratch, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=live_report.environment())
    problems = []
    try:
        wait_listening(server)
        answered = play(port)
        ask(port, b'quit\n')
        out, err = server.communicate(timeout=60)
    except Exception as e:  # noqa: BLE001 - reported with whatever the server said
        server.kill()
        out, err = server.communicate()
        print('%s: %s' % (type(e).__name__, e))
        print('standard output:\n' + run_lang.text(out) + 'standard error:\n' + run_lang.text(err))
        return 1
    expected = 'answered %d line(s), still listening True\n' % answered
    run_lang.compare('standard output', expected, run_lang.text(out), problems)
    if server.returncode != 0:
        problems.append('exit code %d, expected 0' % server.returncode)
    problems += live_report.problems(run_lang.text(err))
    for p in problems:
        print(p)
    if problems:
        print('standard error:\n' + run_lang.text(err))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
