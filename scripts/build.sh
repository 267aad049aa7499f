#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [debug|test|release]   (default: debug)
#   debug   -> build/debug    plain debug build
#   test    -> build/test     AddressSanitizer + UBSan, warnings are errors
#   release -> build/release  optimised, for the emulated terminal and benchmarks
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
case "$kind" in
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  test)    args=(-DCMAKE_BUILD_TYPE=Debug -DTERM_SANITIZE=ON -DTERM_WERROR=ON -DTERM_BENCHMARKS=OFF) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "usage: scripts/build.sh [debug|test|release]" >&2; exit 2 ;;
esac
jobs=$(nproc)
cmake -S "$top" -B "$top/build/$kind" "${args[@]}" >/dev/null
cmake --build "$top/build/$kind" -j"$jobs"
