// The services a script calls from its note, controller and other
// callbacks run on the audio thread: one callback's worth of every one of
// them, with notes, voices and buffer records in place, allocates nothing.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

namespace {

using ScriptServicesAllocationTest = enginetest::OneEngineTest;

// Everything a callback of the instrument at `address` may ask, on the
// event `id` and its buffer record `record`.
void runEveryAudioThreadService(BEngine& e, int32_t address, int32_t id, uint32_t record) noexcept
{
    // With the top bit set the number is negative and selects events by their marks, here bit 0,
    // instead of by id. The test gives its note the mark 1, so both kinds of selection reach it.
    const int32_t marks = int32_t(0x80000001u);
    e.ignoreEvents(id, address, 1);
    e.setEventsFlag(id, address, BNoteRecord::kPlainReading);
    e.setEventsFlag(-1, address, BEngine::kNoteNeverTerminates);
    e.setEventsMark(id, address, 1, false);
    e.setEventsKillPriority(marks, address, 500);
    // Each number is written and then read, so both directions run for the same parameter.
    for (int32_t number : {0, 4, 5, 6, 7, 9, 10, 15, 16, 17, 18}) {
        e.setEventParameter(id, address, number, 1200, -1);
        (void)e.getEventParameter(id, address, number, 3);
    }
    (void)e.getEventParameter(id, address, 1026, 0);
    e.fadeInEvents(id, address, 5.0f);
    // Selects by mark and comes after the fade-in of the same note, so the voice ends up fading
    // out, as the test checks afterwards.
    e.fadeOutEvents(marks, address, 32, 0.0f, true);
    e.redirectEventOutput(id, address, 1);
    (void)e.eventStatus(address, id);
    // Ids go into an array on the stack whose size is passed along, so the caller provides all the
    // storage.
    int32_t ids[8];
    e.collectEventIds(address, ids, 8);
    e.collectEventIds(-1, ids, 8);
    e.resetReleaseTriggerTimer(60, 0.25f);
    e.requestControllerDelivery(7, address);
    e.changeListenerParameter(address, 0, 1, 96);
    e.setParameterFlag(address, 355);
    e.createScriptMidiEvent(0, address, 0, 1, 0xB0, 7, 100, 64);
    e.createScriptMidiEvent(0, address, 0, 1, 0xE0, 128, -100, 64);
    e.createMultiMidiEvent(0, 1, 0x90, 60, 100, 0);
    e.redirectMultiMidiEvents(-1, address);
    e.setEventParameter(e.eventIdCounter, -1, 2, 5, 0);
    // Comes after the other calls for this id, so that those still find the note unreleased.
    e.releaseEvents(id, address, -1, 512, false, 0, false);

    // The script MIDI buffer.
    const uint32_t inserted = e.insertMidiEvent(address, 1, 480, 0x90, 62, 90);
    e.moveMidiCursor(address, -1, BScriptMidiObject::kFirst, 0);
    e.moveMidiCursor(address, 1, BScriptMidiObject::kNextAt, 100);
    e.moveMidiCursor(address, -1, BScriptMidiObject::kPreviousAt, 1000);
    for (int32_t code : {0, 11, 12, 13, 14, 21, 22, 24, 25, 26})
        (void)e.getMidiEventValue(address, int32_t(record), code, 1);
    // Code 21 is the position. Going from 0 to 960 takes the record past the one inserted at 480,
    // so the change of order is covered too.
    e.setMidiEventValue(address, int32_t(record), 21, 960);
    e.setMidiEventValue(address, -1, 13, 64);
    e.setMidiEventValue(address, -3, 26, 2, 1);
    e.setMidiEventValue(address, 0, 24, 120);
    (void)e.midiBufferSize(address);
    (void)e.midiTrackCount(address);
    e.removeMidiEvents(address, int32_t(inserted));

    // The keyboard display and the PGS keys.
    e.setKeyType(address, 24, 2);
    e.setKeyColor(address, 60, 7);
    e.setKeyName(address, 60, "bow");
    e.setKeyPressedSupport(address, 1);
    e.setKeyPressed(address, 60, 1);
    // Names are copied into the caller's array, with its size given.
    char name[130];
    e.keyName(address, 60, name, sizeof name);
    (void)e.keyInfo(address, 60, 0);
    e.setKeyRange(address, 40, 50, "low");
    // Lies inside the range 40 to 50 set just before, so a range is placed over an existing one
    // without allocating.
    e.setKeyRange(address, 45, 46, "mid");
    (void)e.keyRangeBound(address, 45, 0);
    (void)e.keyRangeName(address, 41);
    // Key 41 belongs to "low" only, and its name has been read by now.
    e.removeKeyRange(address, 41);
    e.setTouchstripParameter(address, 0, 1, 500000);
    int32_t value = 0;
    // Both PGS keys were created by the test beforehand. "levels" has 4 entries, so index 1
    // exists.
    e.pgsSetKeyVal(address, "levels", 1, 9);
    e.pgsGetKeyVal(address, "levels", 1, value);
    char text[321];
    e.pgsSetStrKeyVal(address, "title", "Strings");
    e.pgsGetStrKeyVal(address, "title", text);
    e.queuePgsChanged(address, 0, 0);

    // Group, zone and script-slot settings.
    (void)e.groupInfo(address, 0, 0);
    (void)e.groupInfo(address, 0, 2);
    (void)e.groupPurgeFlag(address, 0);
    // 0 purges the group, which the test later reads from the purge flag.
    e.setGroupPurgeFromScript(address, 0, 0);
    (void)e.zoneSampleLength(address, 1);
    e.setScriptUiWidth(address, 1, 400);
    e.setSnapshotType(address, 1);
}

// Creates all that needs memory first, runs the services once under the counter, and then checks
// their results. Those results matter: services that found no note or group would also allocate
// nothing.
TEST_F(ScriptServicesAllocationTest, EveryAudioThreadServiceAllocatesNothing)
{
    constexpr int32_t address = 0;
    BProgram* program = engine->rack().createInstrument(address);
    ASSERT_NE(program, nullptr);
    // The new group must get index 0, which the group services are called with.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    // Made beforehand, as init callbacks do.
    ASSERT_TRUE(engine->resizeMidiBuffer(address, 8, false));
    const uint32_t record = engine->insertMidiEvent(address, 0, 0, 0x90, 60, 100);
    ASSERT_NE(record, 0u);
    ASSERT_TRUE(engine->pgsCreateKey(address, "levels", 4));
    ASSERT_TRUE(engine->pgsCreateStrKey(address, "title"));
    // The listener has to exist before the run, which changes its value from 48 to 96.
    engine->setListener(address, 0, 1, 48);
    BNoteRecord* note = engine->newNoteEvent();
    ASSERT_NE(note, nullptr);
    // The note is filled in by hand: the id, address and mark set here are what the services
    // search by.
    note->id = engine->nextEventId();
    note->address = address;
    note->marks = 1;
    BVoice voice;
    // Note and voice point at each other, so a service that finds the note can reach the voice.
    voice.note = note;
    voice.playedFrames = 64;
    note->voices = &voice;

    // Kept outside the block, so that the counter is gone before the gtest checks run, as those
    // may allocate.
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        runEveryAudioThreadService(*engine, address, note->id, record);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // The services did their work.
    EXPECT_NE(note->release, nullptr);
    // Shows that the selection by mark found the note and went on to its voice.
    EXPECT_EQ(voice.fadeState, BVoice::kFadingOut);
    EXPECT_EQ(engine->getMidiEventValue(address, int32_t(record), 21), 960);
    EXPECT_EQ(program->keyboardUI.keyColour(60), 7);
    int32_t value = 0;
    EXPECT_TRUE(engine->pgsGetKeyVal(address, "levels", 1, value));
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(engine->groupPurgeFlag(address, 0));
    EXPECT_EQ(program->snapshotType, 1);
    // The voice lives on this function's stack while the note belongs to the engine, so the link
    // must be cut before the voice goes out of scope.
    note->voices = nullptr;
}

} // namespace
