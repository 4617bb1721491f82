// The scripts' event services on the engine's own note pool: which events a
// selector reaches, what the fades, parameters, flags and note-offs leave on
// the notes and their voices, and the engine-wide requests and listeners.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The tests here take note records from the engine's pool, give them an id, address and marks by
// hand, and hang stack-built voices on them. They then call the engine's event services and read
// the result straight off the records, the per-note script state, the voices and the event queues.
// A selector argument is a single id, -1 for the address's events, or bit 31 plus mark bits.
// Records, releases, queued MIDI events, instruments and flags live in the engine rather than in
// the test, so what a test adds must be taken out again, by TearDown or by the test itself.
constexpr int32_t kEventAddress = 5;

// Gives the tests records with known fields and clears the notes, releases and listeners they
// leave. It does not clear MIDI queues, instruments or parameter flags; a test that makes those
// removes them before it ends.
class ScriptEventServicesTest : public enginetest::SuiteEngineTest {
protected:
    void TearDown() override
    {
        // A release points back at its note, so the releases go before the notes. Both loops fetch
        // the head anew on each turn, because taking a record out changes the list under them.
        while (BEngineEvent* off = engine->engineEvents.releases.inUseHead())
            engine->engineEvents.releases.unlinkInUse(off);
        while (BNoteRecord* note = engine->eventPools.b.inUseHead())
            engine->returnNoteRecord(*note);
        for (BListenerEntry& entry : added)
            engine->listeners.remove(entry.address, entry.scriptSlot);
    }

    // Makes a pool record look like a live event without dispatching it. Records come after the
    // earlier ones in the in-use list, which the tests on duplicate ids and on id order rely on.
    // Key 60 is the value that parameter 7 and originalKey are later compared with.
    BNoteRecord& note(int32_t id, uint32_t marks = 0, int32_t address = kEventAddress)
    {
        BNoteRecord* n = engine->newNoteEvent();
        EXPECT_NE(n, nullptr);
        n->id = id;
        n->address = address;
        n->marks = marks;
        n->key = 60;
        return *n;
    }
    // Returns both notes to the pool and takes records until it hands
    // `first` out again, as event `id` of the instrument (the pool hands
    // records out round-robin: a freed record comes back once every other
    // one has been taken in turn); null when it never does.
    BNoteRecord* freeBothAndTakeAgain(BNoteRecord& first, BNoteRecord& second, int32_t id)
    {
        engine->returnNoteRecord(first);
        engine->returnNoteRecord(second);
        // A record that is not the wanted one goes straight back, so the pool is never drained by
        // the search. The bound allows one turn more than the capacity, enough for a full round.
        // The key is not set here; a caller that reads it must set it.
        for (int32_t i = 0; i <= engine->eventPools.b.capacity(); ++i) {
            BNoteRecord* taken = engine->newNoteEvent();
            if (!taken)
                return nullptr;
            if (taken == &first) {
                taken->id = id;
                taken->address = kEventAddress;
                return taken;
            }
            engine->returnNoteRecord(*taken);
        }
        return nullptr;
    }
    // What scripts set on the note.
    const BNoteScriptState& scripts(const BNoteRecord& n) const { return engine->eventPools.noteScripts.read(n); }
    // Links `voice` into the note's voice list, newest first.
    static void attach(BNoteRecord& n, BVoice& voice)
    {
        // The voice stays the caller's, and only pointers are linked. The old head's notePrev has
        // to be set before n.voices is overwritten, since that is the last reference to it.
        voice.note = &n;
        voice.noteNext = n.voices;
        if (n.voices)
            n.voices->notePrev = &voice;
        n.voices = &voice;
    }

    // Listeners a test is about to set. The entry is pushed before the engine is asked, so
    // TearDown removes the listener even when an assertion ends the test early.
    std::vector<BListenerEntry> added;
};

TEST_F(ScriptEventServicesTest, OneIdStopsAtTheFirstMatchWhileAllAndMarksReachEveryMatch)
{
    // Two events share id 7 (a stale one and a live one): a single id reaches
    // only the first in the list.
    BNoteRecord& first = note(7, 0x1);
    BNoteRecord& second = note(7, 0x2);
    BNoteRecord& marked = note(8, 0x3);
    BNoteRecord& elsewhere = note(9, 0x3, kEventAddress + 1);

    // The ignore mark starts at -1, so a changed value shows which records the selector reached.
    // Only the earlier of the two records with id 7 gets the 2.
    engine->ignoreEvents(7, kEventAddress, 2);
    EXPECT_EQ(first.ignoreMark, 2);
    EXPECT_EQ(second.ignoreMark, -1);

    EXPECT_TRUE(engine->setEventsFlag(7, kEventAddress, BEngine::kNoteNeverTerminates));
    EXPECT_NE(first.flags & BEngine::kNoteNeverTerminates, 0u);
    EXPECT_EQ(second.flags & BEngine::kNoteNeverTerminates, 0u);
    // The return value says whether a single id was found, not whether anything was changed: with
    // -1 it is false although three events receive the flag.
    EXPECT_FALSE(engine->setEventsFlag(-1, kEventAddress, BNoteRecord::kPlainReading)) << "no single id";
    for (BNoteRecord* n : {&first, &second, &marked})
        EXPECT_NE(n->flags & BNoteRecord::kPlainReading, 0u);
    EXPECT_EQ(elsewhere.flags & BNoteRecord::kPlainReading, 0u) << "another instrument";

    // by_marks(2): the events whose marks share bit 1.
    engine->ignoreEvents(int32_t(0x80000002u), kEventAddress, 4);
    // The selector's low bits are 0x2. The marks 0x1 share none of them, while 0x2 and 0x3 do, so
    // first keeps its 2 and the other two become 4. The record at the next address has matching
    // marks but is still left out.
    EXPECT_EQ(first.ignoreMark, 2);
    EXPECT_EQ(second.ignoreMark, 4);
    EXPECT_EQ(marked.ignoreMark, 4);
    EXPECT_EQ(elsewhere.ignoreMark, -1);
    engine->ignoreEvents(int32_t(0x80000000u), kEventAddress, 6);
    EXPECT_EQ(first.ignoreMark, 2) << "a mark selector without bits selects nothing";

    EXPECT_FALSE(engine->setEventsFlag(99, kEventAddress, BNoteRecord::kPlainReading)) << "no such id";
}

// A voice carries its own copy of the note's marks in eventGroups, so a change has to be written
// to both. The last argument of setEventsMark chooses the direction: true removes the bits (0x5
// without 0x4 is 0x1), false adds them (0x1 with 0x8 is 0x9).
TEST_F(ScriptEventServicesTest, MarksChangeOnTheEventsAndTheirVoicesOnly)
{
    BNoteRecord& n = note(11, 0x5);
    BVoice voice;
    voice.eventGroups = 0x5;
    attach(n, voice);
    engine->setEventsMark(11, kEventAddress, 0x4, true);
    EXPECT_EQ(n.marks, 0x1u) << "only the given bits go";
    EXPECT_EQ(voice.eventGroups, 0x1u);
    engine->setEventsMark(-1, kEventAddress, 0x80000008u, false);
    EXPECT_EQ(n.marks, 0x9u) << "bit 31 is the selector's, never a mark";
    // The mark selector finds the note only through bit 0x8, which the call before has just added.
    engine->setEventsKillPriority(int32_t(0x80000008u), kEventAddress, 700);
    EXPECT_EQ(scripts(n).killPriority, 700);
}

TEST_F(ScriptEventServicesTest, FadesOutOfZeroSilenceAnUnstartedVoiceAndLastAMillisecondOnASoundingOne)
{
    // Three voices in different states hang on one note, so a single request shows how each state
    // is treated. What separates the first two is playedFrames: a voice that has already sounded
    // needs a short ramp, as a jump to zero would click.
    BNoteRecord& n = note(20);
    BVoice unstarted;
    BVoice sounding;
    sounding.playedFrames = 512;
    BVoice finished;
    finished.fadeState = BVoice::kFadeFinished;
    attach(n, unstarted);
    attach(n, sounding);
    attach(n, finished);

    engine->fadeOutEvents(20, kEventAddress, 64, 0.0f, true);
    EXPECT_EQ(unstarted.fadeLevel, 0.0f) << "silent at once";
    EXPECT_EQ(unstarted.fadeTime, 0.0f);
    EXPECT_EQ(sounding.fadeLevel, 1.0f);
    EXPECT_EQ(sounding.fadeTime, 1.0f);
    for (const BVoice* v : {&unstarted, &sounding}) {
        EXPECT_EQ(v->fadeState, BVoice::kFadingOut);
        EXPECT_EQ(v->fadeDelay, 64);
        EXPECT_EQ(v->fadeKillAtEnd, 1);
        EXPECT_EQ(v->fadeRampLeft, -1);
    }
    EXPECT_EQ(finished.fadeState, BVoice::kFadeFinished) << "a finished voice is left alone";
    EXPECT_NE(n.flags & BNoteRecord::kKillAtFadeEnd, 0u);
    // The note stores the time as asked, 0, and not the 1 ms that the sounding voice was raised
    // to.
    EXPECT_EQ(scripts(n).fadeTime, 0.0f);

    // The ramp a sounding voice then renders: 1 ms at 48 kHz.
    std::vector<float> gain(200);
    // Rendering moves a voice's fade on, so a copy is rendered and the original keeps its state
    // for the checks below. The delay of 64 is cleared so that the ramp starts at frame 0. One
    // millisecond is 48 frames, so frame 40 is still audible and frame 60 is past the end.
    BVoice probe = sounding;
    probe.fadeDelay = 0;
    ASSERT_TRUE(probe.renderFade(48000.0f, 200, gain.data()));
    EXPECT_GT(gain[40], 0.0f);
    EXPECT_EQ(gain[60], 0.0f);

    engine->fadeInEvents(20, kEventAddress, 0.25f);
    // The sign of the stored time gives the direction: positive for a fade out, negative for a
    // fade in. The length is again kept as asked, 0.25, while the sounding voice gets the minimum
    // of 1 ms.
    EXPECT_EQ(scripts(n).fadeTime, -0.25f) << "voices started later fade in";
    EXPECT_EQ(sounding.fadeState, BVoice::kFadingIn);
    EXPECT_EQ(sounding.fadeTime, 1.0f) << "at least 1 ms";
    EXPECT_EQ(sounding.fadeDelay, 0);
    EXPECT_EQ(sounding.fadeKillAtEnd, 0);
    EXPECT_EQ(finished.fadeState, BVoice::kFadeFinished);

    // This fade out does not kill, so the mark left by the first one must be gone; otherwise the
    // note would still end with the fade. 30 ms is above the minimum and is taken as it is.
    engine->fadeOutEvents(20, kEventAddress, 0, 30.0f, false);
    EXPECT_EQ(n.flags & BNoteRecord::kKillAtFadeEnd, 0u);
    EXPECT_EQ(sounding.fadeTime, 30.0f);
}

TEST_F(ScriptEventServicesTest, EventParametersReadBackInTheirUnitsAndReachTheVoices)
{
    BNoteRecord& n = note(30);
    BVoice voice;
    // The voice starts with values other than the neutral ones, so the checks can tell whether a
    // parameter is combined with what the voice has or overwrites it.
    voice.gain = 0.8f;
    voice.notePitchFactor = 1.5f;
    voice.pan = 0.2f;
    attach(n, voice);

    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 4, -6000, 0));
    // A step of 6000 is an exact factor of two here: -6000 gives 0.5, where 10^(-6/20) would give
    // 0.5012 and miss the tolerance. The voice's gain is multiplied by it, 0.8 * 0.5 = 0.4, and
    // the relative +6000 below brings both back to where they were.
    EXPECT_NEAR(scripts(n).volumeFactor, 0.5f, 1e-6f);
    EXPECT_NEAR(voice.gain, 0.4f, 1e-6f);
    EXPECT_EQ(engine->getEventParameter(30, kEventAddress, 4, 0), -6000);
    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 15, 6000, 0)) << "relative volume";
    EXPECT_EQ(engine->getEventParameter(30, kEventAddress, 4, 0), 0);
    EXPECT_NEAR(voice.gain, 0.8f, 1e-6f);

    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 6, 1200000, 0));
    EXPECT_FLOAT_EQ(scripts(n).pitchFactor, 2.0f) << "+1,200,000 millicents: one octave up";
    EXPECT_FLOAT_EQ(voice.notePitchFactor, 3.0f);
    EXPECT_EQ(engine->getEventParameter(30, kEventAddress, 6, 0), 1200000);
    // 17 octaves: the event stores 65536, the voices play the full ratio.
    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 6, 17 * 1200000, 0));
    // The stored factor stops at 2^16 = 65536, while the voice gets 2^17 = 131072 times its own
    // 1.5.
    EXPECT_EQ(scripts(n).pitchFactor, 65536.0f);
    EXPECT_FLOAT_EQ(voice.notePitchFactor, 1.5f * 131072.0f);
    // A relative change works from the full ratio, not from the capped one. One octave down from
    // 2^17 is 2^16, so the stored factor still reads 65536; starting from the cap would have given
    // 32768.
    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 17, -1200000, 0)) << "relative tune";
    EXPECT_EQ(scripts(n).pitchFactor, 65536.0f);
    EXPECT_FLOAT_EQ(voice.notePitchFactor, 1.5f * 65536.0f);

    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 5, -500, 0));
    EXPECT_EQ(engine->getEventParameter(30, kEventAddress, 5, 0), -500);
    // Pan is added, not multiplied: -500 is an offset of -0.5, and 0.2 - 0.5 = -0.3. The relative
    // -900 would then reach -1400, which is held at -1000, an offset of -1.0.
    EXPECT_NEAR(voice.pan, -0.3f, 1e-6f);
    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 16, -900, 0));
    EXPECT_EQ(scripts(n).panOffset, -1.0f) << "relative pan is clamped";

    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 7, 64, 0));
    // The second change is what tests originalKey. If it were written on every change it would now
    // hold 64.
    EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, 7, 65, 0));
    EXPECT_EQ(n.key, 65);
    EXPECT_EQ(scripts(n).originalKey, 60) << "the key before the first change";
    struct Plain {
        int32_t number;
        int32_t value;
    };
    // These numbers are stored without scaling, so the value must come back unchanged.
    for (const Plain p : {Plain{0, 11}, Plain{3, -4}, Plain{18, 7}, Plain{20, 9}, Plain{9, 33}}) {
        EXPECT_TRUE(engine->setEventParameter(30, kEventAddress, p.number, p.value, 0)) << p.number;
        EXPECT_EQ(engine->getEventParameter(30, kEventAddress, p.number, 0), p.value) << p.number;
    }
    EXPECT_FALSE(engine->setEventParameter(30, kEventAddress, 12, 1, 0)) << "not a settable number";
    EXPECT_FALSE(engine->setEventParameter(31, kEventAddress, 0, 1, 0)) << "no such event";
    // Reading from an event that does not exist gives 0, the same as a stored 0, so a caller can't
    // tell the two apart from the result.
    EXPECT_EQ(engine->getEventParameter(31, kEventAddress, 0, 0), 0);
    EXPECT_EQ(engine->getEventParameter(int32_t(0x80000001u), kEventAddress, 0, 0), 0);
    EXPECT_EQ(engine->getEventParameter(30, kEventAddress, 1027, 0), -1) << "voice without a zone";
}

TEST_F(ScriptEventServicesTest, RepeatedIdWritesFindTheInstrumentsLastEventOnlyWhileItLives)
{
    // The remembered event lives in the program, so this test needs a real instrument at the
    // address. The pointer is only a shortcut: before it is used, the record must still be in use
    // and still have the wanted id.
    BProgram* program = engine->rack().createInstrument(kEventAddress);
    ASSERT_NE(program, nullptr);
    BNoteRecord& other = note(60);
    BNoteRecord& first = note(61);
    EXPECT_TRUE(engine->setEventParameter(61, kEventAddress, 0, 11, 0));
    EXPECT_EQ(program->lastEventLookup, &first);
    EXPECT_TRUE(engine->setEventParameter(61, kEventAddress, 1, 12, 0));
    EXPECT_EQ(scripts(first).extras[1], 12);
    EXPECT_TRUE(engine->setEventParameter(60, kEventAddress, 0, 5, 0)) << "another id walks the list again";
    EXPECT_EQ(scripts(other).extras[0], 5);
    EXPECT_EQ(program->lastEventLookup, &other);

    // A freed record keeps its id but is no event any more.
    engine->returnNoteRecord(other);
    EXPECT_FALSE(engine->setEventParameter(60, kEventAddress, 0, 6, 0));
    EXPECT_EQ(scripts(other).extras[0], 5);
    // A record reused for another event answers to its new id only.
    EXPECT_TRUE(engine->setEventParameter(61, kEventAddress, 0, 13, 0));
    // Changing the id in place stands in for reuse. The write just before has made this record the
    // remembered one, so the old id 61 must now fail even though the pointer still leads to a live
    // record.
    first.id = 62;
    EXPECT_FALSE(engine->setEventParameter(61, kEventAddress, 0, 14, 0));
    EXPECT_TRUE(engine->setEventParameter(62, kEventAddress, 0, 15, 0));
    EXPECT_EQ(scripts(first).extras[0], 15);
    engine->rack().removeInstrument(kEventAddress);
}

// The last argument is the group index and the value is 0 to forbid or 1 to allow. Valid indexes
// are 0 to 4095, and -1 means the whole range.
TEST_F(ScriptEventServicesTest, GroupParameterTenCoversOneOrAllGroups)
{
    BNoteRecord& n = note(40);
    EXPECT_TRUE(engine->setEventParameter(40, kEventAddress, 10, 0, -1));
    const BNoteGroupSets& groups = engine->eventPools.noteGroups;
    EXPECT_EQ(groups.forbiddenCount(n), 4096) << "index -1 forbids all 4,096 groups";
    EXPECT_TRUE(engine->setEventParameter(40, kEventAddress, 10, 1, 4095));
    EXPECT_EQ(engine->getEventParameter(40, kEventAddress, 10, 4095), 1);
    EXPECT_EQ(engine->getEventParameter(40, kEventAddress, 10, 4094), 0);
    EXPECT_TRUE(engine->setEventParameter(40, kEventAddress, 10, 0, 5000)) << "indexes past 4095 are ignored";
    // Reading an index out of range answers 1, allowed, even while 4,095 of the real groups are
    // forbidden.
    EXPECT_EQ(engine->getEventParameter(40, kEventAddress, 10, 5000), 1);
    EXPECT_TRUE(engine->setEventParameter(40, kEventAddress, 10, 1, -1));
    EXPECT_EQ(groups.forbiddenCount(n), 0);
}

// One note forbids a single group, the other forbids everything except group 7. Any mix-up between
// the two records' sets then changes at least one of the answers read below.
TEST_F(ScriptEventServicesTest, AReusedNoteRecordAllowsEveryGroupAndEachRecordKeepsItsOwnGroups)
{
    const auto allowed = [this](int32_t id, int32_t group) {
        return engine->getEventParameter(id, kEventAddress, 10, group);
    };
    BNoteRecord& a = note(40);
    BNoteRecord& b = note(41);
    ASSERT_TRUE(engine->setEventParameter(40, kEventAddress, 10, 0, 3));
    ASSERT_TRUE(engine->setEventParameter(41, kEventAddress, 10, 0, -1));
    ASSERT_TRUE(engine->setEventParameter(41, kEventAddress, 10, 1, 7));
    EXPECT_EQ(allowed(40, 3), 0);
    EXPECT_EQ(allowed(40, 7), 1) << "the other note's allowed group is not this one's";
    EXPECT_EQ(allowed(40, 4), 1) << "the other note's forbidden groups are not this one's";
    EXPECT_EQ(allowed(41, 3), 0);
    EXPECT_EQ(allowed(41, 7), 1);
    EXPECT_EQ(engine->eventPools.noteGroups.forbiddenCount(b), 4095);
    ASSERT_TRUE(engine->setEventParameter(41, kEventAddress, 10, 1, -1));
    EXPECT_EQ(allowed(40, 3), 0) << "allowing all of one note's groups leaves the other's";
    EXPECT_EQ(allowed(41, 3), 1);

    // The first record goes back to the pool with group 3 still forbidden, which is what gives the
    // checks on id 42 their meaning: leftovers from its former use would show there.
    BNoteRecord* reused = freeBothAndTakeAgain(a, b, 42);
    ASSERT_EQ(reused, &a);
    EXPECT_EQ(allowed(42, 3), 1) << "a reused record allows every group";
    EXPECT_EQ(engine->eventPools.noteGroups.forbiddenCount(*reused), 0);
    ASSERT_TRUE(engine->setEventParameter(42, kEventAddress, 10, 0, 5));
    EXPECT_EQ(allowed(42, 5), 0);
    EXPECT_EQ(allowed(42, 3), 1) << "its first forbidden group starts a fresh set";
    EXPECT_EQ(engine->eventPools.noteGroups.forbiddenCount(*reused), 1);
}

TEST_F(ScriptEventServicesTest, AReusedNoteRecordHoldsTheFreshScriptStateAndEachRecordItsOwn)
{
    const auto par = [this](int32_t id, int32_t number) {
        return engine->getEventParameter(id, kEventAddress, number, 0);
    };
    // What a script sets through the event parameters and the event
    // commands, and what each reads back.
    struct Write {
        int32_t number, value;
    };
    // The values differ from what a fresh note reads, 0 for these numbers or the key for number 7,
    // so a leftover or a leak into the other note can't pass for a default.
    const Write writes[] = {{0, 11}, {3, -4}, {18, 5}, {20, 9}, {4, -6000}, {5, 250}, {6, 1200000}, {7, 64}};
    BNoteRecord& a = note(40);
    BNoteRecord& b = note(41);
    EXPECT_EQ(a.hasScriptState, 0) << "a fresh note has no state of its own";
    for (const Write& w : writes)
        ASSERT_TRUE(engine->setEventParameter(40, kEventAddress, w.number, w.value, 0)) << w.number;
    engine->setEventsKillPriority(40, kEventAddress, 300);
    engine->fadeOutEvents(40, kEventAddress, 0, 20.0f, false);
    engine->redirectEventOutput(40, kEventAddress, 2);
    for (const Write& w : writes) {
        EXPECT_EQ(par(40, w.number), w.value) << w.number;
        EXPECT_EQ(par(41, w.number), w.number == 7 ? 60 : 0) << "the other note's " << w.number;
    }
    const BNoteScriptState& written = scripts(a);
    EXPECT_EQ(written.killPriority, 300);
    EXPECT_EQ(written.fadeTime, 20.0f);
    EXPECT_EQ(written.outputOverride, 2);
    EXPECT_EQ(written.originalKey, 60);
    EXPECT_FLOAT_EQ(written.volumeFactor, 0.5f);
    EXPECT_FLOAT_EQ(written.voicePitchFactor, 2.0f);
    EXPECT_EQ(b.hasScriptState, 0) << "the other note was not written";

    // The other note's own values leave the first one's alone.
    ASSERT_TRUE(engine->setEventParameter(41, kEventAddress, 0, 77, 0));
    EXPECT_EQ(par(41, 0), 77);
    EXPECT_EQ(par(40, 0), 11);
    EXPECT_EQ(scripts(a).killPriority, 300);
    EXPECT_EQ(scripts(b).killPriority, 0);

    // Freed and handed out again, the record reads fresh everywhere.
    BNoteRecord* reused = freeBothAndTakeAgain(a, b, 42);
    ASSERT_EQ(reused, &a);
    // 61 is neither the old original key 60 nor the written 64, so reading 61 through parameter 7
    // shows that the value comes from the record's present key.
    reused->key = 61;
    for (const Write& w : writes)
        EXPECT_EQ(par(42, w.number), w.number == 7 ? 61 : 0) << "reused, " << w.number;
    EXPECT_EQ(par(42, 8), -1) << "no script made it";
    const BNoteScriptState& fresh = scripts(*reused);
    const BNoteScriptState defaults;
    // The byte comparison covers the whole structure, so a field added to it later is checked
    // without a change here.
    EXPECT_EQ(std::memcmp(&fresh, &defaults, sizeof defaults), 0);
    EXPECT_EQ(reused->hasScriptState, 0);
    // Its first write starts from the fresh state, not the old entry.
    ASSERT_TRUE(engine->setEventParameter(42, kEventAddress, 19, 3, 0));
    EXPECT_EQ(par(42, 19), 3);
    EXPECT_EQ(par(42, 0), 0);
    EXPECT_EQ(scripts(*reused).killPriority, 0);
    EXPECT_EQ(scripts(*reused).outputOverride, -1);
}

TEST_F(ScriptEventServicesTest, NoteOffQueuesOneReleaseAndKeepsTheCallbacksAsAsked)
{
    BNoteRecord& early = note(50);
    // The start lies after the release time of 1024 used below. The other two notes differ from
    // this one in one respect each, and the ignore mark of 1 set on all three shows afterwards
    // which ones the call reached.
    early.startPosition = 4096;
    BNoteRecord& other = note(51);
    engine->eventPools.noteScripts.write(other).targetGroup = 3;
    BNoteRecord& last = note(52);
    for (BNoteRecord* n : {&early, &other, &last})
        n->ignoreMark = 1;

    // The third argument filters by target group. The note with group 3 is passed over entirely,
    // while the two without a written group are reached. The early note gets no release, yet its
    // ignore mark is still reset to -1.
    EXPECT_FALSE(engine->releaseEvents(-1, kEventAddress, 2, 1024, false, 0, false));
    EXPECT_EQ(early.release, nullptr) << "a time before the note's start makes no release";
    EXPECT_EQ(early.ignoreMark, -1);
    EXPECT_EQ(other.release, nullptr) << "another target group";
    EXPECT_EQ(other.ignoreMark, 1);
    ASSERT_NE(last.release, nullptr);
    EXPECT_EQ(last.release->timeKey, 1024);
    EXPECT_EQ(last.release->data2, 100);
    EXPECT_EQ(last.release->note, &last);
    EXPECT_EQ(last.release->originSlot, -1) << "every slot's release callback runs";
    BEngineEvent* first = last.release;
    // A second note-off finds the release that is already queued and keeps it. The note still
    // takes the flag and the script slot 3 from this call.
    EXPECT_TRUE(engine->releaseEvents(52, kEventAddress, -1, 2048, true, 3, true));
    EXPECT_EQ(last.release, first) << "a note has one release";
    EXPECT_NE(last.flags & BNoteRecord::kMadeInRelease, 0u);
    EXPECT_EQ(scripts(last).originScriptSlot, 3);

    // A filter of -1 lets any target group through, so the note with group 3 is reached this time.
    // The last argument turns the callbacks off: release callbacks run in the slots after
    // originSlot, so -1 includes every slot and the last slot leaves none.
    EXPECT_TRUE(engine->releaseEvents(51, kEventAddress, -1, 512, false, 0, true));
    ASSERT_NE(other.release, nullptr);
    EXPECT_EQ(other.release->timeKey, 512);
    EXPECT_EQ(other.release->originSlot, BProgram::kScriptSlots - 1) << "note_off_no_cb: no slot after it";
}

TEST_F(ScriptEventServicesTest, StatusIdsAndOutputsOfTheInstrumentsEvents)
{
    BNoteRecord& started = note(60);
    started.started = 1;
    note(61);
    note(62, 0, kEventAddress + 1);
    EXPECT_EQ(engine->eventStatus(kEventAddress, 60), 1);
    EXPECT_EQ(engine->eventStatus(kEventAddress, 61), 2) << "not yet dispatched";
    EXPECT_EQ(engine->eventStatus(kEventAddress, 62), 0);
    BEngineEvent* midi = engine->newControllerEvent();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(engine->eventStatus(-1, midi->serial), 3);
    // TearDown does not empty the MIDI queues, so the event is unlinked here.
    engine->engineEvents.midiEvents.unlinkInUse(midi);
    // A rack MIDI event: pending until dispatched; dispatched and kept, the
    // multi scripts' (4, for the multi address only).
    BEngineEvent* rackMidi = engine->newScheduledMidiEvent();
    ASSERT_NE(rackMidi, nullptr);
    EXPECT_EQ(engine->eventStatus(-1, rackMidi->serial), 3);
    EXPECT_EQ(engine->eventStatus(kEventAddress, rackMidi->serial), 3);
    rackMidi->finished = 1;
    rackMidi->keep = 1;
    EXPECT_EQ(engine->eventStatus(-1, rackMidi->serial), 4);
    // Once dispatched, the kept event belongs to address -1 alone. While it was pending, the
    // instrument's address could see it too.
    EXPECT_EQ(engine->eventStatus(kEventAddress, rackMidi->serial), 0);
    EXPECT_EQ(engine->eventStatus(-2, rackMidi->serial), 0);
    engine->engineEvents.midiInput.unlinkInUse(rackMidi);
    EXPECT_EQ(engine->eventStatus(-1, rackMidi->serial), 0);

    // The cells start at 9, so a 0 in them must have been written. The sum 60 + 61 = 121 checks
    // the ids without fixing their order, and id 62 is missing because it belongs to the next
    // address. With a third id at the address, the last cell is still kept for the end mark.
    int32_t cells[3] = {9, 9, 9};
    engine->collectEventIds(kEventAddress, cells, 1);
    EXPECT_EQ(cells[0], 0) << "one cell: only the end mark";
    engine->collectEventIds(kEventAddress, cells, 3);
    EXPECT_EQ(cells[0] + cells[1], 121);
    EXPECT_EQ(cells[2], 0);
    note(63);
    engine->collectEventIds(kEventAddress, cells, 3);
    EXPECT_EQ(cells[2], 0) << "at most size - 1 ids";

    BVoice voice;
    voice.startDelay = 12;
    attach(started, voice);
    engine->redirectEventOutput(60, kEventAddress, 1);
    EXPECT_EQ(scripts(started).outputOverride, 1);
    EXPECT_EQ(voice.outputIndex, 0) << "output code n is channel n - 1";
    EXPECT_EQ(voice.startDelay, 12) << "a playing voice keeps its start";
    // A refused code leaves the earlier redirection in force instead of clearing it.
    engine->redirectEventOutput(60, kEventAddress, 500);
    EXPECT_EQ(scripts(started).outputOverride, 1) << "codes outside the outputs are refused";
}

TEST_F(ScriptEventServicesTest, ScriptMidiEventsTakeTheirBytesByStatusAndAFreshId)
{
    struct Case {
        int32_t status;
        int32_t number;
        int32_t value;
        bool made;
        int32_t byteOne;
        int32_t byteTwo;
    };
    // For status 224 the value is shifted by 8192 and split into seven low and seven high bits:
    // -8192 gives 0 and 0, 8191 gives 127 and 127, and 0 gives 8192, so 0 and 64. Status 208 has
    // one data byte, which takes the value. 256 and 257 lie above any MIDI status byte and carry a
    // number of up to 0x3FFF unsplit.
    const Case cases[] = {
        {176, 7, 100, true, 7, 100},        {176, 128, 1, false, 0, 0},
        {224, 128, -8192, true, 0, 0},      {224, 128, 8191, true, 0x7F, 0x7F},
        {224, 128, 0, true, 0, 64},         {208, 129, 50, true, 50, 0},
        {256, 0x3FFF, 5, true, 0x3FFF, 5}, {257, 0x4000, 5, false, 0, 0},
        {0x90, 60, 100, false, 0, 0},
    };
    BEngineEventQueue& queue = engine->engineEvents.midiEvents;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 100000 + c.number);
        const int32_t before = engine->eventIdCounter;
        EXPECT_EQ(engine->queueScriptMidiEvent(3, kEventAddress, 1, 2, c.status, c.number, c.value, -7), c.made);
        // The queue is empty before each case because the loop unlinks what it made. The head is
        // therefore this case's event, or null when the request was refused.
        BEngineEvent* e = queue.inUseHead();
        ASSERT_EQ(e != nullptr, c.made);
        if (!e)
            continue;
        EXPECT_EQ(e->serial, before + 1);
        EXPECT_EQ(e->kind, c.status);
        EXPECT_EQ(e->data1, c.byteOne);
        EXPECT_EQ(e->data2, c.byteTwo);
        EXPECT_EQ(e->timeKey, 0) << "negative times become 0";
        EXPECT_EQ(e->address, kEventAddress);
        EXPECT_EQ(e->originSlot, 2);
        queue.unlinkInUse(e);
    }
}

TEST_F(ScriptEventServicesTest, TheMultiScriptsAddressRackMidiEventsById)
{
    BEngineEventQueue& queue = engine->engineEvents.midiInput;
    ASSERT_TRUE(engine->createMultiMidiEvent(1, 4, 0xB0, 7, 90, 2048));
    // createMultiMidiEvent only reports success, so the id is read from the counter. This has to
    // happen before the next event is made, which moves the counter on.
    const int32_t first = engine->eventIdCounter;
    ASSERT_TRUE(engine->createMultiMidiEvent(1, 4, 0x90, 60, 100, -1));
    const int32_t second = engine->eventIdCounter;
    EXPECT_EQ(queue.inUseHead()->lastMultiSlot, 1) << "later slots see it next";

    EXPECT_TRUE(engine->redirectMultiMidiEvents(second, 130));
    EXPECT_FALSE(engine->redirectMultiMidiEvents(-1, 5)) << "-1 is no single id";
    EXPECT_TRUE(engine->setEventParameter(first, -1, 2, 44, 0));
    EXPECT_TRUE(engine->setEventParameter(first, -1, 13, 70000, 0));
    EXPECT_FALSE(engine->setEventParameter(first, -1, 4, 1, 0)) << "volume is a note's";
    EXPECT_EQ(engine->getEventParameter(first, -1, 2, 0), 44);
    // The value wraps instead of being limited: 70000 - 65536 = 4464.
    EXPECT_EQ(engine->getEventParameter(first, -1, 13, 0), int16_t(70000)) << "stored as 16 bits";
    EXPECT_EQ(engine->getEventParameter(second, -1, 12, 0), 0x90);
    int32_t cells[4] = {9, 9, 9, 9};
    engine->collectEventIds(-1, cells, 4);
    // Address -1 lists the rack's MIDI events, oldest first, and a 0 ends the list as it does for
    // an instrument's notes.
    EXPECT_EQ(cells[0], first);
    EXPECT_EQ(cells[1], second);
    EXPECT_EQ(cells[2], 0);
    int32_t targets = 0;
    for (BEngineEvent* e = queue.inUseHead(); e; e = e->tail.next)
        targets += e->address;
    EXPECT_EQ(targets, 10);
    while (BEngineEvent* e = queue.inUseHead())
        queue.unlinkInUse(e);
}

TEST_F(ScriptEventServicesTest, DeliveryRequestsListenersFlagsAndTheReleaseTriggerTimer)
{
    BProgram* program = engine->rack().createInstrument(kEventAddress);
    ASSERT_NE(program, nullptr);
    // Numbers 0 to 128 are accepted and 129 is the first one refused. False can mean a repeated
    // request, a number out of range or an address without an instrument.
    EXPECT_TRUE(engine->requestControllerDelivery(128, kEventAddress));
    EXPECT_FALSE(engine->requestControllerDelivery(128, kEventAddress)) << "already requested";
    EXPECT_TRUE(engine->requestControllerDelivery(0, kEventAddress));
    EXPECT_FALSE(engine->requestControllerDelivery(129, kEventAddress));
    EXPECT_FALSE(engine->requestControllerDelivery(1, kEventAddress + 1)) << "no instrument";
    engine->rack().removeInstrument(kEventAddress);

    // Setting tag 356 sets 352 and 537 in its place, and 356 itself never reads as set. The
    // cleanup therefore has to clear those two.
    engine->setParameterFlag(kEventAddress, 356);
    EXPECT_TRUE(engine->isParameterFlagSet(kEventAddress, 352));
    EXPECT_TRUE(engine->isParameterFlagSet(kEventAddress, 537));
    EXPECT_FALSE(engine->isParameterFlagSet(kEventAddress, 356));
    engine->setParameterFlag(9000, 3);
    // Addresses 9000 and 8192 reach the same set, so a flag set through one is seen, and can be
    // cleared, through the other.
    EXPECT_TRUE(engine->isParameterFlagSet(8192, 3)) << "above 8191: the engine-wide set";
    for (int32_t tag : {352, 537})
        engine->clearParameterFlag(kEventAddress, tag);
    engine->clearParameterFlag(9000, 3);

    engine->resetReleaseTriggerTimer(60, 0.5f);
    EXPECT_EQ(engine->releaseTriggerTimers[60], -0.5f);
    engine->resetReleaseTriggerTimer(128, 1.0f);

    added.push_back({kEventAddress, 6, 1, 0});
    engine->setListener(kEventAddress, 6, 1, 480);
    // Setting the same listener again does not update it, so 480 stays. Only
    // changeListenerParameter replaces the value, and it does so in the existing entry, which is
    // why the pointer found below shows 960 without a new lookup.
    engine->setListener(kEventAddress, 6, 1, 960);
    BListenerEntry* entry = engine->listeners.find(kEventAddress, 6, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parameter, 480) << "an existing entry keeps its parameter";
    engine->changeListenerParameter(kEventAddress, 6, 1, 960);
    EXPECT_EQ(entry->parameter, 960);
}

} // namespace
