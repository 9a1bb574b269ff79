# Steps of the install tests, run with cmake -P and -DSTEP=<step>:
#   install      cmake --install into a scratch prefix; the exact file list;
#                the installed programs run
#   consumer     build and run the consumer project (MODE package,
#                subdirectory or fetchcontent)
#   pkgconfig    build the consumer with pkg-config --cflags --libs tavrel
#   deb          cpack -G DEB, the control fields, dpkg-deb -x into a scratch
#                root, its exact file list, its programs (stripped, and
#                run), man pages and CMake package
#   man          lint a man page (PAGE) with groff -ww and man --warnings
# Every command runs with a time limit; any failure ends the step with a
# message that says what was run and what it printed.
cmake_minimum_required(VERSION 3.25)

set(limit 120)  # seconds for one command

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# run(NAME what COMMAND ... [INPUT text] [STATUS n] [OUT var] [ERR var]
#     [WORKING_DIRECTORY dir])
# Runs a command; fails unless it exits with STATUS (0 by default).
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;INPUT;STATUS;OUT;ERR;WORKING_DIRECTORY" "COMMAND")
  if(NOT DEFINED arg_STATUS)
    set(arg_STATUS 0)
  endif()
  set(extra)
  if(DEFINED arg_INPUT)
    set(input_file ${SCRATCH}/input-${arg_NAME})
    file(WRITE ${input_file} "${arg_INPUT}")
    list(APPEND extra INPUT_FILE ${input_file})
  else()
    list(APPEND extra INPUT_FILE /dev/null)
  endif()
  if(DEFINED arg_WORKING_DIRECTORY)
    list(APPEND extra WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  execute_process(COMMAND ${arg_COMMAND} ${extra}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${limit})
  if(NOT "${status}" STREQUAL "${arg_STATUS}")
    list(JOIN arg_COMMAND " " shown)
    fail("${arg_NAME}: `${shown}` ended with ${status}, expected ${arg_STATUS}\n"
         "--- stdout:\n${out}\n--- stderr:\n${err}")
  endif()
  if(arg_OUT)
    set(${arg_OUT} "${out}" PARENT_SCOPE)
  endif()
  if(arg_ERR)
    set(${arg_ERR} "${err}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_contains what text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    fail("${what}: expected to find \"${part}\" in:\n${text}")
  endif()
endfunction()

# The files one component installs, relative to the prefix. The exported
# targets' per-configuration file is named after the build type; it is
# written as tavrelTargets-CONFIG.cmake here and in the lists compared.
function(expected_files out component)
  set(files)
  if(component STREQUAL quorvane)
    if(HAVE_GAME)
      list(APPEND files ${GAMESDIR}/quorvane ${MANDIR}/man6/quorvane.6.gz)
    endif()
    if(HAVE_MENU)
      list(APPEND files ${BINDIR}/tavrel-menu ${MANDIR}/man1/tavrel-menu.1.gz)
    endif()
  else()
    list(APPEND files
      ${LIBDIR}/libtavrel.a
      ${LIBDIR}/libtavrel-console.a
      ${INCLUDEDIR}/tavrel/tavrel.hpp
      ${INCLUDEDIR}/tavrel/console.hpp
      ${LIBDIR}/cmake/tavrel/tavrelConfig.cmake
      ${LIBDIR}/cmake/tavrel/tavrelConfigVersion.cmake
      ${LIBDIR}/cmake/tavrel/tavrelTargets.cmake
      ${LIBDIR}/cmake/tavrel/tavrelTargets-CONFIG.cmake
      ${LIBDIR}/pkgconfig/tavrel.pc
      ${MANDIR}/man3/tavrel.3.gz)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Fails unless the files under root are exactly the expected ones.
function(check_file_list what root expected)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(TRANSFORM found REPLACE "tavrelTargets-[A-Za-z0-9_]+\\.cmake$" "tavrelTargets-CONFIG.cmake")
  list(SORT found)
  set(want ${expected})
  list(SORT want)
  if(NOT "${found}" STREQUAL "${want}")
    set(missing ${want})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${want})
    fail("${what}: files differ from the expected list under ${root}\n"
         "missing: ${missing}\nunexpected: ${extra}")
  endif()
endfunction()

# The installed programs start and end as their users expect, with output
# that is no terminal (plain text only) and input from a file.
function(check_programs root)
  string(ASCII 27 esc)
  if(HAVE_GAME)
    # Enter leaves the welcome screen; then input ends in the first entry.
    run(NAME quorvane COMMAND ${root}/${GAMESDIR}/quorvane INPUT "\r" STATUS 74 OUT out)
    expect_contains("quorvane" "${out}" "Bonjour et bienvenue au jeu \" Quorvane\".\n")
    expect_contains("quorvane" "${out}" "Veuillez saisir un chiffre entre : 0 et 1000 Merci\n")
    string(FIND "${out}" "${esc}" at)
    if(NOT at EQUAL -1)
      fail("quorvane wrote an escape sequence to output that is no terminal:\n${out}")
    endif()
  endif()
  if(HAVE_MENU)
    run(NAME menu-usage COMMAND ${root}/${BINDIR}/tavrel-menu STATUS 64 OUT out ERR err)
    if(NOT out STREQUAL "" OR err STREQUAL "")
      fail("tavrel-menu without a title: expected a message on standard error only, got\n"
           "--- stdout:\n${out}\n--- stderr:\n${err}")
    endif()
    run(NAME menu-choice COMMAND ${root}/${BINDIR}/tavrel-menu Titre Un Deux Trois
      INPUT "2\r" STATUS 2)
  endif()
endfunction()

# Builds the consumer project in build_dir with the given extra cache
# settings, runs it and checks what it wrote.
function(build_and_run_consumer build_dir)
  file(REMOVE_RECURSE ${build_dir})
  set(flags)
  if(SANITIZE_FLAGS)
    list(APPEND flags "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
  endif()
  run(NAME configure COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer
    -B ${build_dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=${CONFIG} ${flags} ${ARGN})
  run(NAME build COMMAND ${CMAKE_COMMAND} --build ${build_dir})
  run_consumer(${build_dir}/app)
endfunction()

function(run_consumer app)
  run(NAME app COMMAND ${app} INPUT "\r" OUT out)
  if(NOT out STREQUAL "tavrel consumer -2147483648\n")
    fail("consumer: unexpected output:\n${out}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${SCRATCH})
set(prefix ${SCRATCH}/prefix)

if(STEP STREQUAL install)
  file(REMOVE_RECURSE ${prefix})
  run(NAME install COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
    --config ${CONFIG})
  expected_files(game quorvane)
  expected_files(dev libtavrel-dev)
  check_file_list("cmake --install" ${prefix} "${game};${dev}")
  file(READ ${prefix}/${LIBDIR}/pkgconfig/tavrel.pc pc)
  expect_contains("tavrel.pc" "${pc}" "prefix=${prefix}\n")
  expect_contains("tavrel.pc" "${pc}" "Version: ${VERSION}\n")
  check_programs(${prefix})

elseif(STEP STREQUAL consumer)
  if(MODE STREQUAL package)
    build_and_run_consumer(${SCRATCH}/consumer-package -DTAVREL_CONSUME=package
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  else()
    build_and_run_consumer(${SCRATCH}/consumer-${MODE} -DTAVREL_CONSUME=${MODE}
      -DTAVREL_SOURCE_DIR=${SOURCE_DIR})
  endif()

elseif(STEP STREQUAL pkgconfig)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(NAME pkg-config COMMAND ${PKG_CONFIG} --cflags --libs tavrel OUT pc_flags)
  string(STRIP "${pc_flags}" pc_flags)
  expect_contains("pkg-config" "${pc_flags}" "-ltavrel -ltavrel-console")
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  set(app ${SCRATCH}/consumer-pkgconfig/app)
  file(REMOVE_RECURSE ${SCRATCH}/consumer-pkgconfig)
  file(MAKE_DIRECTORY ${SCRATCH}/consumer-pkgconfig)
  run(NAME compile COMMAND ${CXX} -std=c++20 ${sanitize}
    ${SOURCE_DIR}/tests/install/consumer/main.cpp -o ${app} ${pc_flags})
  run_consumer(${app})

elseif(STEP STREQUAL deb)
  set(debs ${SCRATCH}/debs)
  set(root ${SCRATCH}/root)
  file(REMOVE_RECURSE ${debs} ${root})
  run(NAME cpack COMMAND ${CPACK} -G DEB -C ${CONFIG} --config ${BINARY_DIR}/CPackConfig.cmake
    -B ${debs})
  set(packages libtavrel-dev)
  if(HAVE_GAME OR HAVE_MENU)
    list(APPEND packages quorvane)
  endif()
  set(all_files)
  foreach(package IN LISTS packages)
    file(GLOB deb ${debs}/${package}_${VERSION}_*.deb)
    list(LENGTH deb n)
    if(NOT n EQUAL 1)
      file(GLOB made ${debs}/*.deb)
      fail("cpack: expected one ${package}_${VERSION}_*.deb, found: ${made}")
    endif()
    run(NAME control COMMAND ${DPKG_DEB} --field ${deb} Package Version Section Depends
      OUT control)
    expect_contains("${package} control" "${control}" "Package: ${package}\n")
    expect_contains("${package} control" "${control}" "Version: ${VERSION}\n")
    if(package STREQUAL quorvane)
      expect_contains("${package} control" "${control}" "Section: games\n")
      string(REGEX MATCH "Depends: ([^\n]*)" depends "${control}")
      string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")
      # The programs carry the C++ runtime, so libc is all they need.
      if(depends MATCHES "libstdc")
        fail("quorvane: the programs should not depend on libstdc++:\n${control}")
      endif()
      foreach(lib libc6)
        set(named OFF)
        foreach(item IN LISTS depends)
          string(FIND "${item}" "${lib} (>= " at)
          if(at EQUAL 0)
            set(named ON)
          endif()
        endforeach()
        if(NOT named)
          fail("quorvane: Depends should name ${lib} with a version:\n${control}")
        endif()
      endforeach()
    else()
      expect_contains("${package} control" "${control}" "Section: libdevel\n")
    endif()
    # Each package on its own holds exactly its files.
    file(REMOVE_RECURSE ${root}-${package})
    run(NAME extract COMMAND ${DPKG_DEB} -x ${deb} ${root}-${package})
    expected_files(files ${package})
    list(TRANSFORM files PREPEND usr/)
    check_file_list("${package}.deb" ${root}-${package} "${files}")
    run(NAME extract COMMAND ${DPKG_DEB} -x ${deb} ${root})
  endforeach()

  set(programs)
  if(HAVE_GAME)
    list(APPEND programs ${root}/usr/${GAMESDIR}/quorvane)
  endif()
  if(HAVE_MENU)
    list(APPEND programs ${root}/usr/${BINDIR}/tavrel-menu)
  endif()
  foreach(program IN LISTS programs)
    run(NAME file COMMAND ${FILE} -b ${program} OUT kind)
    if(NOT kind MATCHES "^ELF .*executable.*, stripped")
      fail("${program} in the package should be a stripped executable: ${kind}")
    endif()
  endforeach()
  file(READ ${root}/usr/${LIBDIR}/pkgconfig/tavrel.pc pc)
  expect_contains("tavrel.pc in the package" "${pc}" "prefix=/usr\n")
  check_programs(${root}/usr)
  file(GLOB pages ${root}/usr/${MANDIR}/man*/*.gz)
  foreach(page IN LISTS pages)
    set(ENV{LC_ALL} C.UTF-8)
    set(ENV{MANWIDTH} 80)
    run(NAME man COMMAND ${MAN} --warnings -E UTF-8 -l ${page} OUT shown ERR warnings)
    if(NOT warnings STREQUAL "" OR shown STREQUAL "")
      fail("man ${page}:\n${warnings}")
    endif()
  endforeach()
  # The CMake package is relocatable: it works from wherever it is unpacked.
  build_and_run_consumer(${SCRATCH}/consumer-deb -DTAVREL_CONSUME=package
    -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)

elseif(STEP STREQUAL man)
  get_filename_component(name ${PAGE} NAME)
  run(NAME groff COMMAND ${GROFF} -ww -man -z ${PAGE} OUT out ERR warnings)
  if(NOT warnings STREQUAL "")
    fail("groff -ww on ${name}:\n${warnings}")
  endif()
  set(ENV{LC_ALL} C.UTF-8)
  set(ENV{MANWIDTH} 80)
  run(NAME man COMMAND ${MAN} --warnings -E UTF-8 -l ${PAGE} OUT shown ERR warnings)
  if(NOT warnings STREQUAL "")
    fail("man --warnings on ${name}:\n${warnings}")
  endif()
  file(READ ${PAGE} source)
  set(sections NAME SYNOPSIS DESCRIPTION "SEE ALSO")
  if(NOT name STREQUAL "tavrel.3")
    list(APPEND sections "EXIT STATUS")
  endif()
  foreach(section IN LISTS sections)
    if(NOT source MATCHES "\n\\.SH \"?${section}\"?\n")
      fail("${name}: no .SH ${section} section")
    endif()
  endforeach()
  # tavrel(3) tells of every public operation of the header.
  if(name STREQUAL "tavrel.3")
    file(STRINGS ${SOURCE_DIR}/tavrel/include/tavrel/tavrel.hpp lines
      REGEX "^[A-Za-z_:<>0-9 ]+[ &]([A-Z][A-Z0-9_]+)\\(")
    set(operations)
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[ &]([A-Z][A-Z0-9_]+)\\(" op "${line}")
      list(APPEND operations ${CMAKE_MATCH_1})
    endforeach()
    list(APPEND operations TABMENU)
    list(LENGTH operations n)
    if(n LESS 17)
      fail("tavrel.3 check: found only ${n} operations in tavrel.hpp: ${operations}")
    endif()
    foreach(op IN LISTS operations)
      if(NOT source MATCHES "\n\\.BI? \"?${op}[ (\n]")
        fail("tavrel.3 does not describe ${op} in its own paragraph")
      endif()
    endforeach()
  endif()

else()
  fail("unknown STEP '${STEP}'")
endif()
