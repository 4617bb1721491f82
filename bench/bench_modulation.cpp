// The modulators' hot paths: the output into targets for a voice of 16
// modulators with 4 targets each (the per-tick path with moving values, and
// the constant path), AHDSR ticks, the ticks of each LFO shape and of the
// step modulator, the envelope follower's analysed frames, the zone
// envelope's frames (straight, curved, with a speed buffer), glide ticks
// and 128-point shaping-curve tables with and without the cache; the LFOs
// at a zero depth with every value generated and with only the last one.
//
// The target programs have the additive form $out := $in + $signal ×
// $intensity, or the level form of the volume targets.

#include "engine/memory/pool_mem.h"
#include "engine/model/zone_level_env.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/serialisation/blocks/mod_shaping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

class AdditiveTarget : public ModProgramCompiler {
public:
    void compile(ModProgram& p, std::string_view) override
    {
        p.setBlock(p.makeAssign(ModProgram::kOut,
                                p.makeBinary(p.makeRegisterRead(ModProgram::kIn),
                                             p.makeBinary(p.makeRegisterRead(ModProgram::kSignal),
                                                          p.makeRegisterRead(ModProgram::kIntensity), '*'),
                                             '+')),
                   'm');
    }
};

// The level form of the volume and velocity targets:
// $out := $in * (1 - (1 - fcinv_flip($signal)) * $intensity).
class LevelTarget : public ModProgramCompiler {
public:
    void compile(ModProgram& p, std::string_view) override
    {
        ModPExpression* flipped = p.makeUnary(p.makeRegisterRead(ModProgram::kSignal), 'f');
        ModPExpression* scaled = p.makeBinary(p.makeBinary(p.makeConstant(1.0f), flipped, '-'),
                                              p.makeRegisterRead(ModProgram::kIntensity), '*');
        p.setBlock(p.makeAssign(ModProgram::kOut, p.makeBinary(p.makeRegisterRead(ModProgram::kIn),
                                                                p.makeBinary(p.makeConstant(1.0f), scaled, '-'),
                                                                '*')),
                   'm');
    }
};

class FixedBase : public BModBaseValues {
public:
    float destinationBaseValue(const BVoice*, int32_t destination, int32_t) noexcept override
    {
        return static_cast<float>(destination) * 0.01f;
    }
};

// `zeroDepth`: every target's intensity comes from an input standing at 0
// (a depth control at its minimum); `flatSignal`: the signal buffer holds one
// value on every tick without being marked constant.
// `generated`: each LFO generates its block first, as the voice render
// runs it: the full values, or (`deferred`) only the last one where every
// target scales it by a zero depth.
void renderVoices(benchmark::State& state, bool constant, bool zeroDepth = false, bool flatSignal = false,
                  bool generated = false, bool deferred = false, bool levelForm = false)
{
    auto pool = std::make_unique<BModBufferManager>();
    std::vector<float> storage(kControlBufferCount * kControlBufferFrames);
    for (int32_t b = 0; b < kControlBufferCount; ++b)
        pool->controlBuffers[b] = storage.data() + b * kControlBufferFrames;
    AdditiveTarget additive;
    LevelTarget level;
    ModProgramCompiler& compiler = levelForm ? static_cast<ModProgramCompiler&>(level) : additive;
    std::vector<std::unique_ptr<BLfoSineWithTargets<4>>> mods;
    for (int32_t m = 0; m < 16; ++m) {
        auto mod = std::make_unique<BLfoSineWithTargets<4>>();
        if (generated) {
            mod->setSampleRate(1378.125f);
            mod->setSpeed(5.0f + float(m));
        }
        for (int32_t t = 0; t < 4; ++t) {
            auto program = std::make_unique<BContModProgram>();
            program->program.setCompiler(&compiler);
            program->program.compile("m");
            program->program.setFlags(ModProgram::kPrimedFlag);
            mod->targets[t].destination = 23 + (m * 4 + t) % 24; // shared destinations: accumulation
            mod->targets[t].subIndex = static_cast<int8_t>(t);
            mod->targets[t].intensity = 0.5f;
            mod->targets[t].adoptProgram(std::move(program));
        }
        mods.push_back(std::move(mod));
    }
    float signal[32];
    for (int k = 0; k < 32; ++k)
        signal[k] = flatSignal ? 0.375f : static_cast<float>(k) / 32.0f;
    FixedBase base;
    BModRenderArgs args;
    args.engine = &base;
    args.pool = pool.get();
    args.count = 32;
    args.signal = signal;
    args.signalIsConstant = constant;
    uint32_t stamp = 1;
    for (auto _ : state) {
        stamp = nextModStamp(stamp);
        args.stamp = stamp;
        pool->nextBuffer = 0;
        for (int32_t m = 0; m < 16; ++m) {
            if (zeroDepth) {
                for (int32_t t = 0; t < 4; ++t)
                    if (BModOutputSlot* depth = claimModBuffer(*pool, (kModFirstIntensityKey + t) * 16 + m, stamp, true))
                        std::fill_n(depth->buffer, 32, 0.0f);
            }
            args.slotIndex = zeroDepth ? m : 0;
            args.deferredSignal = nullptr;
            args.deferredValues = nullptr;
            if (generated) {
                if (deferred && modTargetsMayIgnoreSignal(*mods[m], *pool, stamp, args.slotIndex, 32)
                    && mods[m]->generateDeferred(signal, 32)) {
                    args.deferredSignal = mods[m].get();
                    args.deferredValues = signal;
                } else {
                    mods[m]->generate(signal, 32);
                }
            }
            mods[m]->render(args);
        }
        benchmark::DoNotOptimize(storage.data());
    }
    state.counters["voices/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderTargetsPerTick(benchmark::State& state) { renderVoices(state, false); }
void BM_RenderTargetsConstant(benchmark::State& state) { renderVoices(state, true); }
void BM_RenderTargetsZeroDepth(benchmark::State& state) { renderVoices(state, false, true); }
void BM_RenderTargetsFlatSignal(benchmark::State& state) { renderVoices(state, false, false, true); }
// The level form with a moving signal (a volume envelope in its attack,
// decay or release) and with a signal that stands (a velocity).
void BM_RenderTargetsLevelMoving(benchmark::State& state) { renderVoices(state, false, false, false, false, false, true); }
void BM_RenderTargetsLevelStanding(benchmark::State& state) { renderVoices(state, false, false, true, false, false, true); }
BENCHMARK(BM_RenderTargetsPerTick);
BENCHMARK(BM_RenderTargetsConstant);
BENCHMARK(BM_RenderTargetsZeroDepth);
BENCHMARK(BM_RenderTargetsFlatSignal);
BENCHMARK(BM_RenderTargetsLevelMoving);
BENCHMARK(BM_RenderTargetsLevelStanding);
void BM_LfoZeroDepthGenerateAll(benchmark::State& state) { renderVoices(state, false, true, false, true, false); }
void BM_LfoZeroDepthDeferred(benchmark::State& state) { renderVoices(state, false, true, false, true, true); }
BENCHMARK(BM_LfoZeroDepthGenerateAll);
BENCHMARK(BM_LfoZeroDepthDeferred);

// Envelope ticks, a 32-tick block at a time: `restart` runs every 100 blocks
// (about 2.3 s) and `release` at block 60.
template <class Env, class Restart, class Release>
void envelopeTicks(benchmark::State& state, Env& env, Restart restart, Release release)
{
    float out[32];
    int64_t ticks = 0;
    int32_t blocks = 0;
    restart();
    for (auto _ : state) {
        if (++blocks == 60) {
            release();
        } else if (blocks == 100) {
            restart();
            blocks = 0;
        }
        env.generate(out, 32);
        benchmark::DoNotOptimize(out);
        ticks += 32;
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}

void BM_AhdsrTicks(benchmark::State& state)
{
    // A note of about 1.4 s: attack, hold, decay, sustain, release.
    BEnvelopeAHDSRWithTargets<1> env;
    env.setSampleRate(1378.125f);
    env.setParameters(-0.3f, 200.0f, 50.0f, 400.0f, 0.5f, 300.0f);
    envelopeTicks(state, env, [&] { env.start(0); }, [&] { env.release(7); });
}
BENCHMARK(BM_AhdsrTicks);

void BM_DbdEnvelopeTicks(benchmark::State& state)
{
    BEnvelopeDBDWithTargets<1> env;
    env.setSampleRate(1378.125f);
    env.setParameters(600.0f, -0.4f, 900.0f);
    envelopeTicks(state, env, [&] { env.start(0); }, [&] { env.release(0); });
}
BENCHMARK(BM_DbdEnvelopeTicks);

void BM_FlexEnvelopeTicks(benchmark::State& state)
{
    // Eight curved stages, a two-stage loop until the release at block 60.
    BEnvelopeOstrelWithTargets<1> env;
    env.setSampleRate(1378.125f);
    const float levels[8] = { 1.0f, 0.6f, 0.8f, 0.5f, 0.7f, 0.3f, 0.1f, 0.0f };
    for (int32_t i = 0; i < 8; ++i)
        env.setStage(i, levels[i], 40.0f + 30.0f * float(i), 0.2f + 0.08f * float(i), 7);
    env.lastStage = 7;
    env.loopStartStage = 2;
    env.sustainStage = 4;
    envelopeTicks(state, env, [&] { env.start(0); }, [&] { env.release(0); });
}
BENCHMARK(BM_FlexEnvelopeTicks);

// One LFO of each shape at 5 Hz with a speed input bound (the per-tick
// frequency mapping included), in 32-tick blocks.
template <class Lfo> void BM_LfoTicks(benchmark::State& state)
{
    Lfo lfo;
    lfo.setSampleRate(1378.125f);
    lfo.setSpeed(5.0f);
    lfo.start(0);
    std::vector<float> speed(32);
    for (size_t i = 0; i < speed.size(); ++i)
        speed[i] = 0.5f + 0.01f * static_cast<float>(i);
    lfo.speedInput = speed.data();
    float out[32];
    int64_t ticks = 0;
    for (auto _ : state) {
        lfo.generate(out, 32);
        benchmark::DoNotOptimize(out);
        ticks += 32;
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LfoTicks<BLfoSineWithTargets<1>>);
BENCHMARK(BM_LfoTicks<BLfoTriangleWithTargets<1>>);
BENCHMARK(BM_LfoTicks<BLfoSawToothWithTargets<1>>);
BENCHMARK(BM_LfoTicks<BLfoRectangleWithTargets<1>>);
BENCHMARK(BM_LfoTicks<BLfoChaoticWithTargets<1>>);
BENCHMARK(BM_LfoTicks<BLfoMultiWithTargets<1>>);

// The step modulator at 8 Hz over 16 steps, with four step inputs bound.
void BM_StepModulatorTicks(benchmark::State& state)
{
    BArp32StepWithTargets<1> step;
    step.setSampleRate(1378.125f);
    step.setStepCount(16);
    step.setSpeed(8.0f);
    const std::vector<float> input(32, 0.3f);
    for (int32_t k = 0; k < 4; ++k)
        step.stepInputs[k * 4] = input.data();
    step.stepInputsPresent = true;
    float out[32];
    int64_t ticks = 0;
    for (auto _ : state) {
        step.generate(out, 32);
        benchmark::DoNotOptimize(out);
        ticks += 32;
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepModulatorTicks);

// The follower's analysis of 1,024-frame blocks of a decaying tone burst.
void BM_FollowerFrames(benchmark::State& state)
{
    BEnvFollowAWithTargets<1> follower;
    follower.setSampleRate(1378.125f);
    follower.setParameters(25.0f, 750.0f, 0.0f, -12.0f);
    follower.start(0);
    std::vector<float> in(1024);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>((i % 64) < 32 ? 1.0 : -1.0) * (1.0f - static_cast<float>(i) / 1024.0f);
    float out[32];
    int64_t frames = 0;
    for (auto _ : state) {
        follower.feedAudio(in.data(), 1024);
        follower.generate(out, 32);
        benchmark::DoNotOptimize(out);
        frames += 1024;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FollowerFrames);

// A zone envelope of 64 points 4,096 frames apart, in blocks of 256 frames
// at a pitch ratio of 1.3; `curve` bends every segment, `speed` adds a
// speed buffer.
void zoneEnvelopeFrames(benchmark::State& state, float curve, bool speed)
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = uint64_t(8) << 30;
    createGlobalPools(facts);
    {
        std::vector<BZoneEnvPoint> points(64);
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {int32_t(i) * 4096, (i % 2) ? 1.0f : -0.5f, curve};
        BZoneLevelEnv record;
        record.setPoints(points.data(), int32_t(points.size()));
        record.loopActive = true;
        record.loopStart = 0;
        record.loopLength = 63 * 4096;
        BZEnvModWithTargets<1> source;
        source.envelope = &record;
        source.frames = 256;
        source.rate = 1.3f;
        const std::vector<float> factors(8, 1.1f);
        if (speed)
            source.speedBuffer = factors.data();
        source.start(0);
        float out[8];
        int64_t frames = 0;
        for (auto _ : state) {
            source.generate(out, 8);
            benchmark::DoNotOptimize(out);
            frames += 256;
        }
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    }
    destroyGlobalPools();
}
void BM_ZoneEnvelopeStraight(benchmark::State& state) { zoneEnvelopeFrames(state, 0.0f, false); }
void BM_ZoneEnvelopeCurved(benchmark::State& state) { zoneEnvelopeFrames(state, 0.4f, false); }
void BM_ZoneEnvelopeSpeedBuffer(benchmark::State& state) { zoneEnvelopeFrames(state, 0.4f, true); }
BENCHMARK(BM_ZoneEnvelopeStraight);
BENCHMARK(BM_ZoneEnvelopeCurved);
BENCHMARK(BM_ZoneEnvelopeSpeedBuffer);

// A glide per semitone over an octave, restarted when it ends.
void BM_GlideTicks(benchmark::State& state)
{
    BGlideWithTargets<1> glide;
    glide.setSampleRate(1378.125f);
    glide.setParameters(false, 100.0f);
    glide.setNoteInterval(12.0f);
    float out[32];
    int64_t ticks = 0;
    for (auto _ : state) {
        if (glide.hasEnded())
            glide.setNoteInterval(12.0f);
        glide.generate(out, 32);
        benchmark::DoNotOptimize(out);
        ticks += 32;
    }
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlideTicks);

// A table of 128 values of a curve of eight bent segments, as the target
// programs' generator samples it.
void curveTables(benchmark::State& state, bool cached)
{
    BModCurve curve;
    curve.reset();
    curve.count = 9;
    for (int32_t i = 0; i < 9; ++i)
        curve.points[i] = {float(i) / 8.0f, (i % 2) ? 1.0f : 0.0f, (i % 3) ? 0.3f : -0.3f};
    float table[128];
    int64_t tables = 0;
    for (auto _ : state) {
        float cache[2] = {-1000.0f, 1.0f};
        for (int32_t i = 0; i < 128; ++i)
            table[i] = evaluateCurvedSegmentCurve(curve, float(i) / 127.0f, cached ? cache : nullptr);
        benchmark::DoNotOptimize(table);
        ++tables;
    }
    state.counters["tables/s"] = benchmark::Counter(static_cast<double>(tables), benchmark::Counter::kIsRate);
}
void BM_CurveTableCached(benchmark::State& state) { curveTables(state, true); }
void BM_CurveTableUncached(benchmark::State& state) { curveTables(state, false); }
BENCHMARK(BM_CurveTableCached);
BENCHMARK(BM_CurveTableUncached);

} // namespace
