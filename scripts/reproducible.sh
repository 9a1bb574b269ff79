#!/usr/bin/env bash
# Checks that the Debian binary packages are reproducible: builds them twice
# with dpkg-buildpackage from the same source, in folders of different names
# and depths, at different times (the second build starts at least a second
# later, in another time zone), with umask 022 and then 002, and under other
# locales, then compares every .deb byte for byte. Dates come from
# SOURCE_DATE_EPOCH, which dpkg-buildpackage sets from debian/changelog.
# The builds leave the unit suite out (nocheck), which changes no package.
# On a difference it names the files and, when diffoscope is installed,
# shows what differs. Builds on this machine (the build dependencies of
# debian/control are installed when missing); results in build/reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh dpkg-dev debhelper cmake ninja-build libncurses-dev
top=$PWD/build/reproducible
rm -rf "$top"
mkdir -p "$top"

build() {
  local dir=$1 mask=$2 zone=$3 locale=$4
  scripts/debian-source.sh "$dir" >/dev/null
  (
    cd "$dir"/quorvane-*/
    umask "$mask"
    TZ=$zone LANG=$locale LC_ALL=$locale DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
      dpkg-buildpackage -b -us -uc -Pnocheck >"$dir/build.log" 2>&1
  ) || { tail -30 "$dir/build.log"; echo "reproducible: the build in $dir failed" >&2; exit 1; }
}

started=$(date +%s)
build "$top/a" 022 UTC C.UTF-8
sleep 1
build "$top/second/build/b-with-a-longer-name" 002 Pacific/Auckland C
first=$top/a
second=$top/second/build/b-with-a-longer-name
status=0
count=0
for deb in "$first"/*.deb; do
  name=$(basename "$deb")
  count=$((count + 1))
  if ! cmp -s "$deb" "$second/$name"; then
    status=1
    echo "reproducible: $name differs"
    if command -v diffoscope >/dev/null; then
      diffoscope "$deb" "$second/$name" | head -100 || true
    fi
  else
    echo "reproducible: $name identical ($(sha256sum <"$deb" | cut -c1-16))"
  fi
done
[ "$count" -gt 0 ] || { echo "reproducible: no package was built" >&2; exit 1; }
if [ $status -eq 0 ]; then
  echo "reproducible: $count packages byte-identical across two builds in $(($(date +%s) - started)) s"
fi
exit $status
