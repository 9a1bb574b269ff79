# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# sets what CPack has no setting for in the control part of the packages,
# by unpacking each package concerned and building it again with dpkg-deb,
# owned by root as CPack makes it:
#   CPACK_QUORVANE_MULTIARCH_SAME   packages that get "Multi-Arch: same"
#   CPACK_QUORVANE_LDCONFIG         packages with a shared library: they
#                                   activate ldconfig's trigger, as
#                                   debhelper's packages do, in place of the
#                                   maintainer scripts that CPack writes to
#                                   call ldconfig (and that do nothing else)
#   CPACK_QUORVANE_SYMBOLS          package=template pairs: the package gets
#                                   the symbols file that dpkg-gensymbols
#                                   makes from the template (the Debian
#                                   source package's), as dh_makeshlibs does;
#                                   it fails if a symbol of the template is
#                                   gone
cmake_minimum_required(VERSION 3.25)
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  set(multiarch OFF)
  set(ldconfig OFF)
  set(symbols "")
  foreach(pair IN LISTS CPACK_QUORVANE_SYMBOLS)
    if(pair MATCHES "^${package}=(.+)$")
      set(symbols ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(package IN_LIST CPACK_QUORVANE_MULTIARCH_SAME)
    set(multiarch ON)
  endif()
  if(package IN_LIST CPACK_QUORVANE_LDCONFIG)
    set(ldconfig ON)
  endif()
  if(NOT multiarch AND NOT ldconfig AND NOT symbols)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  if(multiarch AND NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  if(ldconfig)
    foreach(script postinst postrm)
      if(EXISTS ${tree}/DEBIAN/${script})
        file(STRINGS ${tree}/DEBIAN/${script} lines)
        list(FILTER lines EXCLUDE REGEX "^(#|set -e|$)")
        list(FILTER lines EXCLUDE REGEX "ldconfig")
        list(FILTER lines EXCLUDE REGEX "^ *(if|then|fi|else)( |$)")
        if(lines)
          message(FATAL_ERROR "DebControl.cmake: ${package}'s ${script} does more than call "
            "ldconfig: ${lines}")
        endif()
        file(REMOVE ${tree}/DEBIAN/${script})
      endif()
    endforeach()
    file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
    file(CHMOD ${tree}/DEBIAN/triggers PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  if(symbols)
    find_program(dpkg_gensymbols dpkg-gensymbols REQUIRED)
    file(GLOB_RECURSE libraries LIST_DIRECTORIES false ${tree}/*.so.*)
    list(FILTER libraries EXCLUDE REGEX "/DEBIAN/")
    set(with)
    foreach(library IN LISTS libraries)
      if(NOT IS_SYMLINK ${library})
        list(APPEND with -e${library})
      endif()
    endforeach()
    string(REGEX MATCH "(^|\n)Version: ([^\n]+)" version "${control}")
    execute_process(COMMAND ${dpkg_gensymbols} -p${package} -v${CMAKE_MATCH_2} ${with}
      -I${symbols} -O${tree}/DEBIAN/symbols -c1 COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${tree}/DEBIAN/symbols PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND ${dpkg_deb} --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
