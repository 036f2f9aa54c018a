#!/usr/bin/env bash
# Builds the editor extension (editors/vscode) into a .vsix with @vscode/vsce.
#   scripts/build-vsix.sh [OUT.vsix]      (default build/vexa-VERSION.vsix)
# Install it with: code --install-extension OUT.vsix
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$("$here/scripts/editor-deps.sh")"
version="$(node -p "require('$here/editors/vscode/package.json').version")"
out="$(realpath -m "${1:-$here/build/vexa-$version.vsix}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/editors/vscode/." "$work/"
cp "$here/LICENSE" "$work/LICENSE"
ln -s "$deps/node_modules" "$work/node_modules"
mkdir -p "$(dirname "$out")"
(cd "$work" && node "$deps/node_modules/@vscode/vsce/vsce" package --allow-missing-repository \
   --no-update-package-json --out "$out" >&2)
echo "$out"
