"""The version the tools report: the VERSION file of a release folder, else
the project version in the source tree's CMakeLists.txt."""

import os
import re

TOOLS = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(TOOLS)


def version(root=ROOT):
    try:
        with open(os.path.join(root, "VERSION"), encoding="utf-8") as f:
            text = f.read().strip()
            if text:
                return text
    except OSError:
        pass
    try:
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", f.read())
            if found:
                return found.group(1)
    except OSError:
        pass
    return "unknown"
