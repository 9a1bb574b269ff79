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
add_library(quorvane_program INTERFACE)
if(QUORVANE_STATIC_RUNTIME AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_link_options(quorvane_program INTERFACE -static-libstdc++ -static-libgcc)
endif()
