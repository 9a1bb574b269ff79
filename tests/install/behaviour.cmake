# Builds the programs of behaviour/ against the installed tavrel (PREFIX)
# with find_package, into BUILD_DIR; run with cmake -P. Any failure ends it
# with what was run and what it printed.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${BUILD_DIR})
set(flags)
if(SANITIZE_FLAGS)
  list(APPEND flags "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}")
endif()
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/behaviour -B ${BUILD_DIR}
      -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${flags})
  else()
    set(command ${CMAKE_COMMAND} --build ${BUILD_DIR})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err TIMEOUT 240)
  if(NOT status EQUAL 0)
    list(JOIN command " " shown)
    message(FATAL_ERROR "${step}: `${shown}` ended with ${status}\n--- stdout:\n${out}\n"
      "--- stderr:\n${err}")
  endif()
endforeach()
