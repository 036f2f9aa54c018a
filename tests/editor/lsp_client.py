"""A small LSP client for the tests and the benchmark: starts tools/vexa-lsp
and speaks JSON-RPC to it over pipes."""
import json
import os
import queue
import subprocess
import sys
import threading
import time
import urllib.parse

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SERVER = os.path.join(ROOT, "tools", "vexa-lsp")


def uri(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


class Client:
    def __init__(self, server=SERVER):
        self.proc = subprocess.Popen([sys.executable, server], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.seq = 0
        self.responses = {}
        self.notes = queue.Queue()
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        f = self.proc.stdout
        while True:
            headers = {}
            while True:
                line = f.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                k, _, v = line.decode().partition(":")
                headers[k.strip().lower()] = v.strip()
            body = json.loads(f.read(int(headers["content-length"])).decode("utf-8"))
            if "id" in body and "method" not in body:
                with self.cond:
                    self.responses[body["id"]] = body
                    self.cond.notify_all()
            else:
                self.notes.put(body)

    def send(self, msg):
        msg["jsonrpc"] = "2.0"
        data = json.dumps(msg).encode("utf-8")
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(data) + data)
        self.proc.stdin.flush()

    def request(self, method, params, timeout=20):
        """The whole response (with "result" or "error")."""
        self.seq += 1
        mid = self.seq
        self.send({"id": mid, "method": method, "params": params})
        end = time.monotonic() + timeout
        with self.cond:
            while mid not in self.responses:
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError(method)
                self.cond.wait(left)
            return self.responses.pop(mid)

    def call(self, method, params, timeout=20):
        r = self.request(method, params, timeout)
        if "error" in r:
            raise RuntimeError(r["error"]["message"])
        return r["result"]

    def notify(self, method, params):
        self.send({"method": method, "params": params})

    def diagnostics(self, for_uri, timeout=20):
        """The next publishDiagnostics for a document."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no diagnostics for " + for_uri)
            note = self.notes.get(timeout=left)
            if note.get("method") == "textDocument/publishDiagnostics" and note["params"]["uri"] == for_uri:
                return note["params"]["diagnostics"]

    def start(self, root=None):
        self.call("initialize", {"processId": os.getpid(), "rootUri": uri(root) if root else None,
                                 "capabilities": {}})
        self.notify("initialized", {})

    def open(self, path, text=None):
        if text is None:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        self.versions = getattr(self, "versions", {})
        self.versions[uri(path)] = 1
        self.notify("textDocument/didOpen", {"textDocument": {"uri": uri(path), "languageId": "vexa",
                                                              "version": 1, "text": text}})
        return uri(path)

    def change(self, path, text=None, edit=None):
        """The whole new text, or one edit ((line, char, line, char), new text)."""
        u = uri(path)
        self.versions[u] = self.versions.get(u, 1) + 1
        if edit is not None:
            (a, b, c, d), new = edit
            ch = {"range": {"start": {"line": a, "character": b}, "end": {"line": c, "character": d}},
                  "text": new}
        else:
            ch = {"text": text}
        self.notify("textDocument/didChange", {"textDocument": {"uri": u, "version": self.versions[u]},
                                               "contentChanges": [ch]})

    def stop(self):
        try:
            self.call("shutdown", None, timeout=10)
            self.notify("exit", None)
            return self.proc.wait(timeout=10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.stderr_text = self.proc.stderr.read()
            self.proc.stdout.close()
            self.proc.stdin.close()
            self.proc.stderr.close()
