// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WatchedAudioThread.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nightwell::test
{
/** Audio as one vector of samples per channel. */
using Channels = std::vector<std::vector<float>>;

/** A small LV2 host on lilv, as generic hosts are built: it finds plug-ins in
    the folders it is given, maps URIs, and offers the URID map and unmap, the
    block-length options and bounded block lengths. Main thread only. */
class Lv2TestHost
{
public:
    /** A world that reads bundles from the given folders (an LV2_PATH). */
    explicit Lv2TestHost (const std::string& lv2Path);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    /** The plug-in with this URI, or null. */
    const LilvPlugin* findPlugin (const std::string& uri) const;

    LilvWorld* getWorld() const noexcept { return world; }
    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* getMap() noexcept { return &mapFeature; }
    LV2_URID_Unmap* getUnmap() noexcept { return &unmapFeature; }

    /** The features an instance is created with, announcing blockLength as
        both the nominal and the longest block. */
    const LV2_Feature* const* features (int blockLength);

private:
    LilvWorld* world = nullptr;
    std::map<std::string, LV2_URID> urids;
    std::vector<std::string> uris;
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

    int32_t announcedBlockLength = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> featureList;
};

/** One instance of a plug-in with plain control and audio ports, as a host
    runs it: control values in host memory, audio in blocks. */
class Lv2TestInstance
{
public:
    /** Null instance() when the plug-in refuses to instantiate. */
    Lv2TestInstance (Lv2TestHost& host, const LilvPlugin* plugin, double sampleRate, int blockLength);
    ~Lv2TestInstance();

    Lv2TestInstance (const Lv2TestInstance&) = delete;
    Lv2TestInstance& operator= (const Lv2TestInstance&) = delete;

    LilvInstance* instance() const noexcept { return lilvInstance; }

    /** Writes a control port's value, as a host does between blocks. */
    void setControl (const std::string& symbol, float value);
    float getControl (const std::string& symbol) const;

    /** Activates the plug-in, runs input through it in blocks of blockLength
        (the last one shorter), deactivates it and returns the output. With
        inPlace, each block's input and output share buffers. Between blocks,
        beforeBlock (when given) may change controls; it receives the block's
        first sample index. */
    Channels render (const Channels& input, bool inPlace = false,
                     const std::function<void (size_t)>& beforeBlock = {});

    /** As render, but in one activation the input runs through again and
        again, until afterBlock (called after each block has run, on the
        rendering thread) returns false. For a render that must last as long
        as something another thread does. */
    void renderWhile (const Channels& input, const std::function<void (size_t)>& beforeBlock,
                      const std::function<bool()>& afterBlock);

    /** Heap allocations (through operator new) that the plug-in made on the
        rendering thread during the last render: in its activate, and in all
        its runs together. */
    struct Allocations
    {
        long inActivate = 0;
        long inRun = 0;
    };

    Allocations allocationsInLastRender() const noexcept { return lastRenderAllocations; }

    /** From now on, every run is measured on the given thread, which is the
        one that renders (see WatchedAudioThread). */
    void measureRunsOn (WatchedAudioThread& audioThread) noexcept { watchedRuns = &audioThread; }

    /** A snapshot of the instance made by lilv (port values and the plug-in's
        own state), as Turtle text. */
    std::string saveState();

    /** Restores a snapshot made by saveState: the plug-in's own state and the
        port values. False when lilv cannot read the text. */
    bool restoreState (const std::string& turtle);

    /** One value the plug-in stored through its state interface. */
    struct StoredValue
    {
        LV2_URID key = 0, type = 0;
        uint32_t flags = 0;
        std::vector<char> data;
    };

    /** Calls the plug-in's state interface directly and returns what it stored. */
    std::vector<StoredValue> saveOwnState();

    /** Offers the given values to the plug-in's restore, as a host's store
        would retrieve them; returns the plug-in's answer. */
    LV2_State_Status restoreOwnState (const std::vector<StoredValue>& values);

private:
    const LV2_State_Interface* stateInterface() const;
    Channels renderBlocks (const Channels& input, bool inPlace, const std::function<void (size_t)>& beforeBlock,
                           const std::function<bool()>& afterBlock);

    Lv2TestHost& host;
    const LilvPlugin* plugin;
    int blockLength;
    LilvInstance* lilvInstance = nullptr;
    std::map<std::string, uint32_t> controlPorts; // symbol to index
    std::vector<float> controlValues;             // by port index
    std::vector<uint32_t> audioInputs, audioOutputs;
    Allocations lastRenderAllocations;
    WatchedAudioThread* watchedRuns = nullptr;
};
} // namespace nightwell::test
