#!/usr/bin/env bash
# Writes the ABI baseline of libtavrel.so.0 that the test suite compares
# every build's library with (tavrel/libtavrel.so.0.abi): the library built
# with g++ and debugging information (RelWithDebInfo, in build/abi-baseline),
# described by libabigail's abidw with the types that the public headers
# reach, with the sources' folder written as "." so that the file is the
# same wherever the tree is. Run it when a release is made, once its interface is final: from
# then on a build whose library drops or changes any of it fails
# install.abi.check. It also tells which symbols debian/libtavrel0.symbols
# lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh g++ cmake ninja-build libncurses-dev abigail-tools dpkg-dev binutils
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

# The Debian symbols file keeps, for each symbol, the version it first came
# in; it is not written anew. The symbols of this library that it lacks are
# printed in its form, with this version, to be added by hand (the names
# whose mangling holds std::size_t in their 64-bit and 32-bit forms).
version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
missing=0
while read -r sym; do
  name=${sym%@*}
  node=${sym#*@}
  lines=(" $sym $version")
  if [[ $name == _Z* ]]; then
    demangled=$(c++filt "$name")
    if [[ $demangled == *255ul* ]]; then
      lines=(" (c++|arch-bits=64)\"$demangled@$node\" $version"
        " (c++|arch-bits=32)\"${demangled//255ul/255u}@$node\" $version")
    else
      lines=(" (c++)\"$demangled@$node\" $version")
    fi
  fi
  for line in "${lines[@]}"; do
    # Listed already when the name is there, whatever its version.
    if ! grep -qF -- "${line% *} " debian/libtavrel0.symbols; then
      [ $missing -eq 0 ] && echo "abi-baseline: symbols that debian/libtavrel0.symbols lacks:"
      missing=1
      echo "$line"
    fi
  done
done < <(dpkg-gensymbols -plibtavrel0 -v"$version" -e"$build/tavrel/libtavrel.so.0" -O \
  -c0 -q | sed -n 's/^ \([^ ]*\) [^ ]*$/\1/p')
[ $missing -eq 0 ] && echo "abi-baseline: debian/libtavrel0.symbols lists every symbol"
exit 0
