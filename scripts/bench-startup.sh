#!/usr/bin/env bash
# Start-up: time from exec to quorvane's welcome screen fully written, on a
# pty, against a minimal C program that writes the same bytes; median of
# RUNS runs each (default 200), interleaved. Measures three builds of the
# game: the bench preset's, with the C++ runtime shared (as in the Debian
# packages); the same with QUORVANE_STATIC_RUNTIME=ON (build/bench-static);
# and the same with QUORVANE_STATIC_PROGRAMS=ON (build/bench-static-pie),
# static PIE as the play preset builds it. The static PIE build loads no
# preloaded library, so its first screen is captured from the bench
# preset's build (startup --screen-from) and every timed run must show
# exactly those bytes. Prints the medians and ratios and whether the static
# PIE build keeps start-up within 10% of the C program (the rule for
# building ./play.sh's game so), writes docs/startup.txt, and exits 1 when
# the static PIE build's ratio is above the project's limit of 1.5.
# --no-build skips building the bench preset (scripts/bench.sh has just done
# it); the static builds are always brought up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-build" ]; then
  scripts/need-packages.sh g++ cmake ninja-build libbenchmark-dev libncurses-dev
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target startup quorvane
fi
cmake --preset bench -B build/bench-static -DQUORVANE_STATIC_RUNTIME=ON >/dev/null
cmake --build build/bench-static --target quorvane
cmake --preset bench -B build/bench-static-pie -DQUORVANE_STATIC_PROGRAMS=ON >/dev/null
cmake --build build/bench-static-pie --target quorvane

runs=${RUNS:-200}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
echo "startup: load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/load"
build/bench/bin/startup --runs "$runs" --goal 0 --label "C++ runtime shared" --out "$out/shared"
build/bench/bin/startup --runs "$runs" --goal 0 --label "C++ runtime static" \
  --game build/bench-static/bin/quorvane --out "$out/static"
build/bench/bin/startup --runs "$runs" --goal 1.5 --label "static PIE" \
  --game build/bench-static-pie/bin/quorvane --screen-from build/bench/bin/quorvane \
  --out "$out/static-pie" || status=1
echo "startup: load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/load"
ratio=$(sed -n 's/.* ratio \([0-9.]*\),.*/\1/p' "$out/static-pie" | head -n 1)
if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }'; then
  verdict="within 10% of the C program, as the play preset (./play.sh) builds it"
else
  verdict="NOT within 10% of the C program, which the play preset's static PIE is meant to be"
fi
echo "startup: static PIE ratio $ratio, $verdict" | tee "$out/verdict"
cat "$out/shared" "$out/static" "$out/static-pie" "$out/load" "$out/verdict" >docs/startup.txt
exit $status
