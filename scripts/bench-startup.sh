#!/usr/bin/env bash
# Start-up: time from exec to quorvane's welcome screen fully written, on a
# pty, against a minimal C program that writes the same bytes; median of
# RUNS runs each (default 200), interleaved. Measures two builds of the game:
# the bench preset's, with the C++ runtime shared (the default), and the same
# with QUORVANE_STATIC_RUNTIME=ON (build/bench-static). Prints the medians
# and ratios and whether the static runtime keeps start-up within 10% of the
# C program (the rule for turning it on by default), writes
# docs/startup.txt, and exits 1 when the static build's ratio is above 1.5.
# --no-build skips building the bench preset (scripts/bench.sh has just done
# it); the static build is always brought up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-build" ]; then
  scripts/need-packages.sh g++ cmake ninja-build libbenchmark-dev
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target startup quorvane
fi
cmake --preset bench -B build/bench-static -DQUORVANE_STATIC_RUNTIME=ON >/dev/null
cmake --build build/bench-static --target quorvane

runs=${RUNS:-200}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
build/bench/bin/startup --runs "$runs" --goal 0 --label "C++ runtime shared" --out "$out/shared"
build/bench/bin/startup --runs "$runs" --goal 1.5 --label "C++ runtime static" \
  --game build/bench-static/bin/quorvane --out "$out/static" || status=1
ratio=$(sed -n 's/.* ratio \([0-9.]*\),.*/\1/p' "$out/static" | head -n 1)
if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }'; then
  verdict="within 10% of the C program: the static runtime is worth turning on for local builds"
else
  verdict="not within 10% of the C program: the static runtime stays off by default"
fi
echo "startup: static runtime ratio $ratio, $verdict" | tee "$out/verdict"
cat "$out/shared" "$out/static" "$out/verdict" >docs/startup.txt
exit $status
