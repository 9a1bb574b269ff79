# Compiler settings shared by every target of the project: warnings, and the
# sanitizers when QUORVANE_SANITIZE is on.
add_library(quorvane_options INTERFACE)
target_compile_options(quorvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2)
# GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O3
# (a false positive in the headers, not in our code), so it stays off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quorvane_options INTERFACE -Wno-restrict)
endif()
if(QUORVANE_WERROR)
  target_compile_options(quorvane_options INTERFACE -Werror)
endif()
# The same warnings for the C parts of the tests and benchmarks (the system
# call counter, the start-up yardstick), less the C++-only ones; they take
# no sanitizer, so they do not link quorvane_options.
set(quorvane_c_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(QUORVANE_WERROR)
  list(APPEND quorvane_c_warnings -Werror)
endif()
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
endif()
