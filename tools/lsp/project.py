"""Which files make up the program a source file belongs to.

A program is either described by a project file, `vexa-project.json`, in
the source's folder or a folder above it:

    {
      "sources": ["main.vxb", "lib/*.vxb"],
      "plugins": ["vexa_csv", "../build/plugins/counter.dll"],
      "declarations": ["extra.declarations.json"]
    }

`sources` are file names or glob patterns relative to the project file
(default: every .vxb file of its folder).  A `plugins` entry is what
`vexac --plugin` takes, a DLL whose NAME.declarations.json lies beside it,
or a plugin's bare name (`vexa_csv`), whose declarations are looked for
among the plugins shipped with this Vexa (plugins/ of a release folder,
plugins/*/ of the source tree).  `declarations` names declaration files
directly.  A project file applies to a source only when its `sources`
cover it.

Without a project file, the program is every .vxb file of the source's
folder.
"""
import glob
import json
import os

PROJECT_FILE = "vexa-project.json"
VEXA_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", ".."))


class Project:
    def __init__(self, root, sources, declarations, problems, project_file=None):
        self.root = root                    # folder
        self.sources = sources              # absolute paths, sorted
        self.declarations = declarations    # absolute paths of declaration files
        self.problems = problems            # messages about the project file
        self.project_file = project_file

    @property
    def key(self):
        return self.project_file or self.root


def _plugin_declarations(entry, base):
    """Declaration files of a `plugins` entry, or None when none is found."""
    if os.sep in entry or "/" in entry or entry.lower().endswith(".dll"):
        path = os.path.normpath(os.path.join(base, entry))
        stem = os.path.splitext(path)[0]
        cand = stem + ".declarations.json"
        return [cand] if os.path.isfile(cand) else None
    name = entry
    for pattern in (os.path.join(VEXA_ROOT, "plugins", name + ".declarations.json"),
                    os.path.join(VEXA_ROOT, "plugins", "*", name + ".declarations.json")):
        found = sorted(glob.glob(pattern))
        if found:
            return found[:1]
    return None


def load_project_file(path):
    base = os.path.dirname(path)
    problems = []
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        if not isinstance(doc, dict):
            raise ValueError("the project file must hold a JSON object")
    except (OSError, ValueError) as e:
        # unreadable: the folder's sources as without one, and the reason said on them
        return Project(base, _folder_sources(base), [], ["%s: %s" % (PROJECT_FILE, e)], path)

    def names(key, default):
        v = doc.get(key)
        if v is None:
            return default
        if not isinstance(v, list) or not all(isinstance(x, str) for x in v):
            problems.append("%s: \"%s\" must be a list of names" % (PROJECT_FILE, key))
            return default if key == "sources" else []
        return v or default
    sources = []
    for pattern in names("sources", ["*.vxb"]):
        matches = glob.glob(os.path.join(base, pattern), recursive=True)
        if not matches and not any(c in pattern for c in "*?["):
            problems.append("source %s does not exist" % pattern)
        sources.extend(os.path.normpath(m) for m in matches)
    declarations = []
    for entry in names("plugins", []):
        found = _plugin_declarations(str(entry), base)
        if found is None:
            problems.append("no declarations found for plugin %s" % entry)
        else:
            declarations.extend(found)
    for entry in names("declarations", []):
        path_d = os.path.normpath(os.path.join(base, entry))
        if os.path.isfile(path_d):
            declarations.append(path_d)
        else:
            problems.append("declarations %s do not exist" % entry)
    return Project(base, sorted(set(sources)), declarations, problems, path)


def _folder_sources(folder):
    return sorted(os.path.normpath(p) for p in glob.glob(os.path.join(folder, "*.vxb")))


def find_project(source_path):
    """The Project of a source file (an absolute path)."""
    source_path = os.path.normpath(source_path)
    folder = os.path.dirname(source_path)
    d = folder
    while True:
        cand = os.path.join(d, PROJECT_FILE)
        if os.path.isfile(cand):
            p = load_project_file(cand)
            if source_path in p.sources:
                return p
        parent = os.path.dirname(d)
        if parent == d:
            break
        d = parent
    sources = _folder_sources(folder)
    if source_path not in sources:
        sources.append(source_path)
    return Project(folder, sorted(sources), [], [])
