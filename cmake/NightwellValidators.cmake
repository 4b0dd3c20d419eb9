# The reference validators the tests run on the built bundle, built from
# pinned sources for the machine this tree is configured for:
#  - Steinberg's VST3 validator, from the VST3 SDK 3.7.14, in a build of its
#    own (tests/validators/tools/vst3-validator) made with this build's
#    compilers and toolchain file;
#  - pluginval, added to this build so that it uses the JUCE this build
#    found (Debian's JUCE on Linux, upstream JUCE 7.0.5 for Windows).
# The scripts name the source trees (scripts/third-party.sh finds or fetches
# them); by hand they default to the team's copies beside the repository.
# NIGHTWELL_PREBUILT_VALIDATORS names a folder of validators built elsewhere instead
# (the JUCE 8 build uses the ones the JUCE 7 build made).
#
# After inclusion NIGHTWELL_VST3_VALIDATOR and NIGHTWELL_PLUGINVAL hold the
# programs' paths (empty when there is no way to get one, with the reason in
# NIGHTWELL_VALIDATORS_MISSING), and the target nightwell_validators builds
# them and gathers them in ${CMAKE_BINARY_DIR}/validators/bin.

include_guard(GLOBAL)

function(nightwell_default_third_party var folder description)
    cmake_path(SET shared NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/third_party/${folder}")
    set(default "")
    if(EXISTS "${shared}/CMakeLists.txt")
        set(default "${shared}")
    endif()
    set(${var} "${default}" CACHE PATH "${description}")
endfunction()

nightwell_default_third_party(NIGHTWELL_VST3_SDK_SOURCE VST3_SDK-3.7.14
    "The VST3 SDK 3.7.14 source tree the VST3 validator is built from")
nightwell_default_third_party(NIGHTWELL_PLUGINVAL_SOURCE pluginval
    "The pluginval source tree (commit 6b028fd)")
option(NIGHTWELL_PLUGINVAL_TESTS "Build pluginval and run it on the bundle" ON)
set(NIGHTWELL_PREBUILT_VALIDATORS "" CACHE PATH
    "A folder of vst3-validator and pluginval built elsewhere; empty to build them here")
# Trees configured before the validators were built here cached a folder of
# ready-made tools as NIGHTWELL_VALIDATORS; dropping it makes such a tree build
# its own instead of running tools nobody can rebuild.
unset(NIGHTWELL_VALIDATORS CACHE)

if(WIN32)
    set(exe_suffix .exe)
else()
    set(exe_suffix "")
endif()
set(gathered "${CMAKE_BINARY_DIR}/validators/bin")
set(NIGHTWELL_VALIDATORS_MISSING "")
add_custom_target(nightwell_validators ALL)

set(NIGHTWELL_VST3_VALIDATOR "")
set(NIGHTWELL_PLUGINVAL "")

if(NIGHTWELL_PREBUILT_VALIDATORS)
    set(NIGHTWELL_VST3_VALIDATOR "${NIGHTWELL_PREBUILT_VALIDATORS}/vst3-validator${exe_suffix}")
    set(NIGHTWELL_PLUGINVAL "${NIGHTWELL_PREBUILT_VALIDATORS}/pluginval${exe_suffix}")
# Steinberg's validator: a build of its own in validators/vst3sdk.
elseif(EXISTS "${NIGHTWELL_VST3_SDK_SOURCE}/public.sdk/samples/vst-hosting/validator/CMakeLists.txt")
    include(ExternalProject)
    set(sdk_build "${CMAKE_BINARY_DIR}/validators/vst3sdk")
    if(WIN32)
        set(built "${sdk_build}/bin/validator.exe")
    else()
        set(built "${sdk_build}/bin/Release/validator")
    endif()
    set(sdk_arguments
        -DCMAKE_BUILD_TYPE=Release
        "-DVST3_SDK_SOURCE=${NIGHTWELL_VST3_SDK_SOURCE}"
        "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
        "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND sdk_arguments "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
    endif()
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        list(APPEND sdk_arguments
            "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}"
            "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
    endif()
    ExternalProject_Add(nightwell_vst3_validator_build
        SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests/validators/tools/vst3-validator"
        BINARY_DIR "${sdk_build}"
        PREFIX "${CMAKE_BINARY_DIR}/validators/vst3sdk-steps"
        CMAKE_GENERATOR "${CMAKE_GENERATOR}"
        CMAKE_ARGS ${sdk_arguments}
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${sdk_build}" --target validator
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${built}"
        INSTALL_COMMAND "${CMAKE_COMMAND}" -E copy "${built}" "${gathered}/vst3-validator${exe_suffix}"
        USES_TERMINAL_BUILD ON)
    add_dependencies(nightwell_validators nightwell_vst3_validator_build)
    set(NIGHTWELL_VST3_VALIDATOR "${gathered}/vst3-validator${exe_suffix}")
else()
    string(APPEND NIGHTWELL_VALIDATORS_MISSING
        "no VST3 SDK 3.7.14 at '${NIGHTWELL_VST3_SDK_SOURCE}' (set NIGHTWELL_VST3_SDK_SOURCE; scripts/configure.sh finds or fetches it). ")
endif()

# pluginval: a target of this build, on the JUCE this build found.
if(NIGHTWELL_PREBUILT_VALIDATORS OR NOT NIGHTWELL_PLUGINVAL_TESTS)
elseif(EXISTS "${NIGHTWELL_PLUGINVAL_SOURCE}/Source/Validator.cpp")
    set(PLUGINVAL_FETCH_JUCE OFF CACHE BOOL "pluginval uses the JUCE this build found" FORCE)
    add_subdirectory("${NIGHTWELL_PLUGINVAL_SOURCE}" "${CMAKE_BINARY_DIR}/validators/pluginval" EXCLUDE_FROM_ALL)
    # Debian's JUCE hosts LADSPA plug-ins (ladspa.h from ladspa-sdk) and reads
    # audio files through the system's FLAC and Ogg Vorbis libraries.
    nightwell_link_audio_format_libs(pluginval)
    nightwell_quick_test_tool(pluginval)
    add_custom_target(nightwell_pluginval_gathered
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${gathered}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:pluginval>" "${gathered}/pluginval${exe_suffix}"
        DEPENDS pluginval
        VERBATIM)
    add_dependencies(nightwell_validators nightwell_pluginval_gathered)
    set(NIGHTWELL_PLUGINVAL "${gathered}/pluginval${exe_suffix}")
else()
    string(APPEND NIGHTWELL_VALIDATORS_MISSING
        "no pluginval source tree at '${NIGHTWELL_PLUGINVAL_SOURCE}' (set NIGHTWELL_PLUGINVAL_SOURCE; scripts/configure.sh finds or fetches it). ")
endif()
