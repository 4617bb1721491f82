// The MIDI clock: its tempo detector, the slave clock fed through the host's
// MIDI input queue (tempo and jitter of a real-looking stream, song
// position, stop and continue, a stream that stops or pauses), the master
// clock's output, and blocks that allocate nothing.

#include "host/master_clock_midi.h"

#include "host/audio_device.h"
#include "host/host_midi_device.h"
#include "host/interface_qsa.h"
#include "host/midi_device.h"
#include "host/tempo_detector.h"

#include "testsupport/allocation_counter.h"
#include "varave/abcore/instrument.h"
#include "varave/gp/async_events.h"

#include "test_devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using QV::AB::BeatTickTime;
using QV::AB::EventNode;
using QV::AB::HostClocks;
using QV::AB::InterfaceBase;
using QV::AB::InterfaceQSA;
using QV::AB::MasterClockMidi;
using QV::AB::MidiEvent;
using QV::AB::TempoDetector;

constexpr uint32_t kRate = 48000;
constexpr int kBlock = 256;
constexpr double kBlockMicros = kBlock * 1e6 / kRate;
// One MIDI clock at 120 bpm: a beat is 0.5 s, a clock 1/24 of it.
constexpr double kClockMicros = 500000.0 / 24.0;
constexpr int64_t kTicksPerBlockAt120 = 2560; // 256 frames × 10 ticks

class QuietInstrument : public QV::AB::IInstrument {
public:
    explicit QuietInstrument(InterfaceQSA* host)
        : IInstrument(host, 0)
    {
    }
    void process() override { }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t) override { }
    void reset() override { }
};

// A MIDI output port that records the status bytes it is sent.
class StatusRecorder : public QV::QSA::MidiDeviceOS<int> {
public:
    StatusRecorder()
        : MidiDeviceOS<int>(nullptr, kOutput)
    {
        sent.reserve(8192);
    }
    std::string getName() override { return "Recorder"; }
    std::string getFullName() override { return "Test Recorder"; }
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    bool start() override { return running = opened; }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    bool matchesId(const int&) override { return false; }
    bool sendEvents(const QV::AB::EventList& list) noexcept override
    {
        for (const EventNode* node = list.first(); node != nullptr; node = node->next)
            sent.push_back(node->event);
        return true;
    }
    bool opened = false;
    bool running = false;
    std::vector<MidiEvent> sent;
};

MidiEvent systemMessage(uint8_t status, uint64_t time, uint8_t data1 = 0, uint8_t data2 = 0)
{
    MidiEvent event;
    event.kind = MidiEvent::kMidiMessage;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    event.timestamp = time;
    return event;
}

class MidiClockHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::UIA::startAsyncEvents();
        QV::UIA::pumpAsyncEvents();
        host = std::make_unique<InterfaceQSA>(0, 2, [](InterfaceBase& h, float bpm) {
            HostClocks made;
            made.midi = std::make_shared<MasterClockMidi>(&h, bpm);
            return made;
        });
        QV::QSA::DriverFactories factories;
        factories.wasapi = [this](QV::QSA::AudioEngine* engine) -> std::unique_ptr<QV::QSA::BaseDriver> {
            return std::make_unique<zt::FakeAudioDriver>(engine, "Fake", log, [this](zt::FakeAudioDriver* d) {
                zt::FakeSettings s;
                s.name = "Block";
                s.bufferSize = kBlock;
                s.rate = kRate;
                return std::vector<QV::QSA::DeviceListItem<QV::QSA::AudioDevice, int>*> {
                    new zt::FakeDevice(d, s, &log)
                };
            });
        };
        host->setDriverFactories(factories);
        host->instrument = new QuietInstrument(host.get());
        ASSERT_TRUE(host->start());
        device = static_cast<zt::FakeDevice*>(static_cast<zt::FakeAudioDriver*>(host->getAudioDrivers().at(0))->getDevice(0));
        ASSERT_TRUE(host->useDevice(device));
        ASSERT_TRUE(host->setSampleRate(kRate));
        clock = static_cast<MasterClockMidi*>(host->hostClocks().midi.get());
    }
    void TearDown() override
    {
        host.reset();
        QV::UIA::pumpAsyncEvents();
    }

    // The block starting at `micros`.
    void block(double micros)
    {
        const int64_t in = std::llround(micros);
        device->processAudio(in, in + 10000);
    }
    // Blocks from `from` until `until` µs, each after the MIDI that arrives
    // before its end; answers where the next block starts.
    double run(double from, double until, std::vector<MidiEvent>& stream, std::vector<BeatTickTime>* starts = nullptr)
    {
        size_t next = 0;
        double t = from;
        while (t < until) {
            while (next < stream.size() && double(stream[next].timestamp) < t + kBlockMicros)
                host->midiEventReceived(nullptr, &stream[next++]);
            block(t);
            if (starts != nullptr && clock->playing)
                starts->push_back(clock->position);
            t += kBlockMicros;
        }
        stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(next));
        return t;
    }
    // Clocks at 120 bpm from `first` µs, `count` of them, each moved by up
    // to ±`jitter` µs.
    static void addClocks(std::vector<MidiEvent>& stream, double first, int count, double jitter, uint32_t seed = 7)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> spread(-jitter, jitter);
        for (int n = 0; n < count; ++n)
            stream.push_back(systemMessage(0xF8, uint64_t(std::llround(first + n * kClockMicros + spread(random)))));
    }
    // The transport position at the sample offset of `micros` in the block
    // that starts at `blockStart` µs, as the last block reported it.
    static int64_t ticksAt(const BeatTickTime& start, double blockStart, double micros)
    {
        return start.totalTicks() + std::llround((micros - blockStart) * kRate / 1e6 * 10.0);
    }

    zt::EventLog log;
    std::unique_ptr<InterfaceQSA> host;
    zt::FakeDevice* device = nullptr;
    MasterClockMidi* clock = nullptr;
};

TEST(TempoDetector, SteadyClocksChangesAndTheStreamsItDoesNotFollow)
{
    TempoDetector detector;
    detector.reset(100.0f);
    // One clock measures nothing; nor does a pair: the tempo stays.
    EXPECT_FALSE(detector.feed(1'000'000, 0));
    EXPECT_EQ(detector.detectedTempo(), 100.0f);
    detector.feed(1'020'833, 0);
    EXPECT_EQ(detector.detectedTempo(), 100.0f);
    uint64_t t = 1'020'833;
    for (int n = 2; n < 200; ++n)
        detector.feed(t = 1'000'000 + uint64_t(std::llround(n * kClockMicros)), 0);
    EXPECT_EQ(detector.windowCount(), TempoDetector::kEntries);
    EXPECT_NEAR(detector.meanInterval(), 20833.3, 0.5);
    EXPECT_NEAR(detector.detectedTempo(), 120.0f, 0.01f);

    // 140 bpm: found within a few clocks, from a window of six.
    const double faster = 500000.0 * 120.0 / 140.0 / 24.0;
    int clocks = 0;
    while (std::fabs(detector.detectedTempo() - 140.0f) > 1.0f && clocks < 40) {
        ++clocks;
        detector.feed(t + uint64_t(std::llround(clocks * faster)), 0);
    }
    EXPECT_LE(clocks, 12);
    EXPECT_LE(detector.windowCount(), 12u);

    // A gap of seconds and a clock burst both restart the window: the tempo
    // does not jump, and comes back from two accepted intervals on.
    const float before = detector.detectedTempo();
    t += uint64_t(clocks * faster);
    detector.feed(t += 3'000'000, 0);
    EXPECT_EQ(detector.detectedTempo(), before);
    detector.feed(t += 20, 0);
    EXPECT_EQ(detector.detectedTempo(), before);
    detector.feed(t += 20833, 0);
    EXPECT_EQ(detector.detectedTempo(), before) << "one interval is not a tempo";
    detector.feed(t += 20833, 0);
    EXPECT_NEAR(detector.detectedTempo(), 120.0f, 0.01f);
}

TEST_F(MidiClockHostTest, SlaveFollowsAJitteryClockStreamThroughTheMidiInput)
{
    host->setMidiClockInput(true);
    double t = 1'000'000;
    std::vector<MidiEvent> stream;
    block(t);
    t += kBlockMicros;
    EXPECT_EQ(clock->mode, 1u);
    EXPECT_FALSE(clock->externalClockPresent()) << "no clock yet";

    const double first = t + 3000;
    stream.push_back(systemMessage(0xFA, uint64_t(first - 1000)));
    addClocks(stream, first, 24 * 16, 1000.0); // 16 beats with ±1 ms jitter
    std::vector<BeatTickTime> starts;
    t = run(t, first + 24 * 16 * kClockMicros - 2 * kBlockMicros, stream, &starts);

    ASSERT_TRUE(clock->playing);
    EXPECT_NEAR(clock->tempo, 120.0f, 0.1f);
    EXPECT_NEAR(clock->detector().detectedTempo(), 120.0f, 0.1f);
    ASSERT_GT(starts.size(), 1000u);
    for (size_t i = 1; i < starts.size(); ++i) {
        const int64_t step = (starts[i] - starts[i - 1]).totalTicks();
        ASSERT_GT(step, 0) << "block " << i;
    }
    // Once the window is full the blocks advance by the block's ticks on
    // average, the jitter taken out.
    const size_t settled = starts.size() / 2;
    const double average = double((starts.back() - starts[settled]).totalTicks()) / double(starts.size() - 1 - settled);
    EXPECT_NEAR(average, double(kTicksPerBlockAt120), 5.0);
    // The first clock was beat 0; the last block started where a steady
    // stream puts it.
    const double lastStart = t - kBlockMicros;
    EXPECT_NEAR(double(ticksAt(starts.back(), lastStart, first)), 0.0, 1000.0);
    EXPECT_TRUE(clock->externalClockPresent());

    // The stream stops: the transport runs on at the last tempo, and half a
    // second later the clock no longer counts as present.
    const float held = clock->tempo;
    std::vector<MidiEvent> none;
    starts.clear();
    run(t, t + 2'000'000, none, &starts);
    EXPECT_EQ(clock->tempo, held);
    EXPECT_FALSE(clock->externalClockPresent());
    const double perBlock = kBlock * double(held) * 4000.0 / kRate;
    for (size_t i = 1; i < starts.size(); ++i)
        ASSERT_NEAR(double((starts[i] - starts[i - 1]).totalTicks()), perBlock, 1.0) << i;
}

TEST_F(MidiClockHostTest, SongPositionStopAndContinue)
{
    host->setMidiClockInput(true);
    double t = 2'000'000;
    block(t);
    t += kBlockMicros;

    // Song position 16 (four beats), continue, then clocks: the transport
    // starts at beat 4, on the sample of the first clock.
    std::vector<MidiEvent> stream;
    stream.push_back(systemMessage(0xF2, uint64_t(t + 100), 16, 0));
    stream.push_back(systemMessage(0xFB, uint64_t(t + 200)));
    const double first = t + 3 * kBlockMicros + 1000;
    addClocks(stream, first, 48, 0.0);
    t = run(t, first - kBlockMicros, stream);
    EXPECT_FALSE(clock->playing);
    const double startBlock = t;
    t = run(t, t + 1, stream);
    ASSERT_TRUE(clock->playing);
    EXPECT_NEAR(double(ticksAt(clock->position, startBlock, first)), 4.0 * 240000, 20.0);

    // Stop: at the end of its block, without a clock after it.
    t = run(t, first + 47 * kClockMicros + 1, stream);
    const double stopAt = t + 100;
    stream.push_back(systemMessage(0xFC, uint64_t(stopAt)));
    t = run(t, t + 1, stream);
    EXPECT_FALSE(clock->playing);
    const BeatTickTime stoppedAt = clock->position;
    t = run(t, t + 200'000, stream);
    EXPECT_EQ(clock->position, stoppedAt) << "a stopped slave holds still";

    // Continue within half a second of the last clock: the statistics stay,
    // and the transport resumes at the clock after the last one counted
    // (48 clocks from beat 4 end on beat 6 minus a clock).
    const double resume = t + 1000;
    stream.push_back(systemMessage(0xFB, uint64_t(resume - 500)));
    addClocks(stream, resume, 24, 0.0);
    t = run(t, resume - kBlockMicros, stream);
    const double resumeBlock = t;
    run(t, t + 1, stream);
    ASSERT_TRUE(clock->playing);
    EXPECT_NEAR(double(ticksAt(clock->position, resumeBlock, resume)), 6.0 * 240000, 20.0);
}

TEST_F(MidiClockHostTest, MasterSendsClocksAndSongPositions)
{
    StatusRecorder out;
    host->midiDeviceAdded(&out);
    ASSERT_TRUE(out.open() && out.start());
    clock->setSyncMode(2);
    clock->play();
    double t = 5'000'000;
    std::vector<MidiEvent> none;
    // Two seconds at 120 bpm: four beats, 96 clocks.
    run(t, t + 2'000'000 - 1, none);
    ASSERT_GE(out.sent.size(), 98u);
    EXPECT_EQ(out.sent[0].status, 0xF2);
    EXPECT_EQ(out.sent[0].data1, 0);
    EXPECT_EQ(out.sent[1].status, 0xFB) << "the start goes before the first clock";
    int clocks = 0;
    for (const MidiEvent& e : out.sent)
        clocks += e.status == 0xF8;
    EXPECT_EQ(clocks, 96);
    EXPECT_EQ(clock->position.beats, 3);

    // Stop, and a locate to beat 8 while stopped: a song position pointer
    // of 32 sixteenths (the clocks go on while stopped).
    out.sent.clear();
    clock->stop(false);
    t = run(t + 2'000'000, t + 2'000'000 + 1, none);
    ASSERT_FALSE(out.sent.empty());
    EXPECT_EQ(out.sent[0].status, 0xFC);
    out.sent.clear();
    clock->setPosition(BeatTickTime(8, 0));
    run(t, t + 1, none);
    ASSERT_FALSE(out.sent.empty());
    EXPECT_EQ(out.sent[0].status, 0xF2);
    EXPECT_EQ(out.sent[0].data1 + 128 * out.sent[0].data2, 32);
    EXPECT_FALSE(clock->playing);
    EXPECT_EQ(clock->position, BeatTickTime(8, 0));
}

TEST_F(MidiClockHostTest, BlocksAllocateNothingInAnyMode)
{
    StatusRecorder out;
    host->midiDeviceAdded(&out);
    ASSERT_TRUE(out.open() && out.start());
    double t = 1'000'000;
    std::vector<MidiEvent> none;
    for (int mode : {0, 2, 1}) {
        clock->setSyncMode(mode);
        clock->setTempo(130.0f);
        clock->play();
        run(t, t + 1, none); // the mode and the requests are taken
        t += kBlockMicros;
        std::vector<MidiEvent> stream;
        stream.push_back(systemMessage(0xFA, uint64_t(t)));
        addClocks(stream, t + 100, 30, 500.0);
        for (MidiEvent& e : stream)
            host->midiEventReceived(nullptr, &e);
        zt::CountAllocations counter;
        for (int i = 0; i < 100; ++i, t += kBlockMicros)
            block(t);
        EXPECT_EQ(counter.count(), 0) << "mode " << mode;
    }
    EXPECT_GT(out.sent.size(), 0u);
    EXPECT_EQ(clock->droppedRecords(), 0u);
}

} // namespace
