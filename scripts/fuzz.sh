#!/usr/bin/env bash
# Structure-aware fuzzing of the runtime's input-facing code, in process.
#   scripts/fuzz.sh TARGET COUNT [SEED] [--at INDEX]
#       builds the driver (build/tests/fuzz/vexa_fuzz.exe) if needed and runs
#       COUNT inputs of TARGET under Wine
#   scripts/fuzz.sh --native TARGET COUNT [SEED] [--at INDEX]
#       the targets that build without the Windows platform layer, built for
#       the host (32-bit) with AddressSanitizer and UndefinedBehaviorSanitizer
# Prints the inputs run and the result; on a failure exits non-zero with the
# seed and input index, and writes the input to build/fuzz-failures/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

native=0
if [ "${1:-}" = --native ]; then native=1; shift; fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--native] TARGET COUNT [SEED] [--at INDEX]" >&2
  exit 2
fi
out="$root/build/fuzz-failures"

if [ $native = 1 ]; then
  "$root/scripts/setup.sh" --native-fuzz
  bin="$root/build/fuzz-native/vexa_fuzz"
  mkdir -p "$(dirname "$bin")" "$out"
  sources=(tests/fuzz/fuzz_main.cpp tests/fuzz/fuzz_mutate.cpp tests/fuzz/fuzz_volume.cpp
           src/files/volume_container.cpp src/files/volume_tree.cpp src/process/report.cpp
           tests/fuzz/fuzz_plugin_declaration.cpp src/plugins/plugin_declaration.cpp
           tests/fuzz/fuzz_csv.cpp plugins/csv/csv_table.cpp src/database/sql_values.cpp
           tests/fuzz/fuzz_json.cpp src/text/json_doc.cpp)
  stale=0
  [ -x "$bin" ] || stale=1
  for s in "${sources[@]}" tests/fuzz/fuzz.h src/files/volume_container.h src/files/volume_tree.h \
           src/plugins/plugin_declaration.h plugins/csv/csv_table.h plugins/csv/csv_engine.h src/database/sql_values.h \
           src/text/json_doc.h; do
    [ "$root/$s" -nt "$bin" ] && stale=1
  done
  if [ $stale = 1 ]; then
    echo "building $bin" >&2
    (cd "$root" && g++ -m32 -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined \
       -fno-sanitize-recover=undefined -DVEXA_FUZZ_NATIVE -Isrc -Isdk -Iplugins/csv "${sources[@]}" -pthread -o "$bin")
  fi
  cd "$out"
  exec env ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 "$bin" "$@" --out "$out"
fi

if [ ! -f "$root/build/build.ninja" ]; then
  "$root/scripts/build.sh" --target vexa_fuzz
else
  cmake --build "$root/build" --target vexa_fuzz >/dev/null
fi
mkdir -p "$out"
cd "$out"
exec "$root/build/wine-run.sh" "$root/build/tests/fuzz/vexa_fuzz.exe" "$@" --out .
