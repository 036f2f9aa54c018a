#!/usr/bin/env python3
"""vexa-lsp after a one-character edit in a 5,000-line program: the time
until the new diagnostics arrive and the time a completion takes, both
through the server's pipes, against the time the compiler's front end
takes to parse and check the whole program once (in this process).

  bench/lsp_bench.py [--lines N] [--rounds R]

Targets: diagnostics under 300 ms, completion under 100 ms (medians).
Wall-clock and the machine's load both count: the load average is printed."""
import argparse
import os
import statistics
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "editor"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from lsp_client import Client  # noqa: E402
from compiler import check, parser  # noqa: E402
from compiler import compile as driver  # noqa: E402
from compiler.diagnostics import Diagnostics  # noqa: E402


def program(lines):
    out = ["' generated for the benchmark", "Class Shape", "  Property Width As Integer",
           "  Function Area(k As Integer) As Integer", "    Return Width * k", "  End Function", "End Class", ""]
    i = 0
    while len(out) < lines - 8:
        out += ["Module M%d" % i,
                "  Function Work%d(a As Integer, b As String) As Integer" % i,
                "    Dim total As Integer = 0",
                "    Dim d As New Dictionary",
                "    Dim s As New Shape",
                "    s.Width = a",
                "    For j As Integer = 1 To a",
                "      total = total + s.Area(j)",
                "      d.Value(Str(j)) = b + Str(total)",
                "    Next",
                "    If d.HasKey(\"1\") Then",
                "      total = total + Len(b)",
                "    End If",
                "    Return total",
                "  End Function",
                "End Module", ""]
        i += 1
    out += ["Class App Inherits ConsoleApplication", "  Function Run(args() As String) As Integer Handles Run",
            "    Print M0.Work0(3, \"x\")", "    Return 0", "  End Function", "End Class", ""]
    return "\n".join(out)


def cpu_seconds(pid):
    """User and system time a process has used (Linux /proc)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return float("nan")


def whole_check(path, text):
    d = Diagnostics(limit=10 ** 6)
    t = time.perf_counter()
    tree = parser.parse(path, text, d)
    prog = check.Program([tree], d, driver.load_builtins_doc())
    check.Checker(prog).check()
    return time.perf_counter() - t, d.count


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--lines", type=int, default=5000)
    ap.add_argument("--rounds", type=int, default=15)
    args = ap.parse_args()
    text = program(args.lines)
    lines = text.split("\n")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.vxb")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        t = time.process_time()
        base = statistics.median(whole_check(path, text)[0] for _ in range(3))
        base_cpu = (time.process_time() - t) / 3
        c = Client()
        try:
            c.start(d)
            u = c.open(path, text)
            assert c.diagnostics(u, timeout=60) == []
            # edits in the middle of the program, each one character
            target = next(i for i in range(len(lines) // 2, len(lines)) if lines[i].strip() == "s.Width = a")
            diag_times, compl_times, diag_cpu, break_times = [], [], [], []
            for r in range(args.rounds):
                broken = r % 2 == 0
                cpu = cpu_seconds(c.proc.pid)
                t = time.perf_counter()
                # "s.Width = a" <-> "s.Width = " (an error) by one character
                if broken:
                    c.change(path, edit=((target, 14, target, 15), ""))
                else:
                    c.change(path, edit=((target, 14, target, 14), "a"))
                got = c.diagnostics(u, timeout=60)
                diag_times.append(time.perf_counter() - t)
                diag_cpu.append(cpu_seconds(c.proc.pid) - cpu)
                assert bool(got) == broken, got
                # type "s." on the next line (one character after "s"), then complete
                c.change(path, edit=((target + 1, 0, target + 1, 0), "    s\n"))
                c.diagnostics(u, timeout=60)
                t = time.perf_counter()
                c.change(path, edit=((target + 1, 5, target + 1, 5), "."))
                items = c.call("textDocument/completion", {"textDocument": {"uri": u},
                                                           "position": {"line": target + 1, "character": 6}})
                compl_times.append(time.perf_counter() - t)
                assert {"Area", "Width"} <= {i["label"] for i in items["items"]}, items
                c.change(path, edit=((target + 1, 0, target + 2, 0), ""))
                c.diagnostics(u, timeout=60)
                # a line break typed at the end of a line: every later line moves
                t = time.perf_counter()
                c.change(path, edit=((target, 15, target, 15), "\n"))
                c.diagnostics(u, timeout=60)
                break_times.append(time.perf_counter() - t)
                c.change(path, edit=((target, 15, target + 1, 0), ""))
                c.diagnostics(u, timeout=60)
        finally:
            c.stop()
    dm, cm = statistics.median(diag_times), statistics.median(compl_times)
    print("program: %d lines; load average %.1f" % (len(lines), os.getloadavg()[0]))
    print("whole parse and check once (baseline): %7.1f ms (%.1f ms of processor time)" % (base * 1000,
                                                                                        base_cpu * 1000))
    print("diagnostics after a one-character edit: %6.1f ms median (max %.1f), %.2f x the baseline; "
          "target < 300 ms: %s" % (dm * 1000, max(diag_times) * 1000, dm / base, "met" if dm < 0.3 else "missed"))
    print("  the server's processor time for it:   %6.1f ms median (%.2f x the baseline's)"
          % (statistics.median(diag_cpu) * 1000, statistics.median(diag_cpu) / base_cpu))
    bm = statistics.median(break_times)
    print("diagnostics after a line break:         %6.1f ms median (max %.1f), %.2f x the baseline; "
          "target < 300 ms: %s" % (bm * 1000, max(break_times) * 1000, bm / base, "met" if bm < 0.3 else "missed"))
    print("completion after typing '.':           %6.1f ms median (max %.1f), %.2f x the baseline; "
          "target < 100 ms: %s" % (cm * 1000, max(compl_times) * 1000, cm / base, "met" if cm < 0.1 else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
