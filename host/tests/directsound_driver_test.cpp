/*
 * Drives the DirectSound driver over fake endpoints, from the scan that turns endpoints into
 * devices to the sample data that passes through a running stream. The fixture shares its endpoint
 * list with the driver's enumerator, so a test plugs and unplugs hardware by editing a vector, and
 * it replaces the driver timer with one that moves only on request. Rescans follow either a direct
 * scan call or a device notification and enough ticks. The streaming tests let the device's thread
 * or a direct servicePeriod call move one half buffer at a time, then inspect what the endpoint or
 * the engine received.
 */
#include "host/directsound_driver.h"

#include "host/driver_timer.h"
#include "platform/audio/fake_backend.h"
#include "stream_engine.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::audio::FakeEndpoint;
using platform::audio::FakeEndpointSettings;
using QV::QSA::DirectSoundBaseDevice;
using QV::QSA::DirectSoundDriver;
using QV::QSA::DirectSoundGuid;

// Timers the test ticks by hand.
class DirectSoundTicks : public QV::QSA::DriverTimers {
public:
    // One timer is held at a time: a second start would replace the target. The address of `job`
    // serves as the handle that cancelTimer compares.
    void* startTimer(QV::UIA::EventTarget& owner, int32_t intervalMs) override
    {
        target = &owner;
        interval = intervalMs;
        return &job;
    }
    void cancelTimer(QV::UIA::EventTarget& owner, void* started) override
    {
        // Both owner and handle must match, so a cancel for some other timer leaves this one
        // running.
        if (&owner == target && started == &job)
            target = nullptr;
    }
    void tick(int times = 1)
    {
        // The target is checked again before each tick because the handler may cancel the timer
        // while it runs; the remaining ticks then do nothing.
        for (int i = 0; i < times; ++i)
            if (target != nullptr)
                target->handleEvent(QV::QSA::kTimerTickEvent, 0);
    }
    QV::UIA::EventTarget* target = nullptr;
    int32_t interval = 0;
    int job = 0;
};

// The endpoints present now; the test adds and removes them between scans.
class ChangingEnumerator final : public platform::audio::EndpointEnumerator {
public:
    explicit ChangingEnumerator(std::vector<std::shared_ptr<FakeEndpoint>>& present)
        : present(present)
    {
    }
    bool enumerate(std::vector<std::shared_ptr<platform::audio::Endpoint>>& list) override
    {
        // The pointers are shared, not the endpoints copied, so a failure flag that a test sets
        // later on its own handle takes effect in the driver's endpoint.
        list.insert(list.end(), present.begin(), present.end());
        return true;
    }

private:
    std::vector<std::shared_ptr<FakeEndpoint>>& present;
};

std::shared_ptr<FakeEndpoint> fakeEndpoint(const std::string& description, bool capture, const std::string& path, uint8_t id)
{
    FakeEndpointSettings s;
    s.description = description;
    s.capture = capture;
    s.interfacePath = path;
    // The id goes into the first byte and the rest stay zero, so endpoints are distinct to the
    // driver as long as a test gives each a different id.
    DirectSoundGuid guid {};
    guid[0] = id;
    s.guid = guid;
    s.mixFormat = platform::audio::pcm16Format(44100, 2);
    s.bufferFrames = 8192;
    return std::make_shared<FakeEndpoint>(s);
}

class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timers and the notifications must be in place before makeDriver, whose init starts
        // the scan timer.
        QV::QSA::setDriverTimers(&timers);
        ASSERT_TRUE(QV::GP::startDeviceNotifications(0x44534E44));
    }
    void TearDown() override
    {
        // The driver leaves first, while the notifications and timers it uses still work. It is
        // null in tests that never call makeDriver. The timer pointer is cleared last because
        // `timers` goes with the fixture.
        if (driver)
            driver->exit();
        QV::GP::stopDeviceNotifications();
        QV::QSA::setDriverTimers(nullptr);
    }
    void makeDriver()
    {
        driver = std::make_unique<DirectSoundDriver>(
            &engine, [this] { return std::make_unique<ChangingEnumerator>(present); });
        ASSERT_TRUE(driver->init());
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < driver->getDeviceCount(); ++i)
            out.push_back(driver->getDevice(i)->getName());
        return out;
    }
    size_t addedCount()
    {
        size_t n = 0;
        // rfind with position 0 matches only at the start of the line, so "removed" lines are not
        // counted.
        for (const auto& line : engine.log.lines())
            n += line.rfind("added", 0) == 0 ? 1 : 0;
        return n;
    }

    DirectSoundTicks timers;
    zt::StreamEngine engine;
    std::vector<std::shared_ptr<FakeEndpoint>> present;
    // Declared last and so destroyed first, before the engine, endpoints and timers that it refers
    // to.
    std::unique_ptr<DirectSoundDriver> driver;
};

TEST(DirectSoundPaths, InterfacePathsAreCutAfterTheDevicePart)
{
    // With the leading prefix, the path is kept up to the next backslash, so "\\?\HDA#A\part\more"
    // gives "\\?\HDA#A"; a prefixed path without a further backslash is unusable. A path without
    // the prefix is kept whole.
    const struct {
        const char* path;
        bool usable;
        const char* cut;
    } cases[] = {
        { "\\\\?\\USB#X#1\\{0000-11}", true, "\\\\?\\USB#X#1" },
        { "\\\\?\\HDA#A\\part\\more", true, "\\\\?\\HDA#A" },
        { "HDAUDIO\\FUNC_01", true, "HDAUDIO\\FUNC_01" },
        { "\\\\?\\NOSLASH", false, "" },
        { "", false, "" },
    };
    for (const auto& c : cases) {
        // The output starts filled, which shows that a rejected path clears it and does not leave
        // the old text.
        std::string cut = "x";
        EXPECT_EQ(QV::QSA::cutInterfacePath(c.path, cut), c.usable) << c.path;
        EXPECT_EQ(cut, c.cut) << c.path;
    }
}

TEST_F(DirectSoundTest, EndpointsOfOneInterfaceFormAGroup)
{
    present = {
        fakeEndpoint("Speakers", false, "\\\\?\\USB#X#1\\{render}", 1),
        fakeEndpoint("Line", false, "HDAUDIO\\FUNC_01", 2),
        fakeEndpoint("Mic", true, "\\\\?\\usb#x#1\\{capture}", 3),
        fakeEndpoint("Broken", true, "\\\\?\\NOSLASH", 4),
    };
    makeDriver();
    EXPECT_EQ(driver->getName(), "DirectSound");
    EXPECT_EQ(timers.interval, 160);
    // Four endpoints become two devices. Speakers and Mic share one cut path although its letters
    // differ in case, so they group; Line stands alone. Broken has no usable path and is dropped,
    // which is why three endpoints are known and not four.
    ASSERT_EQ(driver->getDeviceCount(), 2u);
    auto* group = dynamic_cast<QV::QSA::AggregatedDeviceOS<DirectSoundGuid>*>(driver->getDevice(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getMemberItems().size(), 2u);
    EXPECT_EQ(group->getMemberItems()[0]->getDevice()->getName(), "Speakers");
    EXPECT_EQ(group->getMemberItems()[1]->getDevice()->getName(), "Mic");
    // The group has no name of its own and shows a member's.
    const std::string groupName = group->getName();
    EXPECT_TRUE(groupName == "Speakers" || groupName == "Mic") << groupName;
    EXPECT_EQ(driver->getDevice(1)->getName(), "Line");
    EXPECT_EQ(driver->getKnownEndpoints().size(), 3u);
}

TEST_F(DirectSoundTest, NotificationsRescanFourTicksAfterTheLastAndKeepPresentDevices)
{
    present = {
        fakeEndpoint("Speakers", false, "\\\\?\\USB#X#1\\r", 1),
        fakeEndpoint("Mic", true, "\\\\?\\USB#X#1\\c", 2),
        fakeEndpoint("Line", false, "PCI\\LINE", 3),
    };
    makeDriver();
    ASSERT_EQ(driver->getDeviceCount(), 2u);
    QV::QSA::AudioDevice* line = driver->getDevice(1);
    EXPECT_EQ(addedCount(), 2u);

    present.push_back(fakeEndpoint("Headset", false, "USB\\HEADSET", 4));
    // Each notification starts the wait afresh. With a tick after each of the first two, five
    // ticks have passed since the first notification by the time three have passed since the last;
    // a wait that was not restarted would have scanned by then.
    for (int i = 0; i < 3; ++i) {
        QV::GP::DeviceBroadcast record;
        record.deviceType = QV::GP::DeviceBroadcast::deviceInterface;
        QV::GP::deliverDeviceChange(QV::GP::DeviceEvent::arrival, record);
        if (i < 2)
            timers.tick();
    }
    timers.tick(3);
    EXPECT_EQ(driver->getDeviceCount(), 2u) << "three ticks after the last notification";
    timers.tick();
    ASSERT_EQ(driver->getDeviceCount(), 3u);
    EXPECT_EQ(driver->getDevice(2)->getName(), "Headset");
    EXPECT_EQ(driver->getDevice(1), line) << "a present endpoint keeps its device";
    EXPECT_EQ(addedCount(), 3u);
    timers.tick(8);
    EXPECT_EQ(addedCount(), 3u) << "one scan per burst";

    // A group member goes: the group goes, and the other member is not
    // offered again until it has gone and come back.
    auto mic = present[1];
    present.erase(present.begin() + 1);
    // Mic's absence breaks up the group, so only Line and Headset remain although Speakers is
    // still present. When the same Mic endpoint returns it counts as new and comes in as a single
    // device at the end; Speakers, never gone, stays out.
    driver->scan();
    EXPECT_EQ(names(), (std::vector<std::string> { "Line", "Headset" }));
    present.push_back(mic);
    driver->scan();
    EXPECT_EQ(names(), (std::vector<std::string> { "Line", "Headset", "Mic" }));
}

TEST_F(DirectSoundTest, FailuresLeaveThePreviousState)
{
    auto capture = fakeEndpoint("Mic", true, "A\\B", 1);
    capture->settings.mixFormatFails = true;
    auto render = fakeEndpoint("Speakers", false, "C\\D", 2);
    present = { capture, render };
    makeDriver();
    ASSERT_EQ(driver->getDeviceCount(), 2u);
    // Render endpoints are listed before capture endpoints, so Speakers is device 0 although Mic
    // comes first in `present`.
    QV::QSA::AudioDevice* speakers = driver->getDevice(0);
    QV::QSA::AudioDevice* mic = driver->getDevice(1);
    // The start value of -1 shows that the query really wrote the 0. The call itself still
    // succeeds.
    int count = -1;
    EXPECT_TRUE(mic->getNumInputChannels(count));
    EXPECT_EQ(count, 0) << "a failed capability query gives no channels";

    // Each failure is switched on, checked and switched off on the same device object, so every
    // later success also proves that the failed attempt left nothing behind that blocks a retry.
    render->settings.activateFails = true;
    EXPECT_FALSE(speakers->open());
    EXPECT_FALSE(speakers->isOpen());
    render->settings.activateFails = false;
    ASSERT_TRUE(speakers->open());
    ASSERT_TRUE(speakers->setSampleRate(48000)); // taken; the endpoint plays 44,100 only
    // The rate is checked against the endpoint at start, not when it is set. The failed start
    // leaves the device open, so correcting the rate is enough and no second open is needed.
    EXPECT_FALSE(speakers->start());
    EXPECT_TRUE(speakers->isOpen());
    EXPECT_FALSE(speakers->isRunning());
    ASSERT_TRUE(speakers->setSampleRate(44100));
    render->settings.startFails = true;
    EXPECT_FALSE(speakers->start());
    EXPECT_FALSE(speakers->isRunning());
    render->settings.startFails = false;
    EXPECT_TRUE(speakers->start());
    speakers->stop();
}

// Rendered periods reach the endpoint as 16-bit frames: a masked channel is
// silence, a sample beyond full scale saturates.
TEST_F(DirectSoundTest, RenderWritesSixteenBitHalves)
{
    auto render = fakeEndpoint("Speakers", false, "C\\D", 1);
    present = { render };
    makeDriver();
    QV::QSA::AudioDevice* device = driver->getDevice(0);
    ASSERT_TRUE(device->open());
    int frames = 256;
    ASSERT_TRUE(device->setBufferSize(frames));
    ASSERT_TRUE(device->setOutputChannelActive(0, true));
    // Frame 0 lies beyond full scale and must become 32767 instead of wrapping to a negative
    // value. The others give -0.5 * 32767 = -16383.5, cut toward zero to -16383. Channel 1 gets
    // the same pattern but was not activated, so it must come out as 0.
    engine.pattern = [](uint64_t, uint32_t, uint32_t frame) { return frame == 0 ? 1.5f : -0.5f; };
    ASSERT_TRUE(device->start());
    // Each period is awaited before the next is signalled, so the thread handles them one by one
    // and the engine's count matches `period`.
    for (uint64_t period = 1; period <= 3; ++period) {
        ASSERT_TRUE(render->signalPeriod());
        ASSERT_TRUE(engine.waitForPeriods(period));
    }
    // The engine hears of a period before its half reaches the stream: the
    // thread is done with the third only once the stream has its frames.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a stuck thread into a failed assertion below instead of a test that
    // hangs.
    while (render->releasedFrames.load() < uint64_t(3 * frames) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(render->releasedFrames.load(), uint64_t(3 * frames));
    {
        // The thread waits for the next period; this one runs here.
        zt::CountAllocations counter;
        // Called on this thread so that the counter covers exactly one period. The count must stay
        // 0, because an allocation in the audio path can block and miss the period.
        static_cast<DirectSoundBaseDevice*>(device)->servicePeriod();
        EXPECT_EQ(counter.count(), 0);
    }
    device->stop();
    // The direct call may have added a further half, so this is a lower bound, and only the first
    // three halves are read below.
    ASSERT_GE(render->released.size(), size_t(3 * 256 * 4));
    // A frame is two 16-bit samples, 4 bytes: frame 257, channel 1 starts at byte 257 * 4 + 2 =
    // 1030. The copy avoids reading bytes through an int16_t pointer.
    const auto sample = [&](size_t frame, size_t channel) {
        int16_t v;
        std::memcpy(&v, render->released.data() + frame * 4 + channel * 2, 2);
        return v;
    };
    for (size_t half = 0; half < 3; ++half) {
        EXPECT_EQ(sample(half * 256, 0), 32767);
        EXPECT_EQ(sample(half * 256 + 1, 0), -16383);
        EXPECT_EQ(sample(half * 256 + 255, 0), -16383);
        EXPECT_EQ(sample(half * 256 + 1, 1), 0);
    }
}

// Captured packets fill a half, which reaches the engine as floats.
TEST_F(DirectSoundTest, CaptureHandsTheEngineTheHalfItFilled)
{
    auto capture = fakeEndpoint("Mic", true, "C\\D", 1);
    present = { capture };
    makeDriver();
    auto* device = static_cast<DirectSoundBaseDevice*>(driver->getDevice(0));
    ASSERT_TRUE(device->open());
    int frames = 256;
    ASSERT_TRUE(device->setBufferSize(frames));
    ASSERT_TRUE(device->setInputChannelActive(0, true));
    ASSERT_TRUE(device->setInputChannelActive(1, true));
    std::vector<uint8_t> packet(256 * 4);
    for (size_t f = 0; f < 256; ++f) {
        // The left channel counts up with the frame, so a shifted or swapped frame would show; the
        // right one stays at negative full scale.
        const int16_t pair[2] = { int16_t(f), int16_t(-32767) };
        std::memcpy(packet.data() + f * 4, pair, 4);
    }
    // Queued before the start, so a whole half of 256 frames is waiting when servicePeriod runs.
    // No period is signalled; the direct call does the work.
    capture->queuePacket(packet, 256);
    ASSERT_TRUE(device->start());
    {
        zt::CountAllocations counter;
        device->servicePeriod();
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(engine.periodCount(), 1u);
    ASSERT_GE(engine.keptInputFrames.load(), 3u);
    // Samples are divided by 32767: frame 2 holds 2 and gives 2/32767, and -32767 gives exactly
    // -1.
    EXPECT_EQ(engine.keptInput[0][2], 2.0f / 32767.0f);
    EXPECT_EQ(engine.keptInput[1][0], -1.0f);
    EXPECT_EQ(capture->releasedPackets.load(), 1u);
    device->stop();
}

TEST_F(DirectSoundTest, LockRegionsWrapAroundTheBuffer)
{
    QV::QSA::DirectSoundBuffer buffer;
    buffer.allocate(16);
    QV::QSA::RingPieces pieces;
    // Four bytes remain from offset 12 to the end of 16, so the other four come from the start of
    // the buffer as the second piece.
    ASSERT_TRUE(buffer.lock(12, 8, pieces));
    EXPECT_EQ(pieces.first, buffer.bytes() + 12);
    EXPECT_EQ(pieces.firstBytes, 4u);
    EXPECT_EQ(pieces.second, buffer.bytes());
    EXPECT_EQ(pieces.secondBytes, 4u);
    ASSERT_TRUE(buffer.lock(0, 8, pieces));
    // A region that fits before the end needs one piece, and the second pointer is null.
    EXPECT_EQ(pieces.second, nullptr);
    // An offset equal to the size is already outside, and a length above the size would overlap
    // itself; both are refused.
    EXPECT_FALSE(buffer.lock(16, 4, pieces));
    EXPECT_FALSE(buffer.lock(0, 17, pieces));
}

} // namespace
