"""vexa-lsp in a real editor: Neovim (headless) with its built-in LSP client
opens the CSV query example (its project file declares the plugin), gets
its diagnostics after an edit that breaks it, completion after `db.` and
hover on a built-in member (nvim_session.lua)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


class Neovim(unittest.TestCase):
    def test_session(self):
        nvim = shutil.which("nvim")
        self.assertIsNotNone(nvim, "Neovim is missing: scripts/setup.sh installs it")
        scratch = tempfile.mkdtemp(prefix="vexa-nvim-")
        try:
            out = os.path.join(scratch, "out.json")
            env = dict(os.environ, VEXA_NVIM_FILE=os.path.join(ROOT, "examples", "csvquery", "csvquery.vxb"),
                       VEXA_NVIM_OUT=out, VEXA_PYTHON=sys.executable,
                       VEXA_LSP=os.path.join(ROOT, "tools", "vexa-lsp"),
                       XDG_CONFIG_HOME=scratch, XDG_DATA_HOME=scratch, XDG_STATE_HOME=scratch,
                       XDG_CACHE_HOME=scratch)
            r = subprocess.run([nvim, "--headless", "--clean", "-n", "-c",
                                "luafile " + os.path.join(HERE, "nvim_session.lua")],
                               env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
            with open(out, encoding="utf-8") as f:
                seen = json.load(f)
            self.assertEqual(r.returncode, 0, (seen, r.stderr[-2000:]))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        self.assertTrue(seen["opened"])
        self.assertEqual(seen["errors_at_open"], 0)
        self.assertTrue(any(b["line"] == seen["target"] and "')'" in b["message"] for b in seen["broken"]),
                        seen["broken"])
        for want in ("SQLSelect", "DatabaseName", "ErrorMessage"):
            self.assertIn(want, seen["completion"])
        self.assertIn("Function Database.SQLSelect(sqlString As String) As RecordSet", seen["hover"])
        self.assertGreater(len(seen["hover"].split("\n\n", 1)[-1]), 10)   # the library's description


if __name__ == "__main__":
    unittest.main()
