// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the built VST3 module the way a host does (see LoadedModule.h) and
// checks what the factory reports. The expected class identifiers are built
// here from their four words, independently of the plug-in's code.

#include "LoadedModule.h"

#include "CompatibilityJson.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>

#if NIGHTWELL_SDK_MODULEINFO_PARSER
 #include <public.sdk/source/vst/moduleinfo/moduleinfoparser.h>
 #include <sstream>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

// The compatibility interface, as the VST3 SDK defines it. It stays outside the
// anonymous namespace: implemented only in the module, an internal-linkage
// declaration would let the compiler assume no implementation exists at all.
namespace nightwell::test
{
// The call goes through the virtual table of an object built inside the module, so the declaration
// must match the module's layout: the methods of FUnknown first, then this one. Adding or
// reordering virtual methods here would make the test call the wrong slot.
class IPluginCompatibility : public FUnknown
{
public:
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;
};
} // namespace nightwell::test

namespace
{
using nightwell::test::IPluginCompatibility;
using nightwell::test::LoadedModule;

using Bytes = std::vector<unsigned char>;

// Starts at the highest of the numBytes low bytes and shifts down by 8; the cast keeps the lowest
// byte of each shifted word. 0xABCDEF01 with four bytes gives AB CD EF 01.
void appendBigEndian (Bytes& bytes, uint32_t word, int numBytes = 4)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
        bytes.push_back (static_cast<unsigned char> (word >> shift));
}

#if defined(_WIN32)
// The same bytes from the lowest up: 0x9182 with numBytes 2 gives 82 91.
void appendLittleEndian (Bytes& bytes, uint32_t word, int numBytes = 4)
{
    for (int shift = 0; shift < 8 * numBytes; shift += 8)
        bytes.push_back (static_cast<unsigned char> (word >> shift));
}
#endif

// On Linux the SDK stores the four words big-endian, one after the other. On
// Windows it uses the COM-compatible order of a GUID: the first word
// little-endian, the second as two little-endian 16-bit halves (high half
// first), the third and fourth big-endian.
Bytes classId (uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    Bytes bytes;
#if defined(_WIN32)
    // For componentId the first eight bytes become 01 EF CD AB, 82 91, EB FA. The second word is
    // split before it is swapped; swapping it whole would give EB FA 82 91 instead.
    appendLittleEndian (bytes, w1);
    appendLittleEndian (bytes, w2 >> 16, 2);
    appendLittleEndian (bytes, w2 & 0xFFFF, 2);
    appendBigEndian (bytes, w3);
    appendBigEndian (bytes, w4);
#else
    // For componentId the first eight bytes are AB CD EF 01 91 82 FA EB, the same order in which
    // the words are written.
    for (auto word : { w1, w2, w3, w4 })
        appendBigEndian (bytes, word);
#endif
    return bytes;
}

// Packs four ASCII characters into one word, first character highest: 'K', 'm', 'o', 'r' are 4B 6D
// 6F 72, so the word is 0x4B6D6F72. Written big-endian by classId, the characters keep their
// reading order.
constexpr uint32_t kmor = ('K' << 24) | ('m' << 16) | ('o' << 8) | 'r';
constexpr uint32_t nw01 = ('N' << 24) | ('w' << 16) | ('0' << 8) | '1';

// The three class identifiers share their first, third and fourth words and differ in the second
// alone, so a mix-up between classes shows in the second group of eight hex digits on Linux.
const Bytes componentId = classId (0xABCDEF01, 0x9182FAEB, kmor, nw01);
const Bytes controllerId = classId (0xABCDEF01, 0x1234ABCD, kmor, nw01);
const Bytes compatibilityId = classId (0xABCDEF01, 0xC0DEF00D, kmor, nw01);
// Interface identifiers go through classId as well, because they follow the same
// platform-dependent byte order as class identifiers.
const Bytes factory2Iid = classId (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
const Bytes factory3Iid = classId (0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
const Bytes compatibilityIid = classId (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);

// The array parameter is really a pointer, so the length comes from the type TUID, not from id;
// sizeof (id) would give the size of a pointer.
Bytes toBytes (const TUID id) { return Bytes (id, id + sizeof (TUID)); }

/** The class information's UTF-16 text, read as ASCII. */
std::string ascii (const char16* text)
{
    std::string result;
    // Reads up to the terminating zero. A character outside ASCII turns into '?', so it makes the
    // comparison with the expected text fail instead of being cut down to a matching byte.
    for (; *text != 0; ++text)
        result += *text < 128 ? static_cast<char> (*text) : '?';
    return result;
}

// Identifiers are compared as text so that a failed expectation prints readable digits. The high
// half of each byte comes first: 0xAB gives "AB".
std::string hex (const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto b : bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

/** A growing in-memory stream for the JSON the compatibility class writes. */
class MemoryStream final : public IBStream
{
public:
    std::string data;

    // Reading and seeking are refused; the test looks at data directly once the writer is done.
    tresult PLUGIN_API read (void*, int32, int32*) override { return kNotImplemented; }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // With no seeking, each write lands at the end, so several partial writes join into one
        // document. The count pointer is optional and is filled in only when given.
        data.append (static_cast<const char*> (buffer), static_cast<size_t> (numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64, int32, int64*) override { return kNotImplemented; }
    // The position equals the size, since writing happens only at the end.
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = static_cast<int64> (data.size());
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The stream lives on the test's stack, so the count is a constant and release deletes
    // nothing. The stream must therefore outlive any use the module makes of it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// One row of the expected class table. The id is a reference to one of the identifier constants
// above, which outlive the table.
struct ExpectedClass
{
    const char* category;
    const Bytes& id;
    const char* subCategories;
};
} // namespace

TEST (ModuleFactory, EntryPointsAreExportedByNameAndSucceed)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << module.error;

#if defined(_WIN32)
    const char* const names[] = { "GetPluginFactory", "InitDll", "ExitDll" };
#else
    const char* const names[] = { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
#endif

    for (const auto* name : names)
        EXPECT_NE (module.symbol (name), nullptr) << name;

    EXPECT_TRUE (module.entered);
    // Calling exit here checks the module's answer; LoadedModule remembers the call, so its
    // destructor closes the library without running the exit function again.
    EXPECT_TRUE (module.exit());
}

TEST (ModuleFactory, ReportsIdentityAndThreeClasses)
{
    // Declared first and so destroyed last: the module's code must still be loaded when the
    // factory pointers below are used and released.
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.getFactory, nullptr);

    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Kestrelmoor");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, 16);

    // The extended factory interfaces are requested by identifier, as a host does. Each successful
    // query adds a reference, which is given back at the end of the test.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (reinterpret_cast<const char*> (factory2Iid.data()), reinterpret_cast<void**> (&factory2)), kResultOk);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (reinterpret_cast<const char*> (factory3Iid.data()), reinterpret_cast<void**> (&factory3)), kResultOk);

    // The order is part of the check: row n is compared with the class the factory reports at
    // index n.
    const ExpectedClass expected[] = {
        { "Audio Module Class", componentId, "Fx" },
        { "Component Controller Class", controllerId, "Fx" },
        { "Plugin Compatibility Class", compatibilityId, "" },
    };

    // Stops the test on a different count, because the loop below relies on exactly three classes.
    ASSERT_EQ (factory->countClasses(), 3);

    for (int32 index = 0; index < 3; ++index)
    {
        // Adds the category to any failure message in this pass, since the same expectations run
        // for each class.
        SCOPED_TRACE (expected[index].category);

        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_STREQ (info.category, expected[index].category);
        EXPECT_STREQ (info.name, "Nightwell_v0-1-1");
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (hex (toBytes (info.cid)), hex (expected[index].id));

        // The same class is asked for again through the newer interface; the shared fields must
        // agree with the first answer, and the version, vendor and subcategory fields come on top.
        PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_STREQ (info2.category, expected[index].category);
        EXPECT_STREQ (info2.name, "Nightwell_v0-1-1");
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected[index].subCategories);
        EXPECT_STREQ (info2.vendor, "Kestrelmoor");
        EXPECT_STREQ (info2.version, "0.1.1");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (hex (toBytes (info2.cid)), hex (expected[index].id));

        // In the Unicode variant name, vendor and versions are UTF-16 and pass through ascii,
        // while the category and subcategories remain plain char text and are compared directly.
        PClassInfoW infoW;
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_STREQ (infoW.category, expected[index].category);
        EXPECT_EQ (ascii (infoW.name), "Nightwell_v0-1-1");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected[index].subCategories);
        EXPECT_EQ (ascii (infoW.vendor), "Kestrelmoor");
        EXPECT_EQ (ascii (infoW.version), "0.1.1");
        EXPECT_EQ (ascii (infoW.sdkVersion), "VST 3.7.12");
        EXPECT_EQ (hex (toBytes (infoW.cid)), hex (expected[index].id));
    }

    // With three classes the valid indices are 0 to 2, so 3 is the first one past the end and -1
    // lies just below the start. Both must be refused.
    PClassInfo beyond;
    EXPECT_NE (factory->getClassInfo (3, &beyond), kResultOk);
    EXPECT_NE (factory->getClassInfo (-1, &beyond), kResultOk);

    factory3->release();
    factory2->release();
    factory->release();
}

namespace
{
// A document and the verdict expected on it. For a refusal the error is compared exactly with the
// test's own reader, and entries is 0 because that reader drops what it had collected.
struct JsonCase
{
    const char* what;
    const char* json;
    const char* error; // empty when accepted
    size_t entries;
};

// The rows cover acceptance first, then each refusal in turn. An empty list is valid and gives no
// entries, whereas an empty text is not a JSON value at all and fails in the reader. In the row
// with two older classes, entries is 1 because it counts the objects, not the names under "Old".
const JsonCase jsonCases[] = {
    { "no entries", "[]", "", 0 },
    { "one older class", R"([{"New": "ABCDEF019182FAEB4B6D6F724E773031", "Old": ["0123456789ABCDEF0123456789ABCDEF"]}])", "", 1 },
    { "two older classes, JSON5 commas and quotes", "[ {'New': 'A', 'Old': ['B', 'C',], }, ]", "", 1 },
    { "unknown keys passed over", R"([{"New": "A", "Old": ["B"], "Note": 1}])", "", 1 },
    { "empty Old list", R"([{"New": "ABCDEF019182FAEB4B6D6F724E773031", "Old": []}])", "Expect Old CID here", 0 },
    { "no Old list", R"([{"New": "A"}])", "Expect Old CID here", 0 },
    { "no New class", R"([{"Old": ["B"]}])", "Expect New CID here", 0 },
    { "empty New class", R"([{"New": "", "Old": ["B"]}])", "Expect New CID here", 0 },
    { "New not a string", R"([{"New": 1, "Old": ["B"]}])", "Expect a String here", 0 },
    { "Old not an array", R"([{"New": "A", "Old": "B"}])", "Expect Array here", 0 },
    { "Old entry not a string", R"([{"New": "A", "Old": [null]}])", "Expect a String here", 0 },
    { "an object, not an array", R"({"New": "A", "Old": ["B"]})", "Expect Array here", 0 },
    { "an entry that is not an object", R"(["A"])", "Expect Object here", 0 },
    { "unterminated", R"([{"New": "A")", "JSON parse error", 0 },
    { "nothing", "", "JSON parse error", 0 },
};
} // namespace

TEST (CompatibilityJson, AcceptsAndRefusesWhatTheSdkParserDoes)
{
    for (const auto& c : jsonCases)
    {
        SCOPED_TRACE (c.what);
        const auto parsed = nightwell::test::parseCompatibilityJson (c.json);
        EXPECT_EQ (parsed.error, c.error);
        EXPECT_EQ (parsed.entries.size(), c.entries);

#if NIGHTWELL_SDK_MODULEINFO_PARSER
        // The SDK's own parser, where the framework's SDK copy carries it.
        std::ostringstream errors;
        // Runs the same text through the SDK's parser, which keeps the test's own reader from
        // drifting away from it: both must accept or refuse the same documents.
        const auto sdk = Steinberg::ModuleInfoLib::parseCompatibilityJson (c.json, &errors);
        EXPECT_EQ (sdk.has_value(), parsed.error.empty()) << errors.str();
        if (sdk.has_value())
        {
            EXPECT_EQ (sdk->size(), c.entries);
        }
        else if (parsed.error != "JSON parse error")
        {
            // rfind with start 0 can match only at the beginning, so this asks whether the SDK's
            // message starts with the expected one and allows more text after it. For JSON syntax
            // errors the wording is not compared, just the refusal.
            EXPECT_EQ (errors.str().rfind (parsed.error, 0), 0u) << errors.str();
        }
#endif
    }
}

TEST (ModuleFactory, CompatibilityClassDeclaresNoOlderClasses)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    void* object = nullptr;
    // The first identifier picks the class, the second the interface wanted from it. The pointer
    // returned is of that interface, which is what makes the static_cast from void* below valid.
    ASSERT_EQ (factory->createInstance (reinterpret_cast<const char*> (compatibilityId.data()),
                                        reinterpret_cast<const char*> (compatibilityIid.data()), &object),
               kResultOk);
    ASSERT_NE (object, nullptr);

    auto* compatibility = static_cast<IPluginCompatibility*> (object);
    MemoryStream stream;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), kResultTrue);

    // Hosts read the answer with the SDK's parser: it must be accepted, and it
    // names no class that this plug-in would replace.
    const auto parsed = nightwell::test::parseCompatibilityJson (stream.data);
    EXPECT_EQ (parsed.error, "") << stream.data;
    EXPECT_TRUE (parsed.entries.empty()) << stream.data;

#if NIGHTWELL_SDK_MODULEINFO_PARSER
    std::ostringstream errors;
    const auto sdk = Steinberg::ModuleInfoLib::parseCompatibilityJson (stream.data, &errors);
    ASSERT_TRUE (sdk.has_value()) << stream.data << ": " << errors.str();
    EXPECT_TRUE (sdk->empty());
#endif

    // A missing stream must be answered with an error code, not with a crash.
    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), kInvalidArgument);

    // Asking the class for an interface it does not have fails cleanly.
    void* none = nullptr;
    // Here the class exists but the interface requested is that of a factory. The pointer starts
    // out null and must still be null after the refusal.
    EXPECT_EQ (factory->createInstance (reinterpret_cast<const char*> (compatibilityId.data()),
                                        reinterpret_cast<const char*> (factory2Iid.data()), &none),
               kNoInterface);
    EXPECT_EQ (none, nullptr);

    compatibility->release();
    factory->release();
}

TEST (ModuleFactory, RepeatedFactoryRequestsShareOneFactory)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << module.error;

    // Both calls must return the same pointer, yet each hands out a reference of its own, so there
    // are two releases. The class count is read while both references are held.
    auto* first = module.getFactory();
    auto* second = module.getFactory();
    EXPECT_EQ (first, second);
    EXPECT_EQ (first->countClasses(), 3);
    second->release();
    first->release();

    // Once every reference is gone, a new request builds a working factory again.
    auto* again = module.getFactory();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->countClasses(), 3);
    again->release();
}
