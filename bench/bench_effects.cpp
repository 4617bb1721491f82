// Stereo frames per second of the effects at 44.1 kHz in 512-frame blocks,
// run in place as a chain runs them: the output stage alone (constant gain,
// and a gain that keeps gliding), the limiter, the legacy compressor in
// each mode, the gainer (gliding), the inverter (flip and swap), the
// delay, chorus, flanger, phaser, reverb and rotator at their default
// settings, the polyphase resampler up and down by 2 and by 4 (frames
// of the base rate), and the DSP-core effects: the feedback compressor
// (plain and with a stereo side chain), the bus compressor, the console
// equaliser in both models and the transient designer; the amplifier
// models (mono sum on and off) and the cabinet; the tape saturator
// (normal and high quality), lo-fi, distortion, shaper (types 0 to 2),
// stereo modeller and the surround panner (two sources on 5.1 with speaker
// delays, Doppler and air absorption).
// Shared by the effect issues: each effect adds its own case here.
#include "bench_engine.h"
#include "engine/effects/amps/effect_acbox.h"
#include "engine/effects/amps/effect_hotsolo.h"
#include "engine/effects/amps/effect_jump.h"
#include "engine/effects/amps/effect_zaz51.h"
#include "engine/effects/cabinet.h"
#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_core_effects.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/effects/effect_spatial.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/serialisation/blocks/par_fx_surround.h"
#include "engine/render/render_context.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr float kRate = 44100.0f;

// Writes the scratch channels and ends with the output stage, as every
// effect does.
class StageOnly final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void process(BRenderContext& context, bool replace) noexcept override
    {
        for (int32_t c = 0; c < outputChannelCount; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                context.scratch[c][i] = inputs[c][i];
        writeOutput(context, frameCount, replace, false);
    }
};

// The block a chain hands an effect: two input channels of music-like
// sines, written into two output channels (in a chain they are the same
// buffers; kept apart here so that every block sees the same input).
struct Bench {
    Bench()
        : scratch(BRenderContext::kScratchChannels * BRenderContext::kScratchFrames, 0.0f)
        , left(kFrames)
        , right(kFrames)
        , outLeft(kFrames)
        , outRight(kFrames)
    {
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = scratch.data() + c * BRenderContext::kScratchFrames;
        for (int32_t i = 0; i < kFrames; ++i) {
            left[size_t(i)] = 0.8f * std::sin(0.031f * float(i));
            right[size_t(i)] = 0.6f * std::sin(0.017f * float(i));
        }
    }

    void block(BEffectBase& e) noexcept
    {
        e.setChannelCount(2);
        e.setInput(left.data(), 0);
        e.setInput(right.data(), 1);
        e.setOutput(outLeft.data(), 0);
        e.setOutput(outRight.data(), 1);
        e.setFrameCount(kFrames);
        e.setActive(true);
        e.process(context, true);
    }

    std::vector<float> scratch;
    std::vector<float> left, right, outLeft, outRight;
    BRenderContext context;
};

void countFrames(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["stereo frames/s"]
        = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void run(benchmark::State& state, BEffectBase& e, const std::function<void(BEffectBase&)>& eachBlock = {})
{
    Bench b;
    for (auto _ : state) {
        if (eachBlock)
            eachBlock(e);
        b.block(e);
        benchmark::DoNotOptimize(b.outLeft.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}

void BM_OutputStageConstant(benchmark::State& state)
{
    bench::sharedPools();
    StageOnly e;
    e.outputGain = e.outputGainNow = 0.7f;
    run(state, e);
}
BENCHMARK(BM_OutputStageConstant);

void BM_OutputStageRamped(benchmark::State& state)
{
    bench::sharedPools();
    StageOnly e;
    bool up = false;
    run(state, e, [&up](BEffectBase& s) {
        s.outputGainNow = up ? 0.1f : 1.0f; // far from the target every block
        s.outputGain = up ? 1.0f : 0.1f;
        up = !up;
    });
}
BENCHMARK(BM_OutputStageRamped);

void BM_Limiter(benchmark::State& state)
{
    bench::sharedPools();
    BEffectLimiter l;
    l.setSampleRate(kRate);
    l.setLimiterParameters(12.0f, 50.0f);
    run(state, l);
}
BENCHMARK(BM_Limiter);

void BM_Compressor(benchmark::State& state)
{
    bench::sharedPools();
    BEffectCompressor c;
    c.setSampleRate(kRate);
    c.setCompressorParameters(-24.0f, 0.25f, 10.0f, 100.0f, int32_t(state.range(0)), true);
    run(state, c);
}
BENCHMARK(BM_Compressor)->ArgName("mode")->DenseRange(0, 2);

void BM_GainerGliding(benchmark::State& state)
{
    bench::sharedPools();
    BEffectGainer g;
    g.setSampleRate(kRate);
    bool up = false;
    run(state, g, [&up](BEffectBase& e) {
        auto& gainer = static_cast<BEffectGainer&>(e);
        gainer.gainCurrent = up ? 0.2f : 0.8f;
        gainer.gainTarget = up ? 0.8f : 0.2f;
        up = !up;
    });
}
BENCHMARK(BM_GainerGliding);

void BM_Inverter(benchmark::State& state)
{
    bench::sharedPools();
    BEffectInverter i;
    i.switches.invert = 1;
    i.switches.swap = 1;
    run(state, i);
}
BENCHMARK(BM_Inverter);

// The delay-line effects at their parameter blocks' defaults, sized for
// two channels before the first block. The reverb changes its input in
// place, so every block starts from the same signal again; flush-to-zero is
// on, as in the engine's block render.
template <class T, class Set> void runTimeEffect(benchmark::State& state, Set set)
{
    bench::sharedPools();
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040u);
    T e;
    e.setSampleRate(kRate);
    e.setChannelCount(2);
    set(e);
    Bench b;
    const std::vector<float> left = b.left, right = b.right;
    for (auto _ : state) {
        std::copy(left.begin(), left.end(), b.left.begin());
        std::copy(right.begin(), right.end(), b.right.begin());
        b.block(e);
        benchmark::DoNotOptimize(b.outLeft.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
    _mm_setcsr(csr);
}

void BM_Delay(benchmark::State& state)
{
    runTimeEffect<BEffectDelay>(state, [](BEffectDelay& d) { d.setDelayParameters(500.0f, 0.2f, 0.4f, 0.2f); });
}
BENCHMARK(BM_Delay);

void BM_Chorus(benchmark::State& state)
{
    runTimeEffect<BEffectChorus>(
        state, [](BEffectChorus& c) { c.setChorusParameters(20.0f, 0.75f, 0.85f, 0.85f); });
}
BENCHMARK(BM_Chorus);

void BM_Flanger(benchmark::State& state)
{
    runTimeEffect<BEffectFlanger>(
        state, [](BEffectFlanger& f) { f.setFlangerParameters(1.5f, 0.5f, 0.5f, 0.25f, 0.5f); });
}
BENCHMARK(BM_Flanger);

void BM_Phaser(benchmark::State& state)
{
    runTimeEffect<BEffectPhaser>(state, [](BEffectPhaser& p) { p.setPhaserParameters(0.5f, 0.6f, 0.5f, 0.25f); });
}
BENCHMARK(BM_Phaser);

void BM_Reverb(benchmark::State& state)
{
    runTimeEffect<BEffectReverb>(
        state, [](BEffectReverb& r) { r.setReverbParameters(25.0f, 0.75f, 0.5f, 0.8f, 0.5f); });
}
BENCHMARK(BM_Reverb);

void BM_Rotator(benchmark::State& state)
{
    runTimeEffect<BEffectRotator>(
        state, [](BEffectRotator& r) { r.setRotatorParameters(1.0f, 0.5f, 0.3f, 0.2f, 0.3f, 1.0f); });
}
BENCHMARK(BM_Rotator);

// The amplifier circuits at four times the rate.
void BM_ACBox(benchmark::State& state)
{
    bench::sharedPools();
    auto a = std::make_unique<BEffectACBox>();
    a->setSampleRate(kRate);
    a->setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, state.range(0) != 0);
    run(state, *a);
}
BENCHMARK(BM_ACBox)->ArgName("mono")->DenseRange(0, 1);

void BM_Jump(benchmark::State& state)
{
    bench::sharedPools();
    auto a = std::make_unique<BEffectJump>();
    a->setSampleRate(kRate);
    a->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, state.range(0) != 0);
    run(state, *a);
}
BENCHMARK(BM_Jump)->ArgName("mono")->DenseRange(0, 1);

void BM_HotSolo(benchmark::State& state)
{
    bench::sharedPools();
    auto a = std::make_unique<BEffectHotSolo>();
    a->setSampleRate(kRate);
    a->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, state.range(0) != 0);
    run(state, *a);
}
BENCHMARK(BM_HotSolo)->ArgName("mono")->DenseRange(0, 1);

void BM_Zaz51(benchmark::State& state)
{
    bench::sharedPools();
    auto a = std::make_unique<BEffectZaz51>();
    a->setSampleRate(kRate);
    a->setControls(true, true, false, false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, state.range(0) != 0);
    run(state, *a);
}
BENCHMARK(BM_Zaz51)->ArgName("mono")->DenseRange(0, 1);

// The cabinet: 23 sections and the tone in four lanes, with the ambience.
void BM_Cabinet(benchmark::State& state)
{
    bench::sharedPools();
    auto c = std::make_unique<BEffectCabinet>();
    c->setSampleRate(kRate);
    c->setChannelCount(2);
    c->setControls(0.5f, 0.3f, 0.0f, 0.0f, 6);
    run(state, *c);
}
BENCHMARK(BM_Cabinet);

void BM_Twang(benchmark::State& state)
{
    bench::sharedPools();
    auto t = std::make_unique<BEffectTwang>();
    t->setSampleRate(kRate);
    t->setControls(0.75f, 0.3f, 0.5f, 0.4f, true, false);
    run(state, *t);
}
BENCHMARK(BM_Twang);

void BM_Overdrive(benchmark::State& state)
{
    bench::sharedPools();
    auto o = std::make_unique<BEffectZeduzuvi>();
    o->setSampleRate(kRate);
    o->setControls(0.37f, 0.79f, 0.5f, 0.5f, 0.0f);
    run(state, *o);
}
BENCHMARK(BM_Overdrive);

void BM_Resampler(benchmark::State& state)
{
    const int32_t factor = int32_t(state.range(0));
    const bool upward = state.range(1) != 0;
    QV::DSP::PolyphaseResampler r;
    r.configure(upward ? kRate : kRate * factor, upward ? factor : 1, upward ? 1 : factor, 2);
    const int32_t in = upward ? kFrames : kFrames * factor, out = upward ? kFrames * factor : kFrames;
    std::vector<float> a(size_t(in), 0.0f), b(size_t(in), 0.0f), x(size_t(out), 0.0f), y(size_t(out), 0.0f);
    for (int32_t i = 0; i < in; ++i) {
        a[size_t(i)] = std::sin(0.01f * float(i));
        b[size_t(i)] = std::cos(0.013f * float(i));
    }
    const float* ins[] = { a.data(), b.data() };
    float* outs[] = { x.data(), y.data() };
    for (auto _ : state) {
        r.run(ins, in, outs, out, 2, 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countFrames(state);
}
BENCHMARK(BM_Resampler)
    ->ArgNames({ "factor", "up" })
    ->Args({ 2, 1 })
    ->Args({ 2, 0 })
    ->Args({ 4, 1 })
    ->Args({ 4, 0 });

// A DSP-core effect set up as the engine does (rate, channels, active),
// driven hard enough that the compressors work.
template <class T, class Set> void runCoreEffect(benchmark::State& state, Set set)
{
    bench::sharedPools();
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040u);
    T e;
    e.setSampleRate(kRate);
    e.setChannelCount(2);
    e.prepareThreadBuffers(2, 1024);
    set(e);
    run(state, e, [](BEffectBase& fx) {
        // A side chain gathers a block's frames before every block.
        if (fx.hasSideChain() && fx.busBuffers.elementCount() > 0)
            fx.busBuffers.element(0)->framesWritten = kFrames;
    });
    _mm_setcsr(csr);
}

void BM_FBComp(benchmark::State& state)
{
    runCoreEffect<BEffectFBComp>(state, [](BEffectFBComp& e) { e.setParameter(0, 0.8f); });
}
BENCHMARK(BM_FBComp);

void BM_FBCompSideChain(benchmark::State& state)
{
    runCoreEffect<BEffectFBCompSC>(state, [](BEffectFBCompSC& e) {
        e.setParameter(0, 0.8f);
        e.setParameter(7, 1.0f);
        BMultiChannelProcessBuffer& side = *e.busBuffers.element(0);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kFrames; ++i)
                side.channel(c)[i] = 0.5f * std::sin(0.013f * float(i));
    });
}
BENCHMARK(BM_FBCompSideChain);

void BM_BusComp(benchmark::State& state)
{
    runCoreEffect<BEffectSSLGBusComp>(state, [](BEffectSSLGBusComp& e) {
        e.setParameter(0, 0.2f);
        e.setParameter(4, 0.6f);
    });
}
BENCHMARK(BM_BusComp);

void BM_GEq(benchmark::State& state)
{
    const bool modelB = state.range(0) != 0;
    runCoreEffect<BEffectSSLGEQ>(state, [modelB](BEffectSSLGEQ& e) {
        for (uint32_t k = 0; k < 16; ++k)
            e.setParameter(k, k == 2 || k == 11 ? 0.0f : 0.7f);
        e.core.setParameter(QV::DSP::CSL::G_EQ::kModelParameter, modelB ? 1.0f : 0.0f);
        e.reset();
    });
}
BENCHMARK(BM_GEq)->ArgName("modelB")->DenseRange(0, 1);

void BM_TransientDesigner(benchmark::State& state)
{
    runCoreEffect<BEffectTrans>(state, [](BEffectTrans& e) {
        e.setParameter(0, 0.8f);
        e.setParameter(1, 0.3f);
        e.setParameter(2, 0.5f);
    });
}
BENCHMARK(BM_TransientDesigner);

void BM_Tape(benchmark::State& state)
{
    const bool high = state.range(0) != 0;
    runTimeEffect<BEffectTape>(state, [high](BEffectTape& e) {
        e.setParameter(0, 0.5f);
        e.setParameter(3, high ? 1.0f : 0.0f);
    });
}
BENCHMARK(BM_Tape)->ArgName("highQuality")->DenseRange(0, 1);

void BM_LoFi(benchmark::State& state)
{
    runTimeEffect<BEffectLoFi>(state, [](BEffectLoFi& e) { e.setLoFiParameters(0.5f, 0.1f, 0.1f, 0.2f, false); });
}
BENCHMARK(BM_LoFi);

void BM_Distortion(benchmark::State& state)
{
    runTimeEffect<BEffectDist>(state, [](BEffectDist& e) { e.setDistortionParameters(0.7f, 0.3f, BEffectDist::kModeTube); });
}
BENCHMARK(BM_Distortion);

void BM_Shaper(benchmark::State& state)
{
    const int32_t type = int32_t(state.range(0));
    runTimeEffect<BEffectShaper>(state, [type](BEffectShaper& e) { e.setShaperParameters(0.6f, type); });
}
BENCHMARK(BM_Shaper)->ArgName("type")->DenseRange(0, 2);

void BM_StereoModeller(benchmark::State& state)
{
    runTimeEffect<BEffectStereo>(state, [](BEffectStereo& e) { e.setStereoParameters(0.6f, -0.3f, false); });
}
BENCHMARK(BM_StereoModeller);

// Two sources on "5.1 cinema" with speaker delays, Doppler and air
// absorption; all six speakers are rendered, the first two written out.
void BM_SurroundPanner(benchmark::State& state)
{
    runTimeEffect<BEffectSurroundPanner>(state, [](BEffectSurroundPanner& e) {
        BParFXSurroundPanner p;
        BSpeakerLayouts::instance().fill(p.speakers, 16);
        p.sources.count = 2;
        p.sources.points[0] = {0.2f, 0.3f, 0};
        p.sources.points[1] = {0.8f, 0.6f, 0};
        p.useSpeakerDelays = p.useDopplerEffect = p.useAirAbsorption = true;
        e.setPannerParameters(p);
        e.reset();
    });
}
BENCHMARK(BM_SurroundPanner);

} // namespace
