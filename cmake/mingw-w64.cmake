# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, which gives
# std::thread and std::mutex). tools/windows.sh passes it with the prefix its libraries were built
# into, e.g.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCORVEL_MINGW_PREFIX=...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CORVEL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORVEL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The try_compile projects of a configure read this file again without the cache: the prefix comes
# along through the environment or CMake's list of forwarded variables.
if(NOT CORVEL_MINGW_PREFIX AND DEFINED ENV{CORVEL_MINGW_PREFIX})
  set(CORVEL_MINGW_PREFIX "$ENV{CORVEL_MINGW_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVEL_MINGW_PREFIX)

# Libraries, headers and CMake packages only from the Windows side: the mingw-w64 sysroot (zlib is
# Debian's there) and the prefix; programs (pkg-config, the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVEL_MINGW_TRIPLE} ${CORVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${CORVEL_MINGW_PREFIX}/lib/pkgconfig:/usr/${CORVEL_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Every library is static: pkg-config gives what each one needs in turn (zlib, bcrypt, ws2_32, ...).
# Debian's zlib for Windows comes as a DLL's import library and as a static one; the static one, by
# name, since CMake's Windows rules look for import libraries first.
set(PKG_CONFIG_ARGN --static CACHE STRING "")
set(ZLIB_LIBRARY /usr/${CORVEL_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${CORVEL_MINGW_TRIPLE}/include CACHE PATH "")

# Programs link the C and C++ runtimes and the threads library in, so Wine (or a player's computer)
# needs no mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs that a configure runs (try_run) run under Wine's 64-bit loader, which Debian's wine64
# package keeps off PATH.
find_program(CORVEL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
if(NOT CORVEL_WINE64)
  find_program(CORVEL_WINE64 NAMES wine64 wine)
endif()
if(CORVEL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVEL_WINE64})
endif()
