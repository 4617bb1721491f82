#pragma once
// The engine, the sample loader stand-in and the memory streams the program
// tree record tests share.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/samples/sample_pool.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace patchiotest {

// The sample loader as the records see it: every path gets a sample item of
// `frames` frames (per path, 1,000 by default) unless its load result is set
// otherwise; the test destroys the items after the engine.
class LoaderDouble final : public BSampleServices, public SER::TreeServices {
public:
    // Destroys every sample item it made or adopted. Before the global pools
    // go, after the zones that used them.
    void destroyAll()
    {
        for (BSamplePoolItem* item : items)
            BSamplePoolItem::destroy(item);
        items.clear();
    }

    int32_t loadZoneSample(BProgram&, BZone& zone, const BPath& path, const PlaybackState* stored,
                           bool background, bool keepZoneLoops = false) override
    {
        ++loads;
        lastBackground = background;
        lastKeptLoops = keepZoneLoops;
        lastHadStored = stored != nullptr;
        const std::string key = path.toText(false, BPath::kNativeStyle);
        if (auto it = results.find(key); it != results.end() && it->second != 0)
            return it->second;
        BSamplePoolItem* item = BSamplePoolItem::create(path);
        if (!item)
            return 4;
        items.push_back(item);
        const auto f = frames.find(key);
        item->playback.describe(2, 44100, 2, f == frames.end() ? 1000 : f->second, 0, 0, 60, 1.0f, 1, -1);
        zone.attachSample(item);
        return 0;
    }
    int32_t loadAudioData(BSample&) override { return 0; }
    // Stands in for the streaming's preload computation: records what a
    // zone's stored sample description asked for.
    struct PreloadCall {
        const BZone* zone;
        int32_t bits, channels, frames;
    };
    void computePreloadRegion(PlaybackState& state, int32_t bits, int32_t channels, int32_t frames) override
    {
        if (state.zone)
            preloads.push_back({state.zone, bits, channels, frames});
    }
    // Unloaded samples the records make themselves are the pool's; the
    // double takes them out of it and over, so nothing outlives the test.
    void adopt(BSample* sample)
    {
        auto* item = static_cast<BSamplePoolItem*>(sample);
        if (std::find(items.begin(), items.end(), item) != items.end())
            return;
        BSamplePool& pool = samplePool();
        {
            BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
            pool.remove(*item);
        }
        items.push_back(item);
    }

    std::map<std::string, int32_t> results;
    std::map<std::string, int32_t> frames;
    std::vector<BSamplePoolItem*> items;
    std::vector<PreloadCall> preloads;
    int32_t loads = 0;
    bool lastBackground = false;
    bool lastKeptLoops = false;
    bool lastHadStored = false;
};

// An engine of one processing thread with the loader double installed.
class TreeTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        samplePool().setServices(&loader);
        SER::setTreeServices(&loader);
    }
    void TearDown() override
    {
        adoptSamplesOf(engine->rack());
        engine.reset();
        loader.destroyAll();
        OneEngineTest::TearDown();
        SER::setTreeServices(nullptr);
        samplePool().setServices(nullptr);
    }

    // The loader double takes over the samples of every zone of the rack,
    // those the records made themselves for missing files too.
    void adoptSamplesOf(const BBank& rack)
    {
        for (int32_t address = 0; address <= BBank::kMaxAddress; ++address)
            if (BProgram* p = rack.program(address))
                for (int32_t z = 0; z < p->zoneCount(); ++z)
                    if (p->zone(z)->sample)
                        loader.adopt(p->zone(z)->sample);
    }

    // A program at `address` with `groups` groups.
    BProgram& makeProgram(int32_t address, int32_t groups = 1)
    {
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        for (int32_t g = 0; g < groups; ++g)
            EXPECT_EQ(p->addGroup(-1, nullptr, true), g);
        return *p;
    }
    // A zone of group 0 playing `path` through the loader double.
    BZone& addZoneWithSample(BProgram& p, const char* path, int32_t group = 0)
    {
        const int32_t index = p.addZone(group, nullptr);
        EXPECT_GE(index, 0);
        BZone& z = *p.zone(index);
        loader.loadZoneSample(p, z, BPath(path), nullptr, false);
        return z;
    }

    std::unique_ptr<SER::WriteContext> writeContext()
    {
        return std::make_unique<SER::WriteContext>(engine.get(), BPath(), 0, 0, 0);
    }
    // A read context over the tables a write registered, reading into
    // `address`.
    std::unique_ptr<SER::ReadContext> readContext(const SER::WriteContext& written, int32_t address = 0)
    {
        auto rc = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
        rc->table1 = written.table1;
        rc->table2 = written.table2;
        rc->timeStamps = written.timeStamps;
        rc->sampleValues = written.sampleValues;
        rc->fileStates.assign(written.table2.size(), SER::kFileUnchanged);
        rc->table3 = written.table3;
        rc->extraValues = written.extraValues;
        rc->currentAddress = address;
        rc->currentSlot = address / 128;
        return rc;
    }

    LoaderDouble loader;
};

} // namespace patchiotest
