// The group synchronisation: objects retired, created and published from a
// group's modulator, source-mode and insert-effect blocks, and the audio
// thread's voice re-binding.

#include "engine/effects/effect_dyx.h"
#include "engine/model/group.h"
#include "engine/model/object_sync.h"
#include "engine/model/program.h"
#include "engine/model/spin_counter.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "allocation_counter.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enginetest::PoolsTest;

// Runs a group's object synchronisation on a real engine with one processing thread and checks
// what it leaves in modulatorObjects and effectObjects. The tests write parameter blocks, call
// edit(), then compare object identity, class, serial and the counters of the recording helpers.
// The counters tell two paths apart: a change published by a job raises groupRebinds, while one
// written straight into the object sets engine->voiceRebindRequest, which rebindRequestedVoices
// later turns into allRebinds. The first edit of a block creates its object and moves the counters
// too, so tests take a baseline after it.
class CountingBinding final : public BVoiceBinding {
public:
    void rebindGroupVoices(BGroup&) noexcept override { ++groupRebinds; }
    void rebindAllVoices() noexcept override { ++allRebinds; }
    void permuteVoiceEffects(BGroup&, const int16_t (&order)[8]) noexcept override
    {
        ++permutes;
        lastOrder0 = order[0];
    }
    void resizeVoiceDspMemory() override { ++resizes; }
    int groupRebinds = 0, allRebinds = 0, permutes = 0, resizes = 0;
    // Stays -1 until a permute arrives, so a missing call cannot be mistaken for an order that
    // begins with 0.
    int16_t lastOrder0 = -1;
};

// Records the Mod program texts handed to targets.
class RecordingModulators final : public BModulatorServices {
public:
    void setTargetFormula(BContMod& object, int32_t index, const std::string& text) override
    {
        // The slot is copied out of the object during the call, so the entry can still be read
        // after a later synchronisation has retired the object.
        formulas.push_back({ object.slotIndex, index, text });
    }
    struct Formula {
        int32_t slot, target;
        std::string text;
    };
    std::vector<Formula> formulas;
};

// The engine is given plain pointers to the synchroniser, the binding and the modulator services,
// all owned here. They have to be set before the first edit and taken back before the engine goes.
class GroupSyncTest : public PoolsTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates the global pools and saves the thread count, so that the 1
        // written next is undone by PoolsTest::TearDown.
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        engine = std::make_unique<BEngine>();
        // The rates checked below derive from this value: effect objects are expected at 48000 and
        // modulators at 48000 / 32 = 1500. It is set before any object is made.
        engine->sampleRate = 48000.0f;
        sync = std::make_unique<BObjectSynchroniser>(*engine);
        engine->setObjectSync(sync.get());
        engine->setVoiceBinding(&binding);
        engine->setModulatorServices(&modulators);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
    }
    void TearDown() override
    {
        // Detaching comes before engine.reset(), so the engine is destroyed with none of the
        // helpers set. The engine in turn goes before the base class destroys the pools.
        engine->setObjectSync(nullptr);
        engine->setVoiceBinding(nullptr);
        engine->setModulatorServices(nullptr);
        engine.reset();
        PoolsTest::TearDown();
    }

    // An internal LFO block at position i with `targets` targets on
    // destination 2 (volume).
    BParInternalMod& lfo(int32_t i, int32_t waveform, int32_t targets)
    {
        // Each call starts from a reset block, so calling again for the same position drops
        // earlier edits. The returned reference is the group's own block: a test can change it and
        // call edit() again without storing anything back.
        BParInternalMod* block = group->internalModulators.resetSlot(i);
        EXPECT_NE(block, nullptr);
        block->type = BParInternalMod::kLFO;
        block->lfo.waveform = waveform;
        block->targetCount = targets;
        // Every target gets a destination because a block without one is given no object, as the
        // end of the first test shows.
        for (int32_t t = 0; t < targets; ++t)
            block->targets[t].destination = 2;
        return *block;
    }
    BParExternalMod& controller(int32_t k, int32_t cc, int16_t initialValue)
    {
        BParExternalMod* block = group->externalModulators.resetSlot(k);
        EXPECT_NE(block, nullptr);
        block->sourceType = BParExternalMod::kExternalSource;
        block->source = BParExternalMod::kMidiController;
        block->ccNumber = uint8_t(cc);
        // A value such as 64 makes the source start at 64 / 127; -1 means there is none, and the
        // source then waits for its first value.
        block->initialValue = initialValue;
        block->targetCount = 1;
        block->targets[0].destination = 2;
        return *block;
    }
    // An editing operation's call: through engine jobs under the object lock.
    void edit() { group->syncModulatorObjects(true, true, false, false); }

    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BObjectSynchroniser> sync;
    CountingBinding binding;
    RecordingModulators modulators;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
};

TEST_F(GroupSyncTest, TargetCountChangeRetiresAndRecreatesWithTheNextSerial)
{
    lfo(0, 2, 3);
    edit();
    // The reference is to the array entry, not to the object, so it remains valid across edits and
    // its pointer shows each replacement.
    BSoundObjSlot& slot = group->modulatorObjects[0];
    ASSERT_NE(slot.object, nullptr);
    EXPECT_NE(dynamic_cast<BLfoTriangleWithTargets<3>*>(slot.object), nullptr);
    EXPECT_EQ(slot.object->classId, 0x10102);
    EXPECT_TRUE(slot.live);
    EXPECT_EQ(slot.object->sampleRate, 1500.0f) << "modulators run at the rate / 32";
    EXPECT_EQ(static_cast<BContMod*>(slot.object)->slotIndex, 0);
    // Copied now, because the next edit retires this object and its serial could no longer be
    // read.
    const int32_t serial = slot.object->ownerIndex;
    EXPECT_EQ(serial, engine->objectCounter);

    // Only the count differs, 3 against 4. The count is a template argument of the object's class,
    // so the existing object cannot take the block and a new one is needed.
    lfo(0, 2, 4);
    edit();
    ASSERT_NE(slot.object, nullptr);
    EXPECT_NE(dynamic_cast<BLfoTriangleWithTargets<4>*>(slot.object), nullptr);
    EXPECT_EQ(slot.object->ownerIndex, serial + 1) << "serials rise by one";
    EXPECT_TRUE(slot.live);
    // With one modulator the order holds its position, 0, and the entry after it is -1.
    EXPECT_EQ(group->modulationOrder[0], 0);
    EXPECT_EQ(group->modulationOrder[1], -1);

    // A block without any destination wants no object: the slot is emptied.
    group->internalModulators.slot(0)->targets[0].destination = 0;
    // Targets 1 to 3 still have destination 2 from the call above. Lowering the count to 1 leaves
    // only the cleared target 0 in use.
    group->internalModulators.slot(0)->targetCount = 1;
    edit();
    EXPECT_EQ(slot.object, nullptr);
    EXPECT_FALSE(slot.live);
}

// The synchronisation pushes each kind's parameters into its object, the
// bypass switch with them.
TEST_F(GroupSyncTest, ModulatorObjectsTakeTheirTypeParameters)
{
    // lfo() serves here only to reset the block and give it one target; the type written
    // afterwards decides which class is made. Positions 1 to 3 are used, so each object is looked
    // up at the index of its block.
    BParInternalMod& glideBlock = lfo(1, 0, 1);
    glideBlock.type = BParInternalMod::kGlide;
    glideBlock.glide.mode = BParGlide::kTimeMode;
    glideBlock.glide.speed = 80.0f;
    glideBlock.bypass = true;
    BParInternalMod& stepBlock = lfo(2, 0, 1);
    stepBlock.type = BParInternalMod::kStepModulator;
    stepBlock.stepModulator.numSteps = 5;
    // Index 4 is the last of the five steps, so the check below also shows that the copy reaches
    // the end of the sequence.
    stepBlock.stepModulator.steps[4] = -0.75f;
    BParInternalMod& followerBlock = lfo(3, 0, 1);
    followerBlock.type = BParInternalMod::kEnvelopeFollower;
    followerBlock.envelopeFollower.gain = 12.0f;
    edit();

    auto* glide = dynamic_cast<BGlide*>(group->modulatorObjects[1].object);
    ASSERT_NE(glide, nullptr);
    EXPECT_TRUE(glide->fixedTime);
    EXPECT_EQ(glide->glideTimeMs, 80.0f);
    EXPECT_EQ(glide->bypassed, 1);
    auto* step = dynamic_cast<BArp32Step*>(group->modulatorObjects[2].object);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->stepCount, 5);
    EXPECT_EQ(step->stepValues[4], -0.75f);
    EXPECT_EQ(step->bypassed, 0);
    auto* follower = dynamic_cast<BEnvFollowA*>(group->modulatorObjects[3].object);
    ASSERT_NE(follower, nullptr);
    // The gain of 12 arrives as a factor of 4, which is 2^(12 / 6). The nearby 10^(12 / 20) is
    // about 3.98 and would fail this comparison.
    EXPECT_FLOAT_EQ(follower->inputGain, 4.0f);
}

TEST_F(GroupSyncTest, AValueOnlyEditPostsNothingAndAsksTheAudioThreadToRebind)
{
    BParInternalMod& block = lfo(0, 0, 2);
    edit();
    BSoundObj* before = group->modulatorObjects[0].object;
    // Creating the object has already caused rebinds, so the checks compare against this count and
    // not against zero.
    const int rebinds = binding.groupRebinds;
    // The request must be clear at this point, or the true expected after the value edit would
    // prove nothing.
    ASSERT_FALSE(engine->voiceRebindRequest.load());

    block.lfo.frequency = 7.5f;
    block.targets[1].intensity = 0.25f;
    edit();
    EXPECT_EQ(group->modulatorObjects[0].object, before) << "the object accepts the block and stays";
    EXPECT_EQ(binding.groupRebinds, rebinds) << "no activation ran";
    EXPECT_TRUE(engine->voiceRebindRequest.load());
    EXPECT_FLOAT_EQ(static_cast<BContMod*>(before)->target(1)->intensity, 0.25f) << "applied directly";

    // The audio side: a held object lock leaves the request for the next block.
    acquireSpinCounter(engine->objectLock);
    // The test holds the lock on this same thread, so a call that waited for it would never
    // return. It has to give up at once and leave the request set.
    engine->rebindRequestedVoices();
    EXPECT_EQ(binding.allRebinds, 0);
    EXPECT_TRUE(engine->voiceRebindRequest.load());
    releaseSpinCounter(engine->objectLock);
    {
        zt::CountAllocations allocations;
        engine->rebindRequestedVoices();
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(binding.allRebinds, 1);
    EXPECT_FALSE(engine->voiceRebindRequest.load());
    // Whatever the call took of the object lock it has given back; a count left above zero would
    // block later holders.
    EXPECT_EQ(engine->objectLock.load(), 0);

    // Without the object lock the change is published by a job.
    block.lfo.frequency = 2.0f;
    // The edit is of the same kind as before, one frequency value. Only the second argument
    // differs, and it alone moves the change from the direct path to a job.
    group->syncModulatorObjects(true, false, false, false);
    EXPECT_EQ(binding.groupRebinds, rebinds + 1);
}

TEST_F(GroupSyncTest, OnlyIntensitiesGoInDirectlyAndProgramChangesGoThroughAJob)
{
    BParInternalMod& block = lfo(0, 0, 2);
    block.targets[1].destination = 24; // cutoff: its sub-index names the filter
    edit();
    auto* mod = static_cast<BContMod*>(group->modulatorObjects[0].object);
    ASSERT_NE(mod, nullptr);
    struct Case {
        const char* what;
        void (*change)(BParInternalMod&);
        bool throughJob;
    } cases[] = {
        { "intensity", [](BParInternalMod& b) { b.targets[0].intensity = 0.3f; }, false },
        { "volume sub-index", [](BParInternalMod& b) { b.targets[0].objectIndex = 5; }, false },
        { "flag bit 0x08", [](BParInternalMod& b) { b.targets[0].flags ^= 0x08; }, false },
        { "cutoff sub-index", [](BParInternalMod& b) { b.targets[1].objectIndex = 2; }, true },
        { "invert bit 0x02", [](BParInternalMod& b) { b.targets[0].flags ^= 0x02; }, true },
        { "text bit 0x04", [](BParInternalMod& b) { b.targets[1].flags ^= 0x04; }, true },
    };
    // The cases share one block and one object and build on each other, so their order matters:
    // the three direct ones run before the first that needs a job.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int rebinds = binding.groupRebinds;
        c.change(block);
        // Changed in every round, so the intensity check below tests both paths, also in rounds
        // whose own change concerns something else.
        block.targets[1].intensity += 0.125f;
        edit();
        // An assertion that ends the test, because mod would point to a retired object if the slot
        // had been refilled, and the next checks read through it.
        ASSERT_EQ(group->modulatorObjects[0].object, mod) << "the class and count are unchanged";
        EXPECT_EQ(binding.groupRebinds, rebinds + (c.throughJob ? 1 : 0));
        EXPECT_FLOAT_EQ(mod->target(1)->intensity, block.targets[1].intensity);
        EXPECT_TRUE(mod->targetsMatch(block.targets)) << "the object follows the block either way";
        // The direct cases come first: the cutoff sub-index arrives with the first job.
        EXPECT_EQ(mod->target(1)->subIndex, c.throughJob ? 2 : -1) << "255 in the block is -1 in the object";
    }
    // The second case put the 5 into the block without running a job. It is checked only here,
    // after the later cases whose jobs copy it along.
    EXPECT_EQ(mod->target(0)->subIndex, 5) << "the job copied the whole records";
}

TEST_F(GroupSyncTest, ControllerSourcesRebuildOnANewNumberAndStartAtTheirInitialValue)
{
    controller(0, 7, 64);
    edit();
    // External modulators follow the internal ones in the same array, so block k has its object at
    // kInternalModulators + k.
    BSoundObjSlot& slot = group->modulatorObjects[BGroup::kInternalModulators];
    ASSERT_NE(slot.object, nullptr);
    // The controller number forms the top byte of the class id: 7 gives 0x07020104 and 8 gives
    // 0x08020104. A new number therefore asks for another class id, and the object is replaced
    // although its target count is the same.
    EXPECT_EQ(slot.object->classId, 0x07020104);
    auto* source = dynamic_cast<BExtModWithTargets<1>*>(slot.object);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->awaitingValue);
    EXPECT_EQ(source->sourceKind, BExtMod::kController);
    EXPECT_EQ(source->controllerNumber, 7);
    EXPECT_FLOAT_EQ(source->value, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(source->pendingValue, 64.0f / 127.0f);
    EXPECT_EQ(source->changeCountdown, -1) << "no change pending";
    const int32_t serial = slot.object->ownerIndex;

    controller(0, 8, -1);
    edit();
    ASSERT_NE(slot.object, nullptr);
    EXPECT_EQ(slot.object->classId, 0x08020104);
    EXPECT_EQ(slot.object->ownerIndex, serial + 1);
    EXPECT_TRUE(static_cast<BExtMod*>(slot.object)->awaitingValue);
}

TEST_F(GroupSyncTest, NewTargetsGetTheirDefaultIntensityOnceAndEveryTargetItsFormula)
{
    BParInternalMod& block = lfo(1, 0, 4);
    const int32_t destinations[] = { 6, 18, 19, 2 };
    for (int32_t t = 0; t < 4; ++t) {
        block.targets[t].destination = destinations[t];
        // The same start value for all four shows which destinations have a default of their own:
        // 6, 18 and 19 replace the 0.75, while 2 keeps it.
        block.targets[t].intensity = 0.75f;
    }
    group->modulationFormulas.assign(1, BString("stored"));
    // Points the third target at entry 0 of the stored texts, which is why its formula comes back
    // as "stored" while the first and last are generated.
    block.targets[2].slotIndex = 0;
    edit();
    EXPECT_FLOAT_EQ(block.targets[0].intensity, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(block.targets[1].intensity, 0.05f);
    EXPECT_FLOAT_EQ(block.targets[2].intensity, 0.1f);
    EXPECT_FLOAT_EQ(block.targets[3].intensity, 0.75f);
    for (int32_t t = 0; t < 4; ++t) {
        // This flag is what makes the default a one-time matter: once it is set, a later edit
        // keeps the intensity found in the block.
        EXPECT_TRUE(block.targets[t].flags & BModTarget::kInitialisedFlag);
        EXPECT_FALSE(block.targets[t].formulaRequest);
    }
    ASSERT_EQ(modulators.formulas.size(), 4u);
    EXPECT_EQ(modulators.formulas[2].text, "stored");
    // Targets without a stored text get one made from their settings: an
    // LFO swings both ways, so a pitch target moves around its value and a
    // volume target scales it.
    EXPECT_NE(modulators.formulas[0].text.find("    $out := $in + fcinv_neg($signal) * $intensity\n"),
              std::string::npos)
        << modulators.formulas[0].text;
    EXPECT_NE(modulators.formulas[3].text.find("    $out := ($in * (1.0 - (1.0 - ...\n         "
                                               "frange_uni(fcinv_neg($signal))) * $intensity))\n"),
              std::string::npos)
        << modulators.formulas[3].text;
    EXPECT_EQ(modulators.formulas[3].slot, 1);
    EXPECT_TRUE(group->modulatorObjects[1].live);

    // The user's value stays; a target that is initialised is left alone.
    block.targets[0].intensity = 0.5f;
    edit();
    EXPECT_FLOAT_EQ(block.targets[0].intensity, 0.5f);
    EXPECT_EQ(modulators.formulas.size(), 4u) << "no formula was asked for again";

    // With keepTargets a request is kept for a later call.
    block.targets[3].formulaRequest = true;
    group->syncModulatorObjects(true, true, true, true);
    EXPECT_EQ(modulators.formulas.size(), 4u);
    EXPECT_TRUE(block.targets[3].formulaRequest);
    edit();
    // A request on one target brings the texts of all four again, so the count goes from 4 to 4 +
    // 4 = 8.
    EXPECT_EQ(modulators.formulas.size(), 8u);
}

TEST_F(GroupSyncTest, APendingReorderOnlyReorders)
{
    for (int32_t k : { 0, 1 }) {
        BParFX* fx = group->insertEffects.resetSlot(k);
        ASSERT_NE(fx, nullptr);
        fx->type = k == 0 ? BParFX::kCompressor : BParFX::kLimiter;
    }
    edit();
    BSoundObj* first = group->effectObjects[0].object;
    BSoundObj* second = group->effectObjects[1].object;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->classId, 0x40200);

    // The editor moves the blocks and asks for the objects to follow.
    lfo(0, 0, 1);
    std::swap(group->insertEffects.slots()[0], group->insertEffects.slots()[1]);
    // Exchanges the first two places and leaves the others. A swap is its own inverse, so this
    // table does not show whether an entry names the old or the new position.
    const int16_t order[8] = { 1, 0, 2, 3, 4, 5, 6, 7 };
    std::copy(std::begin(order), std::end(order), group->effectReorder);
    group->pendingRebuild = true;
    edit();
    EXPECT_FALSE(group->pendingRebuild);
    EXPECT_EQ(group->effectObjects[0].object, second);
    EXPECT_EQ(group->effectObjects[1].object, first);
    EXPECT_EQ(binding.permutes, 1);
    EXPECT_EQ(binding.lastOrder0, 1);
    EXPECT_EQ(group->modulatorObjects[0].object, nullptr) << "nothing else was synchronised";

    // The flag was cleared by the previous call, so this one synchronises as usual and makes the
    // object for the waiting LFO block.
    edit();
    EXPECT_NE(group->modulatorObjects[0].object, nullptr);

    // A table that is not a permutation would lose objects: it changes nothing.
    group->effectReorder[1] = 1;
    group->pendingRebuild = true;
    edit();
    EXPECT_EQ(group->effectObjects[0].object, second);
    EXPECT_EQ(group->effectObjects[1].object, first);
}

TEST_F(GroupSyncTest, GroupEffectClassesFollowTheirBlocks)
{
    // XMT filter widths, filter types without a class, and the G-EQ
    // conversion of filter type 91.
    struct Case {
        int32_t type, filterType, channels;
        int32_t wantedSlots; // BEffectDYX<N>; 0: another class; -1: no object
    } cases[] = {
        { BParFX::kMorphFilter, 0, 11, 12 },
        { BParFX::kMorphFilter, 0, 0, 1 },
        { BParFX::kMorphFilter, 0, 1, 1 },
        { BParFX::kMorphFilter, 0, 17, -1 },
        { BParFX::kFilter, 20, 2, -1 },
        { BParFX::kFilter, 80, 2, -1 },
        { BParFX::kFilter, 2, 2, 0 },
        { BParFX::kChorus, 0, 2, -1 },
    };
    // All cases reuse effect slot 3, so a case that wants no object also checks that the one
    // before it is removed: 17 channels follow a case that left a one-slot filter there.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "type " << c.type << " filter " << c.filterType << " channels " << c.channels);
        // The morph filter's class depends on the group's channel count, not on the block alone:
        // 11 channels get the class for 12, 0 and 1 share the class for one, and 17 get none.
        group->channelCount = c.channels;
        BParFX* fx = group->insertEffects.resetSlot(3);
        ASSERT_NE(fx, nullptr);
        fx->type = c.type;
        fx->filter.type = c.filterType;
        edit();
        BSoundObj* object = group->effectObjects[3].object;
        if (c.wantedSlots < 0) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        auto* dyx = dynamic_cast<BEffectDYXBase*>(object);
        if (dyx) {
            EXPECT_EQ(dyx->fftWorkspace, engine->fftWorkspace);
        }
        if (c.wantedSlots == 12)
            EXPECT_NE(dynamic_cast<BEffectDYX<12>*>(object), nullptr);
        else if (c.wantedSlots == 1)
            EXPECT_NE(dynamic_cast<BEffectDYX<1>*>(object), nullptr);
        else
            EXPECT_EQ(dyx, nullptr);
        // Effects run at the engine's full rate, unlike the modulators with their rate / 32.
        EXPECT_EQ(object->sampleRate, 48000.0f);
    }

    BParFX* fx = group->insertEffects.resetSlot(4);
    fx->type = BParFX::kFilter;
    fx->filter.type = 91;
    // A value that differs from the default, so the check below can tell whether the conversion
    // reset the G-EQ settings or kept them. The conversion rewrites the group's own block, type
    // included.
    fx->sslGEQ.lowGain = 0.9f;
    edit();
    EXPECT_EQ(fx->type, BParFX::kSSLGEQ);
    EXPECT_EQ(fx->sslGEQ.lowGain, BParFXSSLGEQ {}.lowGain) << "a group starts its G-EQ from the defaults";
}

TEST_F(GroupSyncTest, PublishingOnTheAudioThreadAllocatesNothing)
{
    lfo(0, 0, 2);
    controller(3, 1, 0);
    BParFX* fx = group->insertEffects.resetSlot(0);
    fx->type = BParFX::kCompressor;
    group->syncModulatorObjects(true, true, false, true);
    // One byte for each modulator, internal ones first, then external ones; the two marked here
    // are the blocks set up above.
    uint8_t changed[BGroup::kModulators] = {};
    changed[0] = 1;
    changed[BGroup::kInternalModulators + 3] = 1;
    EXPECT_TRUE(group->modulatorsNeedSync(changed, false));
    // Cleared by hand so that a live flag seen later on a modulator must come from
    // applyModulatorSync. The effect slots are not touched.
    for (BSoundObjSlot& slot : group->modulatorObjects)
        slot.live = false;
    {
        // The scope holds just the two publishing calls, so allocations made while the objects
        // were created do not count.
        zt::CountAllocations allocations;
        group->applyModulatorSync(changed, true);
        group->reorderEffects();
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_TRUE(group->modulatorObjects[0].live);
    EXPECT_TRUE(group->modulatorObjects[BGroup::kInternalModulators + 3].live);
    EXPECT_TRUE(group->effectObjects[0].live);
    // Free-running LFOs publish their shared block.
    auto* mod = static_cast<BContMod*>(group->modulatorObjects[0].object);
    EXPECT_EQ(mod->sharedOutput, nullptr) << "a retriggered LFO follows each voice";
    group->internalModulators.slot(0)->retrigger = false;
    // With no modulator marked as changed, only a mismatch between an object's shared output and
    // its block's retrigger setting is left to ask for a synchronisation.
    const uint8_t none[BGroup::kModulators] = {};
    group->syncModulatorObjects(true, true, false, true);
    EXPECT_NE(mod->sharedOutput, nullptr);
    EXPECT_EQ(mod->sharedOutput, mod->sharedBlock.data());
    EXPECT_FALSE(group->modulatorsNeedSync(none, false));
    // No synchronisation follows this change, so the object still publishes its shared block while
    // the block now wants one output per voice.
    group->internalModulators.slot(0)->retrigger = true;
    EXPECT_TRUE(group->modulatorsNeedSync(none, false)) << "a shared output that should not be published";
}

} // namespace
