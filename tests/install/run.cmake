# Steps of the install tests, run with cmake -P and -DSTEP=<step>:
#   install      cmake --install into a scratch prefix; the exact file list;
#                the pkg-config file naming that prefix; the installed
#                programs run (on the installed shared library, when they
#                link it)
#   readonly     cmake --install from a source and build tree mounted
#                read-only (or, without mount namespaces, as nobody, who
#                cannot write them) into a new prefix: the same files
#   consumer     build and run the consumer project (MODE package,
#                subdirectory or fetchcontent), its program (on the installed
#                shared library, in a package build that has one) and its
#                plugin (on the static libraries)
#   pkgconfig    build the consumer with pkg-config --cflags --libs tavrel,
#                from a copy of the install moved elsewhere (named with
#                --define-variable=prefix), the program loading the copy's
#                shared library when there is one: with -std=c++20
#                and with C++23, a program and a shared object loaded with
#                dlopen, each built with the standard it asked for; and a
#                standard older than C++20 refused with a clear message
#   hardening    readelf on the installed programs: PIE, BIND_NOW, a stack
#                that is not executable, the stack protector and fortify
#   deb          cpack -G DEB, the control fields, dpkg-deb -x into a scratch
#                root, its exact file list, its programs (stripped, and
#                run), man pages and CMake package; lintian
#   descriptions debian/control gives each package the description of
#                packaging/debian/descriptions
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
  set(files ${DATAROOTDIR}/doc/${component}/README.md)
  if(PACKAGE_NOTES)
    list(APPEND files
      ${DATAROOTDIR}/doc/${component}/copyright
      ${DATAROOTDIR}/doc/${component}/changelog.Debian.gz
      ${DATAROOTDIR}/lintian/overrides/${component})
  endif()
  if(component STREQUAL quorvane)
    list(APPEND files ${GAMESDIR}/quorvane ${MANDIR}/man6/quorvane.6.gz)
  elseif(component STREQUAL tavrel-menu)
    list(APPEND files ${BINDIR}/tavrel-menu ${MANDIR}/man1/tavrel-menu.1.gz)
  elseif(component STREQUAL libtavrel0)
    list(APPEND files ${LIBDIR}/libtavrel.so.0 ${LIBDIR}/libtavrel.so.${VERSION})
  else()
    if(SHARED_LIBRARY)
      list(APPEND files ${LIBDIR}/libtavrel.so)
    endif()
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
      ${MANDIR}/man3/tavrel.3.gz
      ${MANDIR}/man3/tavrel-console.3.gz)
    # The examples' sources, as many as the source tree has.
    file(GLOB examples RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*.cpp
      ${SOURCE_DIR}/examples/*.hpp)
    list(TRANSFORM examples PREPEND ${DATAROOTDIR}/doc/${component}/examples/)
    list(APPEND files ${examples})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The components this build installs, one Debian package each.
set(components)
if(HAVE_GAME)
  list(APPEND components quorvane)
endif()
if(HAVE_MENU)
  list(APPEND components tavrel-menu)
endif()
if(SHARED_LIBRARY)
  list(APPEND components libtavrel0)
endif()
list(APPEND components libtavrel-dev)

function(all_expected_files out)
  set(all)
  foreach(component IN LISTS components)
    expected_files(files ${component})
    list(APPEND all ${files})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The Description field of a package, as packaging/debian/descriptions
# gives it (also for debian/control, in the descriptions step).
function(description_of package out)
  file(READ ${SOURCE_DIR}/packaging/debian/descriptions text)
  if(NOT text MATCHES "(^|\n)Package: ${package}\n(Description: [^\n]*(\n [^\n]*)*)")
    fail("packaging/debian/descriptions: no description for ${package}")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The pkg-config file names the prefix it was installed for, and its other
# folders from it, as any library's does: prefix, exec_prefix, libdir and
# includedir (pkg-config then drops them where they are the system's own).
function(check_pc_file pc_dir want_prefix)
  file(READ ${pc_dir}/tavrel.pc pc)
  expect_contains("tavrel.pc" "${pc}" "prefix=${want_prefix}\n")
  expect_contains("tavrel.pc" "${pc}" "exec_prefix=\${prefix}\n")
  expect_contains("tavrel.pc" "${pc}" "libdir=\${exec_prefix}/${LIBDIR}\n")
  expect_contains("tavrel.pc" "${pc}" "includedir=\${prefix}/${INCLUDEDIR}\n")
  expect_contains("tavrel.pc" "${pc}" "Version: ${VERSION}\n")
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  foreach(variable libdir includedir)
    run(NAME pkg-config-${variable} COMMAND ${PKG_CONFIG} --variable=${variable} tavrel OUT dir)
    string(STRIP "${dir}" dir)
    string(TOUPPER ${variable} kind)
    if(NOT dir STREQUAL "${want_prefix}/${${kind}}")
      fail("tavrel.pc in ${pc_dir}: ${variable} is ${dir}, expected ${want_prefix}/${${kind}}")
    endif()
  endforeach()
endfunction()

# Programs linked to the shared library find it in the install under test
# (root is its prefix), not in the build tree: installed programs carry no
# search path of their own.
function(use_installed_library root)
  if(SHARED_LIBRARY)
    set(ENV{LD_LIBRARY_PATH} ${root}/${LIBDIR})
  endif()
endfunction()

# Fails unless the program, run as the loader would, loads libtavrel.so.0
# from the folder given.
function(check_loads_shared program folder)
  set(ENV{LD_TRACE_LOADED_OBJECTS} 1)
  run(NAME trace COMMAND ${program} OUT loaded)
  unset(ENV{LD_TRACE_LOADED_OBJECTS})
  file(REAL_PATH "${folder}" folder)
  string(REGEX MATCH "libtavrel\\.so\\.0 => ([^ ]+)" found "${loaded}")
  if(NOT found)
    fail("${program} does not load libtavrel.so.0:\n${loaded}")
  endif()
  get_filename_component(from "${CMAKE_MATCH_1}" DIRECTORY)
  file(REAL_PATH "${from}" from)
  if(NOT from STREQUAL folder)
    fail("${program} loads libtavrel.so.0 from ${from}, expected ${folder}:\n${loaded}")
  endif()
endfunction()

# The installed programs carry Debian's hardening: PIE, full RELRO
# (BIND_NOW), a stack that is not executable, the stack protector, and, in
# an optimised build without the sanitizers, fortify: at least one program
# calling a checked function and, built with g++, no printf-family call in
# its unchecked form (fortify always turns those into __*_chk). A program
# linked as static PIE (QUORVANE_STATIC_PROGRAMS) has no shared library and
# no imported symbol: there the stack protector and the checked calls are
# looked for among the functions linked in, and the printf family is not
# judged, as the C library inside defines it whatever the program calls.
function(check_hardening root)
  set(programs)
  if(HAVE_GAME)
    list(APPEND programs ${root}/${GAMESDIR}/quorvane)
  endif()
  if(HAVE_MENU)
    list(APPEND programs ${root}/${BINDIR}/tavrel-menu)
  endif()
  # The shared library is held to the same, PIE aside; the programs that
  # link it have tavrel's checked calls and assertions in it.
  if(SHARED_LIBRARY)
    list(APPEND programs ${root}/${LIBDIR}/libtavrel.so.0)
  endif()
  set(checked_calls)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME)
    set(library OFF)
    if(name MATCHES "\\.so")
      set(library ON)
    endif()
    run(NAME readelf COMMAND ${READELF} -W --file-header --program-headers --dynamic --dyn-syms
      ${program} OUT elf)
    set(static OFF)
    set(symbols "")
    if(NOT elf MATCHES "\\(NEEDED\\)" AND NOT elf MATCHES "\n +INTERP ")
      set(static ON)
      run(NAME readelf-symbols COMMAND ${READELF} -W --syms ${program} OUT symbols)
    endif()
    set(missing)
    if(NOT elf MATCHES "Type: +DYN " OR (NOT library AND NOT elf MATCHES "\\(FLAGS_1\\)[^\n]* PIE"))
      list(APPEND missing "PIE")
    endif()
    if(NOT elf MATCHES "\n +GNU_RELRO " OR NOT elf MATCHES "\\(FLAGS\\)[^\n]* BIND_NOW")
      list(APPEND missing "full RELRO (GNU_RELRO and BIND_NOW)")
    endif()
    string(REGEX MATCH "\n +GNU_STACK [^\n]*" stack "${elf}")
    if(stack STREQUAL "" OR stack MATCHES " RWE ")
      list(APPEND missing "a stack that is not executable (${stack})")
    endif()
    if(static)
      if(NOT symbols MATCHES " FUNC +GLOBAL +DEFAULT +[0-9]+ __stack_chk_fail\n")
        list(APPEND missing "the stack protector (__stack_chk_fail)")
      endif()
      if(FORTIFY)
        string(REGEX MATCHALL " FUNC +GLOBAL +DEFAULT +[0-9]+ __[a-z0-9_]+_chk\n" found "${symbols}")
        list(FILTER found EXCLUDE REGEX "__stack_chk_fail")
        list(APPEND checked_calls ${found})
      endif()
    elseif(NOT elf MATCHES " UND __stack_chk_fail@")
      list(APPEND missing "the stack protector (__stack_chk_fail)")
    endif()
    if(FORTIFY AND NOT static)
      string(REGEX MATCHALL " UND __[a-z0-9_]+_chk@" found "${elf}")
      list(REMOVE_ITEM found " UND __stack_chk_fail@")
      list(APPEND checked_calls ${found})
      # glibc fortifies the printf family for g++ only: its checked forms
      # rest on a builtin that clang lacks.
      set(printf_family)
      if(CXX_ID STREQUAL "GNU")
        set(printf_family printf fprintf sprintf snprintf vprintf vfprintf vsprintf vsnprintf dprintf)
      endif()
      foreach(f IN LISTS printf_family)
        if(elf MATCHES " UND ${f}@")
          list(APPEND missing "fortify (${f} is called unchecked)")
        endif()
      endforeach()
    endif()
    # Control-flow protection on x86: the program's own functions start
    # with endbr64 (endbr32). Debian 12's C start files carry no IBT or
    # SHSTK property, so the linker does not mark the program as a whole,
    # and marking it by force would claim it for their _init and _fini too.
    # Stack clash protection on x86: a frame larger than a page is probed
    # page by page (g++ writes "or $0x0", clang "mov $0x0" to the stack
    # pointer after each page), as in tavrel-menu's largest frame.
    if(elf MATCHES "Machine: +(Advanced Micro Devices X86-64|Intel 80386)")
      run(NAME objdump COMMAND ${OBJDUMP} -d --no-show-raw-insn ${program} OUT code)
      # GCC's own start files bring two (frame_dummy and the destructors'
      # helper) to any program; the program's functions bring the rest.
      string(REGEX MATCHALL "\tendbr(64|32)" landing_pads "${code}")
      list(LENGTH landing_pads landing_pads)
      if(CF_PROTECTION AND landing_pads LESS_EQUAL 2)
        list(APPEND missing "control-flow protection (${landing_pads} endbr64 or endbr32)")
      endif()
      # The frame large enough to need a probe is in tavrel's code: in
      # tavrel-menu, or in the shared library when the programs link it.
      set(probed tavrel-menu)
      if(SHARED_PROGRAMS)
        set(probed libtavrel.so.0)
      endif()
      if(STACK_CLASH AND name STREQUAL probed
         AND NOT code MATCHES "\t(or|mov)[lq]? +\\$0x0,\\(%[er]sp\\)")
        list(APPEND missing "stack clash protection (no stack probe)")
      endif()
    endif()
    # The C++ library's checked indexing calls its failure function: from
    # the shared C++ runtime, or linked in with its message.
    if(GLIBCXX_ASSERTIONS AND NOT (SHARED_PROGRAMS AND NOT library)
       AND NOT elf MATCHES "__glibcxx_assert_fail"
       AND NOT symbols MATCHES "__glibcxx_assert_fail")
      file(STRINGS ${program} assertion REGEX "Assertion '%s' failed" LIMIT_COUNT 1)
      if(NOT assertion)
        list(APPEND missing "_GLIBCXX_ASSERTIONS (no call of __glibcxx_assert_fail)")
      endif()
    endif()
    if(missing)
      list(JOIN missing ", " missing)
      fail("${name} lacks ${missing}:\n${elf}")
    endif()
  endforeach()
  if(FORTIFY AND programs AND NOT checked_calls)
    fail("fortify: no installed program calls a checked (__*_chk) function: ${programs}")
  endif()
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
# settings, runs it and checks what it wrote; with SHARED_FROM, that its
# program loads the shared library from that folder.
function(build_and_run_consumer build_dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARED_FROM" "")
  file(REMOVE_RECURSE ${build_dir})
  set(flags)
  if(SANITIZE_FLAGS)
    list(APPEND flags "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
  endif()
  run(NAME configure COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer
    -B ${build_dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=${CONFIG} ${flags} ${arg_UNPARSED_ARGUMENTS})
  run(NAME build COMMAND ${CMAKE_COMMAND} --build ${build_dir})
  run_consumer(${build_dir}/app)
  if(arg_SHARED_FROM)
    check_loads_shared(${build_dir}/app ${arg_SHARED_FROM})
  endif()
  run_plugin(${build_dir}/load ${build_dir}/libplugin.so)
endfunction()

function(run_consumer app)
  run(NAME app COMMAND ${app} INPUT "\r" OUT out)
  if(NOT out STREQUAL "tavrel consumer -2147483648\n")
    fail("consumer: unexpected output:\n${out}")
  endif()
endfunction()

# The loader opens the plugin with dlopen and calls into tavrel through it.
function(run_plugin loader plugin)
  run(NAME plugin COMMAND ${loader} ${plugin} OUT out)
  if(NOT out STREQUAL "tavrel plugin 1000 -2147483648\n")
    fail("plugin: unexpected output:\n${out}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
# Fortify works only with the optimiser, and is left out with the sanitizers.
set(FORTIFY OFF)
if(FORTIFY_BUILD AND CONFIG MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(FORTIFY ON)
endif()

if(STEP STREQUAL install)
  file(REMOVE_RECURSE ${prefix})
  run(NAME install COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
    --config ${CONFIG})
  all_expected_files(files)
  check_file_list("cmake --install" ${prefix} "${files}")
  check_pc_file(${prefix}/${LIBDIR}/pkgconfig ${prefix})
  use_installed_library(${prefix})
  check_programs(${prefix})
  if(SHARED_PROGRAMS AND HAVE_GAME)
    check_loads_shared(${prefix}/${GAMESDIR}/quorvane ${prefix}/${LIBDIR})
  endif()

elseif(STEP STREQUAL readonly)
  # Root may write anywhere a user may not, so the tree is made read-only
  # for root itself: in a mount namespace of its own, the source and build
  # trees are mounted again read-only, as on read-only media, with only the
  # new prefix writable. Where no mount namespace can be had, the install
  # runs as nobody, who cannot write the build tree, when nobody can reach
  # it (not under a home folder closed to others).
  run(NAME id COMMAND id -u OUT uid)
  string(STRIP "${uid}" uid)
  if(NOT uid STREQUAL "0")
    message("readonly: skipped, it needs root to make the tree read-only")
    return()
  endif()
  set(ro ${SCRATCH}/readonly)
  file(REMOVE_RECURSE ${ro})
  file(MAKE_DIRECTORY ${ro})
  # No ";" in the script: CMake would cut it there.
  set(mounts [=[
    for tree in "$1" "$2"
    do
      mount --bind "$tree" "$tree" && mount -o remount,bind,ro "$tree" || exit 111
    done
    mount --bind "$3" "$3" && mount -o remount,bind,rw "$3" || exit 111
    if touch "$2/readonly-probe" 2>/dev/null
    then
      exit 112
    fi
    shift 3
    exec "$@"]=])
  set(in_namespace)
  if(UNSHARE)
    set(in_namespace ${UNSHARE} --mount --propagation private sh -c "${mounts}" sh ${SOURCE_DIR}
      ${BINARY_DIR} ${ro})
    execute_process(COMMAND ${in_namespace} true RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET
      TIMEOUT ${limit})
    if(status EQUAL 112)
      fail("readonly: the build tree is still writable after it is mounted read-only")
    elseif(NOT status EQUAL 0)
      set(in_namespace)
    endif()
  endif()
  if(in_namespace)
    set(how "in a read-only mount of the tree")
    set(installer ${in_namespace})
    set(refusal "Read-only file system")
  else()
    set(how "as nobody")
    file(CHMOD ${ro} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
    run(NAME chown COMMAND chown nobody ${ro})
    set(installer ${SETPRIV} --reuid=nobody --regid=nogroup --clear-groups --)
    execute_process(COMMAND ${installer} ${CMAKE_COMMAND} -E cat ${BINARY_DIR}/cmake_install.cmake
      ${SOURCE_DIR}/LICENSE RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT ${limit})
    if(NOT SETPRIV OR NOT status EQUAL 0)
      message("readonly: skipped, no mount namespace can be made and nobody cannot read the tree")
      return()
    endif()
    run(NAME probe COMMAND ${installer} ${CMAKE_COMMAND} -E touch ${BINARY_DIR}/readonly-probe
      STATUS 1)
    set(refusal "Permission denied")
  endif()
  # CMake itself writes install_manifest.txt into the build tree once every
  # file is installed; that last write is the one failure let through.
  execute_process(COMMAND ${installer} ${CMAKE_COMMAND} --install ${BINARY_DIR}
    --prefix ${ro}/prefix --config ${CONFIG}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${limit})
  if(NOT status EQUAL 0)
    string(REGEX REPLACE "CMake Error at [^\n]*cmake_install.cmake:[0-9]+ \\(file\\):\n  file failed to open for writing \\(${refusal}\\):\n\n    ${BINARY_DIR}/install_manifest.txt\n" "" rest "${err}")
    string(STRIP "${rest}" rest)
    if(NOT rest STREQUAL "")
      fail("readonly: cmake --install ${how} ended with ${status}\n--- stdout:\n${out}\n"
           "--- stderr:\n${err}")
    endif()
  endif()
  all_expected_files(files)
  check_file_list("cmake --install ${how}" ${ro}/prefix "${files}")
  check_pc_file(${ro}/prefix/${LIBDIR}/pkgconfig ${ro}/prefix)
  message("readonly: installed ${how}")

elseif(STEP STREQUAL consumer)
  if(MODE STREQUAL package)
    set(shared)
    if(SHARED_LIBRARY)
      set(shared SHARED_FROM ${prefix}/${LIBDIR})
    endif()
    build_and_run_consumer(${SCRATCH}/consumer-package -DTAVREL_CONSUME=package
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${shared})
  else()
    build_and_run_consumer(${SCRATCH}/consumer-${MODE} -DTAVREL_CONSUME=${MODE}
      -DTAVREL_SOURCE_DIR=${SOURCE_DIR})
  endif()

elseif(STEP STREQUAL pkgconfig)
  # A copy of the install somewhere else: the pkg-config file finds it there.
  set(moved ${SCRATCH}/moved-prefix)
  file(REMOVE_RECURSE ${moved})
  file(COPY ${prefix}/ DESTINATION ${moved})
  set(ENV{PKG_CONFIG_PATH} ${moved}/${LIBDIR}/pkgconfig)
  run(NAME pkg-config COMMAND ${PKG_CONFIG} --define-variable=prefix=${moved} --cflags --libs
    tavrel OUT pc_flags)
  string(STRIP "${pc_flags}" pc_flags)
  expect_contains("pkg-config" "${pc_flags}" "-I${moved}/${INCLUDEDIR}")
  expect_contains("pkg-config" "${pc_flags}" "-L${moved}/${LIBDIR}")
  if(SHARED_LIBRARY)
    # The shared library is what -ltavrel links; the static link asks for
    # the rest.
    if(NOT pc_flags MATCHES "-ltavrel$")
      fail("pkg-config: expected -ltavrel alone, for the shared library: ${pc_flags}")
    endif()
    run(NAME pkg-config-static COMMAND ${PKG_CONFIG} --define-variable=prefix=${moved} --static
      --libs tavrel OUT static_flags)
    expect_contains("pkg-config --static" "${static_flags}" "-ltavrel -ltavrel-console -ltinfo")
    set(ENV{LD_LIBRARY_PATH} ${moved}/${LIBDIR})
  else()
    expect_contains("pkg-config" "${pc_flags}" "-ltavrel -ltavrel-console")
  endif()
  # The consumer chooses the language version, never the file.
  if(pc_flags MATCHES "-std=")
    fail("pkg-config: the flags choose a language version: ${pc_flags}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  set(consumer ${SOURCE_DIR}/tests/install/consumer)
  # C++23 by its name, or by its draft's name for a compiler that knows only
  # that one (clang 14: c++2b).
  set(cxx23 c++23)
  execute_process(COMMAND ${CXX} -std=c++23 -x c++ -fsyntax-only -
    INPUT_FILE ${consumer}/load.cpp RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET
    TIMEOUT ${limit})
  if(NOT status EQUAL 0)
    set(cxx23 c++2b)
  endif()
  # A standard older than C++20 gets the header's own message, not a page
  # of errors from inside it.
  run(NAME old-standard COMMAND ${CXX} -std=c++17 -fsyntax-only ${consumer}/main.cpp ${pc_flags}
    STATUS 1 ERR err)
  expect_contains("c++17" "${err}" "tavrel needs C++20 or later")
  foreach(standard c++20 ${cxx23})
    set(std -std=${standard})
    # What __cplusplus is at least, under the standard asked for.
    set(at_least 202002L)
    if(NOT standard STREQUAL c++20)
      set(at_least 202100L)
    endif()
    run(NAME standard COMMAND ${CXX} ${std} -DAT_LEAST=${at_least} -fsyntax-only
      ${consumer}/standard.cpp ${pc_flags})
    set(out_dir ${SCRATCH}/consumer-pkgconfig-${standard})
    file(REMOVE_RECURSE ${out_dir})
    file(MAKE_DIRECTORY ${out_dir})
    run(NAME compile COMMAND ${CXX} ${std} ${sanitize} ${consumer}/main.cpp -o ${out_dir}/app
      ${pc_flags})
    run_consumer(${out_dir}/app)
    if(SHARED_LIBRARY)
      check_loads_shared(${out_dir}/app ${moved}/${LIBDIR})
    endif()
    run(NAME plugin COMMAND ${CXX} ${std} ${sanitize} -shared -fPIC ${consumer}/plugin.cpp
      -o ${out_dir}/libplugin.so ${pc_flags})
    run(NAME loader COMMAND ${CXX} ${std} ${sanitize} ${consumer}/load.cpp -o ${out_dir}/load -ldl)
    run_plugin(${out_dir}/load ${out_dir}/libplugin.so)
  endforeach()

elseif(STEP STREQUAL hardening)
  set(root ${prefix})
  if(DEFINED ROOT)
    set(root ${ROOT})
  endif()
  check_hardening(${root})

elseif(STEP STREQUAL deb)
  set(debs ${SCRATCH}/debs)
  set(root ${SCRATCH}/root)
  file(REMOVE_RECURSE ${debs} ${root})
  run(NAME cpack COMMAND ${CPACK} -G DEB -C ${CONFIG} --config ${BINARY_DIR}/CPackConfig.cmake
    -B ${debs})
  set(summaries)
  set(package_files)
  foreach(package IN LISTS components)
    file(GLOB deb ${debs}/${package}_${DEBIAN_VERSION}_*.deb)
    list(LENGTH deb n)
    if(NOT n EQUAL 1)
      file(GLOB made ${debs}/*.deb)
      fail("cpack: expected one ${package}_${DEBIAN_VERSION}_*.deb, found: ${made}")
    endif()
    list(APPEND package_files ${deb})
    run(NAME control COMMAND ${DPKG_DEB} --field ${deb} Package Version Section Depends Multi-Arch
      Description OUT control)
    expect_contains("${package} control" "${control}" "Package: ${package}\n")
    expect_contains("${package} control" "${control}" "Version: ${DEBIAN_VERSION}\n")
    string(REGEX MATCH "Description: ([^\n]*)" summary "${control}")
    if(CMAKE_MATCH_1 IN_LIST summaries)
      fail("${package}: its summary is another package's too: ${CMAKE_MATCH_1}")
    endif()
    list(APPEND summaries "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Depends: ([^\n]*)" depends "${control}")
    string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")
    # Its description is the one of packaging/debian/descriptions.
    string(REGEX MATCH "Description: [^\n]*(\n [^\n]*)*" description "${control}")
    description_of(${package} want)
    if(NOT description STREQUAL want)
      fail("${package}: its description is not the one of packaging/debian/descriptions:\n"
        "${description}\n--- expected:\n${want}")
    endif()
    if(package STREQUAL libtavrel-dev)
      expect_contains("${package} control" "${control}" "Section: libdevel\n")
      # What a program needs to link the static libraries: libtinfo.so;
      # the link libtavrel.so needs the shared library of the same build.
      if(SHARED_LIBRARY)
        expect_contains("${package} control" "${control}"
          "Depends: libtavrel0 (= ${DEBIAN_VERSION}), libncurses-dev\n")
      else()
        expect_contains("${package} control" "${control}" "Depends: libncurses-dev\n")
      endif()
      if(LIBDIR MATCHES "/${LIBRARY_ARCHITECTURE}$")
        expect_contains("${package} control" "${control}" "Multi-Arch: same\n")
      endif()
    elseif(package STREQUAL libtavrel0)
      expect_contains("${package} control" "${control}" "Section: libs\n")
      if(LIBDIR MATCHES "/${LIBRARY_ARCHITECTURE}$")
        expect_contains("${package} control" "${control}" "Multi-Arch: same\n")
      endif()
      # Its users depend on it through its shlibs file, at this version or
      # later, and its symbols file (where the tree has debian/).
      run(NAME shlibs COMMAND ${DPKG_DEB} --info ${deb} shlibs OUT shlibs)
      expect_contains("${package} shlibs" "${shlibs}" "libtavrel 0 libtavrel0 (>= ${DEBIAN_VERSION})")
      if(EXISTS ${SOURCE_DIR}/debian/libtavrel0.symbols)
        run(NAME symbols COMMAND ${DPKG_DEB} --info ${deb} symbols OUT symbols)
        expect_contains("${package} symbols" "${symbols}"
          "libtavrel.so.0 libtavrel0 #MINVER#\n* Build-Depends-Package: libtavrel-dev\n")
        expect_contains("${package} symbols" "${symbols}" "\n _ZN6tavrel9GERE_MENUENS_7TABMENUE@TAVREL_0 ")
      endif()
    else()
      if(package STREQUAL quorvane)
        expect_contains("${package} control" "${control}" "Section: games\n")
      else()
        expect_contains("${package} control" "${control}" "Section: utils\n")
      endif()
      # From dpkg-shlibdeps, with versions; the C++ runtime only when it is
      # not inside the programs, the shared library when they link it.
      set(libs libc6)
      if(SHARED_PROGRAMS)
        list(APPEND libs libtavrel0)
      endif()
      if(STATIC_RUNTIME)
        if(depends MATCHES "libstdc")
          fail("${package}: the programs carry the C++ runtime, yet Depends names it:\n${control}")
        endif()
      else()
        list(APPEND libs libstdc++6)
      endif()
      foreach(lib IN LISTS libs)
        set(named OFF)
        foreach(item IN LISTS depends)
          string(FIND "${item}" "${lib} (>= " at)
          if(at EQUAL 0)
            set(named ON)
          endif()
        endforeach()
        if(NOT named)
          fail("${package}: Depends should name ${lib} with a version:\n${control}")
        endif()
      endforeach()
    endif()
    # Each package on its own holds exactly its files.
    file(REMOVE_RECURSE ${root}-${package})
    run(NAME extract COMMAND ${DPKG_DEB} -x ${deb} ${root}-${package})
    expected_files(files ${package})
    list(TRANSFORM files PREPEND usr/)
    check_file_list("${package}.deb" ${root}-${package} "${files}")
    run(NAME extract COMMAND ${DPKG_DEB} -x ${deb} ${root})
  endforeach()

  # Lintian: no error and no warning. The notes (I:) that remain are these,
  # and any other fails the step until it is explained here:
  #   hardening-no-fortify-functions: quorvane is built with
  #     -D_FORTIFY_SOURCE=3, but the calls it makes that fortify could check
  #     (read, poll, strncpy into fixed buffers, sized with sizeof) have
  #     sizes the compiler proves at build time, and memmove comes from the
  #     standard library's strings, so no checked form is emitted; the
  #     hardening step checks the flag through tavrel-menu's checked calls.
  #     The same holds for the shared library libtavrel.so.0.
  #   no-symbols-control-file: only from a tree without debian/ (the
  #     release tarball), where libtavrel0 has its shlibs file alone.
  set(explained hardening-no-fortify-functions no-symbols-control-file)
  run(NAME lintian COMMAND ${LINTIAN} --display-info ${package_files} OUT report ERR lintian_err)
  string(REGEX MATCHALL "(^|\n)[A-Z]: [^\n]*" tags "${report}")
  foreach(line IN LISTS tags)
    string(STRIP "${line}" line)
    if(line MATCHES "^I: [^:]+: ([a-z0-9-]+)")
      if(NOT CMAKE_MATCH_1 IN_LIST explained)
        fail("lintian: a note not explained in run.cmake:\n${line}\n--- all:\n${report}")
      endif()
    elseif(NOT line MATCHES "^[NO]: ")
      fail("lintian: ${line}\n--- all:\n${report}")
    endif()
  endforeach()
  message("lintian:\n${report}")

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
  check_pc_file(${root}/usr/${LIBDIR}/pkgconfig /usr)
  # As for any Debian library: the system's folders drop out of the flags.
  set(ENV{PKG_CONFIG_PATH} ${root}/usr/${LIBDIR}/pkgconfig)
  run(NAME pkg-config-cflags COMMAND ${PKG_CONFIG} --cflags tavrel OUT cflags)
  run(NAME pkg-config-libs COMMAND ${PKG_CONFIG} --libs tavrel OUT libs)
  string(STRIP "${cflags}" cflags)
  string(STRIP "${libs}" libs)
  set(want_libs "-ltavrel -ltavrel-console -ltinfo")
  if(SHARED_LIBRARY)
    set(want_libs "-ltavrel")
  endif()
  if(NOT cflags STREQUAL "" OR NOT libs STREQUAL want_libs)
    fail("pkg-config on the package's tavrel.pc: --cflags gives '${cflags}' (expected nothing), "
      "--libs '${libs}' (expected '${want_libs}')")
  endif()
  use_installed_library(${root}/usr)
  check_programs(${root}/usr)
  check_hardening(${root}/usr)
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
  set(shared)
  if(SHARED_LIBRARY)
    set(shared SHARED_FROM ${root}/usr/${LIBDIR})
  endif()
  build_and_run_consumer(${SCRATCH}/consumer-deb -DTAVREL_CONSUME=package
    -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${shared})

elseif(STEP STREQUAL descriptions)
  # debian/control says what packaging/debian/descriptions says, for the
  # same packages: each stanza's Description field, summary and lines.
  file(READ ${SOURCE_DIR}/debian/control control)
  file(READ ${SOURCE_DIR}/packaging/debian/descriptions text)
  string(REGEX MATCHALL "\nPackage: [^\n]+" listed "\n${text}")
  string(REGEX MATCHALL "\nPackage: [^\n]+" packaged "\n${control}")
  list(TRANSFORM listed REPLACE "\nPackage: " "")
  list(TRANSFORM packaged REPLACE "\nPackage: " "")
  list(SORT listed)
  list(SORT packaged)
  if(NOT listed STREQUAL packaged)
    fail("debian/control has the packages ${packaged}, packaging/debian/descriptions ${listed}")
  endif()
  # The stanzas of debian/control, apart: a blank line ends one.
  string(ASCII 30 gap)
  string(REPLACE ";" "," control "${control}")
  string(REGEX REPLACE "\n\n+" "${gap}" control "${control}")
  string(REPLACE "${gap}" ";" stanzas "${control}")
  foreach(package IN LISTS packaged)
    set(description "")
    foreach(stanza IN LISTS stanzas)
      if(stanza MATCHES "^Package: ${package}\n")
        string(REGEX MATCH "\nDescription: [^\n]*(\n [^\n]*)*" description "${stanza}")
        string(SUBSTRING "${description}" 1 -1 description)
      endif()
    endforeach()
    description_of(${package} want)
    string(REPLACE ";" "," want "${want}")
    if(NOT description STREQUAL want)
      fail("debian/control: the description of ${package} is not the one of "
        "packaging/debian/descriptions:\n${description}\n--- expected:\n${want}")
    endif()
  endforeach()
  list(JOIN packaged ", " packaged)
  message("descriptions: debian/control agrees for ${packaged}")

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
  # tavrel-console(3) gives every function and every option of the header
  # a paragraph of its own (.TP, then the name in bold) after DESCRIPTION.
  if(name STREQUAL "tavrel-console.3")
    file(READ ${SOURCE_DIR}/console/include/tavrel/console.hpp header)
    string(REGEX MATCHALL "\n[A-Za-z][A-Za-z_:<>0-9 ]* [A-Za-z][A-Za-z0-9_]*\\(" functions
      "${header}")
    string(REGEX REPLACE ".*struct Options {(.*)" "\\1" options "${header}")
    string(FIND "${options}" "\n};" end)
    string(SUBSTRING "${options}" 0 ${end} options)
    string(REGEX REPLACE "//[^\n]*" "" options "${options}")
    string(REGEX MATCHALL [[[a-z_0-9]+\)?(\([^)]*\))? = ]] fields "${options}")
    set(names)
    foreach(item IN LISTS functions fields)
      string(REGEX MATCH [[([A-Za-z][A-Za-z0-9_]*)(\(|\)| = )]] found "${item}")
      list(APPEND names ${CMAKE_MATCH_1})
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(LENGTH names n)
    if(n LESS 35)
      fail("tavrel-console.3 check: found only ${n} names in console.hpp: ${names}")
    endif()
    string(FIND "${source}" "\n.SH DESCRIPTION\n" at)
    string(SUBSTRING "${source}" ${at} -1 description)
    foreach(op IN LISTS names)
      if(NOT description MATCHES "\n\\.TP\n\\.B[IR]? \"?([^\n]*[ ,])?${op}[ (,\n]")
        fail("tavrel-console.3 does not describe ${op} in its own paragraph")
      endif()
    endforeach()
  endif()

else()
  fail("unknown STEP '${STEP}'")
endif()
