#!/usr/bin/env python3
"""The echo server example against clients on the host: compiles
examples/echoserver/echoserver.vxb with vexac, starts it under Wine on a
free port of 127.0.0.1 and talks to it.

  quit:  one client; "hello" comes back, then "quit" sent in two pieces
         comes back and the server ends by itself.
  limit: the server started for 2 connections; two clients in turn send a
         line, read it back and hang up, and the server ends.
  single: the server started for one client at a time (a ServerSocket's
         default): a second client while the first is served is accepted
         and closed at once; once the first has gone, the next is served.

Each run's standard output, exit code and live report are checked."""
import argparse
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(HERE, '..'))
import run_lang  # noqa: E402
import live_report  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def connect(port, server, deadline=60):
    """A connection to the server once it listens (Wine takes a moment)."""
    end = time.monotonic() + deadline
    while True:
        if server.poll() is not None:
            raise AssertionError('the server ended before accepting: exit code %d' % server.returncode)
        try:
            return socket.create_connection(('127.0.0.1', port), timeout=30)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.2)


def receive(conn, expected):
    got = b''
    while len(got) < len(expected):
        piece = conn.recv(4096)
        if not piece:
            break
        got += piece
    if got != expected:
        raise AssertionError('echo %r, expected %r' % (got, expected))


def receive_rest(conn, got, expected):
    while len(got) < len(expected):
        piece = conn.recv(4096)
        if not piece:
            break
        got += piece
    if got != expected:
        raise AssertionError('echo %r, expected %r' % (got, expected))


def quit_scenario(port, server):
    with connect(port, server) as c:
        c.sendall(b'hello\n')
        receive(c, b'hello\n')
        c.sendall(b'qu')
        time.sleep(0.3)
        c.sendall(b'it\r\n')
        receive(c, b'quit\r\n')
    return 'listening on 127.0.0.1 port %d, serving 16 client(s) at a time\nquit asked\n' % port


def limit_scenario(port, server):
    for n in (1, 2):
        with connect(port, server) as c:
            line = b'ping %d \xc3\xa9\r\n' % n
            c.sendall(line)
            receive(c, line)
    return 'listening on 127.0.0.1 port %d, serving 16 client(s) at a time\n2 connections ended\n' % port


def single_scenario(port, server):
    with connect(port, server) as first:
        first.sendall(b'first\n')
        receive(first, b'first\n')
        with connect(port, server) as second:
            second.settimeout(30)
            try:
                got = second.recv(4096)
            except ConnectionResetError:
                got = b''
            if got != b'':
                raise AssertionError('the second client was served: %r' % got)
        first.sendall(b'still here\n')
        receive(first, b'still here\n')
    # Served once the server has seen the first one go (it may take a pass
    # or two: until then the next client is turned away too).
    for attempt in range(50):
        with connect(port, server) as third:
            third.sendall(b'third\n')
            try:
                got = third.recv(4096)
            except ConnectionResetError:
                got = b''
            if got:
                receive_rest(third, got, b'third\n')
                break
        time.sleep(0.2)
    else:
        raise AssertionError('no client served after the first one left')
    return ('listening on 127.0.0.1 port %d, serving 1 client(s) at a time\n'
            '2 connections ended\n' % port)


SCENARIOS = {'quit': (quit_scenario, []), 'limit': (limit_scenario, ['2']), 'single': (single_scenario, ['2', '1'])}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--scratch', required=True)
    ap.add_argument('--source', default=os.path.join(ROOT, 'examples', 'echoserver', 'echoserver.vxb'))
    ap.add_argument('scenario', choices=sorted(SCENARIOS))
    a = ap.parse_args()
    run_lang.absolute(a)
    run_lang.fresh(a.scratch)
    exe = os.path.join(a.scratch, 'echoserver.exe')
    result = run_lang.vexac(a, a.scratch, a.source, '-o', exe)
    if result.returncode != 0:
        print('vexac failed:\n' + run_lang.text(result.stdout) + run_lang.text(result.stderr))
        return 1
    talk, extra = SCENARIOS[a.scenario]
    port = free_port()
    server = subprocess.Popen([a.wine, exe, str(port)] + extra, cwd=a.scratch, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              env=live_report.environment())
    problems = []
    try:
        expected = talk(port, server)
        out, err = server.communicate(timeout=60)
    except Exception as e:  # noqa: BLE001 - reported with whatever the server said
        server.kill()
        out, err = server.communicate()
        print('%s: %s' % (type(e).__name__, e))
        print('standard output:\n' + run_lang.text(out) + 'standard error:\n' + run_lang.text(err))
        return 1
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
