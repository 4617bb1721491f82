// The small engine reads the editor panels and the status bar poll.

#include "engine/edit/zone_meter_edits.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/services/slot_setters.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

// Builds instruments, groups and zones in a rack and checks what the engine answers when the
// editor panels ask about them. The fixture adds zones with given key and velocity ranges; the
// tests write model fields straight in, call a query or setter and compare what comes back.
// Instruments are addressed as slot times 128 plus program number, so 128 names the first program
// of slot 1. Queries aimed at something absent are expected to answer -1, 0, false or null,
// depending on the query. Several tests go in steps that start from the state the step before
// left, so their order matters.
class EditorQueries : public enginetest::RackInstrumentsTest {
protected:
    // Calls that give only keys get velocities 1 to 127, so the key range alone decides for a
    // sounding note. The zone is returned by reference so that a test can go on to set a sample or
    // the purged flag.
    BZone& addZone(BProgram& p, int32_t group, int16_t lowKey, int16_t highKey, int16_t lowVel = 1,
                   int16_t highVel = 127)
    {
        const int32_t index = p.addZone(group, nullptr);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a method that returns a zone.
        EXPECT_GE(index, 0);
        BZone& z = *p.zone(index);
        z.lowKey = lowKey;
        z.highKey = highKey;
        z.lowVelocity = lowVel;
        z.highVelocity = highVel;
        return z;
    }
};

TEST_F(EditorQueries, StatusMessageIsTakenOncePerChange)
{
    // The filled buffer shows that a poll with nothing new leaves the caller's text alone instead
    // of clearing it.
    char text[256] = "untouched";
    EXPECT_FALSE(engine->takeStatusMessage(text, sizeof text));
    EXPECT_STREQ(text, "untouched");

    engine->setStatusMessage("Sample not found");
    ASSERT_TRUE(engine->takeStatusMessage(text, sizeof text));
    EXPECT_STREQ(text, "Sample not found");
    // The poll above took the message, so a second poll without a new set finds nothing.
    EXPECT_FALSE(engine->takeStatusMessage(text, sizeof text));

    // The same text set again counts as a change and is handed out again.
    engine->setStatusMessage("Sample not found");
    // Seven bytes hold the six letters of "Sample" and the terminator, so the longer message must
    // arrive cut to fit and still terminated.
    char small[7];
    ASSERT_TRUE(engine->takeStatusMessage(small, sizeof small));
    EXPECT_STREQ(small, "Sample");
}

TEST_F(EditorQueries, ZoneLookupsFollowZoneOrder)
{
    BProgram& p = instrument(0);
    // The returned index is checked because the zones below name their groups as 0, 1 and 2.
    for (int32_t g = 0; g < 3; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    addZone(p, 2, 60, 72);           // zone 0
    addZone(p, 1, 48, 64);           // zone 1 overlaps zone 0
    addZone(p, 0, 0, 127, 1, 20);    // zone 2: soft notes only
    addZone(p, 2, 30, 40);           // zone 3

    // Key 62 lies in zone 0 (60 to 72, group 2) and in zone 1 (48 to 64, group 1). The lower zone
    // index wins, not the lower group index.
    EXPECT_EQ(engine->groupAtKey(0, 62, 100), 2); // first in zone order
    // Zone 2 spans key 50 as well, but its velocities end at 20, so velocity 100 leaves just zone
    // 1.
    EXPECT_EQ(engine->groupAtKey(0, 50, 100), 1);
    // Key 10 is covered by zone 2 alone: velocity 10 is inside its 1 to 20 and gives group 0,
    // while 100 is outside and gives -1.
    EXPECT_EQ(engine->groupAtKey(0, 10, 10), 0);
    EXPECT_EQ(engine->groupAtKey(0, 10, 100), -1);
    EXPECT_EQ(engine->groupAtKey(128, 62, 100), -1); // no instrument

    // Two zones share an ID on purpose: the search has to stop at the lower index, 1, and not go
    // on to 3.
    p.zone(1)->uniqueID = 5000;
    p.zone(3)->uniqueID = 5000;
    EXPECT_EQ(engine->zoneIndexById(0, 5000), 1);
    EXPECT_EQ(engine->zoneIndexById(0, 4999), -1);

    // The list is appended to, not replaced: the 99 stays in front of group 2's zones 0 and 3. A
    // caller that wants a fresh list must clear it first.
    std::vector<int32_t> zones = {99};
    EXPECT_TRUE(engine->listGroupZones(0, 2, zones));
    EXPECT_EQ(zones, (std::vector<int32_t>{99, 0, 3}));
    // A missing group and a negative instrument address both answer false, which sets them apart
    // from a group that was found.
    EXPECT_FALSE(engine->listGroupZones(0, 5, zones));
    EXPECT_FALSE(engine->listGroupZones(-1, 2, zones));

    int32_t num = 0, denom = 0;
    p.zone(1)->measureNum = 7;
    p.zone(1)->measureDenom = 8;
    // Here 0 means success and the measure itself comes back through the two references; zone 9
    // does not exist and gives -1.
    EXPECT_EQ(engine->zoneMeasure(0, 1, num, denom), 0);
    EXPECT_EQ(num, 7);
    EXPECT_EQ(denom, 8);
    EXPECT_EQ(engine->zoneMeasure(0, 9, num, denom), -1);

    // Starts at 5 to show that a failed query still writes the tempo: the return is -1 and bpm is
    // set to 0.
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
    // The setter and the query carry their values as int32_t, so volume, pan and tune travel as
    // the bit pattern of a float: 0.5f goes in as 0x3F000000 and has to come back bit for bit. The
    // order keeps the ranges upright at each step: low key 36 is set while the high key is still
    // 127, then the high key drops to 72.
    const struct {
        int32_t kind, value;
    } cases[] = {
        {kMapLowKey, 36},        {kMapHighKey, 72},       {kMapLowVelocity, 10},
        {kMapHighVelocity, 100}, {kMapRootKey, 60},       {kMapLowKeyFade, 4},
        {kMapHighKeyFade, 6},    {kMapLowVelocityFade, 5}, {kMapHighVelocityFade, 7},
        {kMapVolume, std::bit_cast<int32_t>(0.5f)},       {kMapPan, std::bit_cast<int32_t>(-0.25f)},
        {kMapTune, std::bit_cast<int32_t>(1.5f)},
    };
    // One zone takes the cases in turn, each read straight after it is written.
    for (const auto& c : cases) {
        engine->setZoneMapValue(0, 0, c.kind, c.value, false);
        EXPECT_EQ(engine->zoneMapValue(0, 0, c.kind), c.value) << "kind " << c.kind;
    }
    // Nothing stored above is 0, so this 0 cannot come from one of those fields. The same 0 stands
    // for a missing zone in the next check, so a caller cannot tell it from a real value of 0.
    EXPECT_EQ(engine->zoneMapValue(0, 0, 13), 0);
    EXPECT_EQ(engine->zoneMapValue(0, 1, kMapLowKey), 0);

    // The nines show that the outputs are written. A zone without a sample is a success with
    // length 0.0.0; only the missing zone 1 is a failure.
    int32_t bars = 9, beats = 9, thousandths = 9;
    EXPECT_EQ(engine->zoneBeatLength(0, 0, bars, beats, thousandths), 0);
    EXPECT_EQ(bars + beats + thousandths, 0) << "no sample: no length";
    EXPECT_EQ(engine->zoneBeatLength(0, 1, bars, beats, thousandths), -1);
}

TEST_F(EditorQueries, TypedZoneLengthReadsBackAsTyped)
{
    // Short samples whose length in whole milliseconds differs from the
    // length the display counts in, played as four 4/4 bars.
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    BZone& z = addZone(p, 0, 0, 127);
    // The sample lives on the stack of this test, while the zone that points to it belongs to an
    // instrument that outlives the test body.
    BSamplePoolItem sample{BPath("length.wav")};
    // At 22050 Hz, 8568 frames last about 388.57 ms, so counting in whole milliseconds would lose
    // part of the length.
    sample.playback.sampleRate = 22050;
    z.sample = &sample;
    // Clears the zone's pointer on the way out, also when an ASSERT leaves the test early. It is
    // declared after the sample and so is destroyed before it, which means the zone does not keep
    // a pointer to a dead object.
    struct Detach {
        BZone& zone;
        ~Detach() { zone.sample = nullptr; }
    } detach{z};

    const struct {
        int32_t frames, bars, beats, thousandths;
    } cases[] = {
        {8568, 2, 0, 0}, {10796, 2, 0, 0}, {6761, 2, 0, 0}, {6761, 1, 2, 0},
        {7355, 3, 1, 0}, {7355, 6, 0, 0}, // longer than the sample: the tempo halves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.bars << "." << c.beats << "."
                                        << c.thousandths);
        // The zone is set up afresh for each case, because the edit of the case before has changed
        // it.
        sample.playback.frameCount = c.frames;
        z.sampleStart = 0;
        z.sampleEnd = 0;
        z.measureNum = 4;
        z.measureDenom = 4;
        z.tempoScaling = 4.0f;
        // Starting at -1 makes an output that was not written show up in the check that follows.
        int32_t bars = -1, beats = -1, thousandths = -1;
        ASSERT_EQ(engine->zoneBeatLength(0, 0, bars, beats, thousandths), 0);
        // Packs the three parts into one number: 4 bars, 0 beats and 0 thousandths give 40000. The
        // edit is only worth testing if it starts from a length other than the typed one.
        ASSERT_EQ(bars * 10000 + beats * 1000 + thousandths, 40000) << "four bars before the edit";

        // A typed 2.0.0 must read back as 2.0.0; a rounding slip on the way to the stored values
        // and back would show up as something like 1.3.999.
        ASSERT_EQ(setZoneLength(*engine, 0, 0, c.bars, c.beats, c.thousandths), 0);
        ASSERT_EQ(engine->zoneBeatLength(0, 0, bars, beats, thousandths), 0);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(beats, c.beats);
        EXPECT_EQ(thousandths, c.thousandths);
    }
}

TEST_F(EditorQueries, PurgedZonesCountOnlyInSelectedGroups)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 1);
    addZone(p, 0, 0, 60);
    // The one purged zone sits in group 1, so the answers below depend on that group being looked
    // at.
    addZone(p, 1, 61, 127).purged = true;

    EXPECT_FALSE(engine->groupHasPurgedZones(0, 0));
    EXPECT_TRUE(engine->groupHasPurgedZones(0, 1));
    // Group -1 asks across the selected groups. Both groups are still selected here, as they were
    // when added.
    EXPECT_TRUE(engine->groupHasPurgedZones(0, -1));
    p.group(1)->selectedForEdit = false;
    // Naming the group does not get round the selection: with group 1 deselected, its purged zone
    // counts neither by number nor for -1.
    EXPECT_FALSE(engine->groupHasPurgedZones(0, 1));
    EXPECT_FALSE(engine->groupHasPurgedZones(0, -1));
    EXPECT_FALSE(engine->groupHasPurgedZones(128, -1));
}

TEST_F(EditorQueries, SlotStepsWrapToTheNextLoadedSlotAndShowItsPage)
{
    // An empty slot answers 0, while the same slot answers -1 below once it holds a single
    // instrument.
    EXPECT_EQ(engine->slotBankProgram(63), 0);
    EXPECT_EQ(engine->selectNextLoadedSlot(1), 0); // an empty rack: slot 0
    EXPECT_EQ(engine->currentRackPage(), 0);

    instrument(63 * 128);
    EXPECT_EQ(engine->slotBankProgram(63), -1);
    // Stepping back from slot 0 wraps round the end of the rack to 63, the one loaded slot. Pages
    // hold 16 slots, so 63 / 16 shows page 3.
    EXPECT_EQ(engine->selectNextLoadedSlot(-1), 63);
    EXPECT_EQ(engine->currentRackPage(), 3);

    instrument(17 * 128);
    // Slots 17 and 63 are loaded and the walk begins at 63. Forward wraps to 17, 0 stays there,
    // forward goes to 63, back to 17, and back again wraps to 63. Each pair relies on the one
    // before it.
    const std::pair<int32_t, int32_t> steps[] = {{1, 17}, {0, 17}, {1, 63}, {-1, 17}, {-1, 63}};
    for (auto [direction, slot] : steps) {
        EXPECT_EQ(engine->selectNextLoadedSlot(direction), slot) << "direction " << direction;
        EXPECT_EQ(engine->currentRackSlot(), slot);
        EXPECT_EQ(engine->currentRackPage(), slot / 16);
    }
}

// The rack's selection (a click on a row) is where a step starts, and the
// step's slot becomes the selection the single-instrument view shows.
TEST_F(EditorQueries, SlotStepsStartAtTheSelectedSlotAndSelectTheSlotFound)
{
    instrument(2 * 128);
    instrument(5 * 128);
    instrument(40 * 128);
    EXPECT_EQ(engine->guiState.selectedSlot, -1);
    EXPECT_EQ(engine->selectNextLoadedSlot(0), 2); // nothing selected: the first loaded slot
    EXPECT_EQ(engine->guiState.selectedSlot, 2);
    // Only the selection is changed, while the step before ended on slot 2. The answer 5 for
    // direction 0 therefore shows that the step starts at the selection.
    engine->guiState.selectedSlot = 5;
    EXPECT_EQ(engine->selectNextLoadedSlot(0), 5);
    EXPECT_EQ(engine->selectNextLoadedSlot(1), 40);
    // A reference, so the checks after the next step see the new state without fetching it again.
    const BEngineGuiState& gui = engine->guiState;
    EXPECT_EQ(gui.selectedSlot, 40);
    EXPECT_EQ(gui.currentSlot, 40);
    // Slot 40 is on page 40 / 16 = 2. The step after it wraps to slot 2 and has to bring the page
    // back to 0.
    EXPECT_EQ(gui.currentPage, 2);
    EXPECT_EQ(engine->selectNextLoadedSlot(1), 2);
    EXPECT_EQ(gui.selectedSlot, 2);
    EXPECT_EQ(gui.currentPage, 0);
}

TEST_F(EditorQueries, MutingASlotSilencesItUnlessSoloed)
{
    instrument(3 * 128);
    instrument(4 * 128);
    // Cleared first, so that finding it set below proves the mute raised it.
    engine->mixerChanged.store(false);
    engine->setSlotMute(3, true);
    EXPECT_TRUE(engine->rack().effectiveMute[3]);
    EXPECT_FALSE(engine->rack().effectiveMute[4]);
    EXPECT_TRUE(engine->mixerChanged.load());

    // Solo works on both slots at once: it lifts the mute of slot 3 and silences slot 4, which was
    // not muted itself.
    engine->setSlotSolo(3, true);
    EXPECT_FALSE(engine->rack().effectiveMute[3]) << "a soloed slot plays even when muted";
    EXPECT_TRUE(engine->rack().effectiveMute[4]);
    // Solo and mute are taken back separately, and slot 3 is audible again once both are off.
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
    // Items made by create are given back with destroy at the end of the test. The file kinds are
    // set by hand, so the queries depend on those and not on reading a file.
    BSamplePoolItem* waveSample = BSamplePoolItem::create(BPath("/tmp/a.wav"));
    BSamplePoolItem* aiffSample = BSamplePoolItem::create(BPath("/tmp/b.aif"));
    BSamplePoolItem* rexSample = BSamplePoolItem::create(BPath("/tmp/c.rx2"));
    ASSERT_TRUE(waveSample && aiffSample && rexSample);
    waveSample->fileKind = BSample::kKindWav;
    wave.sample = waveSample;

    // The same REX item runs under several kinds, which shows that the kind number decides and not
    // the file name. Kinds 19 and 20 differ in one answer only: both are unstreamable, but 19 is
    // also not editable.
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
        // Group 0 keeps its WAV sample throughout, so a true here would mean that the query had
        // looked at the other group's zone.
        EXPECT_FALSE(engine->groupHasNonEditableSamples(0, 0));
        EXPECT_FALSE(engine->groupHasUnstreamableSamples(0, 0));
    }
    EXPECT_FALSE(engine->groupHasUnstreamableSamples(128, 1));
    // The zones let go of the samples before these are destroyed; otherwise the instrument would
    // be left with pointers to freed items.
    wave.sample = nullptr;
    other.sample = nullptr;
    for (BSamplePoolItem* s : {waveSample, aiffSample, rexSample})
        BSamplePoolItem::destroy(s);
}

// Group A's source or modulator stands for the first one of B in use with
// the same source (or type); one not in use stands for nothing.
TEST_F(EditorQueries, ModulatorsOfAnotherGroupMatchBySourceAndType)
{
    BProgram& p = instrument(0);
    for (int32_t g = 0; g < 2; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    // Fills one external modulator with a single target. The target count is 1 either way; a
    // destination of 0 is what makes the modulator count as not in use.
    auto external = [&](int32_t group, int32_t slot, int32_t source, uint8_t controller, bool target) {
        BParExternalMod* m = p.group(group)->externalModulators.resetSlot(slot);
        EXPECT_NE(m, nullptr);
        m->sourceType = BParExternalMod::kExternalSource;
        m->source = source;
        m->ccNumber = controller;
        m->targetCount = 1;
        m->targets[0].destination = target ? 18 : 0;
    };
    // The same for an internal modulator, where the type takes the place of source and controller.
    auto internal = [&](int32_t group, int32_t slot, int32_t type, bool target) {
        BParInternalMod* m = p.group(group)->internalModulators.resetSlot(slot);
        EXPECT_NE(m, nullptr);
        m->type = type;
        m->targetCount = 1;
        m->targets[0].destination = target ? 18 : 0;
    };
    external(0, 3, BParExternalMod::kMidiController, 11, true);
    external(0, 4, 1, 0, false);                                   // no target
    external(1, 0, BParExternalMod::kMidiController, 12, true);    // another controller
    external(1, 1, BParExternalMod::kMidiController, 11, false);   // not in use
    external(1, 6, BParExternalMod::kMidiController, 11, true);
    external(1, 7, BParExternalMod::kMidiController, 11, true);
    // Looks in group 1 for a partner of group 0's slot 3. Slot 0 has controller 12, slot 1 has no
    // destination, and slots 6 and 7 both fit, so the first of them, 6, is the answer.
    EXPECT_EQ(engine->matchExternalSource(0, 0, 1, 3), 6);
    // The other way round, slot 7 of group 1 finds slot 3 of group 0.
    EXPECT_EQ(engine->matchExternalSource(0, 1, 0, 7), 3);
    EXPECT_EQ(engine->matchExternalSource(0, 0, 1, 4), -1);
    EXPECT_EQ(engine->matchExternalSource(0, 0, 1, 9), -1) << "empty slot";
    // With equal groups the index comes straight back, even though slot 9 is empty and gave -1
    // just above.
    EXPECT_EQ(engine->matchExternalSource(0, 0, 0, 9), 9) << "the same group answers the index";
    EXPECT_EQ(engine->matchExternalSource(0, 0, 5, 3), -1) << "no group 5";

    internal(0, 2, BParInternalMod::kLFO, true);
    internal(1, 0, BParInternalMod::kLFO, false);
    internal(1, 5, BParInternalMod::kLFO, true);
    // Slot 0 of group 1 is an LFO too, but without a destination, so the search passes it and
    // stops at 5.
    EXPECT_EQ(engine->matchInternalModulator(0, 0, 1, 2), 5);
    internal(1, 5, 0, true); // no type: not in use
    EXPECT_EQ(engine->matchInternalModulator(0, 0, 1, 2), -1);
    EXPECT_EQ(engine->matchInternalModulator(0, 0, 1, 16), -1);
    EXPECT_EQ(engine->matchInternalModulator(128, 0, 1, 2), -1) << "no instrument";
}

TEST_F(EditorQueries, KeyboardStateReadsTheSlotsChannel)
{
    // The tables are indexed by a channel from 0 and then by controller number; controller 1 is
    // the modulation wheel.
    engine->midiInputTables.controllers[4][1] = 127;
    engine->midiInputTables.pitchBend[4] = -8192;
    engine->midiInputTables.controllers[0][1] = 0;
    engine->midiInputTables.pitchBend[0] = 4096;
    float wheel = -1.0f, bend = -1.0f;
    // The rack counts channels from 1, so 5 reads table row 4. There 127 becomes a wheel of 1.0
    // and -8192 a bend of -1.0.
    engine->rack().midiChannel[2] = 5;
    EXPECT_EQ(engine->keyboardControllerState(2, wheel, bend), 0);
    EXPECT_FLOAT_EQ(wheel, 1.0f);
    EXPECT_FLOAT_EQ(bend, -1.0f);
    engine->rack().midiChannel[2] = -3; // no channel: channel 0
    engine->keyboardControllerState(2, wheel, bend);
    // Row 0 holds a bend of 4096, and 4096 / 8192 gives 0.5.
    EXPECT_FLOAT_EQ(wheel, 0.0f);
    EXPECT_FLOAT_EQ(bend, 0.5f);
    // Slot 64 is past the end of the rack. The bend has to be set to 0 and must not keep the 0.5
    // from the call before.
    engine->keyboardControllerState(64, wheel, bend);
    EXPECT_FLOAT_EQ(bend, 0.0f);
}

TEST_F(EditorQueries, AutomationAssignmentsAreWalkedAcrossTheRack)
{
    instrument(0);
    instrument(3 * 128);
    instrument(9 * 128);
    constexpr int32_t kController = BAutomationObject::kModeMidiController;
    ASSERT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 2, kController, 7));
    ASSERT_TRUE(engine->addAutomationAssignment(0, -1, 0, 0, 4, kController, 7));
    ASSERT_TRUE(engine->addAutomationAssignment(9 * 128, -1, 0, 0, 2, kController, 7));
    // Controller 8 instead of 7: the walk below has to pass over slot 3.
    ASSERT_TRUE(engine->addAutomationAssignment(3 * 128, -1, 0, 0, 2, kController, 8));

    std::vector<std::pair<int32_t, int32_t>> seen; // (owner address, tag)
    // Null starts the walk and the last result continues it, so the loop needs no index of its
    // own.
    for (const BAutomationObject* a = engine->nextAutomationAssignment(nullptr, 7, 1); a;
         a = engine->nextAutomationAssignment(a, 7, 1)) {
        seen.emplace_back(a->ownerAddress, a->parTag);
        // Three matches are expected. A walk that kept returning to the same entries would stop
        // the test at the fifth instead of running on for good.
        ASSERT_LE(seen.size(), 4u);
    }
    // Instrument 0's two entries come in the order they were added, followed by the one in slot 9.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 2}, {0, 4}, {9 * 128, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(engine->nextAutomationAssignment(nullptr, 7, 2), nullptr) << "no host parameter 7";
    EXPECT_EQ(engine->nextAutomationAssignment(nullptr, 7, 3), nullptr) << "no such kind";
    EXPECT_EQ(engine->nextAutomationAssignment(nullptr, 128, 1), nullptr);
}

TEST_F(EditorQueries, OneAutomationEditReachesEveryBusOrSelectedGroup)
{
    BProgram& p = instrument(0);
    for (int32_t g = 0; g < 3; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    p.group(1)->selectedForEdit = false;
    constexpr int32_t kHost = BAutomationObject::kModeHostParameter;

    ASSERT_TRUE(engine->addAutomationToGroups(0, -1, 0, 0, 5, kHost, 1, false));
    ASSERT_EQ(p.automation.elementCount(), 1) << "one bus unless all are edited at once";
    p.editAllBuses = true;
    // Adds one entry for each of the 16 buses to the one already there, which makes 17. Host
    // parameter 2 is used because tag 5 is already assigned to parameter 1.
    ASSERT_TRUE(engine->addAutomationToGroups(0, -1, 0, 0, 5, kHost, 2, false));
    ASSERT_EQ(p.automation.elementCount(), 17);
    // Entries 1 to 16 carry tags 3 to 18. The given tag 5 is thus one of that run, and the run
    // starts at its first bus, not at the given tag.
    for (int32_t n = 1; n < 17; ++n)
        EXPECT_EQ(p.automation.element(n)->parTag, n + 2);

    // With the last argument false, the given group 2 and the selected group 0 both receive the
    // entry.
    ASSERT_TRUE(engine->addAutomationToGroups(0, 2, 0, 0, 20, kHost, 3, false));
    EXPECT_EQ(p.group(2)->automation.elementCount(), 1);
    EXPECT_EQ(p.group(0)->automation.elementCount(), 1) << "selected";
    EXPECT_EQ(p.group(1)->automation.elementCount(), 0) << "not selected";
    // With the last argument true the selection plays no part: group 1 gets the entry although it
    // is not selected, and group 0 stays at one.
    ASSERT_TRUE(engine->addAutomationToGroups(0, 1, 0, 0, 20, kHost, 4, true));
    EXPECT_EQ(p.group(1)->automation.elementCount(), 1);
    EXPECT_EQ(p.group(0)->automation.elementCount(), 1) << "only the given group";
    EXPECT_FALSE(engine->addAutomationToGroups(0, 1, 0, 0, 20, kHost, 4, true)) << "already there";
    EXPECT_FALSE(engine->addAutomationToGroups(0, 7, 0, 0, 20, kHost, 4, true)) << "no group 7";
}

// A bank's pan fader learns or takes a dropped controller before the bank
// holds any program, and when its programs sit at other numbers than 0:
// the assignment lives on the rack slot, not on a program.
TEST_F(EditorQueries, ABanksOwnFadersAreAssignedWithoutAProgramAtTheHeadersAddress)
{
    constexpr int32_t kMidi = BAutomationObject::kModeMidiController;
    constexpr int32_t kBankPan = 306, kBankVolume = 305;
    const int32_t empty = engine->newBank();
    ASSERT_GE(empty, 0);
    ASSERT_TRUE(engine->addAutomationToGroups(empty * 128, -1, -1, -1, kBankPan, kMidi, 8, false));
    EXPECT_EQ(engine->rack().slot(empty)->automation.elementCount(), 1);
    // The rack walk also reaches entries kept on a slot and reports the bank's header address,
    // empty * 128, as their owner.
    const BAutomationObject* a = engine->nextAutomationAssignment(nullptr, 8, kMidi);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parTag, kBankPan);
    EXPECT_EQ(a->ownerAddress, empty * 128);
    EXPECT_FALSE(engine->addAutomationToGroups(empty * 128, -1, -1, -1, kBankPan, kMidi, 8, false)) << "already";

    // A bank whose only program is number 5.
    const int32_t filled = engine->newBank();
    ASSERT_GE(filled, 0);
    // Program 5 is the only one, so nothing sits at filled * 128, the address used in the call
    // below.
    ASSERT_NE(engine->rack().createInstrument(filled * 128 + 5), nullptr);
    ASSERT_TRUE(engine->addAutomationToGroups(filled * 128, -1, -1, -1, kBankVolume, kMidi, 9, false));
    EXPECT_EQ(engine->rack().slot(filled)->automation.elementCount(), 1);
    EXPECT_EQ(engine->rack().program(filled * 128 + 5)->automation.elementCount(), 0);
    // A program's own parameter still needs its program.
    EXPECT_FALSE(engine->addAutomationToGroups(filled * 128, -1, -1, -1, 296, kMidi, 9, false));
}

TEST_F(EditorQueries, BusFlagsFollowTheGroupsThatSendToABus)
{
    BProgram& p = instrument(0);
    for (int32_t g = 0; g < 3; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    p.group(0)->outputTarget = BGroup::kBusTargetBase + 15;
    // A bus target is the base plus the bus index, here bus 2; the group above sends to bus 15,
    // the last one.
    p.group(1)->outputTarget = BGroup::kBusTargetBase + 2;
    p.group(2)->outputTarget = 0; // an output strip, not a bus
    // The targets were written straight into the groups, so the bits are gathered before the flags
    // are asked for.
    p.collectGroupTargetBits();
    // Runs one step past each end of the buses 0 to 15, so -1 and 16 must answer false too.
    for (int32_t bit = -1; bit <= 16; ++bit)
        EXPECT_EQ(engine->isInstrumentBusFlagSet(0, bit), bit == 2 || bit == 15) << bit;
    EXPECT_FALSE(engine->isInstrumentBusFlagSet(128, 2)) << "no instrument";
}

} // namespace
