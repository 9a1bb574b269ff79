#!/usr/bin/env bash
# Builds quorvane (optimised) and starts it in this terminal.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh g++ cmake ninja-build libncurses-dev
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane >/dev/null
exec build/release/bin/quorvane
