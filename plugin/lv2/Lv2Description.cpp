// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Description.h"

#include "Lv2Ports.h"
#include "../PluginIdentity.h"

#include <charconv>
#include <iterator>
#include <utility>

namespace nightwell::lv2
{
namespace
{
/** The shortest decimal text that reads back as the same float, with a
    decimal point so that Turtle reads it as a number with a fraction. */
juce::String number (float value)
{
    char text[32] {};
    // to_chars ignores the locale, so the decimal sign is always a point. It writes no terminator,
    // which is why the length is taken from the end pointer; the shortest form of a float fits
    // well within the 31 characters offered.
    const auto end = std::to_chars (text, text + sizeof (text) - 1, value).ptr;
    juce::String result (text, static_cast<size_t> (end - text));

    // 20 comes out as "20" and becomes "20.0", while "0.5" and "1e+10" already read as fractions
    // and stay as they are. The test for "n" keeps ".0" off "inf" and "nan".
    if (! result.containsAnyOf (".eE") && ! result.containsIgnoreCase ("n"))
        result << ".0";
    return result;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first; the other way round, the backslash put before a quote would
    // itself be doubled and the quote would end the Turtle string early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** LV2 symbols are C identifiers: a letter or "_", then letters, digits or "_". */
bool isValidSymbol (const juce::String& symbol)
{
    // The ranges are spelled out so that only ASCII passes: a letter such as "é" is refused.
    const auto isLetter = [] (juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    if (symbol.isEmpty() || ! isLetter (symbol[0]))
        return false;

    for (auto c : symbol)
        if (! isLetter (c) && ! isDigit (c))
            return false;
    return true;
}

/** What each parameter does, in a line, by parameter index: the port's
    rdfs:comment, which hosts show as the control's help text. */
constexpr const char* parameterComments[] = {
    "Blend of the effect with the untouched input, in percent of effect in the output.",
    "Blend of the plain delay tap with the slewed, time-stretching read-out.",
    "Gain applied to the output after the blend, in decibels.",
    "Time of the delay tap, in milliseconds.",
    "Share of the effect's output fed back, inverted, into the delay line.",
    "How fast the slewed read-out may follow the delayed signal (0 to 100).",
    "Lag, in milliseconds, at which the slewed read-out is pulled back to the tap.",
};
static_assert (std::size (parameterComments) == numParameters, "a comment for every parameter");

juce::String uri (const char* fragment = "")
{
    // With "#input" this names a port group, with no fragment the plug-in itself. Both the
    // manifest and the description go through here, so their URIs agree.
    return "<" + juce::String (NIGHTWELL_LV2_URI) + fragment + ">";
}

/** The LV2 unit (units extension) of a parameter's unit symbol, empty for a
    parameter without one; false for a symbol LV2 has no unit for, so that a
    new unit cannot go undescribed. */
bool lv2Unit (const juce::String& unitSymbol, juce::String& unit)
{
    // The right-hand names rely on the units: prefix that plugin() declares.
    static constexpr std::pair<const char*, const char*> units[] = {
        { "%", "units:pc" },
        { "dB", "units:db" },
        { "ms", "units:ms" },
    };

    // Cleared first so that no earlier text survives in the caller's string. "ms" gives "units:ms"
    // and true, an empty symbol gives empty text and true, and "Hz" gives empty text and false.
    unit = {};
    if (unitSymbol.isEmpty())
        return true;

    for (const auto& [symbol, lv2] : units)
        if (unitSymbol == symbol)
        {
            unit = lv2;
            return true;
        }
    return false;
}

juce::String audioPort (Port index, bool isInput, const char* side, const juce::String& busName)
{
    const auto symbol = busName.toLowerCase() + "_" + side;
    const juce::String sideName (std::strcmp (side, "left") == 0 ? "Left" : "Right");
    const auto name = busName + " " + sideName;
    const auto comment = sideName + " channel of the stereo " + (isInput ? "input." : "output.");

    return juce::String ("    [\n")
         + "        a lv2:AudioPort , " + (isInput ? "lv2:InputPort" : "lv2:OutputPort") + " ;\n"
         + "        lv2:index " + juce::String (static_cast<int> (index)) + " ;\n"
         + "        lv2:symbol " + quoted (symbol) + " ;\n"
         + "        lv2:name " + quoted (name) + " ;\n"
         + "        rdfs:comment " + quoted (comment) + " ;\n"
         + "        pg:group " + uri (isInput ? "#input" : "#output") + " ;\n"
         + "        lv2:designation pg:" + side + "\n"
         + "    ]";
}

/** A control port; minimum, maximum and defaultValue are Turtle numbers
    (number() for a float, integers for an lv2:integer port). */
juce::String controlPort (Port index, const juce::String& symbol, const juce::String& name, const juce::String& comment,
                          const juce::String& minimum, const juce::String& maximum, const juce::String& defaultValue,
                          const juce::String& extra = {})
{
    return juce::String ("    [\n")
         + "        a lv2:ControlPort , lv2:InputPort ;\n"
         + "        lv2:index " + juce::String (static_cast<int> (index)) + " ;\n"
         + "        lv2:symbol " + quoted (symbol) + " ;\n"
         + "        lv2:name " + quoted (name) + " ;\n"
         + "        rdfs:comment " + quoted (comment) + " ;\n"
         + "        lv2:default " + defaultValue + " ;\n"
         + "        lv2:minimum " + minimum + " ;\n"
         + "        lv2:maximum " + maximum
         + extra + "\n"
         + "    ]";
}
} // namespace

juce::String Lv2Description::manifest (const juce::String& binaryFileName)
{
    // The binary and the second file are relative references, resolved against the manifest's own
    // place, so the bundle can be moved as a whole.
    return juce::String ("@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n")
         + uri() + "\n"
         + "    a lv2:Plugin ;\n"
         + "    lv2:binary <" + binaryFileName + "> ;\n"
         + "    rdfs:seeAlso <" + pluginFileName + "> .\n";
}

juce::String Lv2Description::plugin (juce::AudioProcessor& processor, juce::String& error)
{
    const auto& parameters = processor.getParameters();
    if (parameters.size() != numParameters)
    {
        error = "the processor has " + juce::String (parameters.size()) + " parameters, the port layout "
              + juce::String (static_cast<int> (numParameters));
        return {};
    }

    const auto* inputBus = processor.getBus (true, 0);
    const auto* outputBus = processor.getBus (false, 0);
    if (inputBus == nullptr || outputBus == nullptr)
    {
        error = "the processor has no main input and output bus";
        return {};
    }

    juce::StringArray ports;
    ports.add (audioPort (inputLeftPort, true, "left", inputBus->getName()));
    ports.add (audioPort (inputRightPort, true, "right", inputBus->getName()));
    ports.add (audioPort (outputLeftPort, false, "left", outputBus->getName()));
    ports.add (audioPort (outputRightPort, false, "right", outputBus->getName()));

    for (int index = 0; index < numParameters; ++index)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index]);
        if (parameter == nullptr || ! isValidSymbol (parameter->getParameterID()))
        {
            error = "parameter " + juce::String (index) + " cannot be an LV2 control port";
            return {};
        }

        juce::String unit;
        if (! lv2Unit (getParameterUnit (index), unit))
        {
            error = "parameter " + juce::String (index) + " is in " + getParameterUnit (index).quoted()
                  + ", which has no LV2 unit here";
            return {};
        }

        // A processor that nobody has touched holds its defaults, in its
        // own units and without the rounding of a round trip through 0..1.
        const auto& range = parameter->getNormalisableRange();
        ports.add (controlPort (static_cast<Port> (parameterPort (index)), parameter->getParameterID(),
                                parameter->getName (1024), parameterComments[index],
                                number (range.start), number (range.end), number (parameter->get()),
                                unit.isEmpty() ? juce::String() : " ;\n        units:unit " + unit));
    }

    // An lv2:integer port's range and default are integers.
    ports.add (controlPort (enabledPort, "enabled", "Enabled",
                            "On runs the effect; off passes the input through as the host's bypass.", "0", "1", "1",
                            " ;\n        lv2:designation lv2:enabled ;\n"
                            "        lv2:portProperty lv2:toggled , lv2:integer"));

    // LV2 versions have a minor and a micro number; hosts that find the same
    // URI twice (a user's copy beside the system's) load the newer one. LV2's
    // convention reads an odd minor or micro number as a development
    // version; the numbers stay the product's own all the same, as they are
    // what orders its releases.
    const auto version = juce::StringArray::fromTokens (identity::versionString, ".", "");
    if (version.size() != 3)
    {
        error = "the version " + juce::String (identity::versionString).quoted() + " is not major.minor.micro";
        return {};
    }

    return juce::String ("@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                         "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                         "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                         "@prefix mod:   <http://moddevices.com/ns/mod#> .\n"
                         "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                         "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                         "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                         "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                         "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                         "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                         "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n")
         + uri ("#input") + "\n"
         + "    a pg:InputGroup , pg:StereoGroup ;\n"
         + "    lv2:symbol \"input\" ;\n"
         + "    lv2:name " + quoted (inputBus->getName()) + " .\n\n"
         + uri ("#output") + "\n"
         + "    a pg:OutputGroup , pg:StereoGroup ;\n"
         + "    lv2:symbol \"output\" ;\n"
         + "    lv2:name " + quoted (outputBus->getName()) + " ;\n"
         + "    pg:source " + uri ("#input") + " .\n\n"
         + uri() + "\n"
         // doap:Project: the plug-in is the project that doap:maintainer and
         // doap:license describe (their domain in the DOAP schema).
         + "    a lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n"
         + "    doap:name " + quoted (identity::pluginName) + " ;\n"
         + "    doap:shortdesc " + quoted ("Stereo feedback delay with a time-stretching read-out") + " ;\n"
         + "    doap:description " + quoted ("A feedback delay whose second, slewed read-out follows the delayed signal "
                                             "only so fast, so that on steep passages it falls behind and stretches the sound; "
                                             "it is blended with the plain tap, fed back inverted, and mixed with the input.")
         + " ;\n"
         // The plug-in's URI is also its page.
         + "    doap:homepage " + uri() + " ;\n"
         + "    doap:maintainer [\n"
         + "        foaf:name " + quoted (identity::companyName) + " ;\n"
         + "        foaf:homepage <" + identity::companyWebsite + ">\n"
         + "    ] ;\n"
         + "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         // What a MOD pedal shows on its display (at most 11 and 16 characters).
         + "    mod:brand " + quoted (identity::companyName) + " ;\n"
         + "    mod:label " + quoted (identity::productName) + " ;\n"
         + "    lv2:minorVersion " + version[1] + " ;\n"
         + "    lv2:microVersion " + version[2] + " ;\n"
         + "    lv2:requiredFeature urid:map ;\n"
         + "    lv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength ;\n"
         + "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
         + "    lv2:extensionData state:interface ;\n"
         + "    lv2:port\n"
         + ports.joinIntoString (" ,\n") + " .\n";
}
} // namespace nightwell::lv2
