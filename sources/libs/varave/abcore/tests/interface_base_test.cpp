#include "varave/abcore/instrument.h"
#include "varave/abcore/interface_base.h"
#include "varave/abcore/performance_counter.h"

#include "testsupport/allocation_counter.h"

#include "host_stub.h"
#include "numpy_check.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::AB::AudioBlock;
using QV::AB::ChallengeRequest;
using QV::AB::ChannelInfo;
using QV::AB::IInstrument;
using QV::AB::InterfaceBase;
using QV::AB::MidiEvent;
using QV::AB::ParameterTextRequest;

constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;

// What the fake instrument saw; outlives the instrument, which stop deletes.
struct Seen {
    Seen() { processFrames.reserve(1024); }
    int opens = 0;
    int closes = 0;
    int activations = 0;
    int processes = 0;
    int channelChanges = 0;
    int overloadQuestions = 0;
    bool deleted = false;
    std::vector<uint32_t> rates;
    std::vector<uint32_t> processFrames;
    uint32_t mxcsrInProcess = 0;
};

// An instrument that takes the rates it is told (all when none), answers
// every channel group with one code, and can render a sine on its outputs.
class FakeInstrument : public IInstrument {
public:
    FakeInstrument(InterfaceBase* host, Seen& seen)
        : IInstrument(host, 512)
        , seen_(seen)
    {
    }
    ~FakeInstrument() override { seen_.deleted = true; }

    bool open() override
    {
        ++seen_.opens;
        return opens;
    }
    void close() override { ++seen_.closes; }
    void process() override
    {
        ++seen_.processes;
        seen_.mxcsrInProcess = _mm_getcsr();
        seen_.processFrames.push_back(outputs.frames);
        if (sineHz == 0.0)
            return;
        for (const auto& block : outputs.blocks) {
            for (uint32_t c = 0; c < block->channelCount; ++c) {
                for (uint32_t i = 0; i < outputs.frames; ++i)
                    block->channels[c][i]
                        = float(0.5 * std::sin(2.0 * M_PI * sineHz * double(rendered + i) / rate));
            }
        }
        rendered += outputs.frames;
    }
    void activate() override { ++seen_.activations; }
    void channelsChanged() override { ++seen_.channelChanges; }
    void setSampleRate(uint32_t r) override
    {
        rate = r;
        seen_.rates.push_back(r);
    }
    void reset() override { }
    bool isSampleRateSupported(uint32_t r) override { return accepted.empty() || accepted.count(r) != 0; }
    bool handleOverload() override
    {
        ++seen_.overloadQuestions;
        return suspendOnOverload;
    }
    bool getInputChannelInfo(uint32_t, ChannelInfo& info) override
    {
        info.channelConfig = inputConfig;
        return true;
    }
    bool getOutputChannelInfo(uint32_t group, ChannelInfo& info) override
    {
        // Answers only the first group; later groups keep the record as the
        // host left it.
        if (group == 0 || !answerFirstOnly)
            info.channelConfig = outputConfig;
        return true;
    }

    std::set<uint32_t> accepted;
    bool opens = true;
    int32_t inputConfig = 2;
    int32_t outputConfig = 2;
    bool answerFirstOnly = false;
    bool suspendOnOverload = false;
    double sineHz = 0.0;
    double rate = 0.0;
    uint64_t rendered = 0;

private:
    Seen& seen_;
};

// A tick source the test sets: each reading answers `next` and then moves it
// by `step`.
class ScriptedCounter : public QV::AB::PerformanceCounter {
public:
    int64_t now() noexcept override
    {
        const int64_t t = next;
        next += step;
        return t;
    }
    uint32_t frequency() noexcept override { return 10'000'000; }
    int64_t next = 0;
    int64_t step = 0;
};

// A concrete host as the standalone one drives the base: the gate, the
// watchdog, the lock, the events, the device buffers, the process call.
class TestHost : public abtest::HostStub {
public:
    using HostStub::HostStub;

    bool sendKeyboardUiMessage(int command, const uint8_t*, int size) override
    {
        keyboardMessages.push_back(command * 1000 + size);
        return false;
    }

    // One device block of `frames` frames: the device's output (and input)
    // channels, in order over all blocks. False when the block was not
    // processed.
    bool deliverBlock(uint32_t frames, std::vector<std::vector<float>>& outputs,
        std::vector<std::vector<float>>* inputs = nullptr)
    {
        if (!running || suspendCount != 0)
            return false;
        if (!applyOverloadWatchdog(frames))
            return false;
        if (!lock.tryEnter())
            return false;
        mergePendingEvents();
        attach(*activeOutputs, outputs, outputPointers, frames);
        if (inputs != nullptr)
            attach(*activeInputs, *inputs, inputPointers, frames);
        processBlock();
        lock.leave();
        return true;
    }

    std::vector<int> keyboardMessages;

private:
    static void attach(QV::AB::AudioBlockList& list, std::vector<std::vector<float>>& buffers,
        std::vector<float*>& pointers, uint32_t frames)
    {
        pointers.clear();
        for (auto& buffer : buffers) {
            buffer.resize(frames);
            pointers.push_back(buffer.data());
        }
        size_t at = 0;
        for (const auto& block : list.blocks) {
            const uint32_t count = block->channelCount;
            block->attach(count, frames, pointers.data() + at, true);
            at += count;
        }
        list.frames = list.capacity = frames;
    }

    std::vector<float*> outputPointers;
    std::vector<float*> inputPointers;
};

// A host with a fake instrument attached that takes `accepted` (every rate
// when empty); stopped (the instrument deleted) at the end.
struct Rig {
    Rig(uint32_t inputs, uint32_t outputs, std::set<uint32_t> accepted = {})
        : host(inputs, outputs)
        , instrument(new FakeInstrument(&host, seen))
    {
        instrument->accepted = std::move(accepted);
        host.instrument = instrument;
    }
    ~Rig() { host.stop(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Seen seen;
    TestHost host;
    FakeInstrument* instrument;
};

std::vector<std::vector<float>> channels(size_t count)
{
    return std::vector<std::vector<float>>(count);
}

TEST(InterfaceBase, StartBuildsTheBlocksOfBothSides)
{
    Seen seen;
    {
        TestHost host(0, 128);
        auto* instrument = new FakeInstrument(&host, seen);
        instrument->outputConfig = 3; // three channels a group: 43 groups reach 129
        instrument->accepted = { 48000 };
        host.instrument = instrument;
        host.setDeviceSampleRate(96000);
        ASSERT_TRUE(host.start());
        EXPECT_TRUE(host.started);
        EXPECT_TRUE(host.running);
        EXPECT_TRUE(host.isProcessing());
        EXPECT_TRUE(host.deviceInputs.blocks.empty());
        EXPECT_TRUE(instrument->inputs.blocks.empty());
        ASSERT_EQ(host.deviceOutputs.blocks.size(), 43u);
        ASSERT_EQ(instrument->outputs.blocks.size(), 43u);
        EXPECT_EQ(host.deviceOutputs.blocks[42]->channelCount, 3u);
        EXPECT_EQ(host.deviceOutputs.blocks[42]->channelConfig, 3);
        EXPECT_EQ(host.outputSilentMasks.size(), 43u);
        EXPECT_EQ(host.inputDisabledMasks.size(), 0u);
        // Open, then the rate, then activate.
        EXPECT_EQ(seen.opens, 1);
        EXPECT_EQ(seen.rates, std::vector<uint32_t>({ 48000 }));
        EXPECT_EQ(seen.activations, 1);
        EXPECT_FALSE(host.start()); // once only
        EXPECT_EQ(seen.opens, 1);

        // The converters hold what the lists hold: 129 channels.
        EXPECT_EQ(host.outputConverter.configuredChannels, 129u);
        EXPECT_EQ(host.outputConverter.mode, QV::AB::SampleRateConverter::UpByTwo);
        EXPECT_EQ(host.inputConverter.mode, QV::AB::SampleRateConverter::DownByTwo);
        EXPECT_EQ(host.activeOutputs, &host.deviceOutputs);
        EXPECT_EQ(instrument->outputs.capacity, 48000u);

        // With no inputs the input converter only advances.
        QV::AB::SampleRateConverter reference;
        ASSERT_TRUE(reference.setup(96000, 48000, 0, 2));
        auto outputs = channels(129);
        for (uint32_t frames : { 512u, 333u, 1u, 700u }) {
            ASSERT_TRUE(host.deliverBlock(frames, outputs));
            reference.skip(frames, reference.outputCount(frames));
            EXPECT_EQ(host.inputConverter.pending, reference.pending);
            EXPECT_EQ(host.inputConverter.phase, reference.phase);
        }
        EXPECT_EQ(seen.processFrames, std::vector<uint32_t>({ 256, 167, 0, 350 }));
        host.stop();
        EXPECT_FALSE(host.started);
        EXPECT_FALSE(host.running);
        EXPECT_EQ(host.instrument, nullptr);
    }
    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(seen.deleted);
}

TEST(InterfaceBase, StartFailures)
{
    {
        TestHost host(0, 2);
        EXPECT_FALSE(host.start()); // no instrument
    }
    // Refusing to open.
    {
        Rig rig(0, 2);
        rig.instrument->opens = false;
        EXPECT_FALSE(rig.host.start());
        EXPECT_FALSE(rig.host.running);
        EXPECT_EQ(rig.seen.activations, 0);
        rig.host.stop();
        EXPECT_TRUE(rig.seen.deleted);
    }

    // A group with no channels would never reach the count; 600 mono outputs
    // need more than 512 groups.
    for (const auto& [outputs, config] : { std::pair { 2u, 0 }, std::pair { 600u, 1 } }) {
        Rig rig(0, outputs);
        rig.instrument->outputConfig = config;
        EXPECT_FALSE(rig.host.start()) << outputs;
        EXPECT_TRUE(rig.host.deviceOutputs.blocks.empty());
        EXPECT_EQ(rig.seen.activations, 0);
        rig.host.stop();
        EXPECT_EQ(rig.seen.closes, 1);
    }

    // The record is reused between groups: an instrument that answers only
    // the first group gets its first answer back for the others.
    Rig rig(0, 6);
    rig.instrument->outputConfig = 1;
    rig.instrument->answerFirstOnly = true;
    ASSERT_TRUE(rig.host.start());
    EXPECT_EQ(rig.host.deviceOutputs.blocks.size(), 6u);
}

TEST(InterfaceBase, RateNegotiation)
{
    // The device rate, a ratio partner, the fallbacks and their partners.
    struct Case {
        std::set<uint32_t> accepted;
        uint32_t device;
        uint32_t instrumentRate;
        bool running;
    };
    const Case cases[] = {
        { {}, 44100, 44100, true },
        { { 48000 }, 96000, 48000, true },
        { { 44100 }, 22050, 44100, true },
        { { 44100 }, 58800, 44100, true },
        { { 22050 }, 44101, 22050, true }, // 44,101 / 2, truncated
        { { 48000 }, 8000, 48000, true }, // the fallback 48,000
        // 44,100 is usable here only through its partner, which is what the
        // instrument gets.
        { { 22050 }, 8000, 22050, true },
        { { 8000 }, 96000, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device));
        Rig rig(0, 2, c.accepted);
        auto& [seen, host, instrument] = rig;
        ASSERT_TRUE(host.start());
        host.setDeviceSampleRate(c.device);
        EXPECT_EQ(host.instrumentRate, c.instrumentRate);
        EXPECT_EQ(bool(host.running), c.running);
        EXPECT_EQ(host.ratesDiffer, c.running && c.instrumentRate != c.device);
        if (c.running) {
            EXPECT_EQ(seen.rates.back(), c.instrumentRate);
            EXPECT_DOUBLE_EQ(host.rateRatio, double(c.instrumentRate) / double(c.device));
        }
        auto outputs = channels(2);
        EXPECT_EQ(host.deliverBlock(256, outputs), c.running);
        EXPECT_EQ(seen.processes, c.running ? 1 : 0);
    }

    Rig rig(0, 2, { 44100 });
    auto& host = rig.host;
    uint32_t n = 9, d = 9;
    EXPECT_EQ(host.findRateRatio(88200, n, d), 44100u);
    EXPECT_EQ(n * 10 + d, 12u);
    EXPECT_EQ(host.findRateRatio(58800, n, d), 44100u);
    EXPECT_EQ(n * 10 + d, 34u);
    EXPECT_EQ(host.findRateRatio(22050, n, d), 44100u);
    EXPECT_EQ(n * 10 + d, 21u);
    EXPECT_EQ(host.findRateRatio(14700, n, d), 44100u);
    EXPECT_EQ(n * 10 + d, 31u);
    EXPECT_EQ(host.findRateRatio(96000, n, d), 0u);
    EXPECT_EQ(n + d, 0u);
    EXPECT_TRUE(host.isSampleRateUsable(48000)); // through 44,100
    EXPECT_TRUE(host.isSampleRateUsable(11025)); // a partner
    EXPECT_FALSE(host.isSampleRateUsable(96000));
}

TEST(InterfaceBase, EventsFollowTheRateRatio)
{
    Rig rig(0, 2, { 48000 });
    auto& host = rig.host;
    ASSERT_TRUE(host.start());
    host.setDeviceSampleRate(96000);
    EXPECT_EQ(host.instrumentRate, 48000u);
    EXPECT_DOUBLE_EQ(host.rateRatio, 0.5);
    EXPECT_TRUE(host.conversionActive);
    MidiEvent event;
    event.kind = MidiEvent::kMidiMessage;
    event.offset = 101;
    EXPECT_TRUE(host.queueEvent(event));
    host.mergePendingEvents();
    ASSERT_EQ(host.events.list().count(), 1u);
    EXPECT_EQ(host.events.list().first()->event.offset, 50u);
    // The block empties the list.
    auto outputs = channels(2);
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(host.events.list().count(), 0u);
    EXPECT_EQ(host.eventCursor, nullptr);

    // Equal rates: offsets stay.
    host.setDeviceSampleRate(48000);
    EXPECT_FALSE(host.conversionActive);
    host.queueEvent(event);
    host.mergePendingEvents();
    EXPECT_EQ(host.events.list().first()->event.offset, 101u);

    // stop drains both queues, pending events included.
    host.queueEvent(event);
    host.returnEvents.queueEvent(event);
    host.stop();
    EXPECT_EQ(host.events.list().count(), 0u);
    EXPECT_EQ(host.returnEvents.list().count(), 0u);
}

TEST(InterfaceBase, ChannelMasks)
{
    Rig rig(2, 3);
    auto& [seen, host, instrument] = rig;
    instrument->outputConfig = 1; // three mono output blocks
    ASSERT_TRUE(host.start());
    auto& outputs = instrument->outputs.blocks;
    auto& inputs = instrument->inputs.blocks;
    ASSERT_EQ(outputs.size(), 3u);
    ASSERT_EQ(inputs.size(), 1u);
    // A stereo block skips the 30 channels it lacks.
    EXPECT_EQ(inputs[0]->silentMask[0], 0xFFFFFFFCu);
    EXPECT_FALSE(inputs[0]->allSilent);

    host.setOutputChannelEnabled(0, 0, false);
    EXPECT_EQ(seen.channelChanges, 1);
    EXPECT_FALSE(outputs[0]->allSilent); // not before the next block
    auto device = channels(3);
    ASSERT_TRUE(host.deliverBlock(64, device));
    EXPECT_TRUE(outputs[0]->allSilent);
    EXPECT_TRUE(host.deviceOutputs.blocks[0]->allSilent);
    EXPECT_FALSE(outputs[1]->allSilent);
    EXPECT_EQ(host.outputMasksChanged.load(), 0u);

    // The same value again changes nothing and counts nothing.
    host.setOutputChannelEnabled(0, 0, false);
    EXPECT_EQ(host.outputMasksChanged.load(), 0u);
    EXPECT_EQ(seen.channelChanges, 1);

    host.setInputChannelEnabled(0, 1, false);
    host.refreshInputMasks();
    EXPECT_EQ(inputs[0]->silentMask[0], 0xFFFFFFFEu);
    EXPECT_FALSE(inputs[0]->allSilent);
    host.setInputChannelEnabled(0, -1, false);
    host.refreshInputMasks();
    EXPECT_TRUE(inputs[0]->allSilent);
    host.setInputChannelEnabled(0, -1, true);
    host.refreshInputMasks();
    EXPECT_EQ(inputs[0]->silentMask[0], 0xFFFFFFFCu);
    EXPECT_FALSE(inputs[0]->allSilent);

    // The instrument marks an output silent for the next block.
    host.setOutputChannelSilent(2, 0, true);
    EXPECT_EQ(seen.channelChanges, 4);
    ASSERT_TRUE(host.deliverBlock(64, device));
    EXPECT_TRUE(outputs[2]->allSilent);
    host.setOutputChannelSilent(2, 0, false);
    ASSERT_TRUE(host.deliverBlock(64, device));
    EXPECT_FALSE(outputs[2]->allSilent);

    // Unknown groups and channels are ignored.
    host.setOutputChannelEnabled(7, 0, false);
    host.setOutputChannelEnabled(1, 32, false);
    host.setOutputChannelEnabled(-1, 0, false);
    EXPECT_EQ(host.outputMasksChanged.load(), 0u);
}

TEST(InterfaceBase, Requests)
{
    Rig rig(0, 2);
    auto& host = rig.host;

    uint64_t size = 99;
    bool flag = true;
    for (const auto& [type, expected] :
        { std::pair { 0, 0u }, std::pair { 1, 24u }, std::pair { 5, 280u } }) {
        flag = true;
        EXPECT_TRUE(host.getRequestSize(type, size, flag));
        EXPECT_EQ(size, expected);
        EXPECT_FALSE(flag);
    }
    size = 99;
    EXPECT_FALSE(host.getRequestSize(2, size, flag));
    EXPECT_EQ(size, 99u);

    EXPECT_TRUE(host.handleRequest(0, nullptr));
    EXPECT_FALSE(host.handleRequest(3, &size));

    // The default text of 0.25 is "0.250000": eight characters.
    char text[12];
    std::memset(text, 'x', sizeof text);
    ParameterTextRequest request { 3, 0.25f, 4, text };
    EXPECT_TRUE(host.handleRequest(5, &request));
    EXPECT_EQ(std::string(text, 6), "0.25xx");
    request.capacity = 11;
    EXPECT_TRUE(host.handleRequest(5, &request));
    EXPECT_EQ(std::string(text, 12), std::string("0.250000\0\0\0x", 12));
    request.capacity = 0;
    EXPECT_FALSE(host.handleRequest(5, &request));

    // The challenge: whole groups of eight bytes change, the rest stays.
    const uint8_t key[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const uint8_t otherKey[8] = { 9, 2, 3, 4, 5, 6, 7, 8 };
    std::vector<uint8_t> original(20);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint8_t(i * 13 + 1);
    auto answer
        = [&](int kind, uint32_t length, const uint8_t* k, bool viaChallenge, uint64_t f, bool& result) {
              std::vector<uint8_t> bytes = original;
              ChallengeRequest c { uint32_t(kind), length, k, bytes.data() };
              result = viaChallenge ? host.handleChallenge(1, &c, f) : host.handleRequest(1, &c);
              return bytes;
          };
    bool ok = false;
    const auto answered = answer(1, 20, key, false, 0, ok);
    EXPECT_TRUE(ok);
    for (size_t group = 0; group < 2; ++group)
        EXPECT_FALSE(std::equal(
            answered.begin() + group * 8, answered.begin() + group * 8 + 8, original.begin() + group * 8))
            << group;
    EXPECT_TRUE(std::equal(answered.begin() + 16, answered.end(), original.begin() + 16));
    EXPECT_NE(answer(1, 20, otherKey, false, 0, ok), answered);
    EXPECT_EQ(answer(1, 20, key, true, 0, ok), answered);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer(1, 7, key, false, 0, ok), original);
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer(2, 20, key, false, 0, ok), original);
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer(1, 20, key, true, 1, ok), original);
    EXPECT_FALSE(ok);
    int unused = 0;
    EXPECT_FALSE(host.handleChallenge(5, &unused, 0));

    // The engine-facing defaults.
    EXPECT_FALSE(host.hasKeyboardUi());
    EXPECT_EQ(host.hostStateWord(), 0);
    EXPECT_EQ(host.hostValue(), 0.0f);
    EXPECT_EQ(host.reserved9(), 0);
    host.sendKeyboardUiRefresh();
    EXPECT_EQ(host.keyboardMessages, std::vector<int>({ 6000 }));
}

TEST(InterfaceBase, LoadAndOverloadWatchdog)
{
    Rig rig(0, 2);
    auto& [seen, host, instrument] = rig;
    ScriptedCounter counter;
    host.setPerformanceCounter(&counter);
    ASSERT_TRUE(host.start());
    host.setDeviceSampleRate(48000);
    auto outputs = channels(2);

    // d ticks for n frames: d × deviceRate × 110 / (n × 10,000,000).
    counter.step = 1000;
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    const float expected = float(1000.0 * 48000.0 * 110.0 / (512.0 * 10'000'000.0));
    EXPECT_NEAR(host.blockLoad.load(), expected, 1e-6f);
    EXPECT_NEAR(host.smoothedLoad.load(), 0.3f * expected, 1e-6f);
    counter.step = 0; // no ticks: nothing measured
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_NEAR(host.blockLoad.load(), expected, 1e-6f);
    counter.step = 10'000'000; // far over real time
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(host.smoothedLoad.load(), 100.0f);

    // The watchdog: nothing while protection is off.
    EXPECT_TRUE(host.applyOverloadWatchdog(512));
    EXPECT_EQ(seen.overloadQuestions, 0);
    host.setOverloadProtection(true, 85.0f);
    counter.step = 0;
    // The first block at the threshold counts; from the second the countdown
    // falls, and at 0 the instrument is asked and the countdown starts again
    // at the device rate.
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(host.overloadCount, 1u);
    EXPECT_EQ(host.overloadCountdown, 0);
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(seen.overloadQuestions, 1);
    EXPECT_EQ(host.overloadCountdown, 48000);
    EXPECT_EQ(host.smoothedLoad.load(), 85.0f); // the instrument declined
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(host.overloadCountdown, 48000 - 512);
    instrument->suspendOnOverload = true;
    const int processed = seen.processes;
    int blocks = 0;
    while (host.deliverBlock(512, outputs))
        ++blocks;
    EXPECT_EQ(blocks, (48000 - 512) / 512); // 92 more blocks leave 384 frames
    EXPECT_EQ(seen.processes, processed + blocks); // the last block was skipped
    EXPECT_EQ(seen.overloadQuestions, 2);
    EXPECT_EQ(host.suspendCount.load(), 1u);
    EXPECT_EQ(host.smoothedLoad.load(), 0.0f);
    EXPECT_EQ(host.overloadCountdown, 0);
    EXPECT_FALSE(host.isProcessing());

    // Below the threshold the count starts again.
    host.setSuspended(false);
    EXPECT_TRUE(host.isProcessing());
    ASSERT_TRUE(host.deliverBlock(512, outputs));
    EXPECT_EQ(host.overloadCount, 0u);
    host.setSuspended(false); // at 0: ignored
    EXPECT_EQ(host.suspendCount.load(), 0u);
    host.setSuspended(true);
    host.setSuspended(true);
    host.setSuspended(false);
    EXPECT_EQ(host.suspendCount.load(), 1u);
    EXPECT_FALSE(host.deliverBlock(512, outputs));
    // Switching protection restarts the count; the threshold is always kept.
    host.setOverloadProtection(true, 50.0f);
    EXPECT_EQ(host.overloadThreshold, 50.0f);
}

TEST(InterfaceBase, FloatingPointModeInsideProcessOnly)
{
    Rig rig(0, 2);
    auto& [seen, host, instrument] = rig;
    ASSERT_TRUE(host.start());
    auto outputs = channels(2);

    const uint32_t callerMxcsr = 0x1F80; // the default: no flush, no denormals-are-zero
    const uint16_t callerX87 = 0x027F; // 53-bit precision
    const uint32_t savedMxcsr = _mm_getcsr();
    uint16_t savedX87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(savedX87));
    _mm_setcsr(callerMxcsr);
    __asm__ volatile("fldcw %0" : : "m"(callerX87));
    const bool delivered = host.deliverBlock(128, outputs);
    const uint32_t mxcsrAfter = _mm_getcsr();
    uint16_t x87After = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87After));
    __asm__ volatile("fldcw %0" : : "m"(savedX87));
    _mm_setcsr(savedMxcsr);

    ASSERT_TRUE(delivered);
    EXPECT_EQ(seen.mxcsrInProcess & (kMxcsrFlushToZero | kMxcsrDenormalsAreZero),
        kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
    EXPECT_EQ(mxcsrAfter & 0xFFC0, callerMxcsr & 0xFFC0);
    EXPECT_EQ(x87After, callerX87);
}

// A 48,000 Hz instrument renders 1 kHz into a 44,100 Hz device over 200
// blocks of 512 frames; numpy finds the tone and no jump at the block edges.
TEST(InterfaceBase, ConvertsAnInstrumentsSineToTheDeviceRate)
{
    Rig rig(0, 2, { 48000 });
    auto& [seen, host, instrument] = rig;
    instrument->sineHz = 1000.0;
    ASSERT_TRUE(host.start());
    host.setDeviceSampleRate(44100);
    ASSERT_EQ(host.instrumentRate, 48000u);
    ASSERT_TRUE(host.ratesDiffer);

    auto outputs = channels(2);
    std::vector<float> left, right;
    for (int block = 0; block < 200; ++block) {
        ASSERT_TRUE(host.deliverBlock(512, outputs));
        left.insert(left.end(), outputs[0].begin(), outputs[0].end());
        right.insert(right.end(), outputs[1].begin(), outputs[1].end());
    }
    EXPECT_EQ(left, right);
    // 102,400 device frames come from ceil(102,400 × 48,000 / 44,100)
    // instrument frames.
    uint64_t rendered = 0;
    for (uint32_t m : seen.processFrames) {
        EXPECT_TRUE(m == 557 || m == 558) << m;
        rendered += m;
    }
    EXPECT_EQ(rendered, 111456u);

    zt::TempDir dir;
    abtest::writeFloats(dir / "out.f32", left);
    const std::string answer = abtest::runNumpy(dir, R"(
import sys, numpy as np
y = np.fromfile(sys.argv[1] + '/out.f32', dtype='<f4').astype(np.float64)
steady = y[64:]
w = np.hanning(len(steady))
spectrum = np.abs(np.fft.rfft(steady * w, 8 * len(steady)))
k = int(np.argmax(spectrum))
a, b, c = spectrum[k - 1], spectrum[k], spectrum[k + 1]
peak = (k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100 / (8 * len(steady))
slope = 0.5 * 2 * np.pi * 1000 / 44100
edges = np.arange(512, len(y), 512)
edges = edges[edges > 64]
print(peak, float(np.max(np.abs(y[edges] - y[edges - 1]))) / slope, float(np.max(np.abs(steady))))
)");
    std::istringstream in(answer);
    double peak = 0.0, edgeStep = 99.0, amplitude = 0.0;
    in >> peak >> edgeStep >> amplitude;
    EXPECT_NEAR(peak, 1000.0, 1.0);
    EXPECT_LT(edgeStep, 1.01); // no step at a block edge beyond the sine's own
    EXPECT_NEAR(amplitude, 0.5, 0.01);
}

TEST(InterfaceBase, ProcessBlockAllocatesNothing)
{
    for (const uint32_t device : { 48000u, 44100u, 96000u }) {
        Rig rig(2, 4, { 48000 });
        auto& [seen, host, instrument] = rig;
        instrument->sineHz = 440.0;
        ASSERT_TRUE(host.start());
        host.setDeviceSampleRate(device);
        host.setClipOutput(true);
        auto outputs = channels(4);
        auto inputs = channels(2);
        MidiEvent event;
        event.kind = MidiEvent::kMidiMessage;
        host.queueEvent(event);
        ASSERT_TRUE(host.deliverBlock(512, outputs, &inputs)); // buffers and pool in place
        host.setOutputChannelSilent(1, 0, true);
        zt::CountAllocations count;
        host.queueEvent(event);
        ASSERT_TRUE(host.deliverBlock(512, outputs, &inputs));
        EXPECT_EQ(count.count(), 0) << device;
    }
}

} // namespace
