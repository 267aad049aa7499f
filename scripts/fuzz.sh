#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz (scripts/build.sh fuzz) with libFuzzer.
#   scripts/fuzz.sh                      every target, sharing TERM_FUZZ_SECONDS
#                                        (default 240) of wall time, a few at once
#   scripts/fuzz.sh NAME [SECONDS] [libFuzzer options...]
#                                        one target (default 600 s)
# A target starts from its stored inputs (fuzz/<name>/ beside it) and keeps
# what it finds in build/fuzz/corpus/<name>/. Any sanitizer report, leak,
# time-out (10 s for one input) or memory over 2 GiB fails the run; the input
# is left in build/fuzz/artifacts/<name>/ and the log in build/fuzz/logs/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/fuzz"
list="$build/fuzz_targets.txt"
if [ ! -f "$list" ]; then
  echo "scripts/fuzz.sh: no fuzz build; run scripts/build.sh fuzz first" >&2
  exit 2
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
# Device roots: in memory when the machine allows (the targets that read
# files write them first, and a disk's flushes would slow them many times);
# the root needs extended attributes, so that is tried first. Each run has a
# folder of its own, so that runs of other checkouts (or two in this one)
# never touch each other's roots; it goes when the run ends.
roots=""
if shm=$(mktemp -d /dev/shm/terminal-fuzz.XXXXXX 2>/dev/null); then
  if touch "$shm/probe" && command -v setfattr >/dev/null && setfattr -n user.probe -v 1 "$shm/probe" 2>/dev/null; then
    roots="$shm"
    rm -f "$shm/probe"
  else
    rm -rf "${shm:?}"
  fi
fi
[ -n "$roots" ] || roots=$(mktemp -d "$build/roots.XXXXXX")
trap 'rm -rf "${roots:?}"' EXIT

# run_one NAME SECONDS [options...]: one libFuzzer run; its log goes to logs/NAME.log.
run_one() {
  local name=$1 seconds=$2
  shift 2
  local line dirs
  line=$(grep "^$name|" "$list" || true)
  if [ -z "$line" ]; then
    echo "scripts/fuzz.sh: no fuzz target $name" >&2
    return 2
  fi
  IFS=';' read -r -a dirs <<<"${line#*|}"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  rm -rf "${roots:?}/$name"
  mkdir -p "$roots/$name"
  local rc=0
  TERMINAL_ROOT="$roots/$name" TERMINAL_BIN="$build/bin" \
    "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name/" "$@" "$build/corpus/$name" "${dirs[@]}" \
    >"$build/logs/$name.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name (exit $rc); log: build/fuzz/logs/$name.log" >&2
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$build/logs/$name.log" | head -20 >&2 || true
    rm -rf "${roots:?}/$name"
    return 1
  fi
  rm -rf "${roots:?}/$name"
  echo "ok   $name: $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$build/logs/$name.log" | grep -Eo '[0-9]+$' || echo '?') runs in ${seconds}s"
}

if [ $# -ge 1 ]; then
  name=$1
  seconds=${2:-600}
  shift $(($# >= 2 ? 2 : 1))
  run_one "$name" "$seconds" "$@"
  exit $?
fi

mapfile -t names < <(cut -d'|' -f1 "$list" | sed '/^$/d')
count=${#names[@]}
if [ "$count" -eq 0 ]; then
  echo "scripts/fuzz.sh: no fuzz targets" >&2
  exit 2
fi
budget=${TERM_FUZZ_SECONDS:-240}
cores=$(nproc)
parallel=$((cores / 2))
[ "$parallel" -ge 1 ] || parallel=1
[ "$parallel" -le 4 ] || parallel=4
rounds=$(((count + parallel - 1) / parallel))
each=$((budget / rounds))
[ "$each" -ge 5 ] || each=5
echo "fuzzing $count targets, $parallel at a time, ${each}s each"
failed=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" "$each" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
