#!/usr/bin/env bash
# Builds the runtime and the demo console program, packs its image into a
# copy of vexa.exe and runs it under Wine.  Arguments go to the program
# (names to greet; "-" reads one from standard input); without any, it
# greets two.  The program's exit code is the number of greetings.
#
# With --csvquery first, it builds and runs the csvquery example instead:
# the rest is FOLDER and SELECT text (default: the sample folder and a
# join).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--csvquery" ]; then
  shift
  "$root/scripts/build.sh" --target csvquery_packed
  if [ $# -eq 0 ]; then
    set -- "$root/examples/csvquery/sample" \
      "SELECT authors.name, books.title, books.year FROM authors, books WHERE authors.id = books.author ORDER BY books.year"
  fi
  program="$root/build/examples/csvquery.exe"
else
  "$root/scripts/build.sh" --target hello_packed
  if [ $# -eq 0 ]; then set -- Ada "Grace Hopper"; fi
  program="$root/build/examples/hello.exe"
fi
echo "--- running ${program#$root/} $* under Wine ---"
set +e
"$root/build/wine-run.sh" "$program" "$@"
code=$?
echo "--- exit code $code ---"
exit 0
