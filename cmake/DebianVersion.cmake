# The Debian version of the cpack packages, read before the tests and the
# install rules, which both use it.
#
# The cpack packages' version is the newest entry of debian/changelog, as
# dpkg-buildpackage's is: any revision (0.1.0-2, a binNMU's 0.1.0-1+b1, a
# backport's), with an epoch if it has one, as long as its upstream part is
# this version. A Debian build (debian/rules) reads none of this: it turns
# QUORVANE_INSTALL_PACKAGE_NOTES off and dpkg takes the version from the
# changelog itself. A source tree without debian/ (the release tarball)
# builds, tests and installs all the same; only the cpack packages and the
# notes, which need the changelog and the copyright file, are left out.
#
# Sets quorvane_cpack (the cpack packages are made), quorvane_debian_version
# (their version without the epoch), quorvane_debian_revision,
# quorvane_debian_epoch and quorvane_package_notes (the notes are installed).
set(quorvane_cpack OFF)
set(quorvane_package_notes OFF)
# A project that takes tavrel in (add_subdirectory, FetchContent) makes no
# packages of ours.
if(NOT PROJECT_IS_TOP_LEVEL AND NOT QUORVANE_INSTALL)
  return()
endif()
# Lintian's notes on what does not apply to these packages, each with its
# reason, under the name of the package they are for. The Debian source
# package (debian/) has debhelper install these from debian/ and turns
# QUORVANE_INSTALL_PACKAGE_NOTES off.
option(QUORVANE_INSTALL_PACKAGE_NOTES
  "Install the licence, the Debian changelog and the lintian notes into each package's folders" ON)
set(quorvane_changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
set(quorvane_debian_version "")
if(NOT EXISTS ${quorvane_changelog})
  message(STATUS "No debian/changelog (a release tarball?): the cpack Debian packages and their "
    "notes are left out; build the Debian source package for those")
else()
  file(STRINGS ${quorvane_changelog} quorvane_changelog_head LIMIT_COUNT 1)
  if(quorvane_changelog_head MATCHES "^quorvane \\(([0-9]+:)?([^ ()]+)-([^ ()-]+)\\) ")
    string(REPLACE ":" "" quorvane_debian_epoch "${CMAKE_MATCH_1}")
    set(quorvane_debian_upstream ${CMAKE_MATCH_2})
    set(quorvane_debian_revision ${CMAKE_MATCH_3})
    # As the packages' names have it: without the epoch.
    set(quorvane_debian_version ${CMAKE_MATCH_2}-${CMAKE_MATCH_3})
  endif()
  if(quorvane_debian_upstream STREQUAL PROJECT_VERSION)
    set(quorvane_cpack ON)
  elseif(QUORVANE_INSTALL_PACKAGE_NOTES)
    # A new version needs its own changelog entry before it can be packaged.
    message(FATAL_ERROR "debian/changelog: the newest entry must be for version "
      "${PROJECT_VERSION} (any Debian revision), found: ${quorvane_changelog_head}")
  else()
    message(STATUS "debian/changelog is not for version ${PROJECT_VERSION}: the cpack Debian "
      "packages are left out")
  endif()
endif()
if(QUORVANE_INSTALL_PACKAGE_NOTES AND quorvane_cpack)
  set(quorvane_package_notes ON)
endif()
