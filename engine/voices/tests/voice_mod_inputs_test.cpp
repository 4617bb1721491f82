// A voice's modulators fed from this voice render's modulation buffers:
// inputs of modulated modulators, the one-time "play pos" move, and the
// zone envelope's speed.

#include "engine/model/group.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/modulation/envelope_dbd.h"
#include "engine/modulation/envelope_flex.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/external_source.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/modulator_factory.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/model/dsp.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_mod_inputs.h"
#include "engine/voices/voice_render.h"
#include "engine/voices/voice_start.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace {

class FixedSourceSpeed final : public BVoiceStartServices {
public:
    float sourceModeSpeed(const BVoice&) noexcept override { return 3.0f; }
    void reseatSourceMode(BEngine&, BVoice&) noexcept override { ++reseats; }
    int32_t reseats = 0;
};

constexpr uint32_t kStamp = 77;

// A modulator holding a value a test sets, for the depth chain below.
class DepthSource : public BContMod {
public:
    float level = 0.5f;
    float constantValue() const noexcept override { return level; }
};
template <int32_t N>
using DepthSourceWith = BContModWithTargets<DepthSource, N>;

class VoiceModInputsTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/inputs.wav", 200000));
        engine->dspSampleRate = 48000.0f;
        engine->setVoiceStartServices(&services);
        pool = engine->modBuffers.element(0);
        ASSERT_NE(pool, nullptr);
        voice.zone = zone;
        voice.group = group;
        voice.program = program;
        voice.sample = sample;
    }
    void TearDown() override
    {
        engine->setVoiceStartServices(nullptr);
        OneZoneEngineTest::TearDown();
    }
    // A buffer of this voice render for (destination, sub-index), filled
    // with `value`.
    float* modulate(int32_t destination, int32_t subIndex, float value, uint32_t stamp = kStamp)
    {
        BModOutputSlot* slot = claimModBuffer(*pool, destination * 16 + subIndex, stamp, false);
        EXPECT_NE(slot, nullptr);
        for (int32_t i = 0; i < kControlBufferFrames; ++i)
            slot->buffer[i] = value;
        return slot->buffer;
    }
    void addModulator(BContMod& mod, int32_t subIndex)
    {
        voice.modulatorCopies[voice.modulatorCopyCount] = &mod;
        voice.modulatorPositions[voice.modulatorCopyCount] = uint8_t(subIndex);
        ++voice.modulatorCopyCount;
    }

    BModBufferManager* pool = nullptr;
    FixedSourceSpeed services;
    BVoice voice;
};

TEST_F(VoiceModInputsTest, ModulatedModulatorsTakeTheirInputs)
{
    // LFO 2 drives the frequency of LFO 1 (in slot 1), and a pulse-width LFO
    // in slot 2 has a phase and pulse-width input; an AHDSR in slot 3 takes
    // its stage times; a DBD in slot 4 its decays and break. A released
    // AHDSR (slot 5) takes its times again, a running one (slot 6) keeps
    // what it has; a started flexible envelope (slot 7) takes a time and a
    // level.
    auto lfo = std::make_unique<BLfoSineWithTargets<1>>();
    auto rectangle = std::make_unique<BLfoRectangleWithTargets<1>>();
    auto ahdsr = std::make_unique<BEnvelopeAHDSRWithTargets<1>>();
    auto dbd = std::make_unique<BEnvelopeDBDWithTargets<1>>();
    auto released = std::make_unique<BEnvelopeAHDSRWithTargets<1>>();
    auto running = std::make_unique<BEnvelopeAHDSRWithTargets<1>>();
    auto flexible = std::make_unique<BEnvelopeOstrelWithTargets<1>>();
    ahdsr->state = 1;
    dbd->state = 1;
    released->state = 2;
    running->state = 0;
    flexible->state = 1;
    const float kept = 0.5f;
    std::fill(std::begin(running->modulationInput), std::end(running->modulationInput), &kept);
    addModulator(*lfo, 1);
    addModulator(*rectangle, 2);
    addModulator(*ahdsr, 3);
    addModulator(*dbd, 4);
    addModulator(*released, 5);
    addModulator(*running, 6);
    addModulator(*flexible, 7);
    const float* frequency = modulate(19, 1, 0.5f);
    modulate(19, 2, 0.5f, kStamp - 1); // an earlier voice's entry
    const float* phase = modulate(164, 2, 0.25f);
    const float* width = modulate(20, 2, 0.1f);
    const float* times[5] = {modulate(168, 3, 1.0f), modulate(169, 3, 1.0f), modulate(170, 3, 1.0f),
                             modulate(173, 3, 1.0f), modulate(171, 3, 1.0f)};
    const float* decay1 = modulate(175, 4, 1.0f);
    const float* breakLevel = modulate(178, 4, 1.0f);
    const float* releaseTime = modulate(171, 5, 1.0f);
    modulate(171, 6, 1.0f);
    const float* time2 = modulate(192, 7, 1.0f);
    const float* level5 = modulate(185, 7, 1.0f);
    {
        zt::CountAllocations allocations;
        for (int32_t slot = 0; slot < voice.modulatorCopyCount; ++slot)
            bindVoiceModulatorInputs(*engine, 0, voice, kStamp, slot);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(lfo->speedInput, frequency);
    EXPECT_EQ(lfo->phaseInput, nullptr);
    EXPECT_EQ(rectangle->speedInput, nullptr) << "an entry of another voice render does not count";
    EXPECT_EQ(rectangle->phaseInput, phase);
    EXPECT_EQ(rectangle->pulseWidthInput, width);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(ahdsr->modulationInput[i], times[i]) << "stage " << i;
    EXPECT_EQ(dbd->modulationInput[0], decay1);
    EXPECT_EQ(dbd->modulationInput[1], nullptr) << "decay 2 is not modulated";
    EXPECT_EQ(dbd->modulationInput[2], breakLevel);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(released->modulationInput[i], i == 4 ? releaseTime : nullptr) << "released, stage " << i;
        EXPECT_EQ(running->modulationInput[i], &kept) << "running, stage " << i;
    }
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(flexible->timeInput[i], i == 2 ? time2 : nullptr) << "time " << i;
        EXPECT_EQ(flexible->levelInput[i], i == 5 ? level5 : nullptr) << "level " << i;
    }

    // The next voice render (a new stamp) finds none of them.
    bindVoiceModulatorInputs(*engine, 0, voice, kStamp + 1, 0);
    EXPECT_EQ(lfo->speedInput, nullptr);
}

TEST_F(VoiceModInputsTest, TheWalkBindsAnEnvelopesInputsOnlyAsItStartsOrReleases)
{
    // Through the voice render's walk, which asks an AHDSR envelope in line
    // whether it takes inputs: one that starts (position 0) takes its
    // attack time's entry, a released one (position 2) its release time's,
    // and a running one (position 1) keeps what it has although its own
    // entries are there.
    BEnvelopeAHDSRWithTargets<1> starting;
    BEnvelopeAHDSRWithTargets<1> running;
    BEnvelopeAHDSRWithTargets<1> released;
    for (BEnvelopeAHDSR* envelope : {static_cast<BEnvelopeAHDSR*>(&starting), static_cast<BEnvelopeAHDSR*>(&running),
                                     static_cast<BEnvelopeAHDSR*>(&released)}) {
        envelope->setSampleRate(1500.0f);
        envelope->setParameters(0.0f, 10.0f, 0.0f, 100.0f, 0.5f, 100.0f);
    }
    starting.state = 1;
    running.state = 0;
    released.state = 2;
    const float kept = 0.5f;
    std::fill(std::begin(running.modulationInput), std::end(running.modulationInput), &kept);
    addModulator(starting, 0);
    addModulator(running, 1);
    addModulator(released, 2);
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    for (int16_t position = 0; position < 3; ++position)
        group->modulationOrder[position] = position;
    const float* attack = modulate(168, 0, 0.25f);
    modulate(168, 1, 0.25f);
    modulate(171, 1, 0.25f);
    const float* release = modulate(171, 2, 0.25f);
    BThreadClock clock;
    clock.renderSerial = kStamp;
    RunVoiceModulators(*engine, 0, voice, clock, 128, false);
    EXPECT_EQ(starting.modulationInput[0], attack);
    EXPECT_EQ(released.modulationInput[4], release);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(running.modulationInput[i], &kept) << "running, stage " << i;
}

TEST_F(VoiceModInputsTest, EachModulatorClassKeepsWhatItIs)
{
    // What each class the factory builds is, as the render reads it from
    // the bits it keeps on the object after the first question.
    constexpr uint16_t lfo = kModFactLfo | kModFactSpeedInput;
    constexpr uint16_t envelope = kModFactEnvelope;
    struct Row {
        int32_t id;
        int32_t targets;
        uint16_t facts;
    };
    const Row rows[] = {
        {0x10100, 1, lfo},
        {0x10101, 4, lfo | kModFactPulseWidth},
        {0x10102, 7, lfo},
        {0x10103, 10, lfo},
        {0x10104, 13, lfo},
        {0x10105, 16, lfo | kModFactPulseWidth},
        {0x10200, 2, envelope | kModFactAHDSR},
        {0x10201, 5, envelope | kModFactFlexible},
        {0x10202, 8, envelope | kModFactDBD},
        {0x10300, 11, kModFactStepInputs | kModFactSpeedInput},
        {0x10400, 14, kModFactVoiceAudio},
        {0x10501, 3, 0},
        {0x07020104, 6, 0},
        {0x20200, 9, kModFactZoneEnvelope},
    };
    for (const Row& row : rows) {
        BSoundObjSlot slot;
        ASSERT_TRUE(createModulatorObject(slot, row.id, row.targets)) << std::hex << row.id;
        auto* mod = static_cast<BContMod*>(slot.object);
        ASSERT_NE(mod, nullptr);
        EXPECT_EQ(mod->classFacts, 0) << "nothing is known before the first use";
        const uint16_t count = uint16_t(row.targets << kModFactTargetShift);
        EXPECT_EQ(modulatorClassFacts(*mod), uint16_t(row.facts | count | kModFactsKnown)) << std::hex << row.id;
        EXPECT_EQ(modulatorTargetCount(mod->classFacts), row.targets) << std::hex << row.id;
        // The same answers as the class's own predicates.
        EXPECT_EQ((mod->classFacts & kModFactLfo) != 0, mod->isLfo()) << std::hex << row.id;
        EXPECT_EQ((mod->classFacts & kModFactEnvelope) != 0, mod->isEnvelope()) << std::hex << row.id;
        EXPECT_EQ((mod->classFacts & kModFactZoneEnvelope) != 0, mod->isZoneEnvelope()) << std::hex << row.id;
        EXPECT_EQ((mod->classFacts & kModFactStepInputs) != 0, mod->hasStepInputs()) << std::hex << row.id;
        EXPECT_EQ((mod->classFacts & kModFactVoiceAudio) != 0, mod->needsVoiceAudio()) << std::hex << row.id;
        EXPECT_EQ((mod->classFacts & kModFactSpeedInput) != 0, mod->hasSpeedInput()) << std::hex << row.id;
    }
}

TEST_F(VoiceModInputsTest, AModulatorOnAnotherOnesDepthWritesOneEntryPerTargetOfIt)
{
    // Position 0 modulates the depths (destination 18) of the modulators at
    // positions 2 and 3, which have three and five targets (the copies'
    // order in the voice is not their positions'), and of position 4, which
    // the voice has no copy of. Each run writes exactly the modulated ones'
    // entries.
    DepthSourceWith<3> depth;
    DepthSourceWith<3> modulated;
    DepthSourceWith<5> other;
    depth.targets[0].destination = 18;
    depth.targets[0].subIndex = 2;
    depth.targets[0].intensity = 1.0f;
    modtest::giveProgram(depth.targets[0], modtest::addScaledSignal);
    depth.targets[1].destination = 18;
    depth.targets[1].subIndex = 4; // a position the voice has no copy of
    depth.targets[1].intensity = 1.0f;
    modtest::giveProgram(depth.targets[1], modtest::addScaledSignal);
    depth.targets[2].destination = 18;
    depth.targets[2].subIndex = 3;
    depth.targets[2].intensity = 1.0f;
    modtest::giveProgram(depth.targets[2], modtest::addScaledSignal);
    addModulator(depth, 0);
    addModulator(other, 3);
    addModulator(modulated, 2);
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    group->modulationOrder[0] = 0;
    group->modulationOrder[1] = 2;
    group->modulationOrder[2] = 3;
    for (uint32_t serial : {kStamp, kStamp + 1}) {
        BThreadClock clock;
        clock.renderSerial = serial;
        pool->nextBuffer = 0;
        RunVoiceModulators(*engine, 0, voice, clock, 128, false);
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_NE(findModBuffer(*pool, (201 + j) * 16 + 2, serial), nullptr) << j << " " << serial;
        EXPECT_EQ(findModBuffer(*pool, (201 + 3) * 16 + 2, serial), nullptr) << serial;
        for (int32_t j = 0; j < 5; ++j)
            EXPECT_NE(findModBuffer(*pool, (201 + j) * 16 + 3, serial), nullptr) << j << " " << serial;
        EXPECT_EQ(findModBuffer(*pool, (201 + 5) * 16 + 3, serial), nullptr) << serial;
        EXPECT_EQ(findModBuffer(*pool, 201 * 16 + 4, serial), nullptr) << serial;
    }
}

TEST_F(VoiceModInputsTest, AnLfoAtZeroDepthGivesTheGeneralStageItsLastValueInEveryEntry)
{
    // Both targets scale the LFO by zero, so the walk defers its values and
    // writes only the last; with two targets the one-target flat form does
    // not take the block, and the general stage gets every entry holding
    // that value, as a deferred signal promises. A twin generates the
    // blocks in full.
    BLfoSineWithTargets<2> lfo;
    BLfoSineWithTargets<2> twin;
    for (BLfoSine* l : {static_cast<BLfoSine*>(&lfo), static_cast<BLfoSine*>(&twin)}) {
        l->setSampleRate(48000.0f / 32.0f);
        l->setSpeed(3.0f);
        l->start(0);
    }
    lfo.slotIndex = 0;
    for (int32_t t = 0; t < 2; ++t) {
        BContModTarget& target = *lfo.target(t);
        target.destination = 23 + t;
        target.intensity = 0.0f;
        modtest::giveProgram(target, modtest::addScaledSignal);
    }
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    group->modulationOrder[0] = 0;
    addModulator(lfo, 0);
    constexpr int32_t kTicks = 16;
    for (uint32_t serial : {kStamp, kStamp + 1}) {
        BThreadClock clock;
        clock.renderSerial = serial;
        pool->nextBuffer = 0;
        // The walk's first buffer: the LFO is the only modulator.
        float* const values = pool->controlBuffers[0];
        ASSERT_NE(values, nullptr);
        std::fill_n(values, kControlBufferFrames, -9.0f);
        RunVoiceModulators(*engine, 0, voice, clock, kTicks * 32, false);
        float want[kTicks];
        twin.generate(want, kTicks);
        for (int32_t k = 0; k < kTicks; ++k)
            ASSERT_EQ(values[k], want[kTicks - 1]) << "block " << serial << ", tick " << k;
        EXPECT_EQ(lfo.position, twin.position);
        EXPECT_NE(findModBuffer(*pool, 23 * 16, serial), nullptr);
        EXPECT_NE(findModBuffer(*pool, 24 * 16, serial), nullptr);
    }
}

TEST_F(VoiceModInputsTest, AOneTargetLfoAtZeroDepthLeavesTheRegistersOfItsDepthInput)
{
    // A modulator on the LFO's depth (position 1, before it) holds it at
    // zero over the target's own depth of 0.5: from the second block on (the
    // first primes the program) the walk's flat form takes the deferred
    // block, leaving the other entries of its values unwritten, the
    // destination at its base and the program's registers as the ticks
    // would: $intensity the depth input's last tick, not the target's own.
    BLfoSineWithTargets<1> lfo;
    lfo.setSampleRate(48000.0f / 32.0f);
    lfo.setSpeed(3.0f);
    lfo.start(0);
    lfo.slotIndex = 0;
    BContModTarget& target = *lfo.target(0);
    target.destination = 23;
    target.intensity = 0.5f;
    ModProgram& lfoProgram = modtest::giveProgram(target, modtest::addScaledSignal);
    DepthSourceWith<1> depth;
    depth.level = 0.0f;
    depth.slotIndex = 1;
    depth.targets[0].destination = 18;
    depth.targets[0].subIndex = 0;
    depth.targets[0].intensity = 1.0f;
    modtest::giveProgram(depth.targets[0], modtest::addScaledSignal);
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    group->modulationOrder[0] = 1;
    group->modulationOrder[1] = 0;
    addModulator(depth, 1);
    addModulator(lfo, 0);
    constexpr int32_t kTicks = 16;
    for (uint32_t serial : {kStamp, kStamp + 1, kStamp + 2}) {
        SCOPED_TRACE(serial);
        BThreadClock clock;
        clock.renderSerial = serial;
        pool->nextBuffer = 0;
        // The LFO's values: the walk's next buffer after the depth source's
        // values and its depth entry.
        float* const values = pool->controlBuffers[2];
        ASSERT_NE(values, nullptr);
        std::fill_n(values, kControlBufferFrames, -9.0f);
        RunVoiceModulators(*engine, 0, voice, clock, kTicks * 32, false);
        const BModOutputSlot* input = findModBuffer(*pool, 201 * 16, serial);
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->buffer[kTicks - 1], 0.0f);
        const BModOutputSlot* slot = findModBuffer(*pool, 23 * 16, serial);
        ASSERT_NE(slot, nullptr);
        const float base = engine->destinationBaseValue(&voice, 23, 0);
        for (int32_t k = 0; k < kTicks; ++k)
            ASSERT_EQ(std::bit_cast<uint32_t>(slot->buffer[k]), std::bit_cast<uint32_t>(base)) << k;
        if (serial == kStamp)
            continue;
        EXPECT_EQ(values[0], -9.0f) << "the flat form took the block";
        EXPECT_EQ(std::bit_cast<uint32_t>(lfoProgram.registerValue(ModProgram::kIntensity)),
                  std::bit_cast<uint32_t>(input->buffer[kTicks - 1]));
        EXPECT_EQ(std::bit_cast<uint32_t>(lfoProgram.registerValue(ModProgram::kSignal)),
                  std::bit_cast<uint32_t>(values[kTicks - 1]));
        EXPECT_EQ(std::bit_cast<uint32_t>(lfoProgram.registerValue(ModProgram::kOut)), std::bit_cast<uint32_t>(base));
    }
}

TEST_F(VoiceModInputsTest, AStillModulatorOfEachClassWritesItsOwnValueThroughItsOneTarget)
{
    // The walk asks a still modulator's value in line for a source and an
    // AHDSR envelope and through the table for the others: each one-target
    // still block writes base + value × depth, block after block.
    BExtModWithTargets<1> source;
    source.setSampleRate(48000.0f / 32.0f);
    source.setSource(BExtMod::kController, 7);
    source.value = 0.25f;
    source.changeCountdown = -1;
    BEnvelopeAHDSRWithTargets<1> envelope;
    envelope.setSampleRate(48000.0f / 32.0f);
    envelope.setParameters(0.0f, 0.0f, 0.0f, 0.0f, 0.625f, 100.0f);
    envelope.start(0);
    DepthSourceWith<1> other;
    other.level = 0.375f;
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    int32_t destination = 23;
    for (BContMod* mod : {static_cast<BContMod*>(&source), static_cast<BContMod*>(&envelope),
                          static_cast<BContMod*>(&other)}) {
        BContModTarget& target = *mod->target(0);
        target.destination = destination++;
        target.intensity = 1.0f;
        modtest::giveProgram(target, modtest::addScaledSignal);
        mod->slotIndex = voice.modulatorCopyCount;
        group->modulationOrder[voice.modulatorCopyCount] = int16_t(voice.modulatorCopyCount);
        addModulator(*mod, voice.modulatorCopyCount);
    }
    ASSERT_TRUE(source.isConstant() && envelope.isConstant());
    for (uint32_t serial : {kStamp, kStamp + 1, kStamp + 2}) {
        SCOPED_TRACE(serial);
        BThreadClock clock;
        clock.renderSerial = serial;
        pool->nextBuffer = 0;
        RunVoiceModulators(*engine, 0, voice, clock, 512, false);
        destination = 23;
        for (BContMod* mod : {static_cast<BContMod*>(&source), static_cast<BContMod*>(&envelope),
                              static_cast<BContMod*>(&other)}) {
            const float want = engine->destinationBaseValue(&voice, destination, 0) + mod->constantValue() * 1.0f;
            const BModOutputSlot* slot = findModBuffer(*pool, destination * 16, serial);
            ASSERT_NE(slot, nullptr) << destination;
            for (int32_t k = 0; k < 16; ++k)
                ASSERT_EQ(std::bit_cast<uint32_t>(slot->buffer[k]), std::bit_cast<uint32_t>(want))
                    << destination << " tick " << k;
            ++destination;
        }
    }
}

TEST_F(VoiceModInputsTest, SourcesWithoutAValueAreSkippedUntilTheyHaveOne)
{
    // A controller waiting for its first message and a release velocity
    // before its voice's release write nothing; a velocity always does.
    BExtModWithTargets<1> waiting;
    BExtModWithTargets<1> release;
    BExtModWithTargets<1> velocity;
    waiting.setSource(BExtMod::kController, 7);
    waiting.setModuleDefault(-1);
    release.setSource(BExtMod::kReleaseVelocity, 0);
    velocity.setSource(BExtMod::kVelocity, 0);
    int32_t destination = 23;
    std::fill(std::begin(group->modulationOrder), std::end(group->modulationOrder), int16_t(-1));
    for (BExtMod* source : {static_cast<BExtMod*>(&waiting), static_cast<BExtMod*>(&release),
                            static_cast<BExtMod*>(&velocity)}) {
        BContModTarget& target = *source->target(0);
        target.destination = destination++;
        target.intensity = 1.0f;
        modtest::giveProgram(target, modtest::addScaledSignal);
        group->modulationOrder[voice.modulatorCopyCount] = int16_t(voice.modulatorCopyCount);
        addModulator(*source, voice.modulatorCopyCount);
    }
    release.start(0);
    const auto run = [&](uint32_t serial) {
        BThreadClock clock;
        clock.renderSerial = serial;
        pool->nextBuffer = 0;
        RunVoiceModulators(*engine, 0, voice, clock, 128, false);
        return std::vector<bool>{findModBuffer(*pool, 23 * 16, serial) != nullptr,
                                 findModBuffer(*pool, 24 * 16, serial) != nullptr,
                                 findModBuffer(*pool, 25 * 16, serial) != nullptr};
    };
    EXPECT_EQ(run(kStamp), (std::vector<bool>{false, false, true}));
    waiting.writeAtTick(midiByteSourceValue(100), 3);
    EXPECT_EQ(run(kStamp + 1), (std::vector<bool>{true, false, true}));
    release.release(0);
    EXPECT_EQ(run(kStamp + 2), (std::vector<bool>{true, true, true}));
}

TEST_F(VoiceModInputsTest, PlayPositionMovesOnce)
{
    zone->sampleStartModRange = 100000;
    group->sourceMode.type = BParSrcMode::kSampler;
    BZEnvModWithTargets<1> sourceMode; // any object stands for the source mode
    voice.sourceModeCopy = &sourceMode;
    voice.stream.position.frame = 1000;
    voice.stream.position.fraction = 0.25f;
    modulate(160, 0, 0.5f);
    {
        zt::CountAllocations allocations;
        applyPlayPositionModulation(*engine, 0, voice, kStamp);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(voice.stream.position.frame, 51000);
    EXPECT_EQ(voice.stream.position.fraction, 0.25f);
    EXPECT_EQ(services.reseats, 1);
    applyPlayPositionModulation(*engine, 0, voice, kStamp);
    EXPECT_EQ(voice.stream.position.frame, 51000) << "a second block does not move it again";

    struct Case {
        float value;
        int32_t from, expected;
    };
    // Past the sample's end: its last frame; before its start: frame 0.
    const Case cases[] = {{0.99f, 150000, 199999}, {-1.0f, 1000, 0}};
    for (const Case& c : cases) {
        BVoice moved = voice;
        moved.playPositionApplied = 0;
        moved.stream.position.frame = c.from;
        modulate(160, 0, c.value, kStamp + 1);
        applyPlayPositionModulation(*engine, 0, moved, kStamp + 1);
        EXPECT_EQ(moved.stream.position.frame, c.expected) << c.value;
        EXPECT_EQ(moved.stream.position.fraction, 0.0f) << c.value;
    }

    // Without this render's buffer nothing moves, but the voice counts as
    // moved; a preview voice is never moved.
    BVoice unmodulated = voice;
    unmodulated.playPositionApplied = 0;
    unmodulated.stream.position.frame = 10;
    applyPlayPositionModulation(*engine, 0, unmodulated, kStamp + 5);
    EXPECT_EQ(unmodulated.stream.position.frame, 10);
    EXPECT_EQ(unmodulated.playPositionApplied, 1);
    BVoice preview = voice;
    preview.playPositionApplied = 0;
    preview.isAudition = 1;
    preview.stream.position.frame = 10;
    applyPlayPositionModulation(*engine, 0, preview, kStamp + 1);
    EXPECT_EQ(preview.stream.position.frame, 10);
}

TEST_F(VoiceModInputsTest, ZoneEnvelopeFollowsThePitchInStretchModes)
{
    const BZoneEnvPoint points[2] = {{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}};
    ASSERT_TRUE(zone->envelopes[5].setPoints(points, 2));
    zone->envelopes[5].extModIdx = 3;
    zone->zoneTune = 1.5f;
    group->tune = 2.0f;
    auto follower = std::make_unique<BZEnvModWithTargets<1>>();
    BZEnvModWithTargets<1> sourceMode;
    voice.sourceModeCopy = &sourceMode;
    voice.pitchFactor = 0.5f;
    voice.notePitchFactor = 1.25f;
    voice.stream.position.frame = 321;
    addModulator(*follower, BGroup::kInternalModulators + 3);
    const float pitchSpeed = 44100.0f / 48000.0f * 0.5f * 1.25f * 2.0f * 1.5f;

    struct Case {
        int32_t mode;
        bool fromVoice;
        float speed;
    };
    const Case cases[] = {
        {6, false, pitchSpeed}, {7, false, pitchSpeed}, {8, false, pitchSpeed},
        {1, false, 3.0f},       {1, true, pitchSpeed},
    };
    for (const Case& c : cases) {
        group->sourceMode.type = c.mode;
        engine->speedBufferInUse[0] = engine->speedBufferReady[0] = 0;
        voice.playPositionApplied = 0;
        ASSERT_TRUE(prepareZoneEnvelope(*engine, 0, voice, c.fromVoice, kStamp, 0, 256)) << c.mode;
        EXPECT_FLOAT_EQ(follower->rate, c.speed) << "mode " << c.mode << " from voice " << c.fromVoice;
        EXPECT_EQ(follower->envelope, &zone->envelopes[5]);
        EXPECT_EQ(follower->frames, 256);
        EXPECT_EQ(follower->position, 321);
        EXPECT_EQ(follower->speedBuffer, nullptr) << "no pitch or speed modulation in this render";
    }

    // The pitch modulation of this render becomes the speed buffer, one
    // factor 2^v per 32 frames, computed once per block and thread.
    group->sourceMode.type = 7;
    voice.reversed = 1;
    voice.startFrame = 100;
    voice.endFrame = 900;
    modulate(6, 0, 1.0f);
    engine->speedBufferInUse[0] = engine->speedBufferReady[0] = 0;
    {
        zt::CountAllocations allocations;
        ASSERT_TRUE(prepareZoneEnvelope(*engine, 0, voice, false, kStamp, 0, 256));
        EXPECT_EQ(allocations.count(), 0);
    }
    ASSERT_EQ(follower->speedBuffer, engine->speedBuffers[0]);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(follower->speedBuffer[i], 2.0f, 2e-3f) << i;
    EXPECT_EQ(follower->endFrame, 800) << "a reversed voice's envelope is offset by its range";
    EXPECT_EQ(engine->speedBufferReady[0], 1);

    // An envelope whose speed is not locked to the voice runs a frame per
    // frame, without the speed buffer.
    zone->envelopes[5].speedLock = false;
    engine->speedBufferInUse[0] = engine->speedBufferReady[0] = 0;
    ASSERT_TRUE(prepareZoneEnvelope(*engine, 0, voice, false, kStamp, 0, 256));
    EXPECT_EQ(follower->rate, 1.0f);
    EXPECT_EQ(follower->speedBuffer, nullptr);
    zone->envelopes[5].speedLock = true;

    // A slot without a zone envelope.
    auto lfo = std::make_unique<BLfoSineWithTargets<1>>();
    addModulator(*lfo, 2);
    EXPECT_FALSE(prepareZoneEnvelope(*engine, 0, voice, false, kStamp, 1, 256));
    zone->envelopes[5].extModIdx = 4;
    EXPECT_FALSE(prepareZoneEnvelope(*engine, 0, voice, false, kStamp, 0, 256)) << "no record for its slot";
}

} // namespace
