#!/usr/bin/env bash
# Builds the runtime and the demo console program, packs its image into a
# copy of vexa.exe and runs it under Wine.  Arguments go to the program
# (names to greet; "-" reads one from standard input); without any, it
# greets two.  The program's exit code is the number of greetings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" --target hello_packed
if [ $# -eq 0 ]; then set -- Ada "Grace Hopper"; fi
echo "--- running build/examples/hello.exe $* under Wine ---"
set +e
"$root/build/wine-run.sh" "$root/build/examples/hello.exe" "$@"
code=$?
echo "--- exit code $code ---"
exit 0
