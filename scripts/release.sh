#!/usr/bin/env bash
# Makes the release a user unpacks: an optimised build in build-release/
# (only what ships, no tests), then the folder OUTDIR/vexa-VERSION/ with the
# stripped runtime, its debug file, the SDK headers, the image tools and a
# README, and .tar.gz and .zip archives of it.  OUTDIR defaults to dist/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
outdir="${1:-$root/dist}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVEXA_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$root/build-release"
python3 "$root/scripts/package-release.py" "$root/build-release" "$outdir"
