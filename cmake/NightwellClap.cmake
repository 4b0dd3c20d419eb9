# SPDX-License-Identifier: GPL-3.0-or-later
# The CLAP plug-in, Nightwell.clap: the framework bridge clap-juce-extensions
# (pinned, see scripts/third-party.sh) builds it from the shared code as the
# framework builds the VST3; plugin/clap/ puts the descriptor and the plug-in a
# host sees (HostFacingPlugin: the host's bypass, the state with the bypass in
# it, the tail, the layouts) in front of the bridge's plug-in. Included from
# plugin/CMakeLists.txt.
#
# NIGHTWELL_CLAP_JUCE_SOURCE names the bridge's source tree. The bridge is
# always built with the project's patches (patches/clapjuce/, each hunk's
# reason in its README), from the patched copy scripts/third-party.sh makes in
# build-deps/patched/: the scripts pass that copy, and a tree given by hand
# without those patches (the team's copy, or none at all) is put through the
# same function here, so a build configured by hand gets the copy too.
# Without a tree the CLAP is not built, and NIGHTWELL_CLAP_MISSING says why.

include_guard(GLOBAL)

set(NIGHTWELL_CLAP_JUCE_SOURCE "" CACHE PATH
    "The clap-juce-extensions source tree (commit 51a9359) the CLAP plug-in is built with")
option(NIGHTWELL_CLAP "Build the CLAP plug-in" OFF)

# A patched copy holds the patches it was made with in .nightwell-patched.
file(GLOB bridge_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/patches/clapjuce/*.patch")
set(bridge_patch_text "")
foreach(patch IN LISTS bridge_patches)
    file(READ "${patch}" text)
    string(APPEND bridge_patch_text "${text}")
endforeach()

# nightwell_patched_bridge(TREE RESULT ERROR): RESULT is the patched copy of
# TREE (with no TREE, of the tree the scripts would find or fetch), or empty
# with the reason in ERROR.
function(nightwell_patched_bridge tree result error)
    find_program(NIGHTWELL_BASH bash)
    set(${result} "" PARENT_SCOPE)
    if(NOT NIGHTWELL_BASH)
        set(${error} "no bash to run scripts/third-party.sh with" PARENT_SCOPE)
        return()
    endif()
    set(command "${NIGHTWELL_BASH}" -c ". \"$0/scripts/third-party.sh\" && third_party_source clapjuce cmake"
                "${PROJECT_SOURCE_DIR}")
    if(tree)
        list(PREPEND command "${CMAKE_COMMAND}" -E env "NIGHTWELL_CLAP_JUCE_SOURCE=${tree}")
    endif()
    execute_process(COMMAND ${command} OUTPUT_VARIABLE copy ERROR_VARIABLE message
                    RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND IS_DIRECTORY "${copy}")
        set(${result} "${copy}" PARENT_SCOPE)
    else()
        set(${error} "${message}" PARENT_SCOPE)
    endif()
endfunction()

set(NIGHTWELL_CLAP_MISSING "")
if(NIGHTWELL_CLAP AND NOT bridge_patch_text STREQUAL "")
    set(bridge_patched_with "")
    if(EXISTS "${NIGHTWELL_CLAP_JUCE_SOURCE}/.nightwell-patched")
        file(READ "${NIGHTWELL_CLAP_JUCE_SOURCE}/.nightwell-patched" bridge_patched_with)
    endif()
    if(NOT bridge_patched_with STREQUAL bridge_patch_text)
        # A copy made with other patches cannot be patched again: the scripts'
        # own tree is taken instead.
        set(bridge_origin "${NIGHTWELL_CLAP_JUCE_SOURCE}")
        if(NOT bridge_patched_with STREQUAL "")
            set(bridge_origin "")
        endif()
        nightwell_patched_bridge("${bridge_origin}" bridge_copy bridge_error)
        if(bridge_copy)
            message(STATUS "The CLAP's bridge: the patched copy ${bridge_copy}")
            set_property(CACHE NIGHTWELL_CLAP_JUCE_SOURCE PROPERTY VALUE "${bridge_copy}")
            set(NIGHTWELL_CLAP_JUCE_SOURCE "${bridge_copy}")
        else()
            set(NIGHTWELL_CLAP_MISSING "no patched clap-juce-extensions tree: ${bridge_error}")
        endif()
    endif()
endif()

set(bridge_wrapper "${NIGHTWELL_CLAP_JUCE_SOURCE}/src/wrapper/clap-juce-wrapper.cpp")
if(NOT NIGHTWELL_CLAP)
    set(NIGHTWELL_CLAP_MISSING "NIGHTWELL_CLAP is off")
elseif(NOT NIGHTWELL_CLAP_MISSING AND NOT EXISTS "${bridge_wrapper}")
    set(NIGHTWELL_CLAP_MISSING
        "no clap-juce-extensions source tree at '${NIGHTWELL_CLAP_JUCE_SOURCE}' (set NIGHTWELL_CLAP_JUCE_SOURCE; scripts/configure.sh finds or fetches it)")
endif()

if(NIGHTWELL_CLAP_MISSING)
    message(STATUS "Not building the CLAP plug-in: ${NIGHTWELL_CLAP_MISSING}")
    return()
endif()

add_subdirectory("${NIGHTWELL_CLAP_JUCE_SOURCE}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)

# The bridge's descriptor is never shown to a host (plugin/clap/ClapEntry.cpp
# has the plug-in's own), but its id is the one the bridge's factory answers to.
# Its thread checks stay off: the layer runs the bridge's first block on the
# main thread (see HostFacingPlugin.h), which they would log as the host's fault.
clap_juce_extensions_plugin(TARGET Nightwell
    CLAP_ID "com.kestrelmoor.nightwell"
    CLAP_FEATURES audio-effect delay stereo mono
    CLAP_CHECKING_LEVEL None)

target_sources(Nightwell_CLAP PRIVATE
    "${PROJECT_SOURCE_DIR}/plugin/clap/ClapEntry.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/clap/HostFacingPlugin.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/clap/PortLayouts.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/clap/StateStreams.cpp")
# The bridge's entry point is renamed in its own translation unit, so that the
# module exports ours.
set_property(SOURCE "${bridge_wrapper}" TARGET_DIRECTORY Nightwell_CLAP APPEND PROPERTY
    COMPILE_DEFINITIONS clap_entry=nightwellBridgeClapEntry)

get_target_property(clap_folder Nightwell_CLAP LIBRARY_OUTPUT_DIRECTORY)
set_target_properties(Nightwell_CLAP PROPERTIES
    OUTPUT_NAME Nightwell
    JUCE_PLUGIN_ARTEFACT_FILE "${clap_folder}/Nightwell.clap")
if(NOT WIN32)
    target_link_options(Nightwell_CLAP PRIVATE "LINKER:--no-undefined")
endif()
nightwell_own_warnings(Nightwell_CLAP)
nightwell_module_links_against_host_sanitizer(Nightwell_CLAP)
nightwell_module_runtime(Nightwell_CLAP clap_entry)
# On Windows the module carries the same version record as the VST3's.
include("${PROJECT_SOURCE_DIR}/cmake/NightwellVersionRecord.cmake")
nightwell_add_version_record(Nightwell_CLAP "${PROJECT_SOURCE_DIR}/plugin/PluginIdentity.h")
