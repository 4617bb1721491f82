// The small engine reads the editor panels and the status bar poll.

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

class EditorQueries : public enginetest::OneEngineTest {
protected:
    void TearDown() override
    {
        for (BProgram* p : made)
            p->reset();
        OneEngineTest::TearDown();
    }
    BProgram& instrument(int32_t address)
    {
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        made.push_back(p);
        return *p;
    }
    BZone& addZone(BProgram& p, int32_t group, int16_t lowKey, int16_t highKey, int16_t lowVel = 1,
                   int16_t highVel = 127)
    {
        const int32_t index = p.addZone(group, nullptr);
        EXPECT_GE(index, 0);
        BZone& z = *p.zone(index);
        z.lowKey = lowKey;
        z.highKey = highKey;
        z.lowVelocity = lowVel;
        z.highVelocity = highVel;
        return z;
    }
    std::vector<BProgram*> made;
};

TEST_F(EditorQueries, StatusMessageIsTakenOncePerChange)
{
    char text[256] = "untouched";
    EXPECT_FALSE(engine->takeStatusMessage(text, sizeof text));
    EXPECT_STREQ(text, "untouched");

    engine->setStatusMessage("Sample not found");
    ASSERT_TRUE(engine->takeStatusMessage(text, sizeof text));
    EXPECT_STREQ(text, "Sample not found");
    EXPECT_FALSE(engine->takeStatusMessage(text, sizeof text));

    engine->setStatusMessage("Sample not found");
    char small[7];
    ASSERT_TRUE(engine->takeStatusMessage(small, sizeof small));
    EXPECT_STREQ(small, "Sample");
}

TEST_F(EditorQueries, ZoneLookupsFollowZoneOrder)
{
    BProgram& p = instrument(0);
    for (int32_t g = 0; g < 3; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    addZone(p, 2, 60, 72);           // zone 0
    addZone(p, 1, 48, 64);           // zone 1 overlaps zone 0
    addZone(p, 0, 0, 127, 1, 20);    // zone 2: soft notes only
    addZone(p, 2, 30, 40);           // zone 3

    EXPECT_EQ(engine->groupAtKey(0, 62, 100), 2); // first in zone order
    EXPECT_EQ(engine->groupAtKey(0, 50, 100), 1);
    EXPECT_EQ(engine->groupAtKey(0, 10, 10), 0);
    EXPECT_EQ(engine->groupAtKey(0, 10, 100), -1);
    EXPECT_EQ(engine->groupAtKey(128, 62, 100), -1); // no instrument

    p.zone(1)->uniqueID = 5000;
    p.zone(3)->uniqueID = 5000;
    EXPECT_EQ(engine->zoneIndexById(0, 5000), 1);
    EXPECT_EQ(engine->zoneIndexById(0, 4999), -1);

    std::vector<int32_t> zones = {99};
    EXPECT_TRUE(engine->listGroupZones(0, 2, zones));
    EXPECT_EQ(zones, (std::vector<int32_t>{99, 0, 3}));
    EXPECT_FALSE(engine->listGroupZones(0, 5, zones));
    EXPECT_FALSE(engine->listGroupZones(-1, 2, zones));

    int32_t num = 0, denom = 0;
    p.zone(1)->measureNum = 7;
    p.zone(1)->measureDenom = 8;
    EXPECT_EQ(engine->zoneMeasure(0, 1, num, denom), 0);
    EXPECT_EQ(num, 7);
    EXPECT_EQ(denom, 8);
    EXPECT_EQ(engine->zoneMeasure(0, 9, num, denom), -1);

    float bpm = 5.0f;
    EXPECT_EQ(engine->zoneTempo(0, 0, bpm), -1); // no sample: no tempo
    EXPECT_EQ(bpm, 0.0f);
    EXPECT_EQ(engine->zoneTempo(0, 9, bpm), -1);
}

TEST_F(EditorQueries, MapValuesReadBackWhatTheSetterStored)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    addZone(p, 0, 0, 127);
    const struct {
        int32_t kind, value;
    } cases[] = {
        {kMapLowKey, 36},        {kMapHighKey, 72},       {kMapLowVelocity, 10},
        {kMapHighVelocity, 100}, {kMapRootKey, 60},       {kMapLowKeyFade, 4},
        {kMapHighKeyFade, 6},    {kMapLowVelocityFade, 5}, {kMapHighVelocityFade, 7},
        {kMapVolume, std::bit_cast<int32_t>(0.5f)},       {kMapPan, std::bit_cast<int32_t>(-0.25f)},
        {kMapTune, std::bit_cast<int32_t>(1.5f)},
    };
    for (const auto& c : cases) {
        engine->setZoneMapValue(0, 0, c.kind, c.value, false);
        EXPECT_EQ(engine->zoneMapValue(0, 0, c.kind), c.value) << "kind " << c.kind;
    }
    EXPECT_EQ(engine->zoneMapValue(0, 0, 13), 0);
    EXPECT_EQ(engine->zoneMapValue(0, 1, kMapLowKey), 0);

    int32_t bars = 9, beats = 9, thousandths = 9;
    EXPECT_EQ(engine->zoneBeatLength(0, 0, bars, beats, thousandths), 0);
    EXPECT_EQ(bars + beats + thousandths, 0) << "no sample: no length";
    EXPECT_EQ(engine->zoneBeatLength(0, 1, bars, beats, thousandths), -1);
}

TEST_F(EditorQueries, PurgedZonesCountOnlyInSelectedGroups)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 1);
    addZone(p, 0, 0, 60);
    addZone(p, 1, 61, 127).purged = true;

    EXPECT_FALSE(engine->groupHasPurgedZones(0, 0));
    EXPECT_TRUE(engine->groupHasPurgedZones(0, 1));
    EXPECT_TRUE(engine->groupHasPurgedZones(0, -1));
    p.group(1)->selectedForEdit = false;
    EXPECT_FALSE(engine->groupHasPurgedZones(0, 1));
    EXPECT_FALSE(engine->groupHasPurgedZones(0, -1));
    EXPECT_FALSE(engine->groupHasPurgedZones(128, -1));
}

TEST_F(EditorQueries, SlotStepsWrapToTheNextLoadedSlotAndShowItsPage)
{
    EXPECT_EQ(engine->slotBankProgram(63), 0);
    EXPECT_EQ(engine->selectNextLoadedSlot(1), 0); // an empty rack: slot 0
    EXPECT_EQ(engine->currentRackPage(), 0);

    instrument(63 * 128);
    EXPECT_EQ(engine->slotBankProgram(63), -1);
    EXPECT_EQ(engine->selectNextLoadedSlot(-1), 63);
    EXPECT_EQ(engine->currentRackPage(), 3);

    instrument(17 * 128);
    const std::pair<int32_t, int32_t> steps[] = {{1, 17}, {0, 17}, {1, 63}, {-1, 17}, {-1, 63}};
    for (auto [direction, slot] : steps) {
        EXPECT_EQ(engine->selectNextLoadedSlot(direction), slot) << "direction " << direction;
        EXPECT_EQ(engine->currentRackSlot(), slot);
        EXPECT_EQ(engine->currentRackPage(), slot / 16);
    }
}

TEST_F(EditorQueries, MutingASlotSilencesItUnlessSoloed)
{
    instrument(3 * 128);
    instrument(4 * 128);
    engine->mixerChanged.store(false);
    engine->setSlotMute(3, true);
    EXPECT_TRUE(engine->rack().effectiveMute[3]);
    EXPECT_FALSE(engine->rack().effectiveMute[4]);
    EXPECT_TRUE(engine->mixerChanged.load());

    engine->setSlotSolo(3, true);
    EXPECT_FALSE(engine->rack().effectiveMute[3]) << "a soloed slot plays even when muted";
    EXPECT_TRUE(engine->rack().effectiveMute[4]);
    engine->setSlotSolo(3, false);
    engine->setSlotMute(3, false);
    EXPECT_FALSE(engine->rack().effectiveMute[3]);
    engine->setSlotMute(64, true); // outside the rack: nothing
}

TEST_F(EditorQueries, SampleKindsOfAGroup)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 1);
    BZone& wave = addZone(p, 0, 0, 60);
    BZone& other = addZone(p, 1, 61, 127);
    BSamplePoolItem* waveSample = BSamplePoolItem::create(BPath("/tmp/a.wav"));
    BSamplePoolItem* aiffSample = BSamplePoolItem::create(BPath("/tmp/b.aif"));
    BSamplePoolItem* rexSample = BSamplePoolItem::create(BPath("/tmp/c.rx2"));
    ASSERT_TRUE(waveSample && aiffSample && rexSample);
    waveSample->fileKind = BSample::kKindWav;
    wave.sample = waveSample;

    const struct {
        BSamplePoolItem* sample;
        int32_t kind;
        bool nonEditable, unstreamable;
    } cases[] = {
        {aiffSample, BSample::kKindAiff, false, false},
        {rexSample, BSample::kKindRex, false, true},
        {rexSample, BSample::kPooledFileKind, true, true},
        {rexSample, 19, true, true},
        {rexSample, 20, false, true},
    };
    for (const auto& c : cases) {
        c.sample->fileKind = c.kind;
        other.sample = c.sample;
        EXPECT_EQ(engine->groupHasNonEditableSamples(0, 1), c.nonEditable) << "kind " << c.kind;
        EXPECT_EQ(engine->groupHasUnstreamableSamples(0, 1), c.unstreamable) << "kind " << c.kind;
        EXPECT_FALSE(engine->groupHasNonEditableSamples(0, 0));
        EXPECT_FALSE(engine->groupHasUnstreamableSamples(0, 0));
    }
    EXPECT_FALSE(engine->groupHasUnstreamableSamples(128, 1));
    wave.sample = nullptr;
    other.sample = nullptr;
    for (BSamplePoolItem* s : {waveSample, aiffSample, rexSample})
        BSamplePoolItem::destroy(s);
}

} // namespace
