# The CLAP plug-in, Nightwell.clap: the framework bridge clap-juce-extensions
# (pinned, see scripts/third-party.sh) builds it from the shared code as the
# framework builds the VST3; plugin/clap/ puts the descriptor and the plug-in a
# host sees (HostFacingPlugin: the host's bypass, the state with the bypass in
# it, the tail, the layouts) in front of the bridge's plug-in. Included from
# plugin/CMakeLists.txt.
#
# NIGHTWELL_CLAP_JUCE_SOURCE names the bridge's source tree (the scripts find or
# fetch it; by hand it defaults to the team's copy beside the repository).
# Without one the CLAP is not built, and NIGHTWELL_CLAP_MISSING says why.

include_guard(GLOBAL)

cmake_path(SET shared_bridge NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/third_party/clap-juce-extensions")
set(default_bridge "")
if(EXISTS "${shared_bridge}/src/wrapper/clap-juce-wrapper.cpp")
    set(default_bridge "${shared_bridge}")
endif()
set(NIGHTWELL_CLAP_JUCE_SOURCE "${default_bridge}" CACHE PATH
    "The clap-juce-extensions source tree (commit 51a9359) the CLAP plug-in is built with")
option(NIGHTWELL_CLAP "Build the CLAP plug-in" OFF)

set(NIGHTWELL_CLAP_MISSING "")
set(bridge_wrapper "${NIGHTWELL_CLAP_JUCE_SOURCE}/src/wrapper/clap-juce-wrapper.cpp")
if(NOT NIGHTWELL_CLAP)
    set(NIGHTWELL_CLAP_MISSING "NIGHTWELL_CLAP is off")
elseif(NOT EXISTS "${bridge_wrapper}")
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
