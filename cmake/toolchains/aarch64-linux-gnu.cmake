# Cross-compiles for Linux on 64-bit ARM with Debian's cross compilers
# (package crossbuild-essential-arm64). Libraries and headers come from a
# private sysroot of Debian's arm64 packages (scripts/make-arm64-sysroot.sh),
# named by NIGHTWELL_ARM64_SYSROOT; the framework's build tool (juceaide) is
# this machine's, so JUCE_DIR names the amd64 package's JUCE configuration.
# Programs the build or the tests run (the LV2 description writer, test
# discovery, the tests themselves) run under qemu-aarch64 in that sysroot.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(NIGHTWELL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${NIGHTWELL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NIGHTWELL_CROSS_TRIPLE}-g++)

# The sysroot reaches try_compile projects and the framework's own
# configuration steps through the environment as well as the cache.
if(NOT NIGHTWELL_ARM64_SYSROOT AND DEFINED ENV{NIGHTWELL_ARM64_SYSROOT})
    set(NIGHTWELL_ARM64_SYSROOT "$ENV{NIGHTWELL_ARM64_SYSROOT}")
endif()
if(NOT NIGHTWELL_ARM64_SYSROOT OR NOT EXISTS "${NIGHTWELL_ARM64_SYSROOT}/usr/lib/${NIGHTWELL_CROSS_TRIPLE}")
    message(FATAL_ERROR "NIGHTWELL_ARM64_SYSROOT must name the arm64 sysroot (scripts/make-arm64-sysroot.sh makes it)")
endif()
set(ENV{NIGHTWELL_ARM64_SYSROOT} "${NIGHTWELL_ARM64_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIGHTWELL_ARM64_SYSROOT)

# The sysroot takes the place of this machine's /usr/include and /usr/lib:
# the compiler still finds its own C and C++ libraries first, then the
# packages' headers and libraries, and never the machine's amd64 ones. The
# sysroot's libraries are also searched at link time for the libraries they
# need in turn.
set(CMAKE_SYSROOT "${NIGHTWELL_ARM64_SYSROOT}")
set(NIGHTWELL_SYSROOT_LIBS "${NIGHTWELL_ARM64_SYSROOT}/usr/lib/${NIGHTWELL_CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH /usr/${NIGHTWELL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${NIGHTWELL_CROSS_TRIPLE})
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-Wl,-rpath-link,${NIGHTWELL_SYSROOT_LIBS} -Wl,-rpath-link,${NIGHTWELL_ARM64_SYSROOT}/lib/${NIGHTWELL_CROSS_TRIPLE}")
endforeach()

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR} "${NIGHTWELL_SYSROOT_LIBS}/pkgconfig:${NIGHTWELL_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${NIGHTWELL_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${NIGHTWELL_ARM64_SYSROOT}")
