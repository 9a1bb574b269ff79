# The fuzz targets, one source file each (fuzz/NAME.cpp), listed here and
# nowhere else: the libFuzzer build (fuzz/) and the corpus replay of every
# build (tests/fuzzreplay/) take them from this list, and scripts/fuzz.sh
# and test.sh from what the fuzz build makes of it (the "fuzzers" target,
# and the names one a line in fuzz/targets.txt of the build tree).
set(quorvane_fuzz_targets fuzz_numbers fuzz_keys fuzz_entry fuzz_menu)
# A target's file left out of the list would be built by nothing: refused.
file(GLOB quorvane_fuzz_sources RELATIVE ${CMAKE_CURRENT_LIST_DIR} CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(source IN LISTS quorvane_fuzz_sources)
  string(REGEX REPLACE "\\.cpp$" "" name ${source})
  if(NOT name IN_LIST quorvane_fuzz_targets)
    message(FATAL_ERROR "fuzz/${source} is not in the list of fuzz targets (fuzz/targets.cmake)")
  endif()
endforeach()
