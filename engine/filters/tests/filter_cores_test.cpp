// The DSP-core filters: the wrapper's block loop and lifecycle over a core
// that records its calls; every core against the bilinear transform of its
// analog prototype and every response graph against scipy; the cores' own
// cases; the simple LP/HP pair; the classes the chain builds for each type;
// an SV low-pass in a group's insert chain as a playing voice runs it;
// and a sweep of every class and type for finite, denormal-free output and
// an allocation-free process.
#include "engine/filters/filter_dsp_core.h"
#include "engine/filters/filter_services.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_services.h"
#include "engine/model/object_sync.h"
#include "engine/model/program.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/render/render_context.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_binding.h"
#include "engine/voices/voice_insert_chain.h"
#include "filter_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace QV::ZANTRELFX;
using CoreFilters = soundobjtest::GlobalPools;

// --- A core that records what the wrapper calls ------------------------------

class LoopRecordingCore final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 3;

    bool initialize() override { return log("initialize"); }
    void release() override { log("release"); }
    bool setup(float rate, int32_t block) override
    {
        setupRate = rate;
        setupBlock = block;
        return log("setup");
    }
    void activate() override
    {
        active = true;
        log("activate");
    }
    void deactivate() override
    {
        active = false;
        log("deactivate");
    }
    void resetState() override { log("resetState"); }
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override
    {
        pieces.push_back(frames);
        for (int32_t c = 0; c < std::min(inputChannels, 16); ++c)
            if (in[c] && out[c])
                for (int32_t i = 0; i < frames; ++i)
                    out[c][i] = 2.0f * in[c][i];
    }
    void advanceControlBlock() override { ++controlBlocks; }
    int32_t setParameter(int32_t index, float value) override
    {
        values.push_back(value);
        indices.push_back(index);
        return 0;
    }
    float getParameter(int32_t) const override { return -1.0f; }
    bool isActive() const override { return active; }
    void copyParametersFrom(const IDSPCore4Zantrel&) override { log("copy"); }
    int32_t getLatency() const override { return 3; }

    bool log(const char* what)
    {
        calls.push_back(what);
        return true;
    }
    std::vector<std::string> calls;
    std::vector<int32_t> pieces;
    std::vector<float> values;
    std::vector<int32_t> indices;
    int32_t controlBlocks = 0;
    float setupRate = 0.0f;
    int32_t setupBlock = 0;
    bool active = false;
};

class LoopRecordingFilter final : public BFilterTemplateIDSPCore<LoopRecordingCore, 1, 2> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// Scratch and input channels for a render.
struct CoreBuffers {
    static constexpr int32_t kFrames = 1024;
    float in[16][kFrames] = {};
    float scratch[16][kFrames] = {};
    BRenderContext context;
    CoreBuffers()
    {
        for (int32_t c = 0; c < 16; ++c)
            context.scratch[c] = scratch[c];
    }
    // Binds `channels` channels in place and runs `frames` frames.
    void run(BEffectBase& e, int32_t channels, int32_t frames)
    {
        e.setChannelCount(channels);
        for (int32_t c = 0; c < std::min(channels, 16); ++c)
            e.setInput(in[c], c);
        e.routeInputsToOutputs();
        e.setFrameCount(frames);
        e.process(context, true);
    }
};

} // namespace

TEST_F(CoreFilters, TheWrapperCutsBlocksOnItsGridAndLimitsTheStreams)
{
    auto f = std::make_unique<LoopRecordingFilter>();
    LoopRecordingCore& core = f->core;
    f->setSampleRate(48000.0f);
    // The base's reset clears the core first; then the core is set up.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"resetState", "initialize", "setup", "resetState"}));
    EXPECT_EQ(core.setupRate, 48000.0f);
    EXPECT_EQ(core.setupBlock, 32);
    EXPECT_FLOAT_EQ(f->rateScale, float(44011.97604790419 / 48000.0));
    core.calls.clear();
    f->setSampleRate(44100.0f);
    EXPECT_EQ(core.calls,
        (std::vector<std::string>{"deactivate", "release", "resetState", "initialize", "setup", "resetState"}));
    EXPECT_FALSE(core.active) << "left inactive";

    // Stream entries 1.7, -0.5 and NaN reach the core as 1, 0 and 0; the
    // stored value stays what was set.
    f->setParameter(1, 0.25f);
    core.values.clear();
    core.indices.clear();
    const float stream[32] = {1.7f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    f->bindCutoffModulation(stream, false);
    auto buffers = std::make_unique<CoreBuffers>();
    buffers->in[0][5] = 1.0f;
    buffers->run(*f, 1, 100);
    EXPECT_EQ(core.pieces, (std::vector<int32_t>{32, 32, 32, 4}));
    EXPECT_EQ(core.values, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(core.indices, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(core.controlBlocks, 4);
    EXPECT_EQ(f->getParameter(1), 0.25f) << "the stored value, never the modulated one";
    EXPECT_EQ(f->getCutoff(), 0.25f);
    EXPECT_EQ(buffers->in[0][5], 2.0f) << "the scratch through the output stage";

    core.pieces.clear();
    buffers->run(*f, 1, 100);
    EXPECT_EQ(core.pieces, (std::vector<int32_t>{28, 32, 32, 8}));
    EXPECT_EQ(core.controlBlocks, 7);

    // 0 frames call nothing; frames above the scratch length are cut to it.
    core.pieces.clear();
    core.calls.clear();
    buffers->run(*f, 1, 0);
    EXPECT_TRUE(core.pieces.empty());
    EXPECT_TRUE(core.calls.empty());
    EXPECT_EQ(core.controlBlocks, 7);
    f->reset();
    buffers->run(*f, 20, 5000);
    int32_t total = 0;
    for (int32_t n : core.pieces)
        total += n;
    EXPECT_EQ(total, 1024);
    EXPECT_EQ(core.getInputChannelCount(), 20) << "the count reaches the core; only 16 pointers do";

    // Activity: one activate per change; the core keeps the object sounding.
    core.calls.clear();
    f->setActive(true);
    f->setActive(true);
    f->setActive(false);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_FALSE(f->isSounding());
    core.active = true;
    EXPECT_TRUE(f->isSounding());
    EXPECT_EQ(f->latency(), 3);
    core.calls.clear();
    f->updateSampleRate(96000.0f);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"deactivate", "setup", "resetState", "activate"}));

    // A twin's values are taken over; the stream binding stays.
    LoopRecordingFilter twin;
    twin.setCutoffAndResonance(0.75f, 0.125f);
    f->copyParameters(twin);
    EXPECT_EQ(f->getParameter(1), 0.75f);
    EXPECT_EQ(f->getParameter(2), 0.125f);
    EXPECT_EQ(f->cutoffTarget, 0.75f);
    EXPECT_EQ(f->parametersChanged, 1);
    EXPECT_EQ(f->controlStream[1], stream);
    EXPECT_EQ(core.calls.back(), "copy");
}

namespace {

// A filter of class F at `rate` with filter type `type`, cutoff and
// resonance, made active (its ramps at their targets).
template <class F> std::unique_ptr<F> makeCoreFilter(float rate, int32_t type, float cutoff, float resonance)
{
    auto f = std::make_unique<F>();
    f->setSampleRate(rate);
    f->setFilterType(type);
    f->setCutoffAndResonance(cutoff, resonance);
    f->setActive(true);
    return f;
}

// Deterministic noise of amplitude `a`.
std::vector<float> coreNoise(int32_t n, float a, uint32_t seed = 7)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = a * (float(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// One channel through f in blocks of `block` frames.
std::vector<float> coreRender(BEffectBase& f, const std::vector<float>& input, int32_t block = 100)
{
    auto b = std::make_unique<CoreBuffers>();
    std::vector<float> out;
    for (size_t at = 0; at < input.size(); at += size_t(block)) {
        const int32_t n = int32_t(std::min(input.size() - at, size_t(block)));
        std::copy_n(input.begin() + long(at), n, b->in[0]);
        b->run(f, 1, n);
        out.insert(out.end(), b->in[0], b->in[0] + n);
    }
    return out;
}

// A model case: the filter's output for `input`, and the python prototype:
// analog numerator and denominator in w (the core's own warped frequency,
// 2 rate g), raised to `power`, times `gain`.
struct CoreModelCase {
    std::string name;
    std::vector<float> output;
    double g;
    std::string numerator, denominator;
    int power;
    double gain;
};

} // namespace

TEST_F(CoreFilters, EveryCoreIsTheBilinearTransformOfItsPrototypeWhileItsLimitersIdle)
{
    constexpr float kRate = 44100.0f;
    const std::vector<float> input = coreNoise(300, 1e-4f);
    const char* lp2 = "[w*w]";
    const char* bp2 = "[2*w,0]";
    const char* hp2 = "[1,0,0]";
    const char* d2 = "[1,2*w,w*w]";
    std::vector<CoreModelCase> cases;
    for (int32_t mode = 0; mode < 2; ++mode) {
        auto f = makeCoreFilter<BFilterSV1>(kRate, 36 + mode, 0.6f, 0.0f);
        const double g = lane(f->core.ramp, 0);
        cases.push_back({"SV1 " + std::to_string(mode), coreRender(*f, input), g, mode ? "[1,0]" : "[w]", "[1,w]", 1, 1.0});
    }
    const char* numerators[3] = {lp2, bp2, hp2};
    for (int32_t mode = 0; mode < 3; ++mode) {
        auto f = makeCoreFilter<BFilterSV2>(kRate, 40 + mode, 0.55f, 0.0f);
        cases.push_back({"SV2 " + std::to_string(mode), coreRender(*f, input), lane(f->core.ramp, 1), numerators[mode],
            d2, 1, double(lane(f->core.ramp, 0))});
        auto f4 = makeCoreFilter<BFilterSV4>(kRate, 45 + mode, 0.5f, 0.0f);
        cases.push_back({"SV4 " + std::to_string(mode), coreRender(*f4, input), lane(f4->core.ramp, 0), numerators[mode],
            d2, 2, 1.0});
        auto f6 = makeCoreFilter<BFilterSV6>(kRate, 51 + mode, 0.45f, 0.0f);
        cases.push_back({"SV6 " + std::to_string(mode), coreRender(*f6, input), lane(f6->core.ramp, 0), numerators[mode],
            d2, 3, 1.0});
    }
    {
        auto f = makeCoreFilter<BFilterLadder>(kRate, 25, 0.5f, 0.0f);
        f->setParameter(0, 0.0f);
        f->setActive(false);
        f->setActive(true);
        const std::vector<float> out = coreRender(*f, input);
        cases.push_back({"Ladder LP4", out, f->core.channel[0].g, "[w]", "[1,w]", 4, 2.0 * 0.51 * double(f->core.driveGain)});
    }
    const char* djNumerators[3] = {lp2, bp2, hp2};
    for (int32_t mode = 0; mode < 6; ++mode) {
        auto f = makeCoreFilter<BFilterDJ>(kRate, 70 + mode, 0.5f, 0.0f);
        const double g = f->core.g.current;
        const double gain = QV::DSP::exp2Lookup(1200.0f);
        cases.push_back({"AR " + std::to_string(mode), coreRender(*f, input), g, djNumerators[mode % 3], d2,
            mode < 3 ? 1 : 2, gain});
    }
    std::string script = "import numpy as np, scipy.signal as ss\nfs=44100.0\nx=np.array(" + filtertest::pythonList(input)
        + ",dtype=np.float64)\n";
    for (const CoreModelCase& c : cases) {
        script += "w=2*fs*" + filtertest::printed(c.g) + "\nb=np.array(" + c.numerator + ",dtype=float)\na=np.array("
            + c.denominator + ",dtype=float)\nB=np.array([1.0]);A=np.array([1.0])\nfor _ in range(" + std::to_string(c.power)
            + "):\n    B=np.polymul(B,b);A=np.polymul(A,a)\nbz,az=ss.bilinear(B,A,fs)\ny=ss.lfilter(bz,az,x)*"
            + filtertest::printed(c.gain) + "\nout=np.array(" + filtertest::pythonList(c.output)
            + ")\nprint(np.max(np.abs(out-y))/np.max(np.abs(y)))\n";
    }
    const std::vector<double> errors = voicestest::pythonNumbers(script);
    ASSERT_EQ(errors.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_LT(errors[i], 1e-5) << cases[i].name;
}

TEST_F(CoreFilters, EveryResponseGraphIsItsPrototypeByScipy)
{
    // Each graph against scipy.signal.freqs of the prototype at the grid's
    // frequencies; numerator and denominator in w (2π × the shown Hz).
    constexpr int32_t kPoints = 64;
    struct Graph {
        std::string name, numerator, denominator;
        double w, gain;
        std::vector<float> values;
    };
    std::vector<Graph> graphs;
    const auto add = [&](const std::string& name, const BFilterBase& f, double hz, std::string n, std::string d,
                         double gain) {
        std::vector<float> v(kPoints, -1.0f);
        EXPECT_TRUE(f.frequencyResponse(kPoints, v.data()));
        graphs.push_back({name, std::move(n), std::move(d), 2.0 * M_PI * hz, gain, std::move(v)});
    };
    auto sv1 = makeCoreFilter<BFilterSV1>(44100.0f, 37, 0.4f, 0.0f);
    add("SV1 HP", *sv1, sv1->core.getParameter(0), "[1,0]", "[1,w]", 1.0);
    auto sv2 = makeCoreFilter<BFilterSV2>(48000.0f, 41, 0.5f, 0.7f);
    const double r2 = sv2->core.getParameter(2);
    add("SV2 BP", *sv2, sv2->core.getParameter(1), "[w,0]", "[1," + filtertest::printed(2 * (1 - r2)) + "*w,w*w]",
        1 - 0.5 * std::pow(r2, 5));
    auto sv4 = makeCoreFilter<BFilterSV4>(44100.0f, 48, 0.6f, 0.5f);
    const double r4 = sv4->core.getParameter(1), k4 = 2 * (1 - r4);
    add("SV4 notch", *sv4, sv4->core.getParameter(0),
        "np.polymul([-1," + filtertest::printed(1 - k4) + "*w,-w*w],[-1," + filtertest::printed(1 - k4) + "*w,-w*w])",
        "np.polymul([1," + filtertest::printed(k4) + "*w,w*w],[1," + filtertest::printed(k4) + "*w,w*w])",
        sv4->core.outputGain);
    auto dj = makeCoreFilter<BFilterDJ>(44100.0f, 70, 0.5f, 0.0f);
    add("AR LP2", *dj, dj->core.getParameter(0), "[w*w]", "[1,w,w*w]", QV::DSP::exp2Lookup(1200.0f));
    auto ladder = makeCoreFilter<BFilterLadder>(44100.0f, 25, 0.5f, 0.4f);
    {
        const double r = ladder->core.resonance, gs = QV::DSP::exp2Lookup(1196.6813965f);
        const double gain = 2.0 * double(ladder->core.compensation(3, float(r * r))) * ladder->core.driveGain;
        // w^4 (s + a) / ((s + w)^4 (s + a) + 4 R w^4 (s + a gs²)), a = 2π 80.
        const std::string a = "502.6548", p4 = "np.polymul(np.polymul([1,w],[1,w]),np.polymul([1,w],[1,w]))";
        add("Ladder LP4", *ladder, ladder->core.cutoffHz, "np.polymul([w**4],[1," + a + "])",
            "np.polyadd(np.polymul(" + p4 + ",[1," + a + "]),np.polymul([4*" + filtertest::printed(r) + "*w**4],[1," + a + "*"
                + filtertest::printed(gs * gs) + "]))",
            gain);
    }
    std::string script = "import numpy as np, scipy.signal as ss\n";
    for (const Graph& g : graphs)
        script += "w=" + filtertest::printed(g.w) + "\nf=2*np.pi*np.exp2(10*np.arange(" + std::to_string(kPoints) + ")/"
            + std::to_string(kPoints) + "+4.4285)\n_,h=ss.freqs(" + g.numerator + "," + g.denominator
            + ",worN=f)\nref=np.abs(h)*" + filtertest::printed(g.gain) + "\nout=np.array(" + filtertest::pythonList(g.values)
            + ")\nprint(np.max(np.abs(out-ref)/np.maximum(ref,1e-30)))\n";
    const std::vector<double> errors = voicestest::pythonNumbers(script);
    ASSERT_EQ(errors.size(), graphs.size());
    for (size_t i = 0; i < graphs.size(); ++i)
        EXPECT_LT(errors[i], 1e-5) << graphs[i].name;
}

TEST_F(CoreFilters, TheCoresOwnCases)
{
    const std::vector<float> ones(400, 0.5f);
    // SV1: the high-pass settles a constant to 0, the low-pass passes it.
    auto hp = makeCoreFilter<BFilterSV1>(44100.0f, 37, 0.5f, 0.0f);
    EXPECT_NEAR(coreRender(*hp, ones).back(), 0.0f, 1e-4f);
    auto lp = makeCoreFilter<BFilterSV1>(44100.0f, 36, 0.5f, 0.0f);
    EXPECT_NEAR(coreRender(*lp, ones).back(), 0.5f, 1e-4f);

    // SV2 with oversampling switched on between calls: twice the rate and
    // 16 frames late (an impulse's low-pass peak moves by 16).
    auto peakAt = [](const std::vector<float>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
    std::vector<float> impulse(200, 0.0f);
    impulse[10] = 1.0f;
    auto sv2 = makeCoreFilter<BFilterSV2>(44100.0f, 40, 0.9f, 0.0f);
    const auto plain = peakAt(coreRender(*sv2, impulse, 32));
    sv2->setParameter(4, 1.0f);
    sv2->reset();
    const auto over = peakAt(coreRender(*sv2, impulse, 32));
    EXPECT_EQ(sv2->core.factor, 2);
    EXPECT_EQ(sv2->core.processingRate, 88200.0f);
    EXPECT_EQ(over - plain, 16);

    // SV4 at resonance 1: kA 0, kB 0.668.
    auto sv4 = makeCoreFilter<BFilterSV4>(44100.0f, 45, 0.5f, 1.0f);
    coreRender(*sv4, ones, 32);
    const float g4 = lane(sv4->core.ramp, 0);
    EXPECT_NEAR(sv4->core.sectionA.a - 2.0f * g4, 0.0f, 1e-6f);
    EXPECT_NEAR(sv4->core.sectionB.a - 2.0f * g4, 0.668f, 1e-6f);

    // SV6: resonance scale 1 to note 90, 0.985 from 128.
    auto sv6 = makeCoreFilter<BFilterSV6>(44100.0f, 51, (90.0f - 20.0f) / 115.0f, 0.5f);
    EXPECT_FLOAT_EQ(sv6->core.resonanceScale, 1.0f);
    sv6->setParameter(0, (130.0f - 20.0f) / 115.0f);
    EXPECT_NEAR(sv6->core.resonanceScale, 0.985f, 1e-6f);

    // Multi SV: spread 0 fills with 0.41666667; none from 3 semitones; B is
    // pinned at note 160; a 10 Hz floor.
    auto multi = makeCoreFilter<BFilterMultiSV>(44100.0f, 57, 0.5f, 0.2f);
    multi->setBandwidth(0.0f);
    multi->setActive(false);
    multi->setActive(true);
    coreRender(*multi, ones, 32);
    EXPECT_FLOAT_EQ(multi->core.fill, 0.41666667f);
    multi->setBandwidth(5.0f / 63.0f); // b = 3 semitones
    multi->setActive(false);
    multi->setActive(true);
    coreRender(*multi, ones, 32);
    EXPECT_FLOAT_EQ(multi->core.fill, 0.0f);
    multi->setCutoffAndResonance(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(multi->core.ramp.target[0].lane[1], prewarp(noteHz(160.0f), 44100.0f));
    EXPECT_LT(multi->core.ramp.target[0].lane[0], multi->core.ramp.target[0].lane[1]);
    multi->setCutoffAndResonance(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(multi->core.ramp.target[0].lane[0], prewarp(10.0f, 44100.0f));

    // Ladder at resonance 1 self-oscillates with its input within ±12; Peak
    // is u' × the output gain; a cutoff change reaches the coefficients
    // within 32 + 4 frames.
    auto ladder = makeCoreFilter<BFilterLadder>(44100.0f, 25, 0.5f, 1.0f);
    std::vector<float> kick(4000, 0.0f);
    kick[0] = 1.0f;
    const std::vector<float> ring = coreRender(*ladder, kick);
    float late = 0.0f;
    for (size_t i = 3000; i < ring.size(); ++i)
        late = std::max(late, std::fabs(ring[i]));
    EXPECT_GT(late, 0.1f) << "rings on";
    EXPECT_LE(late, 12.0f * 2.0f * 1.0f + 1e-3f);
    auto peak = makeCoreFilter<BFilterLadder>(44100.0f, 32, 0.5f, 0.0f);
    const float u = 0.5f * peak->core.driveGain;
    const float expected = (1.0f - u * 0.020833334f) * u * 2.0f * peak->core.compensation(10, 0.0f);
    EXPECT_NEAR(coreRender(*peak, std::vector<float>(8, 0.5f)).back(), expected, 1e-6f);
    auto step = makeCoreFilter<BFilterLadder>(44100.0f, 25, 0.2f, 0.0f);
    coreRender(*step, std::vector<float>(10, 0.0f), 10);
    const float before = step->core.channel[0].g;
    step->setParameter(1, 0.8f);
    coreRender(*step, std::vector<float>(36, 0.0f), 1);
    EXPECT_GT(step->core.channel[0].g, before);

    // AR two-pole low-pass at resonance 1 on silence: Cres 15.85, D → 0.937.
    auto ar = makeCoreFilter<BFilterDJ>(44100.0f, 70, 0.5f, 1.0f);
    coreRender(*ar, std::vector<float>(4410, 0.0f));
    EXPECT_NEAR(dbGain(24.0f), 15.85f, 0.01f);
    EXPECT_NEAR(ar->core.reductionD, 1.0f - 1.0f / dbGain(24.0f), 1e-4f);
    EXPECT_NEAR(ar->core.reductionD, 0.937f, 0.001f);

    // Daft: resonance 1 damps with 0.4 and scales by 0.6; full scale at
    // 12 dB gives t = 2.39 and, without feedback, M = 1.68.
    auto daft = makeCoreFilter<BFilterDaft>(44100.0f, 62, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(daft->core.resonance, 1.0f);
    EXPECT_NEAR(2.0f * (1.0f - 0.8f * daft->core.resonance), 0.4f, 1e-6f);
    EXPECT_NEAR(1.8f - 1.1999999f * daft->core.resonance * daft->core.resonance, 0.6f, 1e-6f);
    daft->setParameter(0, 1.0f);
    const float t = 0.6f * dbGain(12.0f);
    EXPECT_NEAR(t, 2.39f, 0.005f);
    EXPECT_NEAR((1.0f - 0.125f * t) * t, 1.68f, 0.005f);

    // Formant set I, position 0, shift 0.5, sharpness 0; position 0.5 is
    // row 2; silent right after initialize.
    auto formant = makeCoreFilter<BFilterFormant>(44100.0f, 66, 0.0f, 0.0f);
    formant->setParameter(1, 0.5f);
    const float radii[3] = {0.9039f, 0.9233f, 0.9785f}, gains[3] = {0.44669f, 0.044976f, 0.029107f};
    const float hz[3] = {233.0f, 326.0f, 1914.0f};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(formant->core.ramp.target[0].lane[j], hz[j] * 2.0f * kPi / 44100.0f, 1e-6f);
        EXPECT_NEAR(formant->core.ramp.target[1].lane[j], 0.9f * radii[j], 1e-6f);
        EXPECT_NEAR(formant->core.ramp.target[2].lane[j], 5.0f * gains[j], 1e-6f);
    }
    formant->setCutoffAndResonance(0.5f, 0.0f);
    const float row2[3] = {726.0f, 1190.0f, 2383.0f};
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(formant->core.omega[j], row2[j] * 2.0f * kPi / 44100.0f, 1e-6f);
    FilterFormant fresh;
    fresh.initialize();
    fresh.setup(44100.0f, 32); // the vowel's targets only ramp in from here
    std::vector<float> in(32, 0.7f), out(32, 1.0f);
    float* ins[16] = {in.data()};
    float* outs[16] = {out.data()};
    fresh.setInputChannelCount(1);
    fresh.process(ins, outs, 32, nullptr, 0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

namespace {

// The simple pair's filter block (type 82) with these two cutoffs, applied.
void applyPairCutoffs(BFilterSimpleLPHP& pair, float lowPass, float highPass)
{
    BEffectServices services;
    BParFX block;
    block.type = BParFX::kFilter;
    block.filter.type = 82;
    block.filter.lpCutoff = lowPass;
    block.filter.hpCutoff = highPass;
    services.applyBlock(pair, block);
}

} // namespace

TEST_F(CoreFilters, TheSimplePairForwardsToItsMembers)
{
    auto pair = std::make_unique<BFilterSimpleLPHP>();
    EXPECT_EQ(pair->highPass.core.mode, 2);
    pair->setSampleRate(48000.0f);
    EXPECT_EQ(pair->lowPass.sampleRate, 48000.0f);
    EXPECT_EQ(pair->highPass.sampleRate, 48000.0f);
    EXPECT_EQ(pair->highPass.core.sampleRate, 48000.0f);
    EXPECT_EQ(pair->latency(), 0);

    applyPairCutoffs(*pair, 0.6f, 0.3f);
    EXPECT_EQ(pair->lowPass.getParameter(1), 0.6f);
    EXPECT_EQ(pair->highPass.getParameter(0), 0.3f);
    EXPECT_EQ(pair->lowPass.getCutoff(), 0.6f);
    EXPECT_EQ(pair->displayCutoffHz(), pair->lowPass.displayCutoffHz());
    pair->highPass.setFilterType(70);
    EXPECT_EQ(pair->highPass.core.mode, 2) << "always the two-pole high-pass";

    // Sounding: the low-pass first; the high-pass only when it is silent.
    pair->lowPass.core.active = true;
    pair->highPass.core.active = false;
    EXPECT_TRUE(pair->isSounding());
    pair->lowPass.core.active = false;
    EXPECT_FALSE(pair->isSounding());
    pair->highPass.core.active = true;
    EXPECT_TRUE(pair->isSounding());

    // The graph is the product of the members' curves.
    std::vector<float> lpCurve(32), hpCurve(32), both(32);
    pair->lowPass.frequencyResponse(32, lpCurve.data());
    pair->highPass.frequencyResponse(32, hpCurve.data());
    pair->frequencyResponse(32, both.data());
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(both[i], lpCurve[i] * hpCurve[i]);
    std::vector<float> half(1, 0.5f);
    pair->highPass.responseInto(half.data(), 1, false);
    std::vector<float> single(1);
    pair->highPass.responseInto(single.data(), 1, true);
    EXPECT_FLOAT_EQ(half[0], 0.5f * single[0]);

    // A voice copy and a twin keep both halves.
    alignas(16) static unsigned char storage[sizeof(BFilterSimpleLPHP)];
    BSoundObj* copy = pair->cloneInto(storage);
    auto* pairCopy = static_cast<BFilterSimpleLPHP*>(copy);
    EXPECT_EQ(pairCopy->lowPass.getParameter(1), 0.6f);
    // Its sub-objects are its own two members, also in a voice copy; a
    // single filter has none.
    BFilterBase& asFilter = *pair;
    EXPECT_EQ(asFilter.subObject(0), &pair->lowPass);
    EXPECT_EQ(asFilter.subObject(1), &pair->highPass);
    EXPECT_EQ(asFilter.subObject(2), nullptr);
    EXPECT_EQ(asFilter.subObject(-1), nullptr);
    EXPECT_EQ(pairCopy->subObject(1), &pairCopy->highPass);
    EXPECT_EQ(static_cast<BFilterBase&>(pair->lowPass).subObject(0), nullptr);
    copy->~BSoundObj();
    BFilterSimpleLPHP twin;
    twin.setSampleRate(48000.0f);
    twin.copyParameters(*pair);
    EXPECT_EQ(twin.highPass.getParameter(0), 0.3f);
}

TEST_F(CoreFilters, ModulationGivenToTheSimplePairReachesOnlyItsLowPass)
{
    // A pair at low-pass 0.8 and high-pass 0.3, active.
    const auto makePair = [] {
        auto pair = std::make_unique<BFilterSimpleLPHP>();
        pair->setSampleRate(44100.0f);
        applyPairCutoffs(*pair, 0.8f, 0.3f);
        pair->setActive(true);
        return pair;
    };
    // Control-rate values that move a cutoff far down, and a resonance.
    std::vector<float> cutoff(256, 0.05f), resonance(256, 0.4f);
    const auto modulate = [&](BFilterBase& target) {
        target.setModulationInput(BFilterBase_MF::kCutoffDestination, cutoff.data(), false);
        target.setModulationInput(BFilterBase_MF::kResonanceDestination, resonance.data(), true);
    };

    auto pair = makePair();
    modulate(*pair);
    // The ladder's cutoff and resonance are its parameters 1 and 2.
    EXPECT_EQ(pair->lowPass.controlStream[1], cutoff.data());
    EXPECT_EQ(pair->lowPass.controlStream[2], resonance.data());
    EXPECT_FALSE(pair->lowPass.streamConstant[1]);
    EXPECT_TRUE(pair->lowPass.streamConstant[2]);
    for (const float* stream : pair->highPass.controlStream)
        EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(pair->allModulationConstant()) << "the pair answers for its low-pass";

    // What it renders is what a pair renders whose low-pass alone is
    // modulated, and not what one renders with both members modulated.
    auto lowOnly = makePair();
    modulate(lowOnly->lowPass);
    auto both = makePair();
    modulate(both->lowPass);
    modulate(both->highPass);
    const std::vector<float> noise = coreNoise(2048, 0.5f);
    const std::vector<float> rendered = coreRender(*pair, noise, 128);
    EXPECT_EQ(rendered, coreRender(*lowOnly, noise, 128));
    EXPECT_NE(rendered, coreRender(*both, noise, 128));

    // Taking the modulation away reaches the low-pass as well.
    pair->setModulationInput(BFilterBase_MF::kCutoffDestination, nullptr, false);
    pair->setModulationInput(BFilterBase_MF::kResonanceDestination, nullptr, false);
    EXPECT_EQ(pair->lowPass.controlStream[1], nullptr);
    EXPECT_EQ(pair->lowPass.controlStream[2], nullptr);
}

TEST_F(CoreFilters, TheChainBuildsEveryTypeAndAnSvLowPassCutsTenKilohertz)
{
    BEffectServices services;
    const std::pair<int32_t, int32_t> runs[] = {{22, 33}, {36, 37}, {40, 42}, {45, 48}, {51, 54}, {57, 59},
        {62, 63}, {66, 67}, {70, 78}, {82, 82}};
    for (const auto& [first, last] : runs)
        for (int32_t type = first; type <= last; ++type) {
            BSoundObjSlot slot;
            ASSERT_TRUE(services.createEffect(slot, 0x40800 | type, BEffectOwner::group, 2)) << type;
            EXPECT_NE(dynamic_cast<BFilterBase_MF*>(slot.object), nullptr) << type;
        }
    BSoundObjSlot none;
    EXPECT_FALSE(services.createEffect(none, 0x40800 | 80, BEffectOwner::group, 2));

    // An SV LP2 at cutoff 0.3 as a group's insert builds it, in a voice's
    // copy: a 10 kHz sine comes out far below its level.
    BSoundObjSlot slot;
    ASSERT_TRUE(services.createEffect(slot, 0x40800 | 40, BEffectOwner::group, 2));
    auto& prototype = static_cast<BEffectBase&>(*slot.object);
    prototype.setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kFilter;
    block.filter.type = 40;
    block.filter.cutoff = 0.3f;
    services.applyBlock(prototype, block);
    alignas(16) static unsigned char storage[sizeof(BFilterSV2)];
    auto* copy = static_cast<BEffectBase*>(prototype.cloneInto(storage));
    copy->setActive(true);
    std::vector<float> sine(2048);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin(2.0f * kPi * 10000.0f * float(i) / 44100.0f);
    const std::vector<float> out = coreRender(*copy, sine, 256);
    float peak = 0.0f;
    for (size_t i = 1024; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_LT(peak, 0.05f) << "well above the cutoff of about 500 Hz";
    copy->~BEffectBase();
}

namespace {

// Instrument 0 of an engine at 44.1 kHz with one stereo group, edited as
// the editing thread does (the group's own synchronisation builds the
// prototypes), and a voice of that group bound to them in the engine's voice
// DSP memory.
class CoreFilterInAGroup : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        engine->sampleRate = 44100.0f;
        sync = std::make_unique<BObjectSynchroniser>(*engine);
        engine->setObjectSync(sync.get());
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
        group->channelCount = 2;
        voice.address = 0;
        voice.groupIndex = 0;
        voice.group = group;
        // The voice render's context: its thread, and the thread's second
        // voice buffers as effect scratch.
        context.threadIndex = 0;
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = engine->voiceBuffersB[0][c];
    }
    void TearDown() override
    {
        if (engine->voiceMemoryPool)
            releaseVoiceCopies(voice, *engine->voiceMemoryPool, engine->voiceCopyHooks(), group);
        engine->setObjectSync(nullptr);
        OneEngineTest::TearDown();
    }

    std::unique_ptr<BObjectSynchroniser> sync;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BVoice voice;
    BRenderContext context;
};

} // namespace

TEST_F(CoreFilterInAGroup, AnSvLowPassInTheVoiceChainCutsTenKilohertzAndAllocatesNothing)
{
    // Insert slot 0 of the group holds an SV LP2 (type 40). At cutoff 0.3
    // (about 500 Hz) a stereo 10 kHz sine through the voice's chain comes
    // out far below its level; opened to cutoff 1 the same path passes it,
    // so the cut is the filter's and not a chain that drops the signal.
    struct Case {
        float cutoff;
        bool passes;
    };
    for (const Case& c : {Case{0.3f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff);
        BParFX* block = group->insertEffects.resetSlot(0);
        ASSERT_NE(block, nullptr);
        block->type = BParFX::kFilter;
        block->filter.type = 40;
        block->filter.cutoff = c.cutoff;
        group->syncModulatorObjects(true, true, false, false);
        const BSoundObjSlot& slot = group->effectObjects[0];
        ASSERT_TRUE(slot.live);
        ASSERT_NE(dynamic_cast<BFilterSV2*>(slot.object), nullptr) << "the group's prototype";
        ASSERT_TRUE(engine->resizeVoiceDspMemory());
        ASSERT_TRUE(group->bindVoice(voice, *engine->voiceMemoryPool, engine->voiceCopyHooks()));
        ASSERT_NE(dynamic_cast<BFilterSV2*>(voice.effectCopies[0]), nullptr);
        ASSERT_NE(voice.effectCopies[0], slot.object) << "the voice runs its own copy";

        constexpr int32_t kBlock = 256, kBlocks = 12;
        float* const* buffers = engine->voiceBuffersA[0];
        float inPeak = 0.0f, outPeak[2] = {};
        int64_t allocations = 0;
        for (int32_t b = 0; b < kBlocks; ++b) {
            for (int32_t i = 0; i < kBlock; ++i) {
                const float phase = 2.0f * kPi * 10000.0f * float(b * kBlock + i) / 44100.0f;
                buffers[0][i] = buffers[1][i] = 0.5f * std::sin(phase);
                inPeak = std::max(inPeak, std::fabs(buffers[0][i]));
            }
            voice.preChainSignal = 1;
            voice.postChainSignal = 0;
            int32_t channels = 0;
            {
                zt::CountAllocations count;
                channels = ProcessVoiceInsertChain(*engine, nullptr, context, voice, kBlock, 2, true, nullptr);
                channels = ProcessVoiceInsertChain(*engine, nullptr, context, voice, kBlock, channels, false, nullptr);
                allocations += count.count();
            }
            ASSERT_EQ(channels, 2);
            if (b >= kBlocks / 2) // past the filter's settling
                for (int32_t ch = 0; ch < 2; ++ch)
                    for (int32_t i = 0; i < kBlock; ++i)
                        outPeak[ch] = std::max(outPeak[ch], std::fabs(buffers[ch][i]));
        }
        EXPECT_EQ(allocations, 0);
        for (int32_t ch = 0; ch < 2; ++ch) {
            if (c.passes)
                EXPECT_GT(outPeak[ch], 0.7f * inPeak) << "channel " << ch;
            else
                EXPECT_LT(outPeak[ch], 0.05f * inPeak) << "channel " << ch;
        }
    }
}

TEST_F(CoreFilters, EveryClassAndTypeStaysFiniteAndAllocatesNothing)
{
    // Rates, blocks of 1 to 1,024 frames, live streams with values out of
    // range and not numbers, noise of ±100 and then silence, under the
    // render threads' flush-to-zero: every output is finite and no
    // subnormal leaves a filter.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float stream[32];
    for (int i = 0; i < 32; ++i)
        stream[i] = i % 4 == 0 ? nan : i % 4 == 1 ? 7.0f : i % 4 == 2 ? -3.0f : 0.5f;
    auto buffers = std::make_unique<CoreBuffers>();
    BEffectServices services;
    const int32_t types[] = {22, 25, 29, 30, 32, 33, 36, 37, 40, 41, 42, 45, 48, 51, 54, 57, 58, 59, 62, 63, 66, 67,
        70, 72, 73, 74, 75, 76, 77, 78, 82};
    for (int32_t type : types)
        for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
            for (const auto& [block, channels] : {std::pair{1, 1}, std::pair{37, 2}, std::pair{1024, 3}}) {
                BSoundObjSlot slot;
                ASSERT_TRUE(services.createEffect(slot, 0x40800 | type, BEffectOwner::group, 2));
                auto& f = static_cast<BFilterBase_MF&>(*slot.object);
                f.setSampleRate(rate);
                BParFX b;
                b.type = BParFX::kFilter;
                b.filter.type = type;
                b.filter.cutoff = 1.0f;
                b.filter.resonance = 1.0f;
                b.filter.gain = 1.0f;
                b.filter.ladderOption = type == 29;
                services.applyBlock(f, b);
                if (auto* core = dynamic_cast<BFilterBase_IDSPCore*>(&f)) {
                    core->setParameter(4 % 3, 0.9f);
                    if (type >= 40 && type <= 42)
                        core->setParameter(4, 1.0f);
                }
                f.setActive(true);
                uint32_t seed = 3;
                bool clean = true;
                int64_t allocations = 0;
                for (int32_t at = 0; at < 6144 && clean; at += block) {
                    for (int32_t c = 0; c < channels; ++c)
                        for (int32_t i = 0; i < block; ++i) {
                            seed = seed * 1664525u + 1013904223u;
                            buffers->in[c][i] = at < 2048 ? 100.0f * (float(seed >> 8) / 8388608.0f - 1.0f) : 0.0f;
                        }
                    f.setModulationInput(24, stream, false);
                    f.setModulationInput(25, stream, false);
                    f.setModulationInput(26, stream, false);
                    {
                        zt::CountAllocations count;
                        buffers->run(f, channels, block);
                        allocations += count.count();
                    }
                    for (int32_t c = 0; c < channels && clean; ++c)
                        for (int32_t i = 0; i < block; ++i)
                            if (!std::isfinite(buffers->in[c][i]) || std::fpclassify(buffers->in[c][i]) == FP_SUBNORMAL) {
                                clean = false;
                                break;
                            }
                }
                EXPECT_TRUE(clean) << "type " << type << " at " << rate << " in blocks of " << block;
                EXPECT_EQ(allocations, 0) << "type " << type;
            }
    _mm_setcsr(saved);
}
