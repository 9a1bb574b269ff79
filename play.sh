#!/usr/bin/env bash
# Builds quorvane (optimised) and starts it on this script's standard input
# and output. Needs only the compiler and the build tools, which it installs
# when they are missing; the build's messages go to build/play.log and are
# shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh g++ cmake ninja-build libncurses-dev
mkdir -p build
if ! { cmake --preset play && cmake --build --preset play --target quorvane; } >build/play.log 2>&1; then
  cat build/play.log >&2
  echo "play.sh: the build failed; its messages are above and in build/play.log" >&2
  exit 1
fi
exec build/play/bin/quorvane
