# Install rules, the CMake package and pkg-config file of tavrel, and the
# Debian packages made by CPack.
#
# What goes where (GNU layout; Debian's when the prefix is /usr):
#   quorvane       ${prefix}/games           (QUORVANE_INSTALL_GAMESDIR)
#   tavrel-menu    ${CMAKE_INSTALL_BINDIR}
#   libraries      ${CMAKE_INSTALL_LIBDIR}   libtavrel.a, libtavrel-console.a
#   headers        ${CMAKE_INSTALL_INCLUDEDIR}/tavrel
#   CMake package  ${CMAKE_INSTALL_LIBDIR}/cmake/tavrel
#   pkg-config     ${CMAKE_INSTALL_LIBDIR}/pkgconfig/tavrel.pc
#   man pages      ${CMAKE_INSTALL_MANDIR}/man{1,3,6}, gzip-compressed
#
# Two components, one Debian package each: "quorvane" (the programs and their
# man pages) and "libtavrel-dev" (everything needed to build against tavrel).

# A project that takes tavrel in with add_subdirectory or FetchContent wants
# the library target, not our install rules and packages in its own.
option(QUORVANE_INSTALL "Generate the install rules and the packages" ${PROJECT_IS_TOP_LEVEL})
if(NOT QUORVANE_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

# Debian keeps games apart from other programs.
set(QUORVANE_INSTALL_GAMESDIR "games" CACHE PATH "Where quorvane is installed (relative to the prefix)")
set(TAVREL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tavrel")

set(quorvane_game_component quorvane)
set(quorvane_dev_component libtavrel-dev)

# ---------------------------------------------------------------------------
# Programs
# ---------------------------------------------------------------------------

if(QUORVANE_BUILD_GAME AND TARGET quorvane)
  install(TARGETS quorvane
    RUNTIME DESTINATION ${QUORVANE_INSTALL_GAMESDIR} COMPONENT ${quorvane_game_component})
endif()
if(TARGET tavrel-menu)
  install(TARGETS tavrel-menu
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${quorvane_game_component})
endif()

# ---------------------------------------------------------------------------
# Libraries, headers and the CMake package
# ---------------------------------------------------------------------------

install(TARGETS console tavrel
  EXPORT tavrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${quorvane_dev_component})
# Only what a program calls: the key decoder and the console's inner state
# stay in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/tavrel/include/tavrel/tavrel.hpp
              ${PROJECT_SOURCE_DIR}/console/include/tavrel/console.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavrel COMPONENT ${quorvane_dev_component})

# tavrel::tavrel and tavrel::console; tavrel names console in its link
# interface, so a consumer gets both from tavrel::tavrel alone.
install(EXPORT tavrelTargets
  NAMESPACE tavrel::
  DESTINATION ${TAVREL_INSTALL_CMAKEDIR}
  COMPONENT ${quorvane_dev_component})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tavrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavrelConfig.cmake
  INSTALL_DESTINATION ${TAVREL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavrelConfig.cmake ${PROJECT_BINARY_DIR}/tavrelConfigVersion.cmake
  DESTINATION ${TAVREL_INSTALL_CMAKEDIR} COMPONENT ${quorvane_dev_component})

# ---------------------------------------------------------------------------
# pkg-config
# ---------------------------------------------------------------------------

# The prefix is only known at install time (cmake --install --prefix, or
# CPack's /usr), so the file is made in two steps: the directories now, with
# "@prefix@" left in place, and the prefix when it is installed.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(tavrel_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(tavrel_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(prefix "@prefix@")
set(libdir "${tavrel_pc_LIBDIR}")
set(includedir "${tavrel_pc_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc.in @ONLY)
unset(prefix)
unset(libdir)
unset(includedir)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(tavrel_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(tavrel_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# Each destination gets its own copy, so that installs running side by side
# (cmake --install and cpack) do not write over each other's file.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 tavrel_pc_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(tavrel_pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${tavrel_pc_key}/tavrel.pc\")
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc.in\" \"\${tavrel_pc}\" @ONLY)
  file(INSTALL DESTINATION \"${tavrel_pc_destination}\" TYPE FILE FILES \"\${tavrel_pc}\")
" COMPONENT ${quorvane_dev_component})

# ---------------------------------------------------------------------------
# Man pages
# ---------------------------------------------------------------------------

# Debian ships man pages gzip-compressed; -n keeps the archives reproducible.
find_program(QUORVANE_GZIP gzip REQUIRED)
set(quorvane_man_pages)
foreach(page quorvane.6 tavrel-menu.1 tavrel.3)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND ${QUORVANE_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    COMMENT "Compressing man page ${page}"
    VERBATIM)
  list(APPEND quorvane_man_pages ${out})
endforeach()
add_custom_target(quorvane_man ALL DEPENDS ${quorvane_man_pages})

if(QUORVANE_BUILD_GAME AND TARGET quorvane)
  install(FILES ${PROJECT_BINARY_DIR}/man/quorvane.6.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${quorvane_game_component})
endif()
if(TARGET tavrel-menu)
  install(FILES ${PROJECT_BINARY_DIR}/man/tavrel-menu.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${quorvane_game_component})
endif()
install(FILES ${PROJECT_BINARY_DIR}/man/tavrel.3.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${quorvane_dev_component})

# ---------------------------------------------------------------------------
# Debian packages: cpack -G DEB
# ---------------------------------------------------------------------------

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "quorvane developers")
set(CPACK_PACKAGE_CONTACT "quorvane developers <quorvane@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvane)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
# The programs' package only when there is a program to put in it.
if((QUORVANE_BUILD_GAME AND TARGET quorvane) OR TARGET tavrel-menu)
  set(CPACK_COMPONENTS_ALL ${quorvane_game_component} ${quorvane_dev_component})
else()
  set(CPACK_COMPONENTS_ALL ${quorvane_dev_component})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian ships programs stripped (the static libraries are left whole).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_QUORVANE_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SECTION games)
# dpkg-shlibdeps finds libc6, libstdc++6 and libgcc-s1 from the binaries.
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SHLIBDEPS ON)
# CPack puts the project's description above each package's own text.
set(CPACK_DEBIAN_QUORVANE_DESCRIPTION
  "The game: quorvane draws a secret number from 0 to 999; the player has ten\n\
guesses, each answered with a hint above or below. Also holds tavrel-menu,\n\
a numbered menu for shell scripts.")

set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_NAME libtavrel-dev)
set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBTAVREL-DEV_DESCRIPTION
  "The library, for C++20: tavrel gives coloured title, menu, error and message\n\
lines, keyboard entry of whole numbers with bounds checking, number and text\n\
conversions and a numbered menu on a Linux terminal. This package holds the\n\
static libraries, the headers, the CMake package and the pkg-config file.")

include(CPack)
