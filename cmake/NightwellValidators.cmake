# SPDX-License-Identifier: GPL-3.0-or-later
# The reference validators the tests run on the built bundle, built from
# pinned sources for the machine this tree is configured for:
#  - Steinberg's VST3 validator, from the VST3 SDK 3.7.14, in a build of its
#    own (tests/validators/tools/vst3-validator) made with this build's
#    compilers and toolchain file;
#  - pluginval, added to this build so that it uses the JUCE this build
#    found (Debian's JUCE 7.0.5 in the Release build, the patched JUCE
#    8.0.10 for Windows);
#  - clap-info, an independent CLAP host that describes a .clap as JSON, in a
#    build of its own like Steinberg's validator (when the CLAP is built);
#  - clap-validator, the CLAP conformance suite, a Rust program built offline
#    on Debian's crates (tests/validators/tools/clap-validator), and lv2lint,
#    the LV2 checker, built with meson (tests/validators/tools/lv2lint): both
#    only for the machine that builds, as they run the plug-in natively.
# The scripts name the source trees (scripts/third-party.sh finds or fetches
# them); by hand they default to the team's copies beside the repository.
# NIGHTWELL_PREBUILT_VALIDATORS names a folder of validators built elsewhere instead
# (the portable x86-64 build uses the ones the Release build made).
#
# After inclusion NIGHTWELL_VST3_VALIDATOR, NIGHTWELL_PLUGINVAL,
# NIGHTWELL_CLAP_INFO, NIGHTWELL_CLAP_VALIDATOR and NIGHTWELL_LV2LINT hold the
# programs' paths (empty when there is no way to get one, with the reason in
# NIGHTWELL_VALIDATORS_MISSING), and the target nightwell_validators builds
# them and gathers them in ${CMAKE_BINARY_DIR}/validators/bin.

include_guard(GLOBAL)

include("${PROJECT_SOURCE_DIR}/cmake/NightwellThirdPartyPins.cmake")

# nightwell_default_third_party(PIN DESCRIPTION): the cache variable naming
# PIN's source tree, by default the team's copy beside the repository.
function(nightwell_default_third_party pin description)
    nightwell_third_party_pin(${pin} tree)
    cmake_path(SET shared NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/third_party/${tree_FOLDER}")
    set(default "")
    if(EXISTS "${shared}/${tree_TOP}")
        set(default "${shared}")
    endif()
    string(REPLACE "@TREE@" "${tree_LABEL}" description "${description}")
    string(REPLACE "@COMMIT@" "${tree_SHORT_COMMIT}" description "${description}")
    set(${tree_SOURCE_VARIABLE} "${default}" CACHE PATH "${description}")
endfunction()

nightwell_default_third_party(vst3sdk "The @TREE@ source tree the VST3 validator is built from")
nightwell_default_third_party(pluginval "The @TREE@ source tree (commit @COMMIT@)")
nightwell_default_third_party(clapinfo "The @TREE@ source tree (commit @COMMIT@)")
nightwell_default_third_party(clapvalidator "The @TREE@ source tree (commit @COMMIT@)")
nightwell_default_third_party(clapcrates "The folder of the four crates clap-validator needs beside Debian's")
nightwell_default_third_party(lv2lint "The @TREE@ source tree (commit @COMMIT@)")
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
set(NIGHTWELL_CLAP_INFO "")
set(NIGHTWELL_CLAP_VALIDATOR "")
set(NIGHTWELL_LV2LINT "")

# nightwell_external_tool(folder name source target built [cmake-argument...]):
# builds the CMake project in source, with this build's compilers, toolchain
# and compiler cache, in a build of its own in validators/folder, and gathers
# the program its target makes (built, relative to that build) into the
# validators' folder as name.
function(nightwell_external_tool folder name source target built)
    include(ExternalProject)
    set(tool_build "${CMAKE_BINARY_DIR}/validators/${folder}")
    set(tool_arguments
        -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
        "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
        ${ARGN})
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND tool_arguments "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
    endif()
    if(NIGHTWELL_SYSROOT)
        list(APPEND tool_arguments "-DNIGHTWELL_SYSROOT=${NIGHTWELL_SYSROOT}")
    endif()
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        list(APPEND tool_arguments
            "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}"
            "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
    endif()
    ExternalProject_Add(nightwell_${folder}_build
        SOURCE_DIR "${source}"
        BINARY_DIR "${tool_build}"
        PREFIX "${CMAKE_BINARY_DIR}/validators/${folder}-steps"
        CMAKE_GENERATOR "${CMAKE_GENERATOR}"
        CMAKE_ARGS ${tool_arguments}
        BUILD_COMMAND "${CMAKE_COMMAND}" --build "${tool_build}" --target ${target}
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${tool_build}/${built}"
        INSTALL_COMMAND "${CMAKE_COMMAND}" -E copy "${tool_build}/${built}" "${gathered}/${name}${exe_suffix}"
        USES_TERMINAL_BUILD ON)
    add_dependencies(nightwell_validators nightwell_${folder}_build)
endfunction()

if(NIGHTWELL_PREBUILT_VALIDATORS)
    set(NIGHTWELL_VST3_VALIDATOR "${NIGHTWELL_PREBUILT_VALIDATORS}/vst3-validator${exe_suffix}")
    set(NIGHTWELL_PLUGINVAL "${NIGHTWELL_PREBUILT_VALIDATORS}/pluginval${exe_suffix}")
# Steinberg's validator: a build of its own in validators/vst3sdk.
elseif(EXISTS "${NIGHTWELL_VST3_SDK_SOURCE}/public.sdk/samples/vst-hosting/validator/CMakeLists.txt")
    if(WIN32)
        set(built bin/validator.exe)
    else()
        set(built bin/Release/validator)
    endif()
    nightwell_external_tool(vst3sdk vst3-validator "${PROJECT_SOURCE_DIR}/tests/validators/tools/vst3-validator"
        validator "${built}" "-DVST3_SDK_SOURCE=${NIGHTWELL_VST3_SDK_SOURCE}")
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

# clap-info: a build of its own in validators/clap-info, for the CLAP.
if(NOT TARGET Nightwell_CLAP)
elseif(NIGHTWELL_PREBUILT_VALIDATORS)
    set(NIGHTWELL_CLAP_INFO "${NIGHTWELL_PREBUILT_VALIDATORS}/clap-info${exe_suffix}")
elseif(EXISTS "${NIGHTWELL_CLAP_INFO_SOURCE}/src/clap-info/clap-info-host.cpp")
    set(clap_info_arguments "")
    if(MINGW)
        list(APPEND clap_info_arguments "-DCMAKE_CXX_FLAGS=-I${PROJECT_SOURCE_DIR}/tests/validators/tools/mingw-headers")
    endif()
    nightwell_external_tool(clap-info clap-info "${NIGHTWELL_CLAP_INFO_SOURCE}" clap-info "clap-info${exe_suffix}"
        ${clap_info_arguments})
    set(NIGHTWELL_CLAP_INFO "${gathered}/clap-info${exe_suffix}")
else()
    string(APPEND NIGHTWELL_VALIDATORS_MISSING
        "no clap-info source tree at '${NIGHTWELL_CLAP_INFO_SOURCE}' (set NIGHTWELL_CLAP_INFO_SOURCE; scripts/configure.sh finds or fetches it). ")
endif()

# clap-validator and lv2lint run the plug-in in their own process, so they are
# built for this machine's native builds only (not for Windows or under an
# emulator); the portable x86-64 build, made with a toolchain of its own, runs
# on this machine too. Their scripts keep their build folders, so a warm build
# only checks that nothing changed.
set(native_checkers OFF)
if(UNIX AND NOT APPLE AND (NOT CMAKE_CROSSCOMPILING OR (NIGHTWELL_PORTABLE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)))
    set(native_checkers ON)
endif()
set(checker_tools "${PROJECT_SOURCE_DIR}/tests/validators/tools")

if(NOT native_checkers OR NOT TARGET Nightwell_CLAP)
elseif(NIGHTWELL_PREBUILT_VALIDATORS)
    set(NIGHTWELL_CLAP_VALIDATOR "${NIGHTWELL_PREBUILT_VALIDATORS}/clap-validator")
elseif(EXISTS "${NIGHTWELL_CLAP_VALIDATOR_SOURCE}/src/validator.rs"
       AND EXISTS "${NIGHTWELL_CLAP_VALIDATOR_CRATES}/serde_with_macros-1.5.2/Cargo.toml")
    add_custom_target(nightwell_clap_validator_build
        COMMAND bash "${checker_tools}/clap-validator/build.sh"
            "${NIGHTWELL_CLAP_VALIDATOR_SOURCE}" "${NIGHTWELL_CLAP_VALIDATOR_CRATES}"
            "${CMAKE_BINARY_DIR}/validators/clap-validator" "${gathered}/clap-validator"
        COMMENT "Building clap-validator"
        USES_TERMINAL
        VERBATIM)
    add_dependencies(nightwell_validators nightwell_clap_validator_build)
    set(NIGHTWELL_CLAP_VALIDATOR "${gathered}/clap-validator")
else()
    string(APPEND NIGHTWELL_VALIDATORS_MISSING
        "no clap-validator source tree at '${NIGHTWELL_CLAP_VALIDATOR_SOURCE}' with its crates at '${NIGHTWELL_CLAP_VALIDATOR_CRATES}' (set NIGHTWELL_CLAP_VALIDATOR_SOURCE and NIGHTWELL_CLAP_VALIDATOR_CRATES; scripts/configure.sh finds or fetches them). ")
endif()

# lv2lint checks the Release build's LV2 (and, in the Debian 11 root leg, the
# shipped one); a build that takes its validators ready-made does not build it.
if(NOT native_checkers OR NOT TARGET Nightwell_LV2 OR NIGHTWELL_PREBUILT_VALIDATORS)
elseif(EXISTS "${NIGHTWELL_LV2LINT_SOURCE}/src/lv2lint.c")
    set(lv2lint_build "${CMAKE_BINARY_DIR}/validators/lv2lint")
    add_custom_target(nightwell_lv2lint_build
        COMMAND bash "${checker_tools}/lv2lint/build.sh" "${NIGHTWELL_LV2LINT_SOURCE}" "${lv2lint_build}"
        COMMENT "Building lv2lint"
        USES_TERMINAL
        VERBATIM)
    add_dependencies(nightwell_validators nightwell_lv2lint_build)
    set(NIGHTWELL_LV2LINT "${lv2lint_build}/install/bin/lv2lint")
else()
    string(APPEND NIGHTWELL_VALIDATORS_MISSING
        "no lv2lint source tree at '${NIGHTWELL_LV2LINT_SOURCE}' (set NIGHTWELL_LV2LINT_SOURCE; scripts/configure.sh finds or fetches it). ")
endif()
