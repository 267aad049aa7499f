#!/usr/bin/env bash
# Installs what is missing, builds the tests with the sanitizers and runs them all.
#   scripts/test.sh [ctest arguments...]   e.g. scripts/test.sh -L core
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$top/build/test"
ctest --output-on-failure -j"$(nproc)" "$@"
