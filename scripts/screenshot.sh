#!/usr/bin/env bash
# Makes docs/screen.png, the README's picture, from a real run: builds
# quorvane and the test-support library, plays one game on its pty session
# and emulator (libvterm) and draws the emulator's screen cells in their colours.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh g++ cmake ninja-build pkg-config libvterm-dev \
  libfreetype-dev zlib1g-dev fonts-dejavu-core
cmake -S scripts/screenshot -B build/screenshot -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/screenshot --target screenshot >/dev/null
build/screenshot/screenshot build/screenshot/quorvane/bin/quorvane \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf docs/screen.png
