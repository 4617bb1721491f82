/*
 * Exercises a device group built from fake members, with a recording engine and its log as
 * witnesses. Each test builds the group through the fixture, opens it, switches channels on and
 * starts it, then compares the group's answers with the state of its members. Devices that change
 * by themselves are played by writing to a member's settings, and audio periods by calling
 * processAudio on a member directly. The fixture empties the driver after each test.
 */
#include "host/aggregated_device.h"

#include "allocation_counter.h"
#include "test_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QV::QSA::AggregatedDeviceOS;
using zt::FakeAudioDriver;
using zt::FakeMember;
using zt::FakeSettings;
using zt::RecordingEngine;

namespace {

FakeSettings render(const std::string& name, unsigned rate = 48000)
{
    FakeSettings s;
    s.name = name;
    s.inputs = 0;
    s.outputs = 2;
    s.rate = rate;
    return s;
}

FakeSettings capture(const std::string& name, unsigned rate = 48000)
{
    FakeSettings s = render(name, rate);
    s.inputs = 2;
    s.outputs = 0;
    return s;
}

// A group in a driver's list whose members get their settings in address
// order (members[0] has the lowest address) but are added the other way
// round, so that anything following the order of adding shows.
class GroupTest : public ::testing::Test {
protected:
    void build(std::vector<FakeSettings> settings, const std::string& name = "Card")
    {
        group = new AggregatedDeviceOS<int>(&driver, name);
        // The members are created with empty settings because their order is known only once all
        // addresses exist; the real settings follow after the sort.
        for (size_t i = 0; i < settings.size(); ++i)
            members.push_back(new FakeMember(group, &driver, FakeSettings {}, &engine.log));
        std::sort(members.begin(), members.end());
        for (size_t i = 0; i < settings.size(); ++i) {
            members[i]->settings = settings[i];
            // Ids count from 1 in address order, so members[0] answers to id 1.
            members[i]->settings.id = static_cast<int>(i + 1);
        }
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            group->addMember(*it);
        driver.addDevice(group);
    }

    // Also runs after tests that called exit themselves, so a second exit has to be harmless.
    void TearDown() override { driver.exit(); }

    // The group's output channel `index` is active.
    bool outputActive(unsigned index)
    {
        bool active = false;
        // The query comes first because it fills active; a failed query counts as inactive.
        return group->isOutputChannelActive(index, active) && active;
    }

    // Declared before the driver, which takes the engine and its log when it is constructed.
    // Destruction runs the other way round, so both outlive the driver.
    RecordingEngine engine;
    FakeAudioDriver driver { &engine, "Fake", engine.log };
    AggregatedDeviceOS<int>* group = nullptr;
    // The fixture never deletes these. driver.exit() does away with the members, so the pointers
    // must not be followed after it.
    std::vector<FakeMember*> members;
};

} // namespace

TEST_F(GroupTest, ChannelsFollowTheMembersAddressOrder)
{
    // Mic is added to the group first but has the higher address, so its place behind Speakers
    // comes from the sort.
    build({ render("Speakers"), capture("Mic") });
    std::string name;
    EXPECT_FALSE(group->getOutputChannelName(0, name)) << "closed";
    ASSERT_TRUE(group->open());
    int inputs = 0;
    int outputs = 0;
    ASSERT_TRUE(group->getNumInputChannels(inputs));
    ASSERT_TRUE(group->getNumOutputChannels(outputs));
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);
    ASSERT_TRUE(group->getOutputChannelName(1, name));
    EXPECT_EQ(name, "Speakers R");
    ASSERT_TRUE(group->getInputChannelName(0, name));
    EXPECT_EQ(name, "Mic L");
    // The group has only outputs 0 and 1 here. For index 5 it falls back to its own name, with R
    // for the odd index.
    ASSERT_TRUE(group->getOutputChannelName(5, name)) << "beyond every member: the group's own naming";
    EXPECT_EQ(name, "Card R");

    // The combined blocks point straight into the members' buffers.
    ASSERT_TRUE(group->setOutputChannelActive(1, true));
    ASSERT_TRUE(group->setInputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    EXPECT_EQ(group->getOutputBlock().channels[1], members[0]->getOutputBuffers()[1]);
    EXPECT_EQ(group->getInputBlock().channels[0], members[1]->getInputBuffers()[0]);
    // The member with an active output paces the group; the capture member does not, although it
    // is active too.
    EXPECT_TRUE(members[0]->isClockMaster());
    EXPECT_FALSE(members[1]->isClockMaster());

    // The group answers for every id one of its members has.
    EXPECT_TRUE(group->matchesId(1));
    EXPECT_TRUE(group->matchesId(2));
    EXPECT_FALSE(group->matchesId(3));
    EXPECT_EQ(group->getDevice(), group);
}

TEST_F(GroupTest, TwoRenderMembersGiveFourOutputsInAddressOrder)
{
    build({ render("A"), render("B") });
    ASSERT_TRUE(group->open());
    int outputs = 0;
    ASSERT_TRUE(group->getNumOutputChannels(outputs));
    ASSERT_EQ(outputs, 4);
    const char* expected[] = { "A L", "A R", "B L", "B R" };
    for (unsigned i = 0; i < 4; ++i) {
        std::string name;
        ASSERT_TRUE(group->getOutputChannelName(i, name));
        EXPECT_EQ(name, expected[i]);
    }
    // B was added before A, so this list is in address order and not in order of adding.
    EXPECT_EQ(group->getMembers(), (std::vector<QV::QSA::AudioDevice*> { members[0], members[1] }));

    // Tearing the group down deletes its members.
    driver.exit();
    // The members are gone by now, so their end is read from the log, which belongs to the
    // fixture's engine.
    const auto log = engine.log.lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "device deleted A"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "device deleted B"), log.end());
}

TEST_F(GroupTest, AnEmptyNameBecomesTheFirstMembersNameForGood)
{
    // Second is added before First, so a name fixed at the first addMember would read "Second".
    build({ render("First"), render("Second") }, "");
    EXPECT_EQ(group->getName(), "First");
    // A rename after the group has answered once shows that it keeps its name instead of asking
    // the member again.
    members[0]->settings.name = "Renamed";
    EXPECT_EQ(group->getName(), "First");
}

TEST_F(GroupTest, CountsAreSummedAndHeldTo512)
{
    FakeSettings wide = render("Wide");
    wide.outputs = 300;
    // Two members of 300 outputs make 600, which is more than the group may report.
    build({ wide, wide });
    ASSERT_TRUE(group->open());
    int outputs = 0;
    ASSERT_TRUE(group->getNumOutputChannels(outputs));
    EXPECT_EQ(outputs, 512);

    // The pointer tables stop at 512 too.
    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    // Output 400 is channel 100 of the second member, so both members have an active channel when
    // the group starts.
    ASSERT_TRUE(group->setOutputChannelActive(400, true));
    ASSERT_TRUE(group->start());
    const QV::AB::AudioBlock& block = group->getOutputBlock();
    ASSERT_EQ(block.channelCount, 512u);
    EXPECT_EQ(block.channels[299], members[0]->getOutputBuffers()[299]);
    // The second member's channels begin at 300, so the last table entry, 511, is its channel 211;
    // its channels from 212 on have no entry.
    EXPECT_EQ(block.channels[300], members[1]->getOutputBuffers()[0]);
    EXPECT_EQ(block.channels[511], members[1]->getOutputBuffers()[211]);
    group->stop();

    // A member that cannot tell its count makes the sum unknown.
    members[1]->settings.countsKnown = false;
    // Starts at 7 so that the 0 below can only come from the failed call.
    outputs = 7;
    EXPECT_FALSE(group->getNumOutputChannels(outputs));
    EXPECT_EQ(outputs, 0);
}

TEST_F(GroupTest, OnlyACaptureMemberActiveMeansNoClockMaster)
{
    FakeSettings mic = capture("Mic", 44100);
    mic.bufferSize = 256;
    // Both members refuse a new buffer size, so the mic stays at 256 frames and the group's
    // answers reveal whose values it reports.
    mic.acceptsBufferSize = false;
    FakeSettings speakers = render("Speakers", 48000);
    speakers.acceptsBufferSize = false;
    build({ mic, speakers });
    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->setInputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    EXPECT_FALSE(members[0]->isClockMaster());
    EXPECT_FALSE(members[1]->isClockMaster());
    EXPECT_TRUE(members[0]->isRunning());
    EXPECT_FALSE(members[1]->isRunning()) << "members without active channels stay stopped";
    unsigned rate = 0;
    int frames = 0;
    ASSERT_TRUE(group->getSampleRate(rate));
    ASSERT_TRUE(group->getBufferSize(frames));
    EXPECT_EQ(rate, 44100u) << "the first member's rate";
    EXPECT_EQ(frames, 256);
}

TEST_F(GroupTest, AnOutputAtAnotherRateCannotJoinASoundingGroup)
{
    FakeSettings slow = render("Slow", 44100);
    // Holds the member at 44100, so it cannot be brought to the 48000 of the running group.
    slow.acceptsAnyRate = false;
    build({ render("Main", 48000), slow });
    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    ASSERT_TRUE(members[0]->isClockMaster());

    // Output 2 is the first channel of Slow, behind the two of Main. The refusal must leave
    // nothing behind: the channel stays inactive in the group and in the member, and Main plays on
    // at its rate.
    EXPECT_FALSE(group->setOutputChannelActive(2, true));
    EXPECT_FALSE(outputActive(2));
    // Preset to true so that the check below passes only if the member itself answers false.
    bool active = true;
    ASSERT_TRUE(members[1]->isOutputChannelActive(0, active));
    EXPECT_FALSE(active);
    EXPECT_FALSE(members[1]->isRunning());
    EXPECT_TRUE(members[0]->isRunning());
    EXPECT_TRUE(group->isRunning());
    unsigned rate = 0;
    ASSERT_TRUE(group->getSampleRate(rate));
    EXPECT_EQ(rate, 48000u);
}

TEST_F(GroupTest, SwitchingTheClockMasterOffRestartsTheGroup)
{
    build({ render("A"), render("B") });
    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    // Outputs 0 and 2 are the first channels of A and B, so each member has exactly one active
    // channel and switching it off leaves that member with none.
    ASSERT_TRUE(group->setOutputChannelActive(2, true));
    ASSERT_TRUE(group->start());
    ASSERT_TRUE(members[0]->isClockMaster());
    ASSERT_TRUE(members[1]->isRunning());

    // A member that is not the master just stops and starts again.
    EXPECT_TRUE(group->setOutputChannelActive(2, false));
    EXPECT_FALSE(members[1]->isRunning());
    EXPECT_TRUE(group->setOutputChannelActive(2, true));
    EXPECT_TRUE(members[1]->isRunning());
    EXPECT_TRUE(members[0]->isClockMaster());

    // The master's last channel off: a new master paces the group.
    EXPECT_TRUE(group->setOutputChannelActive(0, false));
    // No second call to start was made: switching the channel off has to bring the group back up
    // by itself.
    EXPECT_TRUE(group->isRunning());
    EXPECT_FALSE(members[0]->isClockMaster());
    EXPECT_TRUE(members[1]->isClockMaster());
    EXPECT_FALSE(members[0]->isRunning());
    EXPECT_TRUE(members[1]->isRunning());
    EXPECT_TRUE(outputActive(2));
    EXPECT_FALSE(outputActive(0));
}

TEST_F(GroupTest, APeriodRunsTheEngineOnceUnlessTheControlThreadHoldsTheLock)
{
    // A paces the group; B is serviced from A's thread and delivers; C
    // captures and is serviced before the engine runs.
    FakeSettings b = render("B");
    b.deliversOnService = true;
    FakeSettings c = capture("C");
    c.deliversOnService = true;
    // Differs from the 0 that A passes in as its first time, so the engine's record shows which of
    // the two it was given.
    c.serviceInputTime = 1000;
    build({ render("A"), b, c });
    FakeMember* a = members[0];
    ASSERT_TRUE(group->open());
    // Outputs 0 and 1 belong to A, 2 and 3 to B; C adds inputs only.
    for (unsigned channel : { 0u, 1u, 2u, 3u })
        ASSERT_TRUE(group->setOutputChannelActive(channel, true));
    ASSERT_TRUE(group->setInputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    ASSERT_TRUE(a->isClockMaster());

    {
        // The scope confines the count to a single period, as opening and starting may allocate.
        zt::CountAllocations allocations;
        a->processAudio(0, 2000);
        EXPECT_EQ(allocations.count(), 0);
    }
    // Three members took part in the period, yet the engine ran once, and for the group rather
    // than a member.
    EXPECT_EQ(engine.calls.load(), 1u);
    EXPECT_EQ(engine.lastDevice.load(), group);
    EXPECT_EQ(engine.lastInputTime.load(), 1000) << "the capture's time";
    EXPECT_EQ(engine.lastOutputTime.load(), 2000);
    EXPECT_EQ(members[1]->serviced.load(), 1);
    EXPECT_EQ(members[2]->serviced.load(), 1);
    EXPECT_EQ(a->getOutputBuffers()[1][0], 0.25f) << "the engine wrote into the members' own buffers";
    // The last of 512 frames, on the other output member, shows that the whole block was filled
    // and not just its start.
    EXPECT_EQ(members[1]->getOutputBuffers()[0][511], 0.25f);

    // The control thread holds the group's lock: the period passes without
    // the engine and the members keep what their buffers hold.
    std::fill_n(a->getOutputBuffers()[0], 512, 0.5f);
    // 0.5 is neither the engine's 0.25 nor silence, so both an engine run and a cleared buffer
    // would show.
    std::fill_n(members[1]->getOutputBuffers()[1], 512, 0.5f);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    // The lock is taken on a second thread with a handshake: held tells that it is taken, release
    // lets it go.
    std::thread control([&] {
        QV::GP::ScopedCriticalSection guard(group->getLock());
        std::unique_lock<std::mutex> wait(mutex);
        held = true;
        changed.notify_all();
        changed.wait(wait, [&] { return release; });
    });
    {
        // Without this wait the period could run before the lock is taken, and the engine would be
        // called after all.
        std::unique_lock<std::mutex> wait(mutex);
        changed.wait(wait, [&] { return held; });
    }
    // release is set only after this call, so a processAudio that waited for the lock would hang
    // the test here.
    a->processAudio(0, 3000);
    EXPECT_EQ(engine.calls.load(), 1u);
    EXPECT_EQ(a->getOutputBuffers()[0][100], 0.5f);
    EXPECT_EQ(members[1]->getOutputBuffers()[1][100], 0.5f);
    EXPECT_EQ(members[1]->serviced.load(), 2) << "the other outputs still deliver";
    {
        std::lock_guard<std::mutex> guard(mutex);
        release = true;
    }
    changed.notify_all();
    // After the join the lock is free again, and the next period has to reach the engine.
    control.join();

    a->processAudio(0, 4000);
    EXPECT_EQ(engine.calls.load(), 2u);
    EXPECT_EQ(a->getOutputBuffers()[0][100], 0.25f);
    EXPECT_EQ(engine.lastOutputTime.load(), 4000);

    // A stopped group clears the outputs of a member that still reports.
    group->stop();
    // The buffer held 0.25 from the last period, so the 0 below was written by this call.
    a->processAudio(0, 5000);
    EXPECT_EQ(engine.calls.load(), 2u);
    EXPECT_EQ(a->getOutputBuffers()[0][100], 0.0f);
}

TEST_F(GroupTest, AMemberWithShorterBuffersIsAskedForTheGroupsSize)
{
    // Both cases share one test body, so each round builds a fresh group and has to remove it at
    // the end.
    for (const bool accepts : { true, false }) {
        SCOPED_TRACE(accepts ? "the member takes the size" : "the member refuses it");
        build({ render("Main"), render("Short") });
        FakeMember* shortMember = members[1];
        ASSERT_TRUE(group->open());
        ASSERT_TRUE(group->setOutputChannelActive(0, true));
        int frames = 0;
        ASSERT_TRUE(group->getBufferSize(frames));
        ASSERT_EQ(frames, 512);
        // The member changed to 256 frames behind the group's back and
        // prepares its buffers; the group's preparation that follows asks it
        // for 512 again.
        shortMember->settings.bufferSize = 256;
        shortMember->settings.acceptsBufferSize = accepts;
        ASSERT_TRUE(shortMember->setOutputChannelActive(0, true));
        // The member's own preparation uses the size it was given or kept, before the group has a
        // say in start.
        EXPECT_EQ(shortMember->getOutputBufferFrames(), accepts ? 512u : 256u);

        EXPECT_EQ(group->start(), accepts);
        EXPECT_EQ(group->isRunning(), accepts);
        if (accepts) {
            EXPECT_TRUE(members[0]->isClockMaster());
            // Main has two outputs, so the group's output 2 is the short member's channel 0.
            EXPECT_EQ(group->getOutputBlock().channels[2], shortMember->getOutputBuffers()[0]);
        } else {
            EXPECT_FALSE(members[0]->isRunning()) << "a failed start stops every member";
            EXPECT_FALSE(shortMember->isRunning());
        }
        driver.exit();
        // build appends to this list and then fills it from index 0, so leftover pointers to
        // deleted members would be written to in the next round.
        members.clear();
    }
}

TEST_F(GroupTest, SettingsAndQueriesCoverEveryMember)
{
    FakeSettings a = render("A");
    // The larger input latency is B's and the larger output latency A's. The expected 30 and 20
    // are therefore the maximum of each direction, neither one member's pair nor the sums 40 and
    // 25.
    a.inputLatency = 10;
    a.outputLatency = 20;
    FakeSettings b = capture("B");
    b.inputLatency = 30;
    b.outputLatency = 5;
    b.minimumSize = 128;
    b.maximumSize = 2048;
    build({ a, b });

    // Everything starts at 1, and rates with one element, so that the sum of 0 below shows that
    // the failed queries cleared their results.
    unsigned rate = 1;
    int frames = 1;
    int minimum = 1;
    int maximum = 1;
    unsigned in = 1;
    unsigned out = 1;
    std::vector<unsigned> rates { 1 };
    EXPECT_FALSE(group->getSampleRate(rate));
    EXPECT_FALSE(group->getBufferSize(frames));
    EXPECT_FALSE(group->getBufferSizeLimits(minimum, maximum));
    EXPECT_FALSE(group->getLatencies(in, out));
    EXPECT_FALSE(group->getSampleRates(rates));
    EXPECT_EQ(rate + frames + minimum + maximum + in + out + rates.size(), 0u)
        << "closed: every value cleared";

    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->getLatencies(in, out));
    EXPECT_EQ(in, 30u);
    EXPECT_EQ(out, 20u);
    ASSERT_TRUE(group->getBufferSizeLimits(minimum, maximum));
    EXPECT_EQ(minimum, 128) << "the last member's answer";
    EXPECT_EQ(maximum, 2048);
    EXPECT_TRUE(group->canSetBufferSize());
    // One member that cannot change its size is enough to make the whole group answer no.
    members[1]->settings.canSetBufferSize = false;
    EXPECT_FALSE(group->canSetBufferSize());

    frames = 256;
    EXPECT_TRUE(group->setBufferSize(frames));
    ASSERT_TRUE(group->getBufferSize(frames));
    EXPECT_EQ(frames, 256);
    EXPECT_TRUE(group->setSampleRate(44100));
    ASSERT_TRUE(group->getSampleRate(rate));
    EXPECT_EQ(rate, 44100u);
    ASSERT_TRUE(group->getSampleRates(rates));
    EXPECT_EQ(rates, std::vector<unsigned> { 44100 });

    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    ASSERT_TRUE(group->start());
    EXPECT_FALSE(group->setSampleRate(48000)) << "not while running";
    EXPECT_FALSE(group->setBufferSize(frames));
    // The order matters: a close during playback has to leave the group open, and only the one
    // after stop takes effect and reaches the members.
    group->close();
    EXPECT_TRUE(group->isOpen()) << "close does nothing while running";
    group->stop();
    group->close();
    EXPECT_FALSE(group->isOpen());
    EXPECT_FALSE(members[0]->isOpen());
}

TEST_F(GroupTest, AMembersNewRateCarriesTheOthersAlong)
{
    build({ render("A"), render("B") });
    ASSERT_TRUE(group->open());
    ASSERT_TRUE(group->setOutputChannelActive(0, true));
    ASSERT_TRUE(group->setOutputChannelActive(2, true));
    ASSERT_TRUE(group->start());
    // Drops what opening and starting logged, so that the comparison at the end sees only the
    // effects of the rate change.
    engine.log.clear();

    // B's device changed its rate on its own and says so.
    members[1]->settings.rate = 96000;
    members[1]->notifySampleRateChanged();
    // A was never told directly; its new rate comes from the group reacting to B.
    EXPECT_EQ(members[0]->settings.rate, 96000u);
    unsigned rate = 0;
    ASSERT_TRUE(group->getSampleRate(rate));
    EXPECT_EQ(rate, 96000u);
    EXPECT_TRUE(members[0]->isRunning());
    EXPECT_TRUE(members[1]->isRunning());
    // One start came from group->start() and one from the restart at the new rate.
    EXPECT_EQ(members[0]->starts, 2) << "stopped and started again";
    // Comparing the whole log shows that the engine hears of the change once, under the group's
    // name, although two members changed.
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string> { "rate Card 96000" }));
}
