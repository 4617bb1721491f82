// The engine's event nodes: allocators and their initial state, releases
// for held notes, the scheduled MIDI dispatch over several blocks and under
// the engine lock, asynchronous-operation and instrument events, the frame
// conversion, and the key-counting table.
#include "engine/midi/event_nodes.h"
#include "engine/midi/scheduled_midi.h"
#include "routing_rig.h"

#include "engine/midi/midi_event_dispatch.h"
#include "engine/model/engine.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using routingtest::RoutingRig;

class EventNodesTest : public RoutingRig {};

// Records what reaches the multi scripts; with `requeue` every callback
// schedules another event at once, as a script might on every start.
class RecordingScripts final : public BMultiScriptMidi {
public:
    // Counting goes on past the 64 stored values, so a test can compare count with a larger pool
    // capacity without writing outside seen.
    void runMidiCallback(BEngine& engine, int32_t, BEngineEvent& event) noexcept override
    {
        if (count < 64)
            seen[count] = event.data1;
        ++count;
        // The allocator can return null when the pool is exhausted, in which case the chain simply
        // ends here. A new node has time 0, so it is due at once, and data1 + 1 numbers the links
        // of the chain.
        BEngineEvent* next = requeue ? engine.newScheduledMidiEvent() : nullptr;
        if (next) {
            next->kind = 0x90;
            next->data1 = event.data1 + 1;
            next->data2 = 100;
        }
    }
    int32_t seen[64] = {};
    int32_t count = 0;
    bool requeue = false;
};

TEST_F(EventNodesTest, AllocatorsGiveTheirPoolsNodesInTheirInitialState)
{
    // newNoteEvent takes no number from this counter: the first event allocated further down is
    // still expected to get 42.
    engine->eventIdCounter = 41;
    BNoteRecord* note = engine->newNoteEvent();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->isNew, 1);
    EXPECT_EQ(note->id, 0) << "the routing gives the note its id";
    EXPECT_EQ(note->release, nullptr);
    EXPECT_EQ(note->playedKey, -1);
    struct Case {
        const char* what;
        // The allocators share one signature, so a member pointer lets one loop run the same
        // checks on each; pool is the list in which the node has to turn up.
        BEngineEvent* (BEngine::*take)() noexcept;
        const BEngineEventQueue* pool;
    };
    const Case cases[] = {
        {"release", &BEngine::newReleaseEvent, &engine->engineEvents.releases},
        {"controller", &BEngine::newControllerEvent, &engine->engineEvents.midiEvents},
        {"scheduled MIDI", &BEngine::newScheduledMidiEvent, &engine->engineEvents.midiInput},
        {"listener", &BEngine::newListenerEvent, &engine->engineEvents.requests12},
    };
    // The serial runs on across the cases, giving 42, 43, 44 and 45, because the four allocators
    // draw on one counter. The refused call at the end of each pass must not use up a number, or
    // the next case would be off by one.
    int32_t serial = 41;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BEngineEvent* e = (engine.get()->*c.take)();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(c.pool->inUseTail(), e);
        EXPECT_EQ(e->serial, ++serial);
        EXPECT_EQ(e->timeKey, 0);
        EXPECT_EQ(e->address, -1);
        EXPECT_EQ(e->note, nullptr);
        EXPECT_EQ(e->isNew, 1);
        // Drain takes the nodes that are still free, so the next call meets an empty pool. The
        // cast is well defined because the pools belong to a non-const engine; only the table
        // views them as const.
        drain(const_cast<BEngineEventQueue&>(*c.pool));
        EXPECT_EQ((engine.get()->*c.take)(), nullptr) << "an empty pool gives none";
    }
}

TEST_F(EventNodesTest, ScriptEventNodesStartFreshAndRunOut)
{
    auto& pool = engine->eventPools.scriptEvents;
    std::vector<BScriptEventNode*> taken;
    // Nodes are collected instead of given back, so the loop ends only when the allocator returns
    // null.
    while (BScriptEventNode* node = engine->newScriptEvent()) {
        EXPECT_EQ(node->time, 0);
        EXPECT_EQ(node->first, nullptr);
        EXPECT_EQ(node->second, nullptr);
        EXPECT_EQ(node->value, -1.0);
        EXPECT_EQ(node->link, -1);
        EXPECT_EQ(node->counters[0], 1);
        EXPECT_EQ(node->counters[1], 1);
        taken.push_back(node);
        // Stops the loop if the pool hands out more nodes than it should, which could otherwise go
        // on without end.
        ASSERT_LE(taken.size(), size_t(BEventPools::kScriptEventNodes));
    }
    EXPECT_EQ(taken.size(), size_t(BEventPools::kScriptEventNodes)) << "an empty pool answers null";

    // A node given back dirty comes out again in its initial state.
    BScriptEventNode* used = taken[7];
    used->time = 99;
    used->first = used;
    used->value = 2.5;
    used->link = 3;
    used->counters[1] = 0;
    // All other nodes are still in use, so the one given back here is the only one the next
    // allocation can return. That makes the pointer comparison below dependable.
    pool.unlinkInUse(used);
    BScriptEventNode* again = engine->newScriptEvent();
    ASSERT_EQ(again, used);
    EXPECT_EQ(again->time, 0);
    EXPECT_EQ(again->first, nullptr);
    EXPECT_EQ(again->value, -1.0);
    EXPECT_EQ(again->link, -1);
    EXPECT_EQ(again->counters[1], 1);
    // The reused node is in use again and stands once in the list, so each node goes back exactly
    // once.
    for (BScriptEventNode* node : taken)
        pool.unlinkInUse(node);
}

TEST_F(EventNodesTest, HeldNotesOfTheReleasedNoteGetReleases)
{
    instrument(0, 0);
    noteOn(60, 100, 0);
    noteOn(61, 100, 0);
    std::vector<BNoteRecord*> held = notes();
    ASSERT_EQ(held.size(), 2u);
    BNoteRecord& played = *held[0];
    BNoteRecord& child = *held[1];
    // The parent id is what ties the second note to the first; releaseHeldNotes is expected to
    // find the child through it, although the two keys differ.
    child.parentId.store(played.id);
    BEngineEvent off = incoming(0x80, 60, 20, 0);
    // Routing the note off gives the played note its own release event, which then serves as the
    // argument of releaseHeldNotes. It has to happen before the pool is drained, since that
    // release needs a node too.
    engine->routeNoteOff(off, 60, 20, 3000);
    BEngineEvent& release = *played.release;

    // With no node left the child cannot get a release, so the call has to report false and leave
    // the child's release pointer null.
    drain(engine->engineEvents.releases);
    EXPECT_FALSE(engine->releaseHeldNotes(release)) << "release pool empty";
    EXPECT_EQ(child.release, nullptr);

    // The tail is the node taken last, so this frees one that drain took and not the played note's
    // release, which was allocated earlier. One free node is enough for the one held note.
    engine->engineEvents.releases.unlinkInUse(engine->engineEvents.releases.inUseTail());
    ASSERT_TRUE(engine->releaseHeldNotes(release));
    ASSERT_NE(child.release, nullptr);
    EXPECT_EQ(child.release->note, &child);
    // The key is the child's own, 61, while velocity 20 and the time come from the release of the
    // parent.
    EXPECT_EQ(child.release->data1, 61);
    EXPECT_EQ(child.release->data2, 20);
    EXPECT_EQ(child.release->timeKey, release.timeKey);
    EXPECT_FALSE(engine->releaseHeldNotes(release)) << "each held note is released once";
}

TEST_F(EventNodesTest, ScheduledEventsAgeStartAndRestartBounded)
{
    RecordingScripts scripts;
    engine->engineEvents.multiScriptMidi = &scripts;
    // Only the multi's first script slot takes part.
    for (int32_t s = 1; s < BBank::kScriptSlots; ++s)
        engine->rack().multiScriptSlots[s].bypass = 1;
    // Slot 0 must hold a script, since the other slots are bypassed and the counts below expect
    // one callback for each started event.
    ASSERT_NE(engine->rack().multiScripts[0], nullptr);
    BEngineEvent* later = engine->newScheduledMidiEvent();
    ASSERT_NE(later, nullptr);
    later->kind = 0x90;
    later->data1 = 60;
    later->data2 = 100;
    // Event times count 1024ths of a frame, so this event lies 3000 frames ahead.
    later->timeKey = 3000 * 1024;

    // Nothing moves under the engine lock.
    {
        enginetest::FastClock clock;
        ScopedClock useClock(clock);
        // The lock and the replaced clock are confined to this scope. Without the unlock the
        // dispatches below would leave the event's time untouched as well.
        engine->lockEngine(false);
        engine->dispatchScheduledMidiEvents(1024);
        engine->unlockEngine();
    }
    EXPECT_EQ(later->timeKey, 3000 * 1024);

    // Each block takes 1024 frames off the time: 3000, then 1976, then 952. As 952 is less than a
    // block, the event falls inside the third one.
    for (int32_t block = 1; block <= 2; ++block) {
        engine->dispatchScheduledMidiEvents(1024);
        EXPECT_EQ(scripts.count, 0) << "block " << block;
    }
    EXPECT_EQ(later->timeKey, (3000 - 2048) * 1024);
    engine->dispatchScheduledMidiEvents(1024);
    EXPECT_EQ(scripts.count, 1) << "starts in the third block";
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), 0) << "a started node leaves";

    // A script that schedules on every start: each new node is started in a
    // later walk of the same block, and the walks end.
    scripts.count = 0;
    // Each start frees its node and the callback takes a new one, so the pool never runs dry and
    // only a limit on the walks can end the dispatch. That limit is the pool's capacity, with one
    // start in each walk.
    scripts.requeue = true;
    BEngineEvent* now = engine->newScheduledMidiEvent();
    ASSERT_NE(now, nullptr);
    now->kind = 0x90;
    now->data1 = 0;
    engine->dispatchScheduledMidiEvents(512);
    const int32_t walks = engine->engineEvents.midiInput.capacity();
    EXPECT_EQ(scripts.count, walks);
    // The second callback saw data1 = 1, so it ran for the node that the first callback had
    // scheduled.
    EXPECT_EQ(scripts.seen[1], 1);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), 1) << "the last one waits for the next block";
    // The recorder is a local object that the engine reaches through a raw pointer, so it is
    // detached before it goes out of scope.
    engine->engineEvents.multiScriptMidi = nullptr;
}

TEST_F(EventNodesTest, TheMidiOutputSendsTypeAndChannelOnItsPort)
{
    // Overriding the virtual send function catches the bytes at the point where they would leave
    // for the host.
    class Output final : public BEngine {
    public:
        void sendMidiToHostPort(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                int32_t frame) noexcept override
        {
            if (count < 16)
                sent[count++] = {status, data1, data2, port, frame};
        }
        struct Sent {
            int32_t status, data1, data2, port, frame;
            bool operator==(const Sent&) const = default;
        };
        Sent sent[16] = {};
        int32_t count = 0;
    };
    Output output;
    // Frames handed to the host count from here: an event time of 5 * 1024 is 5 frames, sent as
    // 100 + 5 = 105.
    output.framesRendered = 100;
    // The channel number holds port and channel together, 16 channels to a port: 32 is port 2,
    // channel 0, and 17 in the next call is port 1, channel 1, hence status 0xB1.
    sendMidiToOutput(output, 0x90, 32, 60, 100, 5 * 1024);
    sendMidiToOutput(output, BEngineEvent::kNrpn, 17, 0x81, 0x2005, 0);
    sendMidiToOutput(output, 0x90, 64, 60, 100, 0); // no such channel
    sendMidiToOutput(output, 0x100 | 0x90, 1, 60, 100, 0);
    using S = Output::Sent;
    // One NRPN event becomes four controller messages, one frame apart. Both numbers split into
    // 7-bit halves, high half first: 0x81 is 1 * 128 + 1, sent by controllers 99 and 98, and
    // 0x2005 is 0x40 * 128 + 5, sent by controllers 6 and 38.
    const S expected[] = {{0x90, 60, 100, 2, 105},  {0xB1, 99, 1, 1, 100}, {0xB1, 98, 1, 1, 101},
                          {0xB1, 6, 0x40, 1, 102}, {0xB1, 38, 5, 1, 103}};
    // Four messages from the NRPN and one from the note on make five, so the last two calls must
    // have sent nothing. Asserting this first also keeps the loop within the expected array.
    ASSERT_EQ(output.count, int32_t(std::size(expected)));
    for (int32_t i = 0; i < output.count; ++i)
        EXPECT_EQ(output.sent[i], expected[i]) << i;
}

TEST_F(EventNodesTest, ListenerEventsBecomeListenerCallbackRequests)
{
    BListenerEventSink* sink = engine->listenerEventSink();
    ASSERT_NE(sink, nullptr) << "the engine's own until another is set";
    BListenerEvent event;
    // The position arrives unscaled as the time of the queued record: 2048 + 3 = 2051.
    event.position = 2048 + 3;
    event.midiChannel = 3;
    event.address = 130;
    event.scriptSlot = 2;
    event.signal = kListenerTimer;
    ASSERT_TRUE(sink->queueListenerEvent(*engine, event));
    const BEngineEvent& queued = *engine->engineEvents.requests12.inUseTail();
    EXPECT_EQ(queued.timeKey, 2051);
    EXPECT_EQ(queued.channel, 3);
    EXPECT_EQ(queued.address, 130);
    EXPECT_EQ(queued.scriptSlot, 2);
    EXPECT_EQ(queued.data1, kListenerTimer);
    drain(engine->engineEvents.requests12);
    EXPECT_FALSE(sink->queueListenerEvent(*engine, event)) << "no record free: the event is lost";
}

TEST_F(EventNodesTest, AsyncAndInstrumentEvents)
{
    // The last argument is the id by which the operation is completed later; a negative one is
    // refused and queues nothing, as the count of three below confirms.
    EXPECT_FALSE(engine->queueAsyncEvent(1, 0, 5, -1));
    ASSERT_TRUE(engine->queueAsyncEvent(1, 0, 5, 7));
    ASSERT_TRUE(engine->queueAsyncEvent(2, 0, 6, 7));
    ASSERT_TRUE(engine->queueAsyncEvent(3, 0, 7, 8));
    // The node pointers are kept in queue order, so the effect of each completion can be read from
    // the nodes themselves.
    const std::vector<BEngineEvent*> queued = nodes(engine->midiRoutingState().asyncEvents);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]->value, 5);
    EXPECT_EQ(queued[0]->data2, 5);
    EXPECT_EQ(queued[0]->pending, 1);
    // No queued node has this id. Had the call touched the first node, its result would be 99 and
    // the next completion would have gone to the second.
    engine->completeAsyncEvent(-1, 99);
    engine->completeAsyncEvent(7, 42);
    EXPECT_EQ(queued[0]->pending, 0);
    EXPECT_EQ(queued[0]->result, 42);
    EXPECT_EQ(queued[1]->pending, 1) << "only the first pending node of the id";
    // The first node of id 7 is no longer pending, so the same id now completes the second.
    // Operations that share an id finish in the order they were queued.
    engine->completeAsyncEvent(7, 43);
    EXPECT_EQ(queued[1]->result, 43);
    EXPECT_EQ(queued[2]->pending, 1);
    drain(engine->midiRoutingState().asyncEvents);
    EXPECT_FALSE(engine->queueAsyncEvent(1, 0, 5, 9)) << "exhausted";

    engine->rack().midiChannel[2] = 0;
    // Address 2 * 128 + 3 = 259 lies in rack slot 2, whose channel setting is 0. The event carries
    // the setting minus one, hence -1.
    ASSERT_TRUE(engine->queueInstrumentEvent(2 * 128 + 3, 11));
    const BEngineEvent& instrumentEvent = *engine->midiRoutingState().instrumentEvents.inUseTail();
    EXPECT_EQ(instrumentEvent.channel, -1) << "omni gives -1, not clamped";
    EXPECT_EQ(instrumentEvent.value, 11);
    EXPECT_FALSE(engine->queueInstrumentEvent(-1, 11));
    EXPECT_FALSE(engine->queueInstrumentEvent(BBank::kMaxAddress + 1, 11));
}

TEST_F(EventNodesTest, FramesOfAPlayingNoteAtItsSpeed)
{
    BProgram& p = instrument(0, 0);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(p.addZone(0, nullptr), 0);
    // With key tracking off the played key does not affect the speed, which leaves the zone's tune
    // as the factor under test.
    p.group(0)->keyTracking = false;
    BZone& zone = *p.zone(0);
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nonexistent/speed.wav"));
    ASSERT_NE(sample, nullptr);
    zone.attachSample(sample);
    ASSERT_EQ(sample->createAudio(1, 16, 48000.0, 1000), 0);
    // Matching the sample's own rate keeps the rate ratio at 1, so the tune of 2.0 alone halves
    // the frames: 1000 becomes 500, and 1001 gives 500.5, rounded to 501.
    engine->sampleRate = 48000.0f;
    zone.zoneTune = 2.0f;

    noteOn(60, 100, 0);
    BNoteRecord& note = *notes()[0];
    // The voice is attached by hand, and its zone index 0 leads the conversion to the zone tuned
    // above.
    BVoice* voice = engine->voicePool.allocate();
    ASSERT_NE(voice, nullptr);
    voice->reset();
    voice->zoneIndex = 0;
    note.voices = voice;

    int32_t out = 0;
    ASSERT_TRUE(engine->eventFramesToOutputFrames(note.id, 0, 1000, out));
    EXPECT_EQ(out, 500);
    ASSERT_TRUE(engine->eventFramesToOutputFrames(note.id, 0, 1001, out));
    EXPECT_EQ(out, 501) << "rounded half up";
    EXPECT_FALSE(engine->eventFramesToOutputFrames(note.id + 1, 0, 1000, out));
    EXPECT_EQ(out, 1000) << "an unknown event keeps the input";
    // A speed of zero must be caught before the division; the caller gets false and the
    // unconverted 1000.
    zone.zoneTune = 0.0f;
    EXPECT_FALSE(engine->eventFramesToOutputFrames(note.id, 0, 1000, out)) << "no speed to divide by";
    EXPECT_EQ(out, 1000);

    // Teardown goes from user to used: the note lets go of the voice before the voice returns to
    // its pool, and the program is reset before the sample attached to its zone is destroyed.
    note.voices = nullptr;
    engine->voicePool.unlinkInUse(voice);
    p.reset();
    BSamplePoolItem::destroy(sample);
}

TEST(CountKeyInSlots, SixteenDistinctKeysFitTheSeventeenthDoesNot)
{
    BKeyCount table[16] = {};
    for (int32_t key = 0; key < 16; ++key)
        ASSERT_TRUE(countKeyInSlots(table, 100 + key));
    // Keys fill the slots in order of arrival, so 105 sits in slot 5. A known key raises its count
    // and needs no free slot, even in a full table.
    EXPECT_TRUE(countKeyInSlots(table, 105));
    EXPECT_EQ(table[5].count, 2);
    EXPECT_FALSE(countKeyInSlots(table, 99));
    // A count of zero marks a slot as free, whatever key it still holds. Key 99, refused just
    // before, replaces 103 there and starts at 1.
    table[3].count = 0;
    EXPECT_TRUE(countKeyInSlots(table, 99));
    EXPECT_EQ(table[3].key, 99);
    EXPECT_EQ(table[3].count, 1);
}

} // namespace
