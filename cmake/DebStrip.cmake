# Run by CPack once the files of the packages are installed into its staging
# folder and before the packages are made (CPACK_PRE_BUILD_SCRIPTS): strips
# them as Debian's dh_strip does. The programs lose their symbols, the
# shared library all but those it needs (--strip-unneeded), and both the
# compilers' version notes (.comment, .note); the static libraries lose only
# debugging information and those notes, and are written without time
# stamps or owners, so that two builds give the same archive.
cmake_minimum_required(VERSION 3.25)
if(NOT CPACK_QUORVANE_STRIP)
  message(FATAL_ERROR "DebStrip.cmake: CPACK_QUORVANE_STRIP names no strip program")
endif()
set(notes --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(path IN LISTS staged)
  if(IS_SYMLINK ${path})
    continue()
  endif()
  if(path MATCHES "\\.a$")
    execute_process(COMMAND ${CPACK_QUORVANE_STRIP} --strip-debug ${notes}
      --enable-deterministic-archives ${path} COMMAND_ERROR_IS_FATAL ANY)
    continue()
  endif()
  file(READ ${path} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" AND path MATCHES "\\.so(\\.[0-9]+)*$")
    # A shared library keeps the symbols that it exports and its relocations need.
    execute_process(COMMAND ${CPACK_QUORVANE_STRIP} --strip-unneeded ${notes} ${path}
      COMMAND_ERROR_IS_FATAL ANY)
  elseif(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_QUORVANE_STRIP} ${notes} ${path} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
