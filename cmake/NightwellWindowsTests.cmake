# SPDX-License-Identifier: GPL-3.0-or-later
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
# (-e), pluginval at strictness 10 without GUI tests, and clap-info on the CLAP. pluginval is a GUI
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
    # The installer test runs the validator on the installed bundle too.
    set(NIGHTWELL_VST3_VALIDATOR "${NIGHTWELL_VST3_VALIDATOR}" PARENT_SCOPE)
    set_tests_properties(vst3_validator_windows PROPERTIES LABELS "windows;validator" TIMEOUT 1200)

    # pluginval runs in a prefix of its own: started in the prefix the other
    # tests share (whose Wine server runs without a display), its scan hung,
    # and so did the validator running beside it, until pluginval gave up.
    if(NIGHTWELL_PLUGINVAL)
        add_test(NAME pluginval_windows
                 COMMAND "${Python3_EXECUTABLE}" "${runner}"
                         --launch xvfb-run --launch -a --launch "${NIGHTWELL_WINE_RUN}" --launch --keep-display --launch --fresh-prefix
                         pluginval "${NIGHTWELL_PLUGINVAL}" "${module}")
    else()
        add_test(NAME pluginval_windows
                 COMMAND sh -c "echo 'pluginval.exe cannot be built: ${NIGHTWELL_VALIDATORS_MISSING}' >&2; exit 1")
    endif()
    set_tests_properties(pluginval_windows PROPERTIES LABELS "windows;validator" TIMEOUT 1200)

    # clap-info, an independent CLAP host built for Windows, on the CLAP.
    if(NIGHTWELL_CLAP_INFO)
        add_test(NAME clap_info_windows
                 COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tests/validators/clap_info_test.py"
                         --launch "${NIGHTWELL_WINE_RUN}" "${NIGHTWELL_CLAP_INFO}" "Z:$<TARGET_FILE:Nightwell_CLAP>")
    else()
        add_test(NAME clap_info_windows
                 COMMAND sh -c "echo 'clap-info.exe cannot be built: ${NIGHTWELL_VALIDATORS_MISSING}' >&2; exit 1")
    endif()
    set_tests_properties(clap_info_windows PROPERTIES LABELS "windows;validator" TIMEOUT 600)
    # The installer test scans the installed CLAP with it.
    set(NIGHTWELL_CLAP_INFO "${NIGHTWELL_CLAP_INFO}" PARENT_SCOPE)
endfunction()

# The installer (built by scripts/build-windows.sh --tests into installer/,
# named from the identity and the project's version) installed, reinstalled
# and uninstalled under Wine, in prefixes of the test's own; the installed
# bundle, CLAP and renderer are checked against the built ones, the validator,
# clap-info and the Linux renderer (NIGHTWELL_LINUX_RENDER, set by
# scripts/run-windows-tests.sh).
function(nightwell_add_windows_installer_test)
    include("${PROJECT_SOURCE_DIR}/cmake/NightwellVersionRecord.cmake")
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    set(identity "${PROJECT_SOURCE_DIR}/plugin/PluginIdentity.h")
    nightwell_identity_constant("${identity}" productName product)
    nightwell_identity_constant("${identity}" companyName publisher)
    set(installer "${CMAKE_BINARY_DIR}/installer/${product}-${PROJECT_VERSION}-windows-x64-setup.exe")

    set(validator_arguments "")
    if(NIGHTWELL_VST3_VALIDATOR)
        set(validator_arguments
            --validator "${NIGHTWELL_VST3_VALIDATOR}"
            --validator-runner "${PROJECT_SOURCE_DIR}/tests/validators/run_validator.py")
    endif()
    if(NIGHTWELL_CLAP_INFO)
        list(APPEND validator_arguments --clap-info "${NIGHTWELL_CLAP_INFO}")
    endif()
    add_test(NAME installer_windows
             COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tests/installer/installer_test.py"
                     --installer "${installer}"
                     --bundle "${NIGHTWELL_VST3_BUNDLE_DIR}"
                     --clap "$<TARGET_FILE:Nightwell_CLAP>"
                     --renderer "$<TARGET_FILE:nightwell-render>"
                     --strip "${CMAKE_STRIP}"
                     --product "${product}" --publisher "${publisher}" --version "${PROJECT_VERSION}"
                     --wine-run "${NIGHTWELL_WINE_RUN}"
                     --source-root "${PROJECT_SOURCE_DIR}"
                     ${validator_arguments})
    set_tests_properties(installer_windows PROPERTIES LABELS "windows;installer" TIMEOUT 1800)
endfunction()
