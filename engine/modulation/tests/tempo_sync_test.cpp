// Which groups and instruments a tempo change rebuilds.
#include "engine/modulation/tempo_sync.h"

#include "engine/base/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class TempoSync : public enginetest::PoolsTest { };

// One modulator in slot 5 aiming at cutoff (24), made tempo-dependent (or
// not) by `setUp`.
struct ModulatorCase {
    const char* name;
    int32_t type;
    std::function<void(BParInternalMod&)> setUp;
    bool synced;
};

TEST_F(TempoSync, ModulatorKinds)
{
    const ModulatorCase cases[] = {
        { "free LFO", BParInternalMod::kLFO, [](BParInternalMod&) {}, false },
        { "LFO speed", BParInternalMod::kLFO,
            [](BParInternalMod& b) { b.lfo.noteValueFrequency.synced = true; }, true },
        { "LFO delay", BParInternalMod::kLFO, [](BParInternalMod& b) { b.lfo.noteValueDelay.synced = true; },
            true },
        { "step speed", BParInternalMod::kStepModulator,
            [](BParInternalMod& b) { b.stepModulator.noteValueFrequency.synced = true; }, true },
        { "AHDSR release", BParInternalMod::kEnvelope,
            [](BParInternalMod& b) { b.envelope.ahdsr.noteValueRelease.synced = true; }, true },
        { "AHDSR times of another kind", BParInternalMod::kEnvelope,
            [](BParInternalMod& b) {
                b.envelope.type = BParEnv::kDBD;
                b.envelope.ahdsr.noteValueAttack.synced = true;
            },
            false },
        { "flexible grid", BParInternalMod::kEnvelope,
            [](BParInternalMod& b) {
                b.envelope.type = BParEnv::kFlexible;
                b.envelope.flexible.noteValueGrid.synced = true;
            },
            true },
        { "DBD second decay", BParInternalMod::kEnvelope,
            [](BParInternalMod& b) {
                b.envelope.type = BParEnv::kDBD;
                b.envelope.dbd.noteValueDecay2.synced = true;
            },
            true },
        { "glide", BParInternalMod::kGlide, [](BParInternalMod& b) { b.glide.noteValueTime.synced = true; },
            true },
        { "envelope follower", BParInternalMod::kEnvelopeFollower,
            [](BParInternalMod& b) { b.lfo.noteValueFrequency.synced = b.glide.noteValueTime.synced = true; },
            false },
        { "no kind", BParInternalMod::kNone,
            [](BParInternalMod& b) { b.lfo.noteValueFrequency.synced = true; }, false },
    };
    for (const ModulatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        BParameterArray<BParInternalMod, 16> modulators;
        BParInternalMod* block = modulators.resetSlot(5);
        ASSERT_NE(block, nullptr);
        block->type = c.type;
        c.setUp(*block);
        block->targetCount = 2;
        EXPECT_FALSE(hasTempoSyncedModulator(modulators, false)) << "no destination yet";
        block->targets[1].destination = 24;
        EXPECT_EQ(hasTempoSyncedModulator(modulators, false), c.synced);
        EXPECT_TRUE(hasTempoSyncedModulator(modulators, true)) << "the group's own flag";
    }
}

TEST_F(TempoSync, InstrumentWithAndWithoutGroups)
{
    gPreferences.numCPUsInUse = 2;
    auto engine = std::make_unique<BEngine>();
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->hasTempoSyncedContent(true));
    EXPECT_FALSE(p->hasTempoSyncedContent(false));

    BGroup* group = BPoolMem::allocateArray<BGroup>(globalObjectPool(), 1);
    ASSERT_NE(group, nullptr);
    p->groups->push_back(group);
    BParInternalMod* lfo = group->internalModulators.resetSlot(0);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->lfo.noteValueFrequency.synced = true;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 6;
    EXPECT_TRUE(hasTempoSyncedModulator(*group));
    EXPECT_TRUE(p->hasTempoSyncedContent(true));
    EXPECT_FALSE(p->hasTempoSyncedContent(false)) << "effects only";

    lfo->targets[0].destination = 0;
    group->sourceMode.noteValue_speed.synced = true;
    EXPECT_TRUE(p->hasTempoSyncedContent(true)) << "the group plays in note units";
    group->sourceMode.noteValue_speed.synced = false;
    EXPECT_FALSE(p->hasTempoSyncedContent(true));

    // Effects: only the four kinds with a note-unit speed or time count, in
    // either row.
    BParFX* send = p->sendBlocks.resetSlot(7);
    ASSERT_NE(send, nullptr);
    send->type = BParFX::kReverb;
    send->delay.noteValueTime.synced = true;
    EXPECT_FALSE(p->hasTempoSyncedContent(false));
    send->type = BParFX::kDelay;
    EXPECT_TRUE(p->hasTempoSyncedContent(false));
    EXPECT_TRUE(p->hasTempoSyncedContent(true)) << "groups without synced modulators fall through to effects";
    p->sendBlocks.releaseSlot(7);

    BParFX* insert = p->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(insert, nullptr);
    insert->type = BParFX::kChorus;
    EXPECT_FALSE(p->hasTempoSyncedContent(false));
    insert->chorus.noteValueSpeed.synced = true;
    EXPECT_TRUE(p->hasTempoSyncedContent(false));
}

} // namespace
