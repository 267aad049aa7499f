#!/usr/bin/env bash
# Installs what is missing, builds the tests with the sanitizers and runs them all
# (every stored fuzz input is replayed as a test). With no arguments and clang
# installed it then builds the fuzz targets and runs each for a short fixed
# time (scripts/fuzz.sh; TERM_FUZZ_SECONDS of wall time in all, default 240;
# TERM_FUZZ=0 skips this stage). It stops at the first stage that fails (a
# failing test run skips the fuzz stage) and says which stage was skipped and why.
#   scripts/test.sh [ctest arguments...]   e.g. scripts/test.sh -L core
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
(cd "$top/build/test" && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
if [ $status -ne 0 ]; then
  echo "scripts/test.sh: tests failed (ctest exit $status): stopping here; the fuzz stage was skipped" >&2
  exit $status
fi
if [ $# -ne 0 ]; then
  echo "scripts/test.sh: fuzz stage skipped: a chosen set of tests was run ($*); run scripts/test.sh alone for it"
elif [ "${TERM_FUZZ:-1}" = 0 ]; then
  echo "scripts/test.sh: fuzz stage skipped: TERM_FUZZ=0"
elif command -v clang++ >/dev/null || command -v clang++-14 >/dev/null; then
  # The fuzz build compiles only the fuzz targets and what they link.
  timeout "${TERM_FUZZ_BUILD_SECONDS:-1800}" "$top/scripts/build.sh" fuzz || {
    status=$?
    echo "scripts/test.sh: the fuzz build failed or took over ${TERM_FUZZ_BUILD_SECONDS:-1800} s (exit $status): the fuzz targets were not run" >&2
    exit $status
  }
  "$top/scripts/fuzz.sh"
else
  echo "scripts/test.sh: fuzz stage skipped: clang is not installed (the stored fuzz inputs were replayed above)"
fi
