// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../ModelTree.h"

#include <cstdint>

/** The LV2 plug-in's ports, in the order of their indices. The plug-in's
    description (written by nightwell-lv2-turtle) and its entry point both take
    the layout from here. */
namespace nightwell::lv2
{
enum Port : std::uint32_t
{
    inputLeftPort = 0,
    inputRightPort,
    outputLeftPort,
    outputRightPort,

    // One control input per parameter, in ParameterIndex order; the port's
    // symbol is the parameter's identifier.
    firstParameterPort,

    // The host's bypass: lv2:enabled, on above zero.
    enabledPort = firstParameterPort + numParameters,

    numPorts
};

constexpr int numAudioChannels = 2;

constexpr std::uint32_t parameterPort (int index) noexcept
{
    return firstParameterPort + static_cast<std::uint32_t> (index);
}

/** The key under which the plug-in's state document is kept in an LV2 state:
    the plug-in URI with this fragment. */
inline constexpr const char* stateKeyFragment = "#state";
} // namespace nightwell::lv2
