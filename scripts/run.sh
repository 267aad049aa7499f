#!/usr/bin/env bash
# Installs what is missing, builds what the emulated terminal runs and runs it.
#   scripts/run.sh [terminal run options]   e.g. scripts/run.sh --once
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
echo "building the terminal's programs, libraries, stand-ins, simulators and control tool (target runtime, build/release);"
echo "tests and benchmarks are not built here (scripts/test.sh builds and runs the tests)"
"$top/scripts/build.sh" release runtime
exec "$top/build/release/bin/terminal" run "$@"
