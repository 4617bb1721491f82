// A note record finds its zones through the key table and starts a voice
// per zone that passes the zone, group and channel conditions; scripts see
// the note first; the dispatch keeps the slot's and the editor's records.
#include "engine/midi/note_dispatch.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/script_processor.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/settings/preferences.h"
#include "engine/voices/key_zone_table.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records each start; fixed storage, so that the allocation test sees only
// the dispatch.
class RecordingStarter final : public BZoneVoiceStarter {
public:
    struct Start {
        int32_t zone, key, velocity;
        int32_t noteKey, noteVelocity; // what the note held during the start
        bool operator==(const Start&) const = default;
    };
    // A start is logged even when succeed is false, so a test can tell a refused start from one
    // never tried; a start whose address differs from the note's is left out and shows up as a
    // missing one. Key and velocity of -1 mean that the note's own are used.
    bool startZoneVoice(int32_t address, int32_t zone, BNoteRecord& note, int32_t key,
                        int32_t velocity) noexcept override
    {
        if (address == note.address && count < 64)
            starts[count++] = {zone, key, velocity, note.key, note.velocity};
        return succeed;
    }
    std::vector<int32_t> zones() const
    {
        std::vector<int32_t> z;
        for (int32_t i = 0; i < count; ++i)
            z.push_back(starts[i].zone);
        return z;
    }
    Start starts[64] = {};
    int32_t count = 0;
    bool succeed = true;
};

class NoteDispatchRecordingScripts final : public BScriptNoteCallbacks {
public:
    void copyPolyVariables(BProgram&, int32_t slot, int32_t from, int32_t to) noexcept override
    {
        if (copyCount < 8)
            copies[copyCount++] = {slot, from, to};
    }
    void runNoteCallback(BEngine&, BProgram&, int32_t slot, BNoteRecord& note) noexcept override
    {
        if (runCount < 8)
            ran[runCount++] = slot;
        // This is how the script drops the note: the dispatch looks at the mark after the
        // callback. The run is logged first, so the dropping script counts as run.
        if (slot == ignoreIn)
            note.ignoreMark = 0;
    }
    struct Copy {
        int32_t slot, from, to;
        bool operator==(const Copy&) const = default;
    };
    Copy copies[8] = {};
    int32_t ran[8] = {};
    int32_t copyCount = 0, runCount = 0;
    int32_t ignoreIn = -1;
};

// Puts one instrument at address 0 and connects the recording starter and scripts to the engine. A
// test adds groups and zones, calls publish, then fills a note and dispatches it; zones added
// after publish are not in the key table that the dispatch reads.
class NoteDispatchTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        container = engine->rack().slot(0);
        ASSERT_NE(container, nullptr);
        engine->setZoneVoiceStarter(&starter);
        engine->setScriptNoteCallbacks(&scripts);
    }
    void TearDown() override
    {
        for (ScriptProcessor*& p : program->scriptProcessors) {
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        // The starter and the scripts are members of this fixture and are destroyed before the
        // base class's part of it, so the engine has to forget them first.
        engine->setZoneVoiceStarter(nullptr);
        engine->setScriptNoteCallbacks(nullptr);
        OneEngineTest::TearDown();
    }
    int32_t group()
    {
        const int32_t g = program->addGroup(-1, nullptr, false);
        EXPECT_GE(g, 0);
        return g;
    }
    // Zone indexes follow the order of the calls, which is what the expected lists below refer to.
    // The full velocity range is set so that velocity filters nothing unless a test narrows it.
    BZone& zone(int32_t g, int32_t low, int32_t high, int32_t root = 60)
    {
        const int32_t z = program->addZone(g, nullptr);
        EXPECT_GE(z, 0);
        BZone& zone = *program->zone(z);
        zone.lowKey = int16_t(low);
        zone.highKey = int16_t(high);
        zone.rootKey = int16_t(root);
        zone.lowVelocity = 0;
        zone.highVelocity = 127;
        return zone;
    }
    void publish() { ASSERT_TRUE(buildKeyZoneTable(*program)); }
    void addScript(int32_t slot)
    {
        program->scriptProcessors[slot] =
            BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
        ASSERT_NE(program->scriptProcessors[slot], nullptr);
    }
    // A note from the MIDI input (channel 0) on key and velocity.
    static void midiNote(BNoteRecord& note, int32_t key, int32_t velocity)
    {
        note.reset();
        note.address = 0;
        note.key = key;
        note.velocity = velocity;
    }
    // The editor keyboard's byte for key: velocity (shift 0) or unmapped (8).
    uint32_t editorKey(int32_t key, int32_t shift) const
    {
        // A word holds two keys of 16 bits, the odd key in the upper half. Key 61 is in word 30,
        // its velocity in bits 16 to 23 and its unmapped byte in bits 24 to 31.
        const uint32_t word = engine->keyStateTables[0][key >> 1].load();
        return (word >> ((key & 1) * 16 + shift)) & 0xFF;
    }

    BProgram* program = nullptr;
    BProgramContainer* container = nullptr;
    RecordingStarter starter;
    NoteDispatchRecordingScripts scripts;
    BNoteRecord note;
};

TEST_F(NoteDispatchTest, AKeyedNoteStartsTheZonesOfItsKeyAndCountsThem)
{
    const int32_t g = group();
    zone(g, 60, 62);
    zone(g, 61, 61);
    zone(g, 10, 20);
    publish();
    midiNote(note, 61, 100);
    // The position counts 1024 to a sample, so this is sample 37 of the block and the remaining 5
    // is dropped. The key's start is noted as -37, and the held count is the same number as an
    // unsigned value, 37 short of wrapping to zero.
    note.startPosition = 37 * 1024 + 5;
    engine->dispatchNote(note);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(starter.starts[0], (RecordingStarter::Start{0, -1, -1, 61, 100})) << "the start takes the note's";
    EXPECT_EQ(note.voiceCount, 2);
    EXPECT_NE(note.flags & BNoteRecord::kDispatched, 0u);
    EXPECT_EQ(engine->noteDispatch.keyStartRecords[61], -37);
    EXPECT_EQ(engine->scriptReadings.keyHeldSamples[61], 0u - 37u) << "held from its offset in the block";
    EXPECT_EQ(editorKey(61, 0), 100u) << "no instrument open in the editor: the keyboard shows it";
    EXPECT_EQ(container->lastKey, 61);
    EXPECT_EQ(container->previousKey, 61);
    EXPECT_EQ(container->sampleLoadState.load(), 1);

    // A failed start is not counted; the slot's keys move on.
    starter.succeed = false;
    // Key 11 lies in zone 2 alone. Its start is tried and refused, so voiceCount stays 0 while the
    // slot still records the key.
    midiNote(note, 11, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(note.voiceCount, 0);
    EXPECT_EQ(container->lastKey, 11);
    EXPECT_EQ(container->previousKey, 61);
}

TEST_F(NoteDispatchTest, MutedIgnoredOrLockedNotesStartNoVoice)
{
    const int32_t g = group();
    zone(g, 0, 127);
    publish();
    addScript(0);
    addScript(1);
    // A second instrument, so that a solo elsewhere in the rack can silence
    // this one; the switches go through the engine as the header sets them.
    ASSERT_NE(engine->rack().createInstrument(1 * BProgramContainer::kPrograms), nullptr);
    // scriptRuns tells how far a note got. Mute, solo, the ignore mark and the lock are checked
    // before the first script, so those cases give 0; a script that ignores the note stops the
    // next one, giving 1; a note that plays has passed both.
    struct Case {
        const char* what;
        bool mute, soloHere, soloElsewhere, preIgnored, lock;
        int32_t ignoreIn;
        int32_t scriptRuns;
    };
    const Case cases[] = {
        {"muted slot", true, false, false, false, false, -1, 0},
        {"another slot soloed", false, false, true, false, false, -1, 0},
        {"soloed: its solo beats its mute", true, true, false, false, false, -1, 2},
        {"soloed beside another solo", false, true, true, false, false, -1, 2},
        {"ignore mark", false, false, false, true, false, -1, 0},
        {"first script ignores", false, false, false, false, false, 0, 1},
        {"slot being edited", false, false, false, false, true, -1, 0},
        {"played", false, false, false, false, false, -1, 2},
    };
    // The preference is global and is put back after the loop. The loop uses EXPECT and not
    // ASSERT, so a failed case cannot leave the test before that.
    const int32_t soloMode = gPreferences.soloMode;
    gPreferences.soloMode = 1; // several solos at once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        starter.count = 0;
        scripts.runCount = 0;
        scripts.copyCount = 0;
        scripts.ignoreIn = c.ignoreIn;
        engine->setSlotMute(0, c.mute);
        engine->setSlotSolo(0, c.soloHere);
        engine->setSlotSolo(1, c.soloElsewhere);
        container->lock.count = c.lock ? 1 : 0;
        midiNote(note, 64, 90);
        if (c.preIgnored)
            note.ignoreMark = 3;
        engine->dispatchNote(note);
        const bool plays = c.scriptRuns == 2;
        EXPECT_EQ(starter.count, plays ? 1 : 0);
        EXPECT_EQ(note.voiceCount, plays ? 1 : 0);
        EXPECT_EQ(scripts.runCount, c.scriptRuns);
    }
    gPreferences.soloMode = soloMode;
    container->lock.count = 0;
    engine->setSlotMute(0, false);
    engine->setSlotSolo(0, false);

    // The soloed slot goes: the one left plays again.
    engine->setSlotSolo(1, true);
    // Removing the soloed slot must also drop its solo from the rack; otherwise slot 0 would stay
    // silenced by a slot that no longer exists.
    engine->removeRackSlot(1);
    starter.count = 0;
    midiNote(note, 64, 90);
    engine->dispatchNote(note);
    EXPECT_EQ(starter.count, 1) << "no solo is left in the rack";
}

TEST_F(NoteDispatchTest, ScriptsAfterTheOriginSlotSeeTheNoteWithItsPolyphonicVariables)
{
    const int32_t g = group();
    zone(g, 0, 127);
    publish();
    for (int32_t s : {0, 2, 3, 5})
        addScript(s);
    program->scriptSlots[3].bypass = true;

    // Script state is held by the pools and not in the record, so this test uses a pooled note
    // instead of the fixture's own.
    BNoteRecord* pooled = engine->eventPools.b.allocate();
    ASSERT_NE(pooled, nullptr);
    BNoteRecord& scripted = *pooled;
    BNoteScriptStates& states = engine->eventPools.noteScripts;

    // A MIDI note with the fresh slots: the scripts run, its state stays
    // the fresh one, written nowhere.
    midiNote(scripted, 63, 90);
    engine->dispatchNote(scripted);
    ASSERT_EQ(scripts.runCount, 3);
    EXPECT_EQ(scripts.copies[0], (NoteDispatchRecordingScripts::Copy{0, -1, 0}));
    EXPECT_EQ(scripted.hasScriptState, 0);

    scripts.runCount = scripts.copyCount = 0;
    midiNote(scripted, 64, 90);
    // 7 is the variable slot the note has and 9 the one it takes next. A MIDI note copies from -1,
    // the initial values, and not from 7, and after the dispatch 9 is its slot.
    states.write(scripted).scriptVariableSlot = 7;
    states.write(scripted).nextScriptVariableSlot = 9;
    engine->dispatchNote(scripted);
    ASSERT_EQ(scripts.runCount, 3);
    EXPECT_EQ(std::vector<int32_t>(scripts.ran, scripts.ran + 3), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(scripts.copies[0], (NoteDispatchRecordingScripts::Copy{0, -1, 9})) << "a MIDI note starts from initial values";
    EXPECT_EQ(states.read(scripted).scriptVariableSlot, 9);
    // Key 64 is bit 0 of word 2, at 32 keys to a word. It is marked for all eight slots, with or
    // without a script in them.
    for (int32_t s = 0; s < 8; ++s)
        EXPECT_NE(program->scriptHeldKeys[s][2] & 1u, 0u) << "key 64 held for slot " << s;

    // A note made by script slot 2 reaches only the later slots, carrying its
    // variables over from the slot it had.
    scripts.runCount = scripts.copyCount = 0;
    midiNote(scripted, 65, 90);
    // With origin 2 the scripts begin at slot 3, which is bypassed, so slot 5 runs and the copy
    // goes from 4 to 6. The held mark also starts after the origin but ignores the bypass: key 65
    // is bit 1 of word 2, unset for slot 2 and set for slot 3.
    states.write(scripted).originScriptSlot = 2;
    states.write(scripted).scriptVariableSlot = 4;
    states.write(scripted).nextScriptVariableSlot = 6;
    engine->dispatchNote(scripted);
    ASSERT_EQ(scripts.runCount, 1);
    EXPECT_EQ(scripts.copies[0], (NoteDispatchRecordingScripts::Copy{5, 4, 6}));
    EXPECT_EQ(program->scriptHeldKeys[2][2] & 2u, 0u);
    EXPECT_NE(program->scriptHeldKeys[3][2] & 2u, 0u);
    engine->eventPools.b.unlinkInUse(&scripted);
}

TEST_F(NoteDispatchTest, AKeylessNoteSoundsAtTheRootInsideTheRangeElseAtTheLowKey)
{
    const int32_t g = group();
    zone(g, 60, 64, 70);
    zone(g, 80, 84, 82).highVelocity = 99;
    publish();
    // With no key and no velocity the dispatch visits the mapped zones and gives the note a key
    // and velocity for the time of each start. Root 70 lies outside 60 to 64, so zone 0 sounds at
    // 60; root 82 lies inside 80 to 84 and is used. The velocity is the zone's upper limit, 127
    // and 99.
    midiNote(note, -1, -1);
    engine->dispatchNote(note);
    ASSERT_EQ(starter.count, 2);
    EXPECT_EQ(starter.starts[0], (RecordingStarter::Start{0, -1, -1, 60, 127}));
    EXPECT_EQ(starter.starts[1], (RecordingStarter::Start{1, -1, -1, 82, 99}));
    EXPECT_EQ(note.key, -1) << "the note's own key comes back";
    EXPECT_EQ(note.velocity, -1);
}

TEST_F(NoteDispatchTest, AKeylessNoteOverSharedKeysStartsEachZoneOnce)
{
    const int32_t g = group();
    zone(g, 60, 62);
    zone(g, 61, 63);
    zone(g, 62, 62);
    publish();
    // Key 62 belongs to three zones and key 61 to two, so a walk over the keys meets the same zone
    // more than once. A mark per zone holds it to one start.
    midiNote(note, -1, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{0, 1, 2}));
    // The marks are cleared for the next keyless note.
    starter.count = 0;
    midiNote(note, 61, -1);
    engine->dispatchNote(note);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{0, 1}));
}

TEST_F(NoteDispatchTest, GroupSoloPlaysTheSelectedGroupsOrElseTheOneOpenInTheEditor)
{
    for (int32_t i = 0; i < 3; ++i)
        zone(group(), 60, 60);
    publish();
    program->groupSolo = true;
    program->editor.activeGroupIdx = 1;
    midiNote(note, 60, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{1}));

    starter.count = 0;
    // Selecting group 2 adds it to group 1, still open in the editor; group 0 stays silent.
    program->group(2)->selectedInGroupEditor = true;
    midiNote(note, 60, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{1, 2}));
}

TEST_F(NoteDispatchTest, TheGroupsMidiChannelChoosesTheNotesItPlays)
{
    const int32_t g = group();
    zone(g, 60, 60);
    publish();
    struct Case {
        int16_t groupChannel;
        int32_t slotChannel, noteChannel;
        bool plays;
    };
    // A group channel of 0 takes any note, -1 uses the slot's channel, and a higher number is one
    // above the note's channel index. Group channel 3 therefore plays index 2 and refuses 3, and a
    // group that follows slot channel 4 plays index 3.
    const Case cases[] = {
        {0, 5, 0, true},   {0, 5, 40, true},  // omni group
        {-1, 0, 9, true},  {-1, 0, 63, true}, // follows an omni slot
        {-1, 4, 3, true},  {-1, 4, 4, false}, // follows slot channel 4
        {3, 0, 2, true},   {3, 0, 3, false},  {3, 0, 0, false},
    };
    for (const Case& c : cases) {
        program->group(g)->midiChannel = c.groupChannel;
        engine->rack().midiChannel[0] = c.slotChannel;
        starter.count = 0;
        midiNote(note, 60, 100);
        note.channel = c.noteChannel;
        engine->dispatchNote(note);
        EXPECT_EQ(starter.count, c.plays ? 1 : 0)
            << "group " << c.groupChannel << " slot " << c.slotChannel << " note " << c.noteChannel;
    }
    // A target group overrides the channel.
    program->group(g)->midiChannel = 3;
    starter.count = 0;
    BNoteRecord* targeted = engine->eventPools.b.allocate();
    ASSERT_NE(targeted, nullptr);
    midiNote(*targeted, 60, 100);
    targeted->channel = 9;
    engine->eventPools.noteScripts.write(*targeted).targetGroup = g;
    engine->dispatchNote(*targeted);
    EXPECT_EQ(starter.count, 1);
    engine->eventPools.b.unlinkInUse(targeted);
}

TEST_F(NoteDispatchTest, AnUnmappedKeyOrAForbiddenGroupTakesBackTheDispatchedFlagWhenAsked)
{
    const int32_t g0 = group();
    const int32_t g1 = group();
    zone(g0, 60, 60);
    zone(g1, 61, 61);
    publish();
    // Key 70 has no zones.
    midiNote(note, 70, 100);
    engine->dispatchNote(note);
    EXPECT_NE(note.flags & BNoteRecord::kDispatched, 0u);
    EXPECT_EQ(editorKey(70, 8), 0u);
    midiNote(note, 70, 100);
    // kSpecial asks for a note that starts no voice to lose its dispatched flag again and, for a
    // key without zones, to be shown as unmapped on the keyboard. The flag is set after midiNote,
    // which resets the record.
    note.flags = BNoteRecord::kSpecial;
    engine->dispatchNote(note);
    EXPECT_EQ(note.flags & BNoteRecord::kDispatched, 0u);
    EXPECT_EQ(editorKey(70, 8), 1u) << "shown unmapped";
    EXPECT_EQ(starter.count, 0);

    // A script's note may forbid groups (a MIDI note's set is cleared).
    BNoteRecord* pooled = engine->eventPools.b.allocate();
    ASSERT_NE(pooled, nullptr);
    BNoteRecord& restricted = *pooled;
    midiNote(restricted, 61, 100);
    // An origin slot makes this a script's note, so its set of forbidden groups is respected. The
    // second note below gets the same set but no origin, and the dispatch clears the set, so zone
    // 1 starts.
    engine->eventPools.noteScripts.write(restricted).originScriptSlot = 0;
    restricted.flags = BNoteRecord::kSpecial;
    engine->eventPools.noteGroups.set(restricted, g1, true);
    engine->dispatchNote(restricted);
    EXPECT_EQ(starter.count, 0);
    EXPECT_EQ(restricted.flags & BNoteRecord::kDispatched, 0u);
    midiNote(restricted, 61, 100);
    engine->eventPools.noteGroups.set(restricted, g1, true);
    engine->dispatchNote(restricted);
    EXPECT_EQ(starter.zones(), (std::vector<int32_t>{1}));
    engine->eventPools.b.unlinkInUse(&restricted);
}

TEST_F(NoteDispatchTest, RangesOfInstrumentZoneAndEditorSwitchesFilterTheZones)
{
    const int32_t g0 = group();
    const int32_t g1 = group();
    BZone& soft = zone(g0, 60, 60);
    soft.highVelocity = 63;
    zone(g1, 60, 60).lowVelocity = 64;
    publish();
    // Sends one note and returns the zones it started. The instrument's switches stay as they are,
    // so below one is put back before the next is tried.
    auto played = [&](int32_t key, int32_t velocity) {
        starter.count = 0;
        midiNote(note, key, velocity);
        engine->dispatchNote(note);
        return starter.zones();
    };
    EXPECT_EQ(played(60, 30), (std::vector<int32_t>{0}));
    EXPECT_EQ(played(60, 100), (std::vector<int32_t>{1}));
    program->highVelocity = 90;
    EXPECT_TRUE(played(60, 100).empty()) << "above the instrument's velocity range";
    program->highVelocity = 127;
    program->lowKey = 61;
    EXPECT_TRUE(played(60, 30).empty()) << "below the instrument's key range";
    program->lowKey = 0;

    program->zoneSolo = true;
    soft.editorState.selected = true;
    EXPECT_EQ(played(60, 30), (std::vector<int32_t>{0}));
    EXPECT_TRUE(played(60, 100).empty());
    program->zoneSolo = false;

    program->busSolo = true;
    program->storedEditor.selectedBus = 2;
    // Group 1 now goes to the selected bus 2 and group 0 does not, so with bus solo on the soft
    // zone is silent at a velocity it otherwise plays.
    program->group(g1)->outputTarget = BGroup::kBusTargetBase + 2;
    EXPECT_TRUE(played(60, 30).empty());
    EXPECT_EQ(played(60, 100), (std::vector<int32_t>{1}));
    program->busSolo = false;

    program->group(g1)->groupPurged = true;
    EXPECT_TRUE(played(60, 100).empty());
}

TEST_F(NoteDispatchTest, AVelocitylessNoteTakesKeyAndVelocityFromTheEndOfItsParentChain)
{
    const int32_t g = group();
    zone(g, 0, 127);
    publish();
    // Parents are found by id among the pool's notes in use, so these two have to come from the
    // pool. The search goes from id 6 to id 5, the end of the chain, and takes key 40 and velocity
    // 90 from there.
    BNoteRecord* grand = engine->eventPools.b.allocate();
    BNoteRecord* parent = engine->eventPools.b.allocate();
    ASSERT_TRUE(grand && parent);
    grand->reset();
    grand->id = 5;
    grand->key = 40;
    grand->velocity = 90;
    grand->flags = BNoteRecord::kDispatched;
    parent->reset();
    parent->id = 6;
    parent->parentId = 5;
    parent->flags = BNoteRecord::kDispatched;

    auto startFor = [&](int32_t parentId) {
        starter.count = 0;
        midiNote(note, 50, -1);
        note.parentId = parentId;
        engine->dispatchNote(note);
        EXPECT_EQ(starter.count, 1);
        return starter.starts[0];
    };
    EXPECT_EQ(startFor(6).key, 40);
    EXPECT_EQ(startFor(6).velocity, 90);
    EXPECT_EQ(startFor(0).key, -1) << "no parent";
    EXPECT_EQ(startFor(77).key, -1) << "a parent no longer in the list";
    grand->flags = 0;
    EXPECT_EQ(startFor(6).key, -1) << "a parent not dispatched";

    // Two notes naming each other: the chain stops after the pool's size.
    grand->flags = BNoteRecord::kDispatched;
    grand->parentId = 6;
    EXPECT_EQ(startFor(6).key, -1);
}

TEST_F(NoteDispatchTest, ASampleNotInMemoryAsksForItsLoad)
{
    const int32_t g = group();
    BZone& z = zone(g, 60, 60);
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nonexistent/dispatch.wav"));
    ASSERT_NE(sample, nullptr);
    z.purgedShared = true; // attach only, no load
    z.attachSample(sample);
    publish();
    midiNote(note, 60, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(container->sampleLoadState.load(), 2);
    EXPECT_EQ(engine->noteDispatch.sampleLoadRequests.load(), 1u);
    midiNote(note, 60, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(container->sampleLoadState.load(), 2) << "a missing sample stays reported";
    z.attachSample(nullptr);
    BSamplePoolItem::destroy(sample);
}

TEST_F(NoteDispatchTest, TheEditorShowsOnlyTheInstrumentOpenInIt)
{
    zone(group(), 60, 60);
    publish();
    // Address 5 is program 5 of the same slot, so the keyboard stays empty only if the full
    // address is compared and not just the slot.
    engine->rack().editorAddress = 5;
    midiNote(note, 60, 77);
    engine->dispatchNote(note);
    EXPECT_EQ(editorKey(60, 0), 0u);
    engine->rack().editorAddress = 0;
    engine->dispatchNote(note);
    EXPECT_EQ(editorKey(60, 0), 77u);
}

TEST_F(NoteDispatchTest, DispatchAllocatesNothing)
{
    const int32_t g = group();
    zone(g, 60, 62);
    zone(g, 61, 63);
    publish();
    addScript(0);
    // Setup is done by now, so only the three dispatches count. Key 61 starts two zones, the
    // keyless note starts both once more and key 100 has none, which makes 4. The recorder's
    // zones() is avoided here since its vector would be counted.
    zt::CountAllocations counter;
    midiNote(note, 61, 100);
    engine->dispatchNote(note);
    midiNote(note, -1, -1);
    engine->dispatchNote(note);
    midiNote(note, 100, 100);
    engine->dispatchNote(note);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(starter.count, 4);
}

} // namespace
