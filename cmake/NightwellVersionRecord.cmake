# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows version record of the plug-in modules (the VST3's and the
# CLAP's). Its values are the identity constants of plugin/PluginIdentity.h,
# read from that header at configure time (a change to the header configures
# again), so they are written only there.

# nightwell_identity_constant(header name out): the text of
# `inline constexpr const char* name = "...";` in header.
function(nightwell_identity_constant header name out)
    file(STRINGS "${header}" lines REGEX "constexpr const char\\* ${name} = \"[^\"]*\";")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${header}: expected one definition of ${name}, found ${count}")
    endif()
    string(REGEX MATCH "${name} = \"([^\"]*)\"" ignored "${lines}")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# nightwell_add_version_record(target identity_header): compiles the record
# into target on Windows; does nothing elsewhere.
function(nightwell_add_version_record target identity_header)
    if(NOT WIN32)
        return()
    endif()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${identity_header}")
    nightwell_identity_constant("${identity_header}" companyName NIGHTWELL_RC_COMPANY)
    nightwell_identity_constant("${identity_header}" pluginName NIGHTWELL_RC_NAME)
    nightwell_identity_constant("${identity_header}" versionString NIGHTWELL_RC_VERSION)

    # "0.1.1" is the numeric file version 0,1,1,0.
    if(NOT NIGHTWELL_RC_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR "${identity_header}: the version \"${NIGHTWELL_RC_VERSION}\" is not one to four numbers")
    endif()
    string(REPLACE "." ";" numbers "${NIGHTWELL_RC_VERSION}")
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    list(JOIN numbers "," NIGHTWELL_RC_FILE_VERSION)

    set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionRecord.rc")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionRecord.rc.in" "${record}" @ONLY)

    # A library of its own, so that the resource compiler does not get the
    # target's definitions (some hold quoted spaces that windres mangles).
    add_library(${target}_VersionRecord OBJECT "${record}")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_VersionRecord>)

    # JUCE 8 links a resource file of its own into plug-in targets, whose
    # version record (made from the framework's project values) the linker
    # cannot merge with this one; the module carries this one alone.
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries)
        list(FILTER libraries EXCLUDE REGEX "_rc_lib$")
        set_property(TARGET ${target} PROPERTY LINK_LIBRARIES "${libraries}")
    endif()
endfunction()
