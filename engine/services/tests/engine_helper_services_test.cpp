// The engine's helper services: the audio-alive wait on an injected clock,
// a rack slot's controller fan-out, the overlap-add ring's read, the delay
// ring's resize test, the DC removal of a sample and the zone analysis job.
#include "engine/instrument/automation_map.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/samples/sample_services.h"
#include "engine/services/engine_gui.h"
#include "engine/services/engine_helper_services.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Time that moves only by sleeping; `at` runs once the clock reaches `when`.
class SteppingClock final : public BClock {
public:
    int64_t nowMicros() const noexcept override { return now_; }
    void sleepMicros(int64_t micros) noexcept override
    {
        now_ += micros;
        if (at && now_ >= when) {
            auto hook = std::move(at);
            at = nullptr;
            hook();
        }
    }
    bool waitFor(QV::GP::Event&, int64_t micros) noexcept override
    {
        now_ += std::max<int64_t>(micros, 0);
        return false;
    }

    std::function<void()> at;
    int64_t when = 0;

private:
    int64_t now_ = 0;
};

class AudioAliveWait : public enginetest::OneEngineTest {};

TEST_F(AudioAliveWait, AnswersAtOnceWithoutAudioAndWithinTwoSecondsWithIt)
{
    SteppingClock clock;
    ScopedClock useClock(clock);

    EXPECT_FALSE(engine->audioRunning());
    EXPECT_FALSE(engine->waitForAudioCallback());
    EXPECT_EQ(clock.nowMicros(), 0) << "no audio: no wait";

    // A block marks audio running; the wait clears the count and sees the
    // next block, which comes after 1 s.
    ASSERT_TRUE(engine->beginRenderBlock(nullptr, 0, 0));
    clock.when = 1'000'000;
    clock.at = [this] { engine->beginRenderBlock(nullptr, 0, 0); };
    EXPECT_TRUE(engine->waitForAudioCallback());
    EXPECT_EQ(clock.nowMicros(), 1'000'000);
    EXPECT_TRUE(engine->audioRunning());

    // No block for 2 s: audio counts as stopped, and the next wait is free.
    const int64_t start = clock.nowMicros();
    EXPECT_FALSE(engine->waitForAudioCallback());
    EXPECT_EQ(clock.nowMicros() - start, 2'000'000);
    EXPECT_FALSE(engine->audioRunning());
    EXPECT_FALSE(engine->waitForAudioCallback());
    EXPECT_EQ(clock.nowMicros() - start, 2'000'000);
}

// Records the values the fan-out applies.
class RecordingApplier final : public BAutomationApplier {
public:
    void applyValue(BEngine&, BAutomationObject& assignment, float value) override
    {
        applied.push_back({assignment.parTag, value});
    }
    std::vector<std::pair<int32_t, float>> applied;
};

class ControllerFanOut : public enginetest::OneEngineTest {
protected:
    static constexpr int32_t kSlot = 1;
    static constexpr int32_t kController = 7;

    void SetUp() override
    {
        OneEngineTest::SetUp();
        engine->setAutomationApplier(&applier);
        BBank& rack = engine->rack();
        first = rack.createInstrument(kSlot * 128);
        second = rack.createInstrument(kSlot * 128 + 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
        slot = rack.slot(kSlot);
        rack.midiChannel[kSlot] = 3; // event channel 2
    }
    void TearDown() override
    {
        engine->setAutomationApplier(nullptr);
        OneEngineTest::TearDown();
    }

    void add(BHeapArray<BAutomationObject>& array, int32_t tag, int32_t address, int32_t group = -1,
             int32_t controller = kController)
    {
        const int32_t n = array.elementCount();
        ASSERT_EQ(array.setCount(n + 1), kHeapOk);
        BAutomationObject& a = *array.element(n);
        a.adressMode = BAutomationObject::kModeMidiController;
        a.adress = uint16_t(controller);
        a.parTag = tag;
        a.ownerAddress = address;
        a.ownerGroup = group;
    }
    std::vector<int32_t> appliedTags(int32_t channel, int32_t controller = kController)
    {
        applier.applied.clear();
        slot->dispatchController(kSlot, channel, controller, 0.5f);
        std::vector<int32_t> tags;
        for (const auto& [tag, value] : applier.applied) {
            EXPECT_EQ(value, 0.5f);
            tags.push_back(tag);
        }
        std::sort(tags.begin(), tags.end());
        return tags;
    }

    RecordingApplier applier;
    BProgram* first = nullptr;
    BProgram* second = nullptr;
    BProgramContainer* slot = nullptr;
};

TEST_F(ControllerFanOut, ABankCountsItsCurrentInstrumentAndTheBankLevelKinds)
{
    add(first->automation, 24, kSlot * 128);
    for (const int32_t tag : {24, 303, 304, 312, 313})
        add(second->automation, tag, kSlot * 128 + 1);
    add(slot->automation, 305, -1);
    add(first->automation, 25, kSlot * 128, -1, kController + 1); // another controller
    engine->rebuildAutomationMaps(kSlot);

    // One instrument (the slot's kind 1): everything of the controller.
    EXPECT_EQ(appliedTags(2), (std::vector<int32_t>{24, 24, 303, 304, 305, 312, 313}));

    slot->setKind(BProgramContainer::kBank);
    slot->curProgramChangeNum = 0;
    EXPECT_EQ(appliedTags(2), (std::vector<int32_t>{24, 304, 305, 312}));
    slot->curProgramChangeNum = 1;
    EXPECT_EQ(appliedTags(2), (std::vector<int32_t>{24, 303, 304, 305, 312, 313}));
}

TEST_F(ControllerFanOut, ChannelsOfSlotAndGroupDecideAndOutOfRangeMessagesChangeNothing)
{
    add(second->automation, 24, kSlot * 128 + 1);     // the slot's channel 3
    add(second->automation, 25, kSlot * 128 + 1, 0); // group 0: its own channel
    engine->rebuildAutomationMaps(kSlot);
    BGroup& group = *second->group(0);

    group.midiChannel = -1; // the instrument's
    EXPECT_EQ(appliedTags(2), (std::vector<int32_t>{24, 25}));
    EXPECT_TRUE(appliedTags(3).empty());
    group.midiChannel = 10;
    EXPECT_EQ(appliedTags(9), (std::vector<int32_t>{25}));
    group.midiChannel = 0; // any channel
    EXPECT_EQ(appliedTags(63), (std::vector<int32_t>{25}));
    engine->rack().midiChannel[kSlot] = 0;
    EXPECT_EQ(appliedTags(40), (std::vector<int32_t>{24, 25}));

    // Beyond four ports of 16 channels, or beyond controller 127: nothing.
    EXPECT_TRUE(appliedTags(64).empty());
    EXPECT_TRUE(appliedTags(-1).empty());
    EXPECT_TRUE(appliedTags(2, 128).empty());
}

TEST_F(ControllerFanOut, ALockedSlotOrABusyControllerSectionDropsTheValue)
{
    add(first->automation, 24, kSlot * 128);
    engine->rebuildAutomationMaps(kSlot);
    ASSERT_EQ(appliedTags(2).size(), 1u);

    slot->lock.count.store(1);
    EXPECT_TRUE(appliedTags(2).empty());
    slot->lock.count.store(0);

    // Another thread holds the section: the audio thread does not wait.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        slot->tableLock.enter();
        held = true;
        while (!release)
            std::this_thread::yield();
        slot->tableLock.leave();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_TRUE(appliedTags(2).empty());
    release = true;
    holder.join();
    EXPECT_EQ(appliedTags(2).size(), 1u);
}

// Ring storage comes from the global object pool.
class OverlapAddRing : public enginetest::PoolsTest {};

TEST_F(OverlapAddRing, AReadBeyondWhatItHoldsEmptiesItAndGivesZeros)
{
    BMultiChannelDelayBuffer ring;
    ring.setSize(16, 2);
    ASSERT_NE(ring.data, nullptr);
    const float left[] = {1, 2, 3};
    const float right[] = {-1, -2, -3};
    const float* sources[] = {left, right};
    ring.readPosition = 14; // the held frames wrap at the ring's end
    ring.write(sources, 0, 3, true);
    ASSERT_EQ(ring.framesWritten, 3);

    std::vector<float> out[2] = {std::vector<float>(8, 9.0f), std::vector<float>(8, 9.0f)};
    float* destinations[] = {out[0].data(), out[1].data()};
    ring.read(destinations, 8);
    EXPECT_EQ(out[0], (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(out[1], (std::vector<float>{-1, -2, -3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ring.framesWritten, 0);
    EXPECT_EQ(ring.readPosition, 6);
    // Every cell read was cleared, so new contributions add onto zeros.
    EXPECT_TRUE(std::all_of(ring.data, ring.data + 32, [](float v) { return v == 0.0f; }));
}

TEST_F(OverlapAddRing, OneFrameWantsTheRenderBlockPaddedTo1028)
{
    BMultiChannelDelayBuffer ring;
    ring.setSize(1028, 2);
    EXPECT_FALSE(ring.needsResize(2, 1));
    EXPECT_FALSE(ring.needsResize(2, 4));
    EXPECT_TRUE(ring.needsResize(2, 5)); // 1,029 rounds up to 1,032
    EXPECT_TRUE(ring.needsResize(1, 1));
    ring.setSize(1027, 2);
    EXPECT_TRUE(ring.needsResize(2, 1));
}

// A filter that records the steps it is taken through and adds one 16-bit
// step to every value, so that each pass leaves its mark in the sample.
class RecordingFilter final : public BDcOffsetFilter {
public:
    static constexpr float kStep = 1.0f / 32768.0f;

    void configure(double sampleRate, int32_t channelCount, float cutoffHz) noexcept override
    {
        steps.push_back("configure " + std::to_string(int(sampleRate)) + " " + std::to_string(channelCount) + " "
                        + std::to_string(int(cutoffHz)));
        channels = channelCount;
    }
    void clear() noexcept override { steps.push_back("clear"); }
    void reset() noexcept override
    {
        steps.push_back("reset");
        // The history of the first silent run, reversed in time.
        reversed = history && history[0][0] == float(kHistory - 1) && history[15][kHistory - 1] == 0.0f;
    }
    void attachHistory(float* const* buffers, int32_t count, int32_t frames) noexcept override
    {
        steps.push_back("history " + std::to_string(count) + " " + std::to_string(frames));
        history = buffers;
        zeroed = true;
        for (int32_t b = 0; b < count; ++b)
            zeroed = zeroed && std::all_of(buffers[b], buffers[b] + frames, [](float v) { return v == 0.0f; });
        historyRun = 0;
    }
    void processFrame(float* frame) noexcept override
    {
        bool silent = true;
        for (int32_t c = 0; c < channels; ++c)
            silent = silent && frame[c] == 0.0f;
        if (history && silent) {
            // Mark the history during the first silent run.
            if (historyRun < kHistory && steps.back() != "reset")
                for (int32_t b = 0; b < 16; ++b)
                    history[b][historyRun] = float(historyRun);
            ++historyRun;
            ++silentFrames;
            return;
        }
        inputs.push_back(frame[0]);
        for (int32_t c = 0; c < channels; ++c)
            frame[c] += kStep;
    }

    static constexpr int32_t kHistory = 1024;
    std::vector<std::string> steps;
    std::vector<float> inputs;
    float* const* history = nullptr;
    int32_t channels = 0;
    int32_t historyRun = 0;
    int32_t silentFrames = 0;
    bool zeroed = false;
    bool reversed = false;
};

class DcRemoval : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        installSampleServices();
        sample = BSamplePoolItem::create(BPath("/tmp/zantrel-dc-removal.wav"));
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(sample->createAudio(2, 16, 48000.0, 8), 0);
        auto* values = static_cast<int16_t*>(sample->audio.data());
        for (int32_t i = 0; i < 16; ++i)
            values[i] = int16_t(i % 2 == 0 ? 100 * i : -100 * i);
    }
    void TearDown() override
    {
        if (sample)
            BSamplePoolItem::destroy(sample);
        installSampleServices(false);
        PoolsTest::TearDown();
    }
    std::vector<uint8_t> bytes() const
    {
        const auto* p = static_cast<const uint8_t*>(sample->audio.data());
        return {p, p + 32};
    }
    int16_t value(int32_t frame, int32_t channel) const
    {
        return static_cast<const int16_t*>(sample->audio.data())[frame * 2 + channel];
    }

    BSamplePoolItem* sample = nullptr;
};

TEST_F(DcRemoval, RunsForwardThenBackwardOverTheRangeOfAnInMemorySample)
{
    RecordingFilter filter;
    sample->removeDcOffset(2, 4, filter);

    EXPECT_EQ(filter.steps, (std::vector<std::string>{"configure 48000 2 8", "clear", "history 16 1024", "reset",
                                                      "history 0 0"}));
    EXPECT_TRUE(filter.zeroed) << "the history starts silent";
    EXPECT_TRUE(filter.reversed) << "the history is reversed in time before the reset";
    EXPECT_EQ(filter.silentFrames, 2 * 1024);
    // Frames 2 .. 5 forward, then 5 .. 2 backward, each reading what the
    // forward pass wrote.
    std::vector<float> expected;
    for (int32_t f = 2; f < 6; ++f)
        expected.push_back(float(200 * f) / 32768.0f);
    for (int32_t f = 5; f >= 2; --f)
        expected.push_back(float(200 * f + 1) / 32768.0f);
    EXPECT_EQ(filter.inputs, expected);
    for (int32_t f = 0; f < 8; ++f) {
        const int32_t mark = f >= 2 && f < 6 ? 2 : 0;
        EXPECT_EQ(value(f, 0), 200 * f + mark) << f;
        EXPECT_EQ(value(f, 1), -(200 * f + 100) + mark) << f;
    }
}

TEST_F(DcRemoval, ACountOfZeroTakesTheWholeSampleInEitherByteOrder)
{
    RecordingFilter filter;
    sample->removeDcOffset(0, 0, filter);
    EXPECT_EQ(filter.inputs.size(), 16u);
    EXPECT_EQ(value(7, 0), 1400 + 2);
    EXPECT_EQ(value(0, 1), -100 + 2);

    // Big-endian data (AIFF) is read and written back in its own order.
    auto* raw = static_cast<uint16_t*>(sample->audio.data());
    for (int32_t i = 0; i < 16; ++i)
        raw[i] = __builtin_bswap16(raw[i]);
    sample->playback.flag = 1;
    RecordingFilter again;
    sample->removeDcOffset(0, 0, again);
    EXPECT_EQ(again.inputs.front(), 2.0f / 32768.0f);
    for (int32_t i = 0; i < 16; ++i)
        raw[i] = __builtin_bswap16(raw[i]);
    EXPECT_EQ(value(7, 0), 1400 + 4);
    EXPECT_EQ(value(0, 1), -100 + 4);
}

TEST_F(DcRemoval, StreamedCompressedAndContainedSamplesStayByteIdentical)
{
    const std::vector<uint8_t> before = bytes();
    struct Case {
        const char* what;
        std::function<void(BSample&)> change, restore;
    } const cases[] = {
        {"streamed", [](BSample& s) { s.playback.preloadSize = 65536; },
         [](BSample& s) { s.playback.preloadSize = 0; }},
        {"compressed", [](BSample& s) { s.playback.formatCode = 6; },
         [](BSample& s) { s.playback.formatCode = 2; }},
    };
    for (const Case& c : cases) {
        RecordingFilter filter;
        c.change(*sample);
        sample->removeDcOffset(0, 0, filter);
        c.restore(*sample);
        EXPECT_EQ(bytes(), before) << c.what;
        EXPECT_TRUE(filter.steps.empty()) << c.what;
    }
    // A sample inside a container file is not edited in place either.
    BSamplePoolItem* contained = BSamplePoolItem::create(BPath("/tmp/zantrel-dc.zmx/Samples/a.wav"));
    ASSERT_NE(contained, nullptr);
    if (contained->path.kind() != BPath::kOrdinary) {
        ASSERT_EQ(contained->createAudio(1, 16, 48000.0, 4), 0);
        RecordingFilter filter;
        contained->removeDcOffset(0, 0, filter);
        EXPECT_TRUE(filter.steps.empty());
    }
    BSamplePoolItem::destroy(contained);
}

// The analysis stand-in: records what it was handed.
class RecordingAnalyser final : public BZoneAnalyser {
public:
    bool analyseZones(BEngine& engine, int32_t address, int32_t firstSetting, int32_t secondSetting, void* result,
                      QGLProgressDialogFrontend& progress) override
    {
        seen = {&engine == expectedEngine, address, firstSetting, secondSetting, result, progress.phase()};
        return answer;
    }
    struct Seen {
        bool engine;
        int32_t address, first, second;
        void* result;
        int32_t phase;
    } seen{};
    BEngine* expectedEngine = nullptr;
    bool answer = true;
};

class ZoneAnalysisJob : public enginetest::OneEngineTest {};

TEST_F(ZoneAnalysisJob, UnpacksItsRecordRunsAtPhase12AndStoresTheAnswer)
{
    RecordingAnalyser analyser;
    analyser.expectedEngine = engine.get();
    int result = 0;
    for (const bool answer : {true, false}) {
        analyser.answer = answer;
        BZoneAnalysisJob job{engine.get(), &analyser, 130, 3, 7, &result, !answer};
        QGLProgressDialogFrontend progress;
        analyseZonesJob(progress, &job);
        EXPECT_EQ(job.succeeded, answer);
        EXPECT_TRUE(analyser.seen.engine);
        EXPECT_EQ(analyser.seen.address, 130);
        EXPECT_EQ(analyser.seen.first, 3);
        EXPECT_EQ(analyser.seen.second, 7);
        EXPECT_EQ(analyser.seen.result, &result);
        EXPECT_EQ(analyser.seen.phase, kZoneAnalysisPhase);
    }
    BZoneAnalysisJob none{engine.get(), nullptr, 0, 0, 0, nullptr, true};
    QGLProgressDialogFrontend progress;
    analyseZonesJob(progress, &none);
    EXPECT_FALSE(none.succeeded);
}

} // namespace
