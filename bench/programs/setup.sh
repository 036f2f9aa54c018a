#!/bin/sh
# The benchmark's own packages: Gambas 3's scripter and its JIT (the
# scripts start with Fast), the interpreter the programs are also timed
# against.  Not part of the build or the tests; run by the bench_programs
# target.  Without them the benchmark runs on against C and Python alone.
if command -v gbs3 >/dev/null 2>&1 && ls /usr/lib/gambas3/gb.jit.* >/dev/null 2>&1; then
    exit 0
fi
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
install() {
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        gambas3-scripter gambas3-gb-jit >/dev/null
}
install || { $SUDO apt-get update >/dev/null && install; } ||
    echo "bench_programs: could not install Gambas 3 (gambas3-scripter, gambas3-gb-jit); timing without it" >&2
exit 0
