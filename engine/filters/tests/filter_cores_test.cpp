// The DSP-core filters: the wrapper's block loop and lifecycle over a core
// that records its calls; every core against the bilinear transform of its
// analog prototype and every response graph against scipy; the cores' own
// cases; the simple LP/HP pair; the classes the chain builds for each type;
// and a sweep of every class and type for finite, denormal-free output and
// an allocation-free process.
#include "engine/filters/filter_dsp_core.h"
#include "engine/filters/filter_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/object_services.h"
#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/render/render_context.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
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
