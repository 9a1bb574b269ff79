#!/usr/bin/env bash
# Builds the Debian source and binary packages as a Debian build daemon
# would, for each release named (default: bookworm trixie): in a clean root
# of that release made with debootstrap, with only the build dependencies
# that debian/control names installed, by a user that is not root, without
# the network (the unit suite runs there, DEB_BUILD_OPTIONS=parallel=N);
# then checks the source package (.dsc), the upload (.changes) and the
# binary packages with that release's lintian (--pedantic: no tag at all but
# those overridden in debian/), and runs the autopkgtests of debian/tests
# against the installed packages in a second clean copy of the root.
#
# Usage: scripts/debian-package.sh [--fresh] [RELEASE...]
#
# The archive is the one the machine's own apt configuration names (its
# sources and any proxy): the root of another release takes the same
# archive, with that release's suites. Each clean root is made once, kept
# in ${QUORVANE_ROOT_CACHE:-/var/cache/quorvane/roots}/RELEASE (about 300 MB
# each), brought up to date (apt-get dist-upgrade) at the start of every
# run, and copied for each build and test; the packages apt fetches are
# kept beside it, so that later runs fetch only what changed. --fresh makes
# the roots again. The results (.dsc, tarballs, .debs, .changes,
# .buildinfo, lintian.txt, autopkgtest/) go to build/debian/RELEASE. Needs
# root (debootstrap, chroot, mount namespaces). Prints each step's time.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "debian-package: run as root (debootstrap, chroot)" >&2; exit 1; }
fresh=""
releases=()
for arg in "$@"; do
  case $arg in
  --fresh) fresh=1 ;;
  -*) echo "usage: $0 [--fresh] [RELEASE...]" >&2; exit 64 ;;
  *) releases+=("$arg") ;;
  esac
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
scripts/need-packages.sh debootstrap debian-archive-keyring dpkg-dev util-linux git

cache=${QUORVANE_ROOT_CACHE:-/var/cache/quorvane/roots}
jobs=$(nproc)
mkdir -p "$cache" build/debian

# The machine's archive: the address of the configured source that serves
# the machine's own release, and that of its security suite, if any.
host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
sources() { apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' | sort -u; }
sources=$(sources)
# The index targets are those of the lists apt has fetched: none yet on a
# machine whose lists were never fetched or were cleaned away.
[ -n "$sources" ] || { apt-get update -q >/dev/null && sources=$(sources); }
archive=$(awk -v r="$host_release" '$2 == r { print $1; exit }' <<<"$sources")
security=$(awk -v r="$host_release-security" '$2 == r { print $1; exit }' <<<"$sources")
if [ -z "$host_release" ] || [ -z "$archive" ]; then
  echo "debian-package: the machine's apt sources name no archive for its release" \
    "(${host_release:-unknown}); the clean roots take their archive from there" >&2
  exit 1
fi
# Any proxy apt is told to use, for debootstrap and for apt inside the roots.
proxy=$(apt-config dump --format '%v%n' Acquire::http::Proxy)
[ -n "$proxy" ] && export http_proxy=$proxy

log() { echo "debian-package: $*"; }
seconds() { echo "$(($(date +%s) - $1)) s"; }

# Runs a command as root inside a root folder, with /proc, a pty device of
# its own and the kept package cache mounted in a private mount namespace
# (all gone when the command ends); "--no-network" before the root runs it
# in a network namespace of its own too, with nothing but a loopback.
in_root() {
  local net=()
  if [ "$1" = --no-network ]; then
    net=(--net)
    shift
  fi
  local root=$1 debs=$2
  shift 2
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  unshare --mount --propagation private "${net[@]}" -- sh -c '
    root=$1; debs=$2; shift 2
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    ln -sf pts/ptmx "$root/dev/ptmx"
    mount --bind "$debs" "$root/var/cache/apt/archives"
    ip link set lo up 2>/dev/null || true
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$debs" "$@"
}

# Makes the clean root of a release once, then brings it up to date.
clean_root() {
  local release=$1 base=$cache/$1 debs=$cache/$1-debs
  mkdir -p "$debs/partial"
  if [ -n "$fresh" ] || [ ! -e "$base/.complete" ]; then
    local started
    started=$(date +%s)
    log "$release: debootstrap into $base from $archive"
    rm -rf "$base"
    debootstrap --variant=buildd --cache-dir="$debs" "$release" "$base" "$archive" \
      >"$cache/$release.debootstrap.log" 2>&1 ||
      { tail -20 "$cache/$release.debootstrap.log"; return 1; }
    {
      echo "deb $archive $release main"
      echo "deb $archive $release-updates main"
      [ -z "$security" ] || echo "deb $security $release-security main"
    } >"$base/etc/apt/sources.list"
    [ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$base/etc/apt/apt.conf.d/50proxy"
    # Keep what apt fetches (the kept cache is mounted over its folder).
    rm -f "$base/etc/apt/apt.conf.d/docker-clean"
    touch "$base/.complete"
    log "$release: clean root made in $(seconds "$started")"
  fi
  in_root "$base" "$debs" sh -ec '
    apt-get update -q >/dev/null
    apt-get dist-upgrade -q -y >/dev/null
    apt-get autoremove -q -y >/dev/null
    apt-get autoclean -q -y >/dev/null' ||
    { echo "debian-package: $release: the clean root could not be brought up to date" >&2; return 1; }
}

# Builds, lints and tests the packages for one release.
package() {
  local release=$1
  local base=$cache/$release debs=$cache/$release-debs
  local out=$PWD/build/debian/$release work=$PWD/build/debian/$release.work
  local started step
  started=$(date +%s)
  rm -rf "$work" "$out"
  mkdir -p "$work" "$out"

  step=$(date +%s)
  clean_root "$release"
  log "$release: clean root ready in $(seconds "$step")"

  step=$(date +%s)
  cp -a "$base" "$work/build-root"
  local tree name
  tree=$(scripts/debian-source.sh "$work/build-root/build")
  name=$(basename "$tree")
  in_root "$work/build-root" "$debs" sh -ec "
    useradd --create-home builder
    chown -R builder: /build
    cd /build/$name
    apt-get build-dep -q -y --no-install-recommends ./ >/dev/null" >"$out/build.log" 2>&1 ||
    { tail -40 "$out/build.log"; echo "debian-package: $release: build dependencies failed" >&2; return 1; }
  in_root --no-network "$work/build-root" "$debs" sh -ec "
    cd /build/$name
    setpriv --reuid=builder --regid=builder --init-groups env HOME=/home/builder \
      DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc" >>"$out/build.log" 2>&1 ||
    { tail -60 "$out/build.log"; echo "debian-package: $release: the build failed, see $out/build.log" >&2; return 1; }
  find "$work/build-root/build" -maxdepth 1 -type f -exec cp {} "$out/" \;
  local changes
  changes=$(basename "$(ls "$out"/*.changes)")
  grep -E '^[0-9]+% tests passed|^Total Test time' "$out/build.log" | sed "s/^/  $release: /" || true
  log "$release: built in $(seconds "$step"): $(cd "$out" && echo *.deb)"

  step=$(date +%s)
  local status=0
  # bookworm's lintian knows Standards-Version 4.6.2 at most, and says so
  # of the current one.
  local suppress=""
  [ "$release" != bookworm ] || suppress="--suppress-tags newer-standards-version"
  in_root "$work/build-root" "$debs" sh -ec "
    apt-get install -q -y --no-install-recommends lintian >/dev/null 2>&1
    cd /build
    setpriv --reuid=builder --regid=builder --init-groups env HOME=/home/builder \
      lintian --pedantic --display-info $suppress ./*.dsc ./$changes ./*.deb" >"$out/lintian.txt" 2>&1 ||
    status=1
  log "$release: $(in_root "$work/build-root" "$debs" lintian --version 2>&1 | head -1) in $(seconds "$step"):"
  sed "s/^/  $release: /" "$out/lintian.txt"
  # Every tag shown fails, but for these notes (I:), each explained:
  #   hardening-no-fortify-functions on quorvane: it is built with
  #     _FORTIFY_SOURCE, but every call that fortify could check has sizes
  #     the compiler proves at build time, so no checked form is emitted
  #     (tests/install/run.cmake shows the same for the cpack package).
  if grep -v -E '^I: quorvane: hardening-no-fortify-functions \[usr/games/quorvane\]$' "$out/lintian.txt" |
    grep -q -E '^[EWIPX]: '; then
    status=1
  fi
  [ $status -eq 0 ] || echo "debian-package: $release: lintian found tags" >&2

  step=$(date +%s)
  cp -a "$base" "$work/test-root"
  mkdir -p "$work/test-root/build"
  cp "$out"/* "$work/test-root/build/"
  in_root "$work/test-root" "$debs" sh -ec "
    apt-get install -q -y --no-install-recommends autopkgtest >/dev/null
    cd /build
    autopkgtest --output-dir /build/autopkgtest ./$changes -- null" \
    >"$out/autopkgtest.log" 2>&1 || status=1
  cp -a "$work/test-root/build/autopkgtest" "$out/" 2>/dev/null || true
  grep -E '^(play|menu|consumer|examples) ' "$out/autopkgtest.log" | sed "s/^/  $release: /" ||
    tail -30 "$out/autopkgtest.log"
  log "$release: autopkgtests in $(seconds "$step")"
  rm -rf "$work"
  if [ $status -ne 0 ]; then
    echo "debian-package: $release: failed, see $out" >&2
    return 1
  fi
  log "$release: built in a clean root, lintian clean, autopkgtests passed in $(seconds "$started"); results in $out"
}

status=0
summary=()
for release in "${releases[@]}"; do
  started=$(date +%s)
  # One run at a time for each kept root.
  exec {lock}>"$cache/$release.lock"
  flock "$lock"
  if package "$release"; then
    summary+=("$release: passed in $(seconds "$started")")
  else
    summary+=("$release: FAILED in $(seconds "$started")")
    status=1
  fi
  exec {lock}>&-
done
printf 'debian-package: %s\n' "${summary[@]}"
exit $status
