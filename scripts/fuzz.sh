#!/usr/bin/env bash
# Runs every fuzz target (or those named) side by side for a given time and
# prints, for each, the executions per second and in total, and whether it
# found anything.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default: 600 s, every target
#
# Builds the "fuzz" preset first (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) unless FUZZ_BUILD names a build folder that
# already has the targets. New inputs go to build/fuzz/fuzz/work/TARGET, the
# committed seeds in fuzz/corpus/TARGET are only read; a finding is written
# to build/fuzz/fuzz/artifacts/ and its log kept in build/fuzz/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")

build=${FUZZ_BUILD:-}
if [ -z "$build" ]; then
  build=build/fuzz
  cmake --preset fuzz >/dev/null
fi
# Every target the build knows (fuzz/targets.cmake lists them) unless some
# are named.
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets <"$build/fuzz/targets.txt"
fi
if [ -z "${FUZZ_BUILD:-}" ]; then
  cmake --build --preset fuzz --target "${targets[@]}"
fi
work=$build/fuzz/work
logs=$build/fuzz/logs
artifacts=$build/fuzz/artifacts
mkdir -p "$logs" "$artifacts"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    "$work/$t" "fuzz/corpus/$t" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || true
done

printf '%-14s %12s %14s %8s  %s\n' target "exec/s" executions corpus result
for t in "${targets[@]}"; do
  log=$logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$work/$t" -type f | wc -l)
  if grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: |deadly signal|fuzz_[a-z]+: ' "$log"; then
    result="FINDING (see $log)"
    failed=1
  elif [ -z "$execs" ]; then
    result="no statistics (see $log)"
    failed=1
  else
    result=clean
  fi
  printf '%-14s %12s %14s %8s  %s\n' "$t" "${rate:-?}" "${execs:-?}" "$corpus" "$result"
done
exit $failed
