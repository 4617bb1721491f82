// The modulator family: every class for every target count built in a slot
// and copied for a voice; the layers' fields; the step modulator's period;
// teardown order; the target records' programs.
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/tests/modulator_classes.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Modulators = soundobjtest::GlobalPools;
using soundobjtest::collapsed;

// A fresh modulator with `count` target records, as its layers leave it.
void expectFreshModulator(const BContMod& fresh, int32_t count)
{
    EXPECT_EQ(fresh.targetCount(), count);
    EXPECT_EQ(fresh.slotIndex, -1);
    EXPECT_FALSE(fresh.sharedBlock.isAllocated());
    EXPECT_EQ(fresh.sharedBlock.pool(), globalObjectPool());
    EXPECT_EQ(fresh.blockCounter, 0);
    auto& object = const_cast<BContMod&>(fresh);
    const BContModTarget* first = object.target(0);
    ASSERT_NE(first, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const BContModTarget* target = object.target(i);
        ASSERT_EQ(target, first + i) << "the records lie in one array";
        EXPECT_EQ(target->destination, 0);
        EXPECT_EQ(target->flags, 0);
        EXPECT_EQ(target->program(), nullptr);
    }
    EXPECT_EQ(object.target(count), nullptr);
    EXPECT_EQ(object.target(-1), nullptr);
}

// The check above as the sweep's callback: one callback type for every
// class, so the sweep instantiates nothing per class but the slot's creation.
std::function<void(const BSoundObj&)> freshModulatorCheck(int32_t count)
{
    return [count](const BSoundObj& fresh) { expectFreshModulator(static_cast<const BContMod&>(fresh), count); };
}

// A target program that logs its end.
class ProbeProgram final : public BContModTargetProgram {
public:
    ProbeProgram(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~ProbeProgram() override { log_.push_back(name_); }
    ModProgram* modProgram() noexcept override { return nullptr; }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

} // namespace

TEST_F(Modulators, EveryFamilyForEveryTargetCount)
{
    modtest::forEveryModulatorClass([](auto type) {
        using M = typename decltype(type)::type;
        soundobjtest::expectSlotAndCloneBehaviourOf(typeid(M), sizeof(M), &soundobjtest::createInSlot<M>,
                                                    freshModulatorCheck(M::kTargetCount));
    });
}

TEST_F(Modulators, ArrayOfOneStepModulatorIsZeroedAroundItsDefaults)
{
    using Step3 = BArp32StepWithTargets<3>;
    BPoolMem* pool = globalObjectPool();
    // The pool hands out this dirty block again: only the zero fill and the
    // constructors decide what the new object holds.
    void* dirty = pool->alloc(sizeof(Step3));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xC3, sizeof(Step3));
    pool->free(dirty);

    EXPECT_EQ(BPoolMem::allocateArray<Step3>(pool, 0), nullptr);
    Step3* step = BPoolMem::allocateArray<Step3>(pool, 1);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(typeid(*static_cast<BSoundObj*>(step)), typeid(Step3));
    EXPECT_EQ(step->targetCount(), 3);
    EXPECT_EQ(step->samplePeriod, 1.0f / 44100.0f);

    // Every byte outside the fields with non-zero defaults is zero: the
    // virtual table pointer, the class id, owner index, link, slot index, the
    // place of the target records, the shared block (a heap-block object) and
    // the sample period.
    std::vector<unsigned char> bytes(sizeof(Step3));
    std::memcpy(bytes.data(), static_cast<const void*>(step), sizeof(Step3));
    auto blank = [&](const void* field, size_t size) {
        const size_t at =
            static_cast<const unsigned char*>(field) - reinterpret_cast<const unsigned char*>(step);
        ASSERT_LE(at + size, bytes.size());
        std::memset(bytes.data() + at, 0, size);
    };
    blank(step, sizeof(void*));
    blank(&step->classId, sizeof step->classId);
    blank(&step->ownerIndex, sizeof step->ownerIndex);
    blank(&step->link, sizeof step->link);
    blank(&step->slotIndex, sizeof step->slotIndex);
    blank(&step->targetRecordsOffset, sizeof step->targetRecordsOffset);
    blank(&step->targetRecordCount, sizeof step->targetRecordCount);
    blank(&step->sharedBlock, sizeof step->sharedBlock);
    blank(&step->samplePeriod, sizeof step->samplePeriod);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i << " of " << bytes.size();

    BPoolMem::deleteObject(pool, step);
}

TEST_F(Modulators, StepModulatorPeriodFollowsTheRate)
{
    BSoundObjSlot slot;
    slot.create<BArp32StepWithTargets<1>>();
    auto* step = static_cast<BArp32StepWithTargets<1>*>(slot.object);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->samplePeriod, 2.2675737e-05f);
    EXPECT_EQ(step->sampleRate, 0.0f);

    step->blockCounter = 9;
    step->setSampleRate(48000.0f);
    EXPECT_EQ(step->sampleRate, 48000.0f);
    EXPECT_EQ(step->samplePeriod, 1.0f / 48000.0f);
    EXPECT_EQ(step->blockCounter, 0) << "setting a rate clears the block counter";

    step->blockCounter = 4;
    step->updateSampleRate(1378.125f);
    EXPECT_EQ(step->samplePeriod, 1.0f / 1378.125f);
    EXPECT_EQ(step->blockCounter, 4) << "the rate alone keeps the running state";
    step->setSampleRate(0.0f);
    EXPECT_EQ(step->samplePeriod, 1.0f / 1378.125f) << "no period from a rate of 0";

    // The LFOs share the speed part: their period follows the rate too.
    BSoundObjSlot lfo;
    lfo.create<BLfoSineWithTargets<2>>();
    auto* sine = static_cast<BLfoSineWithTargets<2>*>(lfo.object);
    EXPECT_EQ(sine->samplePeriod, 1.0f / 44100.0f);
    EXPECT_EQ(sine->startPhase, 0.5f);
    sine->blockCounter = 3;
    sine->setSampleRate(1500.0f);
    EXPECT_EQ(sine->samplePeriod, 1.0f / 1500.0f);
    EXPECT_EQ(sine->blockCounter, 0);
}

TEST_F(Modulators, TeardownRunsTargetsBackwardsThenTheSharedBlock)
{
    std::vector<std::string> log;
    soundobjtest::ProbePool blockPool(log, "shared block");
    const std::uint64_t start = objectPoolBytes();
    {
        BSoundObjSlot slot;
        slot.create<BArp32StepWithTargets<3>>();
        auto* step = static_cast<BArp32StepWithTargets<3>*>(slot.object);
        ASSERT_NE(step, nullptr);
        for (int i = 0; i < 3; ++i)
            step->targets[i].adoptProgram(
                std::make_unique<ProbeProgram>(log, "target " + std::to_string(i + 1)));
        step->sharedBlock.setPool(&blockPool);
        ASSERT_EQ(step->sharedBlock.alloc(soundobjtest::ProbePool::kProbeBytes, true), kHeapOk);

        // A voice copy shares programs and block: its end frees nothing.
        alignas(16) static unsigned char storage[sizeof(BArp32StepWithTargets<3>)];
        BSoundObj* copy = step->cloneInto(storage);
        auto* stepCopy = static_cast<BArp32StepWithTargets<3>*>(copy);
        EXPECT_EQ(stepCopy->targets[1].program(), step->targets[1].program());
        EXPECT_FALSE(stepCopy->targets[1].ownsProgram());
        EXPECT_EQ(stepCopy->sharedBlock.data(), step->sharedBlock.data());
        blockPool.armed = true;
        copy->~BSoundObj();
        EXPECT_TRUE(log.empty());

        slot.live = true; // the destructor ends live objects too
    }
    EXPECT_EQ(collapsed(log), (std::vector<std::string>{"target 3", "target 2", "target 1", "shared block"}));
    blockPool.armed = false;
    EXPECT_EQ(blockPool.bytesInUse(), 0u);
    EXPECT_EQ(objectPoolBytes(), start);
}

TEST_F(Modulators, TargetRecordsOwnTheirProgramsAndCopiesOnlyUseThem)
{
    std::vector<std::string> log;
    {
        BContModTarget target;
        target.adoptProgram(std::make_unique<ProbeProgram>(log, "first"));
        EXPECT_TRUE(target.ownsProgram());
        target.adoptProgram(std::make_unique<ProbeProgram>(log, "second"));
        EXPECT_EQ(log, std::vector<std::string>{"first"}) << "the program replaced is deleted";
        {
            BContModTarget copy(target);
            EXPECT_EQ(copy.program(), target.program());
            EXPECT_FALSE(copy.ownsProgram());
        }
        EXPECT_EQ(log.size(), 1u);
        target.adoptProgram(nullptr);
        EXPECT_FALSE(target.ownsProgram());
        EXPECT_EQ(target.program(), nullptr);
        EXPECT_EQ(log.size(), 2u);

        // The usual holder: a Mod program with its tables on the global pool.
        auto holder = std::make_unique<BContModProgram>();
        ModProgram* program = holder->modProgram();
        target.adoptProgram(std::move(holder));
        EXPECT_EQ(target.program()->modProgram(), program);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Modulators, ATargetRecordGivesTheProgramOfWhicheverHolderItHas)
{
    // A holder of another class, whose program does not lie where the usual
    // holder's does.
    class OtherHolder final : public BContModTargetProgram {
    public:
        ModProgram* modProgram() noexcept override { return &program; }
        unsigned char before[80] = {};
        ModProgram program;
    };
    BContModTarget target;
    EXPECT_EQ(target.modProgram(), nullptr);
    auto usual = std::make_unique<BContModProgram>();
    ModProgram* usualProgram = &usual->program;
    target.adoptProgram(std::move(usual));
    EXPECT_EQ(target.modProgram(), usualProgram);
    EXPECT_EQ(BContModTarget(target).modProgram(), usualProgram);

    auto other = std::make_unique<OtherHolder>();
    ModProgram* otherProgram = &other->program;
    target.adoptProgram(std::move(other));
    EXPECT_EQ(target.modProgram(), otherProgram);
    EXPECT_EQ(BContModTarget(target).modProgram(), otherProgram);

    target.adoptProgram(nullptr);
    EXPECT_EQ(target.modProgram(), nullptr);
    auto again = std::make_unique<BContModProgram>();
    ModProgram* againProgram = &again->program;
    target.adoptProgram(std::move(again));
    EXPECT_EQ(target.modProgram(), againProgram);
}
