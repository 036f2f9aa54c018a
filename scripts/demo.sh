#!/usr/bin/env bash
# Builds the runtime and the demo image, packs the image into a copy of
# vexa.exe and runs it under Wine.  Arguments are passed to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" --target hello_packed
echo "--- running build/examples/hello.exe under Wine ---"
set +e
"$root/build/wine-run.sh" "$root/build/examples/hello.exe" "$@"
code=$?
echo "--- exit code $code ---"
exit $code
