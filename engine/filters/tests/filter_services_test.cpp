// What the engine asks of the filters as a family: a slot's parameter block
// applied to its live filter, the Hz the parameter display shows and the
// typed frequency read back through the engine, and the RMS envelope's
// high-pass.
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_services.h"
#include "engine/model/object_services.h"
#include "engine/model/program.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/engine_service_startup.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using FilterServices = soundobjtest::GlobalPools;

BParFX filterBlock(int32_t subtype, float cutoff, float resonance)
{
    BParFX block;
    block.setDefaults();
    block.type = BParFX::kFilter;
    block.filter.type = subtype;
    block.filter.cutoff = cutoff;
    block.filter.resonance = resonance;
    return block;
}

class FilterEngineTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // Virtual time: the editing thread's lock waits for an audio thread
        // that never runs here.
        useClock = std::make_unique<ScopedClock>(clock);
        OneEngineTest::SetUp();
        engine->sampleRate = 44100.0f;
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        program->setChannelCount(2);
    }
    // The instrument's insert chain slot `p` holds a filter of `subtype`,
    // made live as an editing thread would.
    BParFX& insertFilter(int32_t p, int32_t subtype, float cutoff)
    {
        BParFX* block = program->insertBus.effectBlocks.resetSlot(p);
        EXPECT_NE(block, nullptr);
        block->type = BParFX::kFilter;
        block->filter.type = subtype;
        block->filter.cutoff = cutoff;
        program->insertBus.syncEffectObjects(false, false, true, p, false);
        return *block;
    }
    void TearDown() override
    {
        OneEngineTest::TearDown();
        useClock.reset();
    }
    enginetest::FastClock clock;
    std::unique_ptr<ScopedClock> useClock;
    BProgram* program = nullptr;
};

} // namespace

TEST_F(FilterServices, AFilterBlockSetsTheTargetsAndComputesTheCoefficients)
{
    BEffectServices services;
    BFilter2PoleLP lp;
    lp.setSampleRate(44100.0f);
    services.applyBlock(lp, filterBlock(6, 0.3f, 0.4f));
    EXPECT_EQ(lp.cutoffTarget, 0.3f);
    EXPECT_EQ(lp.resonanceTarget, 0.4f);
    EXPECT_EQ(lp.lastCutoff, 0.3f) << "computed for the new pair";
    EXPECT_EQ(lp.lastResonance, 0.4f);
    EXPECT_EQ(lp.parametersChanged, 1);
    EXPECT_NE(lp.section.b0, 0.0f);

    // A damaged block: values that are not numbers become 0, the coefficients
    // stay finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    services.applyBlock(lp, filterBlock(6, nan, nan));
    EXPECT_EQ(lp.cutoffTarget, 0.0f);
    EXPECT_EQ(lp.resonanceTarget, 0.0f);
    EXPECT_TRUE(std::isfinite(lp.section.b0) && std::isfinite(lp.section.a2));

    // The equalisers take every band's Hz, octaves and dB.
    BEQ2Band eq;
    eq.setSampleRate(44100.0f);
    BParFX bands = filterBlock(87, 0.0f, 0.0f);
    bands.filter.bands[0] = {250.0f, 1.0f, 6.0f};
    bands.filter.bands[1] = {4000.0f, 3.0f, -18.0f};
    services.applyBlock(eq, bands);
    EXPECT_NEAR(eq.bands[0].gainApplied, 6.0f / 18.0f, 1e-6f);
    EXPECT_NEAR(eq.bands[1].bandwidthApplied, 1.0f, 1e-6f);
    EXPECT_EQ(eq.bands[1].gainTarget, -1.0f);
    EXPECT_EQ(eq.parametersChanged, 1);

    // Another kind's block changes nothing of a filter.
    BParFX other = filterBlock(6, 0.9f, 0.9f);
    other.type = BParFX::kChorus;
    services.applyBlock(lp, other);
    EXPECT_EQ(lp.cutoffTarget, 0.0f);
}

TEST_F(FilterServices, TheRmsHighPassIsTheTwoPoleHighPassAtTheGivenFrequency)
{
    BFilterRmsHighPass highPass;
    highPass.prepare(100.0f, 48000.0);
    EXPECT_LE(highPass.filter().cutoffHz(), 100.0f);
    EXPECT_GT(highPass.filter().cutoffHz(), 99.0f);
    EXPECT_EQ(highPass.filter().resonanceTarget, 0.0f);
    // DC is removed.
    float last = 1.0f;
    for (int i = 0; i < 48000; ++i)
        last = highPass.process(1.0f);
    EXPECT_LT(std::fabs(last), 1e-4f);

    // Through the RMS envelope: a 0.5 DC offset under a 1 kHz sine of
    // amplitude 0.5 leaves the sine's RMS.
    class Sine final : public RmsFrameSource {
    public:
        int32_t frameCount() const override { return 48000; }
        int32_t channelCount() const override { return 1; }
        double sampleRate() const override { return 48000.0; }
        bool readFrame(int32_t frame, int32_t, float& value) override
        {
            value = 0.5f + 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * float(frame) / 48000.0f);
            return true;
        }
    } sine;
    RmsEnvelope envelope;
    BFilterRmsHighPass filter;
    envelope.compute(sine, 480, 100.0f, &filter);
    EXPECT_NEAR(envelope.values()[40000], 0.5f / std::sqrt(2.0f), 0.01f);
}

TEST_F(FilterEngineTest, TheEngineShowsAndReadsTheCutoffOfALiveFilter)
{
    insertFilter(1, 7, 0.37f);
    const auto* live = dynamic_cast<const BFilter2PoleHP*>(program->insertBus.effectObject(1));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->cutoffTarget, 0.37f);
    EXPECT_EQ(live->sampleRate, 44100.0f);
    // The shown Hz is that of the coefficients in effect: those of the
    // first block the audio thread renders.
    BFilter2PoleHP& running = const_cast<BFilter2PoleHP&>(*live);
    float samples[2][16] = {};
    running.setInput(samples[0], 0);
    running.setInput(samples[1], 1);
    running.routeInputsToOutputs();
    running.setFrameCount(16);
    BRenderContext context;
    running.process(context, true);
    const float hz = engine->filterCutoffHz(0, -1, -1, 1);
    EXPECT_EQ(hz, poleFilterShownHz(7, 44100.0f, 0.37f));
    EXPECT_EQ(hz, live->cutoffHz());

    // The parameter services read a typed frequency through the live filter.
    const float typed = parameterWriteServices(*engine).parseCutoffText(*engine, 0, -1, -1, 1, "1,5 K");
    EXPECT_EQ(typed, live->cutoffFromHz(1500.0f));
    EXPECT_EQ(engine->filterCutoffFromText(0, -1, -1, 1, "1500"), typed);
    EXPECT_EQ(engine->filterCutoffFromText(0, -1, -1, 2, "1500"), 0.0f) << "an empty slot";

    // The program's start-up registers the display of the subtypes whose Hz
    // only a filter knows.
    installEngineServices(true);
    EXPECT_EQ(filterSubtypeDisplayHz(7, 44100.0f, 0.37f, 0.9f), hz);
    EXPECT_EQ(filterSubtypeDisplayHz(2, 96000.0f, 0.5f, 0.0f), poleFilterShownHz(2, 96000.0f, 0.5f));
    installEngineServices(false);
    EXPECT_EQ(filterSubtypeDisplayHz(7, 44100.0f, 0.37f, 0.9f), 0.0f);
}
