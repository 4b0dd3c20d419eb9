# SPDX-License-Identifier: GPL-3.0-or-later
# The pinned third-party trees as the scripts know them, read from
# cmake/third-party-pins.tsv, so that a build configured by hand names the
# same releases, folders and commits as scripts/third-party.sh.
#
# nightwell_third_party_pin(NAME PREFIX) sets PREFIX_LABEL, PREFIX_FOLDER,
# PREFIX_COMMIT, PREFIX_SHORT_COMMIT (seven digits), PREFIX_REPOSITORY,
# PREFIX_SOURCE_VARIABLE, PREFIX_TOP and PREFIX_MARKER in the caller's scope;
# a name the file does not hold, or a line without its nine fields, stops the
# configuration.

include_guard(GLOBAL)

function(nightwell_third_party_pin name prefix)
    set(pins "${PROJECT_SOURCE_DIR}/cmake/third-party-pins.tsv")
    # A changed pin configures the build anew.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pins}")
    file(STRINGS "${pins}" lines REGEX "^${name}\t")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "cmake/third-party-pins.tsv holds ${count} lines for '${name}', not one")
    endif()
    # Fields hold no semicolons, so the tabs can become list separators.
    string(REPLACE "\t" ";" fields "${lines}")
    list(LENGTH fields count)
    if(NOT count EQUAL 9)
        message(FATAL_ERROR "the line of '${name}' in cmake/third-party-pins.tsv has ${count} fields, not nine")
    endif()
    set(index 1)
    foreach(field LABEL FOLDER COMMIT REPOSITORY SOURCE_VARIABLE REPOSITORY_VARIABLE TOP MARKER)
        list(GET fields ${index} value)
        set(${prefix}_${field} "${value}" PARENT_SCOPE)
        math(EXPR index "${index} + 1")
    endforeach()
    list(GET fields 3 commit)
    string(SUBSTRING "${commit}" 0 7 short)
    set(${prefix}_SHORT_COMMIT "${short}" PARENT_SCOPE)
endfunction()
