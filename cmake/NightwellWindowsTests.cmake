# What the Windows test programs need: GoogleTest built from source (Debian's
# libgtest-dev is for Linux; its googletest package carries the sources), and
# CTest entries that run the programs under Wine through
# scripts/run-under-wine.sh.

set(NIGHTWELL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for the Windows test programs (Debian package googletest)")
if(NOT EXISTS "${NIGHTWELL_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${NIGHTWELL_GOOGLETEST_SOURCE}: install the Debian package googletest")
endif()

set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory("${NIGHTWELL_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

set(NIGHTWELL_WINE_RUN "${PROJECT_SOURCE_DIR}/scripts/run-under-wine.sh")

# nightwell_add_wine_test(program label [FRESH_PREFIX]): the whole program as
# one CTest test under Wine; FRESH_PREFIX runs it in a prefix of its own that
# nothing has run in before.
function(nightwell_add_wine_test program label)
    set(runner "${NIGHTWELL_WINE_RUN}")
    if("FRESH_PREFIX" IN_LIST ARGN)
        list(APPEND runner --fresh-prefix)
    endif()
    add_test(NAME ${program}_windows COMMAND ${runner} "$<TARGET_FILE:${program}>")
    set_tests_properties(${program}_windows PROPERTIES LABELS "windows;${label}" TIMEOUT 1800)
endfunction()

# Steinberg's validator, prebuilt for Windows, on the Windows bundle. It is an
# outside tool used where it lies; the test fails, with a message, without it.
cmake_path(SET shared_validators NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/tools/validators")
set(NIGHTWELL_VALIDATORS "${shared_validators}" CACHE PATH "Folder of the prebuilt reference validators")

function(nightwell_add_windows_validator_test)
    set(validator "${NIGHTWELL_VALIDATORS}/vst3-validator.exe")
    if(EXISTS "${validator}")
        add_test(NAME vst3_validator_windows
                 COMMAND "${NIGHTWELL_WINE_RUN}" "${validator}" -e
                         "Z:${NIGHTWELL_VST3_BUNDLE_DIR}")
    else()
        add_test(NAME vst3_validator_windows
                 COMMAND sh -c "echo '${validator} is missing (set NIGHTWELL_VALIDATORS to the folder of the prebuilt validators)' >&2; exit 1")
    endif()
    set_tests_properties(vst3_validator_windows PROPERTIES LABELS "windows;validator" TIMEOUT 1200)
endfunction()
