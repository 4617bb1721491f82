// What the engine asks of the filters as a family: a slot's parameter block
// applied to its live filter, the Hz the parameter display shows and the
// typed frequency read back through the engine, and the RMS envelope's
// high-pass.
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_services.h"
#include "engine/filters/filter_special.h"
#include "engine/model/object_services.h"
#include "engine/model/program.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/engine_service_startup.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>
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

TEST_F(FilterServices, AVersatileBlockSetsEverySection)
{
    // The block's offsets, resonances of sections 2 and 3, modes, amounts
    // and output level through the versatile setters, then cutoff and
    // resonance, all with their parameter flags.
    BEffectServices services;
    BFilterVersatile v;
    v.setSampleRate(44100.0f);
    BParFX block = filterBlock(19, 0.5f, 0.25f);
    BParFXFilter& f = block.filter;
    f.shiftB = 0.25f;
    f.shiftC = 0.125f;
    f.resB = 1.0f;
    f.resC = 0.5f;
    f.typeA = 0.0f;
    f.typeB = 0.5f;
    f.typeC = 1.0f;
    f.bypA = 1.0f;
    f.bypB = 0.5f;
    f.bypC = 0.0f;
    f.versatileGain = 1.0f;
    services.applyBlock(v, block);
    EXPECT_EQ(v.parametersChanged, 1);
    EXPECT_EQ(v.cutoffTarget, 0.5f);
    EXPECT_FLOAT_EQ(v.baseNote, 20.0f + 55.5f);
    EXPECT_EQ(v.offset2, 20.0f);
    EXPECT_EQ(v.offset3, 10.0f);
    const float resonances[3] = {0.25f, 1.0f, 0.5f}, amounts[3] = {1.0f, 0.5f, 0.0f}, modes[3] = {0.0f, 0.5f, 1.0f};
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(v.resonanceParameter[k], resonances[k]) << k;
        EXPECT_EQ(v.amountParameter[k], amounts[k]) << k;
        EXPECT_EQ(v.modeParameter[k], modes[k]) << k;
        EXPECT_NEAR(v.sectionCoefficient[k],
                    std::min(versatileNoteHz(v.baseNote + (k > 0 ? 20.0f : 0.0f) + (k > 1 ? 10.0f : 0.0f)) * 6.283f /
                                 44100.0f,
                             v.sectionLimit[k]),
                    1e-6f)
            << k;
    }
    EXPECT_NEAR(v.outputLevel, 31.6228f, 1e-3f);
    // The compensation of the sections as they now stand.
    BFilterVersatile same = v;
    same.updateOutputNormalisation();
    EXPECT_EQ(same.compensationGain, v.compensationGain);
    EXPECT_GT(v.compensationGain, 0.0f);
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
    // Without a rate yet (no audio device) every subtype still shows a
    // frequency, the one at 44.1 kHz.
    for (int32_t subtype : {2, 7, 16, 17, 19})
        EXPECT_EQ(filterSubtypeDisplayHz(subtype, 0.0f, 0.5f, 0.0f), filterSubtypeDisplayHz(subtype, 44100.0f, 0.5f, 0.0f))
            << subtype;
    EXPECT_TRUE(std::isfinite(filterSubtypeDisplayHz(19, 0.0f, 0.5f, 0.0f)));
    EXPECT_GT(filterSubtypeDisplayHz(19, 0.0f, 0.5f, 0.0f), 0.0f);
    installEngineServices(false);
    EXPECT_EQ(filterSubtypeDisplayHz(7, 44100.0f, 0.37f, 0.9f), 0.0f);
}

TEST_F(FilterEngineTest, EveryNewKindIsBuiltByTheChainAndShapesTheSound)
{
    // Each kind in the instrument's insert chain: the chain builds its class,
    // the block's cutoff reaches it, a first block of a 3 kHz tone comes out
    // changed, and the display shows its subtype's cutoff.
    struct Kind {
        int32_t subtype;
        const std::type_info& type;
    };
    const Kind kinds[] = {{8, typeid(BFilter4PoleLP)},   {9, typeid(BFilter4PoleHP)},
                          {10, typeid(BFilter4PoleBP)},  {11, typeid(BFilter4PoleBR)},
                          {13, typeid(BFilterPhaser)},   {14, typeid(BFilterVowelA)},
                          {15, typeid(BFilterVowelB)},   {16, typeid(BFilterVelkor)},
                          {17, typeid(BFilterLadder_legacy)}, {19, typeid(BFilterVersatile)}};
    installEngineServices(true);
    for (const Kind& kind : kinds) {
        BParFX* block = program->insertBus.effectBlocks.resetSlot(0);
        ASSERT_NE(block, nullptr);
        block->type = BParFX::kFilter;
        block->filter.type = kind.subtype;
        block->filter.cutoff = 0.2f;
        block->filter.bypA = 1.0f; // the versatile filter's first section at full blend
        program->insertBus.syncEffectObjects(false, false, true, 0, false);
        BEffectBase* live = program->insertBus.effectObject(0);
        ASSERT_NE(live, nullptr) << kind.subtype;
        EXPECT_EQ(typeid(*live), kind.type) << kind.subtype;
        auto& filter = dynamic_cast<BFilterBase_MF&>(*live);
        EXPECT_EQ(filter.cutoffTarget, 0.2f) << kind.subtype;
        float samples[2][256];
        for (int32_t i = 0; i < 256; ++i)
            samples[0][i] = samples[1][i] = 0.5f * std::sin(2.0f * 3.14159265f * 3000.0f * float(i) / 44100.0f);
        const float first = samples[0][200];
        filter.setInput(samples[0], 0);
        filter.setInput(samples[1], 1);
        filter.routeInputsToOutputs();
        filter.setFrameCount(256);
        BRenderContext context;
        filter.process(context, true);
        EXPECT_GT(std::fabs(samples[0][200] - first), 1e-3f) << kind.subtype << " changes the tone";
        EXPECT_EQ(samples[0][200], samples[1][200]) << kind.subtype;
        // What the display shows is what the filter shows once it runs (the
        // versatile filter glides to its new cutoff over some blocks).
        if (filterSubtypeNeedsObject(kind.subtype) && kind.subtype != 19) {
            EXPECT_EQ(filterSubtypeDisplayHz(kind.subtype, 44100.0f, 0.2f, 0.0f), filter.cutoffHz()) << kind.subtype;
        }
    }
    installEngineServices(false);
}
