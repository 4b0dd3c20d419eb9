# Fetches the JUCE release the Windows build is made with, for machines that do
# not have the team's shared copy. Run in script mode:
#
#   cmake -DJUCE_DESTINATION=DIR [-DJUCE_REPOSITORY=URL] -P cmake/FetchJuce.cmake
#
# The tag is fetched shallowly and then checked against the commit it is known
# to name, so a moved tag or a different repository never reaches the build.

cmake_minimum_required(VERSION 3.25)

set(juce_tag 7.0.5)
set(juce_commit 69795dc8e589a9eb5df251b6dd994859bf7b3fab)

if(NOT JUCE_DESTINATION)
    message(FATAL_ERROR "FetchJuce.cmake: pass -DJUCE_DESTINATION=DIR")
endif()
if(NOT JUCE_REPOSITORY)
    set(JUCE_REPOSITORY https://github.com/juce-framework/JUCE.git)
endif()

find_package(Git REQUIRED)

function(juce_commit_in directory result)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${directory}" rev-parse HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        set(head "")
    endif()
    set(${result} "${head}" PARENT_SCOPE)
endfunction()

juce_commit_in("${JUCE_DESTINATION}" existing)
if(existing STREQUAL juce_commit)
    message(STATUS "JUCE ${juce_tag} already in ${JUCE_DESTINATION}")
    return()
endif()

include(FetchContent)
message(STATUS "Fetching JUCE ${juce_tag} from ${JUCE_REPOSITORY}")
file(REMOVE_RECURSE "${JUCE_DESTINATION}")
FetchContent_Populate(juce_source
    QUIET
    GIT_REPOSITORY "${JUCE_REPOSITORY}"
    GIT_TAG "${juce_tag}"
    GIT_SHALLOW TRUE
    GIT_PROGRESS FALSE
    SOURCE_DIR "${JUCE_DESTINATION}"
    SUBBUILD_DIR "${JUCE_DESTINATION}-subbuild")

juce_commit_in("${JUCE_DESTINATION}" fetched)
file(REMOVE_RECURSE "${JUCE_DESTINATION}-subbuild")
if(NOT fetched STREQUAL juce_commit)
    file(REMOVE_RECURSE "${JUCE_DESTINATION}")
    message(FATAL_ERROR "The tag ${juce_tag} of ${JUCE_REPOSITORY} names commit '${fetched}', "
                        "not JUCE ${juce_tag} (${juce_commit}); nothing was kept.")
endif()
