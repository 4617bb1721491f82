/*
 * Runs the shared-mode driver against fake endpoints and checks which devices it offers and how
 * they stream. Each fixture test hands its endpoints to scan, which builds a driver around a fake
 * enumerator and initialises it, then reads the result from the driver's device list, the engine's
 * log and the endpoints' own counters. The streaming tests open a device, switch its channels on,
 * start it, and then signal the render endpoint's event by hand, so periods run when the test asks
 * for them. The last test goes through the program's own driver table instead of a fake
 * enumerator.
 */
#include "host/wasapi_driver.h"

#include "platform/audio/fake_backend.h"
#include "stream_engine.h"
#include "varave/gp/async_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::audio::FakeEndpoint;
using platform::audio::FakeEndpointSettings;
using platform::audio::FakeEnumerator;
using QV::QSA::AggregatedDeviceOS;
using QV::QSA::EndpointId;
using QV::QSA::WASAPIDevice;
using QV::QSA::WASAPIDriver;

namespace {

// Periods are in units of 100 ns: at 48,000 Hz the default 100'000 is 10 ms, or 480 frames. Tests
// that need a fault change the returned endpoint's settings before scanning it.
std::shared_ptr<FakeEndpoint> endpoint(
    const std::string& adapter, const std::string& description, bool capture = false, int64_t period = 100'000)
{
    FakeEndpointSettings s;
    s.adapterName = adapter;
    s.description = description;
    s.capture = capture;
    s.defaultPeriod = period;
    return std::make_shared<FakeEndpoint>(s);
}

// A driver over the given endpoints, initialised.
class WasapiScanTest : public ::testing::Test {
protected:
    // The result of init is stored rather than asserted, because one test expects it to fail. A
    // second scan in the same test replaces the driver but keeps the engine, so the engine's log
    // carries over.
    void scan(std::vector<std::shared_ptr<FakeEndpoint>> endpoints, bool enumerationFails = false)
    {
        // The lambda holds its own copy of the list, so it stays valid whenever the driver calls
        // it, even after scan has returned.
        driver = std::make_unique<WASAPIDriver>(&engine, [endpoints, enumerationFails] {
            return std::make_unique<FakeEnumerator>(endpoints, enumerationFails);
        });
        initResult = driver->init();
    }

    // Tests also call this by hand between two scans. The null check covers a test that has
    // already reset its driver.
    void TearDown() override
    {
        if (driver)
            driver->exit();
    }

    // The descriptions of a group's members, in the order they joined.
    static std::vector<std::string> memberNames(QV::QSA::AudioDevice* device)
    {
        std::vector<std::string> names;
        // A device that is not a group gives an empty list, so a comparison with expected names
        // fails instead of dereferencing null.
        auto* group = dynamic_cast<AggregatedDeviceOS<EndpointId>*>(device);
        if (group == nullptr)
            return names;
        for (auto* item : group->getMemberItems())
            names.push_back(item->getDevice()->getName());
        return names;
    }

    std::vector<std::string> deviceNames()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < driver->getDeviceCount(); ++i)
            names.push_back(driver->getDevice(i)->getName());
        return names;
    }

    // Declared before the driver, so destroyed after it: the driver is given a pointer to this
    // engine.
    zt::StreamEngine engine;
    std::unique_ptr<WASAPIDriver> driver;
    bool initResult = false;
};

} // namespace

TEST_F(WasapiScanTest, EndpointsOfOneAdapterFormAGroupAndALoneEndpointIsNamedWithItsAdapter)
{
    auto speakers = endpoint("USB Audio", "Speakers");
    auto lineOut = endpoint("Line Box", "Speakers");
    auto microphone = endpoint("USB Audio", "Microphone", true);
    // A second render endpoint whose period gives 488 frames, not 480.
    auto other = endpoint("USB Audio", "Speakers 2", false, 101'670);
    scan({ speakers, lineOut, microphone, other });
    ASSERT_TRUE(initResult);
    EXPECT_EQ(driver->getName(), "WASAPI (Shared Mode)");

    // Keyed on the first remaining endpoint's adapter, so the group comes first.
    EXPECT_EQ(deviceNames(), (std::vector<std::string> { "USB Audio", "Speakers (Line Box)" }));
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string> { "added USB Audio", "added Speakers (Line Box)" }));
    // The speakers were scanned first, yet the microphone leads, because members are ordered by
    // description and not by arrival.
    EXPECT_EQ(memberNames(driver->getDevice(0)), (std::vector<std::string> { "Microphone", "Speakers" }))
        << "sorted by description; the member of another buffer size is left out";
    EXPECT_EQ(other->liveClients.load(), 0) << "the member left out is gone with its client";
    EXPECT_EQ(other->activations.load(), 1) << "it was opened once to read its size";

    // An endpoint with no partner on its adapter is offered as a plain device, not as a group of
    // one.
    auto* lone = dynamic_cast<WASAPIDevice*>(driver->getDevice(1));
    ASSERT_NE(lone, nullptr);
    EXPECT_FALSE(lone->isCaptureDevice());
    EXPECT_FALSE(lone->canSetBufferSize());
    EXPECT_FALSE(lone->isOpen());

    // Every member was closed again after the scan.
    for (const auto& e : { speakers, lineOut, microphone })
        EXPECT_EQ(e->liveClients.load(), 0);

    // The group answers for its members' endpoints.
    driver->removeDeviceById(microphone.get());
    // Naming the microphone alone takes away the whole group, speakers included.
    EXPECT_EQ(deviceNames(), (std::vector<std::string> { "Speakers (Line Box)" }));
    driver->removeDeviceById(other.get());
    EXPECT_EQ(driver->getDeviceCount(), 1u) << "no device holds the endpoint left out";
}

TEST_F(WasapiScanTest, AGroupIsHeldInByteOrderOfDescriptionsWithEqualOnesInScanOrder)
{
    // Bytes compare as unsigned: capitals (0x41, 0x42) come before small letters (0x61, 0x62), and
    // 0xC3 comes last. Compared as signed values, 0xC3 would be negative and come first. "ab"
    // appears twice, at scan positions 1 and 5, to show what happens to ties.
    const std::vector<std::string> scanned = { "b", "ab", "\xC3\x89t\xC3\xA9", "a", "B", "ab", "A" };
    std::vector<std::shared_ptr<FakeEndpoint>> endpoints;
    for (const std::string& d : scanned)
        endpoints.push_back(endpoint("Card", d));
    // A member on another adapter that is not byte-for-byte the same name.
    endpoints.push_back(endpoint("card", "x"));
    scan(endpoints);
    ASSERT_TRUE(initResult);
    // Seven endpoints on "Card" make one group; "card" differs in one byte, so its endpoint stays
    // alone.
    ASSERT_EQ(driver->getDeviceCount(), 2u);
    EXPECT_EQ(driver->getDevice(1)->getName(), "x (card)");

    auto* group = dynamic_cast<AggregatedDeviceOS<EndpointId>*>(driver->getDevice(0));
    ASSERT_NE(group, nullptr);
    std::vector<std::string> names;
    std::vector<EndpointId> ids;
    for (auto* item : group->getMemberItems()) {
        names.push_back(item->getDevice()->getName());
        ids.push_back(dynamic_cast<WASAPIDevice*>(item->getDevice())->getEndpoint());
    }
    EXPECT_EQ(names, (std::vector<std::string> { "A", "B", "a", "ab", "ab", "b", "\xC3\x89t\xC3\xA9" }));
    ASSERT_EQ(ids.size(), 7u);
    // Names cannot tell the two "ab" members apart, so their endpoint pointers are compared: scan
    // positions 1 and 5 end up at 3 and 4.
    EXPECT_EQ(ids[3], endpoints[1].get()) << "equal descriptions keep their scan order";
    EXPECT_EQ(ids[4], endpoints[5].get());
}

TEST_F(WasapiScanTest, GroupsWithoutAnOutputOrWithFailingMembersAndFailedListsOfferLess)
{
    // Only capture endpoints: such a group could not pace itself.
    auto leftMic = endpoint("Mic Box", "Left", true);
    auto rightMic = endpoint("Mic Box", "Right", true);
    // A member whose client cannot be had is left out of its group.
    auto broken = endpoint("Dock", "Headphones");
    // Without a client the member's period cannot be read, so there is no buffer size to match
    // with the others.
    broken->settings.activateFails = true;
    auto dockMic = endpoint("Dock", "Microphone", true);
    auto dockOut = endpoint("Dock", "Speakers");
    // A lone endpoint that cannot open is still offered: opening it fails later.
    auto loneBroken = endpoint("Solo", "Out");
    loneBroken->settings.mixFormatFails = true;
    scan({ leftMic, rightMic, broken, dockMic, dockOut, loneBroken });
    ASSERT_TRUE(initResult);
    // The two microphones are not offered singly either: "Mic Box" is missing altogether.
    EXPECT_EQ(deviceNames(), (std::vector<std::string> { "Dock", "Out (Solo)" }));
    EXPECT_EQ(memberNames(driver->getDevice(0)), (std::vector<std::string> { "Microphone", "Speakers" }));
    EXPECT_EQ(leftMic->liveClients.load() + rightMic->liveClients.load(), 0);
    // open gets a client here but no mix format, so it releases the client and returns false.
    EXPECT_FALSE(driver->getDevice(1)->open());

    // Ends the first driver before scan replaces it; the framework calls TearDown again for the
    // second.
    WasapiScanTest::TearDown();
    // A usable endpoint is passed on purpose, so that the count of 0 comes from the failed
    // enumeration and not from an empty list.
    scan({ dockOut }, true);
    EXPECT_FALSE(initResult) << "an endpoint list that cannot be read";
    EXPECT_EQ(driver->getDeviceCount(), 0u);
}

TEST_F(WasapiScanTest, AGroupRunsOnTheClockMastersThreadOnly)
{
    auto speakers = endpoint("USB Audio", "Speakers");
    auto microphone = endpoint("USB Audio", "Microphone", true);
    scan({ speakers, microphone });
    ASSERT_EQ(driver->getDeviceCount(), 1u);
    QV::QSA::AudioDevice* group = driver->getDevice(0);
    ASSERT_TRUE(group->open());
    int inputs = 0;
    int outputs = 0;
    ASSERT_TRUE(group->getNumInputChannels(inputs));
    ASSERT_TRUE(group->getNumOutputChannels(outputs));
    // The microphone contributes two inputs and no outputs, the speakers the reverse.
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);
    for (unsigned c = 0; c < 2; ++c) {
        ASSERT_TRUE(group->setOutputChannelActive(c, true));
        ASSERT_TRUE(group->setInputChannelActive(c, true));
    }
    ASSERT_TRUE(group->start());
    EXPECT_EQ(speakers->starts.load(), 1);
    EXPECT_EQ(microphone->starts.load(), 1);

    // One captured period; the render endpoint's event runs everything.
    std::vector<uint8_t> packet(480 * 8);
    // A frame is two 4-byte floats, hence 8 bytes. The rest of the packet is zero, so this first
    // sample is the one value to look for later.
    const float first = 0.5f;
    std::memcpy(packet.data(), &first, sizeof first);
    // Queued before the event is signalled, since a capture member that finds no packet does
    // nothing. The count must equal the 480-frame period, as packets of another size are dropped.
    microphone->queuePacket(packet, 480);
    // "WASAPI: Speakers" has 16 characters, but Linux keeps 15 of a thread's name, so the search
    // uses the shortened form.
    EXPECT_EQ(zt::threadsNamed("WASAPI: Speaker", 1), 1);
    auto* members = dynamic_cast<AggregatedDeviceOS<EndpointId>*>(group);
    ASSERT_NE(members, nullptr);
    // Index 0 is the microphone, because "Microphone" sorts before "Speakers".
    auto* micMember = dynamic_cast<WASAPIDevice*>(members->getMemberItems().at(0)->getDevice());
    ASSERT_NE(micMember, nullptr);
    EXPECT_EQ(micMember->getName(), "Microphone");
    EXPECT_FALSE(micMember->handle.hasHandle()) << "a member that is not the clock master has no thread";
    EXPECT_EQ(zt::threadsNamed("WASAPI: Microph", 0), 0);
    ASSERT_TRUE(speakers->signalPeriod());
    // The first event of a render stream renders two periods.
    EXPECT_TRUE(engine.waitForPeriods(2));
    // Stopping joins the service thread, so the counters read below no longer change.
    group->stop();
    // Both periods come from the render side; the captured packet adds no third one.
    EXPECT_EQ(engine.periodCount(), 2u);
    EXPECT_EQ(engine.lastDevice.load(), group) << "the engine sees the group, not its members";
    EXPECT_EQ(microphone->releasedPackets.load(), 1u) << "the master serviced the capture member";
    // A dropped packet is released too, so the release count alone would not show that the samples
    // reached the engine. This value does.
    EXPECT_EQ(engine.lastFirstInputSample.load(), 0.5f);
    EXPECT_GT(speakers->releasedFrames.load(), 0u);
    group->close();
}

// A device unplugged while it plays: its stream is lost, the audio thread
// only posts the news, and the device leaves the list when the GUI loop
// runs, the host told once, so that the user hears why the sound stopped.
// Alone, or as the capture member of a group serviced by the other's thread.
TEST_F(WasapiScanTest, AStreamLostWhilePlayingRemovesItsDeviceOnTheGuiThread)
{
    for (const bool grouped : { false, true }) {
        SCOPED_TRACE(grouped ? "a group's capture member" : "a lone device");
        auto speakers = endpoint(grouped ? "USB Audio" : "Card", "Speakers");
        auto microphone = endpoint("USB Audio", "Microphone", true);
        scan(grouped ? std::vector { speakers, microphone } : std::vector { speakers });
        ASSERT_EQ(driver->getDeviceCount(), 1u);
        QV::QSA::AudioDevice* device = driver->getDevice(0);
        // Built while the device is still listed, because the check that uses it runs after the
        // device has been removed.
        const std::string removed = "removed " + device->getName();
        ASSERT_TRUE(device->open());
        for (unsigned c = 0; c < 2; ++c) {
            ASSERT_TRUE(device->setOutputChannelActive(c, true));
            if (grouped)
                ASSERT_TRUE(device->setInputChannelActive(c, true));
        }
        ASSERT_TRUE(device->start());
        // Both passes share one engine, so periods are counted from this point. The render queue
        // is empty at the first event, which therefore brings two.
        const uint64_t before = engine.periodCount();
        ASSERT_TRUE(speakers->signalPeriod());
        ASSERT_TRUE(engine.waitForPeriods(before + 2));
        // Delivers whatever the audio thread may have posted so far; a false report of loss would
        // remove the device here.
        QV::UIA::pumpAsyncEvents();
        ASSERT_EQ(driver->getDeviceCount(), 1u) << "a stream that plays on is no loss";

        (grouped ? microphone : speakers)->loseDevice();
        // The speakers played what was queued: the next event has room.
        speakers->play(speakers->totalFrames());
        // Loss is noticed only while a period event is being serviced, so one more event is needed
        // after the device is lost.
        ASSERT_TRUE(speakers->signalPeriod());
        // The audio thread posts the loss at a moment the test cannot know, so the loop keeps
        // pumping. The limit turns a report that never comes into a failed check instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (driver->getDeviceCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            QV::UIA::pumpAsyncEvents();
        }
        EXPECT_EQ(driver->getDeviceCount(), 0u) << "the lost device stays offered";
        const std::vector<std::string> lines = engine.log.lines();
        // The log spans both passes, but "Speakers (Card)" and "USB Audio" give different lines,
        // so each pass counts its own.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), removed), 1) << "the host hears of it once";
        WasapiScanTest::TearDown();
        driver.reset();
    }
}

// Uses no fixture: the enumerator is the program's own, so the devices found depend on the
// machine.
TEST(WasapiFactoryTest, TheProgramsDriverTableOffersTheNullDeviceWithoutACard)
{
    zt::StreamEngine engine;
    std::unique_ptr<QV::QSA::BaseDriver> driver = QV::QSA::defaultDriverFactories().wasapi(&engine);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getName(), "WASAPI (Shared Mode)");
    ASSERT_TRUE(driver->init());
    // Sound cards, where the machine has them, come first; the null device
    // is always there.
    ASSERT_FALSE(engine.added.empty());
    // Only the last entry is checked, as the number of devices before it varies.
    EXPECT_EQ(engine.added.back()->getName(), "Null Output (Null Audio)");
    driver->exit();
    // exit must withdraw each device that init announced, the null device included.
    EXPECT_TRUE(engine.added.empty());
}
