# SPDX-License-Identifier: GPL-3.0-or-later
# Included after every project() of a portable build (the toolchain names it
# as CMAKE_PROJECT_INCLUDE), so that the project and the test tools built
# with the same toolchain (Steinberg's validator, clap-info) link the
# stand-ins GCC 12's static C++ run-time needs from a newer C library
# (plugin/StaticRuntimeShims.cpp says which) into every program and module.
# CMake's own compiler checks, which may not even enable C++, go without.
get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
if(PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE" OR NOT "CXX" IN_LIST languages)
    return()
endif()
if(NOT TARGET nightwell_runtime_shims)
    add_library(nightwell_runtime_shims OBJECT "${CMAKE_CURRENT_LIST_DIR}/../../plugin/StaticRuntimeShims.cpp")
endif()
link_libraries(nightwell_runtime_shims)
