# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package (Linux). `cmake --install` with a prefix
# puts the VST3 bundle in lib/vst3, the LV2 bundle in lib/lv2, the CLAP in
# lib/clap (the folders hosts search under /usr and /usr/local), nightwell-render in bin and the
# licence in share/doc/nightwell; `cpack -G DEB` packs the same for /usr.

set(NIGHTWELL_MAINTAINER "Kestrelmoor <packages@kestrelmoor.com>")
set(doc_dir "share/doc/nightwell")

# Folders in the package are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The framework builds the VST3 module inside its bundle's
# NAME.vst3/Contents/ARCHITECTURE folder; it is installed at the same place
# inside lib/vst3.
get_target_property(vst3_folder Nightwell_VST3 LIBRARY_OUTPUT_DIRECTORY)
string(REGEX REPLACE "^.*/VST3/" "" vst3_folder "${vst3_folder}")
install(TARGETS Nightwell_VST3 LIBRARY DESTINATION "lib/vst3/${vst3_folder}")

get_target_property(lv2_folder Nightwell_LV2 LIBRARY_OUTPUT_DIRECTORY)
string(REGEX REPLACE "^.*/LV2/" "" lv2_folder "${lv2_folder}")
install(TARGETS Nightwell_LV2 LIBRARY DESTINATION "lib/lv2/${lv2_folder}")
install(FILES "$<TARGET_FILE_DIR:Nightwell_LV2>/manifest.ttl" "$<TARGET_FILE_DIR:Nightwell_LV2>/Nightwell.ttl"
        DESTINATION "lib/lv2/${lv2_folder}")

# CLAP hosts search lib/clap under /usr and /usr/local for the module itself.
if(TARGET Nightwell_CLAP)
    install(TARGETS Nightwell_CLAP LIBRARY DESTINATION lib/clap)
endif()

install(TARGETS nightwell-render RUNTIME DESTINATION bin)

# Debian wants the copyright file and a compressed changelog (built without a
# time stamp, so the package is reproducible) beside each package's documents.
# The changelog is written from CHANGELOG.md, where the release notes are
# written; a build whose version has no entry there stops.
set(debian_changelog "${CMAKE_BINARY_DIR}/packaging/changelog")
set(changelog "${debian_changelog}.gz")
add_custom_command(OUTPUT "${changelog}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND sh -c "\"$1\" --version \"$2\" \"$3\" \"$4\" > \"$5.new\" && mv \"$5.new\" \"$5\" && gzip -9n -c \"$5\" > \"$6\""
        sh "${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh" "${PROJECT_VERSION}"
        "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${NIGHTWELL_MAINTAINER}" "${debian_changelog}" "${changelog}"
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/scripts/debian-changelog.sh"
    VERBATIM)
add_custom_target(nightwell_changelog ALL DEPENDS "${changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${changelog}" DESTINATION "${doc_dir}")
# The portable build carries the framework's image code inside; lintian is
# told so (the file says why). Debian's JUCE links the system's libpng.
if(NIGHTWELL_PORTABLE)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
            DESTINATION share/lintian/overrides RENAME nightwell)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nightwell)
set(CPACK_PACKAGE_VENDOR "Kestrelmoor")
set(CPACK_PACKAGE_CONTACT "${NIGHTWELL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(TARGET Nightwell_CLAP)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo feedback delay with a slewed read-out (VST3, LV2 and CLAP)")
    set(formats_held
        "The package holds the plug-in as a VST3 (in /usr/lib/vst3), as an LV2\n"
        "(in /usr/lib/lv2) and as a CLAP (in /usr/lib/clap), and nightwell-render,\n"
        "which processes audio files through the plug-in offline.")
else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo feedback delay with a slewed read-out (VST3 and LV2)")
    set(formats_held
        "The package holds the plug-in as a VST3 (in /usr/lib/vst3) and as an LV2\n"
        "(in /usr/lib/lv2), and nightwell-render, which processes audio files\n"
        "through the plug-in offline.")
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "Nightwell is a stereo feedback delay whose second, slew-limited read-out\n"
    "falls behind the plain tap on steep passages and stretches the sound. Seven\n"
    "automatable parameters: Mix, DelayMix, OutputGain, Delay, Feedback,\n"
    "Threshold and Depth.\n"
    "\n"
    ${formats_held})
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NIGHTWELL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps knows only this machine's packages. For a sysroot's
    # (another architecture's, or the Debian 11 one the portable builds link
    # against) the dependencies come from the symbols and shlibs files of the
    # sysroot's packages, worked out when cpack runs, once the binaries exist.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    else()
        message(FATAL_ERROR "no Debian architecture name for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/packaging/CrossDepends.cmake")
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    set(packaged "\"$<TARGET_FILE:Nightwell_VST3>\" \"$<TARGET_FILE:Nightwell_LV2>\" \"$<TARGET_FILE:nightwell-render>\"")
    if(TARGET Nightwell_CLAP)
        string(APPEND packaged " \"$<TARGET_FILE:Nightwell_CLAP>\"")
    endif()
    file(GENERATE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT "\
execute_process(
    COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/packaging/debian_depends.py\"
        --readelf \"${CMAKE_READELF}\" --sysroot \"${CMAKE_SYSROOT}\"
        ${packaged}
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR \"the package's dependencies could not be worked out\")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${depends}\")
")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
