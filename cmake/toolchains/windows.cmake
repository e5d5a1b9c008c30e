# 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread needs), the C and C++ libraries
# linked in statically so that the .exe files stand alone.  GoogleTest is
# built from its sources (/usr/src/googletest) with this compiler; the tests
# run under wine, headless, through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELMOX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMOX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOX_MINGW}-windres)
set(CMAKE_OBJCOPY ${VELMOX_MINGW}-objcopy)
set(CMAKE_STRIP ${VELMOX_MINGW}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${VELMOX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(VELMOX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the cross compiler")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
