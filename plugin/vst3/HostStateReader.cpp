// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostStateReader.h"

#include "../StateBlock.h"

#include <algorithm>

using namespace Steinberg;

namespace nightwell::vst3
{
namespace
{
/** The bytes asked for in one read: a saved state takes one or two. */
constexpr size_t pieceSize = 64 * 1024;

/** Room for the whole stream, when it reports a size a state can have. */
void reserveForReportedSize (IBStream& stream, std::vector<char>& block)
{
    void* found = nullptr;
    if (stream.queryInterface (ISizeableStream::iid, &found) != kResultOk || found == nullptr)
        return;

    auto* sizeable = static_cast<ISizeableStream*> (found);
    int64 size = 0;
    if (sizeable->getStreamSize (size) == kResultOk && size > 0 && static_cast<uint64> (size) <= maxStateBlockBytes)
        block.reserve (static_cast<size_t> (size));
    sizeable->release();
}
} // namespace

bool readHostState (IBStream& stream, std::vector<char>& block)
{
    block.clear();
    if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
        return false;

    reserveForReportedSize (stream, block);

    // One byte beyond the bound tells a stream that is too long from one that
    // fills the bound exactly.
    constexpr auto limit = maxStateBlockBytes + 1;

    while (block.size() < limit)
    {
        const auto start = block.size();
        const auto asked = static_cast<int32> (std::min (pieceSize, limit - start));
        block.resize (start + static_cast<size_t> (asked));

        int32 given = 0;
        stream.read (block.data() + start, asked, &given);

        if (given < 0 || given > asked)
        {
            block.clear();
            return false;
        }

        block.resize (start + static_cast<size_t> (given));
        if (given == 0)
            return true;
    }

    block.clear();
    return false;
}
} // namespace nightwell::vst3
