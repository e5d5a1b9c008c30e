# Debian s390x (a big-endian 64-bit machine) with Debian's cross compiler
# (crossbuild-essential-s390x), whose C and C++ libraries lie under
# /usr/s390x-linux-gnu.  The target's multiarch GoogleTest cannot be installed
# beside the host's newer C library, so GoogleTest is built from its sources
# (/usr/src/googletest, of the googletest package) with this compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_OBJCOPY s390x-linux-gnu-objcopy)
set(CMAKE_STRIP s390x-linux-gnu-strip)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(VELMOX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built with the cross compiler")
# The programs name their own loader and libraries, where the cross
# toolchain put them: qemu-user, started through binfmt_misc for the test
# programs and for every program they start, then runs them with the real
# root directory (qemu -L would move / itself, and the walk with it).
set(VELMOX_S390X_LIBRARIES /usr/s390x-linux-gnu/lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=${VELMOX_S390X_LIBRARIES}/ld64.so.1 -Wl,-rpath,${VELMOX_S390X_LIBRARIES} -Wl,--disable-new-dtags")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-s390x-static)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
