#!/usr/bin/env python3
"""`vexa-debug --dap` against an editor that sends what it should not: a
message that is not JSON, one that is not an object, arguments of the wrong
shape, a name with a carriage return in it (which must not reach the
program as a command of its own), a line break in a String value, an
array read a page at a time, a launch whose program never connects. The
adapter answers each, keeps the session and the program's answers in step,
and the program runs on to its end.
"""
import argparse
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import threading


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Adapter:
    def __init__(self, tool, env):
        self.proc = subprocess.Popen([sys.executable, tool, "--dap", "--timeout", "40"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.seq = 0
        self.messages = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                self.messages.put(None)
                return
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
                self.proc.stdout.readline()
                self.messages.put(json.loads(self.proc.stdout.read(length).decode("utf-8")))

    def raw(self, body):
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def next(self, what):
        message = self.messages.get(timeout=60)
        if message is None:
            raise AssertionError("the adapter ended while waiting for %s" % what)
        return message

    def wait_event(self, name):
        while True:
            message = self.next("the %s event" % name)
            if message.get("type") == "event" and message.get("event") == name:
                return message

    def request(self, command, arguments=None, raw_arguments=False):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None or raw_arguments:
            message["arguments"] = arguments
        self.raw(json.dumps(message).encode("utf-8"))
        while True:
            answer = self.next("the answer to %s" % command)
            if answer.get("type") == "response" and answer.get("request_seq") == self.seq:
                return answer
            self.events.append(answer)

    events = []


def expect(cond, what, detail=None):
    if not cond:
        raise AssertionError("%s: %s" % (what, json.dumps(detail)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--source", action="append", required=True)
    p.add_argument("--vexac", required=True)
    p.add_argument("--runtime", required=True)
    p.add_argument("--tool", required=True)
    args = p.parse_args()
    port = free_port()
    made = subprocess.run([sys.executable, args.vexac, "--debugger", "127.0.0.1:%d" % port,
                           "--runtime", args.runtime] + args.source + ["-o", args.exe],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=110)
    if made.returncode != 0:
        print("vexac failed: %s" % made.stdout.decode("utf-8", "replace"))
        return 1
    env = dict(os.environ, VEXA_WINE=args.wine)
    dap = Adapter(args.tool, env)
    try:
        answer = dap.request("initialize", {"adapterID": "vexa"})
        expect(answer["success"], "initialize", answer)

        # Framed, but not a request that can be read: told on the output
        # channel, and the next request is served.
        for body in (b"not json at all", b"[1, 2]", b"\xff\xfe{}"):
            dap.raw(body)
            event = dap.wait_event("output")
            expect("ignored" in event["body"]["output"], "a bad message is reported", event)
        for command, arguments in (("scopes", "frame one"), ("variables", {"variablesReference": "x"}),
                                   ("scopes", {}), ("nosuchcommand", {})):
            answer = dap.request(command, arguments, raw_arguments=True)
            expect(not answer["success"] and answer.get("message"), "%s is refused" % command, answer)

        # A launch that cannot start, or whose program ends before it
        # connects, fails at once (not after the wait for a connection).
        for program, why in ((args.exe + ".missing.exe", "no program"),
                             (shutil.which("false"), "ended (exit code 1)")):
            answer = dap.request("launch", {"program": program, "port": free_port()})
            expect(not answer["success"] and why in answer["message"], "launch of %s" % program, answer)

        sources = [os.path.dirname(os.path.abspath(s)) for s in args.source]
        answer = dap.request("launch", {"program": args.exe, "port": port, "sourceDirs": sources})
        expect(answer["success"], "launch", answer)
        calc = [s for s in args.source if s.endswith("calc.vxb")][0]
        answer = dap.request("setBreakpoints", {"source": {"path": calc}, "breakpoints": [{"line": 7}]})
        expect(answer["body"]["breakpoints"][0]["verified"], "breakpoint at calc.vxb:7", answer)
        dap.request("configurationDone", {})
        while not any(e.get("event") == "stopped" for e in dap.events):
            dap.events.append(dap.next("the stop at calc.vxb:7"))
        dap.events.clear()

        # A carriage return in a name must not end the command early and
        # send "RUN" on its own: the program stays held, answers stay in step.
        for expression in ("a\rRUN", "a\nRUN"):
            answer = dap.request("evaluate", {"expression": expression, "frameId": 1})
            expect(not answer["success"], "a name with a line break is refused", answer)
        answer = dap.request("evaluate", {"expression": "b", "frameId": 1})
        expect(answer["success"] and answer["body"]["result"] == "3", "b after the refused names", answer)
        answer = dap.request("evaluate", {"expression": "nosuch", "frameId": 1})
        expect(not answer["success"] and "nosuch" in answer["message"], "an unknown name", answer)
        answer = dap.request("stackTrace", {"threadId": 1})
        top = answer["body"]["stackFrames"][0]
        expect(top["name"] == "Calc.Add" and top["line"] == 7, "still held in Calc.Add", answer)
        expect(not any(e.get("event") == "stopped" for e in dap.events), "no stop while held", dap.events)

        # Line breaks inside a String value travel escaped and arrive whole.
        scopes = dap.request("scopes", {"frameId": 2})["body"]["scopes"]
        locals_ref = [s for s in scopes if s["name"] == "Locals"][0]["variablesReference"]
        answer = dap.request("setVariable", {"variablesReference": locals_ref, "name": "greeting",
                                             "value": "\"a\rQUIT\nb\tc\""})
        want = "\"a\" + Chr(13) + \"QUIT\" + Chr(10) + \"b\" + Chr(9) + \"c\""
        expect(answer["success"] and answer["body"]["value"] == want, "a String with line breaks", answer)
        answer = dap.request("evaluate", {"expression": "greeting", "frameId": 2})
        expect(answer["success"] and answer["body"]["result"] == want, "greeting read back", answer)

        # An array is paged as the editor asks: each member costs a round
        # trip, so a large one must not be read whole.
        answer = dap.request("variables", {"variablesReference": locals_ref})
        nums = [v for v in answer["body"]["variables"] if v["name"] == "nums"][0]
        expect(nums.get("indexedVariables") == 4, "nums has four elements", nums)
        for page, want in (({"filter": "indexed", "start": 2, "count": 1}, [("(2)", "7")]),
                           ({"filter": "indexed", "start": 3, "count": 10}, [("(3)", "0")]),
                           ({"filter": "named"}, []),
                           ({}, [("(0)", "0"), ("(1)", "0"), ("(2)", "7"), ("(3)", "0")])):
            answer = dap.request("variables", dict(page, variablesReference=nums["variablesReference"]))
            got = [(v["name"], v["value"]) for v in answer["body"]["variables"]]
            expect(got == want, "nums paged by %s" % json.dumps(page), answer)

        dap.request("setBreakpoints", {"source": {"path": calc}, "breakpoints": []})
        answer = dap.request("continue", {"threadId": 1})
        expect(answer["success"], "continue", answer)
        exited = dap.wait_event("exited")
        expect(exited["body"]["exitCode"] == 0, "the program's exit code", exited)
        dap.request("disconnect", {})
    except (AssertionError, queue.Empty, KeyError, IndexError) as e:
        print("FAIL: %r" % (e,))
        dap.proc.kill()
        return 1
    dap.proc.stdin.close()
    dap.proc.wait(timeout=60)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
