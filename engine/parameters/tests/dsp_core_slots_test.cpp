// The parameter slots of the DSP-core wrappers, over a core that records
// every call: the cache of last values, the cutoff and resonance pair, the
// compressors' live read-outs, the equaliser's order, the modulation
// bindings and the channel counts; indices past the core's count are ignored.
#include "engine/effects/effect_dsp_core.h"
#include "engine/filters/filter_dsp_core.h"
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_special.h"
#include "engine/model/tests/engine_test_support.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

// What the core was told, in order.
struct CoreCall {
    int32_t index;
    float value;
    // Floats are compared exactly, which fits because the wrappers are expected to hand values on
    // unaltered. Whole call lists can then be compared, order included.
    bool operator==(const CoreCall&) const = default;
};

// A core of 12 parameters: records setParameter, answers index + 100 as its
// status word, and reads back `live`, which a test sets to what the running
// core would have computed.
class RecordingCore final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 12;

    bool initialize() override { return true; }
    void release() override {}
    bool setup(float, int32_t) override { return true; }
    void activate() override {}
    void deactivate() override {}
    void resetState() override {}
    void process(float* const*, float* const*, int32_t, void*, int32_t) override {}
    void advanceControlBlock() override {}
    int32_t getInputChannelCount() const override { return inputs; }
    int32_t getOutputChannelCount() const override { return outputs; }
    int32_t setParameter(int32_t index, float value) override
    {
        calls.push_back({index, value});
        // The offset keeps a status apart from both the index and the 0 that the wrapper answers
        // for an ignored index: index 4 gives 104, index 0 gives 100.
        return index + 100;
    }
    float getParameter(int32_t index) const override
    {
        return index >= 0 && index < kParameterCount ? live[index] : -1.0f;
    }
    bool isActive() const override { return false; }
    void copyParametersFrom(const IDSPCore4Zantrel&) override {}
    bool setInputChannelCount(int32_t channels) override
    {
        inputs = channels;
        return true;
    }
    bool setOutputChannelCount(int32_t channels) override
    {
        outputs = channels;
        return true;
    }
    int32_t getLatency() const override { return 0; }

    std::vector<CoreCall> calls;
    float live[kParameterCount] = {};
    int32_t inputs = 2;
    int32_t outputs = 2;
};

// The shapes of the program's classes over the recording core.
class DaftLike final : public BFilterTemplateIDSPCore<RecordingCore, 1, 2> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
// The template numbers are core indices: cutoff, resonance and an optional third input. Here
// setCutoffAndResonance writes 0 and 1, and setBandwidth writes 2.
class MultiSVLike final : public BFilterTemplateIDSPCore<RecordingCore, 0, 1, 2> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
// The 9 names the index whose reads go to the running core; reads of the other valid indices come
// from the cache.
class FBCompLike final : public BEffectCoreLiveRead<RecordingCore, 9> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
class PlainWrapper final : public QV::IDSPCoreWrapper<RecordingCore, BEffectBase> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
class GEQLike final : public BEffectCoreGEQ<RecordingCore> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

using DspCoreSlots = enginetest::PoolsTest;

TEST_F(DspCoreSlots, SetParameterCachesTheValueAndPassesTheStatusOn)
{
    PlainWrapper effect;
    EXPECT_EQ(effect.setParameter(4, 0.25f), 104);
    EXPECT_EQ(effect.setParameter(4, 0.5f), 104);
    EXPECT_EQ(effect.core.calls, (std::vector<CoreCall>{{4, 0.25f}, {4, 0.5f}}));
    EXPECT_EQ(effect.getParameter(4), 0.5f);
    // The core's value is made to differ from the cached one, so the next read reveals which of
    // the two answered.
    effect.core.live[4] = 0.9f;
    EXPECT_EQ(effect.getParameter(4), 0.5f) << "the cache answers, not the core";
    effect.core.live[9] = 0.9f;
    effect.setParameter(9, 0.1f);
    EXPECT_EQ(effect.getParameter(9), 0.1f) << "the plain wrapper reads index 9 from the cache too";
}

TEST_F(DspCoreSlots, IndicesAtOrPastTheCoreCountAreIgnored)
{
    PlainWrapper effect;
    // 12 is the first index past the core's count. The two large values turn negative when
    // converted to int32_t, so a signed test against the upper bound alone would let them through
    // to the core.
    for (uint32_t index : {12u, 13u, 0x80000000u, std::numeric_limits<uint32_t>::max()}) {
        EXPECT_EQ(effect.setParameter(index, 0.7f), 0) << index;
        EXPECT_EQ(effect.getParameter(index), -1.0f) << index;
    }
    EXPECT_TRUE(effect.core.calls.empty());
    // An ignored write must leave no trace in the cache either, so every entry still holds its
    // initial 0.
    for (float value : effect.parameterValue)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(effect.setParameter(11, 0.7f), 111) << "the last index still counts";
}

TEST_F(DspCoreSlots, CutoffAndResonanceUseTheClassIndices)
{
    DaftLike daft;
    // Index 0 belongs to neither cutoff nor resonance in this class. The planted value would be
    // lost if the pair were written to 0 and 1 instead of 1 and 2.
    daft.parameterValue[0] = 0.33f;
    EXPECT_EQ(daft.setCutoffAndResonance(0.6f, 0.2f), 102) << "the status of the resonance call";
    EXPECT_EQ(daft.core.calls, (std::vector<CoreCall>{{1, 0.6f}, {2, 0.2f}}));
    EXPECT_EQ(daft.parameterValue[0], 0.33f) << "cache[0] keeps its value";
    EXPECT_EQ(daft.getParameter(1), 0.6f);
    EXPECT_EQ(daft.getParameter(2), 0.2f);

    MultiSVLike multi;
    EXPECT_EQ(multi.setCutoffAndResonance(0.1f, 0.9f), 101);
    EXPECT_EQ(multi.setBandwidth(0.45f), 102);
    EXPECT_EQ(multi.core.calls, (std::vector<CoreCall>{{0, 0.1f}, {1, 0.9f}, {2, 0.45f}}));
    EXPECT_EQ(multi.getParameter(2), 0.45f);
}

TEST_F(DspCoreSlots, CompressorReadsItsMeterIndexLiveAndTheRestFromTheCache)
{
    FBCompLike comp;
    comp.setParameter(9, 0.25f);
    comp.setParameter(8, 0.4f);
    // Index 9 and index 8 both get a core value unlike the one just set, so the two reads below
    // show that only index 9 bypasses the cache.
    comp.core.live[9] = -6.5f;
    comp.core.live[8] = 0.99f;
    EXPECT_EQ(comp.getParameter(9), -6.5f);
    EXPECT_EQ(comp.getParameter(8), 0.4f);
    EXPECT_EQ(comp.getParameter(12), -1.0f);
}

TEST_F(DspCoreSlots, EqualiserBlockGoesToTheCoreInItsOrderAndIntoTheCache)
{
    BParFXSSLGEQ block;
    block.lowGain = 0.11f;
    block.lowFreq = 0.12f;
    block.lowBandSwitch = true;
    block.lowMidGain = 0.21f;
    block.lowMidFreq = 0.22f;
    block.lowMidQ = 0.23f;
    block.highMidGain = 0.31f;
    block.highMidFreq = 0.32f;
    block.highMidQ = 0.33f;
    block.highGain = 0.41f;
    block.highFreq = 0.42f;
    block.highBandSwitch = true;

    GEQLike eq;
    eq.applyParameters(block);
    std::vector<int32_t> order;
    for (const CoreCall& call : eq.core.calls)
        order.push_back(call.index);
    // The bands go out from low to high while the core numbers them from high to low: low takes 9
    // to 11, low-mid 6 to 8, high-mid 3 to 5 and high 0 to 2. Within a band the indices rise.
    EXPECT_EQ(order, (std::vector<int32_t>{9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2}));
    // The third call carries index 11, the low band switch, so true travels as 1.0.
    EXPECT_EQ(eq.core.calls[2].value, 1.0f);
    const float expected[12] = {0.41f, 0.42f, 1.0f, 0.31f, 0.32f, 0.33f, 0.21f, 0.22f, 0.23f, 0.11f, 0.12f, 1.0f};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(eq.getParameter(uint32_t(i)), expected[i]) << i;

    // Applying the block a second time must overwrite the cached 1.0 with 0.0, so a switch that is
    // turned off cannot linger.
    block.lowBandSwitch = false;
    eq.applyParameters(block);
    EXPECT_EQ(eq.getParameter(11), 0.0f);
}

TEST_F(DspCoreSlots, ModulationBindingsKeepNoStalePointerAndAllocateNothing)
{
    DaftLike daft;
    // Only the address of this buffer matters to the checks; its contents are never compared.
    const float values[32] = {};
    bool results[4] = {};
    int64_t allocations = 0;
    {
        // The counter lives in its own scope around the two bind calls. Results are stored in a
        // plain array and checked afterwards, so allocations made by the test macros stay out of
        // the count.
        zt::CountAllocations counter;
        results[0] = daft.bindCutoffModulation(values, true);
        results[1] = daft.bindResonanceModulation(values, false);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    EXPECT_TRUE(daft.streamConnected[1]);
    EXPECT_EQ(daft.controlStream[2], values);
    // Cutoff was bound as constant and resonance as varying, so the resonance input alone makes
    // the answer false.
    EXPECT_FALSE(daft.allModulationConstant());

    // A null buffer unbinds: the call answers false even with the constant flag set, and both the
    // connected flag and the old pointer must be cleared, or a later block could read a buffer
    // that is gone.
    results[2] = daft.bindCutoffModulation(nullptr, true);
    EXPECT_FALSE(results[2]);
    EXPECT_FALSE(daft.streamConnected[1]);
    EXPECT_EQ(daft.controlStream[1], nullptr);
    results[3] = daft.bindResonanceModulation(nullptr, true);
    EXPECT_FALSE(results[3]);
    EXPECT_EQ(daft.controlStream[2], nullptr);
    // With both inputs unbound nothing can vary, so an unconnected input counts as constant.
    EXPECT_TRUE(daft.allModulationConstant());
    EXPECT_TRUE(daft.bindCutoffModulation(values, true)) << "binding again reports the buffer";
    EXPECT_EQ(daft.controlStream[0], nullptr) << "other indices untouched";
}

TEST_F(DspCoreSlots, ChannelCountsReachTheCore)
{
    PlainWrapper effect;
    effect.setChannelCount(4);
    EXPECT_EQ(effect.core.inputs, 4);
    EXPECT_EQ(effect.core.outputs, 4);
    EXPECT_EQ(effect.inputChannelCount, 4);
    // After the joint call set both sides to 4, each single setter must change its own side only:
    // inputs drop to 1 while outputs stay at 4.
    effect.setInputChannelCount(1);
    EXPECT_EQ(effect.core.inputs, 1);
    EXPECT_EQ(effect.core.outputs, 4);
    effect.setOutputChannelCount(6);
    EXPECT_EQ(effect.core.outputs, 6);
    EXPECT_EQ(effect.outputChannelCount, 6);
}

// The voice insert chain binds by destination id: each filter family routes
// its destinations into its own inputs.
TEST_F(DspCoreSlots, InsertChainBindingsReachEachFiltersInputs)
{
    const float values[32] = {};
    MultiSVLike multi;
    // Destinations 24, 25 and 26 are cutoff, resonance and bandwidth, which this class maps to
    // streams 0, 1 and 2. The differing constant flags show that each flag follows its own stream.
    multi.setModulationInput(24, values, true);
    multi.setModulationInput(26, values, false);
    EXPECT_EQ(multi.controlStream[0], values);
    EXPECT_EQ(multi.controlStream[2], values) << "bandwidth, the third index";
    EXPECT_TRUE(multi.streamConstant[0]);
    EXPECT_FALSE(multi.streamConstant[2]);
    multi.setModulationInput(25, nullptr, true);
    EXPECT_FALSE(multi.streamConnected[1]);
    EXPECT_EQ(multi.cutoffModBuffer, nullptr) << "the core filter binds its core, not the base's buffers";

    // Formant-like: talk on the cutoff index 0, sharpness on the resonance
    // index 2, size on the third index 1.
    class FormantLike final : public BFilterTemplateIDSPCore<RecordingCore, 0, 2, 1> {
    public:
        BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    } formant;
    // Each of the three destinations has to reach a different index, since two of them sharing one
    // would leave a connected flag unset.
    formant.setModulationInput(27, values, false);
    formant.setModulationInput(29, values, false);
    formant.setModulationInput(28, values, false);
    EXPECT_TRUE(formant.streamConnected[0] && formant.streamConnected[1] && formant.streamConnected[2]);

    DaftLike daft;
    daft.setModulationInput(26, values, false);
    daft.setModulationInput(28, values, false);
    for (bool connected : daft.streamConnected)
        EXPECT_FALSE(connected) << "no third index: bandwidth and size ignored";

    BFilterVersatile versatile;
    versatile.setModulationInput(24, values, true);
    // Destination 43 drives the type input of this filter; the shift input checked below must stay
    // unbound.
    versatile.setModulationInput(43, values, true);
    EXPECT_EQ(versatile.cutoffModBuffer, values);
    EXPECT_EQ(versatile.typeMod.buffer, values);
    EXPECT_TRUE(versatile.typeMod.constant);
    EXPECT_EQ(versatile.shiftMod.buffer, nullptr);

    BEQ2Band eq;
    // The bandwidth is the second input of a band, so destination 35 lands in
    // bands[1].modInputs[1]. Destination 37 would belong to a band this two-band equaliser lacks
    // and has to be dropped.
    eq.setModulationInput(35, values, true); // band 2 bandwidth
    eq.setModulationInput(37, values, true); // band 3: not there
    EXPECT_EQ(eq.bands[1].modInputs[1].buffer, values);
    EXPECT_TRUE(eq.bands[1].modInputs[1].constant);
    EXPECT_EQ(eq.bands[0].modInputs[0].buffer, nullptr);
}

// The filters' all-constant query: every modulation input of the filter
// must hold one value for the block.
TEST_F(DspCoreSlots, AllConstantQueryAsksEveryInputOfTheFilter)
{
    BFilter2PoleLP twoPole;
    // One constant input out of two is not enough; the answer turns true only once resonance is
    // constant as well.
    twoPole.cutoffModStatic = true;
    EXPECT_FALSE(twoPole.allModulationConstant());
    twoPole.resonanceModStatic = true;
    EXPECT_TRUE(twoPole.allModulationConstant());

    BFilterVersatile versatile;
    versatile.cutoffModStatic = versatile.resonanceModStatic = true;
    // Four of the five inputs are constant here and amount is left out, so the query has to
    // include it. Clearing resonance afterwards shows that the inherited inputs still count beside
    // the filter's own.
    versatile.shiftMod.constant = versatile.typeMod.constant = true;
    EXPECT_FALSE(versatile.allModulationConstant());
    versatile.amountMod.constant = true;
    EXPECT_TRUE(versatile.allModulationConstant());
    versatile.resonanceModStatic = false;
    EXPECT_FALSE(versatile.allModulationConstant());

    BEQ3Band eq;
    for (BEQBand& band : eq.bands)
        for (BFilterModInput& input : band.modInputs)
            input.constant = true;
    EXPECT_TRUE(eq.allModulationConstant());
    // Starting from all inputs constant, a single cleared flag in the last band must flip the
    // answer, which a query that stopped after the second band would miss.
    eq.bands[2].modInputs[1].constant = false;
    EXPECT_FALSE(eq.allModulationConstant()) << "the third band's bandwidth";
}

} // namespace
