# The library and the driver against musl (Debian's musl-tools), on an
# x86_64 glibc system: musl-gcc for C, and g++ with musl-gcc's settings file
# and libstdc++'s headers for the C++ sources, which link nothing of
# libstdc++ (everything links as C).
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake -DBUILD_TESTING=OFF
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(musl_settings /usr/lib/x86_64-linux-musl/musl-gcc.specs)
# musl-gcc's settings drop the C++ library's headers: they are found where
# this g++ itself looks for them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v -
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE gxx_search)
string(REGEX MATCHALL "\n [^\n]*/c\\+\\+/[^\n]*" gxx_headers "${gxx_search}")
set(musl_cxx_headers "")
foreach(dir IN LISTS gxx_headers)
  string(STRIP "${dir}" dir)
  string(APPEND musl_cxx_headers " -isystem ${dir}")
endforeach()
if(musl_cxx_headers STREQUAL "")
  message(FATAL_ERROR "musl.cmake: ${CMAKE_CXX_COMPILER} names no C++ headers")
endif()
set(CMAKE_CXX_FLAGS_INIT
  "-specs ${musl_settings}${musl_cxx_headers} -include ${CMAKE_CURRENT_LIST_DIR}/musl-prelude.h")
# A C++ program could not link against musl: the configuration's checks
# compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
