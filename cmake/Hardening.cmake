# Hardening and the C++ runtime of the programs.
#
# With QUORVANE_HARDENING (on by default) every target of the project gets
# the flags that Debian's dpkg-buildflags gives with hardening=+all, and
# those that newer distributions and the OpenSSF guide for C and C++ add:
#   compile  -fstack-protector-strong -Werror=format-security -Wdate-time,
#            -fstack-clash-protection (stack probes: a large frame cannot
#            jump over the guard page), control-flow protection where the
#            target has it (-fcf-protection on x86, -mbranch-protection=
#            standard on arm64), -D_FORTIFY_SOURCE=3 in optimised builds,
#            and -D_GLIBCXX_ASSERTIONS (bounds checks in the C++ library's
#            containers and strings, QUORVANE_GLIBCXX_ASSERTIONS); -Wformat
#            is in the warnings already, as -Wformat=2, which a later
#            -Wformat would lower
#   link     -Wl,-z,relro -Wl,-z,now
#   PIE      CMAKE_POSITION_INDEPENDENT_CODE and check_pie_supported() in
#            the top CMakeLists.txt
# Fortify needs the optimiser (glibc warns without it): it is on in the
# optimised configurations and in None, Debian's build type, whose flags
# (-O2) come from dpkg-buildflags. It is left out with
# the sanitizers, which check the same calls their own way. A flag that the
# compiler refuses for the target (control-flow protection on s390x, stack
# clash protection with some clang targets) is left out, not an error.
# They are written here rather than read from dpkg-buildflags so that a
# machine without dpkg-dev (./play.sh on a fresh system) builds the same.
option(QUORVANE_GLIBCXX_ASSERTIONS
  "With QUORVANE_HARDENING: build with _GLIBCXX_ASSERTIONS (checked indexing in the C++ library)" ON)
if(QUORVANE_HARDENING)
  include(CheckCXXCompilerFlag)
  target_compile_options(quorvane_options INTERFACE
    -fstack-protector-strong -Werror=format-security -Wdate-time)
  set(quorvane_hardening_flags -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
    list(APPEND quorvane_hardening_flags -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND quorvane_hardening_flags -mbranch-protection=standard)
  endif()
  foreach(flag IN LISTS quorvane_hardening_flags)
    string(MAKE_C_IDENTIFIER "QUORVANE_HAS${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      target_compile_options(quorvane_options INTERFACE ${flag})
    endif()
  endforeach()
  if(NOT QUORVANE_SANITIZE)
    target_compile_options(quorvane_options INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel,None>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
  endif()
  if(QUORVANE_GLIBCXX_ASSERTIONS)
    target_compile_definitions(quorvane_options INTERFACE _GLIBCXX_ASSERTIONS)
  endif()
  target_link_options(quorvane_options INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()

# QUORVANE_STATIC_RUNTIME puts libstdc++ and libgcc inside the programs, so
# that only libc and libtinfo are loaded at start. It is off by default: a
# distribution's security updates of the C++ runtime then reach the
# programs, and the start-up it saves is measured in docs/performance.md.
#
# QUORVANE_STATIC_PROGRAMS goes further: the programs are static PIE, with
# the C library and libtinfo inside too (console/CMakeLists.txt takes
# libtinfo.a), and start without the dynamic loader. They stay PIE with
# full RELRO and keep the compile flags above. The sanitizers' runtimes
# cannot be linked so, and a preloaded library (the benchmarks' system-call
# counter) is not loaded into them.
add_library(quorvane_program INTERFACE)
if(QUORVANE_STATIC_PROGRAMS)
  if(QUORVANE_SANITIZE)
    message(FATAL_ERROR "QUORVANE_STATIC_PROGRAMS cannot be used with QUORVANE_SANITIZE")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "QUORVANE_STATIC_PROGRAMS needs g++ or clang")
  endif()
  # As a link item, so that it comes after the -pie that CMake gives
  # every program (the last of the two counts).
  target_link_libraries(quorvane_program INTERFACE -static-pie)
  # clang says that the -pie it was also given goes unused, which is so.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(quorvane_program INTERFACE -Wno-unused-command-line-argument)
  endif()
elseif(QUORVANE_STATIC_RUNTIME AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_link_options(quorvane_program INTERFACE -static-libstdc++ -static-libgcc)
endif()
