// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nightwell
{
/** Walks the chunks of a WAV (RIFF or RF64) or AIFF file and checks them
    against the bytes the file really holds, before the framework's reader is
    given the file. Those readers believe every length field they meet: they
    size buffers by it, read audio up to it (filling whatever the file lacks
    with silence) and walk some chunks in loops that never end once they have
    run off the end of the file. The walk visits the chunks in the order and at
    the places the framework's readers do. Of a FLAC file only the length in
    its stream information is checked, which the framework's reader cuts to
    32 bits; the decoder itself checks the rest. */
struct ContainerCheck
{
    enum class Container
    {
        wav,
        aiff,
        flac
    };

    struct Result
    {
        /** Empty when the layout is sound; otherwise what is wrong with it, as
            words that follow "cannot read FILE: ". */
        juce::String fault;

        /** Set when the fault is audio data that the file does not hold. */
        bool truncated = false;

        /** What the format chunk declares, when the walk got that far. */
        std::optional<int> numChannels;
        std::optional<double> sampleRate;
    };

    /** Checks the stream from its start and leaves its position anywhere. A
        stream that does not start like the container passes: the framework's
        reader refuses it. */
    static Result check (juce::InputStream& stream, Container container);

    /** The largest chunk other than the audio data that the framework's
        readers copy into memory; metadata is never near this size. */
    static constexpr juce::int64 largestMetadataChunk = 16 << 20;
};
} // namespace nightwell
