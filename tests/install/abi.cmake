# The ABI check of libtavrel.so.0, run with cmake -P:
#   STEP=check    compares the library built (LIBRARY) with the committed
#                 baseline of the release (BASELINE, written by
#                 scripts/abi-baseline.sh) using libabigail's abidiff: any
#                 function or variable of the baseline that the library
#                 lacks or has changed fails; what the library adds does not
#   STEP=detects  the same check, given baselines altered as a changed
#                 library would differ from them, must fail for each change
#                 and pass for an addition
#   STEP=symbols  nm -D on the library: it defines the functions that the
#                 public headers declare, and nothing else: every name is in
#                 namespace tavrel, none in a detail namespace, none of the
#                 key decoder's, none of the standard library's
# The types are compared when the library carries debugging information
# from g++, as the baseline does; otherwise (no -g, or another compiler,
# whose debugging information describes the same types differently) a copy
# without it is compared, by its exported symbols alone, which still catches
# a removed function and a changed parameter (the symbol's name changes).
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(MAKE_DIRECTORY ${SCRATCH})

if(STEP STREQUAL symbols)
  execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("symbols: nm -D ${LIBRARY} ended with ${status}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(exported)
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the version node TAVREL_0 is an absolute
    # symbol (A), not code or data.
    if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
      fail("symbols: unexpected line from nm: ${line}")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(name "${CMAKE_MATCH_2}")
    if(type STREQUAL "A")
      continue()
    endif()
    if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable) for )?tavrel::"
       OR name MATCHES "detail|KeyDecoder|anonymous namespace")
      fail("symbols: libtavrel.so.0 exports a name that is not public: ${name}\n"
        "--- nm -D:\n${listing}")
    endif()
    list(APPEND exported "${name}")
  endforeach()
  # Every function declared at namespace level in the public headers
  # (not inline: those are the program's own copy) is there.
  set(wanted)
  foreach(header tavrel/include/tavrel/tavrel.hpp console/include/tavrel/console.hpp)
    set(namespace tavrel::)
    if(header MATCHES "console.hpp")
      set(namespace tavrel::console::)
    endif()
    file(STRINGS ${SOURCE_DIR}/${header} declarations
      REGEX "^[A-Za-z][A-Za-z0-9_:<>]*( [A-Za-z0-9_:<>]+)* [&*]?[A-Za-z_][A-Za-z0-9_]*\\(")
    foreach(line IN LISTS declarations)
      if(line MATCHES "^(inline|constexpr|template|static|friend|using|return) " OR line MATCHES "{")
        continue()
      endif()
      string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" found "${line}")
      list(APPEND wanted "${namespace}${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
  list(LENGTH wanted n)
  if(n LESS 40)
    fail("symbols: found only ${n} functions in the public headers: ${wanted}")
  endif()
  foreach(function IN LISTS wanted)
    set(found OFF)
    foreach(name IN LISTS exported)
      string(FIND "${name}" "${function}(" at)
      if(at EQUAL 0)
        set(found ON)
        break()
      endif()
    endforeach()
    if(NOT found)
      fail("symbols: libtavrel.so.0 does not export ${function}, which a public header declares")
    endif()
  endforeach()
  list(LENGTH exported count)
  message("symbols: ${count} exported, all public; the ${n} functions of the headers among them")
  return()
endif()

execute_process(COMMAND ${READELF} -S -W ${LIBRARY} OUTPUT_VARIABLE sections
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("abi: readelf -S ${LIBRARY} ended with ${status}")
endif()
set(types OFF)
if(CXX_ID STREQUAL "GNU" AND sections MATCHES " \\.debug_info ")
  set(types ON)
endif()
set(library ${LIBRARY})
if(NOT types)
  set(library ${SCRATCH}/libtavrel.so.0)
  execute_process(COMMAND ${OBJCOPY} --strip-debug ${LIBRARY} ${library} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("abi: objcopy --strip-debug ${LIBRARY} ended with ${status}")
  endif()
endif()

# abidiff's status: 0 the same ABI, bit 2 (4) a change, bit 3 (8) an
# incompatible one, bits 0 and 1 an error of its own.
function(compare baseline out_status out_report)
  execute_process(COMMAND ${ABIDIFF} --no-added-syms --exported-interfaces-only ${baseline}
    ${library} RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err TIMEOUT 120)
  if(NOT status MATCHES "^[0-9]+$" OR status EQUAL 1 OR status EQUAL 2 OR status EQUAL 3)
    fail("abi: abidiff ${baseline} ${library} could not compare (${status}):\n${report}${err}")
  endif()
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_report} "${report}" PARENT_SCOPE)
endfunction()

if(types)
  set(how "functions, variables and the types they reach")
else()
  set(how "exported symbols only")
endif()

if(STEP STREQUAL check)
  compare(${BASELINE} status report)
  if(NOT status EQUAL 0)
    fail("abi: libtavrel.so.0 differs from the release's interface (${how}):\n${report}\n"
      "A change to an interface already released needs a new SONAME. Before the release is "
      "made, scripts/abi-baseline.sh writes the baseline anew.")
  endif()
  message("abi: libtavrel.so.0 keeps the interface of ${BASELINE} (${how})")

elseif(STEP STREQUAL detects)
  file(READ ${BASELINE} abi)
  # Each case: a name, what the library would look like next to the
  # altered baseline, and whether the check must fail. The text replaced is
  # the baseline's own; a case whose text is missing fails, so that the
  # table follows a new baseline.
  #   parameter  INI_COUL(short, short) known to the baseline as
  #              INI_COUL(int, short): the library changed a parameter's type
  #   member     Options::screen_only 32 bits earlier in the baseline: the
  #              library moved a member of a structure it takes (types only)
  #   added      RESTAURER missing from the baseline: the library added a
  #              function, which keeps the interface
  set(cases parameter member added)
  foreach(case IN LISTS cases)
    set(must_fail ON)
    if(case STREQUAL parameter)
      set(from "_ZN6tavrel8INI_COULEss")
      set(to "_ZN6tavrel8INI_COULEis")
      string(REPLACE "${from}" "${to}" altered "${abi}")
    elseif(case STREQUAL member)
      if(NOT types)
        message("abi: case ${case} skipped: the types are not compared in this build")
        continue()
      endif()
      # Wherever the member lies now: the offset is read from the baseline.
      string(REGEX MATCH "layout-offset-in-bits='([0-9]+)'>\n *<var-decl name='screen_only'" from
                   "${abi}")
      set(altered "${abi}")
      if(from)
        math(EXPR earlier "${CMAKE_MATCH_1} - 32")
        string(REPLACE "bits='${CMAKE_MATCH_1}'>" "bits='${earlier}'>" to "${from}")
        string(REPLACE "${from}" "${to}" altered "${abi}")
      else()
        set(from "Options::screen_only's offset")
      endif()
    elseif(case STREQUAL added)
      set(must_fail OFF)
      set(from "_ZN6tavrel9RESTAUREREv")
      string(REGEX REPLACE
        "\n *<elf-symbol name='_ZN6tavrel9RESTAUREREv'[^\n]*|\n *<function-decl name='RESTAURER'[^>]*>(\n *<[^/][^>]*/>)*\n *</function-decl>"
        "" altered "${abi}")
      string(FIND "${altered}" "${from}" left)
      if(NOT left EQUAL -1)
        fail("abi: case ${case}: RESTAURER is still in the altered baseline")
      endif()
    endif()
    if(altered STREQUAL abi)
      fail("abi: case ${case}: the baseline has no \"${from}\" to alter")
    endif()
    set(altered_file ${SCRATCH}/baseline-${case}.abi)
    file(WRITE ${altered_file} "${altered}")
    compare(${altered_file} status report)
    if(must_fail AND status EQUAL 0)
      fail("abi: case ${case}: the check passed a library that changed the interface")
    elseif(NOT must_fail AND NOT status EQUAL 0)
      fail("abi: case ${case}: the check failed a library that only adds to the interface:\n"
        "${report}")
    endif()
    message("abi: case ${case}: abidiff status ${status}, as expected")
  endforeach()

else()
  fail("abi: unknown STEP '${STEP}'")
endif()
