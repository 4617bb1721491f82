// Effect objects: every class built in a slot and copied for a voice, their
// constructed values, teardown order (probed through the pools their blocks
// come from), voice copies of effects that hold memory, the DSP-core wrapper's
// teardown, and the effect base's own operations.
#include "engine/effects/dsp_core_wrapper.h"
#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_dyx.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/effects/effect_spatial.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using soundobjtest::collapsed;
using soundobjtest::ProbePool;

using Effects = soundobjtest::GlobalPools;

// The effect base as constructed: one empty buffer per processing thread in
// each array, and the base's defaults.
void expectFreshEffectBase(const BEffectBase& effect, int32_t threads)
{
    // Shared by the tests for whole effects and for filters embedded in them, since both carry a
    // complete effect base.
    EXPECT_EQ(effect.inputChannelCount, 2);
    EXPECT_EQ(effect.outputChannelCount, 2);
    EXPECT_EQ(effect.frameCount, 0);
    // The last input slot and the first output slot are sampled to show that the pointer arrays
    // start out null.
    EXPECT_EQ(effect.inputs[15], nullptr);
    EXPECT_EQ(effect.outputs[0], nullptr);
    EXPECT_EQ(effect.outputGain, 1.0f);
    EXPECT_EQ(effect.outputGainNow, 1.0f);
    EXPECT_EQ(effect.dryLevel, 0.0f);
    EXPECT_EQ(effect.dryLevelNow, 0.0f);
    EXPECT_EQ(effect.sendOutputPartition, -1);
    EXPECT_EQ(effect.controlCountdown, 0);
    // The flags are summed so that one comparison covers all seven; a single one left set makes
    // the sum non-zero.
    EXPECT_EQ(effect.freshReset + effect.parametersChanged + effect.buffersBusy + effect.dryStored +
                  effect.dryDisabled + effect.holdsSignal + effect.inputActive,
              0);
    // These counts are asserted, not just expected, because the loop below indexes both arrays up
    // to `threads`.
    ASSERT_EQ(effect.busBuffers.elementCount(), threads);
    ASSERT_EQ(effect.sideChainBuffers.elementCount(), threads);
    for (int32_t t = 0; t < threads; ++t) {
        EXPECT_EQ(effect.busBuffers.at(t)->data, nullptr);
        EXPECT_EQ(effect.busBuffers.at(t)->channels, 0);
        EXPECT_EQ(effect.sideChainBuffers.at(t)->frames, 0);
    }
}

// Expands over 0 to 15 and tests BEffectDYX<N + 1> for each, so one call covers the channel counts
// 1 to 16 except 11.
template <int32_t... N>
void sweepMorphEffects(std::integer_sequence<int32_t, N...>)
{
    (
        [] {
            // For N = 10 the condition is false at compile time and the body is discarded, so this
            // sweep does not instantiate BEffectDYX<11>.
            if constexpr (N + 1 != 11)
                soundobjtest::expectSlotAndCloneBehaviour<BEffectDYX<N + 1>>([](const auto& dyx) {
                    expectFreshEffectBase(dyx, Effects::kThreads);
                    // Running and target values start equal, so a fresh object has no morph or wet
                    // ramp to perform.
                    EXPECT_EQ(dyx.morphNow, 1.0f);
                    EXPECT_EQ(dyx.wetNow, 1.0f);
                    EXPECT_EQ(dyx.morphTarget, 1.0f);
                    EXPECT_EQ(dyx.wetTarget, 1.0f);
                    EXPECT_EQ(dyx.morphMapIndex, -1);
                    EXPECT_EQ(dyx.fill, 0);
                    // The template argument is the channel count: BEffectDYX<2> takes 2 channels
                    // and refuses 3.
                    EXPECT_TRUE(dyx.acceptsChannelCount(N + 1));
                    EXPECT_FALSE(dyx.acceptsChannelCount(N + 2));
                });
        }(),
        ...);
}

// Gives each probed buffer a large block from its own probe pool.
void probeBuffer(BMultiChannelProcessBuffer& buffer, ProbePool& pool)
{
    // The pool has to be set before the size, because setting the size is what takes the storage.
    // The byte count is turned into frames of one float channel.
    buffer.setPool(&pool);
    buffer.setSize(int32_t(ProbePool::kProbeBytes / sizeof(float)), 1);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller carries on
    // after the failure is recorded.
    ASSERT_NE(buffer.data, nullptr);
}

// The counterpart of probeBuffer for plain heap blocks, which report success through a return code
// instead of a data pointer.
void probeBlock(BHeapMem& block, ProbePool& pool)
{
    block.setPool(&pool);
    ASSERT_EQ(block.alloc(ProbePool::kProbeBytes, true), kHeapOk);
}

} // namespace

TEST_F(Effects, EveryEffectClassWithoutACore)
{
    // Taking the base class by reference lets one check serve every type in the list.
    auto base = [](const BEffectBase& effect) { expectFreshEffectBase(effect, kThreads); };
    soundobjtest::sweep<BEffectCabinet, BEffectChorus, BEffectCompressor, BEffectDelay, BEffectDist,
                        BEffectFlanger, BEffectGainer, BEffectInverter, BEffectLimiter, BEffectLoFi,
                        BEffectPhaser, BEffectReverb, BEffectRotator, BEffectSends, BEffectShaper,
                        BEffectZeduzuvi, BEffectStereo, BEffectSurroundPanner, BEffectTwang>(
        [&]<class T>() { soundobjtest::expectSlotAndCloneBehaviour<T>(base); });
    // The morph classes are templates on a number rather than separate names, so they need an
    // index sequence instead of the type list.
    sweepMorphEffects(std::make_integer_sequence<int32_t, 16>{});
}

TEST_F(Effects, ConstructedValues)
{
    // Each object is built through a slot and then cast back to its concrete class; the slots own
    // the objects until the end of the test.
    BSoundObjSlot shaperSlot, stereoSlot, inverterSlot, panSlot, distSlot, reverbSlot;
    shaperSlot.create<BEffectShaper>();
    stereoSlot.create<BEffectStereo>();
    inverterSlot.create<BEffectInverter>();
    panSlot.create<BEffectSurroundPanner>();
    distSlot.create<BEffectDist>();
    reverbSlot.create<BEffectReverb>();

    const auto& shaper = static_cast<const BEffectShaper&>(*shaperSlot.object);
    EXPECT_EQ(shaper.modulationSmoothing, 0.125f);
    EXPECT_EQ(shaper.passThrough, 1);
    // A fresh smoother knows a rate, but its time constant and coefficient are still zero. Setting
    // the sample rate on the effect is what fills them in.
    for (const BEffectShaper::Smoother& s : shaper.smoothers) {
        EXPECT_EQ(s.sampleRate, 44100.0f);
        EXPECT_EQ(s.timeConstant, 0.0f);
        EXPECT_EQ(s.coefficient, 0.0f);
        EXPECT_EQ(s.state, 0.0f);
        EXPECT_EQ(s.flag, 0);
    }
    EXPECT_EQ(static_cast<const BEffectStereo&>(*stereoSlot.object).widthTarget, 0.5f);
    const auto& inverter = static_cast<const BEffectInverter&>(*inverterSlot.object);
    EXPECT_EQ(inverter.switches.invert + inverter.switches.swap + inverter.switches.passThrough, 0);

    const auto& pan = static_cast<const BEffectSurroundPanner&>(*panSlot.object);
    // A high index in both dimensions shows that the starting step reaches well beyond the first
    // reader.
    EXPECT_EQ(pan.pairReaders[15][15].step, 1.0f);
    EXPECT_EQ(pan.rebuild, 1);
    // The block knows its pool before it holds memory, so a later allocation has a source without
    // further set-up.
    EXPECT_FALSE(pan.block.isAllocated());
    EXPECT_EQ(pan.block.pool(), globalObjectPool());

    // Embedded filters are built by their own constructors: each is a
    // complete filter with its own effect base and link.
    const auto& dist = static_cast<const BEffectDist&>(*distSlot.object);
    // typeid on a polymorphic object gives its dynamic type, so this checks what the embedded
    // filter really is, not just how the member is declared.
    EXPECT_EQ(typeid(dist.lowPass), typeid(BFilter1PoleLP));
    EXPECT_EQ(typeid(dist.highPass), typeid(BFilter2PoleHP));
    // A newly built object links to itself. A voice copy links to the object it was copied from
    // instead, so the link tells the two apart.
    EXPECT_EQ(dist.highPass.link, &dist.highPass);
    expectFreshEffectBase(dist.highPass, kThreads);
    EXPECT_EQ(typeid(pan.lowPass), typeid(BFilter4PoleLP));

    const auto& reverb = static_cast<const BEffectReverb&>(*reverbSlot.object);
    EXPECT_FALSE(reverb.preDelayLine.isAllocated());
    EXPECT_EQ(reverb.combLines[7].pool(), globalObjectPool());
    // The last channel's state for the last of the eight combs is sampled, to show that clearing
    // covers the whole array.
    EXPECT_EQ(reverb.combStates[15][7], 0.0f);
}

TEST_F(Effects, ReverbGivesBackTheFilterFirstThenItsLinesBackwards)
{
    std::vector<std::string> log;
    // The probed blocks keep raw pointers to their pools. Holding each pool by unique_ptr keeps
    // its address fixed while the vector grows.
    std::vector<std::unique_ptr<ProbePool>> pools;
    auto pool = [&](std::string id) -> ProbePool& {
        pools.push_back(std::make_unique<ProbePool>(log, std::move(id)));
        return *pools.back();
    };
    // The baseline is read before the slot exists, so the comparison at the end covers
    // construction, probing and teardown together.
    const std::uint64_t start = objectPoolBytes();
    {
        // The inner scope destroys the reverb while the pools and the log are still alive; the
        // blocks must go back to pools that exist.
        BSoundObjSlot slot;
        slot.create<BEffectReverb>();
        auto& reverb = static_cast<BEffectReverb&>(*slot.object);
        // One bus buffer stands for the effect's own base and another for the base inside the
        // embedded filter, so the two teardowns can be told apart.
        probeBuffer(*reverb.busBuffers.at(0), pool("base"));
        probeBuffer(*reverb.lowPass.busBuffers.at(0), pool("filter"));
        for (int i = 0; i < 4; ++i)
            probeBlock(reverb.allPassLines[i], pool("first " + std::to_string(i)));
        for (int i = 0; i < 8; ++i)
            probeBlock(reverb.combLines[i], pool("second " + std::to_string(i)));
        probeBlock(reverb.preDelayLine, pool("last"));
        // The pools are armed only after all the set-up, so the log covers the teardown alone.
        for (auto& p : pools)
            p->armed = true;
    }
    // The pattern matches C++ destruction: members in reverse order of declaration, array elements
    // from the last down, and the base class at the end. Reordering the members of the reverb can
    // therefore break this expectation.
    EXPECT_EQ(collapsed(log),
              (std::vector<std::string>{"filter", "last", "second 7", "second 6", "second 5", "second 4",
                                        "second 3", "second 2", "second 1", "second 0", "first 3", "first 2",
                                        "first 1", "first 0", "base"}));
    // The 15 pools are the 4 all-pass lines, 8 comb lines, the pre-delay line and the two base
    // buffers. Each must be empty on its own, which the global byte count would not show.
    for (auto& p : pools) {
        p->armed = false;
        EXPECT_EQ(p->bytesInUse(), 0u) << "13 lines and both bases gave their blocks back";
    }
    EXPECT_EQ(objectPoolBytes(), start);
}

TEST_F(Effects, DistortionGivesBackItsHighPassBeforeItsLowPass)
{
    std::vector<std::string> log;
    ProbePool low(log, "low-pass"), high(log, "high-pass"), base(log, "base");
    {
        BSoundObjSlot slot;
        slot.create<BEffectDist>();
        auto& dist = static_cast<BEffectDist&>(*slot.object);
        // Each part is probed through a different thread or array. One buffer is enough, because a
        // part gives back all its buffers before the next part is destroyed.
        probeBuffer(*dist.lowPass.sideChainBuffers.at(2), low);
        probeBuffer(*dist.highPass.busBuffers.at(1), high);
        probeBuffer(*dist.sideChainBuffers.at(0), base);
        low.armed = high.armed = base.armed = true;
    }
    EXPECT_EQ(collapsed(log), (std::vector<std::string>{"high-pass", "low-pass", "base"}));
    low.armed = high.armed = base.armed = false;
}

TEST_F(Effects, SurroundPannerGivesBackItsBlockThenItsFilter)
{
    std::vector<std::string> log;
    ProbePool block(log, "block"), filter(log, "filter"), base(log, "base");
    {
        BSoundObjSlot slot;
        slot.create<BEffectSurroundPanner>();
        auto& pan = static_cast<BEffectSurroundPanner&>(*slot.object);
        // The panner's own block is probed as a heap block, the filter and the base through their
        // bus buffers; the three names in the log then give the order of the parts.
        probeBlock(pan.block, block);
        probeBuffer(*pan.lowPass.busBuffers.at(0), filter);
        probeBuffer(*pan.busBuffers.at(0), base);
        block.armed = filter.armed = base.armed = true;
    }
    EXPECT_EQ(collapsed(log), (std::vector<std::string>{"block", "filter", "base"}));
    block.armed = filter.armed = base.armed = false;
}

TEST_F(Effects, BaseGivesBackItsSideChainBuffersBeforeItsBusBuffers)
{
    std::vector<std::string> log;
    ProbePool bus(log, "bus"), sideChain(log, "side chain");
    {
        BSoundObjSlot slot;
        slot.create<BEffectCompressor>();
        // The compressor only serves as a concrete carrier; everything probed here belongs to the
        // effect base.
        auto& effect = static_cast<BEffectBase&>(*slot.object);
        // The last thread's bus buffer and the first thread's side-chain buffer are enough to show
        // which of the two arrays goes first.
        probeBuffer(*effect.busBuffers.at(kThreads - 1), bus);
        probeBuffer(*effect.sideChainBuffers.at(0), sideChain);
        bus.armed = sideChain.armed = true;
    }
    EXPECT_EQ(collapsed(log), (std::vector<std::string>{"side chain", "bus"}));
    bus.armed = sideChain.armed = false;
    EXPECT_EQ(bus.bytesInUse() + sideChain.bytesInUse(), 0u);
}

TEST_F(Effects, VoiceCopiesShareWhatThePrototypeHolds)
{
    const std::uint64_t start = objectPoolBytes();
    {
        BSoundObjSlot reverbSlot, cabinetSlot, chorusSlot;
        reverbSlot.create<BEffectReverb>();
        cabinetSlot.create<BEffectCabinet>();
        chorusSlot.create<BEffectChorus>();
        auto& reverb = static_cast<BEffectReverb&>(*reverbSlot.object);
        auto& cabinet = static_cast<BEffectCabinet&>(*cabinetSlot.object);
        auto& chorus = static_cast<BEffectChorus&>(*chorusSlot.object);
        // The prototypes take real memory first; without it the checks on sharing would compare
        // null pointers.
        for (BMultiChannelDelayLine& line : reverb.combLines)
            ASSERT_EQ(line.alloc(256, true), kHeapOk);
        ASSERT_EQ(cabinet.block.alloc(1024, true), kHeapOk);
        ASSERT_EQ(chorus.line.alloc(512, true), kHeapOk);
        for (int32_t t = 0; t < kThreads; ++t) {
            reverb.busBuffers.at(t)->setChannelCount(2);
            reverb.busBuffers.at(t)->setFrameCount(1024);
            reverb.lowPass.sideChainBuffers.at(t)->setChannelCount(1);
            // The qualified name calls the plain process buffer's version of this method, whatever
            // the side-chain buffer type declares under the same name.
            reverb.lowPass.sideChainBuffers.at(t)->BMultiChannelProcessBuffer::setFrameCount(64);
        }
        // Values that differ from the constructed ones show that a copy takes the prototype's
        // state instead of starting fresh.
        reverb.classId = 0x40700;
        reverb.outputGain = 0.25f;

        // Taken after every prototype has its memory. Each copy must leave this figure unchanged,
        // both when it is made and when it is destroyed.
        const std::uint64_t held = objectPoolBytes();
        for (BSoundObjSlot* slot : {&reverbSlot, &cabinetSlot, &chorusSlot}) {
            // The caller supplies the memory: 16-byte aligned, with 8192 bytes as the room for
            // each of the three classes. It is taken outside the counted scope, so it does not
            // disturb the count.
            void* storage = std::aligned_alloc(16, 8192);
            BSoundObj* copy;
            {
                // Counts only what cloneInto itself allocates, which has to be nothing even for
                // effects that hold delay lines.
                zt::CountAllocations allocations;
                copy = slot->object->cloneInto(storage);
                EXPECT_EQ(allocations.count(), 0);
            }
            EXPECT_EQ(copy->link, slot->object);
            if (slot == &reverbSlot) {
                auto& r = static_cast<BEffectReverb&>(*copy);
                EXPECT_EQ(r.classId, 0x40700);
                EXPECT_EQ(r.outputGain, 0.25f);
                // The copy reads the same samples as the prototype but does not own the block, so
                // its destruction cannot free memory that the prototype still uses.
                EXPECT_EQ(r.combLines[3].data(), reverb.combLines[3].data());
                EXPECT_FALSE(r.combLines[3].ownsBlock());
                EXPECT_EQ(r.busBuffers.at(2)->data, reverb.busBuffers.at(2)->data);
                // The embedded filter is copied as an object in its own right: it links to the
                // prototype's filter, not to the copied reverb.
                EXPECT_EQ(r.lowPass.link, &reverb.lowPass) << "embedded filters link to theirs";
                EXPECT_EQ(r.lowPass.sideChainBuffers.at(1)->data,
                          reverb.lowPass.sideChainBuffers.at(1)->data);
            }
            // The object lives in memory from aligned_alloc, so the destructor is called by hand
            // and the storage freed separately; delete would not fit here.
            copy->~BSoundObj();
            std::free(storage);
            EXPECT_EQ(objectPoolBytes(), held);
        }
        // Looked at after all copies are gone: the prototypes must still hold their memory.
        EXPECT_TRUE(reverb.combLines[0].isAllocated());
        EXPECT_NE(reverb.busBuffers.at(0)->data, nullptr);
        EXPECT_TRUE(cabinet.block.isAllocated());
    }
    EXPECT_EQ(objectPoolBytes(), start);
}

// ---------------------------------------------------------------------------
// The DSP-core wrapper's teardown, with a probe core.

namespace {

// Records the teardown calls in a log and answers the rest of the core interface with fixed
// values, so the wrapper's own order of calls is all that shows.
class ProbeCore final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 3;

    explicit ProbeCore(std::vector<std::string>* log = nullptr) : log_(log) {}
    // A copied core keeps the log pointer of its source, so both would write to the same log.
    ProbeCore(const ProbeCore&) = default;
    ~ProbeCore() override { note("core destructor"); }

    bool initialize() override { return true; }
    void release() override { note("release"); }
    bool setup(float, int32_t) override { return true; }
    void activate() override {}
    void deactivate() override { note("deactivate"); }
    void resetState() override {}
    void process(float* const*, float* const*, int32_t, void*, int32_t) override {}
    void advanceControlBlock() override {}
    int32_t getInputChannelCount() const override { return 2; }
    int32_t getOutputChannelCount() const override { return 2; }
    int32_t setParameter(int32_t, float) override { return 0; }
    float getParameter(int32_t) const override { return -1.0f; }
    bool isActive() const override { return false; }
    void copyParametersFrom(const IDSPCore4Zantrel&) override {}
    bool setInputChannelCount(int32_t) override { return true; }
    bool setOutputChannelCount(int32_t) override { return true; }
    int32_t getLatency() const override { return 0; }

    // Not owned: the log has to outlive each core that points to it, because the destructor still
    // writes to it.
    std::vector<std::string>* log_;

private:
    void note(const char* what)
    {
        // Default-built cores have no log and stay silent, which lets the generic slot and clone
        // checks use the same class.
        if (log_)
            log_->push_back(what);
    }
};

// Puts the probe core into the real wrapper. The default constructor serves the slot; the other
// forwards the log to the core through std::in_place.
class ProbeCoreEffect final : public QV::IDSPCoreWrapper<ProbeCore, BEffectBase> {
public:
    ProbeCoreEffect() = default;
    explicit ProbeCoreEffect(std::vector<std::string>* log) : IDSPCoreWrapper(std::in_place, log) {}
    // Overridden here because the copy has to be built as this concrete class, core included.
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

} // namespace

TEST_F(Effects, CoreWrapperStopsAndEndsItsCoreBeforeTheBase)
{
    // Declared before the effect and its pool, so the log is still there when the last of them is
    // destroyed.
    std::vector<std::string> log;
    ProbePool base(log, "base");
    {
        ProbeCoreEffect effect(&log);
        // The remainder of the address by 16 is zero when the core sits on a 16-byte boundary
        // inside the wrapper.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&effect.core) % 16, 0u);
        EXPECT_EQ(effect.parameterValue[2], 0.0f);
        EXPECT_FALSE(effect.streamConnected[0]);
        EXPECT_EQ(effect.controlStream[1], nullptr);
        probeBuffer(*effect.busBuffers.at(0), base);
        base.armed = true;
    }
    // The probe's isActive() answers false, yet deactivate is expected first, so the wrapper does
    // not make the stop depend on that answer. The base's buffers go last, once the core has
    // ended.
    EXPECT_EQ(collapsed(log), (std::vector<std::string>{"deactivate", "release", "core destructor", "base"}));
    base.armed = false;

    soundobjtest::expectSlotAndCloneBehaviour<ProbeCoreEffect>(
        [](const ProbeCoreEffect& fresh) { expectFreshEffectBase(fresh, kThreads); });
}

// ---------------------------------------------------------------------------
// The effect base's own operations.

TEST_F(Effects, BaseParameterCopyJumpsTheGainsOfAnInactiveObjectOnly)
{
    BEffectGainer running, twin;
    twin.bypassed = 1;
    twin.outputGain = 0.5f;
    twin.dryLevel = 0.25f;
    twin.sendOutputPartition = 3;
    // This mark tells the receiver that the values are new; without it the copy still takes the
    // targets but leaves the running gains alone.
    twin.parametersChanged = 1;

    // An active input means that signal is passing, where a sudden change of gain could click.
    running.inputActive = 1;
    running.copyParameters(twin);
    EXPECT_EQ(running.bypassed, 1);
    EXPECT_EQ(running.outputGain, 0.5f);
    EXPECT_EQ(running.dryLevel, 0.25f);
    EXPECT_EQ(running.sendOutputPartition, 3);
    EXPECT_EQ(running.outputGainNow, 1.0f) << "an active object ramps";
    // The copy writes to its source as well, so one change can trigger a jump in only one
    // receiver. A second receiver needs the mark set again, as is done for `idle`.
    EXPECT_EQ(twin.parametersChanged, 0) << "the twin's mark is taken over and cleared";

    BEffectGainer idle;
    twin.parametersChanged = 1;
    idle.copyParameters(twin);
    // `idle` has no active input, so its running values go straight to 0.5 and 0.25.
    EXPECT_EQ(idle.outputGainNow, 0.5f);
    EXPECT_EQ(idle.dryLevelNow, 0.25f);

    BEffectGainer unchanged;
    unchanged.copyParameters(twin); // mark already cleared: no jump
    EXPECT_EQ(unchanged.outputGainNow, 1.0f);

    // copyGains works without any mark: it takes the running gains themselves, not the targets.
    unchanged.copyGains(idle);
    EXPECT_EQ(unchanged.outputGainNow, 0.5f);
    unchanged.controlCountdown = 7;
    // A new rate also restarts the control countdown and marks the object as freshly reset, so the
    // 7 set before must be gone.
    unchanged.setSampleRate(48000.0f);
    EXPECT_EQ(unchanged.sampleRate, 48000.0f);
    EXPECT_EQ(unchanged.controlCountdown, 0);
    EXPECT_EQ(unchanged.freshReset, 1);
    EXPECT_EQ(unchanged.outputGainNow, 0.5f) << "reset snaps to the target";
    unchanged.updateSampleRate(96000.0f);
    EXPECT_EQ(unchanged.sampleRate, 96000.0f);
}

TEST_F(Effects, BaseChannelsAndActivity)
{
    BEffectStereo effect;
    float left[4], right[4];
    effect.setInput(left, 0);
    effect.setInput(right, 15);
    // 15 is the last valid channel. Index 16 and the negative index below must be dropped, since
    // storing them would write outside the pointer arrays.
    effect.setInput(left, 16); // outside the 16 channels: ignored
    effect.setOutput(right, -1);
    EXPECT_EQ(effect.input(15), right);
    EXPECT_EQ(effect.output(0), nullptr);
    // Copies pointers, not samples: the outputs then refer to the input buffers and the effect
    // works in place.
    effect.routeInputsToOutputs();
    EXPECT_EQ(effect.output(0), left);
    EXPECT_EQ(effect.output(15), right);
    // Reading outside the range gives null instead of a neighbouring member.
    EXPECT_EQ(effect.output(16), nullptr);

    effect.setChannelCount(6);
    EXPECT_EQ(effect.inputChannelCount, 6);
    EXPECT_EQ(effect.outputChannelCount, 6);
    // setChannelCount changes both sides together; this call moves the output side only.
    effect.setOutputChannelCount(2);
    EXPECT_EQ(effect.outputChannelCount, 2);

    EXPECT_FALSE(effect.isSounding());
    effect.setActive(true);
    EXPECT_TRUE(effect.isSounding());
    effect.setActive(false);

    // Pending side-chain frames of any thread keep it sounding, once the
    // first thread's buffer has frames and channels.
    effect.sideChainBuffers.at(2)->framesWritten = 10;
    // The 10 frames waiting on thread 2 do not count yet, because the first thread's buffer still
    // has no frames or channels and decides whether the side chain is looked at.
    EXPECT_FALSE(effect.isSounding());
    effect.sideChainBuffers.at(0)->setChannelCount(1);
    effect.sideChainBuffers.at(0)->BMultiChannelProcessBuffer::setFrameCount(64);
    EXPECT_TRUE(effect.isSounding());
    // With the frames used up the effect falls silent again, although thread 0's buffer keeps its
    // size.
    effect.sideChainBuffers.at(2)->framesWritten = 0;
    EXPECT_FALSE(effect.isSounding());
}

TEST_F(Effects, ClearBufferZeroesEveryBusBufferAndNothingElse)
{
    BEffectStereo effect;
    effect.clearBuffer(); // no buffer holds storage yet: nothing to do

    // Threads 0 and 2 hold signal (2 and 3 channels); thread 1 stays empty.
    effect.busBuffers.at(0)->setSize(64, 2);
    // Different shapes show that each buffer's own size is used: 64 * 2 is 128 samples on thread
    // 0, and 16 * 3 is 48 on thread 2.
    effect.busBuffers.at(2)->setSize(16, 3);
    effect.sideChainBuffers.at(0)->setSize(32, 1);
    for (int32_t t : {0, 2}) {
        BMultiChannelProcessBuffer& b = *effect.busBuffers.at(t);
        std::fill_n(b.data, b.frames * b.channels, 0.5f);
        // Marked as fully written, so a clear that also reset this count would be noticed.
        b.framesWritten = b.frames;
    }
    float* side = effect.sideChainBuffers.at(0)->data;
    ASSERT_NE(side, nullptr);
    // A single non-zero sample in the side-chain storage is enough to reveal a clear that goes too
    // far.
    side[0] = 0.25f;

    effect.clearBuffer();
    for (int32_t t : {0, 2}) {
        const BMultiChannelProcessBuffer& b = *effect.busBuffers.at(t);
        // Counting the zeros and comparing with the full size covers every sample of every
        // channel, not just the first ones.
        EXPECT_EQ(std::count(b.data, b.data + b.frames * b.channels, 0.0f), b.frames * b.channels) << t;
        EXPECT_EQ(b.framesWritten, b.frames) << "the written count stays";
    }
    // Clearing must not give an empty buffer storage.
    EXPECT_EQ(effect.busBuffers.at(1)->data, nullptr);
    EXPECT_EQ(side[0], 0.25f) << "the side-chain delay line is no bus buffer";
}
