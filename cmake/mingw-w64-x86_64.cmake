# Cross-builds the Windows program (x86_64) with the MinGW-w64 compilers of
# Debian's g++-mingw-w64-x86-64-posix and zlib from libz-mingw-w64-dev. The
# program and its unit tests are linked statically, so no DLL has to ship
# beside them, and run under Wine when CMake or ctest runs them here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(modfix_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${modfix_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${modfix_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${modfix_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${modfix_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++, winpthread or zlib DLL beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# Wine runs the built programs. Debian's wine64 package keeps its loader out of
# PATH; the wine package's "wine" starts it too.
find_program(MODFIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MODFIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MODFIX_WINE})
endif()
