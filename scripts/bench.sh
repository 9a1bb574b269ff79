#!/usr/bin/env bash
# Builds the benchmarks (preset "bench": optimised, Google Benchmark) and
# runs them all: the tavrel microbenchmarks, the wire accounting on a pty and
# the start-up comparison, and what a lone Escape costs. Writes
# docs/micro.txt, docs/wire.txt, docs/wire-bytes.txt, docs/startup.txt and
# docs/escape-delay.txt. Exits non-zero when a limit is
# missed (each part still runs).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh g++ cmake ninja-build pkg-config libbenchmark-dev libvterm-dev
set -e
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench-tavrel wire startup escape-delay quorvane
set +e
bin=build/bench/bin
status=0

echo "== microbenchmarks"
"$bin/bench-tavrel" --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" | tee docs/micro.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== wire accounting"
# The terminal's check for waste is itself tested by the ordinary tests
# (harness_test), so that a miss here is the program's, not the check's.
"$bin/wire" --out docs/wire.txt --bytes docs/wire-bytes.txt >/dev/null || status=1
cat docs/wire.txt

echo "== a lone Escape"
"$bin/escape-delay" --out docs/escape-delay.txt || status=1

echo "== start-up"
scripts/bench-startup.sh --no-build || status=1

exit $status
