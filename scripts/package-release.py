#!/usr/bin/env python3
"""Packages an already built runtime as a release folder a user can unpack,
plus archives of it:

  OUTDIR/vexa-VERSION/           bin/ (vexa.exe stripped, vexac, vexa-debug,
                                 vexa-lsp, vexa-run), sdk/, tools/ (the compiler and the
                                 image tools), docs/ (with the class library
                                 as library.md and library.html), examples/,
                                 plugins/ when built (with counter.dll's
                                 source), README.md, LICENSE, VERSION
  OUTDIR/vexa-VERSION-win32.tar.gz and .zip     that folder
  OUTDIR/vexa-VERSION-win32-debug.tar.gz        the debug information of every
                                 shipped binary (NAME.debug beside it once
                                 unpacked over the folder)
  OUTDIR/SHA256SUMS              the archives' checksums (sha256sum -c)

usage: package-release.py BUILD_DIR OUTDIR

scripts/release.sh makes the optimised build and calls this; the test suite
calls it on the ordinary build tree.
"""

import argparse
import ast
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TOOLS = os.path.join(ROOT, "tools")
README_TEMPLATE = os.path.join(ROOT, "scripts", "release-README.md")

# What users run; the modules they import come along, the table
# generators of the runtime's own build do not.
SHIPPED_TOOLS = ("vexa_link.py", "vexa_pack.py", "vexa-debug", "vexa_plugin_resource.py", "vexac", "vexa-lsp")

# Launchers in bin/ for the tools that live in tools/ with their modules:
# each runs its tool from the folder the launcher really lies in, so a
# symbolic link to it (on the PATH, say) works too.
LAUNCHED_TOOLS = ("vexac", "vexa-debug", "vexa-lsp")
LAUNCHER = '''#!/usr/bin/env python3
"""Runs tools/%(tool)s of this Vexa release folder, also through a symbolic link."""
import os
import runpy
import sys

tool = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "tools", "%(tool)s")
sys.argv[0] = tool
runpy.run_path(tool, run_name="__main__")
'''

# The compiler's own folder: its modules and builtins.json.  Its generator
# (gen_*.py with the dump program it runs) belongs to the runtime's build.
COMPILER = os.path.join(TOOLS, "compiler")
COMPILER_FILES = ("*.py", "builtins.json")

# The language server's own folder (tools/lsp/), beside the compiler it uses.
LSP = os.path.join(TOOLS, "lsp")

# Files that ship as they are: (path under the source tree, path in the release).
FILES = (("docs/language.md", "docs/language.md"),
         ("docs/compiler.md", "docs/compiler.md"),
         ("docs/debugger-protocol.md", "docs/debugger-protocol.md"),
         ("docs/library.md", "docs/library.md"),
         ("LICENSE", "LICENSE"),
         ("src/text/LICENCE-PCRE2.txt", "LICENCE-PCRE2.txt"),  # the RegEx engine inside vexa.exe
         ("scripts/vexa-run", "bin/vexa-run"))

# The examples, each folder whole.
EXAMPLES = ("hello", "wordfreq", "echoserver", "csvquery")

# Built parts that ship when the build makes them (the example plugin
# counter.dll, the CSV and SQLite database engines):
# (pattern under BUILD_DIR, folder in the release).
OPTIONAL_BINARIES = (("plugins/*.dll", "plugins"), ("plugins/csv/*.dll", "plugins"),
                     ("plugins/sqlite/*.dll", "plugins"))

# What ships with a plugin when the plugin does: (DLL name, source path,
# path in the release).
PLUGIN_FILES = (("counter.dll", "plugins/example/counter_plugin.c", "plugins/example/counter_plugin.c"),
                ("counter.dll", "plugins/example/README.md", "plugins/example/README.md"),
                ("vexa_sqlite.dll", "plugins/sqlite/LICENSE-SQLite.txt", "plugins/LICENSE-SQLite.txt"))


class PackageError(Exception):
    pass


def cache_value(build_dir, name):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":")[0] == name:
                    return value
    except OSError:
        pass
    return None


def read_version(build_dir):
    path = os.path.join(build_dir, "vexa-version.txt")
    try:
        with open(path, encoding="utf-8") as f:
            version = f.read().strip()
    except OSError:
        raise PackageError("%s is missing: is %s a configured Vexa build tree?" % (path, build_dir))
    if not version:
        raise PackageError("%s is empty" % path)
    return version


def tool_files():
    """The shipped tools and every module of tools/ they import, transitively."""
    found, pending = [], list(SHIPPED_TOOLS)
    while pending:
        name = pending.pop(0)
        if name in found:
            continue
        found.append(name)
        with open(os.path.join(TOOLS, name), encoding="utf-8") as f:
            tree = ast.parse(f.read(), name)
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                modules = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                modules = [node.module]
            else:
                continue
            for module in modules:
                local = module.split(".")[0] + ".py"
                if os.path.isfile(os.path.join(TOOLS, local)):
                    pending.append(local)
    return sorted(found)


def compiler_files():
    """The files of tools/compiler/ that ship."""
    found = set()
    for pattern in COMPILER_FILES:
        found.update(os.path.basename(p) for p in glob.glob(os.path.join(COMPILER, pattern)))
    found = sorted(f for f in found if not f.startswith("gen_"))
    if "builtins.json" not in found:
        raise PackageError("%s is missing" % os.path.join(COMPILER, "builtins.json"))
    return found


def strip_into(objcopy, binary, folder, debug_folder):
    """Copies a PE binary into folder without its debug information, which
    goes to NAME.debug in debug_folder, named (with its checksum) in the
    stripped binary's .gnu_debuglink section so debuggers find it once it
    lies beside the binary."""
    out = os.path.join(folder, os.path.basename(binary))
    os.makedirs(debug_folder, exist_ok=True)
    debug = os.path.join(debug_folder, os.path.basename(binary) + ".debug")
    for args in (["--only-keep-debug", binary, debug],
                 ["--strip-unneeded", binary, out],
                 ["--add-gnu-debuglink=" + debug, out]):
        result = subprocess.run([objcopy] + args, capture_output=True, text=True)
        if result.returncode != 0:
            raise PackageError("%s %s failed:\n%s" % (objcopy, " ".join(args), result.stderr))
    os.chmod(debug, 0o644)
    return out


def normalised(info):
    # The archive should not carry the packager's user and group.
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def write_tar(folder, name, tar_path):
    with tarfile.open(tar_path, "w:gz") as tar:
        tar.add(folder, arcname=name, filter=normalised)


def write_archives(outdir, name):
    folder = os.path.join(outdir, name)
    tar_path = os.path.join(outdir, name + "-win32.tar.gz")
    write_tar(folder, name, tar_path)
    zip_path = os.path.join(outdir, name + "-win32.zip")
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for here, dirs, files in os.walk(folder):
            dirs.sort()
            rel = os.path.relpath(here, outdir)
            z.write(here, rel)
            for f in sorted(files):
                z.write(os.path.join(here, f), os.path.join(rel, f))
    return [tar_path, zip_path]


def copy_file(source, target):
    if not os.path.isfile(source):
        raise PackageError("%s is missing" % source)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(source, target)


def write_checksums(outdir, paths):
    """SHA256SUMS in the form sha256sum -c reads."""
    lines = []
    for path in paths:
        with open(path, "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), os.path.basename(path)))
    sums = os.path.join(outdir, "SHA256SUMS")
    with open(sums, "w", encoding="ascii", newline="\n") as f:
        f.writelines(lines)
    return sums


def library_html(target, version):
    """The class library reference as one HTML page, made from the same
    tables as docs/library.md."""
    sys.path.insert(0, COMPILER)
    try:
        import gen_library
    finally:
        sys.path.remove(COMPILER)
    try:
        sections, functions, descriptions = gen_library.build()
    except (gen_library.DocError, OSError, ValueError) as e:
        raise PackageError("the class library reference: %s" % e)
    problems = gen_library.check(sections, functions, descriptions)
    if problems:
        raise PackageError("the class library reference: " + "; ".join(problems))
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(gen_library.html_page(sections, functions, descriptions,
                                      "The Vexa %s class library" % version))


def package(build_dir, outdir):
    build_dir = os.path.abspath(build_dir)
    outdir = os.path.abspath(outdir)
    version = read_version(build_dir)
    runtime = os.path.join(build_dir, "vexa.exe")
    if not os.path.isfile(runtime):
        raise PackageError("%s is missing: build the vexa target first" % runtime)
    objcopy = cache_value(build_dir, "CMAKE_OBJCOPY") or "i686-w64-mingw32-objcopy"

    name = "vexa-" + version
    folder = os.path.join(outdir, name)
    os.makedirs(outdir, exist_ok=True)
    shutil.rmtree(folder, ignore_errors=True)
    for stale in glob.glob(os.path.join(outdir, name + "-win32*")) + [os.path.join(outdir, "SHA256SUMS")]:
        if os.path.exists(stale):
            os.unlink(stale)

    # The debug files are gathered apart, in the same layout, for their own archive.
    staging = tempfile.mkdtemp(prefix=".debug-", dir=outdir)
    try:
        debug_root = os.path.join(staging, name)
        bin_dir = os.path.join(folder, "bin")
        os.makedirs(bin_dir)
        stripped = strip_into(objcopy, runtime, bin_dir, os.path.join(debug_root, "bin"))
        shipped_dlls = []
        for pattern, target in OPTIONAL_BINARIES:
            for binary in sorted(glob.glob(os.path.join(build_dir, pattern))):
                os.makedirs(os.path.join(folder, target), exist_ok=True)
                strip_into(objcopy, binary, os.path.join(folder, target), os.path.join(debug_root, target))
                shipped_dlls.append(os.path.basename(binary))
        for tool in LAUNCHED_TOOLS:
            launcher = os.path.join(bin_dir, tool)
            with open(launcher, "w", encoding="utf-8", newline="\n") as f:
                f.write(LAUNCHER % {"tool": tool})
            os.chmod(launcher, 0o755)

        os.makedirs(os.path.join(folder, "sdk"))
        for header in sorted(glob.glob(os.path.join(ROOT, "sdk", "*.h"))):
            shutil.copy2(header, os.path.join(folder, "sdk"))

        os.makedirs(os.path.join(folder, "tools"))
        for tool in tool_files():
            shutil.copy2(os.path.join(TOOLS, tool), os.path.join(folder, "tools"))
        os.makedirs(os.path.join(folder, "tools", "compiler"))
        for module in compiler_files():
            shutil.copy2(os.path.join(COMPILER, module), os.path.join(folder, "tools", "compiler"))
        os.makedirs(os.path.join(folder, "tools", "lsp"))
        for module in sorted(glob.glob(os.path.join(LSP, "*.py"))):
            shutil.copy2(module, os.path.join(folder, "tools", "lsp"))
        for source, target in FILES:
            copy_file(os.path.join(ROOT, source), os.path.join(folder, target))
        for dll, source, target in PLUGIN_FILES:
            if dll in shipped_dlls:
                copy_file(os.path.join(ROOT, source), os.path.join(folder, target))
        # A plugin's declarations (the classes it adds, for vexac) lie beside it.
        for dll in shipped_dlls:
            stem = os.path.splitext(dll)[0]
            for declarations in sorted(glob.glob(os.path.join(ROOT, "plugins", "*", stem + ".declarations.json"))):
                copy_file(declarations, os.path.join(folder, "plugins", os.path.basename(declarations)))
        library_html(os.path.join(folder, "docs", "library.html"), version)
        for example in EXAMPLES:
            source = os.path.join(ROOT, "examples", example)
            if not os.path.isdir(source):
                raise PackageError("%s is missing" % source)
            shutil.copytree(source, os.path.join(folder, "examples", example),
                            ignore=shutil.ignore_patterns("*.exe", "*.o", "*.img", "__pycache__"))
        with open(os.path.join(folder, "VERSION"), "w", encoding="ascii", newline="\n") as f:
            f.write(version + "\n")

        with open(README_TEMPLATE, encoding="utf-8") as f:
            readme = f.read().replace("@VERSION@", version)
        with open(os.path.join(folder, "README.md"), "w", encoding="utf-8") as f:
            f.write(readme)

        archives = write_archives(outdir, name)
        debug_archive = os.path.join(outdir, name + "-win32-debug.tar.gz")
        write_tar(debug_root, name, debug_archive)
        archives.append(debug_archive)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    archives.append(write_checksums(outdir, archives))
    return folder, archives, stripped, runtime


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build_dir", help="a configured and built Vexa build tree")
    ap.add_argument("outdir", help="where the release folder and archives go")
    a = ap.parse_args(argv)
    try:
        folder, archives, stripped, runtime = package(a.build_dir, a.outdir)
    except PackageError as e:
        print("package-release: " + str(e), file=sys.stderr)
        return 1
    size, full = os.path.getsize(stripped), os.path.getsize(runtime)
    print("release folder: " + folder)
    for archive in archives:
        print("archive:        " + archive)
    print("bin/vexa.exe:   %d bytes (%.1f MB) stripped, %.1f MB as built"
          % (size, size / 1e6, full / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
