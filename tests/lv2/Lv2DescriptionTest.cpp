// SPDX-License-Identifier: GPL-3.0-or-later
// What a generic LV2 host learns from the bundle through lilv, before any
// audio: identity, ports, ranges and defaults, features.

#include "Lv2TestSupport.h"

#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <map>
#include <set>

// The lv2 headers of Debian 11 (1.18.2), which the portable builds compile
// against, predate the name of the enabled designation; the URI is the same.
#ifndef LV2_CORE__enabled
 #define LV2_CORE__enabled LV2_CORE_PREFIX "enabled"
#endif

using namespace nightwell::test;

namespace
{
// Checks the bundle's published description by asking lilv the questions a host would ask, without
// running the plug-in. For each test the fixture makes a fresh host and looks the plug-in up by
// its URI; the test first asserts that it was found, then compares names, ports, ranges, units and
// texts with the expected values. publishedParameters is the shared reference for the parameter
// ports, and expectedUnits has to be kept in step with it. URI nodes made through the fixture are
// freed by it, while nodes and collections that lilv returns to the test are freed where they are
// used.
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : "";
}

/** The unit each parameter is published in (LV2 units extension), by
    identifier: what a host shows next to the value. */
const std::map<std::string, std::string> expectedUnits {
    { "Mix", "http://lv2plug.in/ns/extensions/units#pc" },
    { "DelayMix", "http://lv2plug.in/ns/extensions/units#pc" },
    { "OutputGain", "http://lv2plug.in/ns/extensions/units#db" },
    { "Delay", "http://lv2plug.in/ns/extensions/units#ms" },
    { "Feedback", "http://lv2plug.in/ns/extensions/units#pc" },
    { "Threshold", "http://lv2plug.in/ns/extensions/units#pc" },
    { "Depth", "http://lv2plug.in/ns/extensions/units#ms" },
};

// The order of the members matters: host is declared first because the lookup of plugin uses it.
// The lookup may give null, so a test has to assert plugin before passing it to lilv.
struct Lv2Description : public ::testing::Test
{
    Lv2TestHost host { lv2Path() };
    const LilvPlugin* plugin = host.findPlugin (pluginUri);

    // The fixture keeps ownership of the node, so callers use the pointer during the test and must
    // not free it.
    LilvNode* uri (const char* u) { return nodes.emplace_back (lilv_new_uri (host.getWorld(), u)); }
    ~Lv2Description() override
    {
        // The body of the destructor runs before the members are destroyed, so the nodes go while
        // host still exists.
        for (auto* node : nodes)
            lilv_node_free (node);
    }

    std::vector<LilvNode*> nodes;
};
} // namespace

TEST_F (Lv2Description, TheBuiltBundleDescribesTheStereoEffect)
{
    // The assertion leaves the test on null, which keeps the lilv calls below from getting a null
    // plug-in.
    ASSERT_NE (plugin, nullptr) << pluginUri << " not found in " << lv2Path();
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    // lilv found this build's bundle, not another copy of the same URI.
    const auto bundle = text (lilv_plugin_get_bundle_uri (plugin));
    // The bundle is known to lilv by a URI, not a plain path, so the folder's name and its
    // parent's path are each looked for inside it.
    EXPECT_NE (bundle.find (std::filesystem::path (NIGHTWELL_LV2_BUNDLE).filename().string()), std::string::npos) << bundle;
    EXPECT_NE (bundle.find (std::filesystem::path (NIGHTWELL_LV2_BUNDLE).parent_path().string()), std::string::npos) << bundle;

    LilvNode* name = lilv_plugin_get_name (plugin);
    LilvNode* author = lilv_plugin_get_author_name (plugin);
    // These are expectations, not assertions, so a wrong name does not skip the freeing of both
    // nodes.
    EXPECT_EQ (text (name), "Nightwell_v0-1-1");
    EXPECT_EQ (text (author), "Kestrelmoor");
    lilv_node_free (name);
    lilv_node_free (author);

    EXPECT_EQ (text (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin))), LV2_CORE__DelayPlugin);
    // A plug-in that reports latency makes hosts shift other tracks to compensate; this one must
    // not.
    EXPECT_FALSE (lilv_plugin_has_latency (plugin));
}

// MOD's pedals show the brand and the label on their displays, which cut
// them at 11 and 16 characters.
TEST_F (Lv2Description, TheModPedalsBrandAndLabelFitTheirDisplay)
{
    ASSERT_NE (plugin, nullptr);
    const struct
    {
        const char* predicate;
        const char* expected;
        // The limit is the display's, checked apart from the text, so a new text in this table
        // still has to fit. The brand fills its 11 characters exactly; the label uses 9 of 16.
        std::size_t longest;
    } cases[] = {
        { "http://moddevices.com/ns/mod#brand", "Kestrelmoor", 11 },
        { "http://moddevices.com/ns/mod#label", "Nightwell", 16 },
    };
    for (const auto& c : cases)
    {
        LilvNodes* values = lilv_plugin_get_value (plugin, uri (c.predicate));
        ASSERT_NE (values, nullptr) << c.predicate;
        EXPECT_EQ (lilv_nodes_size (values), 1u) << c.predicate;
        // The text is copied out first, since the node belongs to the collection freed on the next
        // line.
        const auto value = text (lilv_nodes_get_first (values));
        lilv_nodes_free (values);
        EXPECT_EQ (value, c.expected) << c.predicate;
        EXPECT_LE (value.size(), c.longest) << c.predicate;
    }
}

TEST_F (Lv2Description, OnlyTheUridMapIsRequired)
{
    ASSERT_NE (plugin, nullptr);
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    std::vector<std::string> found;
    // The word nodes here is a part of lilv's function names that the macro pastes together, not
    // the fixture's member.
    LILV_FOREACH (nodes, i, required)
    found.push_back (text (lilv_nodes_get (required, i)));
    lilv_nodes_free (required);

    // Comparing the whole list catches a missing feature as well as an additional one that a
    // simple host might not offer.
    EXPECT_EQ (found, std::vector<std::string> { LV2_URID__map });
}

TEST_F (Lv2Description, PortsAreStereoAudioAndOneControlPerParameter)
{
    ASSERT_NE (plugin, nullptr);
    auto* audio = uri (LV2_CORE__AudioPort);
    auto* control = uri (LV2_CORE__ControlPort);
    auto* input = uri (LV2_CORE__InputPort);
    auto* output = uri (LV2_CORE__OutputPort);
    auto* enabled = uri (LV2_CORE__enabled);
    auto* toggled = uri (LV2_CORE__toggled);

    // Every port is plain audio or control: nothing a simple host lacks.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Ports 0 to 3 are audio, the parameters follow and the enabled control comes last. With the
    // seven parameters in expectedUnits that makes 12 ports: parameters at 4 to 10, enabled at 11.
    ASSERT_EQ (numPorts, 4u + publishedParameters.size() + 1u);
    // The classes in one call must all apply to a port for it to count, and the null ends the
    // list. The four counts add up to the total above, which leaves no room for a port of another
    // kind.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, output, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, control, input, nullptr), publishedParameters.size() + 1u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, control, output, nullptr), 0u);

    // The left and right channels are designated, so hosts pair them up.
    const std::pair<uint32_t, const char*> sides[] = { { 0, LV2_PORT_GROUPS__left }, { 1, LV2_PORT_GROUPS__right }, { 2, LV2_PORT_GROUPS__left }, { 3, LV2_PORT_GROUPS__right } };
    for (const auto& [index, side] : sides)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, audio));
        EXPECT_TRUE (lilv_port_is_a (plugin, port, index < 2 ? input : output));
        // Ports belong to the plug-in, so the same port is the same pointer. Index 3, for example,
        // must be what a search for the right output finds.
        EXPECT_EQ (lilv_plugin_get_port_by_designation (plugin, index < 2 ? input : output, uri (side)), port);
    }

    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    // The arrays are filled by port index. A port lacking one of the values gets NaN there, which
    // equals nothing, so a range left out of the description fails the comparisons below.
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

    // The parameters, in order, with symbols equal to their identifiers.
    for (size_t i = 0; i < publishedParameters.size(); ++i)
    {
        const auto& expected = publishedParameters[i];
        // The position in publishedParameters fixes the port index, so reordering that list or the
        // ports without the other fails here.
        const auto index = static_cast<uint32_t> (4 + i);
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        SCOPED_TRACE (expected.id);

        EXPECT_TRUE (lilv_port_is_a (plugin, port, control));
        EXPECT_TRUE (lilv_port_is_a (plugin, port, input));
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, port)), expected.id);
        LilvNode* name = lilv_port_get_name (plugin, port);
        EXPECT_EQ (text (name), expected.id);
        lilv_node_free (name);
        EXPECT_EQ (minimum[index], expected.minimum);
        EXPECT_EQ (maximum[index], expected.maximum);
        EXPECT_EQ (defaults[index], expected.defaultValue);
    }

    // The host's bypass: an on/off control designated lv2:enabled, on by default.
    const auto* enable = lilv_plugin_get_port_by_designation (plugin, input, enabled);
    // The index and the ranges below depend on this port, so the test cannot go on without it.
    ASSERT_NE (enable, nullptr);
    const auto enableIndex = lilv_port_get_index (plugin, enable);
    EXPECT_EQ (enableIndex, numPorts - 1);
    EXPECT_TRUE (lilv_port_has_property (plugin, enable, toggled));
    EXPECT_EQ (minimum[enableIndex], 0.0f);
    EXPECT_EQ (maximum[enableIndex], 1.0f);
    EXPECT_EQ (defaults[enableIndex], 1.0f);

    // Its range and default are integers, as on any lv2:integer port.
    EXPECT_TRUE (lilv_port_has_property (plugin, enable, uri (LV2_CORE__integer)));
    LilvNode *enableDefault = nullptr, *enableMinimum = nullptr, *enableMaximum = nullptr;
    // lilv makes new nodes for the three values, and the loop below frees them. A value that is
    // not published stays null and fails the check.
    lilv_port_get_range (plugin, enable, &enableDefault, &enableMinimum, &enableMaximum);
    for (auto* value : { enableDefault, enableMinimum, enableMaximum })
    {
        EXPECT_TRUE (value != nullptr && lilv_node_is_int (value)) << text (value);
        lilv_node_free (value);
    }
}

TEST_F (Lv2Description, HostsFindAPageDescriptionsAndAHelpLineOnEveryPort)
{
    ASSERT_NE (plugin, nullptr);
    // One string value, on one line, that says something.
    const auto oneLine = [&] (LilvNodes* values) -> std::string {
        // The lambda takes over the collection and frees it on each path. Problems come back as
        // text in place of the value, so that a failing expectation prints what was wrong.
        if (values == nullptr || lilv_nodes_size (values) != 1)
        {
            lilv_nodes_free (values);
            return "not exactly one value";
        }
        const auto* value = lilv_nodes_get_first (values);
        // The string is complete before the collection, which owns the node, is freed.
        std::string result = lilv_node_is_string (value) ? text (value) : "not a string: " + text (value);
        lilv_nodes_free (values);
        if (result.empty() || result.find ('\n') != std::string::npos)
            return "empty or more than one line: '" + result + "'";
        return result;
    };
    // Recognises the messages of oneLine by how they begin: "not exactly one value" starts with
    // "not " and is refused. New messages there need one of these two beginnings, and a published
    // text must not start with either.
    const auto isLine = [] (const std::string& value) { return value.find ("not ") != 0 && value.find ("empty or") != 0; };

    const auto shortDescription = oneLine (lilv_plugin_get_value (plugin, uri ("http://usefulinc.com/ns/doap#shortdesc")));
    const auto description = oneLine (lilv_plugin_get_value (plugin, uri ("http://usefulinc.com/ns/doap#description")));
    EXPECT_TRUE (isLine (shortDescription)) << shortDescription;
    EXPECT_TRUE (isLine (description)) << description;
    // Equal lengths fail too, so the same sentence cannot serve as both descriptions.
    EXPECT_LT (shortDescription.size(), description.size());

    // The plug-in's page is its URI; the maker's page is the site it is on.
    LilvNodes* pages = lilv_plugin_get_value (plugin, uri ("http://usefulinc.com/ns/doap#homepage"));
    // The assertion guards the lines below, which take the first node without another check.
    ASSERT_EQ (pages != nullptr ? lilv_nodes_size (pages) : 0u, 1u);
    EXPECT_TRUE (lilv_node_is_uri (lilv_nodes_get_first (pages)));
    EXPECT_EQ (text (lilv_nodes_get_first (pages)), pluginUri);
    lilv_nodes_free (pages);
    LilvNode* makerPage = lilv_plugin_get_author_homepage (plugin);
    EXPECT_TRUE (makerPage != nullptr && lilv_node_is_uri (makerPage));
    EXPECT_EQ (text (makerPage), "https://kestrelmoor.com/");
    lilv_node_free (makerPage);

    // Every port says what it is for, each in words of its own.
    auto* comment = uri ("http://www.w3.org/2000/01/rdf-schema#comment");
    std::set<std::string> comments;
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto line = oneLine (lilv_port_get_value (plugin, lilv_plugin_get_port_by_index (plugin, index), comment));
        EXPECT_TRUE (isLine (line)) << "port " << index << ": " << line;
        comments.insert (line);
    }
    // The set keeps equal texts once, so its size matches the number of ports only if all differ:
    // 12 ports of which two share a line give 11.
    EXPECT_EQ (comments.size(), numPorts);
}

TEST_F (Lv2Description, EachParameterPortHasItsUnitAndTheEnabledPortNone)
{
    ASSERT_NE (plugin, nullptr);
    auto* unit = uri (LV2_UNITS__unit);
    // The loop below goes through expectedUnits, so a parameter missing from it would go
    // unchecked; the equal sizes make sure that a new parameter gets its unit there as well.
    ASSERT_EQ (expectedUnits.size(), publishedParameters.size());

    // Every unit, read as a host reads it: the port's units:unit values.
    const auto unitsOf = [&] (const LilvPort* port) {
        std::vector<std::string> found;
        LilvNodes* values = lilv_port_get_value (plugin, port, unit);
        LILV_FOREACH (nodes, i, values)
        {
            const auto* value = lilv_nodes_get (values, i);
            found.push_back (lilv_node_is_uri (value) ? text (value) : "not a URI: " + text (value));
        }
        lilv_nodes_free (values);
        return found;
    };

    for (const auto& [id, expected] : expectedUnits)
    {
        SCOPED_TRACE (id);
        LilvNode* symbol = lilv_new_string (host.getWorld(), id.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        // The symbol serves only for the search; the port found belongs to the plug-in and
        // outlives it.
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr);

        EXPECT_EQ (unitsOf (port), std::vector<std::string> { expected });
    }

    auto* enabled = uri (LV2_CORE__enabled);
    const auto* enable = lilv_plugin_get_port_by_designation (plugin, uri (LV2_CORE__InputPort), enabled);
    ASSERT_NE (enable, nullptr);
    // An on/off switch has no quantity to show, so the list must be empty.
    EXPECT_EQ (unitsOf (enable), std::vector<std::string> {});

    // The audio ports carry no unit either.
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_EQ (unitsOf (lilv_plugin_get_port_by_index (plugin, index)), std::vector<std::string> {}) << index;
}
