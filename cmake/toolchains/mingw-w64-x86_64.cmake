# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles for 64-bit Windows on Debian with MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The posix flavour of the compilers is the one
# whose C++ library has std::thread and std::mutex, which the framework uses.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIGHTWELL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NIGHTWELL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIGHTWELL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NIGHTWELL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NIGHTWELL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads are linked into every binary: a host
# loads the module from its own folder and would not find libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll, which Windows does not ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
