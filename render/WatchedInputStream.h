// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace nightwell
{
/** Passes everything on to another stream and notes the reads that came back
    with fewer bytes than were asked for. The framework's audio readers fill
    what a file does not hold with silence and report success, so this is the
    only way to learn that a file ended before the audio its header promised. */
class WatchedInputStream final : public juce::InputStream
{
public:
    explicit WatchedInputStream (std::unique_ptr<juce::InputStream> source);

    /** Forgets the reads seen so far (a reader's own probing of the header). */
    void startWatching() noexcept;

    /** A read since startWatching returned fewer bytes than it asked for. */
    bool sawShortRead() const noexcept { return shortRead; }

    /** Since startWatching, a read found nothing left or the stream was asked
        whether it was exhausted and was. A decoder that reads ahead asks that
        before each read, and only when it still wants data. */
    bool sawEnd() const noexcept { return endSeen; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    bool shortRead = false, endSeen = false;
};
} // namespace nightwell
