#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, and
# skips what is already there.
set -euo pipefail

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

need=()
have() { command -v "$1" >/dev/null 2>&1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
have i686-w64-mingw32-windres || need+=(binutils-mingw-w64-i686)
have python3 || need+=(python3)
have flock || need+=(util-linux)
# The serial tests pair two pseudo-terminals.
have socat || need+=(socat)
# The native sanitizer run of the fuzz driver (scripts/fuzz.sh --native)
# builds 32-bit host code, as the runtime is.
if [ "${1:-}" = --native-fuzz ]; then
  installed g++-multilib || need+=(g++-multilib)
fi
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# Wine's 32-bit half lives in the i386 architecture.
if ! have wine || ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  need+=(wine wine32:i386)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${need[@]}"
fi
