#!/usr/bin/env bash
# Writes the ABI baseline of libtavrel.so.0 that the test suite compares
# every build's library with (tavrel/libtavrel.so.0.abi): the library built
# with g++ and debugging information (RelWithDebInfo, in build/abi-baseline),
# described by libabigail's abidw with the types that the public headers
# reach, with the sources' folder written as "." so that the file is the
# same wherever the tree is. Run it when a release is made, once its interface is final: from
# then on a build whose library drops or changes any of it fails install.abi.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh g++ cmake ninja-build libncurses-dev abigail-tools
build=build/abi-baseline
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_EXAMPLES=OFF \
  -DQUORVANE_BUILD_GAME=OFF -DQUORVANE_BUILD_TAVREL_MENU=OFF \
  -DCMAKE_CXX_FLAGS="-fdebug-prefix-map=$PWD=." >/dev/null
cmake --build "$build" --target tavrel_shared
# The same options as the test's abidiff: only what the exported functions
# reach, and of that only the types the installed headers declare.
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only \
  --headers-dir tavrel/include --headers-dir console/include --drop-private-types \
  --out-file tavrel/libtavrel.so.0.abi "$build/tavrel/libtavrel.so.0"
echo "abi-baseline: wrote tavrel/libtavrel.so.0.abi ($(wc -c <tavrel/libtavrel.so.0.abi) bytes)"
