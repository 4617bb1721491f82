// An instrument edited on every page a user reaches (the instrument
// options, the group's source, amplifier, effects, start criteria and
// modulators, the zone's properties, loop and slice grid), saved and loaded
// into another slot, comes back with each edited value.

#include "engine/model/group.h"
#include "engine/model/zone.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/voices/voice_limit.h"

#include <gtest/gtest.h>

namespace {

using containertest::pathOf;
using EditedInstrumentKeptTest = containertest::SaveLoadTreeTest;

// Neighbouring fields get different values, such as lowKey 10 and highKey 100 or the categories 1,
// 2 and 3, so two fields swapped on writing or reading would show.
TEST_F(EditedInstrumentKeptTest, EveryEditedValueComesBackFromTheSavedFile)
{
    // Program addresses count 128 to a slot, so 128 is the first program of slot 1, the slot
    // handed to save further down.
    BProgram& p = makeProgram(128);
    p.name = "Felt";
    const int32_t zi = p.addZone(0, nullptr);
    // The sample is loaded before the zone is edited, so whatever loading sets in the zone is
    // overridden by the edits and not the reverse.
    loader.loadZoneSample(p, *p.zone(zi), pathOf("/s/a.wav"), nullptr, false);
    p.instrumentCredits.setText("Soft felt piano");
    p.instrumentAuthor.setText("Ana");
    p.instrumentURL.setText("www.example.org");
    p.catIconIdx = 20;
    p.instrumentCat1 = 1;
    p.instrumentCat2 = 2;
    p.instrumentCat3 = 3;
    p.transpose = 5;
    p.lowKey = 10;
    p.highKey = 100;
    p.lowVelocity = 20;
    p.highVelocity = 110;
    p.defaultKeyKeySwitch = 40;
    p.cc64Mode = 1;
    p.volume = 0.7f;
    p.pan = 0.25f;
    p.tune = 1.1f;
    p.useStdCC_7_10 = false;
    p.useStdCC_120_123 = false;
    p.dfdChannelPreloadSize = 12288;
    p.editor.wallpaperFile = pathOf("/s/wall.png");
    p.resourceContainerPath = pathOf("/s/Res.zqr");
    // Entries 0 and 5 are both changed, so the load has to keep the position in the array and not
    // just the first entry.
    p.voiceLimits[0].mode = BVoiceLimit::kKillHighest;
    p.voiceLimits[0].maxNumVoices = 12;
    p.voiceLimits[0].msFadeTime = 40;
    p.voiceLimits[5].maxNumVoices = 3;
    p.cc7MaxVolume = 6;
    p.autoLoadMode = false;
    p.storedEditor.insertEffectEdited = true;
    p.storedEditor.insertEffectIdx = 3;

    BGroup& g = *p.group(0);
    g.name = "Hammers";
    g.volume = 0.8f;
    g.pan = -0.3f;
    g.tune = 1.2f;
    g.keyTracking = false;
    g.reverse = true;
    g.releaseTrigger = true;
    g.releaseTriggerNoteMonophonic = false;
    // 250 does not fit a signed byte; squeezed through one it would come back as -6.
    g.rlsTrigCounter = 250;
    g.midiChannel = 3;
    g.voiceGroup = 4;
    g.interpQuality = 2;
    g.fxBeingEdited = true;
    g.idxFXBeingEdited = 2;
    g.fxIdxAmpSplitPoint = 4;
    g.startCriteria[0].mode = 1;
    g.startCriteria[0].key_min = 24;
    g.startCriteria[0].key_max = 30;
    g.sourceMode.type = 2;
    g.sourceMode.speed = 1.5f;
    // resetSlot returns the block that now fills the slot; its type is written through that
    // pointer.
    g.insertEffects.resetSlot(0)->type = BParFX::kFilter;
    BParInternalMod& lfo = *g.internalModulators.resetSlot(0);
    lfo.type = BParInternalMod::kLFO;
    // The count goes with the entries: one target is in use, so targets[0] is the one filled in
    // and compared later.
    lfo.targetCount = 1;
    lfo.targets[0].destination = 2;
    lfo.targets[0].intensity = 0.4f;
    lfo.targets[0].smoothing = 7;
    // The table must exist before values[5] is written, and a null result stops the test here.
    ASSERT_NE(lfo.targets[0].activateTable(), nullptr);
    lfo.targets[0].table->values[5] = 0.75f;

    BZone& z = *p.zone(zi);
    z.sampleStart = 10;
    // A negative end has to keep its sign through the file.
    z.sampleEnd = -20;
    z.lowKey = 30;
    z.highKey = 60;
    z.lowVelocity = 5;
    z.highVelocity = 90;
    z.fadeLowKey = 2;
    z.fadeHighVelo = 3;
    z.rootKey = 48;
    z.zoneVolume = 0.9f;
    z.zonePan = 0.1f;
    z.zoneTune = 1.05f;
    // Start and length are stored as two values, 100 and 400, so the loop ends at 500; a length
    // mistaken for an end position would not compare equal.
    z.loops[0].mode = BLoop::kModeUntilEnd;
    z.loops[0].loopStart = 100;
    z.loops[0].loopLength = 400;
    z.loops[0].xfadeLength = 30;
    z.loops[0].loopCount = 2;
    z.loops[0].alternatingLoop = true;
    z.loops[0].loopTuning = 1.01f;
    z.gridMode = BZone::kGridModeFixed;
    z.fixedUnitDenom = 8;
    z.tempoScaling = 0.5f;
    z.slicerSens = 0.6f;
    // The list is sized first, because the two calls below set positions in entries that must
    // already exist. With 3 entries and end position 900, the edited entries sit at 300 and 650,
    // in rising order before the end. Entry 0 is left as resizing made it.
    ASSERT_EQ(z.resizeSliceList(3, 900), 0);
    z.setSlicePosition(1, 300);
    z.setSlicePosition(2, 650);

    const auto file = dir / "Felt.zqi";
    ASSERT_EQ(save(file, 1), 0);
    // The target is 3 * 128 = 384, the first program of slot 3, while the edited instrument stays
    // at 128. The values read below therefore come from the file and not from the object that was
    // edited. A nonzero result ends the test before the program is dereferenced.
    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(file), true, false, false, false, false, nullptr),
              0);
    BProgram& l = *engine->rack().program(3 * 128);
    EXPECT_STREQ(l.instrumentCredits.text(), "Soft felt piano");
    EXPECT_STREQ(l.instrumentAuthor.text(), "Ana");
    EXPECT_STREQ(l.instrumentURL.text(), "www.example.org");
    EXPECT_EQ(l.catIconIdx, 20);
    EXPECT_EQ(l.instrumentCat1, 1);
    EXPECT_EQ(l.instrumentCat2, 2);
    EXPECT_EQ(l.instrumentCat3, 3);
    EXPECT_EQ(l.transpose, 5);
    EXPECT_EQ(l.lowKey, 10);
    EXPECT_EQ(l.highKey, 100);
    EXPECT_EQ(l.lowVelocity, 20);
    EXPECT_EQ(l.highVelocity, 110);
    EXPECT_EQ(l.defaultKeyKeySwitch, 40);
    EXPECT_EQ(l.cc64Mode, 1);
    // Float fields are compared with a tolerance of a few units in the last place; integers and
    // flags have to match exactly.
    EXPECT_FLOAT_EQ(l.volume, 0.7f);
    EXPECT_FLOAT_EQ(l.pan, 0.25f);
    EXPECT_FLOAT_EQ(l.tune, 1.1f);
    EXPECT_FALSE(l.useStdCC_7_10);
    EXPECT_FALSE(l.useStdCC_120_123);
    EXPECT_EQ(l.dfdChannelPreloadSize, 12288);
    // Paths are compared as POSIX text, so a mismatch prints two readable strings.
    const auto text = [](const BPath& path) { return path.toText(false, BPath::kPosix); };
    EXPECT_EQ(text(l.editor.wallpaperFile), text(pathOf("/s/wall.png")));
    EXPECT_EQ(text(l.resourceContainerPath), text(pathOf("/s/Res.zqr")));
    EXPECT_EQ(l.voiceLimits[0].mode, BVoiceLimit::kKillHighest);
    EXPECT_EQ(l.voiceLimits[0].maxNumVoices, 12);
    EXPECT_EQ(l.voiceLimits[0].msFadeTime, 40);
    // The entry at index 5 must come back at index 5, with the count 3 and not the 12 of entry 0.
    EXPECT_EQ(l.voiceLimits[5].maxNumVoices, 3);
    EXPECT_EQ(l.cc7MaxVolume, 6);
    EXPECT_FALSE(l.autoLoadMode);
    EXPECT_TRUE(l.storedEditor.insertEffectEdited);
    EXPECT_EQ(l.storedEditor.insertEffectIdx, 3);

    BGroup& h = *l.group(0);
    EXPECT_EQ(h.name, "Hammers");
    EXPECT_FLOAT_EQ(h.volume, 0.8f);
    EXPECT_FLOAT_EQ(h.pan, -0.3f);
    EXPECT_FLOAT_EQ(h.tune, 1.2f);
    EXPECT_FALSE(h.keyTracking);
    EXPECT_TRUE(h.reverse);
    EXPECT_TRUE(h.releaseTrigger);
    EXPECT_FALSE(h.releaseTriggerNoteMonophonic);
    EXPECT_EQ(h.rlsTrigCounter, 250);
    EXPECT_EQ(h.midiChannel, 3);
    EXPECT_EQ(h.voiceGroup, 4);
    EXPECT_EQ(h.interpQuality, 2);
    EXPECT_TRUE(h.fxBeingEdited);
    EXPECT_EQ(h.idxFXBeingEdited, 2);
    EXPECT_EQ(h.fxIdxAmpSplitPoint, 4);
    EXPECT_EQ(h.startCriteria[0].mode, 1);
    EXPECT_EQ(h.startCriteria[0].key_min, 24);
    EXPECT_EQ(h.startCriteria[0].key_max, 30);
    EXPECT_EQ(h.sourceMode.type, 2);
    EXPECT_FLOAT_EQ(h.sourceMode.speed, 1.5f);
    // An empty slot gives a null pointer, so the slot is checked before its type is read.
    ASSERT_NE(h.insertEffects.slot(0), nullptr);
    EXPECT_EQ(h.insertEffects.slot(0)->type, BParFX::kFilter);
    ASSERT_NE(h.internalModulators.slot(0), nullptr);
    const BParInternalMod& m = *h.internalModulators.slot(0);
    EXPECT_EQ(m.type, BParInternalMod::kLFO);
    // The count is asserted first, since the values in targets[0] mean something only when that
    // entry is in use.
    ASSERT_EQ(m.targetCount, 1);
    EXPECT_EQ(m.targets[0].destination, 2);
    EXPECT_FLOAT_EQ(m.targets[0].intensity, 0.4f);
    EXPECT_EQ(m.targets[0].smoothing, 7);
    // The edits above do not set tableMode themselves; they only activate the table, and the
    // loaded target has to be in table mode along with it.
    EXPECT_TRUE(m.targets[0].tableMode);
    ASSERT_NE(m.targets[0].table, nullptr);
    // The same index that was written, so a table shifted by one entry would show.
    EXPECT_FLOAT_EQ(m.targets[0].table->values[5], 0.75f);

    // One zone was added before saving, and it is looked up by index 0 in the loaded program.
    const BZone& y = *l.zone(0);
    EXPECT_EQ(y.sampleStart, 10);
    EXPECT_EQ(y.sampleEnd, -20);
    EXPECT_EQ(y.lowKey, 30);
    EXPECT_EQ(y.highKey, 60);
    EXPECT_EQ(y.lowVelocity, 5);
    EXPECT_EQ(y.highVelocity, 90);
    EXPECT_EQ(y.fadeLowKey, 2);
    EXPECT_EQ(y.fadeHighVelo, 3);
    EXPECT_EQ(y.rootKey, 48);
    EXPECT_FLOAT_EQ(y.zoneVolume, 0.9f);
    EXPECT_FLOAT_EQ(y.zonePan, 0.1f);
    EXPECT_FLOAT_EQ(y.zoneTune, 1.05f);
    EXPECT_EQ(y.loops[0].mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(y.loops[0].loopStart, 100);
    EXPECT_EQ(y.loops[0].loopLength, 400);
    EXPECT_EQ(y.loops[0].xfadeLength, 30);
    EXPECT_EQ(y.loops[0].loopCount, 2);
    EXPECT_TRUE(y.loops[0].alternatingLoop);
    EXPECT_FLOAT_EQ(y.loops[0].loopTuning, 1.01f);
    EXPECT_EQ(y.gridMode, BZone::kGridModeFixed);
    EXPECT_EQ(y.fixedUnitDenom, 8);
    EXPECT_FLOAT_EQ(y.tempoScaling, 0.5f);
    EXPECT_FLOAT_EQ(y.slicerSens, 0.6f);
    // Pointer and count are asserted before the entries are indexed: entries()[2] exists only in a
    // list of at least three.
    ASSERT_NE(y.sliceList(), nullptr);
    ASSERT_EQ(y.sliceList()->count(), 3);
    EXPECT_EQ(y.sliceList()->endPosition(), 900);
    EXPECT_EQ(y.sliceList()->entries()[1].position, 300);
    EXPECT_EQ(y.sliceList()->entries()[2].position, 650);
}

} // namespace
