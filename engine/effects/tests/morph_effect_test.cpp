// The morph effect: its FFT plans and the "fftw" setting, parameters and
// reset, the modulation grid, the block processor against numpy's model,
// its edge cases, the rate adapter, stability and allocation.
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/effects/effect_dyx.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"
#include "varave/gp/registry.h"

#include "varave/gp/critical_section.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

namespace {

using fxtest::Rig;
using fxtest::Signal;

// Deleter for blankWorkspace(). The FFT plans have to go first, because their handles are stored
// in the workspace itself and would be lost with its memory. std::free matches the
// std::aligned_alloc that made the block; no destructor runs.
struct FreeWorkspace {
    void operator()(DyxFftWorkspace* w) const
    {
        DyxFftWorkspace::destroyPlans(*w);
        std::free(w);
    }
};
using WorkspacePtr = std::unique_ptr<DyxFftWorkspace, FreeWorkspace>;

// A zero-filled workspace at the engine block's 16-byte alignment.
WorkspacePtr blankWorkspace()
{
    // aligned_alloc returns raw memory and no constructor runs, so the zero fill below is the
    // whole initialisation. It leaves the plan pointers null, and null is what countPlans() reads
    // as "no plan".
    void* memory = std::aligned_alloc(16, sizeof(DyxFftWorkspace));
    std::memset(memory, 0, sizeof(DyxFftWorkspace));
    return WorkspacePtr(static_cast<DyxFftWorkspace*>(memory));
}

// One shared workspace with plans for threads 0 .. 2.
DyxFftWorkspace& plannedWorkspace()
{
    // A function-local static, so the plans are made once, at the first call, and destroyed at
    // program exit. Effects built by make() share this one workspace, including its time and
    // spectrum buffers, which works because the tests render one after another.
    static WorkspacePtr w = [] {
        WorkspacePtr made = blankWorkspace();
        DyxFftWorkspace::createPlans(*made, 2, std::string());
        return made;
    }();
    return *w;
}

// Counts the non-null entries a thread has in the four plan tables. 4 means fully planned and 0
// untouched or destroyed; a value in between would show a thread left half planned.
int32_t countPlans(const DyxFftWorkspace& w, int32_t t)
{
    return (w.forwardSingle[t] ? 1 : 0) + (w.inverseSingle[t] ? 1 : 0) + (w.forwardPair[t] ? 1 : 0)
           + (w.inversePair[t] ? 1 : 0);
}

// Plans a small thread range, destroys it, then plans a larger range in the same workspace, so the
// tables must be reusable after destroyPlans().
TEST(MorphFftPlans, TablesFollowTheThreadCount)
{
    WorkspacePtr w = blankWorkspace();
    // The second argument is the highest thread index, not a count: 1 plans threads 0 and 1, which
    // is why the loop expects 4 plans for t <= 1 and none above.
    DyxFftWorkspace::createPlans(*w, 1, std::string());
    for (int32_t t = 0; t < DyxFftWorkspace::kThreads; ++t)
        EXPECT_EQ(countPlans(*w, t), t <= 1 ? 4 : 0) << "thread " << t;
    // Three ways to have no plans: thread 2 is a valid index that was not planned, 17 lies past
    // the table's end and -1 before its start. The last two must be answered by a range check, not
    // by reading the table.
    EXPECT_FALSE(w->hasPlans(2, 1));
    EXPECT_FALSE(w->hasPlans(17, 2)) << "an index above the table has no plans";
    EXPECT_FALSE(w->hasPlans(-1, 1));
    // The workspace's deleter calls destroyPlans() again at the end of the test, so the call must
    // null what it destroys; otherwise a plan could be destroyed twice. The count of 0 checks
    // that.
    DyxFftWorkspace::destroyPlans(*w);
    EXPECT_EQ(countPlans(*w, 0) + countPlans(*w, 1), 0);

    DyxFftWorkspace::createPlans(*w, 16, std::string());
    for (int32_t t = 0; t < DyxFftWorkspace::kThreads; ++t)
        EXPECT_EQ(countPlans(*w, t), 4) << "thread " << t;

    // The plans transform: a unit impulse has a flat spectrum, and the pair
    // round trip gives 3,200 times the input.
    const int32_t t = 16;
    // A pair holds two channels back to back: 3,200 floats each in time, so channel two starts at
    // 3200. A real transform of 3,200 points has 1,601 bins, but the rows are 1,602 apart; 1602 ×
    // 8 bytes = 12816 = 16 × 801, which keeps the second row on a 16-byte boundary.
    std::fill(w->time[t], w->time[t] + 6400, 0.0f);
    w->time[t][0] = 1.0f;
    w->time[t][3200 + 5] = 2.0f;
    w->forward(t, 2);
    // Delaying an impulse turns the phase of its bins but leaves their magnitude alone, so the
    // absolute value at bin 700 equals the impulse height: 1 in the first channel, 2 in the second
    // although that impulse sits at frame 5.
    EXPECT_NEAR(std::abs(w->spectrum[t][700]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::abs(w->spectrum[t][1602 + 700]), 2.0f, 1e-6f);
    w->inverse(t, 2);
    // FFTW does not normalise, so forward and inverse together scale by the length: 1 becomes 3200
    // and 2 becomes 6400. The processor has to divide this factor out somewhere. The frame next to
    // the impulse must stay near 0, which shows that nothing is smeared or shifted.
    EXPECT_NEAR(w->time[t][0], 3200.0f, 1e-2f);
    EXPECT_NEAR(w->time[t][3200 + 5], 6400.0f, 1e-2f);
    EXPECT_NEAR(w->time[t][3200 + 6], 0.0f, 1e-2f);
}

TEST(MorphFftPlans, WisdomSettingIsReadAndWritten)
{
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    // Texts put into the setting before planning. None of them may stop createPlans() from making
    // its plans, and afterwards the setting must hold proper wisdom text instead.
    struct Case {
        const char* stored;
    } cases[] = {{""}, {"(fftw-3.3.10 fftwf_wisdom #x00000000 #x0 #x0 #x0\n  (fftwf_damaged"}, {"not wisdom at all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(QV::GP::writeRegistryString(DyxFftWorkspace::kWisdomSetting, c.stored, 0));
        WorkspacePtr w = blankWorkspace();
        // The wisdom text argument is left out here, unlike in the other tests. In this form
        // planning works with the stored setting, as the checks below show by finding it
        // rewritten.
        DyxFftWorkspace::createPlans(*w, 3);
        for (int32_t t = 0; t <= 3; ++t)
            EXPECT_EQ(countPlans(*w, t), 4) << "thread " << t;
        std::string text;
        QV::GP::readRegistryString(DyxFftWorkspace::kWisdomSetting, "", text, 0);
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" test. The second check looks for the marker of the single-precision library, whose
        // wisdom is kept apart from that of the double-precision one.
        EXPECT_EQ(text.rfind("(fftw-3.3", 0), 0u) << text.substr(0, 60);
        EXPECT_NE(text.find("fftwf_wisdom"), std::string::npos);
    }

    // The stored text alone carries the plans: after the planner forgets
    // everything, it imports the text and plans from it without measuring.
    std::string text;
    QV::GP::readRegistryString(DyxFftWorkspace::kWisdomSetting, "", text, 0);
    {
        // Wisdom is global to the process and FFTW's planner functions are not thread-safe, so
        // forgetting and importing happen under the planner lock. Forgetting comes first, or
        // knowledge left by the createPlans() calls above would hide a stored text that is
        // incomplete.
        QV::GP::ScopedCriticalSection guard(fftPlannerLock());
        fftwf_forget_wisdom();
        ASSERT_NE(fftwf_import_wisdom_from_string(text.c_str()), 0);
    }
    WorkspacePtr w = blankWorkspace();
    int n = DyxFftWorkspace::kPoints;
    // Wisdom applies to one exact problem: length, number of transforms, strides, distances,
    // alignment and direction. The layout here (two transforms, 3,200 floats and 1,602 bins apart)
    // therefore has to stay the same as the pair layout used by createPlans(), or the planner
    // finds no match and returns null.
    fftwf_plan plan = fftwf_plan_many_dft_r2c(1, &n, 2, w->time[0], nullptr, 1, 3200,
        reinterpret_cast<fftwf_complex*>(w->spectrum[0]), nullptr, 1, 1602, DyxFftWorkspace::kWisdomOnlyFlags);
    EXPECT_NE(plan, nullptr);
    // This plan was never stored in the workspace, so its deleter knows nothing of it and it must
    // be destroyed by hand. The null test is needed because EXPECT_NE lets the test go on after a
    // failure.
    if (plan)
        fftwf_destroy_plan(plan);
    QV::GP::closeRegistry();
}

// A first start has nothing stored: the knowledge the program ships must
// make all four plans without measuring, or that start measures for many
// seconds before its window shows. It was made on a processor with AVX;
// one without takes the planner's own measuring path.
TEST(MorphFftPlans, TheShippedKnowledgeMakesEveryPlanWithoutMeasuring)
{
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "the shipped knowledge names AVX transforms";
    {
        QV::GP::ScopedCriticalSection guard(fftPlannerLock());
        // Earlier tests in the same process may have taught the planner these transforms. Without
        // forgetting them, the test could pass on that knowledge even if the shipped text lacked a
        // plan.
        fftwf_forget_wisdom();
        ASSERT_NE(fftwf_import_wisdom_from_string(DyxFftWorkspace::shippedWisdom()), 0);
    }
    WorkspacePtr w = blankWorkspace();
    int n = DyxFftWorkspace::kPoints;
    const unsigned flags = DyxFftWorkspace::kWisdomOnlyFlags;
    // std::complex<float> and fftwf_complex have the same layout, real part then imaginary part,
    // so the cast only changes the type.
    auto* bins = reinterpret_cast<fftwf_complex*>(w->spectrum[0]);
    // One plan for each of the four tables: single forward, single inverse, pair forward, pair
    // inverse. For the inverse ones input and output change places, and so do the distances: 1602
    // on the input side and 3200 on the output side.
    const fftwf_plan plans[] = {
        fftwf_plan_dft_r2c_1d(n, w->time[0], bins, flags),
        fftwf_plan_dft_c2r_1d(n, bins, w->time[0], flags),
        fftwf_plan_many_dft_r2c(1, &n, 2, w->time[0], nullptr, 1, 3200, bins, nullptr, 1, 1602, flags),
        fftwf_plan_many_dft_c2r(1, &n, 2, bins, nullptr, 1, 1602, w->time[0], nullptr, 1, 3200, flags),
    };
    for (const fftwf_plan plan : plans) {
        EXPECT_NE(plan, nullptr);
        if (plan)
            fftwf_destroy_plan(plan);
    }
}

// --- Layers ---------------------------------------------------------------------

// Deterministic taps of a short response.
std::vector<float> taps(int32_t count, uint32_t seed, float scale)
{
    Signal s = fxtest::noise(1, count, scale, seed);
    // A unit first tap on top of small noise keeps the response close to an impulse, so its
    // spectrum stays well away from zero while still differing from seed to seed.
    s[0][0] += 1.0f;
    return s[0];
}

// Layers with responses made from taps (kept for the numpy model).
struct Layers {
    // The node holds plain pointers into source and target, so those vectors must not be resized
    // once add() has returned. The raw taps are kept beside the analysed responses so that numpy
    // can work from the same data independently.
    struct Layer {
        DyxLayerNode node;
        std::vector<DyxLayerResponse> source, target;
        std::vector<std::vector<float>> sourceTaps, targetTaps;
    };

    // Adds a layer with `responses` analysed channels of `tapCount` taps.
    Layer& add(std::array<float, 5> b, float level, int32_t responses, int32_t tapCount = 48)
    {
        // Each layer lives in its own heap block. The tests hold on to the returned reference
        // while adding more layers, and nodes point at each other through next; both would dangle
        // if the layers sat directly in a vector that grows.
        auto layer = std::make_unique<Layer>();
        std::copy(b.begin(), b.end(), layer->node.info.breakpoints);
        layer->node.info.level = level;
        layer->node.responseCount = responses;
        layer->source.resize(size_t(responses));
        layer->target.resize(size_t(responses));
        for (int32_t r = 0; r < responses; ++r) {
            // Each response uses up two seeds, one for the source and one for the target. A first
            // layer with one response takes seeds 11 and 12, the next layer 13 and 14, so no two
            // responses in a list share their taps.
            layer->sourceTaps.push_back(taps(tapCount, seed++, 0.3f));
            layer->targetTaps.push_back(taps(tapCount, seed++, 0.3f));
            dyxResponseFromTaps(layer->sourceTaps.back().data(), tapCount, layer->source[size_t(r)]);
            dyxResponseFromTaps(layer->targetTaps.back().data(), tapCount, layer->target[size_t(r)]);
        }
        layer->node.sourceResponses = layer->source.data();
        layer->node.targetResponses = layer->target.data();
        // Linking must come before push_back: at this point list.back() is still the previous
        // layer. After the push it would be the new one, which would then point at itself.
        if (!list.empty())
            list.back()->node.next = &layer->node;
        list.push_back(std::move(layer));
        return *list.back();
    }
    // An empty list gives null, which stands for an effect without a morph map.
    const DyxLayerNode* head() const { return list.empty() ? nullptr : &list.front()->node; }

    std::vector<std::unique_ptr<Layer>> list;
    // Every new list starts from the same seed, so two lists built by the same sequence of add()
    // calls have identical responses. LevelsAndCoveringLayers depends on this when it compares
    // outputs.
    uint32_t seed = 11;
};

// --- The effect --------------------------------------------------------------------

class MorphEffect : public fxtest::Effects {
protected:
    // Builds an instance with room for N channels on the shared planned workspace.
    // setDyxParameters() sets only the targets; the values in use stay at their start value until
    // reset() or gliding moves them, so callers call reset() before rendering. The layers are
    // borrowed and must outlive the effect.
    template <int32_t N>
    std::unique_ptr<BEffectDYX<N>> make(float rate, float morph, float dry, const Layers* layers = nullptr,
                                        const DyxLayerNode* own = nullptr)
    {
        auto fx = std::make_unique<BEffectDYX<N>>();
        fx->classId = 0x40500;
        fx->fftWorkspace = &plannedWorkspace();
        fx->setDyxParameters(morph, dry, 0, false);
        fx->setSampleRate(rate);
        fx->setChannelCount(N);
        if (layers) {
            fx->layers = layers->head();
            fx->ownLayer = own ? own : layers->head();
        }
        return fx;
    }
};

TEST_F(MorphEffect, ParametersAndReset)
{
    // Morph is clamped to 0 .. 1, and so is 1 - dry: a dry of 1.5 gives -0.5 and ends at 0, a dry
    // of -0.5 gives 1.5 and ends at 1. NaN must end at 0 in both results; replacing a NaN dry by 0
    // before the subtraction would wrongly give a wet target of 1.
    struct Case {
        float morph, dry, wantMorph, wantWet;
    } cases[] = {
        {1.7f, 0.0f, 1.0f, 1.0f},
        {-0.2f, 1.0f, 0.0f, 0.0f},
        {0.25f, 1.5f, 0.25f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
        {0.5f, -0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so morphNow still has its start value of 1 and any change
        // made by the setter would show.
        BEffectDYXBase carrier;
        carrier.setDyxParameters(c.morph, c.dry, 3, true);
        EXPECT_EQ(carrier.morphTarget, c.wantMorph) << c.morph;
        EXPECT_EQ(carrier.wetTarget, c.wantWet) << c.dry;
        EXPECT_EQ(carrier.morphNow, 1.0f) << "the values in use glide";
        EXPECT_EQ(carrier.morphMapIndex, 3);
        EXPECT_EQ(carrier.linearPhase, 1);
    }

    // The slot's parameter block reaches the object through the effect
    // services, as the group sync applies it.
    auto fx = make<1>(48000.0f, 0.0f, 0.0f);
    BParFX block;
    block.type = BParFX::kMorphFilter;
    block.dyx.morph = 0.4f;
    block.dyx.dry = 0.25f;
    block.dyx.morphMapIdx = 7;
    block.dyx.linearPhase = true;
    defaultEffectServices().applyBlock(*fx, block);
    EXPECT_EQ(fx->morphTarget, 0.4f);
    EXPECT_EQ(fx->wetTarget, 0.75f);
    EXPECT_EQ(fx->morphMapIndex, 7);

    // reset() jumps the values in use straight to the targets, with no glide, so a voice starts at
    // its set position: 0.4 for morph and 1 - 0.25 = 0.75 for wet.
    fx->reset();
    EXPECT_EQ(fx->morphNow, 0.4f);
    EXPECT_EQ(fx->wetNow, 0.75f);
    // A step is the number of source frames read per output frame: 48000 / 44100 = 1.0884354 on
    // the way into the 44,100 Hz core and 44100 / 48000 = 0.91875 on the way out.
    EXPECT_NEAR(fx->inputStates[0].step, 1.0884354, 1e-6);
    EXPECT_NEAR(fx->outputStates[0].step, 0.91875, 1e-6);
    // Exact on purpose: the step is formed in float, as the rate times a rounded reciprocal, and
    // only then widened. Dividing in double gives a slightly different number, and the read
    // position would drift apart from the expected one over a long run.
    EXPECT_EQ(fx->inputStates[0].step, double(48000.0f * float(1.0 / 44100.0)));
    // reset() also detaches the display slot, so a test that wants the display has to set it after
    // reset().
    EXPECT_EQ(fx->displaySlot, -1);
    EXPECT_EQ(fx->freshReset, 1);

    EXPECT_FALSE(fx->acceptsChannelCount(2)) << "a stereo chain is refused by the one-channel instance";
    EXPECT_TRUE(fx->acceptsChannelCount(1));
    EXPECT_FALSE(BEffectDYX<12>().acceptsChannelCount(11)) << "an 11-channel group is rebuilt at every sync";
    EXPECT_TRUE(BEffectDYX<12>().acceptsChannelCount(12));

    // A twin gives its two targets only.
    fx->accumulators[0][5] = 0.5f;
    fx->fill = 9;
    BEffectDYXBase twin;
    // The twin differs in map index and phase mode as well, so the checks can tell a copy of the
    // two targets from a copy of everything. Its dry of 1 arrives as a wet target of 0.
    twin.setDyxParameters(0.9f, 1.0f, 2, false);
    fx->copyParameters(twin);
    EXPECT_EQ(fx->morphTarget, 0.9f);
    EXPECT_EQ(fx->wetTarget, 0.0f);
    EXPECT_EQ(fx->morphNow, 0.4f);
    EXPECT_EQ(fx->morphMapIndex, 7);
    EXPECT_EQ(fx->linearPhase, 1);
    EXPECT_EQ(fx->accumulators[0][5], 0.5f);
    EXPECT_EQ(fx->fill, 9);
}

TEST_F(MorphEffect, ModulationFollowsTheControlGrid)
{
    Rig rig;
    auto fx = make<1>(44100.0f, 0.6f, 0.0f);
    fx->reset();
    Signal signal = fxtest::noise(1, 1000, 0.5f);
    fxtest::runInPlace(*fx, rig, signal, 1000);
    EXPECT_EQ(fx->controlCountdown, 0) << "without modulation the whole block is one span";
    EXPECT_EQ(fx->morphTarget, 0.6f);
    // fill is the position inside the current 128-frame core block: 1000 = 7 × 128 + 104, so 104
    // frames are waiting.
    EXPECT_EQ(fx->fill, 1000 % 128);

    // One modulation value covers 32 frames, so 32 entries span the largest block of 1,024 frames.
    // Each entry has its own value, which lets the checks below tell which index was read last.
    float morph[32], dry[32];
    for (int32_t i = 0; i < 32; ++i) {
        morph[i] = 0.1f * float(i + 1);
        dry[i] = 0.05f * float(i);
    }
    fx->reset();
    fx->setModulationInput(55, morph, false);
    fx->setModulationInput(56, dry, false);
    Signal block = fxtest::noise(1, 64, 0.5f);
    fxtest::runInPlace(*fx, rig, block, 64);
    // Reads at 0 (before any audio, moving the values in use at once), 1 and 2.
    EXPECT_FLOAT_EQ(fx->morphNow, 0.1f);
    // Index 0 holds a dry of 0, hence a wet of 1 in use. Index 2 holds morph 0.1 × 3 = 0.3 and dry
    // 0.05 × 2 = 0.1, hence the targets 0.3 and 0.9.
    EXPECT_FLOAT_EQ(fx->wetNow, 1.0f);
    EXPECT_FLOAT_EQ(fx->morphTarget, 0.3f);
    EXPECT_FLOAT_EQ(fx->wetTarget, 0.9f);
    // The next block reads from 0 again; its first update falls after 32 frames.
    fxtest::runInPlace(*fx, rig, block, 64);
    // Index 1 gives 0.1 × 2 = 0.2. A grid that ran on from the previous block instead of starting
    // over would already be past 0.3.
    EXPECT_FLOAT_EQ(fx->morphTarget, 0.2f);
    EXPECT_FLOAT_EQ(fx->morphNow, 0.1f) << "later updates move the targets only";
    // A whole 1,024-frame block reads its last update from the buffer's end.
    Signal big = fxtest::noise(1, 1024, 0.5f);
    fxtest::runInPlace(*fx, rig, big, 1024);
    // The last entry, index 31, holds 0.1 × 32 = 3.2, which the target clamps to 1. An update
    // index of 32 would read past the buffer.
    EXPECT_FLOAT_EQ(fx->morphTarget, 1.0f);
}

// --- The block processor against numpy -----------------------------------------------

// numpy's model of one run: the block processor's arithmetic on whole
// 128-frame blocks with constant weights, delayed by one block.
std::string numpyModel(const Signal& input, const std::vector<float>& partnerGains,
                       const std::vector<std::vector<std::vector<float>>>& ownTaps,
                       const std::vector<std::vector<std::vector<float>>>& partnerTaps, float directGain)
{
    // Builds the script as text. partnerGains, ownTaps and partnerTaps run in parallel, one entry
    // per partner, and the inner level of the taps is the response, so all three need the same
    // outer length.
    std::ostringstream py;
    py << "import numpy as np\n";
    py << "x = [";
    for (const auto& ch : input)
        py << "np.array([" << fxtest::pythonList(ch) << "], dtype=np.float64),";
    py << "]\nown = [";
    for (const auto& p : ownTaps) {
        py << "[";
        for (const auto& t : p)
            py << "np.array([" << fxtest::pythonList(t) << "]),";
        py << "],";
    }
    py << "]\npartner = [";
    for (const auto& p : partnerTaps) {
        py << "[";
        for (const auto& t : p)
            py << "np.array([" << fxtest::pythonList(t) << "]),";
        py << "],";
    }
    py << "]\ngains = [" << fxtest::pythonList(partnerGains) << "]\n";
    py << "direct = " << double(directGain) << "\n";
    // Blocks of 128 are zero-padded to 3,200 points. With 48-tap responses a result is 128 + 48 +
    // 48 - 2 = 222 frames long, so circular convolution does not wrap and equals the linear one.
    // The tails overlap-add into y, which has N + 128 spare frames for them. A trailing partial
    // block can be skipped because its output would begin after the last printed frame.
    py << R"(N = 3200
frames = len(x[0])
for c in range(len(x)):
    y = np.zeros(frames + N + 128)
    for b in range(0, frames - frames % 128, 128):
        blk = x[c][b:b + 128]
        y[b + 128:b + 256] += direct * blk
        for p in range(len(gains)):
            A = np.fft.rfft(own[p][c % len(own[p])], N)
            B = np.fft.rfft(partner[p][c % len(partner[p])], N)
            X = np.fft.rfft(gains[p] * blk, N)
            y[b + 128:b + 128 + N] += np.fft.irfft(X * A * B, N)
    print(' '.join('%.9g' % v for v in y[:frames]))
)";
    return py.str();
}

TEST_F(MorphEffect, MatchesTheNumpyModel)
{
    // The span lengths are not multiples of the 128-frame core block, so calls end in the middle
    // of a block and the carried state is tested along with the arithmetic. Two channels make one
    // pair; three make a pair and a single.
    struct Case {
        int32_t channels;
        int32_t responses; // analysed channels of every layer
        bool twoPartners;
        std::vector<int32_t> blocks;
    } cases[] = {
        {2, 2, false, {100, 37, 512}},
        {3, 1, true, {128, 1, 300}}, // a pair and a single; mono analysis for all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.responses << " responses");
        Layers layers;
        auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, c.responses);
        auto& p1 = layers.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 0.5f, c.responses);
        Layers::Layer* p2 = c.twoPartners ? &layers.add({0.1f, 0.3f, 0.5f, 0.55f, 0.6f}, 2.0f, c.responses) : nullptr;
        // In this effect wet is the bypass share: 1 - 0.7 = 0.3 of the signal passes unfiltered
        // and the other 0.7 goes through the layers. The position 0.45 lies inside the range of
        // each layer added above.
        const float morph = 0.45f, dry = 0.7f, wet = 1.0f - dry;

        Rig rig;
        auto fx = make<3>(44100.0f, morph, dry, &layers, &own.node);
        // The template argument is the capacity. The first case runs the three-channel instance
        // with two channels.
        fx->setChannelCount(c.channels);
        fx->reset();
        // Set again after reset(), so the run has its layers whatever reset() does with these two
        // pointers.
        fx->layers = layers.head();
        fx->ownLayer = &own.node;
        Signal signal = fxtest::noise(c.channels, 128 * 6 + 50, 0.5f, 3);
        // runInPlace() overwrites the signal, so the model needs its own copy of the input.
        const Signal input = signal;
        fxtest::runInPlace(*fx, rig, signal, c.blocks);

        // A partner's gain is its weight at the position, times the filtered share, times its
        // level relative to the own layer: 0.5 / 1.0 here and 2.0 / 1.0 for the second partner.
        std::vector<float> gains = {layerWeight(p1.node, morph) * (1.0f - wet) * 0.5f};
        // Each partner filters with the own layer's source response times the partner's target
        // response. The own taps are therefore repeated for every partner, while the own target
        // and the partners' sources are not used.
        std::vector<std::vector<std::vector<float>>> ownTaps = {own.sourceTaps}, partnerTaps = {p1.targetTaps};
        if (p2) {
            gains.push_back(layerWeight(p2->node, morph) * (1.0f - wet) * 2.0f);
            ownTaps.push_back(own.sourceTaps);
            partnerTaps.push_back(p2->targetTaps);
        }
        // The own layer adds no filter; it only scales the direct path by its weight. With the
        // bypass share added, the direct gain is weight × 0.7 + 0.3.
        const float direct = layerWeight(own.node, morph) * (1.0f - wet) + wet;
        const std::vector<double> model
            = voicestest::pythonNumbers(numpyModel(input, gains, ownTaps, partnerTaps, direct));
        ASSERT_EQ(model.size(), size_t(c.channels) * input[0].size());
        double worst = 0.0;
        // The model comes back as one flat list, channel after channel, so frame i of channel ch
        // is at ch × frames + i.
        for (int32_t ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < input[0].size(); ++i)
                worst = std::max(worst, std::fabs(double(signal[size_t(ch)][i]) - model[size_t(ch) * input[0].size() + i]));
        EXPECT_LT(worst, 1e-5);
        EXPECT_EQ(fx->morphNow, morph) << "a reached target keeps the position";
    }
}

// --- Edge cases of the block processor -------------------------------------------------

// The largest difference between the output and the input delayed by 128
// core frames at gain 1.
float delayError(const Signal& output, const Signal& input)
{
    // The first 128 output frames are compared with silence, because nothing can come out before
    // the first core block is complete. Frame 128 is then compared with input frame 0.
    float worst = 0.0f;
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            worst = std::max(worst, std::fabs(output[c][i] - (i >= 128 ? input[c][i - 128] : 0.0f)));
    return worst;
}

TEST_F(MorphEffect, PureDelayWithoutPartnersOrPlans)
{
    Layers layers;
    auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 2);
    layers.add({0.5f, 0.6f, 0.7f, 0.9f, 1.1f}, 1.0f, 2);
    WorkspacePtr unplanned = blankWorkspace();
    // The own layer spans 0 .. 0.8 and the other 0.5 .. 1.1, so 0.55 lies in both and 0.3 in the
    // own layer alone. The last two cases have a partner at 0.55 but no plans to filter with, one
    // through an empty workspace and one through the thread index.
    struct Case {
        const char* what;
        bool withLayers;
        float morph;
        int32_t thread;
        bool planned;
    } cases[] = {
        {"no map", false, 0.55f, 0, true},
        {"position only in the own layer", true, 0.3f, 0, true},
        {"no plans", true, 0.55f, 0, false},
        {"a thread above the plan table", true, 0.55f, 17, true},
    };
    for (const Case& c : cases) {
        // The expected output is the same for all three shares: when nothing can be filtered, the
        // filtered share must not go missing, and the block passes at gain 1.
        for (float dry : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << c.what << ", dry " << dry);
            Rig rig(c.thread);
            auto fx = make<2>(44100.0f, c.morph, dry, c.withLayers ? &layers : nullptr, &own.node);
            fx->reset();
            fx->layers = c.withLayers ? layers.head() : nullptr;
            fx->ownLayer = c.withLayers ? &own.node : nullptr;
            if (!c.planned)
                fx->fftWorkspace = unplanned.get();
            Signal signal = fxtest::noise(2, 700, 0.5f, 5);
            const Signal input = signal;
            fxtest::runInPlace(*fx, rig, signal, 200);
            // Exactly 0, not a tolerance: these paths must copy the samples and not send them
            // through a transform.
            EXPECT_EQ(delayError(signal, input), 0.0f);
        }
    }
}

TEST_F(MorphEffect, BlockProcessorEdges)
{
    Layers layers;
    auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 1);
    layers.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1.0f, 1);
    auto make2 = [&](float morph, float dry) {
        auto fx = make<2>(44100.0f, morph, dry, &layers, &own.node);
        fx->reset();
        fx->layers = layers.head();
        fx->ownLayer = &own.node;
        return fx;
    };
    // Runs one core block directly, without the rate adapter, so each call advances the glide by
    // exactly 128 frames. The sample value does not matter to the position checks.
    auto coreBlock = [](BEffectDYX<2>& fx, float value) {
        for (auto& ch : fx.coreInputs)
            std::fill(std::begin(ch), std::end(ch), value);
        fx.processCoreBlock(0, fx.channels());
    };

    // A bypass share of 1: direct path at gain 1, the partners at 0.
    {
        Rig rig;
        auto fx = make2(0.45f, 0.0f);
        Signal signal = fxtest::noise(2, 900, 0.5f, 8);
        const Signal input = signal;
        fxtest::runInPlace(*fx, rig, signal, 256);
        EXPECT_LT(delayError(signal, input), 1e-7f);
    }
    // Within 0.1 % the target counts as reached: the position stays.
    {
        auto fx = make2(0.45f, 1.0f);
        // The factor 1.0009 is 0.09 % away and counts as reached, so the position must not move at
        // all. The factor 1.002 below is 0.2 % away and must start a glide.
        fx->morphTarget = 0.45f * 1.0009f;
        coreBlock(*fx, 0.1f);
        EXPECT_EQ(fx->morphNow, 0.45f);
        fx->morphTarget = 0.45f * 1.002f;
        coreBlock(*fx, 0.1f);
        EXPECT_GT(fx->morphNow, 0.45f);
    }
    // A far target: at most δ per frame, and no further than δ past the
    // edge of a layer that held the position (the own layer ends at 0.8).
    {
        auto fx = make2(0.5f, 1.0f);
        fx->morphTarget = 1.0f;
        coreBlock(*fx, 0.1f);
        // The first block is bound by the rate of δ per frame. The second is bound by the layer
        // edge: by rate alone it would end at 0.5 + 256 δ, but it stops one step past 0.8.
        EXPECT_NEAR(fx->morphNow, 0.5f + 128.0f * BEffectDYXBase::kStep, 1e-5f);
        coreBlock(*fx, 0.1f);
        EXPECT_NEAR(fx->morphNow, 0.8f + BEffectDYXBase::kStep, 1e-5f);
        EXPECT_EQ(fx->wetNow, 0.0f);
    }
}

TEST_F(MorphEffect, LevelsAndCoveringLayers)
{
    // Output of two channels for a list of layers, the first the own layer.
    auto run = [&](Layers& layers) {
        // The noise uses the same seed on every run, so differences between two outputs come from
        // the layers alone. The 3,840 frames are longer than one 3,200-point transform. Dry is 1,
        // so the bypass share is 0 and the weights act undiluted.
        Rig rig;
        auto fx = make<2>(44100.0f, 0.45f, 1.0f, &layers, &layers.list[0]->node);
        fx->reset();
        fx->layers = layers.head();
        fx->ownLayer = &layers.list[0]->node;
        Signal signal = fxtest::noise(2, 128 * 30, 0.5f, 9);
        fxtest::runInPlace(*fx, rig, signal, 128);
        return signal;
    };
    auto maxDiff = [](const Signal& a, const Signal& b) {
        float worst = 0.0f;
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                worst = std::max(worst, std::fabs(a[c][i] - b[c][i]));
        return worst;
    };

    // Own level below 1e-5: a partner at 1e-5 or more adds nothing, one
    // below it too adds at ratio 1.
    Layers quietOwn, bothQuiet, bothQuietRatio1;
    // Dividing the levels would give 1e-5 / 1e-6 = 10 and boost the partner. The partner's level
    // lies on the threshold itself, which counts as not below it, so it has to stay silent.
    quietOwn.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1e-6f, 1);
    quietOwn.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1e-5f, 1);
    {
        const Signal out = run(quietOwn);
        const Signal in = fxtest::noise(2, 128 * 30, 0.5f, 9);
        // With no bypass share the direct gain is just the own layer's weight at 0.45.
        const float direct = layerWeight(quietOwn.list[0]->node, 0.45f);
        float worst = 0.0f;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 128; i < in[c].size(); ++i)
                worst = std::max(worst, std::fabs(out[c][i] - direct * in[c][i - 128]));
        EXPECT_EQ(worst, 0.0f) << "only the direct path sounds";
    }
    // Dividing would give 1e-7 / 1e-6 = 0.1, but with both levels below the threshold the ratio is
    // taken as 1. The second list has true ratio 1 and, through equal seeds, the same responses,
    // so the outputs must agree.
    bothQuiet.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1e-6f, 1);
    bothQuiet.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1e-7f, 1);
    bothQuietRatio1.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 1);
    bothQuietRatio1.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1.0f, 1);
    EXPECT_LT(maxDiff(run(bothQuiet), run(bothQuietRatio1)), 1e-7f);

    // A layer covering the position between the first partner and the last
    // covering layer is ignored.
    Layers four, three;
    // Both lists begin with the same own layer and first partner, with equal responses because the
    // seeds start alike.
    for (Layers* l : {&four, &three}) {
        l->add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 1);
        l->add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1.0f, 1);
    }
    // This is the layer to be ignored. Its high level and longer response of 200 taps make any
    // contribution from it easy to see.
    four.add({0.2f, 0.3f, 0.5f, 0.6f, 0.7f}, 3.0f, 1, 200);
    four.add({0.1f, 0.4f, 0.5f, 0.6f, 0.9f}, 0.7f, 1);
    three.seed = four.seed;
    three.add({0.1f, 0.4f, 0.5f, 0.6f, 0.9f}, 0.7f, 1);
    // Same responses for the last layer of both lists.
    three.list[2]->node.targetResponses = four.list[3]->node.targetResponses;
    EXPECT_EQ(maxDiff(run(four), run(three)), 0.0f);
}

TEST_F(MorphEffect, DisplayRecordOnlyForItsHolder)
{
    Layers layers;
    auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 1);
    layers.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 1.0f, 1);
    // heldBy is the access count before the block runs: 0 means the record is free, 1 that someone
    // else holds it. The effect may write only when it is the one being watched and it gets the
    // record for itself.
    struct Case {
        const char* what;
        int32_t watchedSlot;
        int32_t heldBy;
        bool written;
    } cases[] = {{"watched", 3, 0, true}, {"another effect watched", 4, 0, false}, {"held elsewhere", 3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = std::make_unique<BDYXResponse>();
        record->watchedInstrument = 130;
        record->watchedGroup = 2;
        record->watchedSlot = c.watchedSlot;
        record->accessCount = c.heldBy;
        auto fx = make<2>(44100.0f, 0.45f, 0.5f, &layers, &own.node);
        fx->reset();
        fx->layers = layers.head();
        fx->ownLayer = &own.node;
        // The display fields are set after reset(), which puts the slot back to -1. Instrument,
        // group and slot have to match the three watched numbers of the record.
        fx->display = record.get();
        fx->displayInstrument = 130;
        fx->displayGroup = 2;
        fx->displaySlot = 3;
        fx->processCoreBlock(0, fx->channels());
        EXPECT_EQ(record->accessCount.load(), c.heldBy) << "every way out gives the record back";
        // Two layers cover the position, the own one and its partner. Where the block must not
        // write, the count stays at 0.
        EXPECT_EQ(record->layerCount, c.written ? 2 : 0);
        if (c.written) {
            EXPECT_EQ(record->ownLayer, 0);
            EXPECT_EQ(record->morphPosition, 0.45f);
            // Bin 0: the direct share plus the partner's weighted product.
            const float direct = layerWeight(own.node, 0.45f) * 0.5f + 0.5f;
            // Both levels are 1, so no level ratio appears in the partner gain. The responses come
            // from real taps, so bin 0 is real and comparing the real part is enough.
            const std::complex<float> product
                = layers.list[1]->target[0].bins[0] * own.source[0].bins[0];
            const float partner = layerWeight(layers.list[1]->node, 0.45f) * 0.5f;
            EXPECT_NEAR(record->bins[0].real(), direct + partner * product.real(), 1e-5f);
        }
    }
}

// --- The rate adapter -------------------------------------------------------------------

TEST_F(MorphEffect, RateAdapterDelaysAndCarries)
{
    for (int32_t span : {1, 300}) {
        SCOPED_TRACE(span);
        Rig rig;
        auto fx = make<1>(44100.0f, 0.5f, 1.0f);
        fx->reset();
        // Starts inside a block to check the wrap: 77 + 1 = 78 stays in the same block, while 77 +
        // 300 = 377 crosses two block ends and leaves 377 - 256 = 121.
        fx->fill = 77;
        Signal one = fxtest::noise(1, span, 0.5f);
        fxtest::runInPlace(*fx, rig, one, span);
        EXPECT_EQ(fx->fill, (77 + span) % 128);
        // The fill has to return to 0 here; the comparison below expects a delay of exactly 128
        // frames counted from an empty block.
        fx->reset();
        Signal signal = fxtest::noise(1, 1000, 0.5f, 2);
        const Signal input = signal;
        fxtest::runInPlace(*fx, rig, signal, span);
        EXPECT_EQ(delayError(signal, input), 0.0f);
    }

    // Within 0.1 Hz the adapter copies; beyond it resamples.
    for (float rate : {44100.05f, 44100.2f}) {
        Rig rig;
        auto fx = make<1>(rate, 0.5f, 1.0f);
        fx->reset();
        Signal signal = fxtest::noise(1, 1000, 0.5f, 2);
        const Signal input = signal;
        fxtest::runInPlace(*fx, rig, signal, 100);
        if (rate < 44100.1f)
            EXPECT_EQ(delayError(signal, input), 0.0f);
        else
            EXPECT_GT(delayError(signal, input), 1e-3f) << "resampled, two source frames late on each side";
    }

    // Resampled at 48,000 Hz, any span sequence gives the same output, one
    // host frame for every input frame.
    Signal reference;
    // The first sequence becomes the reference and the other two must match it bit for bit. That
    // holds only if the fractional read position, the taps and the block fill all carry over from
    // one call to the next.
    for (std::vector<int32_t> spans : {std::vector<int32_t>{512}, {1}, {300, 7, 64}}) {
        Rig rig;
        auto fx = make<1>(48000.0f, 0.5f, 1.0f);
        fx->reset();
        Signal signal = fxtest::noise(1, 2000, 0.5f, 4);
        fxtest::runInPlace(*fx, rig, signal, spans);
        if (reference.empty())
            reference = signal;
        else
            for (size_t i = 0; i < signal[0].size(); ++i)
                ASSERT_EQ(signal[0][i], reference[0][i]) << i;
    }
}

TEST(MorphResampler, LinearRampPassesExactlyTwoFramesLate)
{
    // Cubic interpolation reproduces a straight line, so on a ramp an error in value is an error
    // in read position. An error of one frame would show as 0.01, far above the tolerance.
    std::vector<float> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.25f + 0.01f * float(i);
    // The steps cover reading slower than, equal to and faster than one source frame per output
    // frame. 0.5 corresponds to 22,050 Hz against the 44,100 Hz core, and 4.353741 to 192,000 Hz.
    for (double step : {0.5, 0.91875, 1.0, 1.0884354, 4.353741}) {
        SCOPED_TRACE(step);
        CubicResamplerState s;
        s.step = step;
        s.source = ramp.data();
        s.available = int32_t(ramp.size());
        s.index = 3; // every tap inside the source
        // Tracks where the reader should be, independently of its own index. readCubic() advances
        // the state itself, which also ends the loop. At the start, position 3 should give the
        // ramp at 1: 0.25 + 0.01 = 0.26.
        double position = 3.0;
        while (s.index < s.available) {
            const float value = s.readCubic();
            EXPECT_NEAR(value, 0.25 + 0.01 * (position - 2.0), 2e-5);
            position += step;
        }
    }
}

// --- Stability and allocation ---------------------------------------------------------------

TEST_F(MorphEffect, StableForAnyValuesAndRates)
{
    fxtest::DenormalsOn denormals;
    Layers layers;
    auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 2);
    layers.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 0.5f, 2);
    // The breakpoints go back from 0.1 to -1.0, so they are out of order. With weight 1 this layer
    // stays a partner wherever the position is.
    layers.add({-0.5f, 0.1f, -1.0f, 0.5f, 2.0f}, 2.0f, 2); // no shape: weight 1
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        for (float value : {-1.0f, 0.0f, 1.0f, 2.0f, nan}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, value " << value);
            Rig rig;
            auto fx = make<2>(rate, value, value, &layers, &own.node);
            fx->reset();
            fx->layers = layers.head();
            fx->ownLayer = &own.node;
            float modulation[32];
            std::fill(std::begin(modulation), std::end(modulation), value);
            // The value arrives both as a parameter, through make(), and as modulation, so
            // out-of-range numbers and NaN have to be caught on both routes before they reach the
            // glide.
            fx->setModulationInput(55, modulation, true);
            fx->setModulationInput(56, modulation, true);
            Signal signal = fxtest::noise(2, 2000, 0.9f, 6);
            fxtest::runInPlace(*fx, rig, signal, 512);
            EXPECT_EQ(fxtest::countAbnormal(signal), 0);
            // The 3,200 core frames of a transform are converted to host frames, plus a margin for
            // the block delay and the resamplers. At 96,000 Hz that is 6,965 + 1,200 = 8,165
            // frames.
            Signal silence = fxtest::constant(2, int32_t(rate / 44100.0f * 3200.0f) + 1200, 0.0f);
            fxtest::runInPlace(*fx, rig, silence, 512);
            EXPECT_EQ(fxtest::countAbnormal(silence), 0);
            // Exactly 0: a NaN or a tiny remainder left in an accumulator would still be heard
            // here.
            EXPECT_EQ(silence[0].back(), 0.0f) << "silence comes out once the tail has passed";
        }
    }
}

TEST_F(MorphEffect, RenderingAllocatesNothing)
{
    Layers layers;
    auto& own = layers.add({0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, 1.0f, 2);
    layers.add({0.3f, 0.5f, 0.7f, 0.9f, 1.1f}, 0.5f, 2);
    layers.add({0.1f, 0.3f, 0.5f, 0.55f, 0.6f}, 2.0f, 2);
    auto record = std::make_unique<BDYXResponse>();
    // The three numbers match the display fields set on the effect below, so the display rendering
    // runs inside the counted section too.
    record->watchedInstrument = record->watchedGroup = record->watchedSlot = 1;
    // 44,100 Hz takes the copying path of the rate adapter and 48,000 Hz the resampling one. Three
    // channels use both the pair and the single transforms.
    for (float rate : {44100.0f, 48000.0f}) {
        Rig rig;
        auto fx = make<3>(rate, 0.45f, 0.5f, &layers, &own.node);
        fx->reset();
        fx->layers = layers.head();
        fx->ownLayer = &own.node;
        fx->display = record.get();
        fx->displayInstrument = fx->displayGroup = fx->displaySlot = 1;
        float modulation[32];
        std::fill(std::begin(modulation), std::end(modulation), 0.5f);
        fx->setModulationInput(55, modulation, false);
        Signal signal = fxtest::noise(3, 2048, 0.5f, 7);
        const int32_t blocks[] = {512, 100, 1};
        // Created last, after the effect, the modulation and the signal, so that their allocations
        // are not counted. It has to stay directly before the rendering call.
        zt::CountAllocations count;
        fxtest::runInPlace(*fx, rig, signal, blocks);
        EXPECT_EQ(count.count(), 0) << rate;
        // Without this check the count of 0 would prove little about the display, since an effect
        // that skipped it would pass as well.
        EXPECT_GT(record->layerCount, 0) << "the watched effect rendered its display";
    }
}

} // namespace
