#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [debug|test|release|fuzz] [TARGET...]   (default: debug, every target)
#   debug   -> build/debug    plain debug build
#   test    -> build/test     AddressSanitizer + UBSan, warnings are errors
#   release -> build/release  optimised, for the emulated terminal and benchmarks
#   fuzz    -> build/fuzz     clang: the fuzz targets as libFuzzer programs with
#                             AddressSanitizer + UBSan (only those are built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-debug}
shift || true
target=()
case "$kind" in
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  test)    args=(-DCMAKE_BUILD_TYPE=Debug -DTERM_SANITIZE=ON -DTERM_WERROR=ON -DTERM_BENCHMARKS=OFF) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  fuzz)
    cc=$(command -v clang || command -v clang-14 || true)
    cxx=$(command -v clang++ || command -v clang++-14 || true)
    if [ -z "$cc" ] || [ -z "$cxx" ]; then
      echo "scripts/build.sh fuzz: clang is not installed (scripts/packages/fuzz.txt)" >&2
      exit 2
    fi
    args=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug
          "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g"
          -DTERM_SANITIZE=ON -DTERM_FUZZ=ON -DTERM_BENCHMARKS=OFF)
    [ $# -gt 0 ] || set -- fuzz_all ;;
  *) echo "usage: scripts/build.sh [debug|test|release|fuzz] [TARGET...]" >&2; exit 2 ;;
esac
jobs=${TERM_BUILD_JOBS:-$(nproc)}
cmake -S "$top" -B "$top/build/$kind" "${args[@]}" >/dev/null
for t in "$@"; do target+=(--target "$t"); done
cmake --build "$top/build/$kind" -j"$jobs" "${target[@]}"
