// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clap/clap.h>

namespace juce
{
class AudioProcessor;
}

namespace nightwell::clap
{
/** The audio ports a CLAP host sees: one main input and one main output, and
    the two layouts the plug-in accepts in every format, stereo (the default)
    and mono, as port configurations the host chooses between while the
    plug-in is inactive. The ports' ids are the framework bridge's, so that a
    host's saved routing still finds them. The processor's bus layout is the
    one place the chosen layout is kept. Main thread, all of them. */
namespace ports
{
inline constexpr clap_id inputPortId = 1u << 15;
inline constexpr clap_id outputPortId = 1u;

inline constexpr clap_id stereoLayoutId = 0u;
inline constexpr clap_id monoLayoutId = 1u;

uint32_t count (bool isInput) noexcept;
/** The port as the processor's layout has it now. */
bool info (const juce::AudioProcessor&, uint32_t index, bool isInput, clap_audio_port_info& info) noexcept;

uint32_t layoutCount() noexcept;
bool layoutInfo (uint32_t index, clap_audio_ports_config& layout) noexcept;
/** Puts the processor in the layout; false for an id that names none. The
    caller makes sure the plug-in is not active. */
bool selectLayout (juce::AudioProcessor&, clap_id layout) noexcept;
} // namespace ports
} // namespace nightwell::clap
