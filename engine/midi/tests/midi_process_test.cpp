// MIDI from the host through the instrument's process call into the rack:
// the engine's own render side, routing, event dispatch and voices, three
// slots each playing a sine zone into an output strip of its own.
#include "engine/instrument/automation_map.h"
#include "engine/instrument/tests/process_harness.h"
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_request_table.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/render/engine_block_services.h"
#include "engine/midi/midi_routing.h"
#include "engine/voices/key_zone_table.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/process_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

class RecordingApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine&, BAutomationObject& assignment, float value) override
    {
        if (count < 16)
            applied[count++] = {assignment.ownerAddress, value};
    }
    struct Applied {
        int32_t address;
        float value;
    };
    Applied applied[16] = {};
    int32_t count = 0;
};

class MidiThroughProcessTest : public processtest::ProcessHarness {
protected:
    // Slot s plays into strip s, which is output channel s: block 0 holds
    // channels 0 and 1, block 1 channel 2.
    static constexpr int32_t kSlots = 3;
    static constexpr int32_t kChannels[kSlots] = {3, 4, 0};

    void SetUp() override
    {
        ProcessHarness::SetUp();
        instrument->setBlockServices(&services);
        instrument->setAutomationApplier(&applier);
        BBank& rack = instrument->rack();
        rack.outputs.resetPartitions();
        for (int32_t s = 0; s < kSlots; ++s)
            rack.outputs.strips[s].numChannels = 1;
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            rack.outputs.physOutMapping[c] = c;
        rack.masterVolume = rack.currentMasterVolume = 1.0f;
        // Voices and their block buffers, as the rack's planning sizes them.
        ASSERT_TRUE(instrument->resizeVoicePool(64));
        ASSERT_TRUE(instrument->resizeBlockBufferRing(64));
        for (int32_t s = 0; s < kSlots; ++s)
            ASSERT_NO_FATAL_FAILURE(addSineSlot(s));
    }
    void TearDown() override
    {
        BBank& rack = instrument->rack();
        for (int32_t s = 0; s < kSlots; ++s)
            rack.slot(s)->reset();
        instrument.reset();
        for (BSamplePoolItem* sample : samples)
            BSamplePoolItem::destroy(sample);
        ProcessHarness::TearDown();
    }

    void addSineSlot(int32_t s)
    {
        BBank& rack = instrument->rack();
        BProgram* p = rack.createInstrument(s * 128);
        ASSERT_NE(p, nullptr);
        rack.midiChannel[s] = kChannels[s];
        rack.slot(s)->outputStrip = s;
        ASSERT_EQ(p->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(p->addZone(0, nullptr), 0);
        // The group plays straight into the slot's strip.
        p->group(0)->outputTarget = s;
        BZone& zone = *p->zone(0);
        zone.lowKey = 0;
        zone.highKey = 127;
        zone.lowVelocity = 0;
        zone.highVelocity = 127;
        zone.rootKey = 60;
        BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nonexistent/sine.wav"));
        ASSERT_NE(sample, nullptr);
        samples.push_back(sample);
        zone.attachSample(sample);
        constexpr int32_t kFrames = 48000;
        ASSERT_EQ(sample->createAudio(1, 16, double(kRate), kFrames), 0);
        auto* data = reinterpret_cast<int16_t*>(const_cast<uint8_t*>(sample->blockData(0, BSample::kMemoryAccess)));
        ASSERT_NE(data, nullptr);
        for (int32_t i = 0; i < kFrames; ++i)
            data[i] = int16_t(16000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / double(kRate)));
        ASSERT_TRUE(buildKeyZoneTable(*p));
        // Controller 7 drives an assignment of the instrument.
        ASSERT_EQ(p->automation.setCount(1), kHeapOk);
        BAutomationObject& a = *p->automation.element(0);
        a.adressMode = BAutomationObject::kModeMidiController;
        a.adress = 7;
        a.parTag = 24;
        a.ownerAddress = s * 128;
        a.ownerGroup = -1;
        instrument->rebuildAutomationMaps(s);
    }
    // The output channel of slot s.
    float out(int32_t s, uint32_t frame) const { return s < 2 ? output(0, uint32_t(s), frame) : output(1, 0, frame); }
    int32_t firstSound(int32_t s, uint32_t frames) const
    {
        for (uint32_t i = 0; i < frames; ++i)
            if (out(s, i) != 0.0f)
                return int32_t(i);
        return -1;
    }

    BEngineRenderServices services;
    RecordingApplier applier;
    std::vector<BSamplePoolItem*> samples;
};

TEST_F(MidiThroughProcessTest, NotesAndControllersReachTheListeningSlotsOnly)
{
    queueMidi(0, 0xB2, 7, 100);
    queueMidi(100, 0x92, 60, 100);
    processBlock(512);
    // Silence before the note's frame, sound from there on (within the
    // first cycle of the sine's rise).
    for (int32_t s : {0, 2}) {
        SCOPED_TRACE(s);
        EXPECT_GE(firstSound(s, 512), 100);
        EXPECT_LT(firstSound(s, 512), 116);
    }
    EXPECT_EQ(firstSound(1, 512), -1) << "channel 4 stays silent";
    BBank& rack = instrument->rack();
    EXPECT_GT(rack.slot(0)->voiceCount.load(), 0);
    EXPECT_GT(rack.slot(2)->voiceCount.load(), 0);
    EXPECT_EQ(rack.slot(1)->voiceCount.load(), 0);

    // The controller reached the assignments of the slots that listen.
    ASSERT_EQ(applier.count, 2);
    EXPECT_EQ(applier.applied[0].address, 0);
    EXPECT_EQ(applier.applied[1].address, 256);
    EXPECT_FLOAT_EQ(applier.applied[0].value, 100.0f / 127.0f);
    EXPECT_EQ(instrument->midiInputTables.controllers[2][7], 100);

    // Both notes release on the note-off: each returns to the pool.
    ASSERT_EQ(instrument->eventPools.b.inUseCount(), 2);
    queueMidi(10, 0x82, 60, 0);
    processBlock(512);
    EXPECT_EQ(instrument->eventPools.b.inUseCount(), 0);
    for (BVoice* v = instrument->voicePool.inUseHead(); v; v = v->tail.next)
        EXPECT_NE(v->released, 0);

    // A note whose note-off is queued after it but falls before it in the
    // block never sounds.
    QueueMidiInputEvent(*instrument, 0x92, 64, 100, 0, 300 * 1024);
    QueueMidiInputEvent(*instrument, 0x82, 64, 0, 0, 200 * 1024);
    processBlock(512);
    for (BVoice* v = instrument->voicePool.inUseHead(); v; v = v->tail.next)
        EXPECT_NE(v->key, 64);
    EXPECT_EQ(instrument->eventPools.b.inUseCount(), 0);
}

TEST_F(MidiThroughProcessTest, ARenderBlockWithRoutedMidiAllocatesNothing)
{
    processBlock(512); // first touch of every buffer
    for (int32_t round = 0; round < 3; ++round) {
        for (uint32_t f = 0; f < 64; ++f) {
            queueMidi(f * 4, uint8_t(0x90 | (f % 4)), uint8_t(30 + f), 90);
            queueMidi(f * 4 + 1, uint8_t(0xB0 | (f % 4)), 7, uint8_t(f));
            queueMidi(f * 4 + 2, uint8_t(0x80 | (f % 4)), uint8_t(30 + (f + 60) % 64), 0);
            queueMidi(f * 4 + 3, uint8_t(0xE0 | (f % 4)), 0, uint8_t(f));
        }
        int64_t allocations = 0;
        {
            zt::CountAllocations count;
            instrument->outputs.frames = 512;
            for (auto& block : instrument->outputs.blocks)
                block->frames = 512;
            instrument->process();
            allocations = count.count();
        }
        host->events.list().clear();
        EXPECT_EQ(allocations, 0) << "round " << round;
    }
    EXPECT_GT(instrument->voicePool.inUseCount(), 0);
}

// The addresses of a record list's records in use, in order.
template <class Pool>
std::vector<int32_t> addressesOf(const Pool& pool)
{
    std::vector<int32_t> out;
    for (auto* r = pool.inUseHead(); r; r = r->tail.next)
        out.push_back(r->address);
    std::sort(out.begin(), out.end());
    return out;
}

// A slot lock hands the slot over with nothing of it left to play: the voice
// and record of its held note, its queued note, release and controller go,
// and another slot's stay. A release kept for a returned note record would
// release whatever note the record holds next; a queued note kept would start
// after the lock. Taken from a control thread while audio runs (the kill
// runs in the audio thread's hand-over job) and from the audio thread.
class SlotLockKillTest : public MidiThroughProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SlotLockKillTest, TheLockedSlotKeepsNoVoiceNoteOrQueuedEventAndPlaysAgainAfterIt)
{
    constexpr int32_t kOther = 2 * 128; // slot 2 listens on every channel
    constexpr uint32_t kFrames = 512;
    std::atomic<int64_t> audioAllocations{0};
    std::unique_ptr<zt::ProcessThread> audio;
    if (GetParam()) {
        host->running = true; // jobs queue for the audio thread
        audio = std::make_unique<zt::ProcessThread>([&] {
            fillOutputs(kFrames, 0.0f);
            instrument->outputs.frames = kFrames;
            for (auto& b : instrument->outputs.blocks)
                b->frames = kFrames;
            {
                zt::CountAllocations count;
                instrument->process();
                audioAllocations += count.count();
            }
            host->events.list().clear();
        });
    }
    const auto block = [&] {
        if (audio)
            audio->step();
        else
            processBlock(kFrames);
    };
    BBank& rack = instrument->rack();
    rack.editorAddress = 0; // the keyboard shows slot 0's instrument

    block(); // first touch of every buffer
    queueMidi(0, 0x92, 60, 100);
    block();
    // What follows is queued two seconds ahead, far beyond the lock's blocks.
    instrument->largestInstrumentLatency = 96000;
    queueMidi(0, 0x82, 60, 0);
    queueMidi(1, 0x92, 64, 100);
    queueMidi(2, 0xB2, 7, 50);
    block();
    ASSERT_EQ(addressesOf(instrument->voicePool), (std::vector<int32_t>{0, kOther}));
    ASSERT_EQ(addressesOf(instrument->eventPools.b), (std::vector<int32_t>{0, 0, kOther, kOther}));
    ASSERT_EQ(addressesOf(instrument->engineEvents.releases), (std::vector<int32_t>{0, kOther}));
    ASSERT_EQ(addressesOf(instrument->engineEvents.midiEvents), (std::vector<int32_t>{0, kOther}));
    ASSERT_EQ(keyboardVelocity(*instrument, 1, 64), 100);
    ASSERT_FALSE(keyboardKeyReleased(*instrument, 1, 64));

    audioAllocations = 0;
    if (audio) {
        audio->runFreely();
        instrument->lockInstrumentSlot(0);
        audio->hold();
    } else {
        zt::CountAllocations count;
        instrument->lockInstrumentSlot(0);
        EXPECT_EQ(count.count(), 0);
    }
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(addressesOf(instrument->voicePool), std::vector<int32_t>{kOther});
    EXPECT_EQ(addressesOf(instrument->eventPools.b), (std::vector<int32_t>{kOther, kOther}));
    EXPECT_EQ(addressesOf(instrument->engineEvents.releases), std::vector<int32_t>{kOther});
    EXPECT_EQ(addressesOf(instrument->engineEvents.midiEvents), std::vector<int32_t>{kOther});
    // The other slot's release still names its note, which names it back.
    const BEngineEvent* release = instrument->engineEvents.releases.inUseHead();
    ASSERT_NE(release, nullptr);
    ASSERT_NE(release->note, nullptr);
    EXPECT_EQ(release->note->tail.free, 0);
    EXPECT_EQ(release->note->release, release);
    const BProgram& locked = *rack.program(0);
    EXPECT_EQ(locked.noteList, nullptr);
    EXPECT_EQ(locked.noteCount, 0);
    EXPECT_EQ(rack.slot(0)->voiceCount.load(), 0);
    EXPECT_TRUE(keyboardKeyReleased(*instrument, 1, 64)) << "the queued note's key shows released";
    instrument->unlockInstrumentSlot(0);

    instrument->largestInstrumentLatency = 0;
    queueMidi(100, 0x92, 67, 100);
    block();
    EXPECT_GE(firstSound(0, kFrames), 100);
    EXPECT_LT(firstSound(0, kFrames), 116);
    EXPECT_EQ(addressesOf(instrument->eventPools.b), (std::vector<int32_t>{0, kOther, kOther, kOther}));
    audio.reset();
    host->running = false;
}

INSTANTIATE_TEST_SUITE_P(FromEitherThread, SlotLockKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ControlThreadWhileAudioRuns" : "AudioThread";
                         });

// The editor keyboard's entries waiting in its table, by target.
std::vector<int32_t> keyboardTargets(const BEngine& engine)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < BGuiMidiEventTable::kEntries; ++i)
        if (engine.guiMidiEvents.entry(i).key.load() >= 0)
            out.push_back(engine.guiMidiEvents.entry(i).target);
    std::sort(out.begin(), out.end());
    return out;
}

// Of what a locked slot had queued, its scripts' asynchronous operations
// stay, in flight or completed and not yet reported (a script recompiled
// under the lock still hears of them); the editor keyboard's entries meant
// for it go. The kill of everything under the engine lock takes every
// keyboard entry: a key clicked while the rack was cleared does not play
// after. The locks are taken on the audio thread, which no block holds.
TEST_F(MidiThroughProcessTest, ALockedSlotKeepsItsScriptOperationsAndLosesTheKeyboardEntriesForIt)
{
    constexpr int32_t kOther = 1 * 128;
    processBlock(512);
    ASSERT_TRUE(instrument->queueAsyncEvent(0, 0, 2, 7001));
    ASSERT_TRUE(instrument->queueAsyncEvent(0, kOther, 1, 7002));
    BEngineEvent* completion = NewEventNode(*instrument, *instrument->engineEvents.scriptRequests(13));
    ASSERT_NE(completion, nullptr);
    completion->address = 0;
    completion->scriptSlot = 2;
    completion->operationId = 7000;
    instrument->queueGuiMidiEvent(0, 60, 100, true, -1);
    instrument->queueGuiMidiEvent(kOther, 62, 100, true, -1);
    instrument->queueGuiMidiEvent(0, 64, 100, false, -1); // by channel

    instrument->lockInstrumentSlot(0);
    EXPECT_EQ(addressesOf(instrument->midiRoutingState().asyncEvents), (std::vector<int32_t>{0, kOther}));
    EXPECT_EQ(addressesOf(instrument->engineEvents.requests13), std::vector<int32_t>{0});
    EXPECT_EQ(keyboardTargets(*instrument), (std::vector<int32_t>{-1, kOther}));
    instrument->unlockInstrumentSlot(0);

    instrument->lockEngine(false);
    instrument->queueGuiMidiEvent(0, 67, 100, true, -1);
    ASSERT_NE(instrument->voiceControl(), nullptr);
    instrument->voiceControl()->killAllVoices(-1);
    EXPECT_EQ(keyboardTargets(*instrument), std::vector<int32_t>{});
    EXPECT_EQ(addressesOf(instrument->midiRoutingState().asyncEvents), (std::vector<int32_t>{0, kOther}));
    instrument->unlockEngine();
    processBlock(512);
    EXPECT_EQ(instrument->voicePool.inUseCount(), 0) << "no key clicked before or during the lock plays";
    while (BEngineEvent* node = instrument->midiRoutingState().asyncEvents.inUseHead())
        instrument->midiRoutingState().asyncEvents.unlinkInUse(node);
}

// An instrument that goes takes what is still queued for its address: its
// scripts' operations, in flight or completed, their reports and its
// instrument events, which would otherwise reach the next instrument there.
// Another instrument's stay.
TEST_F(MidiThroughProcessTest, AnInstrumentThatGoesTakesItsQueuedOperationsAlong)
{
    constexpr int32_t kGoing = 1 * 128;
    processBlock(512);
    BEngineEventQueue& operations = instrument->midiRoutingState().asyncEvents;
    for (int32_t address : {0, kGoing}) {
        ASSERT_TRUE(instrument->queueAsyncEvent(0, address, 1, 8000 + address));
        ASSERT_TRUE(instrument->queueAsyncEvent(0, address, 1, 8001 + address));
        ASSERT_TRUE(instrument->queueInstrumentEvent(address, 5));
        BEngineEvent* completion = NewEventNode(*instrument, *instrument->engineEvents.scriptRequests(13));
        ASSERT_NE(completion, nullptr);
        completion->address = address;
        completion->timeKey = 1 << 30; // reported in a later block
    }
    instrument->completeAsyncEvent(8001 + kGoing, 1); // done, not yet reported

    {
        EngineLock hold(*instrument, 1);
        instrument->rack().slot(1)->reset();
    }
    EXPECT_EQ(addressesOf(operations), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(addressesOf(instrument->midiRoutingState().instrumentEvents), std::vector<int32_t>{0});
    EXPECT_EQ(addressesOf(instrument->engineEvents.requests13), std::vector<int32_t>{0});
    // The operation's end arrives later: nothing is left for it to complete.
    instrument->completeAsyncEvent(8000 + kGoing, 1);
    processBlock(512);
    EXPECT_EQ(addressesOf(operations), (std::vector<int32_t>{0, 0}));
    for (BEngineEventQueue* queue : {&operations, &instrument->midiRoutingState().instrumentEvents,
                                     &instrument->engineEvents.requests13})
        while (BEngineEvent* node = queue->inUseHead())
            queue->unlinkInUse(node);
}

} // namespace
