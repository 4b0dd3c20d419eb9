// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as the state a host loads into the built
// CLAP module (the tests' own host, tests/hosted/ClapTestHost), through
// state.load from a clap_istream that gives pieces of a size chosen by the
// input (HostStateInput.h; the CLAP reports no stream size). One plug-in
// takes every input. A refused load that changed the parameter values or the
// bypass, or a load whose answer disagrees with whether the state could be
// saved back and loaded again, is a finding; so is a sanitizer report
// anywhere, the module included.

#include "ClapTestHost.h"
#include "HostStateInput.h"

#include <cstdio>
#include <cstdlib>

using namespace nightwell::test;

namespace
{
ClapTestHost& host()
{
    // Built once and never destroyed; libFuzzer ends the process with exit().
    static auto* const instance = new ClapTestHost (juce::File (NIGHTWELL_FUZZ_CLAP_MODULE));
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (! host().error().isEmpty())
    {
        std::fprintf (stderr, "no CLAP host: %s\n", host().error().toRawUTF8());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    nightwell::fuzz::HostStateInput input;
    if (! nightwell::fuzz::splitHostStateInput (data, size, input))
        return 0;

    auto& h = host();
    const auto before = h.valuesText();
    const juce::MemoryBlock block (input.block, input.blockSize);
    ClapStateStream shape;
    shape.pieceSize = input.piece > 0 ? static_cast<size_t> (input.piece) : block.getSize() + 1;

    if (! h.loadState (block, shape))
    {
        if (h.valuesText() != before)
        {
            std::fprintf (stderr, "a refused load changed the plug-in's values\n");
            std::abort();
        }
        return 0;
    }

    // What was accepted saves, and the save loads again.
    juce::MemoryBlock saved;
    if (! h.saveState (saved) || ! h.loadState (saved))
    {
        std::fprintf (stderr, "an accepted state did not save and load again\n");
        std::abort();
    }
    return 0;
}
