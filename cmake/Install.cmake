# Install rules, the CMake package and pkg-config file of tavrel, and the
# Debian packages made by CPack.
#
# What goes where (GNU layout; Debian's, with the multiarch library folder,
# when the build is configured with the prefix /usr, as the package preset
# does):
#   quorvane       ${prefix}/games           (QUORVANE_INSTALL_GAMESDIR)
#   tavrel-menu    ${CMAKE_INSTALL_BINDIR}
#   libraries      ${CMAKE_INSTALL_LIBDIR}   libtavrel.so.0 (and .0.1.0), libtavrel.so,
#                                            libtavrel.a, libtavrel-console.a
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
# Four components, one Debian package each: "quorvane" (the game),
# "tavrel-menu" (the menu program for shell scripts), "libtavrel0" (the
# shared library, with QUORVANE_SHARED_LIBRARY) and "libtavrel-dev"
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
set(quorvane_lib_component libtavrel0)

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

# The shared library's file with its version and the SONAME link go to its
# own package; the link for the linker (libtavrel.so) goes with the static
# libraries to the development package.
install(TARGETS ${TAVREL_LIBRARY_TARGETS}
  EXPORT tavrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${quorvane_dev_component}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${quorvane_lib_component}
    NAMELINK_COMPONENT ${quorvane_dev_component})
# Only what a program calls: the key decoder and the console's inner state
# stay in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/tavrel/include/tavrel/tavrel.hpp
              ${PROJECT_SOURCE_DIR}/console/include/tavrel/console.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavrel COMPONENT ${quorvane_dev_component})

# tavrel::tavrel and tavrel::console (the shared library, when built), and
# tavrel::tavrel_static and tavrel::console_static; tavrel_static names
# console_static in its link interface, so a consumer gets both from it.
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

# The install's own folders, as the install is made: prefix is the prefix
# of `cmake --install` (--prefix, else the configured one; the package's
# /usr), libdir and includedir follow from it, so pkg-config drops them
# where they are the system's folders (-I/usr/include, the multiarch
# library folder) and a copy moved elsewhere is found with
# --define-variable=prefix=<folder>. An absolute library or include folder
# is written as it is. The file is written into the install itself, not
# the build tree, which may be read-only then.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(libdir "${CMAKE_INSTALL_LIBDIR}")
  set(tavrel_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(libdir "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
  cmake_path(SET tavrel_pc_destination NORMALIZE "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The shared library is what -ltavrel finds where there is one; a static
# link (pkg-config --static) needs the console layer and libtinfo too.
if(QUORVANE_SHARED_LIBRARY)
  set(tavrel_pc_libs "-ltavrel")
  set(tavrel_pc_libs_private "Libs.private: -ltavrel-console -ltinfo")
else()
  set(tavrel_pc_libs "-ltavrel -ltavrel-console -ltinfo")
  set(tavrel_pc_libs_private "")
endif()
set(prefix "@prefix@")  # filled in when installed
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc.in
  @ONLY)
unset(prefix)
unset(libdir)
unset(includedir)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/pkgconfig/tavrel.pc.in\" pc)
  string(REPLACE \"@prefix@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  set(pc_dir \"${tavrel_pc_destination}\")
  if(NOT IS_ABSOLUTE \"\${pc_dir}\")
    set(pc_dir \"\${CMAKE_INSTALL_PREFIX}/\${pc_dir}\")
  endif()
  set(pc_file \"\$ENV{DESTDIR}\${pc_dir}/tavrel.pc\")
  message(STATUS \"Installing: \${pc_file}\")
  if(NOT EXISTS \"\$ENV{DESTDIR}\${pc_dir}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${pc_dir}\")
    file(CHMOD \"\$ENV{DESTDIR}\${pc_dir}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  file(WRITE \"\${pc_file}\" \"\${pc}\")
  file(CHMOD \"\${pc_file}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
" COMPONENT ${quorvane_dev_component})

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
if(QUORVANE_SHARED_LIBRARY)
  list(APPEND quorvane_components ${quorvane_lib_component})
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

# The summary and description of every package come from one file, in
# debian/control's form ("Package:", then "Description:" and its lines),
# which debian/control agrees with (the test install.descriptions).
set(quorvane_descriptions_file ${PROJECT_SOURCE_DIR}/packaging/debian/descriptions)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvane_descriptions_file})
file(READ ${quorvane_descriptions_file} quorvane_descriptions)
# The texts hold ";", CMake's list separator: it is set aside meanwhile.
string(ASCII 31 quorvane_unit)
string(REPLACE ";" "${quorvane_unit}" quorvane_descriptions "${quorvane_descriptions}")
foreach(component IN LISTS quorvane_components)
  if(NOT quorvane_descriptions MATCHES
     "(^|\n)Package: ${component}\nDescription: ([^\n]+)((\n [^\n]+)*)")
    message(FATAL_ERROR "${quorvane_descriptions_file}: no description for ${component}")
  endif()
  # CPack takes the lines without their leading space and adds it back.
  string(REPLACE "\n " "\n" body "${CMAKE_MATCH_3}")
  string(REPLACE "${quorvane_unit}" ";" description "${CMAKE_MATCH_2}${body}")
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${description}")
endforeach()

# dpkg-shlibdeps finds libc6, libtinfo6 and, with the C++ runtime shared,
# libstdc++6 and libgcc-s1 from the programs. libtavrel.so.0, which the
# programs link with QUORVANE_SHARED_PROGRAMS, is found in the build tree,
# where no package says what it belongs to: the programs name libtavrel0
# themselves, as its shlibs file would.
set(quorvane_program_depends "")
if(QUORVANE_SHARED_PROGRAMS)
  get_target_property(quorvane_shared_dir tavrel_shared BINARY_DIR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${quorvane_shared_dir})
  set(quorvane_program_depends "${quorvane_lib_component} (>= ${PROJECT_VERSION})")
endif()
set(CPACK_DEBIAN_QUORVANE_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SECTION games)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_DEPENDS "${quorvane_program_depends}")

set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_NAME tavrel-menu)
set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TAVREL-MENU_PACKAGE_DEPENDS "${quorvane_program_depends}")

# The shared library's package, as Debian's library packaging guide has it:
# named after the SONAME, in libs, with a shlibs file that gives its users
# this version or a later one, and ldconfig's trigger.
set(CPACK_DEBIAN_LIBTAVREL0_PACKAGE_NAME libtavrel0)
set(CPACK_DEBIAN_LIBTAVREL0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTAVREL0_PACKAGE_SHLIBDEPS ON)
# (CPack has these two for all packages only; the shared library is the
# only shared object among them.) Its symbols file: DebControl.cmake below.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_NAME libtavrel-dev)
set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_SECTION libdevel)
# The static console layer links libtinfo; its linkable library comes with
# the ncurses development package. The link libtavrel.so needs the shared
# library of the very same build.
set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_DEPENDS libncurses-dev)
if(QUORVANE_SHARED_LIBRARY)
  # The packages' own version, as debian/changelog gives it (epoch included).
  set(quorvane_full_version ${quorvane_debian_version})
  if(quorvane_debian_epoch)
    set(quorvane_full_version ${quorvane_debian_epoch}:${quorvane_debian_version})
  endif()
  set(CPACK_DEBIAN_LIBTAVREL-DEV_PACKAGE_DEPENDS
    "${quorvane_lib_component} (= ${quorvane_full_version}), libncurses-dev")
endif()
# Every file of the library packages is in the multiarch library folder or
# the same on every architecture, so the packages of several architectures
# can be installed together; that holds only when the libraries are in the
# multiarch folder. CPack has no setting for the field: a script adds it to
# the packages once CPack has made them.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  set(CPACK_QUORVANE_MULTIARCH_SAME libtavrel0 libtavrel-dev)
endif()
# ldconfig's trigger for the shared library's package, and the symbols
# file of the Debian source package when the tree has it (the same script).
set(CPACK_QUORVANE_LDCONFIG libtavrel0)
if(EXISTS ${PROJECT_SOURCE_DIR}/debian/libtavrel0.symbols)
  set(CPACK_QUORVANE_SYMBOLS libtavrel0=${PROJECT_SOURCE_DIR}/debian/libtavrel0.symbols)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebControl.cmake)

if(quorvane_cpack)
  include(CPack)
endif()
