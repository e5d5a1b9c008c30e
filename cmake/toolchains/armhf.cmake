# Debian armhf with Debian's cross compiler (crossbuild-essential-armhf) and the
# target's libraries (libgtest-dev:armhf, libgmock-dev:armhf) installed through
# multiarch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_OBJCOPY arm-linux-gnueabihf-objcopy)
set(CMAKE_STRIP arm-linux-gnueabihf-strip)
# The test programs run under qemu-user; the programs they start are run
# by qemu too, through binfmt_misc (qemu-user-static registers it).  Both
# find the target's libraries where multiarch installs them (/lib/arm-linux-gnueabihf/),
# not through qemu -L.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
