// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nightwell::test
{
/** The freshly built bundle, as the build placed it. */
juce::File builtBundle();

/** What to hand the framework's VST3 hosting for a bundle. On Linux that is
    the bundle. On Windows the framework's host (JUCE 7) takes only the module
    file: it accepts a ".vst3" path only when it names a file, and opens that
    path itself as the DLL; given the bundle folder it finds nothing. Its own
    folder scan walks into a bundle and so ends at the module file too. */
inline juce::File moduleForHost (const juce::File& bundle = builtBundle())
{
#if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
    return bundle;
#endif
}

inline juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle = builtBundle())
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleForHost (bundle).getFullPathName());
    return found;
}

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** Loads the bundle's one plug-in through the framework's VST3 hosting, on the
    calling (main) thread, as a host does. */
inline LoadedPlugin loadPlugin (double sampleRate = 48000.0, int blockSize = 512, const juce::File& bundle = builtBundle())
{
    LoadedPlugin loaded;
    auto found = describeBundle (bundle);
    if (found.size() != 1)
    {
        loaded.error = "expected one plug-in in " + moduleForHost (bundle).getFullPathName() + ", found " + juce::String (found.size());
        return loaded;
    }

    loaded.description = *found[0];
    juce::VST3PluginFormat format;
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);
    return loaded;
}

/** The component's chunk (what the plug-in itself saved) inside the framework
    host's state of a VST3: that state is the host's own XML, holding the chunk
    in base64. Empty when the state holds none. */
inline juce::MemoryBlock componentChunk (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        chunk.reset();
    return chunk;
}

/** A framework host's VST3 state that hands the component this chunk. */
inline juce::MemoryBlock hostStateWithChunk (const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}
} // namespace nightwell::test
