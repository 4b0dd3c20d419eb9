# Helpers shared by the plug-in, the tests and the tools.

# Warnings for the project's own sources only. The framework's module sources
# are compiled inside the same targets and are not ours to keep clean, and its
# headers are read as system headers from our sources so that only our own
# lines are judged.
# Extra arguments name further sources that reach the target through modules.
function(nightwell_own_warnings target)
    if(MSVC)
        set(flags /W4)
    else()
        set(flags -Wall -Wextra "-isystem${JUCE_MODULES_DIR}")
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
