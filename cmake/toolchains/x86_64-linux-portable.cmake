# SPDX-License-Identifier: GPL-3.0-or-later
# The portable x86-64 Linux build: this machine's GCC 12 against a Debian 11
# (bullseye) amd64 sysroot (scripts/make-sysroot.sh amd64), named by
# NIGHTWELL_SYSROOT; see bullseye-sysroot.cmake. The programs it builds run
# on this machine as they are (its C library is newer), so the build needs
# no emulator.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIGHTWELL_CROSS_TRIPLE x86_64-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(NIGHTWELL_CXX_INCLUDE_DIRS /usr/include/c++/12 /usr/include/x86_64-linux-gnu/c++/12 /usr/include/c++/12/backward)

include("${CMAKE_CURRENT_LIST_DIR}/bullseye-sysroot.cmake")
