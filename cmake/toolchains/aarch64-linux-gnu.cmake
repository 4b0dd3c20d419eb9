# SPDX-License-Identifier: GPL-3.0-or-later
# The portable aarch64 Linux build, cross-compiled with Debian's cross
# compilers (package crossbuild-essential-arm64) against a Debian 11
# (bullseye) arm64 sysroot (scripts/make-sysroot.sh arm64), named by
# NIGHTWELL_SYSROOT; see bullseye-sysroot.cmake. Programs the build or the
# tests run (the LV2 description writer, test discovery, the tests
# themselves) run under qemu-aarch64 in that sysroot.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(NIGHTWELL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${NIGHTWELL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NIGHTWELL_CROSS_TRIPLE}-g++)
set(cross_cxx /usr/${NIGHTWELL_CROSS_TRIPLE}/include/c++/12)
set(NIGHTWELL_CXX_INCLUDE_DIRS ${cross_cxx} ${cross_cxx}/${NIGHTWELL_CROSS_TRIPLE} ${cross_cxx}/backward)

include("${CMAKE_CURRENT_LIST_DIR}/bullseye-sysroot.cmake")

# The MOD Dwarf runs glibc 2.27: pow, exp and log are bound to their older
# versions (aarch64-glibc-2.27.h says why that is sound), and
# pthread_cond_clockwait (2.30) gets a stand-in (plugin/StaticRuntimeShims.cpp).
foreach(language C CXX)
    string(APPEND CMAKE_${language}_FLAGS_INIT
        " -include ${CMAKE_CURRENT_LIST_DIR}/aarch64-glibc-2.27.h -DNIGHTWELL_CLOCKWAIT_STAND_IN=1")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${NIGHTWELL_SYSROOT}")
