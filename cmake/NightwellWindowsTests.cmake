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

# The reference validators, built for Windows from pinned sources, on the
# Windows bundle under Wine: Steinberg's validator's self-test and every test
# (-e), and pluginval at strictness 10 without GUI tests. pluginval is a GUI
# program, so it runs with a virtual display (xvfb-run), and it is given the
# module file inside the bundle, which is what the framework's Windows host
# finds. A validator that cannot be built fails its test with the reason.
function(nightwell_add_windows_validator_tests)
    include("${PROJECT_SOURCE_DIR}/cmake/NightwellValidators.cmake")
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    set(runner "${PROJECT_SOURCE_DIR}/tests/validators/run_validator.py")
    set(module "Z:$<TARGET_FILE:Nightwell_VST3>")

    if(NIGHTWELL_VST3_VALIDATOR)
        add_test(NAME vst3_validator_selftest_windows
                 COMMAND "${NIGHTWELL_WINE_RUN}" "${NIGHTWELL_VST3_VALIDATOR}" -selftest)
        set_tests_properties(vst3_validator_selftest_windows PROPERTIES
            LABELS "windows;validator" TIMEOUT 600 PASS_REGULAR_EXPRESSION "[^0-9]0 failed test")
        add_test(NAME vst3_validator_windows
                 COMMAND "${Python3_EXECUTABLE}" "${runner}" --launch "${NIGHTWELL_WINE_RUN}"
                         vst3-validator "${NIGHTWELL_VST3_VALIDATOR}" "Z:${NIGHTWELL_VST3_BUNDLE_DIR}")
    else()
        add_test(NAME vst3_validator_windows
                 COMMAND sh -c "echo 'vst3-validator.exe cannot be built: ${NIGHTWELL_VALIDATORS_MISSING}' >&2; exit 1")
    endif()
    set_tests_properties(vst3_validator_windows PROPERTIES LABELS "windows;validator" TIMEOUT 1200)

    if(NIGHTWELL_PLUGINVAL)
        add_test(NAME pluginval_windows
                 COMMAND "${Python3_EXECUTABLE}" "${runner}"
                         --launch xvfb-run --launch -a --launch "${NIGHTWELL_WINE_RUN}" --launch --keep-display
                         pluginval "${NIGHTWELL_PLUGINVAL}" "${module}")
    else()
        add_test(NAME pluginval_windows
                 COMMAND sh -c "echo 'pluginval.exe cannot be built: ${NIGHTWELL_VALIDATORS_MISSING}' >&2; exit 1")
    endif()
    set_tests_properties(pluginval_windows PROPERTIES LABELS "windows;validator" TIMEOUT 1200)
endfunction()
