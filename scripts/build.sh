#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [debug|test|release] [TARGET...]   (default: debug, every target)
#   debug   -> build/debug    plain debug build
#   test    -> build/test     AddressSanitizer + UBSan, warnings are errors
#   release -> build/release  optimised, for the emulated terminal and benchmarks
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
shift || true
case "$kind" in
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  test)    args=(-DCMAKE_BUILD_TYPE=Debug -DTERM_SANITIZE=ON -DTERM_WERROR=ON -DTERM_BENCHMARKS=OFF) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "usage: scripts/build.sh [debug|test|release] [TARGET...]" >&2; exit 2 ;;
esac
jobs=$(nproc)
cmake -S "$top" -B "$top/build/$kind" "${args[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$top/build/$kind" -j"$jobs" "${targets[@]}"
