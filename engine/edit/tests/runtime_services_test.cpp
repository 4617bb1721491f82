// The engine reads the script language makes while it runs.

#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/edit/runtime_services.h"
#include "engine/model/zone.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/script/script_processor.h"
#include "engine/streaming/streaming_engine.h"
#include "engine/voices/key_zone_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Exercises the engine's queries that a running script or a panel polls, and checks the exact
// answers, including those for empty slots, addresses out of range and negative keys. Apart from
// the zone velocity test, the tests run on this fixture, which supplies the engine and creates
// instruments by address: slot * 128 + program, so 5 * 128 + 1 is the second program of slot 5. A
// test builds its instrument, groups and zones first, then asks the engine and compares.
// Take-style calls clear what they read, so the order of the checks is part of what is tested.
// Objects local to a test are detached from the engine before they go out of scope.
class RuntimeServices : public enginetest::RackInstrumentsTest {
protected:
    // Both ends of the key and velocity ranges are inclusive: 60 to 60 still plays key 60. The
    // ranges are set after the zone is added, so the key table has to be built after the last
    // call. A failed ASSERT here leaves only this helper, not the calling test.
    void addZone(BProgram& p, int32_t group, int16_t lowKey, int16_t highKey, int16_t lowVel, int16_t highVel)
    {
        const int32_t index = p.addZone(group, nullptr);
        ASSERT_GE(index, 0);
        BZone& z = *p.zone(index);
        z.lowKey = lowKey;
        z.highKey = highKey;
        z.lowVelocity = lowVel;
        z.highVelocity = highVel;
    }
    // Hands the engine a buffer of exactly the given capacity and trims it to the returned count.
    // The -99 filler is no valid group, so an entry that was counted but not written shows up in
    // the comparison.
    std::vector<int32_t> groupsForNote(int32_t key, int32_t velocity, int32_t group, int32_t capacity = 16,
                                       int32_t channel = 0)
    {
        std::vector<int32_t> out(size_t(capacity), -99);
        out.resize(size_t(engine->groupsForNote(0, channel, key, velocity, group, out.data(), capacity)));
        return out;
    }
};

TEST_F(RuntimeServices, GroupsOfANoteComeOnceEachInAscendingOrder)
{
    BProgram& p = instrument(0);
    for (int32_t g = 0; g < 5; ++g)
        ASSERT_EQ(p.addGroup(-1, nullptr, true), g);
    EXPECT_TRUE(groupsForNote(60, 100, -1).empty()) << "no key table yet";

    addZone(p, 3, 50, 70, 1, 127);
    addZone(p, 1, 60, 60, 90, 127);
    addZone(p, 3, 55, 65, 1, 127);
    addZone(p, 0, 0, 127, 1, 127);
    addZone(p, 2, 60, 60, 1, 50);  // too soft for 100
    addZone(p, 4, 80, 90, 1, 127); // other keys
    ASSERT_TRUE(buildKeyZoneTable(p));

    // Group 3 has two matching zones but is listed once, and although its zones were added first
    // the result is sorted. Group 2 drops out by velocity (1 to 50) and group 4 by key (80 to 90).
    EXPECT_EQ(groupsForNote(60, 100, -1), (std::vector<int32_t>{0, 1, 3}));
    // A velocity of -1 switches the velocity test off, which lets group 2 in; group 4 still fails
    // on the key.
    EXPECT_EQ(groupsForNote(60, -1, -1), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(groupsForNote(60, 100, 3), (std::vector<int32_t>{3}));
    // A key of -1 matches zones on any key, so group 4 joins, while velocity 100 still keeps group
    // 2 out.
    EXPECT_EQ(groupsForNote(-1, 100, -1), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(groupsForNote(60, 100, -1, 2), (std::vector<int32_t>{0, 1})) << "a short list keeps the lowest";
    EXPECT_TRUE(groupsForNote(128, 100, -1).empty());
    // With no instrument at the address the count is 0 and the caller's buffer must stay
    // untouched.
    int32_t one = -99;
    EXPECT_EQ(engine->groupsForNote(128 * 5, 0, 60, 100, -1, &one, 1), 0) << "no instrument";
    EXPECT_EQ(one, -99);

    // A group plays the note's channel when it listens on the instrument's
    // channel (-1), on all (0) or on that one (channel + 1).
    p.group(0)->midiChannel = 0;
    p.group(1)->midiChannel = 5; // channel 4
    p.group(3)->midiChannel = 6; // channel 5
    EXPECT_EQ(groupsForNote(60, 100, -1, 16, 4), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(groupsForNote(60, 100, -1, 16, 5), (std::vector<int32_t>{0, 3}));
    // Velocity -1 brings group 2 back in. Its channel was not changed above, so it passes on
    // channel 9, as does group 0, which listens on all; groups 1 and 3 want channels 4 and 5.
    EXPECT_EQ(groupsForNote(60, -1, -1, 16, 9), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(groupsForNote(60, 100, 1, 16, 5), (std::vector<int32_t>{}));
}

// Slot 5 gets programs 0, 1 and 3. As a bank it is walked from program 0 and the walk ends at the
// missing 2, so 5 * 128 + 3 is not listed though it exists.
TEST_F(RuntimeServices, InstrumentsOfTheRackOrOfOneSlot)
{
    instrument(2 * 128);
    for (int32_t program : {0, 1, 3})
        instrument(5 * 128 + program);
    engine->rack().slot(5)->setKind(BProgramContainer::kBank);

    std::vector<int32_t> all;
    engine->listInstruments(-1, all);
    EXPECT_EQ(all, (std::vector<int32_t>{2 * 128, 5 * 128, 5 * 128 + 1})) << "a bank up to its first gap";
    // The 7 is there beforehand to show that the list is added to and not cleared; a caller that
    // reuses a vector has to empty it first.
    std::vector<int32_t> one{7};
    engine->listInstruments(2, one);
    EXPECT_EQ(one, (std::vector<int32_t>{7, 2 * 128})) << "appended";
    std::vector<int32_t> none;
    engine->listInstruments(9, none);
    engine->listInstruments(64, none);
    EXPECT_TRUE(none.empty());
}

// The range runs from low / 128 to (high + 1) / 128, and the centre is the mean of the two: 64 to
// 127 gives (0.5 + 1) / 2 = 0.75. A low velocity of 1 counts as 0, so 1 to 127 is centred at
// exactly 0.5. For 2 to 63 the result is 66 / 256, about 0.258.
TEST(ZoneVelocityCentre, IsHalfwayAcrossTheRangeOnAUnitScale)
{
    const struct {
        int16_t low, high;
        float centre;
    } cases[] = {{0, 127, 0.5f}, {1, 127, 0.5f}, {64, 127, 0.75f}, {2, 63, (0.5f - 2.0f / 128) * 0.5f + 2.0f / 128}};
    for (const auto& c : cases) {
        BZone zone;
        zone.lowVelocity = c.low;
        zone.highVelocity = c.high;
        EXPECT_FLOAT_EQ(zone.velocityCentre(), c.centre) << c.low << " .. " << c.high;
    }
}

class RuntimeServicesFakeLoad final : public BProcessingLoadSource {
public:
    float processingLoadPercent() const noexcept override { return percent; }
    float percent = 0.0f;
};

TEST_F(RuntimeServices, LoadsAreCappedAndZeroWithoutASource)
{
    EXPECT_EQ(engine->processingLoad(), 0.0f);
    RuntimeServicesFakeLoad load;
    engine->setProcessingLoadSource(&load);
    // The comma expression stores the new figure before the engine reads it. The result is held
    // within 0 to 100, and NAN, which fails every ordered comparison, has to come out as 0 as
    // well.
    for (auto [given, shown] : {std::pair{42.5f, 42.5f}, {130.0f, 100.0f}, {-3.0f, 0.0f}, {NAN, 0.0f}})
        EXPECT_EQ((load.percent = given, engine->processingLoad()), shown) << given;
    // The engine was given the address of a local, so it must let go of it before the test ends.
    engine->setProcessingLoadSource(nullptr);
    EXPECT_EQ(engine->processingLoad(), 0.0f);

    // The Disk thread may decay the figure meanwhile, never below 0.001
    // while it is raised.
    setDiskUrgency(0.5);
    // Read once into a local, since a second read could already give a lower figure; hence the
    // bounds instead of an exact value.
    const float streaming = engine->streamingLoad();
    EXPECT_GT(streaming, 0.0f);
    EXPECT_LE(streaming, 0.5f);
    setDiskUrgency(0.0);
    EXPECT_EQ(engine->streamingLoad(), 0.0f);
}

// The engine is made with the script run time's records: the polls read
// the processors of the rack's slots (the multi's for a negative address).
TEST_F(RuntimeServices, ScriptSlotPollsReadTheSlotsProcessorAndTakeItsFlagsOnce)
{
    instrument(0);
    EXPECT_FALSE(engine->scriptSlotState(0, 2)) << "an empty slot is missing";
    EXPECT_FALSE(engine->takeScriptSlotFlag(0, 2, 1));
    engine->setScriptSource(0, 2, "on init\nend on\n", true);
    ScriptProcessor* p = engine->rack().program(0)->scriptProcessors[2];
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(engine->scriptSlotState(0, 2)) << "a fresh script's panel is laid out anew";
    // The panel's rebuild request stays up until it is cleared here; reading the state does not
    // consume it, unlike the two flags below.
    engine->clearScriptRefreshRequest(0, 2);
    EXPECT_FALSE(engine->scriptSlotState(0, 2));
    engine->requestScriptPanelRebuild(0, 2);
    EXPECT_TRUE(engine->scriptSlotState(0, 2));
    EXPECT_TRUE(engine->scriptSlotState(0, 2)) << "the first byte is only read";

    // The second and third bytes: values changed and init started.
    p->uiValuesChanged = 1;
    p->initStarted = 0;
    EXPECT_TRUE(engine->takeScriptSlotFlag(0, 2, 1));
    EXPECT_FALSE(engine->takeScriptSlotFlag(0, 2, 1)) << "taken once";
    EXPECT_FALSE(engine->takeScriptSlotFlag(0, 2, 2));
    p->initStarted = 1;
    // Indexes 0 and 3 are refused without side effects: initStarted is still there for the take of
    // flag 2 that follows.
    EXPECT_FALSE(engine->takeScriptSlotFlag(0, 2, 0)) << "the first byte is no flag";
    EXPECT_FALSE(engine->takeScriptSlotFlag(0, 2, 3));
    EXPECT_TRUE(engine->takeScriptSlotFlag(0, 2, 2));
    EXPECT_EQ(p->initStarted, 0);
    EXPECT_TRUE(engine->scriptSlotState(0, 2)) << "taking the flags leaves the first byte";
    EXPECT_FALSE(engine->scriptSlotState(0, 8)) << "no such slot";

    ScriptProcessor* multi = engine->rack().multiScripts[4].get();
    ASSERT_NE(multi, nullptr) << "the multi's processors come with the engine";
    // Clearing uiLayoutChanged makes the state read false even though uiValuesChanged is set, so
    // the two are independent.
    multi->uiLayoutChanged = 0;
    multi->uiValuesChanged = 1;
    EXPECT_FALSE(engine->scriptSlotState(-7, 4));
    EXPECT_TRUE(engine->takeScriptSlotFlag(-7, 4, 1)) << "any negative address is the multi";
    // The flag set once was taken through -7, so -1 finds it gone: both addresses reach the same
    // processor.
    EXPECT_FALSE(engine->takeScriptSlotFlag(-1, 4, 1));
}

// The header's overload marks: each take reads and clears in one step.
TEST_F(RuntimeServices, OverloadFlagsAreTakenOnce)
{
    // Drains a mark that may have been left from before, so that the raise below is the only one
    // counted.
    while (engine->takeStreamOverloadFlag()) {
    }
    raiseStreamOverload();
    EXPECT_TRUE(engine->takeStreamOverloadFlag());
    EXPECT_FALSE(engine->takeStreamOverloadFlag());

    // A block's time (engine clock, ms) against the time its frames play:
    // 480 frames at 48 kHz play 10 ms.
    struct Case {
        const char* what;
        double spent;
        float rate;
        uint8_t directLoad, renderSwitch;
        bool flagged;
    } cases[] = {
        {"within the budget", 10.0, 48000.0f, 0, 0, false},
        {"over it", 11.0, 48000.0f, 0, 0, true},
        {"an offline render by direct loading", 50.0, 48000.0f, 1, 0, false},
        {"an offline render by the render switch", 50.0, 48000.0f, 0, 1, false},
        {"no rate yet", 50.0, 0.0f, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->sampleRate = c.rate;
        engine->directLoadMode = c.directLoad;
        engine->renderSwitchActive = c.renderSwitch;
        // Row 0 holds the start and row 1 the end of the block. The budget is 480 / 48000 * 1000 =
        // 10 ms, and only a longer time is flagged: 10.0 passes, 11.0 does not. With a rate of 0
        // there is no budget to compare with, so nothing is flagged.
        engine->auxJobTimes[0][0] = 1000.0;
        engine->auxJobTimes[1][0] = 1000.0 + c.spent;
        engine->checkRenderBudget(480);
        EXPECT_EQ(engine->takeRenderOverloadFlag(), c.flagged);
        // Besides proving the take, this leaves the mark clear for the next case.
        EXPECT_FALSE(engine->takeRenderOverloadFlag());
    }
    engine->directLoadMode = 0;
    engine->renderSwitchActive = 0;
}

TEST_F(RuntimeServices, TheStreamingPeakIsReadAndResetOnRequest)
{
    BStreamingStatistics& stats = streamingStatistics();
    stats.reset();
    stats.bytesHeld = 1024.0;
    stats.peakBytesHeld = 4096.0;
    EXPECT_EQ(takePeakTotal(false), 4096.0);
    // The reset sets the peak to 0, not to the 1024 bytes still held, as the next read shows.
    EXPECT_EQ(takePeakTotal(true), 4096.0) << "read, then reset";
    EXPECT_EQ(takePeakTotal(false), 0.0);
    EXPECT_EQ(stats.bytesHeld.load(), 1024.0) << "the running total stays";
    stats.reset();
}

// The value is that of the segment's starting point, times the share of the segment already passed
// when rising, or still to come when falling. At 25 in the segment 0 to 100 that is 0.5 * 0.25 =
// 0.125 rising and 0.5 * 0.75 = 0.375 falling. On a point the next segment applies, so 100 gives 0
// rising and 1.0 falling. Before the first point the share is 0; from the last point on its value
// is returned unweighed.
TEST_F(RuntimeServices, AZoneEnvelopeIsWeighedByThePositionsShareOfItsSegment)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(p.addZone(0, nullptr), 0);
    BZone& zone = *p.zone(0);
    EXPECT_EQ(zone.envelopeValueAt(3, 50.0, false), -1.0f) << "no points, no assignment";
    const BZoneEnvPoint points[] = {{0, 0.5f, 0.0f}, {100, 1.0f, 0.0f}, {300, 0.25f, 0.0f}};
    ASSERT_TRUE(zone.envelopes[3].setPoints(points, 3));
    EXPECT_EQ(zone.envelopeValueAt(3, 50.0, false), -1.0f) << "points without an assignment";
    // An envelope needs both points and an assignment to give a value; until this is set the
    // answer stays -1, the same as for an envelope that does not exist.
    zone.envelopes[3].extModIdx = 2;
    struct Case {
        double position;
        bool falling;
        float value;
    } cases[] = {
        {25.0, false, 0.125f}, {25.0, true, 0.375f}, {200.0, false, 0.5f}, {200.0, true, 0.5f},
        {100.0, false, 0.0f},  {100.0, true, 1.0f},  {300.0, false, 0.25f}, {900.0, true, 0.25f},
        {-10.0, false, 0.0f},  {-10.0, true, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(zone.envelopeValueAt(3, c.position, c.falling), c.value)
            << c.position << (c.falling ? " falling" : " rising");
    EXPECT_EQ(zone.envelopeValueAt(16, 50.0, false), -1.0f) << "no such envelope";
    EXPECT_EQ(zone.envelopeValueAt(-1, 50.0, false), -1.0f);
}

// The compressor panels' restricted switch: the first feedback or bus
// compressor of the chain decides, each by its own switch.
TEST_F(RuntimeServices, TheFirstCompressorOfAChainGivesItsRestrictedSwitch)
{
    BProgram& p = instrument(0);
    ASSERT_EQ(p.addGroup(-1, nullptr, false), 0);
    BEffectSlotArray& chain = p.group(0)->insertEffects;
    // Both switches are given for each slot whatever its type, so a case can set the one that must
    // be ignored: a feedback compressor with switch 3 clear gives false though the bus switch is
    // set.
    struct Slot {
        int32_t index, type;
        bool fbSwitch3, busSwitch2;
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        bool flag;
    } cases[] = {
        {"an empty chain", {}, false},
        {"a feedback compressor after a reverb", {{2, BParFX::kReverb, true, true}, {4, BParFX::kFBComp, true, false}},
         true},
        {"its switch 3 clear", {{4, BParFX::kFBComp, false, true}}, false},
        {"a bus compressor's switch 2", {{5, BParFX::kSSLGBusComp, false, true}}, true},
        {"the first compressor decides",
         {{0, BParFX::kSSLGBusComp, true, false}, {1, BParFX::kFBComp, true, true}}, false},
        {"other effects only", {{0, BParFX::kCompressor, true, true}, {7, BParFX::kSSLGEQ, true, true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the chain so that a compressor from the previous case cannot be found first.
        chain.releaseAll();
        for (const Slot& slot : c.slots) {
            BParFX* fx = chain.resetSlot(slot.index);
            ASSERT_NE(fx, nullptr);
            fx->type = slot.type;
            fx->fbComp.switch3 = slot.fbSwitch3;
            fx->sslGBusComp.switch2 = slot.busSwitch2;
        }
        EXPECT_EQ(engine->compressorOptionFlag(chain), c.flag);
    }
    chain.releaseAll();
}

TEST_F(RuntimeServices, DfdValueIsTheInstrumentsPreloadSize)
{
    BProgram& p = instrument(3 * 128);
    p.dfdChannelPreloadSize = 24576;
    EXPECT_EQ(engine->instrumentDfdValue(3 * 128), 24576);
    // Nothing was created in slot 4, and an address without an instrument gives 0.
    EXPECT_EQ(engine->instrumentDfdValue(4 * 128), 0);
}

TEST_F(RuntimeServices, HostParameterTouchesAreKeptPerSlotAndForTheEngine)
{
    instrument(2 * 128);
    instrument(5 * 128);
    engine->setHostParameter(9, 0.5f);
    EXPECT_TRUE(engine->hostParameterTouched(2 * 128, 9));
    EXPECT_TRUE(engine->hostParameterTouched(5 * 128 + 3, 9)) << "any address of the slot";
    EXPECT_FALSE(engine->hostParameterTouched(7 * 128, 9)) << "an empty slot takes no values";
    // 8192 is 64 * 128, past the slots' addresses; from there on the engine's own record answers,
    // so 9000 below works too. A negative address belongs to neither and gives false.
    EXPECT_TRUE(engine->hostParameterTouched(8192, 9));
    EXPECT_FALSE(engine->hostParameterTouched(2 * 128, 10));
    EXPECT_FALSE(engine->hostParameterTouched(-1, 9));

    // The value set while slot 5 is locked is dropped for that slot, not delivered after the
    // unlock: the read below comes after it and still finds nothing. Slot 2 and the engine record
    // it as usual.
    engine->lockInstrumentSlot(5);
    engine->setHostParameter(11, 0.5f);
    engine->unlockInstrumentSlot(5);
    EXPECT_TRUE(engine->hostParameterTouched(2 * 128, 11));
    EXPECT_FALSE(engine->hostParameterTouched(5 * 128, 11)) << "a locked slot takes nothing";
    EXPECT_TRUE(engine->hostParameterTouched(9000, 11));

    // Parameter 1024 is outside the accepted range, so neither a slot nor the engine keeps a touch
    // for it.
    engine->setHostParameter(1024, 0.5f);
    EXPECT_FALSE(engine->hostParameterTouched(2 * 128, 1024));
    EXPECT_FALSE(engine->hostParameterTouched(8192, 1024));
}

TEST_F(RuntimeServices, ASlotOnOmniListensOnSixteenChannels)
{
    auto channels = [&](int32_t slot) {
        std::vector<int32_t> seen;
        engine->forEachSlotChannel(slot, [&](int32_t channel) { seen.push_back(channel); });
        return seen;
    };
    engine->rack().midiChannel[4] = 0;
    const std::vector<int32_t> omni = channels(4);
    ASSERT_EQ(omni.size(), 16u);
    EXPECT_EQ(omni.front(), 0);
    EXPECT_EQ(omni.back(), 15);
    // A stored value other than 0 is the channel plus one, so 35 is visited as channel 34.
    engine->rack().midiChannel[4] = 35;
    EXPECT_EQ(channels(4), std::vector<int32_t>{34});
    EXPECT_TRUE(channels(64).empty());
    // The empty function is called for the slot's one channel, and the standard exception must
    // reach the caller.
    EXPECT_THROW(engine->forEachSlotChannel(4, {}), std::bad_function_call);
}

// Records the form manager's refreshes (the engine's ready notice).
class ReadyNoticeRecorder final : public enginetest::WindowlessFormManager {
public:
    void refreshViews() override { ++refreshes; }
    int refreshes = 0;
};

TEST_F(RuntimeServices, TheReadyNoticeGoesToTheFormManagerElseWaitsForIt)
{
    engine->guiRefreshPending.store(false);
    engine->notifyGui();
    EXPECT_TRUE(engine->guiRefreshPending.load()) << "no form manager: the editor catches up when it attaches";

    ReadyNoticeRecorder forms;
    // Cleared again so that the last check can tell that a notice given to the form manager does
    // not also leave the pending mark.
    engine->guiRefreshPending.store(false);
    engine->setFormManager(&forms);
    engine->notifyGui();
    engine->setFormManager(nullptr);
    EXPECT_EQ(forms.refreshes, 1);
    EXPECT_FALSE(engine->guiRefreshPending.load());
}

// An exact match compares source, module, chain, parameter tag and kind, and the lowest index
// wins. With the fallback, a second choice is an entry of the same kind without a source whose
// module and chain fit; its tag is not compared, which is how a request for tag 40 gets entry 3
// with tag 41.
TEST_F(RuntimeServices, AnAssignmentIsFoundByItsFiveKeysOrAFreeOneOfItsKind)
{
    BProgram& p = instrument(0);
    constexpr int32_t kController = BAutomationObject::kModeMidiController;
    constexpr int32_t kHost = BAutomationObject::kModeHostParameter;
    struct Entry {
        int32_t kind, source, objIdx, chain, tag;
    };
    const Entry entries[] = {
        {kHost, 7, 2, 1, 40},        // 0
        {kController, 7, 2, 1, 40},  // 1
        {kController, 9, -1, -2, 40}, // 2: no module, no chain
        {kController, -1, 3, 1, 41}, // 3: no source yet
        {kController, -1, -2, -1, 40}, // 4: no source yet, no module or chain
        {kController, 7, 2, 1, 40},  // 5: the same keys as 1
    };
    ASSERT_EQ(p.automation.setCount(int32_t(std::size(entries))), kHeapOk);
    for (int32_t i = 0; i < int32_t(std::size(entries)); ++i) {
        BAutomationObject& a = *p.automation.element(i);
        a.adressMode = entries[i].kind;
        // The field is 16 bits wide, so the source -1 is stored as 65535, which marks the entry as
        // free.
        a.adress = uint16_t(entries[i].source);
        a.objIdx = entries[i].objIdx;
        a.chain = entries[i].chain;
        a.parTag = entries[i].tag;
    }
    auto at = [&](int32_t i) { return p.automation.element(i); };

    struct Case {
        const char* what;
        int32_t source, objIdx, chain, tag, kind;
        bool fallback;
        int32_t expected; // index, -1 none
    };
    const Case cases[] = {
        {"all five keys, the first of two", 7, 2, 1, 40, kController, false, 1},
        {"the kind tells the host parameter apart", 7, 2, 1, 40, kHost, false, 0},
        {"negative module and chain keys take -1 and -2", 9, -1, -1, 40, kController, false, 2},
        {"a module key does not take a wildcard field", 9, 0, -1, 40, kController, false, -1},
        {"another parameter", 7, 2, 1, 42, kController, false, -1},
        {"another source", 8, 2, 1, 40, kController, false, -1},
        {"fallback: a free one whose module and chain fit", 8, 3, 1, 40, kController, true, 3},
        {"fallback: negative keys take the free wildcard one", 8, -1, -1, 40, kController, true, 4},
        {"fallback: an exact match still wins", 7, 2, 1, 40, kController, true, 1},
        {"fallback: no free one of the kind", 8, 2, 1, 40, kHost, true, -1},
        {"fallback: no free one whose module fits", 8, 5, 1, 40, kController, true, -1},
    };
    for (const Case& c : cases) {
        // A key of -1 for module or chain accepts -1 and -2 in the entry, as in entries 2 and 4,
        // but a key of 0 or more needs the same number. So module 5 finds no free entry, even
        // though entry 4 names no module.
        BAutomationObject* found = engine->findAssignment(0, c.source, c.objIdx, c.chain, c.tag, c.kind, c.fallback);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : at(c.expected)) << c.what;
    }
    EXPECT_EQ(engine->findAssignment(5 * 128, 7, 2, 1, 40, kController, true), nullptr) << "no instrument";
}

} // namespace
