// The time machine pro: its pool of time-stretch voices (slot counts,
// stealing, rebuilds, staging regions), the feed and drain of its render on
// a deterministic fake kit, its glue (loop fold, finishing), and the Rubber
// Band kit through the whole voice path.

#include "engine/model/program.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "engine/voices/modes/tests/mode_rig.h"
#include "engine/voices/voice_limit.h"
#include "engine/voices/voice_limits.h"
#include "platform/timestretch/fake_time_stretcher.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

namespace {

using platform::timestretch::createFakeTimeStretcher;
using platform::timestretch::FakeStretchSettings;
using platform::timestretch::FakeTimeStretcher;
using platform::timestretch::fakeStretchSettings;

// Tests size a pool of stretch slots in the program's manager with makePool, let playPro attach a
// machine that draws on it, and render through the glue. The manager belongs to the program, while
// the machines belong to the fixture, so the two have to be taken down in the right order.
class TimeMachineProTest : public voicestest::ModeRig {
protected:
    void SetUp() override
    {
        ModeRig::SetUp();
        // The settings are shared by all fake kits and outlive a test, so they are put back to
        // their defaults both here and in TearDown. Tests that change them do so before makePool.
        fakeStretchSettings() = FakeStretchSettings{};
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        manager = program->resourceManager;
        ASSERT_NE(manager, nullptr);
        manager->setKitFactory(createFakeTimeStretcher);
    }
    void TearDown() override
    {
        // The machines give back their slots while the manager is still there, and only then are
        // they destroyed; the rig's own TearDown comes last.
        for (auto& pro : machines)
            pro->releaseVoiceResources();
        machines.clear();
        // Unlinking changes the list, so the head is asked for again each time until none is left.
        while (BVoice* v = engine->voicePool.inUseHead())
            engine->voicePool.unlinkInUse(v);
        fakeStretchSettings() = FakeStretchSettings{};
        ModeRig::TearDown();
    }
    // A pool of `count` voices of `kind` for samples of `channels`.
    void makePool(int32_t kind, int32_t count, int32_t channels = 1)
    {
        manager->setMaxVoices(kind, count);
        ASSERT_TRUE(manager->allocateBuffers(channels));
        // The manager keeps two slots more than the voices asked for and answers the total: a
        // count of 4 gives 6. The ASSERT macros return from this helper only, not from the test
        // that calls it.
        ASSERT_EQ(manager->setVoiceCount(kind, count), count + 2);
    }
    // The rig's voice plays a new time machine pro copy of `kind`.
    BTimeMachine3& playPro(int32_t kind, double position = 0.0)
    {
        voice->program = program;
        // Held by pointer, so the reference handed back stays valid when the vector grows with a
        // later call.
        machines.push_back(std::make_unique<BTimeMachine3>());
        BTimeMachine3& pro = *machines.back();
        pro.setSampleRate(44100.0f);
        pro.processorKind = kind;
        pro.attachVoice(*voice);
        attach(pro, position);
        return pro;
    }
    FakeTimeStretcher& fakeOf(const BTimeMachine3& pro)
    {
        // Works only with the fake kit and once the machine has a wrapper, since a failed cast
        // would be dereferenced as null. The tests therefore call it after a first render.
        return *dynamic_cast<FakeTimeStretcher*>(pro.wrapper->instance());
    }
    // Renders blocks of `block` until the voice finishes (at most `limit`
    // blocks); the frames rendered until then.
    int64_t renderUntilFinished(int32_t block, int32_t limit, std::vector<float>* out = nullptr)
    {
        int64_t frames = 0;
        // The state is checked before each block, so a voice already finished gives 0 frames. The
        // result counts whole blocks, including the one in which the voice ended, and a voice that
        // never finishes gives limit x block.
        for (int32_t b = 0; b < limit && voice->fadeState != BVoice::kFadeFinished; ++b) {
            playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, block);
            frames += block;
            if (out)
                out->insert(out->end(), channel(0), channel(0) + block);
        }
        return frames;
    }

    BProgram* program = nullptr;
    TM3ResourceManager* manager = nullptr;
    std::vector<std::unique_ptr<BTimeMachine3>> machines;
};

TEST_F(TimeMachineProTest, OneHighQualityGroupOfFourHoldsSixSlotsAndReportsFour)
{
    makeMonoSample(1000, [](int32_t) { return 0.0; });
    makePool(1, 4);
    EXPECT_EQ(manager->voiceCount(1), 4);
    EXPECT_EQ(manager->voiceCount(0), 0);
    // With true the two spare slots are counted too, 4 + 2 = 6; without it only the four that the
    // voice count promises.
    EXPECT_EQ(manager->freeCount(1, true), 6);
    EXPECT_EQ(manager->freeCount(1), 4);
    EXPECT_EQ(manager->voiceMaximum(1), 4);
    int32_t quality = 0;
    // Counts the kind 1 slots that are filled, by walking the whole table, as a check on the
    // manager's own figures.
    for (int32_t i = 0; i < manager->slotCount(); ++i)
        quality += manager->slot(i)->state.load() != TM3VoiceData::kEmpty && manager->slot(i)->kind == 1 ? 1 : 0;
    EXPECT_EQ(quality, 6);
    EXPECT_EQ(manager->slotCount(), TM3ResourceManager::kSlots);
    EXPECT_GT(manager->memoryUsed(), 0);

    // The voice-maximum service holds its value within 1 .. 128.
    EXPECT_TRUE(manager->setVoiceMaximum(1, 0));
    EXPECT_EQ(manager->voiceCount(1), 1);
    // Fails only if the call reports success and the count is still not 128; an answer of false is
    // accepted. The maximum must be held at 128 in both cases.
    EXPECT_FALSE(manager->setVoiceMaximum(0, 500) && manager->voiceCount(0) != 128);
    EXPECT_EQ(manager->maxVoices(0), 128);

    // Releasing empties everything.
    manager->releaseAll();
    EXPECT_FALSE(manager->isActive());
    EXPECT_EQ(manager->slotCount(), 0);
    EXPECT_EQ(manager->memoryUsed(), 0);
    EXPECT_EQ(manager->voiceCount(1), 0);
    // The maximum of 1, left by the request for 0 above, survives the release although the slots
    // are gone.
    EXPECT_EQ(manager->voiceMaximum(1), 1);
    EXPECT_EQ(manager->acquire(1), nullptr);
}

TEST_F(TimeMachineProTest, TheWrappersForwardByKindAndAnswerWithoutAnInstance)
{
    makeMonoSample(1000, [](int32_t) { return 0.0; });
    makePool(0, 1);
    ASSERT_EQ(manager->setVoiceCount(1, 1), 3);
    TM3VoiceData* quality = manager->acquire(1);
    TM3VoiceData* efficient = manager->acquire(0);
    ASSERT_TRUE(quality && efficient);
    float stretch = 1.0f;
    for (TM3VoiceData* s : {quality, efficient}) {
        // The loop gives both kinds the same calls and expects 0 from each, so the difference
        // between them shows only in what reaches the kit, checked below.
        ASSERT_EQ(s->wrapper()->setStretchPitch(stretch, 2.0f), 0);
        EXPECT_EQ(s->wrapper()->setFormant(1.5f, 0.25f), 0);
        EXPECT_EQ(s->wrapper()->setEnvelopeOrder(260), 0);
    }
    // The high-quality kit's formant scale counts from the source: f / p.
    EXPECT_DOUBLE_EQ(quality->wrapper()->instance()->formantScale(), 0.75);
    EXPECT_EQ(quality->wrapper()->instance()->envelopeOrder(), 260);
    // The kind 0 wrapper accepts the formant and envelope calls, but passes neither on: its kit
    // still holds zeros.
    EXPECT_EQ(efficient->wrapper()->instance()->formantScale(), 0.0);
    EXPECT_EQ(efficient->wrapper()->instance()->envelopeOrder(), 0);

    BTM3ElastiqueProWrapper bare;
    // One null channel pointer, enough for calls that ask for 0 frames.
    float* none[1] = {};
    EXPECT_FALSE(bare.hasInstance());
    // Without an instance, the calls that would act on the kit answer -1 and the queries answer 0,
    // so a caller need not test hasInstance first.
    EXPECT_EQ(bare.destroy(), -1);
    EXPECT_EQ(bare.getOutput(none, 0), -1);
    EXPECT_EQ(bare.processInput(none, 0), -1);
    EXPECT_EQ(bare.flush(none, 0), -1);
    EXPECT_EQ(bare.stepCount(), 0);
    EXPECT_EQ(bare.inputFramesNeeded(), 0);
    EXPECT_EQ(bare.inputPosition(), 0.0);
    TM3ResourceManager::detach(*quality);
    TM3ResourceManager::detach(*efficient);
}

TEST_F(TimeMachineProTest, SetVoiceCountNeverDestroysASlotInUseAndAnswersTheCountHeld)
{
    makeMonoSample(1000, [](int32_t) { return 0.0; });
    makePool(0, 2);
    // A count of 2 means 2 + 2 = 4 slots, and these four calls take the spares as well, which is
    // why the next acquire finds nothing.
    TM3VoiceData* held[4] = {};
    for (auto*& h : held) {
        h = manager->acquire(0);
        ASSERT_NE(h, nullptr);
    }
    EXPECT_EQ(manager->acquire(0), nullptr);
    // All four in use: lowering the count removes none, in one pass.
    EXPECT_EQ(manager->setVoiceCount(0, 1), 4);
    EXPECT_EQ(manager->setVoiceCount(0, 0), 4);
    for (auto* h : held)
        EXPECT_EQ(h->state.load(), TM3VoiceData::kInUse);
    TM3ResourceManager::detach(*held[0]);
    TM3ResourceManager::detach(*held[1]);
    // Two slots were handed back and can go; the two still held stay, so the answer is 2 although
    // 0 was asked for.
    EXPECT_EQ(manager->setVoiceCount(0, 0), 2);
    EXPECT_EQ(held[2]->state.load(), TM3VoiceData::kInUse);
}

TEST_F(TimeMachineProTest, TheSixthVoiceStealsByTheStealingModeAndTakesTheLastReadySlot)
{
    makeMonoSample(1000, [](int32_t) { return 0.0; });
    struct Case {
        int16_t mode;
        int32_t victim; // index among the five playing voices
    };
    // Ages 3, 9, 1, 5, 7 and keys 60, 40, 90, 70, 50: 0 and 1 take the
    // oldest, 2 the newest, 3 the highest key and 4 the lowest.
    const int32_t ages[5] = {3, 9, 1, 5, 7};
    const int32_t keys[5] = {60, 40, 90, 70, 50};
    for (const Case c : {Case{BVoiceLimit::kKillAny, 1}, Case{BVoiceLimit::kKillOldest, 1},
                         Case{BVoiceLimit::kKillNewest, 2}, Case{BVoiceLimit::kKillHighest, 2},
                         Case{BVoiceLimit::kKillLowest, 1}}) {
        SCOPED_TRACE(c.mode);
        // Six slots for a voice count of 4: five voices start without stealing, and the sixth
        // takes the last slot while its victim fades out.
        makePool(1, 4);
        program->voiceLimits[0].mode = c.mode;
        // A limit of 100 is far above the six voices started, so a voice that fades here does so
        // for want of slots and not because of the group's voice limit.
        program->voiceLimits[0].maxNumVoices = 100;
        std::vector<BVoice*> voices;
        std::vector<std::unique_ptr<BTimeMachine3>> copies;
        // Builds a voice the way a note start would: the age and key that the stealing mode
        // compares are set first, then the machine copy is attached, and enforceVoiceLimits runs
        // with the slots object, through which the copy gets its slot.
        auto start = [&](int32_t age, int32_t key) {
            BVoice* v = engine->voicePool.allocate();
            v->reset();
            v->address = 0;
            v->program = program;
            v->age = age;
            v->key = key;
            copies.push_back(std::make_unique<BTimeMachine3>());
            copies.back()->processorKind = 1;
            v->sourceModeCopy = copies.back().get();
            copies.back()->attachVoice(*v);
            TimeMachineProSlots slots(*v);
            enforceVoiceLimits(*engine, *v, &slots);
            voices.push_back(v);
        };
        for (int32_t i = 0; i < 5; ++i)
            start(ages[i], keys[i]);
        // The fifth voice already uses a spare slot, yet nobody may be fading so far.
        for (BVoice* v : voices)
            EXPECT_NE(v->fadeState, BVoice::kFadingOut);
        // With age 0 the new voice is itself the newest, yet kKillNewest must pick index 2 with
        // age 1: the voice being started is no candidate.
        start(0, 64);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(voices[size_t(i)]->fadeState == BVoice::kFadingOut, i == c.victim) << i;
        // The new copy is bound and no slot is free, so the victim still holds its own slot during
        // the fade.
        EXPECT_EQ(copies.back()->bound, 1);
        EXPECT_EQ(manager->freeCount(1, true), 0);
        for (auto& copy : copies)
            copy->releaseVoiceResources();
        EXPECT_EQ(manager->freeCount(1, true), 6);
        // The voices point to copies that die at the end of this pass, so they leave the pool's
        // list before the next case starts.
        for (BVoice* v : voices)
            engine->voicePool.unlinkInUse(v);
        manager->releaseAll();
    }
}

TEST_F(TimeMachineProTest, ARateChangeRebuildsThePoolOnlyBeyondAHundredthOfAHertz)
{
    makeMonoSample(1000, [](int32_t) { return 0.0; });
    makePool(0, 3);
    ASSERT_EQ(manager->setVoiceCount(1, 2), 4);
    TM3VoiceData* first = manager->acquire(0);
    ASSERT_NE(first, nullptr);
    TM3ResourceManager::detach(*first);
    // The wrapper's address tells whether the pool was rebuilt: it must be the same after a change
    // of 0.005 Hz, which lies under the threshold of 0.01.
    const BTM3ElastiqueBaseWrapper* wrapper = first->wrapper();
    EXPECT_FALSE(manager->setSampleRate(44100.005));
    EXPECT_EQ(first->wrapper(), wrapper);
    EXPECT_TRUE(manager->setSampleRate(44101.0));
    EXPECT_TRUE(manager->isActive());
    EXPECT_EQ(manager->voiceCount(0), 3);
    EXPECT_EQ(manager->voiceCount(1), 2);
    // The slot is looked up anew here, since first was obtained before the rebuild. Both voice
    // counts have to come through it unchanged.
    EXPECT_EQ(manager->slot(0)->sampleRate, 44101.0f);
}

TEST_F(TimeMachineProTest, EveryRenderContextStagesInARegionOfItsOwn)
{
    makeSample(2, 32, 1000);
    makePool(0, 1, 2);
    const int32_t frames = manager->bufferFrames();
    ASSERT_GT(frames, 0);
    // Writing every frame of every region: under the address sanitizer a
    // region past the block shows; overlapping regions show in the values.
    for (int32_t t = 0; t < TM3ResourceManager::kRenderContexts; ++t)
        for (int32_t c = 0; c < 2; ++c) {
            float* region = manager->stagingInput(t, c);
            ASSERT_NE(region, nullptr) << t;
            // Each region gets a value of its own, for example 3 x 2 + 1 = 7 for context 3,
            // channel 1.
            std::fill(region, region + frames, float(t * 2 + c));
        }
    // Reading starts only after the last region is written, so that a later region overlapping an
    // earlier one has already spoilt its value.
    for (int32_t t = 0; t < TM3ResourceManager::kRenderContexts; ++t)
        for (int32_t c = 0; c < 2; ++c) {
            const float* region = manager->stagingInput(t, c);
            EXPECT_EQ(region[0], float(t * 2 + c));
            EXPECT_EQ(region[frames - 1], float(t * 2 + c));
        }
    // The index just past the last context is answered with null.
    EXPECT_EQ(manager->stagingInput(TM3ResourceManager::kRenderContexts, 0), nullptr);

    // A voice rendered on render thread 16 reads its input into region 16.
    makeSample(2, 32, 20000);
    fillFloat([](int32_t c, int32_t i) { return 0.001 * i + c; });
    BTimeMachine3& pro = playPro(0);
    // Set after playPro and before the render, since the context's thread index is what selects
    // the region.
    context.threadIndex = 16;
    int32_t left = 256;
    BMachineScratch s = scratch();
    pro.renderStretch(s, *voice, engine->voiceBuffersA[0], 1.0f, nullptr, left);
    EXPECT_EQ(pro.inputs[0], manager->stagingInput(16, 0));
    EXPECT_EQ(pro.inputs[1], manager->stagingInput(16, 1));
    context.threadIndex = 0;
}

TEST_F(TimeMachineProTest, SpeedAndPitchSetTheStretchWithinItsBounds)
{
    makeMonoSample(50000, [](int32_t i) { return 0.001 * (i % 100); });
    struct Case {
        int32_t kind;
        float speed;
        float pitch;
        bool keyTracking;
        float stretch;
        float granted;
    };
    // Speed 0 is held at 0.01: a stretch of 100, held at 25 or 50; the
    // product of pitch and stretch then stays within 0.1 .. 10, by the
    // stretch with key tracking, else by the pitch.
    const Case cases[] = {
        {1, 0.0f, 0.4f, false, 25.0f, 0.4f},  {0, 0.0f, 0.2f, false, 50.0f, 0.2f},
        {1, 0.0f, 1.0f, false, 25.0f, 0.4f},  {0, 0.0f, 1.0f, true, 10.0f, 1.0f},
        {1, 2.0f, 0.1f, false, 0.5f, 0.2f},   {1, 2.0f, 0.1f, true, 1.0f, 0.1f},
    };
    BGroup group;
    // Traced through the cases: 25 x 0.4 and 50 x 0.2 are both 10 and pass unchanged. 25 x 1 is
    // too much, so the pitch drops to 10 / 25 = 0.4; with key tracking the stretch drops from 50
    // to 10 instead. At speed 2, 0.5 x 0.1 = 0.05 is too little: the pitch rises to 0.1 / 0.5 =
    // 0.2, or with key tracking the stretch rises to 0.1 / 0.1 = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.speed << " " << c.pitch << " " << c.keyTracking);
        makeVoice();
        group.keyTracking = c.keyTracking;
        voice->group = &group;
        makePool(c.kind, 1);
        BTimeMachine3& pro = playPro(c.kind);
        pro.setSpeed(c.speed);
        voice->notePitchFactor = c.pitch;
        playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
        EXPECT_FLOAT_EQ(pro.stretchFactor, c.stretch);
        EXPECT_FLOAT_EQ(pro.pitchFactor, c.granted);
        // The kit itself must have been given the bounded stretch, not just the machine's field.
        EXPECT_FLOAT_EQ(fakeOf(pro).lastStretch, c.stretch);
        // The slot goes back before releaseAll empties the pool, so the next case can build one of
        // the other kind.
        pro.releaseVoiceResources();
        manager->releaseAll();
    }
    // The group is local to this test, while the voice lives on until TearDown.
    voice->group = nullptr;
}

TEST_F(TimeMachineProTest, DriftBeyondTenFramesCorrectsTheNextRequest)
{
    makeMonoSample(100000, [](int32_t i) { return 0.001 * (i % 100); });
    // The kit grants stretches in steps of 0.25: 1/0.7 = 1.4286 becomes
    // 1.5, an error of -0.0714 per frame fed, -18.3 after one feed of 256.
    fakeStretchSettings().stretchStep = 0.25f;
    makePool(0, 1);
    BTimeMachine3& pro = playPro(0);
    pro.setSpeed(0.7);
    std::vector<float> requests;
    for (int32_t b = 0; b < 40; ++b) {
        playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
        // What is stored is the error of the stretch granted, per frame fed, as it stands after
        // each block.
        requests.push_back(pro.stretchError);
    }
    // Whenever the drift left -10 .. 10 a corrected request (1.4286 - 18.3
    // / 256 = 1.357, granted 1.25, error +0.107) follows.
    int32_t corrected = 0;
    // Uncorrected requests always give -0.0714, so a positive error proves that a corrected one
    // was granted.
    for (float e : requests)
        corrected += e > 0.0f ? 1 : 0;
    EXPECT_GT(corrected, 0);
    // A feed can start with the drift just inside 10 and then add up to 0.107 x 256, about 27.4
    // frames; 0.11 leaves a little room above that.
    EXPECT_LE(std::fabs(pro.drift), 10.0f + 0.11f * 256.0f);
}

TEST_F(TimeMachineProTest, AFeedsStepsAreSpreadOverTheBlocksThatDrainIt)
{
    makeMonoSample(100000, [](int32_t i) { return 0.001 * (i % 100); });
    // One feed of 1,024 frames at stretch 2 gives 2,048 frames: eight
    // blocks of 256 drain it while its 8 steps run about one per block.
    fakeStretchSettings().feedFrames = 1024;
    fakeStretchSettings().firstFeedFrames = 1024;
    fakeStretchSettings().stepsPerFeed = 8;
    fakeStretchSettings().maxFrames = 4096;
    makePool(0, 1);
    BTimeMachine3& pro = playPro(0);
    pro.setSpeed(0.5);
    // This first block binds the machine to its slot, which fakeOf needs, and keeps the start-up
    // work out of the counts below.
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
    const FakeTimeStretcher& fake = fakeOf(pro);
    std::vector<int32_t> stepsPerBlock;
    for (int32_t b = 0; b < 12; ++b) {
        // stepsRun only grows, so the difference across one call is the work of that block.
        const int32_t before = fake.stepsRun;
        playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
        stepsPerBlock.push_back(fake.stepsRun - before);
    }
    int32_t most = 0;
    int32_t withSteps = 0;
    for (int32_t n : stepsPerBlock) {
        most = std::max(most, n);
        withSteps += n > 0 ? 1 : 0;
    }
    // Half a feed's 8 steps is the most that one block may run, and at least half of the 12 blocks
    // must do some of the work.
    EXPECT_LE(most, 4) << "no block runs a whole feed's work";
    EXPECT_GE(withSteps, 6);
}

TEST_F(TimeMachineProTest, ANonLoopingSampleFeedsItsTailOfSilenceFlushesAndFinishes)
{
    makeMonoSample(5000, [](int32_t) { return 0.5; });
    makePool(0, 1);
    BTimeMachine3& pro = playPro(0);
    std::vector<float> out;
    // 200 blocks of 256 are 51,200 frames, far more than the roughly 15,000 expected, so reaching
    // the limit would fail the checks below.
    const int64_t frames = renderUntilFinished(256, 200, &out);
    EXPECT_TRUE(pro.finished());
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    EXPECT_EQ(pro.inputEnded, 1);
    EXPECT_EQ(pro.outputEnded, 1);
    // The sample, then 10,000 frames of silence, at stretch 1.
    const FakeTimeStretcher& fake = fakeOf(pro);
    EXPECT_GE(fake.framesIn, 15000);
    // The overshoot allowed is three feeds of 256 and 32 frames more.
    EXPECT_LT(fake.framesIn, 15000 + 3 * 256 + 32);
    EXPECT_NEAR(double(frames), 15000.0, 3.0 * 256.0 + 32.0);
    // At stretch 1 the fake kit hands the samples through unchanged, so exact comparison works;
    // the last frame made belongs to the silent tail.
    EXPECT_EQ(out[100], 0.5f);
    EXPECT_EQ(out[size_t(frames) - 1], 0.0f);
}

TEST_F(TimeMachineProTest, AKitThatStopsGivingOutputEndsEachBlockInSilence)
{
    makeMonoSample(100000, [](int32_t) { return 0.5; });
    fakeStretchSettings().failOutput = true;
    makePool(0, 1);
    BTimeMachine3& pro = playPro(0);
    // Loop the whole sample: the input never ends either.
    setLoop(0, BLoop::kModeUntilEnd, 0, 100000, 0);
    voice->selectLoop(0, false);
    fillChannelBuffers(7.0f);
    for (int32_t b = 0; b < 4; ++b) {
        // That this call returns at all shows that the render gives up on a kit without output
        // instead of waiting for it.
        playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 512);
        for (int32_t i = 0; i < 512; ++i)
            ASSERT_EQ(out(0, i), 0.0f) << b << " " << i;
    }
    // Silence alone does not end the machine while its looped input goes on.
    EXPECT_FALSE(pro.finished());
}

TEST_F(TimeMachineProTest, AStereoSampleAfterMonoBuffersRendersSilenceAndFinishesAtOnce)
{
    makeSample(2, 32, 10000);
    fillFloat([](int32_t, int32_t) { return 0.5; });
    // The buffers are laid out for one channel, and the stereo sample then asks for two.
    makePool(0, 1, 1);
    BTimeMachine3& pro = playPro(0);
    fillChannelBuffers(7.0f);
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
    EXPECT_TRUE(pro.finished());
    EXPECT_EQ(voice->fadeState, BVoice::kFadeFinished);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(out(1, i), 0.0f) << i;
}

TEST_F(TimeMachineProTest, APositionPastTheLoopEndComesBackInOneStep)
{
    // 2.5 loop lengths past the end of [1000, 2000): half way into the loop.
    EXPECT_EQ(foldIntoLoop(2000 + 2500, 1000, 2000), 1500);
    EXPECT_EQ(foldIntoLoop(1999, 1000, 2000), 1999);
    EXPECT_EQ(foldIntoLoop(2000, 1000, 2000), 1000);
    // A loop without length folds nothing (and never spins).
    EXPECT_EQ(foldIntoLoop(5000, 2000, 2000), 5000);
    EXPECT_EQ(foldIntoLoop(5000, 3000, 2000), 5000);

    // Through the glue: a voice whose position lies far past the loop end.
    makeMonoSample(50000, [](int32_t) { return 0.25; });
    makePool(0, 1);
    setLoop(0, BLoop::kModeUntilEnd, 1000, 1000, 0);
    voice->selectLoop(0, false);
    playPro(0);
    // Written after playPro, whose start sets a position of its own. One block at speed 1 moves
    // 4,244 on by 256 to 4,500, which folds to 1,000 + 3,500 % 1,000 = 1,500.
    voice->stream.position.frame = 2000 + 2500 - 256;
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 256);
    EXPECT_EQ(voice->stream.position.frame, 1500);
}

// The Rubber Band kit through the voice path.
class TimeMachineProKitTest : public TimeMachineProTest, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        TimeMachineProTest::SetUp();
        // Replaces the fake factory that the base class set, before any pool is built.
        manager->setKitFactory(platform::timestretch::createTimeStretcher);
    }
};

TEST_P(TimeMachineProKitTest, HalfSpeedRendersTwiceTheSoundAndItsTailBeforeFinishing)
{
    const int32_t kind = GetParam();
    makeMonoSample(44100, [](int32_t i) { return 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0); });
    makePool(kind, 1);
    BTimeMachine3& pro = playPro(kind);
    pro.setSpeed(0.5);
    playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 512);
    zt::CountAllocations counter; // the tail of silence and the flush included
    // No output vector is passed, as its growth would be counted as allocations of the render.
    const int64_t frames = 512 + renderUntilFinished(512, 1000);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_TRUE(pro.finished());
    // 44,100 frames of sound and 10,000 of silence, doubled by the half speed, make 108,200, with
    // 5 percent allowed either way.
    EXPECT_NEAR(double(frames), 2.0 * 54100.0, 0.05 * 2.0 * 54100.0);
}

TEST_P(TimeMachineProKitTest, BlocksAfterTheFirstDoNotAllocate)
{
    const int32_t kind = GetParam();
    for (float speed : {0.5f, 1.0f, 2.0f})
        for (float pitch : {0.5f, 1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << speed << " " << pitch);
            makeSample(2, 32, 200000);
            fillFloat([](int32_t c, int32_t i) { return 0.3 * std::sin(i * (0.02 + 0.01 * c)); });
            makePool(kind, 1, 2);
            BTimeMachine3& pro = playPro(kind);
            pro.setSpeed(speed);
            voice->notePitchFactor = pitch;
            // The first block may allocate and stays outside the count.
            playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 512);
            int64_t allocations = 0;
            for (int32_t b = 0; b < 30; ++b) {
                zt::CountAllocations counter;
                playSourceModeVoice(*engine, context, *voice, BMachineBase::kTimeMachinePro, nullptr, nullptr, 512);
                allocations += counter.count();
            }
            EXPECT_EQ(allocations, 0);
            EXPECT_GT(voicestest::rms(std::vector<float>(channel(1), channel(1) + 512), 0, 512), 0.01);
            // The pool is built anew for each of the nine pairs of speed and pitch, so each begins
            // with an unused kit.
            pro.releaseVoiceResources();
            manager->releaseAll();
        }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TimeMachineProKitTest, testing::Values(0, 1));

} // namespace
