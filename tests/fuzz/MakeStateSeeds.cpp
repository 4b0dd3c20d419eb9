// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the state fuzzer into the folder named first on
// the command line: documents the plug-in itself saves, and blocks that are
// broken or hostile in the ways a restore must survive. Each file is one state
// block. The texts of those blocks, plus short samples of every construct the
// state document grammar allows, go to the gate fuzzer's folder named second.
// The host-state fuzzers' seeds go to the folder named third, in their input
// format (tests/fuzz/HostStateInput.h): the plug-in's own states with the
// bypass trailer on and off and without it, and hostile trailers, each
// behind two bytes choosing the stream's pieces and reported size.

#include "BypassTrailer.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <iostream>
#include <vector>

namespace
{
/** A block in the framework's layout around the given text; the length field
    is the text's byte count unless given, and the zero byte can be left off. */
juce::MemoryBlock makeBlock (const juce::String& text, int lengthField = -1, bool trailingZero = true)
{
    const auto numBytes = static_cast<int> (text.getNumBytesAsUTF8());
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // little-endian, as the framework writes it
    out.writeInt (lengthField >= 0 ? lengthField : numBytes);
    out.write (text.toRawUTF8(), static_cast<size_t> (numBytes));
    if (trailingZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock saved (PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void setParameter (PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: state_fuzz_seeds STATE_FOLDER GATE_FOLDER HOST_STATE_FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI library;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File gateFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File hostStateFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    for (const auto& f : { folder, gateFolder, hostStateFolder })
    {
        if (! f.createDirectory())
        {
            std::cerr << "cannot create " << f.getFullPathName() << "\n";
            return 1;
        }
    }

    std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds;

    // What the plug-in saves.
    {
        PluginProcessor processor { juce::File() };
        seeds.emplace_back ("saved-default", saved (processor));

        juce::MemoryBlock withoutPresetInfo;
        processor.getState (withoutPresetInfo, false);
        seeds.emplace_back ("saved-without-preset-info", withoutPresetInfo);

        const std::pair<const char*, float> changes[] = { { "Mix", 20.0f }, { "DelayMix", 40.5f }, { "OutputGain", -6.0f }, { "Delay", 250.0f }, { "Feedback", 35.0f }, { "Threshold", 60.0f }, { "Depth", 30.0f } };
        for (const auto& [id, value] : changes)
            setParameter (processor, id, value);
        seeds.emplace_back ("saved-changed", saved (processor));

        const juce::String extras = juce::String (declaration)
                                  + "<Nw01 Theme=\"dark\" ProductVersion=\"0.0.7\" LoadedPreset=\"/home/user/.config/Kestrelmoor/Nightwell_v0-1-1/Presets/Warm_pad.nw01\""
                                    " LoadedPresetModified=\"1\"><Notes author=\"me\"><Line n=\"1\"/></Notes>"
                                    "<PARAM id=\"Mix\" value=\"80.0\"/><PARAM id=\"Delay\"/><Extra/></Nw01>";
        const auto block = makeBlock (extras);
        processor.setState (block.getData(), static_cast<int> (block.getSize()));
        seeds.emplace_back ("saved-after-restoring-extras", saved (processor));
    }

    // Broken or hostile blocks.
    const auto valid = seeds.front().second;
    const auto validText = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + 8, static_cast<int> (valid.getSize()) - 9);

    seeds.emplace_back ("eight-bytes", juce::MemoryBlock (valid.getData(), 8));
    seeds.emplace_back ("length-zero", makeBlock (validText, 0));
    {
        auto block = makeBlock (validText);
        static_cast<juce::uint8*> (block.getData())[7] = 0xff; // negative length
        seeds.emplace_back ("length-negative", block);
    }
    seeds.emplace_back ("length-past-the-end-no-zero", makeBlock (validText, 100000, false));
    seeds.emplace_back ("length-cuts-the-text", makeBlock (validText, validText.length() / 2));
    {
        auto block = valid;
        static_cast<juce::uint8*> (block.getData())[0] ^= 1;
        seeds.emplace_back ("bad-magic", block);
    }
    seeds.emplace_back ("root-in-lower-case", makeBlock (validText.replace ("Nw01", "nw01")));
    seeds.emplace_back ("unclosed-root", makeBlock (validText.upToLastOccurrenceOf ("</", false, false)));
    seeds.emplace_back ("value-not-a-number", makeBlock (juce::String (declaration) + "<Nw01><PARAM id=\"Mix\" value=\"nan\"/><PARAM id=\"Depth\" value=\"-inf\"/></Nw01>"));
    seeds.emplace_back ("text-and-cdata", makeBlock (juce::String (declaration) + "<Nw01>text<![CDATA[<PARAM/>]]><!-- note --><PARAM id=\"Mix\" value=\"3\">x</PARAM></Nw01>"));
    seeds.emplace_back ("factory-preset-reference", makeBlock (juce::String (declaration) + "<Nw01 LoadedPreset=\"FactoryPreset:Init\" LoadedPresetModified=\"0\"/>"));
    seeds.emplace_back ("relative-preset-reference", makeBlock (juce::String (declaration) + "<Nw01 LoadedPreset=\"~/../x.nw01\" LoadedPresetModified=\"1\"/>"));
    seeds.emplace_back ("processing-instruction-before-text", makeBlock (juce::String (declaration) + "<Nw01><?x?>text</Nw01>"));
    seeds.emplace_back ("character-reference-at-the-end", makeBlock (juce::String (declaration) + "<Nw01 Note=\"&#x4"));
    seeds.emplace_back ("entity-in-a-type-declaration", makeBlock ("<!DOCTYPE d [ <!ENTITY a \"xx&a;\" > ]><Nw01 v=\"&a;\"/>"));
    {
        juce::String nested = juce::String (declaration) + "<Nw01>";
        for (int i = 0; i < 300; ++i)
            nested << "<a>";
        seeds.emplace_back ("deep-nesting", makeBlock (nested));
    }
    {
        // Malformed UTF-8 in an attribute, and a text that ends inside a
        // multi-byte character at the very end of the block.
        juce::MemoryOutputStream text;
        text << declaration << "<Nw01 Note=\"";
        text.write ("\xc3\x28\xff\"/>\xe2", 7);
        seeds.emplace_back ("invalid-utf8-to-the-end", makeBlock (juce::String(), static_cast<int> (text.getDataSize()), false));
        seeds.back().second.append (text.getData(), text.getDataSize());
    }

    // A regression case from fuzzing: the framework's parser read past the
    // end of this block's text.
    {
        juce::MemoryOutputStream reproducer;
        juce::Base64::convertFromBase64 (reproducer, "VkMyIbEDAD48YT4mPGE+JiN4uw==");
        seeds.emplace_back ("reference-cut-by-a-byte-decoding-to-semicolon", reproducer.getMemoryBlock());
    }

    // Regression cases from fuzzing: texts that overflowed the framework's
    // number readers.
    seeds.emplace_back ("exponent-of-400-digits", makeBlock (juce::String (declaration) + "<Nw01><PARAM id=\"Threshold\" value=\"60e"
                                                             + juce::String::repeatedString ("3", 400) + "n\"/></Nw01>"));
    seeds.emplace_back ("flag-overflowing-int", makeBlock (juce::String (declaration)
                                                           + "<Nw01 LoadedPreset=\"/tmp/Presets/x.nw01\" LoadedPresetModified=\"-2147483648\"/>"));

    // Sizes: binary attributes, which the framework allocates at the count
    // they declare, and values the parameters clamp or snap.
    seeds.emplace_back ("binary-attributes", makeBlock (juce::String (declaration)
                                                        + "<Nw01 base64:Note=\"3.ABCD\" base64:Big=\"2147483647.\" base64:Neg=\"-1.\"/>"));
    seeds.emplace_back ("values-out-of-range", makeBlock (juce::String (declaration)
                                                          + "<Nw01><PARAM id=\"Depth\" value=\"-1e6\"/><PARAM id=\"Delay\" value=\"1e30\"/>"
                                                            "<PARAM id=\"Mix\" value=\"55.004\"/><PARAM id=\"Feedback\" value=\"+inf\"/></Nw01>"));

    // The gate sees a block's text: everything after the length field, up to
    // the trailing zero if there is one.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> gateSeeds;
    for (const auto& [name, block] : seeds)
    {
        if (block.getSize() <= 8)
            continue;
        const auto* text = static_cast<const char*> (block.getData()) + 8;
        const auto size = block.getSize() - 8;
        gateSeeds.emplace_back (name, juce::MemoryBlock (text, size > 0 && text[size - 1] == 0 ? size - 1 : size));
    }

    const std::pair<const char*, const char*> constructs[] = {
        { "grammar-declaration-variants", "<?xml version='1.1' encoding=\"utf-8\" standalone=\"no\" ?>\r\n<Nw01/>" },
        { "grammar-comments-text-cdata", "<!-- a --><Nw01 a = 'x'><!----> text &amp; &#233;<![CDATA[<b/>]]><b/></Nw01 >\n" },
        { "grammar-references", "<Nw01 v=\"&amp;&lt;&gt;&quot;&apos;&#1;&#x10FFFF;&#000000000065;&#x0000004A;\"/>" },
        { "grammar-utf8", "<Nw01 Note=\"Gr\xc3\xbc\xc3\x9f"
                          "e \xe2\x82\xac \xf0\x9f\x98\x80\">\xe6\x97\xa5</Nw01>" },
        { "grammar-names", "<_x:y.z-1 _a:b.c-2=\"\"><a><b><c/></b></a></_x:y.z-1>" },
    };
    for (const auto& [name, text] : constructs)
        gateSeeds.emplace_back (name, juce::MemoryBlock (text, std::strlen (text)));

    // The host-state seeds: blocks as the VST3 and the CLAP store them, each
    // behind a stream shape (pieces, reported size) taken in turn.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> hostStateSeeds;
    {
        const std::pair<juce::uint8, juce::uint8> shapes[] = { { 0, 0 }, { 5, 1 }, { 1, 2 }, { 4, 3 }, { 7, 4 }, { 6, 1 } };
        size_t next = 0;
        const auto add = [&] (const juce::String& name, const juce::MemoryBlock& block) {
            const auto shape = shapes[next++ % std::size (shapes)];
            juce::MemoryBlock input;
            input.append (&shape.first, 1);
            input.append (&shape.second, 1);
            input.append (block.getData(), block.getSize());
            hostStateSeeds.emplace_back (name, input);
        };

        const char* const ownStates[] = { "saved-default", "saved-changed", "saved-after-restoring-extras", "value-not-a-number",
                                          "root-in-lower-case", "length-cuts-the-text" };
        for (const auto& [name, block] : seeds)
        {
            if (std::find_if (std::begin (ownStates), std::end (ownStates), [&n = name] (const char* own) { return n == own; })
                == std::end (ownStates))
                continue;
            add (name, block);
            for (const auto bypassed : { false, true })
            {
                auto withTrailer = block;
                nightwell::bypassTrailer::append (withTrailer, bypassed);
                add (name + (bypassed ? "-bypass-on" : "-bypass-off"), withTrailer);
            }
        }

        // Trailers that are not the framework's: the document in front is sound.
        const auto trailerAround = [] (const juce::MemoryBlock& document, const juce::MemoryBlock& tree) {
            juce::MemoryOutputStream out;
            out.write (document.getData(), document.getSize());
            out.writeInt64 (0);
            out.write (tree.getData(), tree.getSize());
            out.writeInt64 (static_cast<juce::int64> (tree.getSize()));
            out << "JUCEPrivateData";
            return out.getMemoryBlock();
        };
        const auto treeStart = [] (juce::MemoryOutputStream& out, int numProperties) -> juce::MemoryOutputStream& {
            out.writeString ("JUCEPrivateData");
            out.writeCompressedInt (numProperties);
            return out;
        };
        {
            juce::MemoryOutputStream tree;
            treeStart (tree, 0x7fffffff).writeString ("Bypass");
            juce::var (true).writeToStream (tree);
            add ("trailer-claiming-many-properties", trailerAround (valid, tree.getMemoryBlock()));
        }
        {
            juce::MemoryOutputStream tree;
            treeStart (tree, 0).writeCompressedInt (0x7fffffff);
            add ("trailer-claiming-many-children", trailerAround (valid, tree.getMemoryBlock()));
        }
        {
            juce::MemoryOutputStream tree;
            treeStart (tree, 0).writeCompressedInt (1);
            for (int level = 0; level < 1000; ++level)
            {
                tree.writeString ("a");
                tree.writeCompressedInt (0);
                tree.writeCompressedInt (level + 1 < 1000 ? 1 : 0);
            }
            add ("trailer-nested-deep", trailerAround (valid, tree.getMemoryBlock()));
        }
        {
            juce::MemoryOutputStream out;
            out.writeInt64 (1000);
            out << "JUCEPrivateData";
            add ("trailer-size-beyond-the-block", out.getMemoryBlock());
        }
        {
            auto trailerAlone = juce::MemoryBlock();
            nightwell::bypassTrailer::append (trailerAlone, true);
            add ("trailer-alone", trailerAlone);
        }
    }

    for (const auto& [target, list] : { std::pair { folder, &seeds }, std::pair { gateFolder, &gateSeeds },
                                        std::pair { hostStateFolder, &hostStateSeeds } })
    {
        for (const auto& [name, block] : *list)
        {
            if (! target.getChildFile (name).replaceWithData (block.getData(), block.getSize()))
            {
                std::cerr << "cannot write " << name << "\n";
                return 1;
            }
        }

        std::cout << "wrote " << list->size() << " seeds to " << target.getFullPathName() << "\n";
    }
    return 0;
}
