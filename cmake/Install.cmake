# Install rules, the CMake package and pkg-config file of tavrel, and the
# Debian packages made by CPack.
#
# What goes where (GNU layout; Debian's, with the multiarch library folder,
# when the build is configured with the prefix /usr, as the package preset
# does):
#   quorvane       ${prefix}/games           (QUORVANE_INSTALL_GAMESDIR)
#   tavrel-menu    ${CMAKE_INSTALL_BINDIR}
#   libraries      ${CMAKE_INSTALL_LIBDIR}   libtavrel.a, libtavrel-console.a
#   headers        ${CMAKE_INSTALL_INCLUDEDIR}/tavrel
#   CMake package  ${CMAKE_INSTALL_LIBDIR}/cmake/tavrel
#   pkg-config     ${CMAKE_INSTALL_LIBDIR}/pkgconfig/tavrel.pc
#   man pages      ${CMAKE_INSTALL_MANDIR}/man{1,3,6}, gzip-compressed
#   licence        ${CMAKE_INSTALL_DATAROOTDIR}/doc/<package>/copyright
#   changes        ${CMAKE_INSTALL_DATAROOTDIR}/doc/<package>/changelog.Debian.gz
#   lintian notes  ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides/<package>
#                  (these three only with debian/, cmake/DebianVersion.cmake)
#   README         ${CMAKE_INSTALL_DATAROOTDIR}/doc/<package>/README.md
#   examples       ${CMAKE_INSTALL_DATAROOTDIR}/doc/libtavrel-dev/examples
#
# Three components, one Debian package each: "quorvane" (the game),
# "tavrel-menu" (the menu program for shell scripts) and "libtavrel-dev"
# (everything needed to build against tavrel).
#
# Every file installed is made when the build is configured or built, never
# at install time, so that a build tree the installer cannot write (another
# user, read-only media, a sandboxed install step) installs all the same.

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
set(quorvane_menu_component tavrel-menu)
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
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${quorvane_menu_component})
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

# Relocatable: the prefix is found from the file's own folder, so the file
# is the same whatever --prefix or DESTDIR the install is given. The number
# of ".." is that of the library folder's parts plus pkgconfig (three for
# lib/x86_64-linux-gnu/pkgconfig). An absolute library or include folder is
# written as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(libdir "${CMAKE_INSTALL_LIBDIR}")
  set(tavrel_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  cmake_path(SET tavrel_pc_destination NORMALIZE "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  string(REGEX MATCHALL "[^/]+" tavrel_pc_parts "${tavrel_pc_destination}")
  set(prefix "\${pcfiledir}")
  foreach(part IN LISTS tavrel_pc_parts)
    string(APPEND prefix "/..")
  endforeach()
  set(libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc @ONLY)
unset(prefix)
unset(libdir)
unset(includedir)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc
  DESTINATION ${tavrel_pc_destination} COMPONENT ${quorvane_dev_component})

# ---------------------------------------------------------------------------
# Man pages
# ---------------------------------------------------------------------------

# Debian ships man pages gzip-compressed; -n keeps the archives reproducible.
find_program(QUORVANE_GZIP gzip REQUIRED)
set(quorvane_man_pages)
foreach(page quorvane.6 tavrel-menu.1 tavrel.3 tavrel-console.3)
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
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${quorvane_menu_component})
endif()
install(FILES ${PROJECT_BINARY_DIR}/man/tavrel.3.gz ${PROJECT_BINARY_DIR}/man/tavrel-console.3.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT ${quorvane_dev_component})


# ---------------------------------------------------------------------------
# Licence, changes, README and examples, in each package's documentation
# folder
# ---------------------------------------------------------------------------

set(quorvane_components)
if(QUORVANE_BUILD_GAME AND TARGET quorvane)
  list(APPEND quorvane_components ${quorvane_game_component})
endif()
if(TARGET tavrel-menu)
  list(APPEND quorvane_components ${quorvane_menu_component})
endif()
list(APPEND quorvane_components ${quorvane_dev_component})

# The notes (cmake/DebianVersion.cmake says when they are installed).
if(quorvane_package_notes)
  set(quorvane_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${quorvane_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${quorvane_changelog} ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    COMMAND ${QUORVANE_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    DEPENDS ${quorvane_changelog}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(quorvane_changelog ALL DEPENDS ${quorvane_changelog_gz})
  foreach(component IN LISTS quorvane_components)
    install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${quorvane_changelog_gz}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${component}
      COMPONENT ${component})
  endforeach()
endif()

# The README in each package's documentation folder, and the examples'
# sources (those that the README and the man pages name, the key-dump
# example too) in the development package's, where Debian puts them.
foreach(component IN LISTS quorvane_components)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()
file(GLOB quorvane_example_sources ${PROJECT_SOURCE_DIR}/examples/*.cpp
  ${PROJECT_SOURCE_DIR}/examples/*.hpp)
install(FILES ${quorvane_example_sources}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${quorvane_dev_component}/examples
  COMPONENT ${quorvane_dev_component})

# ---------------------------------------------------------------------------
# Debian packages: cpack -G DEB, from a build configured for /usr (the
# package preset); the packages are made for the prefix the build has.
# ---------------------------------------------------------------------------

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The quorvane developers")
set(CPACK_PACKAGE_CONTACT "The quorvane developers <quorvane@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# CPack puts this summary above every package's description unless it is
# CPack's own default text; each package has a summary of its own instead.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvane)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL ${quorvane_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${quorvane_debian_revision})
set(CPACK_DEBIAN_PACKAGE_EPOCH ${quorvane_debian_epoch})
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvane)
# Debian ships programs stripped and static libraries without debugging
# information, both without the compilers' notes: a script strips the staged
# files as dh_strip does (CPack's own stripping keeps the notes).
set(CPACK_STRIP_FILES OFF)
set(CPACK_QUORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebStrip.cmake)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Folders made by the install are 0755 whatever the umask of the packager.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# dpkg-shlibdeps finds libc6, libtinfo6 and, with the C++ runtime shared,
# libstdc++6 and libgcc-s1 from the programs.
set(CPACK_DEBIAN_QUORVANE_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SECTION games)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_QUORVANE_DESCRIPTION
  "French number-guessing game for the text terminal\n\
quorvane draws a secret number from 0 to 999; the player has ten guesses,\n\
each answered with a hint, above or below, while the range shown in the next\n\
prompt narrows. A win is announced with the number of guesses made, a loss\n\
with the secret number, and the game asks whether to play another.\n\
The texts are in French; the screen is drawn in PC-style colours.")

set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_NAME tavrel-menu)
set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TAVREL-MENU_DESCRIPTION
  "numbered menu in the terminal for shell scripts\n\
tavrel-menu shows a title and up to twenty entries as a numbered menu in\n\
the terminal and exits with the number of the entry the user chose, so that\n\
a shell script can offer a choice. Digits choose an entry, + and - step\n\
through them and Enter confirms.")

set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_NAME libtavrel-dev)
set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_SECTION libdevel)
# The console layer links libtinfo; its linkable library comes with the
# ncurses development package.
set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_DEPENDS libncurses-dev)
set(CPACK_DEBIAN_LIBTAVREL-DEV_DESCRIPTION
  "text screens and number entry in the terminal for C++20 programs\n\
tavrel gives coloured title, menu, error and message lines, keyboard entry\n\
of whole numbers with bounds checking, number and text conversions and a\n\
numbered menu on a Linux terminal, over a console layer of its own.\n\
This package holds the static libraries, the headers, the CMake package\n\
and the pkg-config file.")
# Every file of the development package is in the multiarch library folder
# or the same on every architecture, so the packages of several
# architectures can be installed together; that holds only when the
# libraries are in the multiarch folder. CPack has no setting for the field:
# a script adds it to the package once CPack has made it.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  set(CPACK_QUORVANE_MULTIARCH_SAME libtavrel-dev)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebMultiArch.cmake)
endif()

if(quorvane_cpack)
  include(CPack)
endif()
