// Continuous MIDI messages into an instrument's external sources and into
// the source copies of the voices its groups play: values, channel filters,
// targeted events, the tick a voice's copy changes at, polyphonic pressure
// by key, and no allocation on the way.
#include "engine/midi/controller_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_sources.h"
#include "engine/voices/key_zone_table.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using Copy = BExtModWithTargets<1>;

// The fixture builds sources and voices by hand instead of playing notes. source() puts a
// modulator into a group's slot, voice() links a voice with its own copies into the group's list,
// and event() makes the message that a test passes to the dispatch. Groups and voices refer to the
// hand-made objects by raw pointer, while the fixture's vectors own them.
class ControllerDispatchTest : public enginetest::OneEngineTest {
protected:
    static constexpr int32_t kGroups = 7;
    // Channels in midiChannel count from 1 and those of an event from 0, so this slot channel is
    // met by an event on channel 3.
    static constexpr int32_t kSlotChannel = 4;

    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        engine->rack().midiChannel[0] = kSlotChannel;
        // Each group starts on 0, which hears every channel. A test that wants a channel filter
        // sets midiChannel itself.
        for (int32_t g = 0; g < kGroups; ++g) {
            ASSERT_EQ(program->addGroup(-1, nullptr, true), g);
            program->group(g)->midiChannel = 0;
        }
    }
    void TearDown() override
    {
        // The lists point at voices owned by this fixture, so they are emptied before the base
        // class takes the engine down.
        for (int32_t g = 0; g < kGroups; ++g)
            program->group(g)->voiceList = nullptr;
        OneEngineTest::TearDown();
    }

    // A live source of `kind` in external slot `slot` of group g, entered in
    // the instrument's index when the index holds its kind.
    BExtMod& source(int32_t g, int32_t slot, int32_t kind, int32_t controller = 0)
    {
        // External sources sit behind the internal modulators in one array: external slot 2 is
        // entry kInternalModulators + 2.
        BSoundObjSlot& s = program->group(g)->modulatorObjects[BGroup::kInternalModulators + slot];
        s.create<Copy>();
        EXPECT_NE(s.object, nullptr);
        s.live = true;
        auto& mod = *static_cast<BExtMod*>(s.object);
        mod.setSampleRate(1500.0f);
        mod.setSource(kind, controller);
        // Polyphonic pressure stays out of the index. dispatchPolyPressure finds its groups by
        // key, so a test of it needs zones and buildKeyZoneTable instead.
        if (kind != BExtMod::kPolyPressure) {
            EXPECT_TRUE(program->addExternalSource(kind, controller, g, slot, nullptr));
        }
        return mod;
    }

    // A playing voice of group g holding copies of the given kinds (a
    // controller copy follows `controller`), linked at the head of the
    // group's voice list.
    BVoice& voice(int32_t g, std::vector<std::pair<int32_t, int32_t>> kinds)
    {
        // Held through unique_ptr, so a reference returned earlier stays valid when a later call
        // makes the vector grow.
        voices.push_back(std::make_unique<BVoice>());
        BVoice& v = *voices.back();
        v.active = 1;
        for (auto [kind, controller] : kinds) {
            copies.push_back(std::make_unique<Copy>());
            Copy& c = *copies.back();
            c.setSampleRate(1500.0f);
            c.setSource(kind, controller);
            // 0.25 marks a copy as untouched: a fresh source reads 0, and no message in these
            // tests produces 0.25.
            c.writeNow(0.25f);
            // Copies are stored in the order of `kinds`, so the index given to copyOf is the
            // position in that list.
            v.modulatorCopies[v.modulatorCopyCount++] = &c;
        }
        BGroup& group = *program->group(g);
        // The new voice takes the old head as its next, the old head gets its back link, and only
        // then does the head move. The voice made last is therefore the first one a walk meets.
        v.groupNext = group.voiceList;
        if (group.voiceList)
            group.voiceList->groupPrev = &v;
        group.voiceList = &v;
        return v;
    }
    // The cast is unchecked: `i` must be below the number of kinds the voice was made with.
    static BExtMod& copyOf(BVoice& v, int32_t i) { return *static_cast<BExtMod*>(v.modulatorCopies[i]); }

    static BEngineEvent event(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t frame = 0)
    {
        // targetGroup keeps its default here, which leaves the choice of groups to the channel.
        // Only the targeted test sets it.
        BEngineEvent e;
        e.kind = status;
        e.channel = channel;
        e.data1 = data1;
        e.data2 = data2;
        // The frame is stored times 1024: frame 40 becomes 40960. With ticks of 32 frames it falls
        // in tick 40 / 32 = 1.
        e.timeKey = frame * 1024;
        return e;
    }

    BProgram* program = nullptr;
    // Owners of what the groups' voice lists and the voices' modulatorCopies point at; they have
    // to last for the whole test.
    std::vector<std::unique_ptr<BVoice>> voices;
    std::vector<std::unique_ptr<Copy>> copies;
};

TEST_F(ControllerDispatchTest, ValuesByKind)
{
    BExtMod& bend = source(0, 0, BExtMod::kPitchBend);
    BExtMod& pressure = source(0, 1, BExtMod::kChannelPressure);
    BExtMod& wheel = source(0, 2, BExtMod::kController, 1);
    BExtMod& volume = source(0, 3, BExtMod::kController, 7);
    struct Case {
        int32_t status, data1, data2;
        BExtMod* moved;
        float value;
    };
    // Bend joins two 7-bit halves, data2 the high one: (data2 × 128 + data1 - 8192) / 8192. So
    // 0x40, 0x00 gives 0 and 0x7F, 0x7F gives 16383 - 8192 = 8191 steps, just short of 1, while
    // the low end reaches -1 exactly. Channel pressure takes its value from data1 and a controller
    // from data2, both scaled so that 127 becomes 1.
    const Case cases[] = {
        {0xE0, 0x00, 0x40, &bend, 0.0f},
        {0xE0, 0x7F, 0x7F, &bend, 8191.0f / 8192.0f},
        {0xE0, 0x00, 0x00, &bend, -1.0f},
        {0xD0, 127, 0, &pressure, 1.0f},
        {0xD0, 64, 0, &pressure, 64.0f * 0.007874016f},
        {0xB0, 1, 127, &wheel, 1.0f},
        {0xB0, 7, 0, &volume, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.data1 << " " << c.data2);
        // All four are set back before each case to 0.5, a value no case produces (64 scales to
        // about 0.504), so a source moved by mistake shows up.
        for (BExtMod* s : {&bend, &pressure, &wheel, &volume})
            s->writeNow(0.5f);
        EXPECT_EQ(dispatchController(*engine, 0, event(c.status, 0, c.data1, c.data2)), 0);
        for (BExtMod* s : {&bend, &pressure, &wheel, &volume}) {
            const float want = s == c.moved ? c.value : 0.5f;
            EXPECT_FLOAT_EQ(s->value, want);
            // The events carry frame 0, so the value has to arrive at once, with value and
            // pendingValue equal.
            EXPECT_FLOAT_EQ(s->pendingValue, want);
            EXPECT_TRUE(s->isConstant()) << "no change left pending";
        }
    }
    // Notes, program changes and poly pressure are not this dispatch's.
    for (int32_t status : {0x90, 0xC0, 0xA0}) {
        wheel.writeNow(0.5f);
        // data1 is 1, the wheel's own controller number, and data2 is not 0, so the status alone
        // must keep the wheel still.
        dispatchController(*engine, 0, event(status, 0, 1, 100));
        EXPECT_FLOAT_EQ(wheel.value, 0.5f);
    }
}

TEST_F(ControllerDispatchTest, GroupsListenOnTheirChannelOrTheSlotsOrAll)
{
    program->group(0)->midiChannel = 0;  // omni
    program->group(1)->midiChannel = 4;  // channel 3 + 1
    program->group(2)->midiChannel = 2;
    program->group(3)->midiChannel = -1; // the slot's: 4
    std::array<BExtMod*, 4> wheels{};
    std::array<BVoice*, 4> playing{};
    for (int32_t g = 0; g < 4; ++g) {
        wheels[size_t(g)] = &source(g, 5, BExtMod::kController, 1);
        playing[size_t(g)] = &voice(g, {{BExtMod::kController, 1}});
    }
    // Channel 3 of the event is 4 in midiChannel: group 0 hears everything, group 1 is set to 4,
    // and group 3 takes 4 from the slot. Group 2 is set to 2 and stays silent.
    dispatchController(*engine, 0, event(0xB0, 3, 1, 127));
    const bool hears[] = {true, true, false, true};
    for (int32_t g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        // An unheard message leaves two different marks: 0 in a fresh source and 0.25 in a voice's
        // copy.
        EXPECT_FLOAT_EQ(wheels[size_t(g)]->value, hears[g] ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(copyOf(*playing[size_t(g)], 0).value, hears[g] ? 1.0f : 0.25f);
    }

    // A group that follows the instrument follows the slot's channel.
    engine->rack().midiChannel[0] = 2;
    // With the slot now on 2, group 3 no longer hears channel 3 + 1 and keeps its 1. Groups 0 and
    // 1 do hear it and drop to 0, which the check of group 1 further down relies on.
    dispatchController(*engine, 0, event(0xB0, 3, 1, 0));
    EXPECT_FLOAT_EQ(wheels[3]->value, 1.0f);
    EXPECT_FLOAT_EQ(wheels[0]->value, 0.0f);
    dispatchController(*engine, 0, event(0xB0, 1, 1, 64));
    const float half = 64.0f * 0.007874016f;
    EXPECT_FLOAT_EQ(wheels[3]->value, half);
    EXPECT_FLOAT_EQ(wheels[2]->value, half) << "group on channel 2 hears channel 1 + 1";
    EXPECT_FLOAT_EQ(wheels[1]->value, 0.0f) << "channel 4 does not hear channel 1";
    EXPECT_FLOAT_EQ(wheels[0]->value, half);
}

TEST_F(ControllerDispatchTest, ATargetedEventChangesOnlyItsGroup)
{
    std::vector<BExtMod*> wheels;
    for (int32_t g = 0; g < kGroups; ++g)
        wheels.push_back(&source(g, 0, BExtMod::kController, 1));
    program->group(5)->midiChannel = 9; // the target wins over the channel
    // The event's channel 0 would reach the six groups on 0 and miss group 5, which listens on 9.
    // Only a dispatch that goes by the target gives the opposite result.
    BEngineEvent e = event(0xB0, 0, 1, 127);
    e.targetGroup = 5;
    dispatchController(*engine, 0, e);
    for (int32_t g = 0; g < kGroups; ++g)
        EXPECT_FLOAT_EQ(wheels[size_t(g)]->value, g == 5 ? 1.0f : 0.0f) << g;
}

TEST_F(ControllerDispatchTest, AVoiceCopyChangesAtTheTickOfTheEvent)
{
    source(0, 0, BExtMod::kPitchBend);
    source(0, 1, BExtMod::kController, 1);
    source(0, 2, BExtMod::kController, 7);
    // Since voice() links at the head, the walk order is newest, ended, older. `older` is still
    // active but lies behind the ended voice.
    BVoice& older = voice(0, {{BExtMod::kPitchBend, 0}});
    BVoice& ended = voice(0, {{BExtMod::kPitchBend, 0}});
    ended.active = 0;
    // The bend copy stands between two controller copies, at index 1, so a dispatch that looked
    // only at a voice's first copy would miss it.
    BVoice& newest = voice(0, {{BExtMod::kController, 7}, {BExtMod::kPitchBend, 0}, {BExtMod::kController, 1}});

    // Frame 40 is in the second 32-frame tick: the copies keep their value
    // for one tick and then step.
    dispatchController(*engine, 0, event(0xE0, 0, 0x7F, 0x7F, 40));
    BExtMod& bend = copyOf(newest, 1);
    EXPECT_FLOAT_EQ(bend.value, 0.25f);
    EXPECT_FLOAT_EQ(bend.pendingValue, 8191.0f / 8192.0f);
    // The countdown is the event's tick within the block: 40 / 32 = 1, so one more value is
    // generated before the step.
    EXPECT_EQ(bend.changeCountdown, 1);
    float out[3];
    // One value comes out per tick: out[0] is the old value of tick 0 and out[1] the bend that
    // begins in tick 1.
    bend.generate(out, 3);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 8191.0f / 8192.0f);
    EXPECT_FLOAT_EQ(copyOf(newest, 0).pendingValue, 0.25f) << "controller 7 is not bend";
    EXPECT_FLOAT_EQ(copyOf(newest, 2).pendingValue, 0.25f);
    EXPECT_FLOAT_EQ(copyOf(ended, 0).pendingValue, 0.25f) << "the walk stops at a voice that no longer plays";
    EXPECT_FLOAT_EQ(copyOf(older, 0).pendingValue, 0.25f);

    // In the first tick the value is there at once; controller 1 moves only
    // controller-1 copies.
    dispatchController(*engine, 0, event(0xB0, 0, 1, 127, 31));
    EXPECT_FLOAT_EQ(copyOf(newest, 2).value, 1.0f);
    EXPECT_FLOAT_EQ(copyOf(newest, 2).pendingValue, 1.0f);
    EXPECT_FLOAT_EQ(copyOf(newest, 0).value, 0.25f);
}

TEST_F(ControllerDispatchTest, PolyPressureReachesTheGroupsWithZonesOnTheKey)
{
    // Zones: group 0 on 60..62, group 1 on 61, group 2 on 70; group 3 has a
    // zone on 61 but listens on another channel.
    const int32_t ranges[][3] = {{0, 60, 62}, {1, 61, 61}, {2, 70, 70}, {3, 61, 61}};
    for (const auto& r : ranges) {
        const int32_t z = program->addZone(r[0], nullptr);
        ASSERT_GE(z, 0);
        // A zone's range includes both ends, so 61 to 61 is a zone of one key.
        program->zone(z)->lowKey = int16_t(r[1]);
        program->zone(z)->highKey = int16_t(r[2]);
    }
    program->group(3)->midiChannel = 9;
    // Built after the key ranges are set, since the lookup by key depends on them.
    ASSERT_TRUE(buildKeyZoneTable(*program));
    std::vector<BExtMod*> pressure;
    for (int32_t g = 0; g < 4; ++g)
        pressure.push_back(&source(g, 3, BExtMod::kPolyPressure));
    BExtMod& bend = source(0, 4, BExtMod::kPitchBend);
    // Both voices play in group 1, which key 61 reaches, so it is the voice's own key that has to
    // decide.
    BVoice& otherKey = voice(1, {{BExtMod::kPolyPressure, 0}});
    otherKey.key = 60;
    BVoice& v = voice(1, {{BExtMod::kPolyPressure, 0}, {BExtMod::kChannelPressure, 0}});
    v.key = 61;

    EXPECT_EQ(dispatchPolyPressure(*engine, 0, event(0xA0, 0, 61, 127, 100)), 0);
    // Key 61 lies in 60..62 and 61..61 but not on 70. Group 3 has the key too, yet its channel 9
    // does not match the event's 0 + 1.
    const float want[] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int32_t g = 0; g < 4; ++g)
        EXPECT_FLOAT_EQ(pressure[size_t(g)]->value, want[g]) << g;
    EXPECT_FLOAT_EQ(bend.value, 0.0f);
    EXPECT_FLOAT_EQ(copyOf(v, 0).pendingValue, 1.0f);
    // 100 / 32 = 3, so the copy holds its old value for three ticks before it steps.
    EXPECT_EQ(copyOf(v, 0).changeCountdown, 3) << "frame 100 is tick 3";
    EXPECT_FLOAT_EQ(copyOf(v, 1).pendingValue, 0.25f);
    EXPECT_FLOAT_EQ(copyOf(otherKey, 0).pendingValue, 0.25f) << "pressure on 61 leaves the voice of 60";
    EXPECT_EQ(program->keyTable.flags() & KeyTableSlot<int32_t>::kReaderBit, 0) << "the reader left the table";

    // A key without zones, a key outside the keyboard and another status
    // change nothing.
    for (const BEngineEvent& e : {event(0xA0, 0, 20, 64), event(0xA0, 0, 200, 64), event(0xB0, 0, 61, 64)}) {
        dispatchPolyPressure(*engine, 0, e);
        EXPECT_FLOAT_EQ(pressure[0]->value, 1.0f);
    }
}

TEST_F(ControllerDispatchTest, AnInstrumentWithoutSourcesOrAnAddressWithoutOneIsLeftAlone)
{
    EXPECT_EQ(dispatchController(*engine, 0, event(0xB0, 0, 1, 64)), 0);
    // Neither 5000 nor -1 is the address of an instrument. The call must still answer 0 and not
    // use the number as an index.
    EXPECT_EQ(dispatchController(*engine, 5000, event(0xB0, 0, 1, 64)), 0);
    EXPECT_EQ(dispatchController(*engine, -1, event(0xE0, 0, 0, 64)), 0);
    EXPECT_EQ(dispatchPolyPressure(*engine, 5000, event(0xA0, 0, 60, 64)), 0);
    // Slot 0 does hold an instrument, but buildKeyZoneTable has not run in this test, so the
    // lookup must cope with a missing table.
    EXPECT_EQ(dispatchPolyPressure(*engine, 0, event(0xA0, 0, 60, 64)), 0) << "no key table yet";
}

TEST_F(ControllerDispatchTest, DispatchAllocatesNothing)
{
    const int32_t z = program->addZone(0, nullptr);
    ASSERT_GE(z, 0);
    program->zone(z)->lowKey = 0;
    program->zone(z)->highKey = 127;
    ASSERT_TRUE(buildKeyZoneTable(*program));
    for (int32_t g = 0; g < kGroups; ++g) {
        source(g, 0, BExtMod::kController, 1);
        source(g, 1, BExtMod::kPitchBend);
        source(g, 2, BExtMod::kPolyPressure);
        // Four voices per group on keys 124 to 127. The one on 127 is linked last and becomes the
        // head of the list, which the final check reads.
        for (int32_t n = 0; n < 4; ++n)
            voice(g, {{BExtMod::kController, 1}, {BExtMod::kPitchBend, 0}, {BExtMod::kPolyPressure, 0}}).key = 124 + n;
    }
    // Counting starts after the setup, whose vectors and objects do allocate.
    zt::CountAllocations count;
    // The loop covers all 16 channels, all 128 keys and frames 0 to 127, which are ticks 0 to 3,
    // so both immediate and delayed changes occur.
    for (int32_t i = 0; i < 128; ++i) {
        dispatchController(*engine, 0, event(0xB0, i % 16, 1, i, i));
        dispatchController(*engine, 0, event(0xE0, i % 16, i, 127 - i, i));
        dispatchController(*engine, 0, event(0xD0, i % 16, i, 0, i));
        dispatchPolyPressure(*engine, 0, event(0xA0, i % 16, i, 127 - i, i));
    }
    EXPECT_EQ(count.count(), 0);
    // The head voice has key 127, which only the last round addresses, with pressure 127 - 127 =
    // 0. The copy's initial 0.25 must be gone, so this also shows that the loop really reached the
    // voices.
    EXPECT_FLOAT_EQ(copyOf(*program->group(0)->voiceList, 2).pendingValue, 0.0f) << "the last pressure, 127 - 127";
}

} // namespace
