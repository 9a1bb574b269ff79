#!/usr/bin/env bash
# Installs what the tests need, then: checks the formatting; builds the game
# as ./play.sh does on a clean copy without the test dependencies and plays
# it through a pipe to a win; builds and runs every test with g++, with clang,
# and with AddressSanitizer and UndefinedBehaviorSanitizer; makes the Debian
# packages for /usr and checks them (lintian included); builds the Debian
# binary packages twice and checks that they are the same bytes; checks the
# orig tarball (the committed tree only, reproducible, builds alone) and
# builds a new revision and a binNMU; builds the Debian packages in clean
# bookworm and trixie roots, lints them there and runs the autopkgtests
# (roots kept in /var/cache/quorvane, so later runs are quicker); builds for
# s390x (big-endian) with Debian's cross compiler and runs every test under
# qemu-user; then runs each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh g++ clang clang-format cmake ninja-build libncurses-dev pkgconf libgtest-dev \
  libgmock-dev libvterm-dev libbenchmark-dev libclang-rt-dev man-db groff-base dpkg-dev file lintian tmux screen \
  abigail-tools

echo "== format"
git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
if [ -n "${CI:-}" ]; then
  # A clean run: earlier build folders must not hide a missing step.
  rm -rf build/release build/clang build/asan-ubsan build/package build/fuzz build/cross-s390x \
    build/cross/s390x
fi

echo "== play"
scripts/play-check.sh

for preset in release clang asan-ubsan package; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done

echo "== reproducible"
scripts/reproducible.sh

echo "== Debian source: the orig tarball, the tarball alone, new revisions"
scripts/debian-source-check.sh

echo "== Debian packages in clean bookworm and trixie roots, with the autopkgtests"
scripts/debian-package.sh bookworm trixie

echo "== s390x"
scripts/cross-test.sh -j "$(nproc)" s390x

echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
ctest --preset fuzz -j "$(nproc)"
