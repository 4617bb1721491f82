// A multi whose output section and rack slots were changed from their
// defaults (a surround strip fed by an instrument, an inverter in a strip's
// insert slot, strip names and levels, the slot's MIDI channel, mute and aux
// sends), saved and loaded into a fresh rack, comes back as it was.

#include "engine/model/group.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <gtest/gtest.h>

namespace {

using containertest::pathOf;
using MultiSettingsKeptTest = containertest::SaveLoadTreeTest;

TEST_F(MultiSettingsKeptTest, OutputStripsAndSlotSettingsComeBackFromTheSavedMulti)
{
    BBank& rack = engine->rack();
    BOutputConfiguration& outputs = rack.outputs;
    outputs.resetPartitions();
    outputs.strips[0].numChannels = 2;
    outputs.strips[0].setName("front");
    outputs.strips[1].numChannels = 6;
    outputs.strips[1].setName("surr. 5.1");
    outputs.strips[1].volume = 0.5f;
    BParFX& inverter = outputs.strips[1].effects[2];
    inverter.type = BParFX::kInverter;
    inverter.inverter.phase = true;
    inverter.inverter.panorama = true;
    outputs.strips[2].numChannels = 2;
    outputs.strips[2].setName("rear");
    outputs.physOutMapping[3] = 7;

    BProgram& p = makeProgram(0);
    addZoneWithSample(p, "/s/a.wav");
    p.name = "Pad";
    p.volume = 0.3f;
    p.pan = -0.4f;
    p.tune = 1.5f;
    p.transpose = -7;
    p.lowKey = 24;
    p.highKey = 96;
    p.lowVelocity = 10;
    p.highVelocity = 100;
    p.voiceLimits[0].maxNumVoices = 9;
    p.group(0)->outputTarget = 2;
    BProgramContainer& slot = *rack.slot(0);
    slot.setOutputStrip(1, true);
    rack.midiChannel[0] = 5;
    rack.mute[0] = true;
    rack.auxSends[0][2] = 0.25f;
    rack.solo[1] = true;
    rack.midiChannel[1] = 17;
    BProgram& q = makeProgram(128);
    addZoneWithSample(q, "/s/b.wav");
    rack.slot(1)->setOutputStrip(2, true);

    const auto file = dir / "Set.zqm";
    ASSERT_EQ(save(file, -1), 0);
    outputs.resetPartitions();
    outputs.applyEmptyMultiLayout();
    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(file), true, false, false, false, false, nullptr), 0);

    const BOutputConfiguration& loaded = engine->rack().outputs;
    EXPECT_EQ(loaded.strips[1].numChannels, 6);
    EXPECT_STREQ(loaded.strips[1].name.text(), "surr. 5.1");
    EXPECT_FLOAT_EQ(loaded.strips[1].volume, 0.5f);
    EXPECT_EQ(loaded.strips[1].effects[2].type, BParFX::kInverter);
    EXPECT_TRUE(loaded.strips[1].effects[2].inverter.phase);
    EXPECT_TRUE(loaded.strips[1].effects[2].inverter.panorama);
    EXPECT_STREQ(loaded.strips[2].name.text(), "rear");
    EXPECT_EQ(loaded.physOutMapping[3], 7);
    ASSERT_NE(engine->rack().slot(0), nullptr);
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 1) << "the instrument plays into the surround strip again";
    EXPECT_EQ(engine->rack().slot(1)->outputStrip, 2);
    EXPECT_EQ(engine->rack().midiChannel[0], 5);
    EXPECT_TRUE(engine->rack().mute[0]);
    EXPECT_FLOAT_EQ(engine->rack().auxSends[0][2], 0.25f);
    EXPECT_TRUE(engine->rack().solo[1]);
    EXPECT_EQ(engine->rack().midiChannel[1], 17);
    ASSERT_NE(engine->rack().program(0), nullptr);
    const BProgram& l = *engine->rack().program(0);
    EXPECT_FLOAT_EQ(l.volume, 0.3f);
    EXPECT_FLOAT_EQ(l.pan, -0.4f);
    EXPECT_FLOAT_EQ(l.tune, 1.5f);
    EXPECT_EQ(l.transpose, -7);
    EXPECT_EQ(l.lowKey, 24);
    EXPECT_EQ(l.highKey, 96);
    EXPECT_EQ(l.lowVelocity, 10);
    EXPECT_EQ(l.highVelocity, 100);
    EXPECT_EQ(l.voiceLimits[0].maxNumVoices, 9);
    EXPECT_EQ(l.group(0)->outputTarget, 2) << "the group plays into the rear strip again";
}

// An instrument or a bank loaded into a rack that has the strips it was
// saved with plays where it played: its groups and its bank slot name their
// strip by width and occurrence, and find it among the rack's strips.
TEST_F(MultiSettingsKeptTest, InstrumentsAndBanksLoadedIntoTheRackFindTheSurroundStripTheyPlayedInto)
{
    BBank& rack = engine->rack();
    rack.outputs.resetPartitions();
    rack.outputs.applyDefaultLayout();
    ASSERT_EQ(rack.outputs.strips[2].numChannels, 6) << "st. 1, st. 2, surr. 5.1";

    BProgram& p = makeProgram(0);
    addZoneWithSample(p, "/s/a.wav");
    p.group(0)->outputTarget = 2;
    const auto instrument = dir / "Pad.zqi";
    ASSERT_EQ(save(instrument, 0), 0);

    BProgram& b = makeProgram(4 * 128);
    addZoneWithSample(b, "/s/b.wav");
    BProgramContainer& bank = *rack.slot(4);
    bank.setKind(BProgramContainer::kBank);
    bank.setOutputStrip(2, true);
    const auto bankFile = dir / "Set.zqb";
    ASSERT_EQ(save(bankFile, 4), 0);

    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(instrument), true, false, false, false, false, nullptr), 0);
    ASSERT_NE(rack.program(3 * 128), nullptr);
    EXPECT_EQ(rack.program(3 * 128)->group(0)->outputTarget, 2) << "the group plays into surr. 5.1, not st. 1";

    ASSERT_EQ(LoadPatchFile(*engine, 6 * 128, -1, pathOf(bankFile), true, false, false, false, false, nullptr), 0);
    ASSERT_EQ(rack.slot(6)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(rack.slot(6)->outputStrip, 2) << "the bank plays into surr. 5.1, not st. 1";
}

// Merged into a rack that keeps its own output section, a multi's
// instruments play into the rack's strips of the width they played into
// when it was saved, wherever those strips lie in this rack.
TEST_F(MultiSettingsKeptTest, AMergedMultisInstrumentsFindTheirStripsAmongTheRacksOwn)
{
    BBank& rack = engine->rack();
    const auto layout = [&](int16_t first, int16_t second) {
        rack.outputs.resetPartitions();
        rack.outputs.strips[0].numChannels = first;
        rack.outputs.strips[1].numChannels = second;
    };
    layout(6, 2);
    BProgram& p = makeProgram(0);
    addZoneWithSample(p, "/s/a.wav");
    rack.slot(0)->setOutputStrip(0, true);
    p.group(0)->outputTarget = 1;
    const auto file = dir / "Surround first.zqm";
    ASSERT_EQ(save(file, -1), 0);

    layout(2, 6);
    rack.slot(0)->setOutputStrip(0, true);
    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(file), true, false, false, false, true, nullptr), 0);
    EXPECT_EQ(rack.outputs.strips[0].numChannels, 2) << "merging keeps the rack's output section";
    ASSERT_NE(rack.program(128), nullptr) << "merged after the occupied slot";
    EXPECT_EQ(rack.slot(1)->outputStrip, 1) << "the 6-channel strip";
    EXPECT_EQ(rack.program(128)->group(0)->outputTarget, 0) << "the stereo strip";
}

// Only a played rack needs its process buffers, one a processing thread for
// every channel, and its multi script processors: a load's staging builds
// them only when the whole rack is to be replaced. Whatever a load commits,
// the rack the engine plays afterwards has all of them.
TEST_F(MultiSettingsKeptTest, EveryLoadLeavesThePlayedRackWithItsProcessBuffersAndScripts)
{
    const int32_t threads = engine->processingThreads();
    ASSERT_GT(threads, 0);
    const auto buffersOf = [](BBank& rack, int32_t upTo) {
        int32_t wrong = 0;
        for (int32_t t = 0; t < BBank::kMaxThreads; ++t)
            for (int32_t c = 0; c < BBank::kChannels; ++c) {
                const BMultiChannelProcessBuffer& b = rack.processBuffer(t, c);
                const bool sized = b.data != nullptr && b.frames == 1024 && b.channels == 1;
                const bool none = b.data == nullptr && b.frames == 0 && b.channels == 0;
                wrong += t < upTo ? !sized : !none;
            }
        for (int32_t i = 0; i < BBank::kScriptSlots; ++i)
            wrong += (rack.multiScripts[i] != nullptr) != (upTo > 0);
        return wrong;
    };
    ASSERT_EQ(buffersOf(engine->rack(), threads), 0);

    BProgram& p = makeProgram(0);
    addZoneWithSample(p, "/s/a.wav");
    const auto multi = dir / "Whole.zqm";
    const auto instrument = dir / "One.zqi";
    ASSERT_EQ(save(multi, -1), 0);
    ASSERT_EQ(save(instrument, 0), 0);

    ASSERT_EQ(LoadPatchFile(*engine, 128, -1, pathOf(instrument), true, false, false, false, false, nullptr), 0);
    ASSERT_NE(engine->rack().program(128), nullptr);
    EXPECT_EQ(buffersOf(engine->rack(), threads), 0) << "after an instrument";

    const BBank* before = &engine->rack();
    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(multi), true, false, false, false, false, nullptr), 0);
    EXPECT_NE(&engine->rack(), before) << "the staged rack became the engine's";
    EXPECT_EQ(buffersOf(engine->rack(), threads), 0) << "after a whole multi";

    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(multi), true, false, false, false, true, nullptr), 0);
    EXPECT_EQ(buffersOf(engine->rack(), threads), 0) << "after a merged multi";

    // A staging meant for slots only, committed whole all the same, gives
    // the engine a rack that can play.
    {
        BPatchStaging staging(*engine, false);
        EXPECT_EQ(buffersOf(staging.rack(), 0), 0) << "an instrument's staging builds none of them";
        staging.commitRack();
    }
    EXPECT_EQ(buffersOf(engine->rack(), threads), 0) << "a rack committed whole";
}

} // namespace
