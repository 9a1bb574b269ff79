# Hardening and the C++ runtime of the programs.
#
# With QUORVANE_HARDENING (on by default) every target of the project gets
# the flags that Debian's dpkg-buildflags gives with hardening=+all:
#   compile  -fstack-protector-strong -Werror=format-security -Wdate-time,
#            and -D_FORTIFY_SOURCE=2 in optimised builds (-Wformat is in
#            the warnings already, as -Wformat=2, which a later -Wformat
#            would lower)
#   link     -Wl,-z,relro -Wl,-z,now
#   PIE      CMAKE_POSITION_INDEPENDENT_CODE and check_pie_supported() in
#            the top CMakeLists.txt
# Fortify needs the optimiser (glibc warns without it) and is left out with
# the sanitizers, which check the same calls their own way.
# They are written here rather than read from dpkg-buildflags so that a
# machine without dpkg-dev (./play.sh on a fresh system) builds the same.
if(QUORVANE_HARDENING)
  target_compile_options(quorvane_options INTERFACE
    -fstack-protector-strong -Werror=format-security -Wdate-time)
  if(NOT QUORVANE_SANITIZE)
    target_compile_options(quorvane_options INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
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
