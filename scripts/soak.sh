#!/usr/bin/env bash
# The long soak: the real quorvane, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, on a pty fed random keys, then a scripted win.
#
#   scripts/soak.sh [KEYS] [SEED]     default: 1000000 keys, the test's seed
#
# Builds the asan-ubsan preset's quorvane and soak test first, unless
# SOAK_BUILD names a build folder that already has them.
set -euo pipefail
cd "$(dirname "$0")/.."

keys=${1:-1000000}
seed=${2:-}
build=${SOAK_BUILD:-}
if [ -z "$build" ]; then
  build=build/asan-ubsan
  cmake --preset asan-ubsan >/dev/null
  cmake --build --preset asan-ubsan --target quorvane soak_test
fi
start=$(date +%s)
QUORVANE_SOAK_KEYS=$keys QUORVANE_SOAK_SEED=$seed \
  "$build/bin/soak_test" --gtest_filter='Soak.*' --gtest_color=no
echo "soak: passed in $(($(date +%s) - start)) s"
