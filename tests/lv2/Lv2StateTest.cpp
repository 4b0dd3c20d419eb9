// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and restoring the LV2 plug-in through lilv's state snapshots (port
// values and the plug-in's own state document) and through the plug-in's
// state interface directly, with documents a host might hand back broken.

#include "Lv2TestSupport.h"

#include <lv2/atom/atom.h>

#include <atomic>
#include <thread>

using namespace nightwell::test;

namespace
{
const Settings changedSettings {
    { "Mix", 80.0f },
    { "DelayMix", 40.0f },
    { "OutputGain", -6.0f },
    { "Delay", 210.5f },
    { "Feedback", 70.0f },
    { "Threshold", 55.25f },
    { "Depth", 33.0f },
};

struct Lv2State : public ::testing::Test
{
    static constexpr int sampleRate = 44100;
    static constexpr int blockLength = 384;

    Lv2TestHost host { lv2Path() };
    const LilvPlugin* plugin = host.findPlugin (pluginUri);
    const Channels input = makeTestSignal (sampleRate, sampleRate);

    std::unique_ptr<Lv2TestInstance> makeInstance()
    {
        auto instance = std::make_unique<Lv2TestInstance> (host, plugin, sampleRate, blockLength);
        EXPECT_NE (instance->instance(), nullptr);
        return instance;
    }

    /** An instance whose ports hold changedSettings and which has run once,
        so that the values have reached its processor. */
    std::unique_ptr<Lv2TestInstance> makeChangedInstance()
    {
        auto instance = makeInstance();
        for (const auto& [id, value] : changedSettings)
            instance->setControl (id, value);
        instance->render (input);
        return instance;
    }

    /** The one value the plug-in stores: its state document, as a chunk. */
    Lv2TestInstance::StoredValue ownDocument (Lv2TestInstance& instance)
    {
        const auto stored = instance.saveOwnState();
        EXPECT_EQ (stored.size(), 1u);
        if (stored.empty())
            return {};
        EXPECT_STREQ (host.unmap (stored[0].key), (pluginUri + "#state").c_str());
        EXPECT_EQ (stored[0].type, host.map (LV2_ATOM__Chunk));
        return stored[0];
    }
};

std::string documentText (const Lv2TestInstance::StoredValue& value)
{
    return std::string (value.data.begin(), value.data.end());
}
} // namespace

TEST_F (Lv2State, ASnapshotRestoresIntoANewInstanceThatSoundsTheSame)
{
    ASSERT_NE (plugin, nullptr);
    auto original = makeChangedInstance();

    // The processor's document holds the values, and lilv's snapshot holds both.
    const auto document = documentText (ownDocument (*original));
    EXPECT_NE (document.find ("<Nw01"), std::string::npos);
    EXPECT_NE (document.find ("id=\"Delay\" value=\"210.5\""), std::string::npos) << document;
    const auto snapshot = original->saveState();
    ASSERT_FALSE (snapshot.empty());

    auto restored = makeInstance();
    ASSERT_TRUE (restored->restoreState (snapshot));
    for (const auto& [id, value] : changedSettings)
        EXPECT_EQ (restored->getControl (id), value) << id;
    EXPECT_EQ (documentText (ownDocument (*restored)), document);

    const auto expected = renderWithNightwellRender (input, sampleRate, changedSettings, blockLength);
    ASSERT_FALSE (expected.empty());
    EXPECT_TRUE (sameSamples (restored->render (input), expected));
}

TEST_F (Lv2State, TheDocumentAloneRestoresTheParameters)
{
    // A host that keeps port values itself still hands the document back; a
    // fresh instance then saves what the original saved.
    ASSERT_NE (plugin, nullptr);
    auto original = makeChangedInstance();
    const auto saved = ownDocument (*original);

    auto restored = makeInstance();
    EXPECT_EQ (restored->restoreOwnState ({ saved }), LV2_STATE_SUCCESS);
    EXPECT_EQ (documentText (ownDocument (*restored)), documentText (saved));
}

TEST_F (Lv2State, ABrokenOrForeignValueIsRefusedAndChangesNothing)
{
    ASSERT_NE (plugin, nullptr);
    auto instance = makeChangedInstance();
    const auto before = ownDocument (*instance);
    ASSERT_FALSE (before.data.empty());

    const auto key = before.key;
    const auto chunk = host.map (LV2_ATOM__Chunk);
    const auto withType = [&] (LV2_URID type, std::vector<char> data) {
        return Lv2TestInstance::StoredValue { key, type, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, std::move (data) };
    };

    // Another plug-in's document, with this one's wrapper.
    auto foreign = before.data;
    const std::string root = "<Nw01";
    const auto rootAt = std::search (foreign.begin(), foreign.end(), root.begin(), root.end());
    ASSERT_NE (rootAt, foreign.end());
    *(rootAt + 3) = 'x';

    const struct
    {
        const char* name;
        std::vector<Lv2TestInstance::StoredValue> values;
        LV2_State_Status expected;
    } cases[] = {
        { "text instead of a chunk", { withType (host.map (LV2_ATOM__String), before.data) }, LV2_STATE_ERR_BAD_TYPE },
        { "empty chunk", { withType (chunk, {}) }, LV2_STATE_ERR_UNKNOWN },
        { "eight bytes", { withType (chunk, std::vector<char> (before.data.begin(), before.data.begin() + 8)) }, LV2_STATE_ERR_UNKNOWN },
        { "no wrapper", { withType (chunk, std::vector<char> (before.data.begin() + 8, before.data.end())) }, LV2_STATE_ERR_UNKNOWN },
        { "another root element", { withType (chunk, foreign) }, LV2_STATE_ERR_UNKNOWN },
        { "nothing stored for the plug-in", {}, LV2_STATE_SUCCESS },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (instance->restoreOwnState (c.values), c.expected);
        EXPECT_EQ (documentText (ownDocument (*instance)), documentText (before));
    }
}

TEST_F (Lv2State, SavingWhileTheAudioRunsIsSafe)
{
    // LV2 lets a host save while the plug-in runs. The audio thread moves a
    // parameter every block while another thread saves; under the thread
    // sanitizer this shows any race, and every save must be whole. The saves
    // start once the first block has run, and the audio runs on until the
    // last save is done, so every save overlaps the running audio.
    ASSERT_NE (plugin, nullptr);
    auto instance = makeInstance();
    constexpr int saves = 20;
    std::atomic<bool> firstBlockRun { false }, savesDone { false };
    std::vector<std::string> documents;

    std::thread saver ([&] {
        while (! firstBlockRun.load())
            std::this_thread::yield();

        for (int i = 0; i < saves; ++i)
            for (const auto& value : instance->saveOwnState())
                documents.push_back (std::string (value.data.begin(), value.data.end()));

        savesDone.store (true);
    });

    int block = 0;
    instance->renderWhile (
        input,
        [&] (size_t) { instance->setControl ("Delay", 10.0f + static_cast<float> (block++ % 400)); },
        [&] {
            firstBlockRun.store (true);
            return ! savesDone.load();
        });
    saver.join();

    // One document per save, each of them complete.
    ASSERT_EQ (documents.size(), static_cast<size_t> (saves));
    for (const auto& document : documents)
        ASSERT_NE (document.find ("</Nw01>"), std::string::npos) << document;
}
