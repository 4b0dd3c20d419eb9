# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the plug-in, the tests and the tools.

# A framework difference in the build settings (plugin/FrameworkDifferences.h
# lists them all): JUCE 7 shows its splash screen unless told not to; JUCE 8
# has none and warns when told. Targets that build the framework's modules add
# this to their definitions.
set(NIGHTWELL_NO_SPLASH_SCREEN "")
if(EXISTS "${JUCE_MODULES_DIR}/juce_gui_basics/misc/juce_JUCESplashScreen.cpp")
    set(NIGHTWELL_NO_SPLASH_SCREEN JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# Warnings for the project's own sources only. The framework's module sources
# are compiled inside the same targets and are not ours to keep clean, and its
# headers are read as system headers from our sources so that only our own
# lines are judged (uses of what the framework deprecates included).
# Extra arguments name further sources that reach the target through modules.
option(NIGHTWELL_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own sources" OFF)

function(nightwell_own_warnings target)
    if(MSVC)
        set(flags /W4)
        set(as_errors /WX)
    else()
        set(flags -Wall -Wextra "-isystem${JUCE_MODULES_DIR}")
        set(as_errors -Werror)
    endif()
    if(NIGHTWELL_WARNINGS_AS_ERRORS)
        list(APPEND flags ${as_errors})
    endif()

    get_target_property(sources ${target} SOURCES)
    list(APPEND sources ${ARGN})
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE absolute)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${absolute}" ours)
        if(ours)
            set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()

# Libraries that Debian's JUCE build of juce_audio_formats expects from the
# system (its bundled copies are stripped from the package). A JUCE source
# tree brings its own.
function(nightwell_link_audio_format_libs target)
    if(NIGHTWELL_SYSTEM_JUCE AND UNIX AND NOT APPLE)
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(NIGHTWELL_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
        target_link_libraries(${target} PUBLIC PkgConfig::NIGHTWELL_CODECS)
    endif()
endfunction()

# In the sanitizer build, clang links the sanitizer runtime into executables
# only; a plug-in module finds it in the host that loads it (our test hosts
# are built the same way). Its symbols are undefined in the module itself, so
# the framework's and our own --no-undefined must not hold there.
function(nightwell_module_links_against_host_sanitizer target)
    if(NIGHTWELL_FUZZ)
        target_link_options(${target} PRIVATE "LINKER:-z,undefs")
    endif()
endfunction()

# nightwell_runnable(var path name): how this machine starts the program at
# path (a path or a generator expression), for tests that start the build's
# programs as child processes. In a build for another architecture that is a
# script, ${CMAKE_BINARY_DIR}/launchers/name, running it under the emulator
# the toolchain names: a program under the emulator cannot start another
# program of its architecture by itself.
function(nightwell_runnable var path name)
    if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
        set(launcher "${CMAKE_BINARY_DIR}/launchers/${name}")
        set(${var} "${launcher}" PARENT_SCOPE)
        # One script a program, however many test folders start it.
        get_property(made GLOBAL PROPERTY NIGHTWELL_LAUNCHER_${name})
        if(made)
            return()
        endif()
        set_property(GLOBAL PROPERTY NIGHTWELL_LAUNCHER_${name} TRUE)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
        file(GENERATE OUTPUT "${launcher}"
            CONTENT "#!/bin/sh\nexec \"${emulator}\" \"${path}\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
    else()
        set(${var} "${path}" PARENT_SCOPE)
    endif()
endfunction()

# Boards and pedals that run plug-ins on ARM64 carry older C++ run-times than
# this compiler's (GCC 9 and 11 among them): a module needing this
# compiler's libstdc++ would not load there. With this option the plug-in
# modules carry the C++ run-time and libgcc inside, and export nothing but
# their entry points: neither the run-time's own symbols nor the standard
# library templates they instantiate (which the standard headers mark
# visible) can clash with the host's or another plug-in's.
# A portable build (cmake/toolchains/bullseye-sysroot.cmake) links the C++
# run-time into every program and module; libgcc there is the system's.
if(NIGHTWELL_PORTABLE)
    set(NIGHTWELL_STATIC_CXX_RUNTIME ON)
endif()
option(NIGHTWELL_STATIC_CXX_RUNTIME "Link the C++ run-time and libgcc into the plug-in modules" OFF)

# The stand-ins for the C library functions the static C++ run-time needs
# (plugin/StaticRuntimeShims.cpp): in a portable build in every program and
# module (cmake/toolchains/portable-runtime-shims.cmake), otherwise in the
# modules that carry the run-time.
# The tests (tests/binaries) link them in every build.
if(NOT TARGET nightwell_runtime_shims AND NOT WIN32)
    add_library(nightwell_runtime_shims OBJECT "${PROJECT_SOURCE_DIR}/plugin/StaticRuntimeShims.cpp")
endif()
if(TARGET nightwell_runtime_shims)
    nightwell_own_warnings(nightwell_runtime_shims)
endif()

# nightwell_module_runtime(target entry...): the module's run-time and the
# only symbols it exports.
function(nightwell_module_runtime target)
    if(NIGHTWELL_STATIC_CXX_RUNTIME)
        list(JOIN ARGN "; " entries)
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
        file(WRITE "${script}" "{\n  global: ${entries};\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--version-script=${script}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
        if(NOT NIGHTWELL_PORTABLE)
            target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
            target_link_libraries(${target} PRIVATE nightwell_runtime_shims)
        endif()
    endif()
endfunction()

# nightwell_quick_test_tool(target): a test tool (the test host, pluginval)
# compiled for a short build rather than a fast program. The framework
# compiled into each such tool takes much of a leg's build time at full
# optimisation, while what the tests measure runs inside the plug-in, whose
# optimisation stays as it is. MinGW keeps light optimisation: its assembler
# cannot hold the framework's larger sources unoptimised in one object file.
# Builds other than Release (the sanitizer builds) keep their own settings.
# The tool must not take the framework's recommended configuration flags,
# which would put -O3 after this.
function(nightwell_quick_test_tool target)
    if(MSVC)
        return()
    endif()
    if(MINGW)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
    else()
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
    endif()
endfunction()
