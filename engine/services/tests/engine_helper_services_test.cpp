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
#include "engine/filters/filter_services.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/samples/sample_services.h"
#include "engine/services/engine_gui.h"
#include "engine/services/engine_helper_services.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The DC removal runs the engine's own DC filter (a four-pole high-pass at
// 8 Hz, forwards and then backwards over the sample).
class DcRemoval : public enginetest::PoolsTest {
protected:
    static constexpr double kRate = 48000.0;

    void SetUp() override
    {
        PoolsTest::SetUp();
        installSampleServices();
    }
    void TearDown() override
    {
        for (BSamplePoolItem* s : samples)
            BSamplePoolItem::destroy(s);
        installSampleServices(false);
        PoolsTest::TearDown();
    }
    // A 16-bit stereo sample of `frames` frames: a 440 Hz tone of 0.5 on
    // channel 0 and a 1 kHz tone of 0.3 on channel 1, each over `offset`.
    BSamplePoolItem* toneSample(int32_t frames, float offset, const char* path = "/tmp/zantrel-dc-removal.wav")
    {
        BSamplePoolItem* sample = BSamplePoolItem::create(BPath(path));
        EXPECT_NE(sample, nullptr);
        if (!sample)
            return nullptr;
        samples.push_back(sample);
        EXPECT_EQ(sample->createAudio(2, 16, kRate, frames), 0);
        auto* values = static_cast<int16_t*>(sample->audio.data());
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < 2; ++c)
                values[2 * f + c] = int16_t(std::lround(tone(f, c, offset) * 32767.0));
        return sample;
    }
    static double tone(int32_t frame, int32_t channel, float offset)
    {
        const double t = double(frame) / kRate;
        const double hz = channel == 0 ? 440.0 : 1000.0;
        return offset + (channel == 0 ? 0.5 : 0.3) * std::sin(2.0 * M_PI * hz * t);
    }
    static std::vector<uint8_t> bytes(const BSample& sample, int32_t frames)
    {
        const auto* p = static_cast<const uint8_t*>(sample.audio.data());
        return {p, p + size_t(frames) * 4};
    }
    static double value(const BSample& sample, int32_t frame, int32_t channel)
    {
        return static_cast<const int16_t*>(sample.audio.data())[frame * 2 + channel] / 32767.0;
    }

    std::vector<BSamplePoolItem*> samples;
};

TEST_F(DcRemoval, TheRealFilterRemovesAConstantOffsetAndKeepsTheTone)
{
    // A second of two tones over an offset of 0.25: after the first half
    // second no offset is left (below 1e-3) and the tones keep their RMS
    // (within 1 %); the passes forwards and backwards cancel each other's
    // phase, so until the end's own transient the samples are the tones.
    constexpr int32_t kFrames = 48000;
    BSamplePoolItem* sample = toneSample(kFrames, 0.25f);
    ASSERT_NE(sample, nullptr);
    BDcOffsetHighPass filter;
    sample->removeDcOffset(0, 0, filter);
    EXPECT_TRUE(filter.filter().unclippedKernel) << "a plain high-pass, without the soft clip";
    EXPECT_EQ(filter.filter().sampleRate, float(kRate));
    for (int32_t c = 0; c < 2; ++c) {
        double residual = 0.0, ours = 0.0, theirs = 0.0, worst = 0.0;
        for (int32_t f = kFrames / 2; f < kFrames; ++f) {
            const double v = value(*sample, f, c);
            const double wanted = tone(f, c, 0.0f);
            residual += v - wanted;
            ours += v * v;
            theirs += wanted * wanted;
            if (f < kFrames * 8 / 10)
                worst = std::max(worst, std::fabs(v - wanted));
        }
        EXPECT_LT(std::fabs(residual / (kFrames / 2)), 1e-3) << "channel " << c;
        EXPECT_NEAR(std::sqrt(ours / theirs), 1.0, 0.01) << "channel " << c;
        // Single-precision sections this close to z = 1 round to a few 1e-4
        // at every frame.
        EXPECT_LT(worst, 5e-3) << "channel " << c;
    }
}

TEST_F(DcRemoval, OnlyTheRangeChangesInEitherByteOrder)
{
    // A range edits only its frames; a count of 0 takes the whole sample.
    constexpr int32_t kFrames = 12000;
    BSamplePoolItem* sample = toneSample(kFrames, 0.2f);
    ASSERT_NE(sample, nullptr);
    const std::vector<uint8_t> before = bytes(*sample, kFrames);
    BDcOffsetHighPass filter;
    sample->removeDcOffset(3000, 6000, filter);
    const std::vector<uint8_t> after = bytes(*sample, kFrames);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 3000 * 4, after.begin())) << "before the range";
    EXPECT_TRUE(std::equal(before.begin() + 9000 * 4, before.end(), after.begin() + 9000 * 4)) << "after it";
    EXPECT_NE(before, after);
    EXPECT_LT(std::fabs(value(*sample, 7000, 0) - tone(7000, 0, 0.0f)), 0.01) << "inside the range";

    // Big-endian data (AIFF) is read and written in its own order: the same
    // values as the little-endian sample.
    BSamplePoolItem* little = toneSample(kFrames, 0.2f, "/tmp/zantrel-dc-little.wav");
    BSamplePoolItem* big = toneSample(kFrames, 0.2f, "/tmp/zantrel-dc-big.aif");
    ASSERT_TRUE(little && big);
    auto* raw = static_cast<uint16_t*>(big->audio.data());
    for (int32_t i = 0; i < 2 * kFrames; ++i)
        raw[i] = __builtin_bswap16(raw[i]);
    big->playback.flag = 1;
    BDcOffsetHighPass again;
    little->removeDcOffset(0, 0, filter);
    big->removeDcOffset(0, 0, again);
    for (int32_t i = 0; i < 2 * kFrames; ++i)
        raw[i] = __builtin_bswap16(raw[i]);
    EXPECT_EQ(bytes(*big, kFrames), bytes(*little, kFrames));
    EXPECT_NE(bytes(*little, kFrames), before) << "the whole sample";
}

TEST_F(DcRemoval, StreamedCompressedAndContainedSamplesStayByteIdentical)
{
    BSamplePoolItem* sample = toneSample(64, 0.25f);
    ASSERT_NE(sample, nullptr);
    const std::vector<uint8_t> before = bytes(*sample, 64);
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
        BDcOffsetHighPass filter;
        c.change(*sample);
        sample->removeDcOffset(0, 0, filter);
        c.restore(*sample);
        EXPECT_EQ(bytes(*sample, 64), before) << c.what;
    }
    // A sample inside a container file is not edited in place either.
    BSamplePoolItem* contained = toneSample(64, 0.25f, "/tmp/zantrel-dc.zmx/Samples/a.wav");
    ASSERT_NE(contained, nullptr);
    if (contained->path.kind() != BPath::kOrdinary) {
        const std::vector<uint8_t> stored = bytes(*contained, 64);
        BDcOffsetHighPass filter;
        contained->removeDcOffset(0, 0, filter);
        EXPECT_EQ(bytes(*contained, 64), stored);
    }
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
