#!/usr/bin/env bash
# Builds the runtime, compiles the demo console program written in the
# language (examples/hello/hello.vxb) with tools/vexac into a copy of
# vexa.exe and runs it under Wine.  Arguments go to the program (names to
# greet; "-" reads one from standard input); without any, it greets two.
# The program's exit code is the number of greetings.
#
# With --c first, the same program written in C against the SDK
# (examples/hello/hello.c), linked and packed by the build instead.
# With --csvquery first, it builds and runs the csvquery example: the rest
# is FOLDER and SELECT text (default: the sample folder and a join).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  --csvquery)
    shift
    "$root/scripts/build.sh" --target csvquery_packed
    if [ $# -eq 0 ]; then
      set -- "$root/examples/csvquery/sample" \
        "SELECT authors.name, books.title, books.year FROM authors, books WHERE authors.id = books.author ORDER BY books.year"
    fi
    program="$root/build/examples/csvquery.exe"
    ;;
  --c)
    shift
    "$root/scripts/build.sh" --target hello_packed
    if [ $# -eq 0 ]; then set -- Ada "Grace Hopper"; fi
    program="$root/build/examples/hello.exe"
    ;;
  *)
    "$root/scripts/build.sh" --target vexa
    mkdir -p "$root/build/examples/lang"
    program="$root/build/examples/lang/hello.exe"
    echo "--- compiling examples/hello/hello.vxb with tools/vexac ---"
    python3 "$root/tools/vexac" "$root/examples/hello/hello.vxb" \
      --runtime "$root/build/vexa.exe" -o "$program"
    if [ $# -eq 0 ]; then set -- Ada "Grace Hopper"; fi
    ;;
esac
echo "--- running ${program#$root/} $* under Wine ---"
set +e
"$root/build/wine-run.sh" "$program" "$@"
code=$?
echo "--- exit code $code ---"
exit 0
