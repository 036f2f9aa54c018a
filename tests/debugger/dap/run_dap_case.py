#!/usr/bin/env python3
"""The Debug Adapter Protocol end to end: the protocol's own test client
(@vscode/debugadapter-testsupport, from the npm registry, kept in a cache
folder outside the tree) drives `vexa-debug --dap`, which launches a
program compiled with vexac --debug, from launch to exit.

Exit code 77 (a skip) when the package cannot be installed.
"""
import argparse
import os
import socket
import subprocess
import sys

PACKAGE = "@vscode/debugadapter-testsupport@1.68.0"
SKIP = 77


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.environ.get("VEXA_DAP_TESTSUPPORT_DIR") or os.path.join(base, "vexa", "dap-testsupport")


def ensure_package():
    folder = cache_folder()
    marker = os.path.join(folder, "node_modules", "@vscode", "debugadapter-testsupport", "package.json")
    if os.path.isfile(marker):
        return folder
    os.makedirs(folder, exist_ok=True)
    try:
        done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", folder, PACKAGE],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        print("SKIP: npm cannot install %s: %s" % (PACKAGE, e))
        return None
    if done.returncode != 0 or not os.path.isfile(marker):
        print("SKIP: npm cannot install %s (is the npm registry reachable?):\n%s"
              % (PACKAGE, done.stdout.decode("utf-8", "replace")[-2000:]))
        return None
    return folder


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--source", action="append", required=True)
    p.add_argument("--vexac", required=True)
    p.add_argument("--runtime", required=True)
    p.add_argument("--tool", required=True)
    args = p.parse_args()
    for tool in ("node", "npm"):
        if subprocess.run(["which", tool], stdout=subprocess.DEVNULL).returncode != 0:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    folder = ensure_package()
    if folder is None:
        return SKIP
    port = free_port()
    made = subprocess.run([sys.executable, args.vexac, "--debugger", "127.0.0.1:%d" % port, "--runtime",
                           args.runtime] + args.source + ["-o", args.exe],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=110)
    if made.returncode != 0:
        print("FAIL: vexac: %s" % made.stdout.decode("utf-8", "replace"))
        return 1
    env = dict(os.environ)
    env.update({"NODE_PATH": os.path.join(folder, "node_modules"), "VEXA_DAP_TOOL": args.tool,
                "VEXA_DAP_PROGRAM": args.exe, "VEXA_DAP_PORT": str(port), "VEXA_WINE": args.wine,
                "VEXA_DAP_SOURCES": os.path.dirname(os.path.abspath(args.source[0]))})
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dap_session.js")
    done = subprocess.run(["node", script], env=env, timeout=280, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = done.stdout.decode("utf-8", "replace")
    print(output)
    # Only a session that ran to its last check says ok.
    if done.returncode != 0 or "ok" not in output.splitlines():
        print("FAIL: the session did not run to its end (exit code %d)" % done.returncode)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
