#!/usr/bin/env bash
# The npm packages of the editor extension (editors/vscode/package-lock.json:
# the language client it ships, @vscode/vsce that builds the .vsix, and the
# TextMate engine the grammar tests use), installed into a cache folder
# outside the tree named by the lock's checksum.
#   scripts/editor-deps.sh          install when missing; print the folder
#   scripts/editor-deps.sh --path   print the folder only
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ext="$here/editors/vscode"
sum="$(cat "$ext/package.json" "$ext/package-lock.json" | sha256sum | cut -c1-16)"
dir="${VEXA_EDITOR_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vexa/editor-$sum}"
if [ "${1:-}" = --path ]; then
  echo "$dir"
  exit 0
fi
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$ext/package.json" "$ext/package-lock.json" "$dir/"
  # no install scripts: nothing here needs one (vsce's signing tool is not used)
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
  touch "$dir/.complete"
fi
echo "$dir"
