# Debian i386 with Debian's cross compiler (g++-i686-linux-gnu) and the
# target's libraries (libgtest-dev:i386, libgmock-dev:i386) installed through
# multiarch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i686-linux-gnu)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_OBJCOPY i686-linux-gnu-objcopy)
set(CMAKE_STRIP i686-linux-gnu-strip)
# An x86_64 kernel runs i386 programs itself: no emulator.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
