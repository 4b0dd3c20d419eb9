// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads the compatibility class's JSON by the rules of the VST3 SDK's
// module-info parser, which hosts use on it: the document is an array of
// objects; each names its class in "New" (a non-empty string) and the older
// classes it replaces in "Old" (an array of strings with at least one entry);
// other keys are passed over. The document itself may use the JSON5 liberties
// the SDK accepts that matter here: trailing commas and single-quoted strings.
// Errors carry the SDK's own messages.

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace nightwell::test
{
struct CompatibilityEntry
{
    std::string newClass;
    std::vector<std::string> oldClasses;
};

struct CompatibilityList
{
    std::vector<CompatibilityEntry> entries;
    std::string error; // empty when the document is accepted
};

namespace compatibility_json
{
struct Value
{
    enum class Kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Kind kind = Kind::null;
    std::string text;               // a string's contents
    std::vector<Value> items;       // array items or object member values
    std::vector<std::string> names; // object member names, parallel to items
};

class Reader
{
public:
    explicit Reader (std::string_view source) : text (source) {}

    bool document (Value& value)
    {
        return parseValue (value) && (skipSpace(), position == text.size());
    }

private:
    void skipSpace()
    {
        while (position < text.size() && std::isspace (static_cast<unsigned char> (text[position])))
            ++position;
    }

    bool take (char c)
    {
        skipSpace();
        if (position < text.size() && text[position] == c)
        {
            ++position;
            return true;
        }
        return false;
    }

    bool parseString (std::string& out)
    {
        skipSpace();
        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            return false;

        const auto quote = text[position++];
        while (position < text.size() && text[position] != quote)
        {
            if (text[position] == '\\')
            {
                if (++position >= text.size())
                    return false;
                const auto escaped = text[position];
                out += escaped == 'n' ? '\n' : escaped == 't' ? '\t'
                                                              : escaped;
            }
            else
            {
                out += text[position];
            }
            ++position;
        }
        return position++ < text.size();
    }

    bool parseWord (std::string_view word)
    {
        if (text.substr (position, word.size()) != word)
            return false;
        position += word.size();
        return true;
    }

    // Array items or object members, separated by commas, a trailing comma allowed.
    template <typename ParseItem>
    bool parseList (char close, ParseItem&& parseItem)
    {
        if (take (close))
            return true;

        for (;;)
        {
            if (! parseItem())
                return false;
            if (take (close))
                return true;
            if (! take (','))
                return false;
            if (take (close))
                return true;
        }
    }

    bool parseValue (Value& value)
    {
        skipSpace();
        if (position >= text.size())
            return false;

        const auto c = text[position];

        if (c == '[')
        {
            ++position;
            value.kind = Value::Kind::array;
            return parseList (']', [&] { return parseValue (value.items.emplace_back()); });
        }

        if (c == '{')
        {
            ++position;
            value.kind = Value::Kind::object;
            return parseList ('}', [&] {
                return parseString (value.names.emplace_back()) && take (':') && parseValue (value.items.emplace_back());
            });
        }

        if (c == '"' || c == '\'')
        {
            value.kind = Value::Kind::string;
            return parseString (value.text);
        }

        if (c == '-' || std::isdigit (static_cast<unsigned char> (c)))
        {
            value.kind = Value::Kind::number;
            while (position < text.size() && (std::isalnum (static_cast<unsigned char> (text[position])) || text[position] == '.' || text[position] == '-' || text[position] == '+'))
                ++position;
            return true;
        }

        if (parseWord ("true") || parseWord ("false"))
        {
            value.kind = Value::Kind::boolean;
            return true;
        }

        return parseWord ("null");
    }

    std::string_view text;
    size_t position = 0;
};
} // namespace compatibility_json

inline CompatibilityList parseCompatibilityJson (std::string_view json)
{
    using compatibility_json::Value;

    CompatibilityList result;
    const auto fail = [&result] (const char* message) { result.entries.clear(); result.error = message; return result; };

    Value document;
    if (! compatibility_json::Reader (json).document (document))
        return fail ("JSON parse error");

    if (document.kind != Value::Kind::array)
        return fail ("Expect Array here");

    for (const auto& item : document.items)
    {
        if (item.kind != Value::Kind::object)
            return fail ("Expect Object here");

        CompatibilityEntry entry;
        for (size_t i = 0; i < item.items.size(); ++i)
        {
            const auto& member = item.items[i];

            if (item.names[i] == "New")
            {
                if (member.kind != Value::Kind::string)
                    return fail ("Expect a String here");
                entry.newClass = member.text;
            }
            else if (item.names[i] == "Old")
            {
                if (member.kind != Value::Kind::array)
                    return fail ("Expect Array here");
                for (const auto& old : member.items)
                {
                    if (old.kind != Value::Kind::string)
                        return fail ("Expect a String here");
                    entry.oldClasses.push_back (old.text);
                }
            }
        }

        if (entry.newClass.empty())
            return fail ("Expect New CID here");
        if (entry.oldClasses.empty())
            return fail ("Expect Old CID here");

        result.entries.push_back (std::move (entry));
    }

    return result;
}
} // namespace nightwell::test
