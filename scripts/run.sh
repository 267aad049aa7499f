#!/usr/bin/env bash
# Installs what is missing, builds the terminal and runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" release
if [ -x "$top/build/release/bin/terminal" ]; then
  exec "$top/build/release/bin/terminal" run "$@"
fi
echo "built: $(ls "$top/build/release/bin" | wc -l) programs and libraries in build/release/bin"
