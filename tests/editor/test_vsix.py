"""The editor extension built into a .vsix by @vscode/vsce
(scripts/build-vsix.sh): what the package holds, and launch settings that
the debug adapter (vexa-debug --dap) really reads."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ARGS = None


class Vsix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.scratch, ignore_errors=True)
        os.makedirs(ARGS.scratch)
        cls.vsix = os.path.join(ARGS.scratch, "vexa.vsix")
        r = subprocess.run([os.path.join(ROOT, "scripts", "build-vsix.sh"), cls.vsix], capture_output=True,
                           text=True, timeout=280)
        if r.returncode != 0:
            raise AssertionError("build-vsix.sh failed: " + r.stderr[-3000:])

    def test_contents(self):
        with zipfile.ZipFile(self.vsix) as z:
            names = set(z.namelist())
            manifest = json.loads(z.read("extension/package.json"))
        for want in ("extension/extension.js", "extension/language-configuration.json",
                     "extension/syntaxes/vexa.tmLanguage.json", "extension/LICENSE.txt",
                     "extension/node_modules/vscode-languageclient/lib/node/main.js", "extension.vsixmanifest"):
            self.assertTrue(want in names, want)
        # the build tools stay out
        self.assertFalse([n for n in names if "/@vscode/vsce/" in n or "/vscode-textmate/" in n])
        contrib = manifest["contributes"]
        self.assertEqual(contrib["languages"][0]["extensions"], [".vxb"])
        self.assertEqual("extension/" + contrib["grammars"][0]["path"][2:], "extension/syntaxes/vexa.tmLanguage.json")
        self.assertIn("onLanguage:vexa", manifest["activationEvents"])
        # the extension carries the version of the tools it starts
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(Vexa VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(manifest["version"], version)

    def test_extension_starts_the_tools(self):
        # the packed extension.js, its editor API stood in for (extension_check.js)
        unpacked = os.path.join(ARGS.scratch, "unpacked")
        with zipfile.ZipFile(self.vsix) as z:
            z.extractall(unpacked)
        r = subprocess.run(["node", os.path.join(HERE, "extension_check.js"), os.path.join(unpacked, "extension"),
                            ROOT], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        seen = json.loads(r.stdout)
        self.assertEqual(seen["client"]["server"], {"command": "python3",
                                                    "args": [os.path.join(ROOT, "tools", "vexa-lsp")]})
        self.assertEqual(seen["client"]["selector"], [{"scheme": "file", "language": "vexa"}])
        self.assertIn("vexa-project.json", seen["client"]["watch"])
        self.assertTrue(seen["started"])
        self.assertEqual(seen["debugType"], "vexa")
        self.assertEqual(seen["adapter"], {"command": "python3",
                                           "args": [os.path.join(ROOT, "tools", "vexa-debug"), "--dap"]})

    def test_launch_settings_are_the_adapters(self):
        with open(os.path.join(ROOT, "editors", "vscode", "package.json"), encoding="utf-8") as f:
            dbg = json.load(f)["contributes"]["debuggers"][0]
        with open(os.path.join(ROOT, "tools", "vexa-debug"), encoding="utf-8") as f:
            adapter = f.read()
        read = set(re.findall(r'args\.get\("(\w+)"', adapter))
        for request in ("launch", "attach"):
            for name in dbg["configurationAttributes"][request]["properties"]:
                with self.subTest(request=request, setting=name):
                    self.assertIn(name, read)
        for conf in dbg["initialConfigurations"]:
            self.assertEqual((conf["type"], conf["request"]), ("vexa", "launch"))
            self.assertTrue(set(conf) - {"type", "request", "name"} <= read)
        with open(os.path.join(ROOT, "editors", "vscode", "extension.js"), encoding="utf-8") as f:
            self.assertIn('"--dap"', f.read())


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--scratch", default=os.path.join(ROOT, "build", "tests", "editor", "vsix"))
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
