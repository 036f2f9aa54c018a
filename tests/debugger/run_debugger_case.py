#!/usr/bin/env python3
"""One end-to-end case of the remote debugger.

  session, quit            tools/vexa-debug drives debug_target.exe with
                           <case>.script; its output must hold the lines of
                           <case>.expect (regular expressions, in order)
  lang_program             the same with a program in the language, compiled
                           by vexac --debugger for the case's port
  unreachable              nobody listens: the report and exit code 1
  peer_*                   a misbehaving peer: the program never crashes,
                           it runs on to its normal end once the peer leaves

Each case takes a port nobody uses at the moment (bound and released).
"""
import argparse
import os
import random
import re
import socket
import subprocess
import sys
import time

REPORT = ("Runtime Error 7:Cannot Connect to Debugger\n\nPlease report what caused this error\n"
          "along with the information below.\n\nDebuggerSupport: 0\n"
          "Failure Condition: Could not locate the target IDE for debugging.\n"
          "Since we could not locate the target IDE to start a debug session, this application "
          "will now exit.\n")
NORMAL_END = ["total 111 after 4 calls", "done"]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def program_env(port):
    env = dict(os.environ)
    env["VEXA_DEBUGGER"] = "127.0.0.1:%d" % port
    return env


def normalise(text):
    return text.replace("\r\n", "\n")


def check_in_order(output, patterns):
    at = 0
    lines = output.splitlines()
    for pattern in patterns:
        while at < len(lines) and not re.fullmatch(pattern, lines[at]):
            at += 1
        if at == len(lines):
            return "no line matching %r in order" % pattern
        at += 1
    return None


def run_script(args, case):
    port = free_port()
    script = os.path.join(args.scripts, case + ".script")
    with open(os.path.join(args.scripts, case + ".expect"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    patterns = [line for line in lines if line.strip() and not line.startswith("#")]
    # "# exit N": the tool's exit status (default 0: the program's code, or
    # 1 after a command the script expects to fail).
    wanted_status = 0
    for line in lines:
        if re.fullmatch(r"# exit \d+", line):
            wanted_status = int(line.split()[2])
    if args.source:
        # A program in the language: the tool's address is compiled in.
        made = subprocess.run([sys.executable, args.vexac, "--debugger", "127.0.0.1:%d" % port,
                               "--runtime", args.runtime] + args.source + ["-o", args.exe],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=110)
        if made.returncode != 0:
            return "vexac failed: %s" % made.stdout.decode("utf-8", "replace")
    mapped = ["--map", args.map] if args.map else []
    tool = subprocess.run(
        [sys.executable, args.tool, "--port", str(port), "--image", args.exe] + mapped +
        ["--script", script, "--timeout", "40", "--", args.wine, args.exe],
        env=program_env(port), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=110)
    output = normalise(tool.stdout.decode("utf-8", "replace"))
    print(output)
    print(tool.stderr.decode("utf-8", "replace"), file=sys.stderr)
    problem = check_in_order(output, patterns)
    if problem:
        return problem
    if tool.returncode != wanted_status:
        return "vexa-debug exited with %d, not %d" % (tool.returncode, wanted_status)
    return None


def unreachable(args):
    port = free_port()
    started = time.monotonic()
    run = subprocess.run([args.wine, args.exe], env=program_env(port), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=100)
    took = time.monotonic() - started
    out = normalise(run.stdout.decode("utf-8", "replace"))
    print(out)
    print("exit code %d after %.1f s" % (run.returncode, took))
    if run.returncode != 1:
        return "exit code %d, not 1" % run.returncode
    if out != REPORT + "\n":
        return "the output is not the report alone"
    # The report's text is fixed; where the program looked is told apart.
    err = normalise(run.stderr.decode("utf-8", "replace"))
    print(err, file=sys.stderr)
    if "no debugging tool answered at 127.0.0.1:%d" % port not in err:
        return "standard error does not name the address tried"
    if took < 4.5:
        return "gave up after %.1f s, before the five seconds" % took
    return None


class Peer:
    """A listening socket and the program that connects to it."""

    def __init__(self, args):
        self.port = free_port()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(1)
        self.listener.settimeout(40)
        self.program = subprocess.Popen([args.wine, args.exe], env=program_env(self.port),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.sock, _ = self.listener.accept()
        self.sock.settimeout(20)
        self.received = b""

    def read_until(self, count_lines):
        """Reads until `count_lines` CRs have arrived in all; the lines."""
        while self.received.count(b"\r") < count_lines:
            data = self.sock.recv(65536)
            if not data:
                break
            self.received += data
        return self.received.split(b"\r")

    def ask(self, line):
        """Sends a command; its answer (events on the way are skipped)."""
        self.sock.sendall(line.encode("utf-8") + b"\r")
        while True:
            while b"\r" not in self.received:
                data = self.sock.recv(65536)
                if not data:
                    return None
                self.received += data
            got, self.received = self.received.split(b"\r", 1)
            text = got.decode("utf-8", "replace")
            if text.split(" ")[0] not in ("READY", "STOP", "EXC", "FREED", "BYE", "LOST"):
                return text

    def to_work(self):
        """Past the entry break to the first call of Work, where the module
        variables are set."""
        self.read_until(2)
        self.received = b""
        self.ask("BR Work 1")
        self.ask("RUN")
        while b"STOP breakpoint" not in self.received:
            data = self.sock.recv(65536)
            if not data:
                raise OSError("the connection closed")
            self.received += data
        self.received = self.received.split(b"STOP breakpoint", 1)[1].split(b"\r", 1)[1]
        self.ask("BR Work 0")

    def slot(self, args, name):
        """The data address of a module variable (the map and DDSG)."""
        with open(args.map, encoding="utf-8") as f:
            offset = next(int(m.group(1), 16) for m in (re.match(r"\s+data\s+0x([0-9a-fA-F]+)\s+(\S+)", line)
                                                        for line in f) if m and m.group(2) == name)
        data = int(self.ask("DDSG").split()[3], 16)
        return "0x%08X" % (data + offset)

    def finish(self):
        self.sock.close()
        out, err = self.program.communicate(timeout=60)
        out = normalise(out.decode("utf-8", "replace"))
        print(out)
        print(err.decode("utf-8", "replace"), file=sys.stderr)
        if self.program.returncode != 0:
            return "the program ended with %d" % self.program.returncode
        if out.splitlines() != NORMAL_END:
            return "the program did not run on to its normal end"
        return None


ANSWER = re.compile(rb"(READY|STOP|OK|ERR|VAL[A-Z0-9]+)( .*)?")


def check_answers(lines):
    for line in lines:
        if not line:
            continue
        if not ANSWER.fullmatch(line):
            return "unexpected message %r" % line[:80]
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            return "a message that is not UTF-8: %r" % line[:80]
    return None


def peer_garbage(args):
    peer = Peer(args)
    rng = random.Random(13897)
    sent_lines = 0
    for _ in range(64):
        chunk = bytes(rng.randrange(256) for _ in range(1024))
        sent_lines += chunk.count(b"\r")
        peer.sock.sendall(chunk)
    peer.sock.sendall(b"\rDDSG\r")
    lines = peer.read_until(2 + sent_lines + 2)
    problem = check_answers(lines)
    if not problem and not any(line.startswith(b"VALAD ") for line in lines):
        problem = "no answer to the command after the garbage"
    return problem or peer.finish()


def peer_long_line(args):
    peer = Peer(args)
    peer.sock.sendall(b"DW " + b"7" * (1 << 20) + b"\rDDSG\r")
    lines = peer.read_until(4)
    print(lines)
    if lines[2:4] != [b"ERR line too long", lines[3]] or not lines[3].startswith(b"VALAD "):
        return "the long line was not refused, or the next line not answered"
    return peer.finish()


def peer_half_line(args):
    peer = Peer(args)
    peer.sock.sendall(b"DD")
    time.sleep(0.5)
    peer.sock.sendall(b"SG\rDW 0x1")
    time.sleep(0.3)
    peer.sock.sendall(b"0\r")
    lines = peer.read_until(4)
    print(lines)
    if not lines[2].startswith(b"VALAD ") or lines[3] != b"ERR cannot read 0x00000010":
        return "a line sent in pieces was not put together"
    peer.sock.sendall(b"DMVI 4")  # and the peer leaves halfway through a line
    return peer.finish()


def peer_close_mid_command(args):
    peer = Peer(args)
    peer.sock.sendall(b"BR Work 1\rRUN\r")
    lines = peer.read_until(5)
    print(lines)
    if not lines[4].startswith(b"STOP breakpoint "):
        return "the breakpoint did not stop the program"
    peer.sock.sendall(b"BRLA 12 1\rDMVI")
    return peer.finish()


def peer_slot_kinds(args):
    """Typed slot commands check what the slot holds; text in any encoding
    arrives as UTF-8; a break reached inside a command is not taken."""
    peer = Peer(args)
    peer.to_work()
    problems = []
    kept = peer.slot(args, "kept")
    cases = [
        ("DS " + kept, "ERR the slot holds no string"),
        ("SS %s text" % kept, "ERR the slot holds no string"),
        ("DS " + peer.slot(args, "latin"), "VALS 5 0x00000201 Grüße"),
        ("DS " + peer.slot(args, "dos"), "VALS 5 0x00000410 Grüße"),
        ("DS " + peer.slot(args, "windows"), "VALS 5 0xFFFF04E4 Grüße"),
        ("SW %s 1" % peer.slot(args, "breakOnRelease"), "VAL32 1"),
        ("SLW %s 0" % peer.slot(args, "breaker"), "VALO nil"),
        ("DDSG", None),
    ]
    for command, wanted in cases:
        got = peer.ask(command)
        print(command, "->", got)
        if wanted is not None and got != wanted:
            problems.append("%s answered %r, not %r" % (command, got, wanted))
    got = peer.ask("DV " + kept)
    if not (got or "").startswith("VALV ") or not got.endswith("Dictionary"):
        problems.append("the object in the slot was harmed: %r" % got)
    peer.ask("SW %s 0" % peer.slot(args, "breakOnRelease"))
    return "; ".join(problems) or peer.finish()


def peer_flood(args):
    """A tool that does not read while its answers pile up: the outbox keeps
    its bound, says how many lines it dropped, and the connection lives on."""
    peer = Peer(args)
    peer.to_work()
    slot = peer.slot(args, "longString")
    peer.sock.sendall(("DS %s\r" % slot).encode() * 5000)
    time.sleep(3)
    peer.sock.sendall(b"DDSG\r")
    peer.sock.settimeout(60)
    while b"VALAD " not in peer.received:
        data = peer.sock.recv(1 << 20)
        if not data:
            return "the connection closed"
        peer.received += data
    lines = peer.received.split(b"\r")
    lost = [line for line in lines if line.startswith(b"LOST ")]
    print("%d lines, %r" % (len(lines), lost))
    answers = [line for line in lines if line.startswith(b"VALS ")]
    if not lost or int(lost[0].split()[1]) <= 0:
        return "no LOST line"
    if any(line != answers[0] for line in answers):
        return "an answer was cut"
    if len(answers) + int(lost[0].split()[1]) != 5000:
        return "answers and lost lines do not add up to the commands"
    return peer.finish()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case")
    p.add_argument("--wine", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--map")
    p.add_argument("--source", action="append",
                   help="a source of a program in the language, compiled into --exe for the case (repeatable)")
    p.add_argument("--vexac")
    p.add_argument("--runtime")
    p.add_argument("--tool", required=True)
    p.add_argument("--scripts", required=True)
    args = p.parse_args()
    cases = {"unreachable": unreachable, "peer_garbage": peer_garbage, "peer_long_line": peer_long_line,
             "peer_half_line": peer_half_line, "peer_close_mid_command": peer_close_mid_command,
             "peer_slot_kinds": peer_slot_kinds, "peer_flood": peer_flood}
    if args.case in cases:
        problem = cases[args.case](args)
    else:
        problem = run_script(args, args.case)
    if problem:
        print("FAIL: %s" % problem)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
