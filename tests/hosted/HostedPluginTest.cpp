// Loads the freshly built VST3 bundle through the framework's VST3 hosting,
// exactly as a host does, and checks what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File bundle { NIGHTWELL_VST3_BUNDLE };

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

juce::OwnedArray<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

LoadedPlugin loadPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    LoadedPlugin loaded;
    auto found = describeBundle();
    if (found.size() != 1)
    {
        loaded.error = "expected one plug-in in " + bundle.getFullPathName() + ", found " + juce::String (found.size());
        return loaded;
    }

    loaded.description = *found[0];
    juce::VST3PluginFormat format;
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);
    return loaded;
}

struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

const ExpectedParameter expectedParameters[] = {
    { "Mix", "55.00" },    { "DelayMix", "75.00" },  { "OutputGain", "1.00" }, { "Delay", "85.00" },
    { "Feedback", "90.00" }, { "Threshold", "15.00" }, { "Depth", "100.00" },
};
} // namespace

TEST (HostedPlugin, DescriptionShowsIdentity)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    const auto found = describeBundle();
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

TEST (HostedPlugin, InstanceShowsBusesParametersAndAnswers)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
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

    for (int index = 0; index < 7; ++index)
    {
        SCOPED_TRACE (expectedParameters[index].name);
        EXPECT_EQ (parameters[index]->getName (100), expectedParameters[index].name);
        EXPECT_EQ (parameters[index]->getCurrentValueAsText(), expectedParameters[index].defaultText);
        EXPECT_TRUE (parameters[index]->isAutomatable());
    }

    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    EXPECT_EQ (plugin.getBypassParameter(), parameters[7]);

    // No program-change parameter, so the framework's host lists no programs.
    EXPECT_EQ (plugin.getNumPrograms(), 0);

    // Default Delay 85 ms, Depth 100 ms and Feedback 90 %: 111 passes of 185 ms,
    // reported to the host in whole samples.
    plugin.prepareToPlay (48000.0, 512);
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
    struct Case { Set input, output; bool accepted; };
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
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Steinberg::Vst::IComponent* component = nullptr;
};

juce::String toString (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace

TEST (HostedPlugin, ProgramListHoldsOneNamedProgram)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    ComponentFinder finder;
    loaded.instance->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (finder.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (toString (list.name), "Factory Presets");
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (toString (name), "Default");

    units->release();
}
