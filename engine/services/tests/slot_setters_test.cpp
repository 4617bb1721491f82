// The slot, instrument and zone setters and queries, with the bounded waits
// driven by a manual clock.

#include "engine/patchio/tests/patchio_test_support.h"

#include "engine/settings/preferences.h"
#include "engine/edit/sample_edit_history.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/instrument_refresh.h"
#include "engine/services/slot_setters.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/clock.h"

#include <bit>
#include <string>
#include <vector>

namespace {

using patchiotest::TreeTest;

// Keeps the index of the zone made last, so that set() and setFloat() can address it in the
// program at address 0. zoneWith() must come first, because the index starts at -1.
class SlotSettersTest : public TreeTest {
protected:
    // Creates the program on first use, then writes the four limits straight into the new zone.
    // The setter under test, with its clamping and refreshes, is not involved in the starting
    // state.
    BZone& zoneWith(int16_t lowKey, int16_t highKey, int16_t lowVelocity, int16_t highVelocity)
    {
        BProgram* p = engine->rack().program(0);
        if (!p)
            p = &makeProgram(0);
        const int32_t index = p->addZone(0, nullptr);
        BZone& z = *p->zone(index);
        z.lowKey = lowKey;
        z.highKey = highKey;
        z.lowVelocity = lowVelocity;
        z.highVelocity = highVelocity;
        lastZone = index;
        return z;
    }
    void set(int32_t kind, int32_t value, bool notify = false)
    {
        engine->setZoneMapValue(0, lastZone, kind, value, notify);
    }
    // The setter takes one int32 for each kind of value, so a float travels as its bit pattern:
    // 0.5f is passed as 0x3F000000, not as 0 or 1.
    void setFloat(int32_t kind, float value) { set(kind, std::bit_cast<int32_t>(value)); }

    int32_t lastZone = -1;
};

TEST_F(SlotSettersTest, ZoneMapValuesAreClampedToTheirRanges)
{
    BZone& z = zoneWith(20, 80, 10, 100);
    struct Case {
        int32_t kind;
        int32_t value;
        // A member pointer lets one loop check a different field in each case.
        int16_t BZone::*field;
        int16_t expected;
    };
    // The cases run in order on one zone, and each starts from what the previous ones left. High
    // velocity 5 is raised to the low velocity of 10, and that 10 later caps a low velocity of
    // 200. Keys go down to 0 but velocities stop at 1.
    const Case cases[] = {
        {kMapHighKey, 200, &BZone::highKey, 127},
        {kMapHighKey, 10, &BZone::highKey, 20},       // below the low key
        {kMapHighKey, 80, &BZone::highKey, 80},
        {kMapLowKey, 90, &BZone::lowKey, 80},         // not above the high key
        {kMapLowKey, -5, &BZone::lowKey, 0},
        {kMapLowKey, 20, &BZone::lowKey, 20},
        {kMapHighVelocity, 300, &BZone::highVelocity, 127},
        {kMapHighVelocity, 5, &BZone::highVelocity, 10},
        {kMapLowVelocity, 0, &BZone::lowVelocity, 1},
        {kMapLowVelocity, 200, &BZone::lowVelocity, 10}, // high velocity is 10 now
        {kMapRootKey, 200, &BZone::rootKey, 127},
        {kMapRootKey, -3, &BZone::rootKey, 0},
        {kMapRootKey, 0x10000 + 61, &BZone::rootKey, 61}, // only 16 bits count
    };
    for (const Case& c : cases) {
        set(c.kind, c.value);
        EXPECT_EQ(z.*c.field, c.expected) << "kind " << c.kind << " value " << c.value;
    }

    // Pan is held between -1 and 1. Both ends are overshot, then a value inside the range must
    // pass through unchanged.
    setFloat(kMapPan, 3.0f);
    EXPECT_EQ(z.zonePan, 1.0f);
    setFloat(kMapPan, -2.5f);
    EXPECT_EQ(z.zonePan, -1.0f);
    setFloat(kMapPan, 0.25f);
    EXPECT_EQ(z.zonePan, 0.25f);
    setFloat(kMapVolume, 0.5f);
    EXPECT_EQ(z.zoneVolume, 0.5f);
    setFloat(kMapTune, 1.5f);
    EXPECT_EQ(z.zoneTune, 1.5f);
}

TEST_F(SlotSettersTest, FadesNeverOutgrowTheirRange)
{
    BZone& z = zoneWith(40, 60, 1, 127);
    // Every fade value against every key range change: both fades stay at
    // or above 0 and together within high - low + 1.
    const int32_t fades[] = {-4, 0, 3, 10, 21, 40};
    // Each value becomes the high key, and the low key then moves to five below it. Whatever the
    // value, both fades end up having to share six keys, for example 36 to 41.
    const int32_t keys[] = {45, 60, 41, 127, 70};
    for (int32_t first : fades)
        for (int32_t second : fades)
            for (int32_t key : keys) {
                SCOPED_TRACE(testing::Message() << first << " " << second << " " << key);
                // Written directly, so each combination starts from the same zone and not from the
                // fades the previous one left.
                z.lowKey = 40;
                z.highKey = 60;
                z.fadeLowKey = z.fadeHighKey = 0;
                set(kMapLowKeyFade, first);
                set(kMapHighKeyFade, second);
                // Runs after each change of range, because moving either limit has to shrink fades
                // that were valid before it.
                const auto check = [&z] {
                    EXPECT_GE(z.fadeLowKey, 0);
                    EXPECT_GE(z.fadeHighKey, 0);
                    EXPECT_LE(z.fadeLowKey + z.fadeHighKey, z.highKey - z.lowKey + 1);
                };
                check();
                set(kMapHighKey, key);
                check();
                set(kMapLowKey, key - 5);
                check();
            }
    z.lowKey = 40;
    z.highKey = 60;
    // Cleared so that the low fade gets its full 15 keys. The leftover low fade needs no reset, as
    // the next call replaces it.
    z.fadeHighKey = 0;
    set(kMapLowKeyFade, 15);
    set(kMapHighKeyFade, 15);
    EXPECT_EQ(z.fadeLowKey, 15);
    EXPECT_EQ(z.fadeHighKey, 6) << "what the first fade leaves of the 21 keys";

    z.lowVelocity = 1;
    z.highVelocity = 100;
    set(kMapLowVelocityFade, 90);
    set(kMapHighVelocityFade, 90);
    // Velocities 1 to 100 are 100 steps, so a first fade of 90 leaves 10 for the second.
    EXPECT_EQ(z.fadeLowVelo, 90);
    EXPECT_EQ(z.fadeHighVelo, 10);
    set(kMapHighVelocity, 50);
    // The range is now 1 to 50, half of what the two fades took up together, so they must have
    // been cut.
    EXPECT_LE(z.fadeLowVelo + z.fadeHighVelo, 50);
}

// Counts the rebuilds of the key zone map, the visible sign that a setter refreshed the
// instrument.
class CountingRefresh final : public BInstrumentRefreshServices {
public:
    void rebuildKeyZoneMap(BProgram&) override { ++keyMaps; }
    int32_t keyMaps = 0;
};

TEST_F(SlotSettersTest, OnlyAChangedRangeWithNotifyRefreshesTheInstrument)
{
    zoneWith(20, 80, 10, 100);
    CountingRefresh refresh;
    engine->setRefreshServices(&refresh);
    set(kMapHighKey, 70, false);
    // The call did change the high key to 70. The next one repeats that value with notify, so it
    // finds nothing to change.
    EXPECT_EQ(refresh.keyMaps, 0) << "without notify";
    set(kMapHighKey, 70, true);
    EXPECT_EQ(refresh.keyMaps, 0) << "unchanged";
    set(kMapRootKey, 50, true);
    EXPECT_EQ(refresh.keyMaps, 0) << "not a range";
    set(kMapLowVelocity, 30, true);
    // Raises the low velocity from 10 to 30 with notify, the one call here that meets both
    // conditions.
    EXPECT_EQ(refresh.keyMaps, 1);
    // The counter is a local object, so the engine must let go of it before the test returns.
    engine->setRefreshServices(nullptr);
}

TEST_F(SlotSettersTest, SoloingOneSlotSilencesTheOthers)
{
    // A program address is the slot times 128 plus the program's place in it, so slot 5 starts at
    // 640.
    for (int32_t slot : {1, 2, 5, 7})
        makeProgram(slot * 128);
    BBank& rack = engine->rack();
    // The preference is global, so it is put back at the end for the tests that follow.
    const int32_t soloModeBefore = gPreferences.soloMode;

    gPreferences.soloMode = 0;
    // Sets the flag alone. The effective mutes are worked out when setSlotSolo() runs.
    rack.solo[5] = true;
    engine->setSlotSolo(2, true);
    EXPECT_TRUE(rack.solo[2]);
    EXPECT_FALSE(rack.solo[5]) << "one solo at a time";
    for (int32_t slot : {1, 5, 7})
        EXPECT_TRUE(rack.effectiveMute[slot]) << slot;
    EXPECT_FALSE(rack.effectiveMute[2]);
    // Reads the change mark and clears it in one step.
    EXPECT_TRUE(engine->mixerChanged.exchange(false));

    gPreferences.soloMode = 1;
    engine->setSlotSolo(5, true);
    EXPECT_TRUE(rack.solo[2]) << "several solos allowed";
    EXPECT_FALSE(rack.effectiveMute[5]);

    // Gives slot 2 both flags so that one call has to clear both. Its effective mute is a derived
    // value and stays on as long as another slot is soloed.
    rack.mute[2] = true;
    EXPECT_EQ(engine->clearSlotSoloAndMute(2), 0);
    EXPECT_FALSE(rack.solo[2]);
    EXPECT_FALSE(rack.mute[2]);
    EXPECT_TRUE(rack.effectiveMute[2]) << "slot 5 is still soloed";
    // Ends the last solo, so no slot has a reason left to be silent.
    engine->setSlotSolo(5, false);
    for (int32_t slot : {1, 2, 5, 7})
        EXPECT_FALSE(rack.effectiveMute[slot]) << slot;
    gPreferences.soloMode = soloModeBefore;
}

TEST_F(SlotSettersTest, SoloingOneGroupSilencesTheOthersAndABadIndexChangesNothing)
{
    BProgram& p = makeProgram(3 * 128, 4);
    const int32_t soloModeBefore = gPreferences.soloMode;
    // Draws one character for each group: S for soloed, m for silenced, - for neither. A soloed
    // group shows as S even if it were also silenced.
    auto solos = [&p]() {
        std::string s;
        for (int32_t g = 0; g < p.groupCount(); ++g)
            s += p.group(g)->soloed ? 'S' : (p.group(g)->effectiveMute ? 'm' : '-');
        return s;
    };

    gPreferences.soloMode = 0;
    // An older solo on group 1, which the call for group 2 has to take away in single solo mode.
    p.group(1)->soloed = true;
    engine->setGroupSolo(p.address, 2, true);
    EXPECT_EQ(solos(), "mmSm") << "one solo at a time";

    gPreferences.soloMode = 1;
    engine->setGroupSolo(p.address, 0, true);
    EXPECT_EQ(solos(), "SmSm") << "several solos allowed";

    // The indexes just outside the four groups. The call switches solo off, so if -1 were clamped
    // to 0, group 0 would lose its S.
    for (int32_t bad : {-1, 4}) {
        engine->setGroupSolo(p.address, bad, false);
        EXPECT_EQ(solos(), "SmSm") << bad;
    }
    engine->setGroupSolo(5 * 128, 0, false); // no instrument there
    EXPECT_EQ(solos(), "SmSm");

    engine->setGroupSolo(p.address, 0, false);
    engine->setGroupSolo(p.address, 2, false);
    EXPECT_EQ(solos(), "----");
    gPreferences.soloMode = soloModeBefore;
}

TEST_F(SlotSettersTest, ParameterFlagsPairAndRoll)
{
    auto& slot0 = engine->parameterFlagSets[0];
    // Code 214 is bit 22 of word 6, as 6 * 32 + 22 = 214. No other bit is set, yet code 205 is
    // expected to answer true as well, because the query treats the two as a pair.
    slot0[0][214 / 32] = 1u << (214 % 32);
    struct Case {
        int32_t address;
        int32_t code;
        bool set;
    };
    // Address 5 shares slot 0 and sees its marks, while 128 belongs to slot 1 and does not. Code
    // 1024 is past the 32 words of 32 bits, and a negative address has no set.
    for (const Case c : {Case{0, 205, true}, Case{0, 214, true}, Case{0, 204, false}, Case{5, 205, true},
                         Case{128, 205, false}, Case{8192, 205, false}, Case{0, 1024, false}, Case{-1, 214, false}})
        EXPECT_EQ(engine->isParameterFlagSet(c.address, c.code), c.set) << c.address << " " << c.code;
    // Address 8192 is 64 * 128, the first one past slot 63. It answered false for code 205 above
    // because this set was still empty.
    engine->parameterFlagSets[BEngine::kEngineFlagSet][0][0] = 1u << 3;
    EXPECT_TRUE(engine->isParameterFlagSet(8192, 3)) << "above 8191: the engine-wide set";

    // A roll leaves in both halves the bits in which they differ: 1100 against 1010 gives 0110.
    // The next roll finds the halves equal and leaves 0.
    slot0[0][1] = 0b1100;
    slot0[1][1] = 0b1010;
    // The last slot, word and bit, to show that the roll reaches the end of the table.
    engine->parameterFlagSets[63][1][31] = 0x80000000u;
    engine->rollParameterFlagSets();
    EXPECT_EQ(slot0[0][1].load(), 0b0110u);
    EXPECT_EQ(slot0[1][1].load(), 0b0110u);
    EXPECT_EQ(engine->parameterFlagSets[63][0][31].load(), 0x80000000u);
    engine->rollParameterFlagSets();
    EXPECT_EQ(slot0[0][1].load(), 0u) << "a mark lasts one cycle";
}

TEST_F(SlotSettersTest, ReleasingLocks)
{
    engine->lockInstrumentSlot(3);
    const BLockGate& gate = engine->rack().slot(3)->lock;
    EXPECT_EQ(engine->releaseInstrument(70), -1);
    EXPECT_EQ(gate.count.load(), 1) << "slot 70 changes nothing";
    // The engine's own count is separate from the slot gates: it reads 0 although slot 3 is
    // locked.
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(engine->releaseInstrument(3), 0);
    EXPECT_EQ(gate.count.load(), 0);

    engine->lockEngine(false);
    ASSERT_EQ(engine->lockCount(), 1);
    // Undoes lockEngine(), not a slot lock.
    EXPECT_EQ(engine->releaseInstrument(-1), 0) << "a negative slot resumes the engine";
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(SlotSettersTest, MorphRequestWaitIsBounded)
{
    // Waits move this clock instead of taking real time, so the bound is reached at once. It is
    // declared before the object that installs it and so outlives it.
    BManualClock clock;
    ScopedClock installed(clock);
    EXPECT_EQ(engine->postMorphAnalysisRequest(1, 2, 3), 0);
    // No worker runs in this test, so the record stays busy and the second request has to wait for
    // it.
    EXPECT_EQ(engine->morphAnalysisRequest.busy.load(), 1);
    EXPECT_EQ(engine->morphAnalysisRequest.values[2], 3);
    EXPECT_EQ(clock.nowMicros(), 0) << "a free record is taken at once";

    // The worker never frees it.
    EXPECT_EQ(engine->postMorphAnalysisRequest(4, 5, 6), -1);
    // Shows that the call waited its full bound before failing.
    EXPECT_GE(clock.nowMicros(), BEngine::kMorphRequestWaitMicros);
    EXPECT_EQ(engine->morphAnalysisRequest.values[0], 1) << "the waiting request was not overwritten";
}

TEST_F(SlotSettersTest, WaitUntilIdleStopsThePreviewAndGivesUpAfterItsBound)
{
    BManualClock clock;
    ScopedClock installed(clock);

    // With two items pending, the call returns that count even though it was asked to stop, and
    // leaves the run state at 2.
    engine->previewPendingCount = 2;
    engine->previewRunState = 2;
    EXPECT_EQ(engine->waitUntilIdle(true), 2) << "pending work is answered at once";
    EXPECT_EQ(engine->previewRunState.load(), 2);

    engine->previewPendingCount = 0;
    // With nothing pending, state 2 is moved to 5 and the new state is returned. The same call
    // again finds 5 and returns the pending count, 0.
    EXPECT_EQ(engine->waitUntilIdle(false), 5);
    EXPECT_EQ(engine->previewRunState.load(), 5);
    EXPECT_EQ(engine->waitUntilIdle(false), 0) << "not playing: the pending count";

    // Stopping, and no audio thread ever finishes the stop.
    EXPECT_EQ(engine->waitUntilIdle(true), -1);
    EXPECT_GE(clock.nowMicros(), BEngine::kIdleWaitMicros);

    // The clock has already moved during the failed wait, so the last check compares against this
    // reading and not against 0.
    const int64_t before = clock.nowMicros();
    engine->previewRunState = 1;
    EXPECT_EQ(engine->waitUntilIdle(true), 0);
    EXPECT_EQ(clock.nowMicros(), before) << "already idle";
}

TEST_F(SlotSettersTest, UnsavedChangeMarks)
{
    // The first two programs share slot 0, the third is in slot 1. This tells a call for one
    // program from a call for a slot.
    BProgram& a = makeProgram(0);
    BProgram& b = makeProgram(1);
    BProgram& c = makeProgram(128);

    // With the second argument true, 1 is a program address and marks the second program of slot
    // 0, not slot 1.
    engine->setInstrumentChanged(1, true, true, false);
    EXPECT_FALSE(a.unsavedChanges);
    EXPECT_TRUE(b.unsavedChanges);
    EXPECT_FALSE(engine->instrumentChangeNotice.load()) << "no notice asked for";

    // With it false, 0 names the slot. The notice argument is left out here, and its default
    // raises the notice.
    engine->setInstrumentChanged(0, false, true);
    EXPECT_TRUE(a.unsavedChanges);
    EXPECT_FALSE(c.unsavedChanges);
    EXPECT_TRUE(engine->instrumentChangeNotice.exchange(false));

    // Setting with -1 marks nothing, while clearing with -1 reaches the programs marked above.
    engine->setInstrumentChanged(-1, false, true);
    EXPECT_FALSE(c.unsavedChanges) << "a negative index only clears";
    engine->setInstrumentChanged(-1, false, false);
    EXPECT_FALSE(a.unsavedChanges);
    EXPECT_FALSE(b.unsavedChanges);

    engine->setInstrumentChanged(0, true, true);
    engine->setInstrumentIconPicture(0, "drums");
    EXPECT_STREQ(a.iconPictureName.text(), "drums");
    // The instrument is reset in place and keeps its object, so the reference stays valid for the
    // checks below.
    ASSERT_EQ(engine->rack().createInstrument(0), &a);
    EXPECT_FALSE(a.unsavedChanges) << "a reset instrument has nothing unsaved";
    EXPECT_TRUE(a.iconPictureName.isNull() || a.iconPictureName.length() == 0);
}

TEST_F(SlotSettersTest, InstrumentAndSlotSettings)
{
    BProgram& a = makeProgram(0);
    BProgram& b = makeProgram(128);
    BProgram& c = makeProgram(129);
    // Slot 1 becomes a bank and slot 0 does not, which decides below whether a shown program is
    // accepted.
    engine->rack().slot(1)->setKind(BProgramContainer::kBank);

    // With both flags false, 1 names the slot, so both of its programs change and slot 0 keeps its
    // setting. Further down, with both flags true, 129 is the address of one program.
    engine->setDfdSetting(1, false, false);
    EXPECT_TRUE(a.autoLoadMode);
    EXPECT_FALSE(b.autoLoadMode);
    EXPECT_FALSE(c.autoLoadMode);
    engine->setDfdSetting(-1, false, false);
    EXPECT_FALSE(a.autoLoadMode);
    engine->setDfdSetting(129, true, true);
    EXPECT_TRUE(c.autoLoadMode);
    EXPECT_FALSE(b.autoLoadMode);

    engine->setBankShownProgram(1, 5);
    engine->setBankShownProgram(0, 5);
    EXPECT_EQ(engine->rack().slot(1)->shownProgram, 5);
    EXPECT_EQ(engine->rack().slot(0)->shownProgram, 0) << "not a bank";

    engine->setBusName(0, 15, "Drums");
    // One past the bus named before. The call must leave the name of bus 15 alone.
    engine->setBusName(0, 16, "none");
    EXPECT_STREQ(a.buses[15].name.text(), "Drums");
    engine->setMultiName("Live set");
    EXPECT_EQ(engine->rack().soundInfo.name, "Live set");
}

// ---------------------------------------------------------------------------
// Zones: edit history and loops from the sample file

class RecordingEditServices final : public BSampleEditServices {
public:
    // Notes the zone and the path and reports success without loading anything, so the history can
    // be stepped without real sample files.
    int32_t replaceZoneSample(BEngine&, int32_t, int32_t zoneIndex, const BPath& path) override
    {
        replaced.push_back({zoneIndex, path.toText(false, BPath::kNativeStyle)});
        return 0;
    }
    std::vector<std::pair<int32_t, std::string>> replaced;
};

TEST_F(SlotSettersTest, EditHistoryNamesAndSteps)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/samples/a.wav");
    z.editorState.curEditorTab = 3;
    EXPECT_TRUE(engine->isZoneInEditState(0, 0));
    // A leftover name shows that the list is emptied even when the zone has no history.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(engine->listZoneEditHistory(0, 0, names), 0);
    EXPECT_TRUE(names.empty());

    z.sampleEditHistory.reset(new BSampleEditHistory(engine.get(), 0, 0));
    z.sampleEditHistory->addEntry(2, 0, 0, 0, 0);
    z.sampleEditHistory->addEntry(7, 0, 0, 0, 0);
    // Kind 40 has no name of its own and is listed as "<error>" instead of being left out.
    z.sampleEditHistory->addEntry(40, 0, 0, 0, 0);
    EXPECT_EQ(engine->listZoneEditHistory(0, 0, names), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"cut", "fade-in", "<error>"}));

    RecordingEditServices services;
    setSampleEditServices(&services);
    // Three entries put the cursor at 3, so two steps back lead to 1. Five more would pass the
    // start and end at 0.
    engine->stepZoneEditHistory(0, 0, -2);
    EXPECT_EQ(z.sampleEditHistory->cursor(), 1);
    engine->stepZoneEditHistory(0, 0, -5);
    EXPECT_EQ(z.sampleEditHistory->cursor(), 0) << "clamped to the first entry";
    engine->stepZoneEditHistory(0, 0, -1);
    // Unhooked before the checks, because a failed ASSERT leaves the test at once and the services
    // are a local object.
    setSampleEditServices(nullptr);
    ASSERT_EQ(services.replaced.size(), 3u) << "an undo at the first entry loads its file again";
    EXPECT_EQ(services.replaced[2].second, "/samples/a.wav");
    EXPECT_EQ(z.sampleEditHistory->cursor(), 0);
}

TEST_F(SlotSettersTest, LoopsAreReadAgainFromTheSampleFile)
{
    zt::TempDir dir;
    const std::string path = (dir.path() / "loop.wav").string();
    // A 16-bit mono WAV of 1,000 frames with one "smpl" loop 100 .. 399,
    // laid out as the RIFF sampler chunk is published.
    const std::string wav = zt::pythonBytes(
        "(lambda fmt, data, smpl: b'RIFF' + struct.pack('<I', 4 + len(fmt) + len(data) + len(smpl)) + b'WAVE' "
        "+ fmt + data + smpl)("
        "b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 44100, 88200, 2, 16), "
        "b'data' + struct.pack('<I', 2000) + bytes(2000), "
        "b'smpl' + struct.pack('<I', 36 + 24) + struct.pack('<9I', 0, 0, 22675, 60, 0, 0, 0, 1, 0) "
        "+ struct.pack('<6I', 0, 0, 100, 399, 0, 0))");
    // The data chunk holds 1,000 frames of two bytes. The sampler chunk counts 60 bytes, 36 for
    // its nine header fields and 24 for the six of its loop.
    ASSERT_FALSE(wav.empty());
    zt::writeFile(path, wav);

    BProgram& p = makeProgram(0);
    BZone& selected = addZoneWithSample(p, path.c_str());
    BZone& other = addZoneWithSample(p, "/missing/other.wav");
    // Both zones get the same kind by hand, so a wrong kind cannot be the reason why the second
    // one keeps its loops.
    selected.sample->fileKind = BSampleEnums::kKindWav;
    other.sample->fileKind = BSampleEnums::kKindWav;
    selected.editorState.selected = true;
    other.editorState.selected = true;
    // A value the missing file could not supply, to show that the failed read left the loops as
    // they were.
    other.loops[0].loopStart = 7;

    // Index -1 means the selected zones, so one call meets both a readable and a missing file.
    engine->reloadZoneSampleLoops(0, -1);
    EXPECT_EQ(selected.loops[0].loopStart, 100);
    // The end point in the file belongs to the loop, so 100 to 399 is 399 - 100 + 1 = 300 frames.
    EXPECT_EQ(selected.loops[0].loopLength, 300);
    EXPECT_EQ(other.loops[0].loopStart, 7) << "an unreadable file keeps the zone's loops";
    EXPECT_EQ(engine->rack().slot(0)->lock.count.load(), 0) << "the slot is released again";

    // Differs from the 100 in the file, so a reload of this zone would show.
    selected.loops[0].loopStart = 1;
    selected.editorState.selected = false;
    engine->reloadZoneSampleLoops(0, -1);
    EXPECT_EQ(selected.loops[0].loopStart, 1) << "not selected";
    // An explicit index reloads the zone even though it is no longer selected.
    engine->reloadZoneSampleLoops(0, 0);
    EXPECT_EQ(selected.loops[0].loopStart, 100) << "the zone asked for";
}

} // namespace
