#!/usr/bin/env bash
# Checks the Debian source package's inputs and its versions, on this
# machine (results in build/debian-source-check):
#   tarball    the orig tarball is made from the committed tree alone: made
#              twice, the second time with a file in the work tree that git
#              does not track, it is the same bytes, and holds neither that
#              file nor debian/
#   alone      the orig tarball without debian/ configures, builds and
#              installs with CMake (the cpack packages left out, saying so)
#   versions   the package builds with a bumped Debian revision (0.1.0-2)
#              and as a binNMU (0.1.0-1+b1, binary-only), its packages
#              named so, and the cpack packages take the same versions
# Each build has DEB_BUILD_OPTIONS=nocheck (the suite runs elsewhere) and
# parallel=$(nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh dpkg-dev debhelper cmake ninja-build libncurses-dev git
top=$PWD/build/debian-source-check
rm -rf "$top"
mkdir -p "$top"
jobs=$(nproc)
started=$(date +%s)
fail() {
  echo "debian-source-check: $*" >&2
  exit 1
}

echo "== tarball: from the committed tree only"
scripts/debian-source.sh "$top/first" >/dev/null
scratch=$PWD/scratch-notes-$$.txt
echo "not committed" >"$scratch"
trap 'rm -f "$scratch"' EXIT
scripts/debian-source.sh "$top/second" >/dev/null
rm -f "$scratch"
tarball=$(cd "$top/first" && ls ./*.orig.tar.gz)
tarball=${tarball#./}
cmp "$top/first/$tarball" "$top/second/$tarball" ||
  fail "an untracked file changed $tarball"
listing=$(tar -tzf "$top/first/$tarball")
second_tree=$(echo "$top"/second/quorvane-*)
if grep -q "scratch-notes" <<<"$listing" || [ -e "$second_tree/$(basename "$scratch")" ]; then
  fail "an untracked file went into the source package"
fi
if grep -q '^[^/]*/debian/' <<<"$listing"; then
  fail "$tarball holds debian/"
fi
echo "debian-source-check: $tarball identical with an untracked file present" \
  "($(sha256sum <"$top/first/$tarball" | cut -c1-16)), without debian/"

echo "== alone: the orig tarball without debian/"
mkdir -p "$top/alone"
tar -xzf "$top/first/$tarball" -C "$top/alone"
src=$(echo "$top"/alone/quorvane-*)
[ ! -e "$src/debian" ] || fail "the unpacked tarball has debian/"
cmake -S "$src" -B "$top/alone/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF \
  >"$top/alone/configure.log" 2>&1 || { cat "$top/alone/configure.log"; fail "the tarball does not configure"; }
grep -q "No debian/changelog" "$top/alone/configure.log" ||
  fail "configuring the tarball does not say that the cpack packages are left out"
cmake --build "$top/alone/build" -j "$jobs" >"$top/alone/build.log" 2>&1 ||
  { tail -30 "$top/alone/build.log"; fail "the tarball does not build"; }
DESTDIR=$top/alone/root cmake --install "$top/alone/build" --prefix /usr >/dev/null
for file in usr/games/quorvane usr/bin/tavrel-menu usr/include/tavrel/tavrel.hpp \
  usr/share/doc/libtavrel-dev/examples/keydump.cpp; do
  [ -e "$top/alone/root/$file" ] || fail "the tarball's install has no $file"
done
echo "debian-source-check: the tarball configures, builds and installs without debian/"

# Puts a changelog entry for version on top of the tree's changelog.
new_entry() {
  local tree=$1 version=$2 extra=$3 text=$4
  {
    echo "quorvane ($version) unstable; urgency=medium$extra"
    echo
    echo "  * $text"
    echo
    echo " -- The quorvane developers <quorvane@example.org>  $(date -R -d @"$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Timestamp)")"
    echo
    cat "$tree/debian/changelog"
  } >"$tree/debian/changelog.new"
  mv "$tree/debian/changelog.new" "$tree/debian/changelog"
}

echo "== versions: a new revision and a binNMU"
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
for version in 0.1.0-2 0.1.0-1+b1; do
  dir=$top/versions/$version
  tree=$(scripts/debian-source.sh "$dir")
  if [ "$version" = 0.1.0-2 ]; then
    new_entry "$tree" "$version" "" "A new revision."
    how=-b
  else
    new_entry "$tree" "$version" ", binary-only=yes" "Binary-only non-maintainer upload for $arch; no source changes."
    how=-B
  fi
  (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage "$how" -us -uc -Pnocheck) \
    >"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log"; fail "$version does not build"; }
  for package in quorvane tavrel-menu libtavrel-dev; do
    [ -e "$dir/${package}_${version}_$arch.deb" ] || fail "$version: no ${package}_${version}_$arch.deb"
  done
  # The cpack packages' version, from the same changelog.
  cmake -S "$tree" -B "$dir/cpack" -G Ninja -DQUORVANE_BUILD_TESTS=OFF >/dev/null
  revision=${version#*-}
  grep -q "set(CPACK_DEBIAN_PACKAGE_RELEASE \"$revision\")" "$dir/cpack/CPackConfig.cmake" ||
    fail "$version: the cpack packages' revision is not $revision"
  echo "debian-source-check: $version builds; its packages and cpack's are $version"
done
echo "debian-source-check: passed in $(($(date +%s) - started)) s"
