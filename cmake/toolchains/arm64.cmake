# Debian arm64 with Debian's cross compiler (crossbuild-essential-arm64) and the
# target's libraries (libgtest-dev:arm64, libgmock-dev:arm64) installed through
# multiarch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_OBJCOPY aarch64-linux-gnu-objcopy)
set(CMAKE_STRIP aarch64-linux-gnu-strip)
# The test programs run under qemu-user; the programs they start are run
# by qemu too, through binfmt_misc (qemu-user-static registers it).  Both
# find the target's libraries where multiarch installs them (/lib/aarch64-linux-gnu/),
# not through qemu -L.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
