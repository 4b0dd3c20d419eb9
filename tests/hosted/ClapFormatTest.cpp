// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP plug-in against the VST3 of the same build, each in a host of its
// own format: the same sound bit for bit, the same parameters, the same
// states read and refused, the same tail.

#include "ClapTestHost.h"
#include "HostedAudio.h"
#include "HostedPluginLoader.h"
#include "HostedScenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace nightwell::test;

namespace
{
// The input has to outlast the bypass window, which ends at 0.12 s, and the state load at 0.1 s,
// so that sound is compared after both. At 48000 Hz it is about 9600 samples.
constexpr double inputSeconds = 0.2;

// What is done to both plug-ins in a run. The bit-for-bit comparison holds only if a road is
// carried out on the VST3 and the CLAP alike, so a new road needs its steps on both sides of the
// test: before rendering, in bypassFromTheStart, or in the per-block callbacks.
enum class Road
{
    plain,
    automation,        // parameter changes while playing
    highest,           // every parameter at the top of its range (but Delay, see rangeEnds)
    lowest,            // every parameter at the bottom of its range
    bypassed,          // the host's bypass on throughout
    bypassSwitched,    // the bypass on from 50 ms to 120 ms, while echoes ring
    vst3State,         // a state the VST3 saved, restored before playing
    stateWhilePlaying, // that state restored at 100 ms, while playing
    vst3BypassedState, // a state the VST3 saved with its bypass on, restored before playing
};

// One run of the comparison: a format, a block size and a road.
struct ClapCase
{
    // Goes into the failure trace only. The run is controlled by the other fields, so the name has
    // to be kept in step with them by hand.
    const char* name;
    double sampleRate;
    int blockSize;
    Road road;
    // Kept last with a default, so that stereo rows can leave it out and the mono rows add a
    // trailing 1.
    int channels = 2;
};

// Block sizes run from a single sample to 4096. At 22050 Hz a block of 4096 lasts about 186 ms, so
// nearly the whole input falls into the first block, while a block size of 1 lets the timed
// changes land on their exact sample.
const ClapCase clapCases[] = {
    { "plain-44100-1", 44100.0, 1, Road::plain },
    { "plain-44100-64", 44100.0, 64, Road::plain },
    { "plain-48000-512", 48000.0, 512, Road::plain },
    { "plain-48000-4096", 48000.0, 4096, Road::plain },
    { "plain-96000-64", 96000.0, 64, Road::plain },
    { "plain-22050-4096", 22050.0, 4096, Road::plain },
    { "plain-192000-1", 192000.0, 1, Road::plain },
    { "plain-192000-512", 192000.0, 512, Road::plain },
    { "highest-44100-64", 44100.0, 64, Road::highest },
    { "highest-192000-4096", 192000.0, 4096, Road::highest },
    { "lowest-48000-1", 48000.0, 1, Road::lowest },
    { "lowest-22050-512", 22050.0, 512, Road::lowest },
    { "automation-48000-64", 48000.0, 64, Road::automation },
    { "automation-44100-1", 44100.0, 1, Road::automation },
    { "automation-96000-512", 96000.0, 512, Road::automation },
    { "bypassed-48000-512", 48000.0, 512, Road::bypassed },
    { "bypass-switched-44100-64", 44100.0, 64, Road::bypassSwitched },
    { "bypass-switched-96000-1", 96000.0, 1, Road::bypassSwitched },
    { "vst3-state-44100-512", 44100.0, 512, Road::vst3State },
    { "vst3-state-96000-64", 96000.0, 64, Road::vst3State },
    { "state-while-playing-48000-64", 48000.0, 64, Road::stateWhilePlaying },
    { "state-while-playing-44100-4096", 44100.0, 4096, Road::stateWhilePlaying },
    { "plain-44100-512-mono", 44100.0, 512, Road::plain, 1 },
    { "plain-192000-1-mono", 192000.0, 1, Road::plain, 1 },
    { "highest-48000-4096-mono", 48000.0, 4096, Road::highest, 1 },
    { "lowest-22050-64-mono", 22050.0, 64, Road::lowest, 1 },
    { "automation-44100-64-mono", 44100.0, 64, Road::automation, 1 },
    { "bypass-switched-48000-512-mono", 48000.0, 512, Road::bypassSwitched, 1 },
    { "vst3-state-96000-1-mono", 96000.0, 1, Road::vst3State, 1 },
    { "state-while-playing-96000-512-mono", 96000.0, 512, Road::stateWhilePlaying, 1 },
    { "vst3-bypassed-state-48000-512", 48000.0, 512, Road::vst3BypassedState },
    { "vst3-bypassed-state-44100-64-mono", 44100.0, 64, Road::vst3BypassedState, 1 },
};

// The window is half open and the test asks about a block's first sample, so the switch lands on
// block boundaries. At 44100 Hz with blocks of 64, 0.05 s is sample 2205 and the bypass comes on
// at 2240; 0.12 s is sample 5292 and it goes off at 5312.
bool bypassOnAt (double seconds) { return seconds >= 0.05 && seconds < 0.12; }

// Used with inBlock, so the load happens at the start of the block that contains this time. At
// 44100 Hz with blocks of 4096, 0.1 s is sample 4410 and the state is loaded before the block that
// starts at 4096.
constexpr double stateAt = 0.1;

/** A VST3 instance with the saved settings, and the framework host's state of it. */
juce::MemoryBlock vst3StateWithSavedSettings (bool bypassed = false)
{
    // A new instance for each call, so nothing from an earlier call gets into the state. If the
    // module does not load, the result is an empty block, which the callers catch by checking the
    // size.
    auto loaded = loadPlugin();
    if (loaded.instance == nullptr)
        return {};

    for (const auto& s : savedSettings)
        loaded.instance->getParameters()[s.parameter]->setValueNotifyingHost (s.normalised);
    // Written in both cases, so the saved bypass does not rest on what a new instance starts with.
    loaded.instance->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    juce::MemoryBlock state;
    loaded.instance->getStateInformation (state);
    return state;
}

/** The id the framework gives a parameter in the VST3 and the CLAP alike:
    the 32-bit hash of its parameter id, each character added to 31 times the
    hash so far. */
clap_id hashOfParameterId (const char* text)
{
    // The arithmetic has to stay unsigned and 32 bits wide: long ids overflow, and the wrap modulo
    // 2^32 is part of the result. For "ab" the hash is 97 after the first character, then 31 * 97
    // + 98 = 3105.
    uint32_t hash = 0;
    // The cast keeps a character above 127 from being added as a negative number where char is
    // signed.
    for (; *text != 0; ++text)
        hash = 31u * hash + static_cast<unsigned char> (*text);
    return hash;
}

/** The same for the VST3 instance: the seven parameters, then the bypass. */
juce::String vst3Values (juce::AudioPluginInstance& plugin)
{
    // One line per parameter, so that a mismatch shows which one differs. Nine decimals tell
    // neighbouring floats near 1 apart, which differ by about 0.00000006. The bypass is the last
    // line, and a caller that wants only the seven parameters cuts the text at its last newline.
    juce::StringArray lines;
    for (auto* parameter : plugin.getParameters())
        lines.add (parameter->getName (100) + " " + juce::String (static_cast<double> (parameter->getValue()), 9));
    return lines.joinIntoString ("\n");
}
} // namespace

// Renders the same input through a new instance of each format for every case, with the same
// changes at the same block starts, and then compares the samples without a tolerance. Any
// difference in the order of setup, the block in which a change falls or the values sent would
// show up as a difference in sound.
TEST (ClapFormat, SoundsLikeTheVst3BitForBit)
{
    // The states are saved once and shared by the cases. The framework's host reads the whole host
    // state, while the CLAP is given only the component's part of it, so both start from the same
    // saved bytes.
    const auto hostState = vst3StateWithSavedSettings();
    ASSERT_GT (hostState.getSize(), 0u);
    const auto chunk = componentChunk (hostState);
    ASSERT_GT (chunk.getSize(), 0u);
    const auto bypassedHostState = vst3StateWithSavedSettings (true);
    const auto bypassedChunk = componentChunk (bypassedHostState);
    ASSERT_GT (bypassedChunk.getSize(), 0u);

    for (const auto& c : clapCases)
    {
        SCOPED_TRACE (c.name);
        const auto input = makeInput (c.channels, c.sampleRate, inputSeconds);
        const auto secondsAt = [&c] (int sample) { return sample / c.sampleRate; };
        // The time is cut down to a whole sample and tested against a half-open range, so an event
        // falls into exactly one block. With blocks of 64, sample 4800 belongs to the block that
        // starts at 4800 and not to the one that starts at 4736.
        const auto inBlock = [&c] (double seconds, int start) {
            const auto at = static_cast<int> (seconds * c.sampleRate);
            return at >= start && at < start + c.blockSize;
        };

        // The VST3, through the framework's host.
        auto loaded = loadPlugin (c.sampleRate, c.blockSize);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& vst3 = *loaded.instance;
        // Restored before rendering starts, as on the CLAP side below. The load while playing is a
        // separate road, handled in the callback.
        if (c.road == Road::vst3State)
            vst3.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
        if (c.road == Road::vst3BypassedState)
            vst3.setStateInformation (bypassedHostState.getData(), static_cast<int> (bypassedHostState.getSize()));
        // The bypass comes from the restored state, or is set for the whole run.
        const auto bypassFromTheStart = c.road == Road::vst3BypassedState ? std::nullopt
                                                                          : std::optional<bool> (c.road == Road::bypassed);
        // The top of the range comes from the table, as it is not 1 for every parameter, while the
        // bottom is 0 for all of them.
        if (c.road == Road::highest || c.road == Road::lowest)
            for (const auto& end : rangeEnds)
                vst3.getParameters()[end.parameter]->setValueNotifyingHost (c.road == Road::highest ? end.highestNormalised : 0.0f);

        // The callback gets the first sample of a block and makes the changes that fall into that
        // block. It must match the CLAP callback further down, change for change.
        const auto vst3Output = renderHosted (vst3, input, c.sampleRate, c.blockSize, bypassFromTheStart,
                                              [&] (int start) {
                                                  // A change takes effect from the start of the block
                                                  // that contains its time, not from its exact sample.
                                                  // The CLAP side uses the same test, so both formats
                                                  // round the time in the same way.
                                                  if (c.road == Road::automation)
                                                      for (const auto& a : automation)
                                                          if (inBlock (a.seconds, start))
                                                              vst3.getParameters()[a.parameter]->setValueNotifyingHost (a.normalised);
                                                  // Sent with every block, whether or not the value
                                                  // has changed. The CLAP side repeats its value in
                                                  // the same way.
                                                  if (c.road == Road::bypassSwitched)
                                                      vst3.getBypassParameter()->setValueNotifyingHost (bypassOnAt (secondsAt (start)) ? 1.0f : 0.0f);
                                                  if (c.road == Road::stateWhilePlaying && inBlock (stateAt, start))
                                                      vst3.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
                                              });

        // The CLAP, through the test host.
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto ids = clap.parameterIds();
        const auto bypass = clap.bypassId();
        // These are the plug-in's own parameters without the bypass, which has an id of its own.
        // The tables index this list by the VST3's parameter position, so its size is checked
        // before anything is looked up in it.
        ASSERT_EQ (ids.size(), 7u);
        ASSERT_TRUE (bypass.has_value());

        // The braces keep the assertion macro, which expands to an if with an else, apart from the
        // condition around it.
        if (c.road == Road::vst3State)
        {
            ASSERT_TRUE (clap.loadState (chunk));
        }
        if (c.road == Road::vst3BypassedState)
        {
            ASSERT_TRUE (clap.loadState (bypassedChunk));
        }
        if (c.road == Road::highest || c.road == Road::lowest)
        {
            // Collected first and handed over in a single flush, since no block is being processed
            // yet that could carry the changes.
            std::vector<ClapParameterChange> ends;
            for (const auto& end : rangeEnds)
                ends.push_back ({ ids[static_cast<size_t> (end.parameter)], c.road == Road::highest ? end.highestNormalised : 0.0 });
            clap.flush (ends);
        }

        juce::AudioBuffer<float> clapOutput;
        juce::String error;
        // Unlike the VST3 callback, this one does not set parameters itself: it appends to the
        // list of changes that goes to the plug-in with the block. The rendered sound comes back
        // in clapOutput, and a failure is described in error.
        ASSERT_TRUE (renderClap (clap, input, c.sampleRate, c.blockSize, bypassFromTheStart, clapOutput, error,
                                 [&] (int start, std::vector<ClapParameterChange>& changes) {
                                     if (c.road == Road::automation)
                                         for (const auto& a : automation)
                                             if (inBlock (a.seconds, start))
                                                 changes.push_back ({ ids[static_cast<size_t> (a.parameter)], a.normalised });
                                     if (c.road == Road::bypassSwitched)
                                         changes.push_back ({ *bypass, bypassOnAt (secondsAt (start)) ? 1.0 : 0.0 });
                                     // A state is not a parameter change, so it is loaded directly
                                     // from the callback, at the same block start as in the VST3.
                                     if (c.road == Road::stateWhilePlaying && inBlock (stateAt, start))
                                     {
                                         EXPECT_TRUE (clap.loadState (chunk));
                                     }
                                 }))
            << error;

        // An empty text means that no sample differs. On a mismatch the text itself becomes part
        // of the failure message.
        EXPECT_EQ (firstDifference (clapOutput, vst3Output), "");
        // Two silent outputs would also be equal, so the sound has to be audible. With every
        // parameter at the bottom of its range the output may be very quiet, and there anything
        // above zero is enough.
        EXPECT_GT (clapOutput.getMagnitude (0, clapOutput.getNumSamples()), c.road == Road::lowest ? 0.0f : 0.1f);
        // Only the roads that are bypassed from start to end must return the input unchanged. The
        // switched bypass belongs to the other branch, because the effect is heard outside its
        // window.
        if (c.road == Road::bypassed || c.road == Road::vst3BypassedState)
        {
            EXPECT_EQ (firstDifference (clapOutput, input), "") << "not bypassed";
        }
        else
        {
            EXPECT_NE (firstDifference (clapOutput, input), "") << "the effect did nothing";
        }
    }
}

// Separates echoes from the input by feeding silence from the moment the bypass comes on: any
// sound after that point can only have come from what the plug-in kept.
TEST (ClapFormat, BypassPassesTheInputAndClearsTheEchoesOnce)
{
    // Echoes ring when the bypass comes on; while it is on the input passes
    // untouched, and when it goes off no echo of what came before returns.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    auto input = makeInput (2, sampleRate, 0.4);
    // Rounded down to a block boundary, because the callback compares these positions with block
    // starts and a position inside a block would never match. The switch on moves from sample 4800
    // to 18 * 256 = 4608, the switch off from 14400 to 56 * 256 = 14336.
    const auto switchOn = static_cast<int> (0.1 * sampleRate) / blockSize * blockSize;
    const auto switchOff = static_cast<int> (0.3 * sampleRate) / blockSize * blockSize;
    input.clear (switchOn, input.getNumSamples() - switchOn); // silence from the switch on

    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");
    const auto bypass = clap.bypassId();
    ASSERT_TRUE (bypass.has_value());

    juce::AudioBuffer<float> output;
    juce::String error;
    // The bypass is off at the start, so the delay fills with sound before the first switch.
    ASSERT_TRUE (renderClap (clap, input, sampleRate, blockSize, false, output, error,
                             [&] (int start, std::vector<ClapParameterChange>& changes) {
                                 if (start == switchOn)
                                     changes.push_back ({ *bypass, 1.0 });
                                 if (start == switchOff)
                                     changes.push_back ({ *bypass, 0.0 });
                             }))
        << error;

    // Makes sure that the effect was sounding before the switch; without sound there, the two
    // checks for silence would prove nothing.
    EXPECT_GT (output.getMagnitude (0, switchOn), 0.1f);
    EXPECT_EQ (output.getMagnitude (switchOn, switchOff - switchOn), 0.0f) << "bypassed silence stays silent";
    // Covers the rest of the run, 19200 - 14336 = 4864 samples or about 101 ms, so an echo that
    // returns only after some delay is caught too.
    EXPECT_EQ (output.getMagnitude (switchOff, output.getNumSamples() - switchOff), 0.0f) << "an old echo came back";
}

// Uses the VST3 as the reference for what the parameters say about themselves, and literal values
// for what belongs to the CLAP alone: the descriptor, the bypass texts and the ports.
TEST (ClapFormat, DescribesThePluginAsTheOtherFormatsDo)
{
    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");

    const auto* descriptor = clap.descriptor();
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, "com.kestrelmoor.nightwell");
    EXPECT_STREQ (descriptor->name, "Nightwell");
    EXPECT_STREQ (descriptor->vendor, "Kestrelmoor");
    // Written out here, so a change of the plug-in's version has to be made on this line as well.
    EXPECT_STREQ (descriptor->version, "0.1.1");
    juce::StringArray features;
    // The feature list ends with a null pointer and has no count. Joining the entries into one
    // text checks their order and number as well as their words.
    for (auto* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
        features.add (*feature);
    EXPECT_EQ (features.joinIntoString (" "), "audio-effect delay stereo mono");

    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    const auto& vst3Parameters = loaded.instance->getParameters();
    const auto parameters = clap.parameters();
    // The seven parameters and the bypass, which is expected at the end.
    ASSERT_EQ (parameters.size(), 8u);

    // The seven parameters in the VST3's order, with its names, defaults and
    // texts, on the same 0 to 1 scale; ids from the parameter ids, so that
    // they never change between builds.
    for (const auto& s : savedSettings)
    {
        SCOPED_TRACE (s.id);
        // The same index is used for both lists, which is what checks that the order agrees. The
        // other tests rely on this when they pick CLAP ids by VST3 position.
        const auto& p = parameters[static_cast<size_t> (s.parameter)];
        auto* vst3 = vst3Parameters[s.parameter];
        EXPECT_EQ (p.id, hashOfParameterId (s.id));
        EXPECT_EQ (p.name, vst3->getName (100));
        EXPECT_EQ (p.minimum, 0.0);
        EXPECT_EQ (p.maximum, 1.0);
        // The float is widened to double, which is exact, so the two defaults can be compared
        // without a tolerance.
        EXPECT_EQ (p.defaultValue, static_cast<double> (vst3->getDefaultValue()));
        // Nothing has been set on this instance yet, so the current value must still be the
        // default.
        EXPECT_EQ (clap.value (p.id), p.defaultValue);
        EXPECT_NE (p.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ (p.flags & CLAP_PARAM_IS_BYPASS, 0u);

        // Both ends, two points between them and the saved setting, which is usually not a round
        // number in the parameter's own unit.
        for (const auto value : { 0.0f, 0.25f, s.normalised, 0.5f, 1.0f })
        {
            const auto text = clap.text (p.id, value);
            EXPECT_EQ (text, vst3->getText (value, 100)) << value;
            const auto back = clap.valueOf (p.id, text);
            ASSERT_TRUE (back.has_value()) << text;
            // The way back is compared as text and not as a number. A text may be rounded, so the
            // value read from it can differ slightly from the one that produced it, but it has to
            // print the same again.
            EXPECT_EQ (clap.text (p.id, *back), text);
        }
        // Pins the wording to the table. The comparison with the VST3 alone would still pass if
        // both formats changed their text together.
        EXPECT_EQ (clap.text (p.id, s.normalised), s.text);
    }

    const auto& bypass = parameters.back();
    EXPECT_EQ (bypass.name, "Bypass");
    // Masking leaves other flags free, while all three of these must be set. The cast gives the
    // expected side the type of the flags field for the comparison.
    EXPECT_EQ (bypass.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE),
               static_cast<clap_param_info_flags> (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE));
    EXPECT_EQ (bypass.minimum, 0.0);
    EXPECT_EQ (bypass.maximum, 1.0);
    EXPECT_EQ (bypass.defaultValue, 0.0);
    EXPECT_EQ (clap.text (bypass.id, 0.0), "Off");
    EXPECT_EQ (clap.text (bypass.id, 1.0), "On");
    // "On" and "off" are written in different cases on purpose: the text is read without regard to
    // case.
    EXPECT_EQ (clap.valueOf (bypass.id, "On"), 1.0);
    EXPECT_EQ (clap.valueOf (bypass.id, "off"), 0.0);
    // An unknown word must give no value at all, since a 0 here would look the same as "off".
    EXPECT_FALSE (clap.valueOf (bypass.id, "sometimes").has_value());

    // Ids the plug-in does not have are refused, not looked up.
    const auto unknown = hashOfParameterId ("NoSuchParameter");
    EXPECT_FALSE (clap.value (unknown).has_value());
    EXPECT_EQ (clap.text (unknown, 0.5), "");
    EXPECT_FALSE (clap.valueOf (unknown, "1").has_value());

    // One stereo bus each way at first, processed in place if the host likes.
    const auto* ports = clap.extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    for (const auto isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (clap.instance(), isInput), 1u);
        clap_audio_port_info info {};
        ASSERT_TRUE (ports->get (clap.instance(), 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // A valid id names the port on the other side that may share its buffer; CLAP_INVALID_ID
        // would mean that the port has no such partner.
        EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID);
    }
}

// Goes through the layouts in order and selects each one, so Mono is the active choice when the
// loop ends. The refusal checks at the end depend on that.
TEST (ClapFormat, OffersTheVst3sStereoAndMonoLayouts)
{
    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");
    const auto* layouts = clap.extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    const auto* ports = clap.extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (layouts, nullptr);
    ASSERT_NE (ports, nullptr);

    struct Offered
    {
        juce::String name;
        uint32_t channels;
        const char* portType;
    };
    const Offered offered[] = { { "Stereo", 2, CLAP_PORT_STEREO }, { "Mono", 1, CLAP_PORT_MONO } };
    ASSERT_EQ (layouts->count (clap.instance()), 2u);

    // Kept so that the first layout can be asked for again once the loop is over.
    std::vector<clap_id> layoutIds;
    for (uint32_t index = 0; index < 2; ++index)
    {
        const auto& expected = offered[index];
        SCOPED_TRACE (expected.name);
        clap_audio_ports_config layout {};
        ASSERT_TRUE (layouts->get (clap.instance(), index, &layout));
        layoutIds.push_back (layout.id);
        EXPECT_EQ (juce::String (layout.name), expected.name);
        EXPECT_EQ (layout.input_port_count, 1u);
        EXPECT_EQ (layout.output_port_count, 1u);
        EXPECT_TRUE (layout.has_main_input && layout.has_main_output);
        EXPECT_EQ (layout.main_input_channel_count, expected.channels);
        EXPECT_EQ (layout.main_output_channel_count, expected.channels);
        EXPECT_STREQ (layout.main_input_port_type, expected.portType);
        EXPECT_STREQ (layout.main_output_port_type, expected.portType);

        // Once chosen, the ports are what the layout said.
        ASSERT_TRUE (layouts->select (clap.instance(), layout.id));
        for (const auto isInput : { true, false })
        {
            clap_audio_port_info info {};
            ASSERT_TRUE (ports->get (clap.instance(), 0, isInput, &info));
            EXPECT_EQ (info.channel_count, expected.channels);
            EXPECT_STREQ (info.port_type, expected.portType);
            EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        }
    }
    // Index 2 is one past the last layout, as the valid ones are 0 and 1.
    clap_audio_ports_config beyond {};
    EXPECT_FALSE (layouts->get (clap.instance(), 2, &beyond));
    // select is given nothing but the id, so two layouts with the same id could not be told apart.
    EXPECT_NE (layoutIds[0], layoutIds[1]);

    // A layout that does not exist, or one chosen while the plug-in is
    // active, is refused and changes nothing.
    EXPECT_FALSE (layouts->select (clap.instance(), 0x7777u));
    ASSERT_TRUE (clap.activate (48000.0, 512));
    // Mono is in use at this point and Stereo is asked for, so a request that went through would
    // show as two channels in the port check below.
    EXPECT_FALSE (layouts->select (clap.instance(), layoutIds[0]));
    clap_audio_port_info info {};
    ASSERT_TRUE (ports->get (clap.instance(), 0, false, &info));
    EXPECT_EQ (info.channel_count, 1u);
    clap.deactivate();
    // The same id that was refused a moment ago is accepted now, which shows that being active was
    // the reason for the refusal.
    EXPECT_TRUE (layouts->select (clap.instance(), layoutIds[0]));
}

// Takes states in both directions between the formats. Where the whole component state must match,
// the bytes are compared; elsewhere the XML document inside it is, which leaves out what is stored
// behind the document, such as the bypass.
TEST (ClapFormat, StatesCrossBetweenTheFormatsAndBadOnesAreRefusedAlike)
{
    const auto hostState = vst3StateWithSavedSettings();
    const auto chunk = componentChunk (hostState);
    ASSERT_GT (chunk.getSize(), 0u);
    // Gives an empty text for a block that holds no readable document. Two unreadable blocks would
    // therefore compare as equal, which is why the text is also checked against "" where both
    // sides could fail.
    const auto document = [] (const juce::MemoryBlock& block) {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr ? xml->toString() : juce::String();
    };

    {
        SCOPED_TRACE ("saved by fresh instances");
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        juce::MemoryBlock clapState;
        ASSERT_TRUE (clap.saveState (clapState));

        auto vst3 = loadPlugin();
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        juce::MemoryBlock vst3State;
        vst3.instance->getStateInformation (vst3State);
        EXPECT_NE (document (clapState), "");
        EXPECT_EQ (document (clapState), document (componentChunk (vst3State)));
    }

    // The same settings and bypass give the VST3's component state byte for
    // byte, the bypass behind the document as the VST3 keeps it.
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "the saved settings, bypassed" : "the saved settings");
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        ASSERT_EQ (clap.parameterIds().size(), 7u);
        flushSavedSettings (clap, bypassed);
        juce::MemoryBlock clapState;
        ASSERT_TRUE (clap.saveState (clapState));
        // Saved by a new VST3 instance that was given the same settings and bypass, so the two
        // states have nothing in common but the values.
        const auto vst3Chunk = componentChunk (vst3StateWithSavedSettings (bypassed));
        EXPECT_GT (vst3Chunk.getSize(), 0u);
        // Compared inside EXPECT_TRUE so that a failure reports the two sizes.
        EXPECT_TRUE (clapState == vst3Chunk) << clapState.getSize() << " vs " << vst3Chunk.getSize() << " bytes";

        // And each reads the other's bypass.
        ClapTestHost reloaded;
        ASSERT_EQ (reloaded.error(), "");
        ASSERT_TRUE (reloaded.loadState (vst3Chunk));
        EXPECT_EQ (reloaded.value (*reloaded.bypassId()), bypassed ? 1.0 : 0.0);
        auto vst3 = loadPlugin();
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        // The framework's host expects its own wrapping around the component's state, so the
        // CLAP's bytes have to be packed before the VST3 can be given them.
        const auto handedOver = hostStateWithChunk (clapState);
        vst3.instance->setStateInformation (handedOver.getData(), static_cast<int> (handedOver.getSize()));
        EXPECT_EQ (vst3.instance->getBypassParameter()->getValue(), bypassed ? 1.0f : 0.0f);
    }

    {
        SCOPED_TRACE ("saved by the VST3, restored in the CLAP");
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto ids = clap.parameterIds();
        ASSERT_EQ (ids.size(), 7u);
        ASSERT_TRUE (clap.loadState (chunk));

        auto vst3 = loadPlugin();
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        // Each format is given the form it reads: the VST3 the whole host state, the CLAP the
        // component's chunk taken from it.
        vst3.instance->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));

        for (const auto& s : savedSettings)
        {
            const auto id = ids[static_cast<size_t> (s.parameter)];
            EXPECT_EQ (clap.value (id), static_cast<double> (vst3.instance->getParameters()[s.parameter]->getValue())) << s.id;
            // -1 lies outside the 0 to 1 range and only stands in for a missing value, in which
            // case the line above has already failed.
            EXPECT_EQ (clap.text (id, clap.value (id).value_or (-1.0)), s.text) << s.id;
        }

        juce::MemoryBlock saved;
        ASSERT_TRUE (clap.saveState (saved));
        EXPECT_NE (document (chunk), "");
        EXPECT_EQ (document (saved), document (chunk));
    }

    {
        SCOPED_TRACE ("saved by the CLAP, restored in the VST3");
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto ids = clap.parameterIds();
        ASSERT_EQ (ids.size(), 7u);
        std::vector<ClapParameterChange> settings;
        // Only the values of the automation table are used here, not its times. They serve as a
        // second set of settings beside the saved ones.
        for (const auto& a : automation)
            settings.push_back ({ ids[static_cast<size_t> (a.parameter)], a.normalised });
        clap.flush (settings);

        juce::MemoryBlock saved;
        ASSERT_TRUE (clap.saveState (saved));

        auto vst3 = loadPlugin();
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        const auto handedOver = hostStateWithChunk (saved);
        vst3.instance->setStateInformation (handedOver.getData(), static_cast<int> (handedOver.getSize()));
        // Cutting at the last newline drops the final line, the bypass, from both texts and leaves
        // the seven parameters to compare.
        EXPECT_EQ (vst3Values (*vst3.instance).upToLastOccurrenceOf ("\n", false, false), clap.valuesText().upToLastOccurrenceOf ("\n", false, false));

        juce::MemoryBlock resaved;
        vst3.instance->getStateInformation (resaved);
        EXPECT_EQ (document (componentChunk (resaved)), document (saved));
    }

    // What the state gate refuses, both formats refuse: the parameters stay
    // as they were.
    auto renamedRoot = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (renamedRoot, nullptr);
    // Only the case of the root's name changes. Attributes and children stay as they were, so the
    // name is the one thing that can get this document refused.
    renamedRoot->setTagName (renamedRoot->getTagName().toLowerCase());
    juce::MemoryBlock wrongRoot;
    // Packed with the usual binary header, so it still reads as a document and is turned down for
    // its content, not its framing.
    juce::AudioProcessor::copyXmlToBinary (*renamedRoot, wrongRoot);

    struct BadState
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // The blocks fail at different depths: no header, a document that breaks off halfway, a
    // readable document with the wrong root, and a header whose length does not fit the data.
    const BadState badStates[] = {
        { "not a state", juce::MemoryBlock ("not a state", 11) },
        { "cut short", juce::MemoryBlock (chunk.getData(), chunk.getSize() / 2) },
        { "another root element", wrongRoot },
        { "a header promising more than there is", [&chunk] {
              juce::MemoryBlock block (chunk);
              // The framework's header is a four-byte marker followed by a little-endian 32-bit
              // length, so byte 7 is the highest byte of the length. With 0x7f there the length is
              // at least 2130706432 and still positive as a signed int.
              block[7] = static_cast<char> (0x7f);
              return block; }() },
    };

    for (const auto& bad : badStates)
    {
        SCOPED_TRACE (bad.name);
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        // The good state comes first, so that the parameters are away from their defaults. A bad
        // state that merely reset them would otherwise go unnoticed.
        ASSERT_TRUE (clap.loadState (chunk));
        const auto clapBefore = clap.valuesText();
        // The comparison of the values decides here, not the return value. The VST3 half has to
        // work that way, as setStateInformation returns nothing.
        clap.loadState (bad.block);
        EXPECT_EQ (clap.valuesText(), clapBefore);

        auto vst3 = loadPlugin();
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        vst3.instance->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
        const auto vst3Before = vst3Values (*vst3.instance);
        const auto badHostState = hostStateWithChunk (bad.block);
        vst3.instance->setStateInformation (badHostState.getData(), static_cast<int> (badHostState.getSize()));
        EXPECT_EQ (vst3Values (*vst3.instance), vst3Before);
    }
}

// Checks the mask in two ways: against the value expected for the case, and against the samples
// that the plug-in really wrote.
TEST (ClapFormat, MarksTheOutputChannelsThatHoldOneValue)
{
    // The host fills the output's mask with set bits before each block; the
    // plug-in sets a channel's bit exactly when its block holds one value.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    enum class Signal
    {
        silence,
        constant,
        noise,
        // The left channel gets the constant and only the right one noise, so the two bits must
        // differ.
        noiseRight
    };
    struct MaskCase
    {
        const char* name;
        int channels;
        bool bypassed;
        std::vector<Signal> blocks; // the mask is read after the last one
        // Bit 0 is the left or only channel and bit 1 the right, so 0b01 means that only the left
        // channel holds one value.
        uint64_t expectedMask;
    };
    // 20 blocks of noise are longer than the default 85 ms delay.
    auto ringing = std::vector<Signal> (20, Signal::noise);
    // The noise lasts 20 * 256 = 5120 samples, about 107 ms, and the delay is 4080 samples. The
    // silent block at sample 5120 therefore carries echoes of the noise from sample 1040 on, and
    // its mask must be 0 although its input is constant.
    ringing.push_back (Signal::silence);

    const MaskCase maskCases[] = {
        { "silence into a fresh instance", 2, false, { Signal::silence }, 0b11 },
        { "silence into a fresh mono instance", 1, false, { Signal::silence }, 0b1 },
        { "noise", 2, false, { Signal::noise }, 0 },
        { "silence while the echoes of noise ring", 2, false, ringing, 0 },
        { "a constant input, bypassed", 2, true, { Signal::constant }, 0b11 },
        { "noise, bypassed", 2, true, { Signal::noise }, 0 },
        { "a constant left and noise right, bypassed", 2, true, { Signal::noiseRight }, 0b01 },
        { "silence after noise, bypassed", 1, true, { Signal::noise, Signal::silence }, 0b1 },
    };

    for (const auto& c : maskCases)
    {
        SCOPED_TRACE (c.name);
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        // Layout and bypass are set before activation; a layout is refused once the plug-in is
        // active.
        ASSERT_TRUE (clap.selectLayout (c.channels));
        clap.flush ({ { *clap.bypassId(), c.bypassed ? 1.0 : 0.0 } });
        ASSERT_TRUE (clap.activate (sampleRate, blockSize));

        // A fixed seed gives the same noise in every run, so a failure can be repeated.
        juce::Random random (7);
        juce::AudioBuffer<float> block (c.channels, blockSize);
        for (const auto signal : c.blocks)
        {
            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto noisy = signal == Signal::noise || (signal == Signal::noiseRight && channel == 1);
                    // Noise lies between -0.5 and 0.5. The last branch, 0.25, serves both the
                    // constant signal and the left channel of noiseRight.
                    block.setSample (channel, i, noisy ? random.nextFloat() - 0.5f : signal == Signal::silence ? 0.0f
                                                                                                               : 0.25f);
                }
            // The block is processed in place: it goes in as input and holds the output
            // afterwards, so after the loop it contains the last block's output, the one the mask
            // describes.
            ASSERT_NE (clap.process (block, {}), CLAP_PROCESS_ERROR);
        }

        EXPECT_EQ (clap.outputConstantMask(), c.expectedMask);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            const auto holdsOneValue = std::all_of (samples, samples + blockSize, [samples] (float x) { return x == samples[0]; });
            // Derived from the samples and not from the table, so a wrong expectation in the table
            // cannot hide a wrong bit. With a mask of 0b01, channel 1 gives (1 >> 1) & 1 = 0 and
            // must hold more than one value.
            EXPECT_EQ ((clap.outputConstantMask() >> channel) & 1u, holdsOneValue ? 1u : 0u) << "channel " << channel;
        }
    }
}

// Gives both formats the same settings and compares the tails, which the VST3 reports in seconds
// and the CLAP in samples.
TEST (ClapFormat, ReportsTheVst3sTailAndNoLatency)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    struct TailCase
    {
        const char* name;
        // The index is the position in the VST3's parameter list, which also picks the CLAP id.
        // Parameters that are not listed keep their defaults.
        std::vector<std::pair<int, float>> settings; // host index, value
    };
    const TailCase tailCases[] = {
        { "defaults", {} },
        { "the saved settings", { { 3, 0.06f }, { 4, 0.6f }, { 6, 0.1f } } },
        { "longest delay, high feedback", { { 3, 1.0f }, { 4, 0.95f }, { 6, 1.0f } } },
        { "no feedback", { { 4, 0.0f } } },
        { "full feedback", { { 4, 1.0f } } },
    };

    for (const auto& t : tailCases)
    {
        SCOPED_TRACE (t.name);
        auto vst3 = loadPlugin (sampleRate, blockSize);
        ASSERT_NE (vst3.instance, nullptr) << vst3.error;
        for (const auto& [index, value] : t.settings)
            vst3.instance->getParameters()[index]->setValueNotifyingHost (value);
        // Prepared after the settings are made, so the tail is asked for with the final values and
        // at the sample rate used for the conversion below.
        vst3.instance->prepareToPlay (sampleRate, blockSize);
        const auto vst3Seconds = vst3.instance->getTailLengthSeconds();
        vst3.instance->releaseResources();

        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto ids = clap.parameterIds();
        ASSERT_EQ (ids.size(), 7u);
        std::vector<ClapParameterChange> changes;
        for (const auto& [index, value] : t.settings)
            changes.push_back ({ ids[static_cast<size_t> (index)], value });
        clap.flush (changes);
        // Activated after the flush, in the same order as the VST3 above.
        ASSERT_TRUE (clap.activate (sampleRate, blockSize));

        const auto* tail = clap.extension<clap_plugin_tail> (CLAP_EXT_TAIL);
        const auto* latency = clap.extension<clap_plugin_latency> (CLAP_EXT_LATENCY);
        ASSERT_NE (tail, nullptr);
        ASSERT_NE (latency, nullptr);
        const auto clapSamples = tail->get (clap.instance());
        EXPECT_EQ (latency->get (clap.instance()), 0u);

        // The VST3's own answer chooses the branch, not the name of the case, so the table does
        // not have to say which settings ring forever.
        if (std::isinf (vst3Seconds))
        {
            // Any tail from INT32_MAX up means "never ends" to a CLAP host.
            EXPECT_GE (clapSamples, static_cast<uint32_t> (std::numeric_limits<int32_t>::max()));
        }
        else
        {
            // A finite tail must still be above zero, with no feedback as well.
            EXPECT_GT (vst3Seconds, 0.0);
            // Rounded to the nearest sample, since the product may land just beside a whole
            // number. A tail of 0.5 s has to come back as 24000 samples.
            EXPECT_EQ (clapSamples, static_cast<uint32_t> (std::lround (vst3Seconds * sampleRate)));
        }
    }
}
