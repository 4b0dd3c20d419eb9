// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchedInputStream.h"

namespace nightwell
{
// Takes ownership of the source, which must not be null: the calls passed on dereference it
// unchecked.
WatchedInputStream::WatchedInputStream (std::unique_ptr<juce::InputStream> sourceStream)
    : source (std::move (sourceStream))
{
    jassert (source != nullptr);
}

void WatchedInputStream::startWatching() noexcept
{
    shortRead = false;
    endSeen = false;
}

juce::int64 WatchedInputStream::getTotalLength() { return source->getTotalLength(); }

bool WatchedInputStream::isExhausted()
{
    const auto exhausted = source->isExhausted();
    // Once set, the flag survives a later seek backwards; only startWatching clears it.
    endSeen = endSeen || exhausted;
    return exhausted;
}

juce::int64 WatchedInputStream::getPosition() { return source->getPosition(); }
bool WatchedInputStream::setPosition (juce::int64 newPosition) { return source->setPosition (newPosition); }

int WatchedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto got = source->read (destBuffer, maxBytesToRead);

    // Asking for nothing is not a short read. If 4096 bytes are wanted and 100 come, only
    // shortRead is set; a following read that gets 0 sets endSeen as well.
    if (maxBytesToRead > 0 && got < maxBytesToRead)
    {
        shortRead = true;
        endSeen = endSeen || got <= 0;
    }

    return got;
}
} // namespace nightwell
