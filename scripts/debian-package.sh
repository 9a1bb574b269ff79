#!/usr/bin/env bash
# Builds the Debian source and binary packages as a Debian build daemon
# would: in a clean Debian 12 root made with debootstrap, with only the
# build dependencies that debian/control names installed, by a user that is
# not root; then checks the source package (.dsc), the upload (.changes) and
# the binary packages with lintian (no error and no warning), and runs the
# autopkgtests of debian/tests against the installed packages, in a second
# copy of the clean root.
#
# The clean root is made once (build/debian/bookworm, about 300 MB) and
# copied for each run; --fresh makes it again. The results (.dsc, tarballs,
# .debs, .changes, .buildinfo, lintian.txt, autopkgtest/) go to
# build/debian/out. Needs root (debootstrap, chroot) and the network to
# Debian's archive.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "debian-package: run as root (debootstrap, chroot)" >&2; exit 1; }
fresh=""
[ "${1:-}" = "--fresh" ] && fresh=1
scripts/need-packages.sh debootstrap lintian dpkg-dev util-linux

mirror=http://deb.debian.org/debian
top=$PWD/build/debian
base=$top/bookworm
out=$top/out
work=$top/work
started=$(date +%s)

if [ -n "$fresh" ] || [ ! -e "$base/.complete" ]; then
  echo "== debootstrap bookworm into $base"
  rm -rf "$base"
  debootstrap --variant=buildd bookworm "$base" "$mirror" >"$top.debootstrap.log" 2>&1 ||
    { tail -20 "$top.debootstrap.log"; exit 1; }
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  touch "$base/.complete"
fi

# Runs a command as root inside a fresh copy of the clean root, with /proc
# and a pty device of its own mounted in a private mount namespace (gone
# when the command ends).
in_root() {
  local root=$1
  shift
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  unshare --mount --propagation private -- sh -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    ln -sf pts/ptmx "$root/dev/ptmx"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$@"
}

rm -rf "$work" "$out"
mkdir -p "$work" "$out"

echo "== build in a clean root"
cp -a "$base" "$work/build-root"
tree=$(scripts/debian-source.sh "$work/build-root/build")
name=$(basename "$tree")
in_root "$work/build-root" sh -ec "
  apt-get update -q >/dev/null
  useradd --create-home builder
  chown -R builder: /build
  cd /build/$name
  apt-get build-dep -q -y --no-install-recommends ./ >/dev/null
  setpriv --reuid=builder --regid=builder --init-groups env HOME=/home/builder \
    dpkg-buildpackage -us -uc" >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log"; echo "debian-package: the build failed, see $out/build.log" >&2; exit 1; }
find "$work/build-root/build" -maxdepth 1 -type f -exec cp {} "$out/" \;
changes=$(ls "$out"/*.changes)
echo "built: $(cd "$out" && ls)"

echo "== lintian"
status=0
(cd "$out" && lintian --display-info --fail-on error,warning ./*.dsc ./*.changes ./*.deb) \
  >"$out/lintian.txt" 2>&1 || status=1
sed 's/^/  /' "$out/lintian.txt"
[ $status -eq 0 ] || echo "debian-package: lintian found errors or warnings" >&2

echo "== autopkgtest in a clean root"
cp -a "$base" "$work/test-root"
mkdir -p "$work/test-root/build"
cp "$out"/* "$work/test-root/build/"
in_root "$work/test-root" sh -ec "
  apt-get update -q >/dev/null
  apt-get install -q -y --no-install-recommends autopkgtest >/dev/null
  cd /build
  autopkgtest --output-dir /build/autopkgtest ./$(basename "$changes") -- null" \
  >"$out/autopkgtest.log" 2>&1 || status=1
cp -a "$work/test-root/build/autopkgtest" "$out/" 2>/dev/null || true
grep -E '^(play|menu|consumer) ' "$out/autopkgtest.log" | sed 's/^/  /' ||
  tail -30 "$out/autopkgtest.log"
[ $status -eq 0 ] || { echo "debian-package: failed, see $out" >&2; exit 1; }
rm -rf "$work"
echo "debian-package: built in a clean root, lintian clean, autopkgtests passed in $(($(date +%s) - started)) s; results in $out"
