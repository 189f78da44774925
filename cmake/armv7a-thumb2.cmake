# Toolchain for the target: 32-bit ARM, armv7-a in Thumb-2 mode, hard-float,
# with Debian's arm-linux-gnueabihf cross compiler. Libraries (OpenSSL's
# libcrypto) come from Debian's armhf multiarch packages under
# /usr/lib/arm-linux-gnueabihf; the C and C++ runtimes from the cross
# compiler's own tree /usr/arm-linux-gnueabihf, which is also the sysroot
# qemu-arm is given to run the test binaries.
#
#   cmake -S . -B build/arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armv7a-thumb2.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(TRAMIX_ARM_TRIPLET arm-linux-gnueabihf)
set(TRAMIX_ARM_SYSROOT /usr/${TRAMIX_ARM_TRIPLET} CACHE PATH "Cross sysroot given to qemu-arm")

set(CMAKE_C_COMPILER ${TRAMIX_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TRAMIX_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TRAMIX_ARM_TRIPLET})

# armhf's libraries are built for VFPv3-D16 with the hard-float calling
# convention; -march=armv7-a alone names no FPU, so say which one.
set(TRAMIX_ARM_FLAGS "-march=armv7-a -mthumb -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${TRAMIX_ARM_FLAGS}")
# -Wno-psabi: the note that GCC 7.1 changed how some arguments are passed
# concerns mixing objects of old compilers, which nothing here does.
set(CMAKE_CXX_FLAGS_INIT "${TRAMIX_ARM_FLAGS} -Wno-psabi")

# Debian's multiarch layout is the sysroot: headers and libraries of the
# target sit beside the host's under /usr. Keep the host's own libraries out
# of every find_library so nothing x86_64 is ever linked by mistake.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The test binaries run under user-mode emulation: CTest, add_test and
# gtest_discover_tests start every target executable through this. The
# loader comes from the sysroot; LD_LIBRARY_PATH=/lib (the sysroot's lib under
# -L) makes it take the C library of the same build, not the armhf libc6 that
# the host's ld.so.cache lists for libssl: a loader and a C library of two
# builds crash in the first pthread_create.
find_program(TRAMIX_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(TRAMIX_ARM_EMULATOR ${TRAMIX_QEMU_ARM} -L ${TRAMIX_ARM_SYSROOT} -E LD_LIBRARY_PATH=/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRAMIX_ARM_EMULATOR})
