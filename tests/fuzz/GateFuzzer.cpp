// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as the XML text of a state document. The
// gate decides what the framework's parser may see; everything it accepts is
// parsed here, so a sanitizer report, hang or framework assertion in the
// parser is a fault of the gate. Two more properties are checked:
//  - the parser reads the same elements the gate counted, and
//  - the document the plug-in would write after restoring it (the parsed tree
//    written back by the framework's writer, as a save does) passes the gate
//    again, so a session saved after any accepted restore can be reopened, and
//    is exactly as long as the gate worked out, so the gate's bounds on what
//    a save writes hold.

#include "FuzzAssertions.h"
#include "StateDocumentGate.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
int countElements (const juce::XmlElement& element)
{
    int count = 1;
    for (auto* child : element.getChildIterator())
        count += countElements (*child);
    return count;
}

/** Every tag in the gate's markup starts with '<', end tags with "</"; values
    never hold a raw '<'. */
int countStartTags (std::string_view markup)
{
    int count = 0;
    for (size_t i = 0; i + 1 < markup.size(); ++i)
        if (markup[i] == '<' && markup[i + 1] != '/')
            ++count;
    return count;
}

[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "gate_fuzzer: %s\n", what);
    std::abort();
}

struct Harness
{
    juce::ScopedJuceInitialiser_GUI library;
    AbortOnAssertion assertions;
};

Harness& harness()
{
    // Built once and never destroyed; libFuzzer ends the process with exit().
    static auto* const instance = new Harness();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const AbortOnAssertion::DuringInput duringInput (harness().assertions);

    const auto check = nightwell::checkStateDocument ({ reinterpret_cast<const char*> (data), size });
    if (! check.accepted())
        return 0;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (check.markup.data(), static_cast<int> (check.markup.size())));
    if (xml == nullptr)
        finding ("the parser refused markup the gate accepted");

    if (countElements (*xml) != countStartTags (check.markup))
        finding ("the parser read other elements than the gate counted");

    // As a restore and the next save do: tree from XML, XML from tree, one line.
    const auto tree = juce::ValueTree::fromXml (*xml);
    const auto saved = tree.createXml();
    if (saved == nullptr)
        finding ("the restored tree could not be written");

    const auto text = saved->toString (juce::XmlElement::TextFormat().singleLine());
    if (text.getNumBytesAsUTF8() != check.writtenBytes)
    {
        std::fprintf (stderr, "the gate worked out %zu bytes for: %s\n", check.writtenBytes, text.toRawUTF8());
        finding ("the document written back has another length than the gate worked out");
    }

    const auto again = nightwell::checkStateDocument ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    if (! again.accepted())
    {
        std::fprintf (stderr, "%s at %zu in: %s\n", nightwell::describe (again.fault), again.offset, text.toRawUTF8());
        finding ("a document written after an accepted restore is refused");
    }

    return 0;
}
