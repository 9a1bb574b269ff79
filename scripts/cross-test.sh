#!/usr/bin/env bash
# Builds the project with Debian's cross compiler for each architecture
# named (default: arm64 i386 s390x) and runs its tests under qemu-user, the
# pty tests included: the test programs run through the emulator that ctest
# is given (CMAKE_CROSSCOMPILING_EMULATOR) and the programs they start
# through the one the harness is given (QUORVANE_TEST_EMULATOR), so that no
# binfmt support is needed from the kernel.
#
# The target's libraries (libtinfo, libvterm, GoogleTest) are not installed
# through multiarch, which fails when the host's C library is newer than the
# target's: their packages are downloaded with a private apt state and
# unpacked into build/cross/ARCH/root. The C library and the C++ runtime
# come with the cross compiler (/usr/TRIPLET).
#
# Option: -j N build and test jobs (default 6). The install tests (label
# install: packages, lintian, consumers built with the host's tools) and the
# tmux/screen test of tavrel-menu concern the host, and the wake-up test
# times the program's CPU use: they are left out.
# Prints the time each architecture took.
#
# The emulator runs the programs several times slower than the machine
# does, and more so when the machine is loaded: every timed wait of the
# test-support library is multiplied by QUORVANE_TEST_TIME_SCALE, which
# this script sets to 10 unless the caller has set it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=6
arches=()
while [ $# -gt 0 ]; do
  case $1 in
  -j) jobs=$2; shift 2 ;;
  -j*) jobs=${1#-j}; shift ;;
  -*) echo "usage: $0 [-j N] [ARCH...]" >&2; exit 64 ;;
  *) arches+=("$1"); shift ;;
  esac
done
[ ${#arches[@]} -gt 0 ] || arches=(arm64 i386 s390x)
time_scale=${QUORVANE_TEST_TIME_SCALE:-10}

# Debian architecture: cross compiler triplet, multiarch folder, qemu, CPU.
describe() {
  case $1 in
  arm64) echo "aarch64-linux-gnu aarch64-linux-gnu aarch64 aarch64" ;;
  i386) echo "i686-linux-gnu i386-linux-gnu i386 i686" ;;
  s390x) echo "s390x-linux-gnu s390x-linux-gnu s390x s390x" ;;
  armhf) echo "arm-linux-gnueabihf arm-linux-gnueabihf arm armv7" ;;
  ppc64el) echo "powerpc64le-linux-gnu powerpc64le-linux-gnu ppc64le ppc64le" ;;
  *) echo "cross-test: unknown architecture $1" >&2; return 1 ;;
  esac
}

needed=(qemu-user-static cmake ninja-build pkg-config libvterm-dev libgtest-dev)
for arch in "${arches[@]}"; do
  describe "$arch" >/dev/null
  needed+=("crossbuild-essential-$arch")
done
scripts/need-packages.sh "${needed[@]}"

# The target's packages, unpacked: the run-time libraries and what the
# build links; libc-bin for the target's C.UTF-8 locale, as locale files
# are in the byte order of the machine they are for (the host's, read on
# s390x, give no UTF-8).
target_packages=(libtinfo6 libncurses6 libncursesw6 libncurses-dev libvterm0 libvterm-dev
  libgtest-dev libgmock-dev libc-bin)

make_root() {
  local arch=$1 multiarch=$2 dir=$3
  local stamp=$dir/root/.unpacked
  [ -e "$stamp" ] && return 0
  rm -rf "$dir/apt" "$dir/root"
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/root" "$dir/debs"
  local apt=(apt-get -q -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
    -o "Dir::State::status=/dev/null" -o Debug::NoLocking=1)
  "${apt[@]}" update >"$dir/apt/update.log"
  (cd "$dir/debs" && "${apt[@]}" download "${target_packages[@]/%/:$arch}" >"$dir/apt/download.log")
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir/root"
  done
  # Absolute links (libtinfo.so -> /lib/...) must point inside the root.
  find "$dir/root" -type l | while read -r link; do
    target=$(readlink "$link")
    case $target in
    /*) ln -sfn "$dir/root$target" "$link" ;;
    esac
  done
  [ -d "$dir/root/usr/lib/$multiarch" ] || { echo "cross-test: nothing unpacked for $arch" >&2; return 1; }
  touch "$stamp"
}

write_toolchain() {
  local triplet=$1 multiarch=$2 qemu=$3 cpu=$4 dir=$5
  local root=$dir/root
  local libs="$root/usr/lib/$multiarch:$root/lib/$multiarch"
  cat >"$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $cpu)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $multiarch)
set(CMAKE_FIND_ROOT_PATH $root /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,$root/usr/lib/$multiarch -Wl,-rpath-link,$root/lib/$multiarch")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-$qemu-static;-L;/usr/$triplet;-E;LD_LIBRARY_PATH=$libs;-E;LOCPATH=$root/usr/lib/locale)
EOF
  echo "/usr/bin/qemu-$qemu-static -L /usr/$triplet -E LD_LIBRARY_PATH=$libs -E LOCPATH=$root/usr/lib/locale"
}

# qemu reports a guest killed by a signal that dumps core on standard
# error, which the tests read; with no core dump it says nothing.
ulimit -c 0
status=0
summary=()
for arch in "${arches[@]}"; do
  read -r triplet multiarch qemu cpu < <(describe "$arch")
  dir=$PWD/build/cross/$arch
  build=$PWD/build/cross-$arch
  started=$(date +%s)
  echo "== $arch: target libraries in $dir/root"
  make_root "$arch" "$multiarch" "$dir"
  emulator=$(write_toolchain "$triplet" "$multiarch" "$qemu" "$cpu" "$dir")
  # qemu-i386 7.2 (Debian 12) loses a forked child of a dynamically linked
  # i386 program (it hangs or crashes before its first system call), and
  # the tests fork for every session; static PIE programs fork fine there,
  # so the i386 build links every program, the tests too, as static PIE.
  # The libraries are found as archives (set after project(), where the
  # platform's defaults are), and -static-pie comes last on each link line,
  # after CMake's -pie.
  extra=()
  if [ "$arch" = i386 ]; then
    echo 'set(CMAKE_FIND_LIBRARY_SUFFIXES .a)' >"$dir/static.cmake"
    extra=(-DQUORVANE_STATIC_PROGRAMS=ON -DCMAKE_PROJECT_INCLUDE="$dir/static.cmake"
      -DCMAKE_CXX_STANDARD_LIBRARIES=-static-pie)
  fi
  echo "== $arch: build in $build"
  PKG_CONFIG_LIBDIR=$dir/root/usr/lib/$multiarch/pkgconfig:$dir/root/usr/share/pkgconfig \
    PKG_CONFIG_SYSROOT_DIR=$dir/root \
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_INSTALL=OFF "${extra[@]}" \
    >"$build.configure.log" ||
    { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j "$jobs"
  echo "== $arch: tests under qemu-$qemu-static"
  # The wake-up test measures the program's CPU time while it waits, which
  # under an emulator counts the emulator's own signal handling too.
  filter=(-LE install -E '^(tavrel_menu_terminals|ConsoleWakeUps[.])')
  result=passed
  QUORVANE_TEST_EMULATOR=$emulator QUORVANE_TEST_TIME_SCALE=$time_scale ctest --test-dir "$build" -j "$jobs" --timeout 600 \
    --output-on-failure "${filter[@]}" || { result=FAILED; status=1; }
  took=$(($(date +%s) - started))
  summary+=("$arch: $result in ${took}s (wait factor $time_scale)")
  echo "cross-test: $arch: $result in ${took}s"
done
printf 'cross-test: %s\n' "${summary[@]}"
exit $status
