// What every delay-line and modulation effect (delay, chorus, flanger,
// phaser, reverb, rotator) must do: silence in gives exactly 0 out once its
// tail is over, and it stops sounding; loud noise at extreme settings, with
// flush-to-zero off, leaves no NaN, infinity or subnormal number in the
// outputs, lines or states; the audio instance allocates nothing in
// process, copyParameters, reset or its setters. And the user's path: the
// parameter blocks applied by the effect services (tempo-synced times and
// speeds included), and a delay in an instrument bus's chain, built by the
// effect synchronisation and rendered by the chain.
#include "effect_test_rig.h"

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/object_services.h"
#include "engine/render/tests/rack_pass_harness.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using TimeEffects = Effects;

// Every running value of the effect: lines, loop and filter states, LFOs.
std::vector<float> runningValues(const BEffectBase& e)
{
    // These two values come from the base class, so they are collected for any effect. A kind that
    // matches no branch below returns nothing else, so a new effect needs its own branch to have
    // its lines and states examined.
    std::vector<float> v = { e.outputGainNow, e.dryLevelNow };
    auto add = [&v](const auto& values) {
        for (float x : values)
            v.push_back(x);
    };
    // Reads the whole length of the line and not just the stretch between the read and write
    // positions, so old samples that the current delay time can't reach are examined too. The
    // bound is the count of channels that own memory, because the pointer range would otherwise
    // start from a channel without a buffer.
    auto addLine = [&v](const BMultiChannelDelayLine& line) {
        for (int32_t c = 0; c < line.channelsWithMemory(); ++c)
            v.insert(v.end(), line.channels[c], line.channels[c] + line.length);
    };
    auto addLfo = [&v](const BSineOscillator& o) { v.insert(v.end(), { o.x, o.y }); };
    if (const auto* d = dynamic_cast<const BEffectDelay*>(&e)) {
        addLine(d->line);
        add(d->loopStates);
    } else if (const auto* m = dynamic_cast<const BEffectMod*>(&e)) {
        addLine(m->line);
        for (const BSineOscillator& o : m->lfo)
            addLfo(o);
        // The chorus goes through the shared modulation branch for its line and LFOs and then adds
        // its voice states here. This has to stay nested: as a later else-if it would never be
        // reached for an object the outer cast already matched.
        if (const auto* c = dynamic_cast<const BEffectChorus*>(&e))
            for (const auto& states : c->voiceStates)
                add(states);
    } else if (const auto* p = dynamic_cast<const BEffectPhaser*>(&e)) {
        // Runs to the channel limit instead of the channels in use, so a value left in an unused
        // channel's stages is found as well.
        for (int32_t c = 0; c < BEffectBase::kMaxChannels; ++c) {
            add(p->stageInputs[c]);
            add(p->stageOutputs[c]);
        }
        addLfo(p->lfo[0]);
        addLfo(p->lfo[1]);
    } else if (const auto* r = dynamic_cast<const BEffectReverb*>(&e)) {
        for (const BMultiChannelDelayLine& line : r->allPassLines)
            addLine(line);
        for (const BMultiChannelDelayLine& line : r->combLines)
            addLine(line);
        addLine(r->preDelayLine);
        for (const auto& states : r->combStates)
            add(states);
        for (const auto& state : r->lowPass.channelState)
            add(state);
    } else if (const auto* t = dynamic_cast<const BEffectRotator*>(&e)) {
        add(t->hornLine);
        add(t->drumLine);
        for (const BEffectRotator::StateVariable* s : { &t->crossover, &t->hornBand, &t->drumBand })
            v.insert(v.end(), { s->low, s->band });
        add(t->laneBand);
        add(t->laneLow);
        for (const BEffectRotator::Lanes* l : { &t->modulation, &t->hornLevels, &t->hornDepths, &t->drumLevels,
                 &t->drumDepths })
            add(l->value);
        v.insert(v.end(), { t->hornSpeed, t->drumSpeed, t->hornPhase, t->drumPhase, t->wetCurrent });
    }
    return v;
}

// One named test case. It holds a factory instead of an object, so each test starts from a fresh
// effect without history, and the allocation test can make two equal ones from the same entry.
struct TimeEffect {
    std::string name;
    int32_t channels;
    std::function<std::unique_ptr<BEffectBase>()> make;
};

// The caller names T, and Set is deduced from the lambda. Both the rate and the setter are
// captured by value, so the factory stays valid after the function that built the list has
// returned.
template <class T, class Set>
std::function<std::unique_ptr<BEffectBase>()> maker(float rate, Set set)
{
    return [rate, set] {
        auto e = std::make_unique<T>();
        // The rate comes before the parameters because times in milliseconds become sample counts
        // through it: 10 ms is 441 samples at 44.1 kHz and 480 at 48 kHz.
        e->setSampleRate(rate);
        set(*e);
        return std::unique_ptr<BEffectBase>(std::move(e));
    };
}

// Extreme settings, loud enough to saturate every loop.
std::vector<TimeEffect> extremes()
{
    // The delay's arguments are time in milliseconds, damping, feedback and panning, in that
    // order; the labels follow another order. The reverb's begin with pre-delay, size and colour
    // and end with damping. Rows at 96 and 192 kHz stretch the sample counts: a pre-delay of 180
    // ms at 192 kHz is 34560 samples.
    return {
        { "delay 0 ms, Feedb 1, Damping 0, 16 channels", 16,
            maker<BEffectDelay>(44100.0f, [](BEffectDelay& d) { d.setDelayParameters(0.0f, 0.0f, 1.0f, 0.0f); }) },
        { "delay 5800 ms, Feedb 1, Damping 0, 16 channels", 16,
            maker<BEffectDelay>(44100.0f, [](BEffectDelay& d) { d.setDelayParameters(5800.0f, 0.0f, 1.0f, 1.0f); }) },
        { "delay 5 ms stereo, Feedb 1, Damping 1, Pan 0.5", 2,
            maker<BEffectDelay>(96000.0f, [](BEffectDelay& d) { d.setDelayParameters(5.0f, 1.0f, 1.0f, 0.5f); }) },
        { "chorus Depth 1, 8 Hz, 16 channels", 16, maker<BEffectChorus>(44100.0f,
            [](BEffectChorus& c) { c.setChorusParameters(20.0f, 1.0f, 8.0f, 1.0f); }) },
        { "flanger Colour 0, Feedb 1, Depth 1, 8 Hz", 16, maker<BEffectFlanger>(44100.0f,
            [](BEffectFlanger& f) { f.setFlangerParameters(0.0f, 1.0f, 8.0f, 1.0f, 1.0f); }) },
        { "flanger Colour 5, Feedb 1, Depth 1, 8 Hz", 16, maker<BEffectFlanger>(192000.0f,
            [](BEffectFlanger& f) { f.setFlangerParameters(5.0f, 1.0f, 8.0f, 0.3f, 1.0f); }) },
        { "phaser Feedb 1, Depth 1, 8 Hz, 16 channels", 16, maker<BEffectPhaser>(44100.0f,
            [](BEffectPhaser& p) { p.setPhaserParameters(1.0f, 8.0f, 1.0f, 1.0f); }) },
        { "reverb Size 1, Damping 0, Colour 1, Pre Dly 0, 16 channels", 16, maker<BEffectReverb>(44100.0f,
            [](BEffectReverb& r) { r.setReverbParameters(0.0f, 1.0f, 1.0f, 0.0f, 0.0f); }) },
        { "reverb Size 1, Damping 0, Pre Dly 180, 192 kHz", 16, maker<BEffectReverb>(192000.0f,
            [](BEffectReverb& r) { r.setReverbParameters(180.0f, 1.0f, 0.0f, 1.0f, 0.0f); }) },
        { "rotator fast, Accel 1, Distance 0, 16 channels", 16, maker<BEffectRotator>(44100.0f,
            [](BEffectRotator& r) { r.setRotatorParameters(1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f); }) },
    };
}

// Ordinary settings whose tails end within seconds.
std::vector<TimeEffect> ordinary()
{
    // With feedback 0.5 the delay's loop gain is 0.98 * 0.5 = 0.49, so twenty passes of 10 ms
    // bring an echo below a millionth of its level in about 0.2 s. Keep new entries decaying like
    // this, since the test that uses them waits for the tail to end.
    return {
        { "delay", 2,
            maker<BEffectDelay>(44100.0f, [](BEffectDelay& d) { d.setDelayParameters(10.0f, 0.2f, 0.5f, 0.2f); }) },
        { "delay, 3 channels", 3,
            maker<BEffectDelay>(44100.0f, [](BEffectDelay& d) { d.setDelayParameters(10.0f, 0.2f, 0.5f, 0.2f); }) },
        { "chorus", 2, maker<BEffectChorus>(44100.0f,
            [](BEffectChorus& c) { c.setChorusParameters(20.0f, 0.75f, 0.85f, 0.85f); }) },
        { "flanger", 2, maker<BEffectFlanger>(44100.0f,
            [](BEffectFlanger& f) { f.setFlangerParameters(1.5f, 0.5f, 0.5f, 0.25f, 0.5f); }) },
        { "phaser", 2, maker<BEffectPhaser>(44100.0f,
            [](BEffectPhaser& p) { p.setPhaserParameters(0.5f, 0.6f, 0.5f, 0.25f); }) },
        { "reverb", 2, maker<BEffectReverb>(44100.0f,
            [](BEffectReverb& r) { r.setReverbParameters(25.0f, 0.3f, 0.5f, 0.8f, 0.5f); }) },
        { "rotator", 2, maker<BEffectRotator>(44100.0f,
            [](BEffectRotator& r) { r.setRotatorParameters(1.0f, 0.5f, 0.3f, 0.2f, 0.3f, 1.0f); }) },
    };
}

TEST_F(TimeEffects, SilenceAfterTheTailIsExactlyZeroAndNothingSounds)
{
    for (const TimeEffect& subject : ordinary()) {
        SCOPED_TRACE(subject.name);
        Rig rig;
        std::unique_ptr<BEffectBase> e = subject.make();
        Signal loud = noise(subject.channels, 8192, 0.9f);
        runInPlace(*e, rig, loud, 512);
        int32_t blocks = 0;
        // The limit of 2000 blocks is 1024000 samples, about 23 s at 44.1 kHz. It turns an effect
        // that never stops into a failed expectation below instead of an endless loop.
        for (; e->isSounding() && blocks < 2000; ++blocks) {
            Signal quiet = constant(subject.channels, 512, 0.0f);
            runInPlace(*e, rig, quiet, 512, false);
        }
        EXPECT_FALSE(e->isSounding()) << "still sounding after " << blocks << " blocks";
        // The rotator rings for its short lines after its input stopped.
        Signal after = constant(subject.channels, 4410, 0.0f);
        // These 4410 samples, 100 ms at 44.1 kHz, are rendered and thrown away. The exact
        // comparison applies to the 2048 samples rendered after them.
        runInPlace(*e, rig, after, 512, false);
        Signal silence = constant(subject.channels, 2048, 0.0f);
        runInPlace(*e, rig, silence, 512, false);
        // An exact comparison, so a residue of any size fails, though a negative zero counts as
        // equal to 0. The assertion leaves the test at the first wrong sample, which also skips
        // the effects later in the list.
        for (const auto& channel : silence)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
        // Rendering more silence must not wake the effect again.
        EXPECT_FALSE(e->isSounding());
    }
}

TEST_F(TimeEffects, LoudNoiseAtExtremeSettingsLeavesNoAbnormalNumbers)
{
    // Has to live through both the rendering and the counting. With flush-to-zero on, the
    // processor would replace subnormal results by 0 and the count would be 0 whatever the effects
    // computed.
    DenormalsOn denormals;
    // Uneven sizes, one of them a single frame, that add up to 1024. They move the block edges
    // around relative to the lines and LFOs, which a constant size would not do.
    const int32_t blocks[] = { 512, 333, 1, 178 };
    for (const TimeEffect& subject : extremes()) {
        SCOPED_TRACE(subject.name);
        Rig rig;
        std::unique_ptr<BEffectBase> e = subject.make();
        Signal loud = noise(subject.channels, 22050, 10.0f, 11);
        runInPlace(*e, rig, loud, blocks);
        EXPECT_EQ(countAbnormal(loud), 0);
        int32_t abnormal = 0;
        // Subnormal numbers appear while a value decays, not while it is loud, so the noise is
        // followed by 40 * 1024 = 40960 silent samples. The counts are summed and checked once,
        // together with the states.
        for (int32_t block = 0; block < 40; ++block) {
            Signal after = constant(subject.channels, 1024, 0.0f);
            runInPlace(*e, rig, after, 1024, false);
            abnormal += countAbnormal(after);
        }
        // The output can't show everything: a delay of 5800 ms asks for 255780 samples, while this
        // test renders 22050 + 40960 = 63010. What lies further back in a line is seen by reading
        // the line itself.
        const std::vector<float> values = runningValues(*e);
        EXPECT_EQ(abnormal + countAbnormal(values.data(), values.size()), 0);
    }
}

TEST_F(TimeEffects, TheAudioInstanceAllocatesNothingOnceSized)
{
    for (const TimeEffect& subject : extremes()) {
        SCOPED_TRACE(subject.name);
        Rig rig;
        std::unique_ptr<BEffectBase> e = subject.make();
        std::unique_ptr<BEffectBase> twin = subject.make();
        // Sizing for the full channel count may allocate, so it happens before the counter exists.
        // The same goes for the twin and the signal, whose vectors would be counted too.
        e->setChannelCount(subject.channels);
        Signal s = noise(subject.channels, 4096, 0.5f);
        zt::CountAllocations allocations;
        runInPlace(*e, rig, s, 512);
        e->copyParameters(*twin);
        // The setters run on an object that has already rendered, and with other values than it
        // was built with. A delay going from 0 or 5 ms to 300 ms would show up here if it enlarged
        // its line on demand.
        if (auto* d = dynamic_cast<BEffectDelay*>(e.get()))
            d->setDelayParameters(300.0f, 0.5f, 0.5f, 0.5f);
        if (auto* c = dynamic_cast<BEffectChorus*>(e.get()))
            c->setChorusParameters(20.0f, 0.5f, 2.0f, 0.5f);
        if (auto* f = dynamic_cast<BEffectFlanger*>(e.get()))
            f->setFlangerParameters(2.0f, 0.5f, 2.0f, 0.5f, 0.5f);
        if (auto* p = dynamic_cast<BEffectPhaser*>(e.get()))
            p->setPhaserParameters(0.5f, 2.0f, 0.5f, 0.5f);
        if (auto* r = dynamic_cast<BEffectReverb*>(e.get()))
            r->setReverbParameters(50.0f, 0.5f, 0.5f, 0.5f, 0.5f);
        if (auto* t = dynamic_cast<BEffectRotator*>(e.get()))
            t->setRotatorParameters(0.0f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f);
        runInPlace(*e, rig, s, 512, false);
        e->reset();
        // Going down to one channel and back up has to reuse the memory. An effect that released
        // lines on the way down and fetched them again on the way up would raise the count.
        e->setChannelCount(1);
        runInPlace(*e, rig, s, 512);
        e->setChannelCount(subject.channels);
        EXPECT_EQ(allocations.count(), 0);
    }
}

TEST_F(TimeEffects, TheServicesApplyEachKindsBlockWithItsTempo)
{
    BParFX block;
    // One block serves all the effects, and the type chosen here decides which of its sections
    // counts. Fields set for an earlier effect stay set, and sections the test doesn't touch keep
    // their defaults.
    auto apply = [&block](BEffectBase& e, int32_t type, float tempo) {
        e.setSampleRate(44100.0f);
        block.type = type;
        defaultEffectServices().applyBlock(e, block, tempo);
    };

    BEffectDelay delay;
    block.delay.time = 1.0f; // one note unit of one beat
    block.delay.noteValueTime.synced = true;
    apply(delay, BParFX::kDelay, 120.0f);
    // The positions wrap around in the line, so the plain difference can be negative. Masking
    // brings it back to the true distance, which works because the mask is one less than a power
    // of two. One beat at 120 BPM is 60 / 120 = 0.5 s, or 22050 samples.
    EXPECT_EQ((delay.line.writeIndex - delay.line.readIndex) & BEffectDelay::kLineMask, 22050) << "500 ms";
    // Nothing but the tempo changes, and half the tempo doubles the delay to 1 s. A time converted
    // once and then kept would fail here.
    apply(delay, BParFX::kDelay, 60.0f);
    EXPECT_EQ((delay.line.writeIndex - delay.line.readIndex) & BEffectDelay::kLineMask, 44100);
    block.delay.noteValueTime.synced = false;
    block.delay.time = 250.0f;
    block.delay.feedback = 0.5f;
    apply(delay, BParFX::kDelay, 60.0f);
    EXPECT_EQ((delay.line.writeIndex - delay.line.readIndex) & BEffectDelay::kLineMask, 11025) << "free: ms";
    // The factor 0.98 keeps the loop below unity: even a feedback parameter of 1 leaves echoes
    // that decay.
    EXPECT_EQ(delay.feedbackGain, 0.98f * 0.5f);

    BEffectChorus chorus;
    block.chorus.speed = 1.0f;
    block.chorus.noteValueSpeed.synced = true;
    apply(chorus, BParFX::kChorus, 120.0f);
    EXPECT_EQ(chorus.lfo[3].f, 2.0f) << "one beat at 120 BPM is 2 Hz";
    // 882 samples are 20 ms at 44.1 kHz. The test sets no chorus delay, so this is the block's
    // default.
    EXPECT_EQ(chorus.lineDelay, 882);

    BEffectFlanger flanger;
    block.flanger.color = 2.0f;
    block.flanger.speed = 3.0f;
    apply(flanger, BParFX::kFlanger, 120.0f);
    // A colour of 2 means 2 ms: 88.2 samples, held as the whole number 88. The speed isn't
    // switched to synced, so 3 stays 3 Hz in spite of the tempo passed in.
    EXPECT_EQ(flanger.lineDelay, 88);
    EXPECT_EQ(flanger.lfo[1].f, 3.0f);

    BEffectPhaser phaser;
    block.phaser.speed = 4.0f;
    block.phaser.noteValueSpeed.synced = true;
    apply(phaser, BParFX::kPhaser, 240.0f);
    // A synced speed counts beats per cycle, so a larger number is slower: 240 BPM is 4 beats a
    // second, and 4 beats per cycle give 1 Hz.
    EXPECT_EQ(phaser.lfo[0].f, 1.0f) << "four beats at 240 BPM: 1 Hz";
    EXPECT_EQ(phaser.feedback, 0.85f * block.phaser.feedback);

    BEffectRotator rotator;
    block.rotator.speed = 1.0f;
    block.rotator.mix = 0.25f;
    apply(rotator, BParFX::kRotator, 120.0f);
    EXPECT_EQ(rotator.fast, 1);
    EXPECT_EQ(rotator.wetTarget, 0.25f);
    EXPECT_FALSE(rotator.isSendCapable());

    // The list type is spelled out because the four pointers have different types, from which a
    // braced list can't deduce a common one. The rotator is left out, having just been shown not
    // to be send-capable.
    for (BEffectBase* e : std::initializer_list<BEffectBase*>{ &delay, &chorus, &flanger, &phaser }) {
        EXPECT_TRUE(e->isSendCapable());
        EXPECT_EQ(e->parametersChanged, 1);
    }
}

TEST_F(TimeEffects, ABusChainBuiltFromItsBlockEchoes)
{
    racktest::RackHarness h(1);
    BProgram& program = h.addInstrument(0);
    BInsertBus& bus = program.buses[0];
    BParFX* delay = bus.effectBlocks.resetSlot(0);
    delay->type = BParFX::kDelay;
    // The block has to be filled before the sync call below, which creates the effect object from
    // it. With the dry level at 0 the output holds the echoes without the impulse itself.
    delay->delay.time = 10.0f;
    delay->delay.feedback = 0.5f;
    delay->delay.damping = 0.0f;
    delay->delay.panning = 0.0f;
    delay->outLevelDry = 0.0f;
    bus.syncEffectObjects(false, false, true, -1, false);
    auto* rendered = dynamic_cast<BEffectDelay*>(bus.effectObject(0));
    ASSERT_NE(rendered, nullptr);
    EXPECT_TRUE(rendered->line.hasMemory());
    EXPECT_EQ((rendered->line.writeIndex - rendered->line.readIndex) & BEffectDelay::kLineMask, 480)
        << "the rendered object took its twin's delay at 48 kHz";

    h.renderer->beginBlock(h.facts);
    std::vector<float> out;
    for (int32_t block = 0; block < 8; ++block) {
        // The chain renders in place, so the buffer holds the previous output after each run.
        // Feeding zeros first keeps that from going round again; the impulse of the first block
        // must be written after this, or it would be wiped.
        racktest::RackHarness::feedConstant(bus, 0, 0.0f);
        // The chain's first stage hears signal while voices play.
        bus.voiceCount = block == 0 ? 1 : 0;
        if (block == 0)
            bus.buffers.element(0)->channel(0)[0] = 1.0f;
        bus.runBlock(h.renderer->run(0), racktest::kFrames, nullptr);
        const float* left = bus.buffers.element(0)->channel(0);
        out.insert(out.end(), left, left + racktest::kFrames);
    }
    // A pass takes one sample more than the distance of 480 in the line, so the echoes of the
    // impulse at 0 land at 481 and 2 * 481 = 962. Each pass multiplies by 0.98 * 0.5 = 0.49.
    EXPECT_FLOAT_EQ(out[481], 0.49f);
    EXPECT_FLOAT_EQ(out[962], 0.49f * 0.49f);
    // The sample just before the echo may be tiny but need not be exactly 0, hence a bound instead
    // of an equality. It pins the echo to 481 and rules out one spread over neighbouring samples.
    EXPECT_LT(std::fabs(out[480]), 1e-20f);
}

} // namespace
