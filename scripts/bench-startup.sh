#!/usr/bin/env bash
# Start-up: time from exec to quorvane's welcome screen fully written, on a
# pty, against a minimal C program that writes the same bytes; median of
# RUNS runs each (default 200), interleaved. Prints both medians and their
# ratio, writes docs/startup.txt, and exits 1 when the ratio is above 1.5.
# --no-build skips the build (scripts/bench.sh has just done it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-build" ]; then
  scripts/need-packages.sh g++ cmake ninja-build libbenchmark-dev
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target startup quorvane
fi
exec build/bench/bin/startup --runs "${RUNS:-200}" --goal 1.5 --out docs/startup.txt
