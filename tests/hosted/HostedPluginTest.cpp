// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the freshly built VST3 bundle through the framework's VST3 hosting,
// exactly as a host does, and checks what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "FrameworkDifferences.h"
#include "HostedPluginLoader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nightwell::test;

namespace
{
// Filled from a path literal before main runs, so it depends on no other static object being
// ready. The description test and the folder scan test share it.
const juce::File bundle = builtBundle();

// A row's position in the table is the parameter's host index, so the order of the rows is itself
// under test.
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

const ExpectedParameter expectedParameters[] = {
    { "Mix", "55.00" },
    { "DelayMix", "75.00" },
    { "OutputGain", "1.00" },
    { "Delay", "85.00" },
    { "Feedback", "90.00" },
    { "Threshold", "15.00" },
    { "Depth", "100.00" },
};
} // namespace

TEST (HostedPlugin, DescriptionShowsIdentity)
{
    // Checked first and with the path printed, so that a bundle that was never built is told apart
    // from one that does not load.
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    const auto found = describeBundle();
    // An assertion that ends the test, because found[0] below needs an entry.
    ASSERT_EQ (found.size(), 1);

    const auto& description = *found[0];
    EXPECT_EQ (description.name, "Nightwell_v0-1-1");
    EXPECT_EQ (description.descriptiveName, "Nightwell_v0-1-1");
    EXPECT_EQ (description.manufacturerName, "Kestrelmoor");
    EXPECT_EQ (description.version, "0.1.1");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

// Hosts find plug-ins by scanning their VST3 folders. The framework's scan
// names the bundle, except JUCE 7's on Windows, which walks into the bundle
// and names the module file inside, the only form its Windows host loaded;
// either way the host loads what the scan named.
TEST (HostedPlugin, FolderScanFindsThePlugInInTheFormTheHostLoads)
{
    juce::VST3PluginFormat format;
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    ASSERT_EQ (found.size(), 1) << found.joinIntoString (", ");
    EXPECT_EQ (juce::File (found[0]), NIGHTWELL_VST3_SCAN_NAMES_BUNDLE_FOLDERS ? bundle : moduleForHost());

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, found[0]);
    EXPECT_EQ (descriptions.size(), 1);
}

TEST (HostedPlugin, InstanceShowsBusesParametersAndAnswers)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    // The reference borrows from loaded, which owns the instance and must stay in scope for the
    // whole test.
    auto& plugin = *loaded.instance;

    EXPECT_EQ (plugin.getName(), "Nightwell_v0-1-1");
    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());

    const auto& parameters = plugin.getParameters();
    ASSERT_EQ (parameters.size(), 8);

    // Stops at 7 because the table ends there; index 7 is the bypass.
    for (int index = 0; index < 7; ++index)
    {
        SCOPED_TRACE (expectedParameters[index].name);
        // The argument is the longest name wanted, in characters; 100 leaves these names uncut.
        EXPECT_EQ (parameters[index]->getName (100), expectedParameters[index].name);
        EXPECT_EQ (parameters[index]->getCurrentValueAsText(), expectedParameters[index].defaultText);
        EXPECT_TRUE (parameters[index]->isAutomatable());
    }

    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    // Compares pointers: the host must recognise this very parameter as the bypass, not just find
    // one with that name.
    EXPECT_EQ (plugin.getBypassParameter(), parameters[7]);

    // No program-change parameter, so the framework's host lists no programs.
    EXPECT_EQ (plugin.getNumPrograms(), 0);

    // Default Delay 85 ms, Depth 100 ms and Feedback 90 %: 111 passes of 185 ms,
    // reported to the host in whole samples.
    plugin.prepareToPlay (48000.0, 512);
    // 0.185 s times 111 is 20.535 s, or 985680 samples at 48 kHz. The tolerance is one sample,
    // which covers the rounding to whole samples.
    EXPECT_NEAR (plugin.getTailLengthSeconds(), 0.185 * 111, 1.0 / 48000.0);
    plugin.releaseResources();

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
}

TEST (HostedPlugin, AcceptsMonoAndRefusesMismatchedLayouts)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin.setBusesLayout (layout), c.accepted) << c.input.getDescription() << " to " << c.output.getDescription();
    }
}

namespace
{
/** Reaches the VST3 component behind a hosted instance. */
struct ComponentFinder : juce::ExtensionsVisitor
{
    // Stores a borrowed pointer, usable only while the hosted instance lives. If this is never
    // called, component stays null and the test stops at its assertion.
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Steinberg::Vst::IComponent* component = nullptr;
};

juce::String toString (const Steinberg::Vst::String128 text)
{
    // The VST3 character type and JUCE's are distinct types for the same 16-bit units, hence the
    // cast. Reading runs to the terminating zero, so callers pass zero-initialised arrays.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace

TEST (HostedPlugin, ProgramListHoldsOneNamedProgram)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    ComponentFinder finder;
    // Calls the visitor back before it returns, so finder.component can be read on the next line.
    loaded.instance->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful query adds a reference to the object, which the release at the end of the test
    // gives back.
    ASSERT_EQ (finder.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    // Fills in the list's id, which the program name query below needs; the id need not equal the
    // index 0 used here.
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (toString (list.name), "Factory Presets");
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (toString (name), "Default");

    units->release();
}

namespace
{
struct HostedChange
{
    int index;
    float normalised; // on the parameter's 0.01 grid
    const char* text;
    double value; // in the parameter's own units
};

// Every parameter away from its default.
const HostedChange hostedChanges[] = {
    { 0, 0.25f, "25.00", 25.0 },   // Mix 0 to 100
    { 1, 0.5f, "50.00", 50.0 },    // DelayMix 0 to 100
    { 2, 0.25f, "-12.00", -12.0 }, // OutputGain -24 to 24
    { 3, 0.5f, "250.50", 250.5 },  // Delay 1 to 500
    { 4, 0.75f, "75.00", 75.0 },   // Feedback 0 to 100
    { 5, 0.1f, "10.00", 10.0 },    // Threshold 0 to 100
    { 6, 0.5f, "76.50", 76.5 },    // Depth 3 to 150
};

/** The plug-in's own state document inside the state a host keeps: the
    framework's host stores the component's chunk in base64, and the chunk
    starts with the plug-in's block (the wrapper appends its own data after). */
std::unique_ptr<juce::XmlElement> pluginDocumentIn (const juce::MemoryBlock& hostState)
{
    // Null when the data is not a block in the framework's binary XML form, so foreign or empty
    // state ends in an empty result rather than a crash.
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock chunk;
    // Nine bytes are the least a block can have: four of magic, four of length and the closing
    // zero after an empty text.
    if (! chunk.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()) || chunk.getSize() < 9)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    // Both numbers are put together byte by byte, lowest first, so the result does not depend on
    // the machine's byte order or on alignment. Length bytes 2C 01 00 00 give 300.
    const auto magic = juce::uint32 (bytes[0]) | (juce::uint32 (bytes[1]) << 8) | (juce::uint32 (bytes[2]) << 16) | (juce::uint32 (bytes[3]) << 24);
    const auto length = size_t (bytes[4]) | (size_t (bytes[5]) << 8) | (size_t (bytes[6]) << 16) | (size_t (bytes[7]) << 24);
    // The size is tested before the closing zero is read, which keeps that read inside the chunk.
    // A length of 300 needs at least 309 bytes; more is accepted, since the wrapper's data may
    // follow.
    if (magic != 0x21324356 || 8 + length + 1 > chunk.getSize() || bytes[8 + length] != 0)
        return {};

    // The length leaves out the closing zero. Text that is not well-formed XML gives null, which
    // the caller asserts against.
    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (length)));
}
} // namespace

TEST (HostedPlugin, StateRestoredIntoAFreshInstanceGivesTheSameParametersAndState)
{
    auto source = loadPlugin();
    ASSERT_NE (source.instance, nullptr) << source.error;
    auto& sourceParameters = source.instance->getParameters();
    ASSERT_GE (sourceParameters.size(), 7);

    // Taken before any change, as the baseline that shows the saved state really moved.
    juce::MemoryBlock defaultState;
    source.instance->getStateInformation (defaultState);

    for (const auto& change : hostedChanges)
        sourceParameters[change.index]->setValueNotifyingHost (change.normalised);

    juce::MemoryBlock saved;
    source.instance->getStateInformation (saved);
    ASSERT_NE (saved, defaultState);

    // The changes reached the plug-in: its own document in the host's state
    // holds the new values.
    const auto document = pluginDocumentIn (saved);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "Nw01");
    EXPECT_EQ (document->getStringAttribute ("ProductVersion"), "0.1.1");
    for (const auto& change : hostedChanges)
    {
        const auto id = sourceParameters[change.index]->getName (100);
        // Looks up the document's id by the name the host sees, so the two must agree for each
        // changed parameter.
        const auto* param = document->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        // The tolerance is a hundredth of one 0.01 step: it forgives rounding in the text but not
        // a value one step off.
        EXPECT_NEAR (param->getDoubleAttribute ("value"), change.value, 1.0e-4) << id;
    }

    auto destination = loadPlugin();
    ASSERT_NE (destination.instance, nullptr) << destination.error;
    destination.instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    auto& destinationParameters = destination.instance->getParameters();
    ASSERT_EQ (destinationParameters.size(), sourceParameters.size());
    for (const auto& change : hostedChanges)
    {
        SCOPED_TRACE (sourceParameters[change.index]->getName (100));
        EXPECT_FLOAT_EQ (destinationParameters[change.index]->getValue(), sourceParameters[change.index]->getValue());
        // Matching the source alone would also hold if both instances had lost the change, so the
        // value is checked against the table as well.
        EXPECT_FLOAT_EQ (destinationParameters[change.index]->getValue(), change.normalised);
        EXPECT_EQ (destinationParameters[change.index]->getCurrentValueAsText(), change.text);
    }

    juce::MemoryBlock resaved;
    destination.instance->getStateInformation (resaved);
    // Compares the whole host state byte for byte, including what the wrapper adds, so it also
    // catches differences outside the seven parameters.
    EXPECT_EQ (resaved, saved);
}
