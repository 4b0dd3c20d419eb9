// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

/** Who the plug-in says it is. Every place that needs one of these values takes
    it from here; the build passes the same values to the framework, and the
    checks below stop the two from drifting apart. */
namespace nightwell::identity
{
inline constexpr const char* productName = "Nightwell";
inline constexpr const char* pluginName = "Nightwell_v0-1-1";
inline constexpr const char* versionString = "0.1.1";
inline constexpr const char* companyName = "Kestrelmoor";
/** The maker's site, on the host of the LV2 plug-in's URI; only the LV2
    description names it (the framework's metadata leaves it empty). */
inline constexpr const char* companyWebsite = "https://kestrelmoor.com/";
inline constexpr const char* manufacturerCode = "Kmor";
inline constexpr const char* pluginCode = "Nw01";

// Hosts store the CLAP id in every project that uses the plug-in: it never changes.
inline constexpr const char* clapId = "com.kestrelmoor.nightwell";

#if defined(JucePlugin_Name)
static_assert (std::string_view (JucePlugin_Name) == pluginName);
static_assert (std::string_view (JucePlugin_VersionString) == versionString);
static_assert (std::string_view (JucePlugin_Manufacturer) == companyName);
#endif

#if defined(CLAP_ID)
static_assert (std::string_view (CLAP_ID) == clapId);
#endif
} // namespace nightwell::identity
