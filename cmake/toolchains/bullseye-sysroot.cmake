# SPDX-License-Identifier: GPL-3.0-or-later
# What the portable Linux builds share (included by x86_64-linux-portable.cmake
# and aarch64-linux-gnu.cmake, which set NIGHTWELL_CROSS_TRIPLE and the
# compilers first): this machine's GCC 12 compiles against a Debian 11
# (bullseye) sysroot (scripts/make-sysroot.sh), named by NIGHTWELL_SYSROOT.
# Its C library is 2.31, so what is linked here loads on every system with
# glibc 2.31 or newer (Ubuntu 20.04, Debian 11, Raspberry Pi OS bullseye and
# all later ones). GCC 12's C++ run-time is linked in (the systems carry
# older ones) and hidden; libgcc's unwinder comes from the system as
# libgcc_s.so.1, which every glibc system has, since the static one needs
# _dl_find_object (glibc 2.35). The two other symbols GCC 12's static run-time
# needs from a newer C library, __libc_single_threaded and arc4random, are
# given by plugin/StaticRuntimeShims.cpp, which portable-runtime-shims.cmake
# links into every program and module of such a build (NIGHTWELL_PORTABLE).
#
# The framework's build tool (juceaide) is configured by the framework in a
# CMake run of its own without this file, so it is built for this machine.

set(NIGHTWELL_PORTABLE ON)
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/portable-runtime-shims.cmake")

# The sysroot reaches try_compile projects through the environment as well as
# the cache.
if(NOT NIGHTWELL_SYSROOT AND DEFINED ENV{NIGHTWELL_SYSROOT})
    set(NIGHTWELL_SYSROOT "$ENV{NIGHTWELL_SYSROOT}")
endif()
if(NOT NIGHTWELL_SYSROOT OR NOT EXISTS "${NIGHTWELL_SYSROOT}/usr/lib/${NIGHTWELL_CROSS_TRIPLE}/libc.so")
    message(FATAL_ERROR "NIGHTWELL_SYSROOT must name a Debian 11 sysroot for ${NIGHTWELL_CROSS_TRIPLE} (scripts/make-sysroot.sh makes it)")
endif()
set(ENV{NIGHTWELL_SYSROOT} "${NIGHTWELL_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIGHTWELL_SYSROOT)

set(CMAKE_SYSROOT "${NIGHTWELL_SYSROOT}")
set(NIGHTWELL_SYSROOT_LIBS "${NIGHTWELL_SYSROOT}/usr/lib/${NIGHTWELL_CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${NIGHTWELL_CROSS_TRIPLE})

# The compiler searches its own installation's C library headers and
# libraries (this machine's newer glibc: /usr/include, /usr/lib/<triple>, or
# the cross compiler's /usr/<triple>) before the sysroot's. The headers are
# therefore listed by hand, the compiler's own C++ and built-in headers first,
# then the sysroot's; the sysroot's libraries are searched first (-L), and its
# start files (crt1.o, crti.o) are taken from it (-B). GCC 12's libstdc++
# expects the threads and dynamic-loading functions in the C library itself
# (2.34 and later): in 2.31 they are in libpthread and libdl, named on every
# link line.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(system_includes
    "-isystem ${NIGHTWELL_SYSROOT}/usr/include/${NIGHTWELL_CROSS_TRIPLE}"
    "-isystem ${NIGHTWELL_SYSROOT}/usr/include")
set(cxx_includes "")
foreach(folder IN LISTS NIGHTWELL_CXX_INCLUDE_DIRS)
    string(APPEND cxx_includes "-isystem ${folder} ")
endforeach()
list(JOIN system_includes " " system_includes)
set(CMAKE_C_FLAGS_INIT "-nostdinc -isystem ${compiler_include} ${system_includes}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc ${cxx_includes}-isystem ${compiler_include} ${system_includes}")

set(link_flags
    "-B${NIGHTWELL_SYSROOT_LIBS}/"
    "-L${NIGHTWELL_SYSROOT_LIBS}" "-L${NIGHTWELL_SYSROOT}/lib/${NIGHTWELL_CROSS_TRIPLE}"
    "-Wl,-rpath-link,${NIGHTWELL_SYSROOT_LIBS}" "-Wl,-rpath-link,${NIGHTWELL_SYSROOT}/lib/${NIGHTWELL_CROSS_TRIPLE}"
    -static-libstdc++ -shared-libgcc)
list(JOIN link_flags " " link_flags)
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "${link_flags}")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-lpthread -ldl")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lpthread -ldl")

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
# The settings go to pkg-config itself rather than into the environment,
# where they would also reach the framework's own CMake run for juceaide,
# which is built for this machine against its own libraries.
set(PKG_CONFIG_EXECUTABLE env CACHE FILEPATH "pkg-config, run for the sysroot")
set(PKG_CONFIG_ARGN
    "PKG_CONFIG_LIBDIR=${NIGHTWELL_SYSROOT_LIBS}/pkgconfig:${NIGHTWELL_SYSROOT}/usr/share/pkgconfig"
    "PKG_CONFIG_SYSROOT_DIR=${NIGHTWELL_SYSROOT}" "PKG_CONFIG_PATH=" pkg-config)
