#!/usr/bin/env bash
# Lays out the Debian source package's inputs in OUT (default
# build/debian/src): the upstream tarball quorvane_VERSION.orig.tar.gz made
# from the tracked files (and new ones not ignored) without debian/, and the
# unpacked tree quorvane-VERSION with debian/. The tarball is the same bytes
# for the same files: names sorted, owners, modes and times fixed (times at
# the last changelog entry's date, as SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/debian/src}")
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
epoch=$(dpkg-parsechangelog -S Timestamp)
tree=$out/quorvane-$upstream
rm -rf "$out"
mkdir -p "$tree"
git ls-files -co --exclude-standard -z | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' _ |
  tar --null -T - -cf - | tar -xf - -C "$tree"
rm -rf "$tree/build"
tar -C "$out" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --mode=u+rw,go=rX,a-s --exclude="quorvane-$upstream/debian" -cf - "quorvane-$upstream" |
  gzip -9 -n >"$out/quorvane_$upstream.orig.tar.gz"
echo "$tree"
