# The library and the driver against musl (Debian's musl-tools), on an
# x86_64 glibc system: musl-gcc for C, and g++ with musl-gcc's settings file
# and libstdc++'s headers for the C++ sources, which link nothing of
# libstdc++ (everything links as C).
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake -DBUILD_TESTING=OFF
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(musl_settings /usr/lib/x86_64-linux-musl/musl-gcc.specs)
set(CMAKE_CXX_FLAGS_INIT
  "-specs ${musl_settings} -isystem /usr/include/c++/12 -isystem /usr/include/x86_64-linux-gnu/c++/12 -include ${CMAKE_CURRENT_LIST_DIR}/musl-prelude.h")
# A C++ program could not link against musl: the configuration's checks
# compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
