#!/usr/bin/env python3
"""Idle clients for bench_sockets' scale case, in a process of their own.

    sockets_scale_clients.py PORT COUNT

Opens COUNT connections to 127.0.0.1:PORT and holds them, sending nothing,
until the server closes one of them (or 10 minutes pass).  Under Wine the
process and the wineserver may each hold 20,000 descriptors, and a
connection with both ends in one Wine process costs two in each: with the
clients here the server's process holds 10,000 connections.
"""
import resource
import selectors
import socket
import sys
import time


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(count + 64, hard), hard))
    held = []
    deadline = time.monotonic() + 600
    for _ in range(count):
        # A blocking connect waits while the server's backlog is full.
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.setblocking(False)
        held.append(s)
    selector = selectors.DefaultSelector()
    for s in held:
        selector.register(s, selectors.EVENT_READ)
    while time.monotonic() < deadline:
        if selector.select(timeout=1):
            break  # the server hung up: the run is over
    for s in held:
        s.close()


if __name__ == "__main__":
    try:
        main()
    except OSError as error:
        print("sockets_scale_clients:", error, file=sys.stderr)
        sys.exit(1)
