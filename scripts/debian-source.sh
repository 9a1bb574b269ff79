#!/usr/bin/env bash
# Lays out the Debian source package's inputs in OUT (default
# build/debian/src): the upstream tarball quorvane_VERSION.orig.tar.gz and
# the unpacked tree quorvane-VERSION with debian/, both from the committed
# tree (HEAD, through git archive): a file that is not committed, or a
# change not yet committed, is in neither. The tarball leaves debian/ out
# and is the same bytes for the same commit: names sorted, owners, modes
# and times fixed (times at the newest changelog entry's date, as
# SOURCE_DATE_EPOCH). Prints the unpacked tree's path.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/debian/src}")
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "debian-source: the work tree has changes that are not committed; the source package" \
    "is made from HEAD without them" >&2
fi
rm -rf "$out"
mkdir -p "$out"
git show HEAD:debian/changelog >"$out/changelog"
version=$(dpkg-parsechangelog -l "$out/changelog" -S Version)
epoch=$(dpkg-parsechangelog -l "$out/changelog" -S Timestamp)
rm "$out/changelog"
upstream=${version#*:}
upstream=${upstream%-*}
tree=$out/quorvane-$upstream
# The committed files, then the tarball made again from them with fixed
# metadata (git archive writes the commit's time and its own owners).
mkdir -p "$out/staging"
git archive --format=tar --prefix="quorvane-$upstream/" HEAD | tar -xf - -C "$out/staging"
tar -C "$out/staging" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
  --mode=u+rw,go=rX,a-s --exclude="quorvane-$upstream/debian" -cf - "quorvane-$upstream" |
  gzip -9 -n >"$out/quorvane_$upstream.orig.tar.gz"
mv "$out/staging/quorvane-$upstream" "$tree"
rmdir "$out/staging"
echo "$tree"
