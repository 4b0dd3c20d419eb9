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
