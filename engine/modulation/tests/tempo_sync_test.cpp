// Which groups and instruments a tempo change rebuilds.
#include "engine/modulation/tempo_sync.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/object_services.h"
#include "engine/model/object_sync.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

class TempoSync : public enginetest::PoolsTest { };

// One modulator in slot 5 aiming at cutoff (24), made tempo-dependent (or
// not) by `setUp`.
struct ModulatorCase {
    // Reaches SCOPED_TRACE, so a failing expectation names its row.
    const char* name;
    int32_t type;
    std::function<void(BParInternalMod&)> setUp;
    // The answer expected once a target has a destination and the second argument is false; the
    // other two checks expect the same answer from every row.
    bool synced;
};

// Runs each row through three states: no destination, one destination, and the second argument
// set. The kind under test decides only the middle one.
TEST_F(TempoSync, ModulatorKinds)
{
    // A synced flag counts only in the parameter block that the modulator type selects, and for
    // envelopes only in the one that the envelope type selects. The AHDSR release row sets no
    // envelope type, so it relies on a freshly reset block being of the AHDSR kind.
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
                // The attack flag stays set in the AHDSR block, but the envelope is now of the DBD
                // kind, so a scan that looked at all blocks would wrongly answer true.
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
        // Built anew for each row, so a flag set by one case cannot make the next one pass.
        BParameterArray<BParInternalMod, 16> modulators;
        // A slot other than the first, so the scan has to get past slots 0 to 4 to find it.
        BParInternalMod* block = modulators.resetSlot(5);
        ASSERT_NE(block, nullptr);
        block->type = c.type;
        c.setUp(*block);
        block->targetCount = 2;
        // Holds for the synced rows too: a modulator that drives nothing needs no rebuild,
        // whatever its note values say.
        EXPECT_FALSE(hasTempoSyncedModulator(modulators, false)) << "no destination yet";
        // Only the second of the two targets gets a destination, so a check that stopped at the
        // first target would fail here.
        block->targets[1].destination = 24;
        EXPECT_EQ(hasTempoSyncedModulator(modulators, false), c.synced);
        // With true as second argument the modulators no longer matter: even the free LFO and the
        // row without a kind must answer true.
        EXPECT_TRUE(hasTempoSyncedModulator(modulators, true)) << "the group's own flag";
    }
}

// Passing true to hasTempoSyncedContent asks about groups and effects, false about effects alone.
// Each stage leaves just one possible source of a true answer, so the order of the writes matters.
TEST_F(TempoSync, InstrumentWithAndWithoutGroups)
{
    gPreferences.numCPUsInUse = 2;
    auto engine = std::make_unique<BEngine>();
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->hasTempoSyncedContent(true));
    EXPECT_FALSE(p->hasTempoSyncedContent(false));

    // Put into the list by hand rather than through addGroup; this test reads parameter blocks and
    // makes no synchronisation call.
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

    // Destination 0 means none. The LFO stays synced but stops counting, so the next true can only
    // come from the source mode, and the false after that confirms it.
    lfo->targets[0].destination = 0;
    group->sourceMode.noteValue_speed.synced = true;
    EXPECT_TRUE(p->hasTempoSyncedContent(true)) << "the group plays in note units";
    group->sourceMode.noteValue_speed.synced = false;
    EXPECT_FALSE(p->hasTempoSyncedContent(true));

    // Effects: only the four kinds with a note-unit speed or time count, in
    // either row.
    BParFX* send = p->sendBlocks.resetSlot(7);
    ASSERT_NE(send, nullptr);
    // The delay block is already synced while the type says reverb. Changing nothing but the type
    // then flips the answer.
    send->type = BParFX::kReverb;
    send->delay.noteValueTime.synced = true;
    EXPECT_FALSE(p->hasTempoSyncedContent(false));
    send->type = BParFX::kDelay;
    EXPECT_TRUE(p->hasTempoSyncedContent(false));
    EXPECT_TRUE(p->hasTempoSyncedContent(true)) << "groups without synced modulators fall through to effects";
    // Empties the send row; otherwise the synced delay would still answer true and the insert row
    // could not be tested alone.
    p->sendBlocks.releaseSlot(7);

    BParFX* insert = p->insertBus.effectBlocks.resetSlot(2);
    ASSERT_NE(insert, nullptr);
    insert->type = BParFX::kChorus;
    EXPECT_FALSE(p->hasTempoSyncedContent(false));
    insert->chorus.noteValueSpeed.synced = true;
    EXPECT_TRUE(p->hasTempoSyncedContent(false));
}

// Records which blocks a synchronisation pushed into modulators, and how
// many effect blocks went into effects.
class RecordingModulators final : public BModulatorServices {
public:
    // The base call comes first so the object really receives its parameters; the recorder only
    // adds the block's address.
    void applyTypeParameters(BContMod& object, const BParInternalMod& block, const BGroup& group) override
    {
        BModulatorServices::applyTypeParameters(object, block, group);
        applied.push_back(&block);
    }
    // Compares addresses, not contents, which tells apart two LFO blocks with equal settings.
    bool saw(const BParInternalMod* block) const
    {
        return std::find(applied.begin(), applied.end(), block) != applied.end();
    }
    std::vector<const BParInternalMod*> applied;
};

// Counts calls, not distinct blocks, so the test compares the count with zero only.
class RecordingEffects final : public BEffectServices {
public:
    void applyBlock(BEffectBase& object, const BParFX& block, float tempo) noexcept override
    {
        BEffectServices::applyBlock(object, block, tempo);
        ++applied;
    }
    int applied = 0;
};

// Moves the tempo to 120, 120.0009, 90 and 100 and checks after each step which blocks were pushed
// again. The recorders are emptied before a step, so they show that step's work alone.
TEST_F(TempoSync, ATempoMoveResynchronisesOnlyWhatDependsOnIt)
{
    gPreferences.numCPUsInUse = 1;
    auto engine = std::make_unique<BEngine>();
    engine->sampleRate = 48000.0f;
    BObjectSynchroniser sync(*engine);
    RecordingModulators modulators;
    RecordingEffects effects;
    engine->setObjectSync(&sync);
    engine->setModulatorServices(&modulators);
    engine->setEffectServices(&effects);
    BProgram* p = engine->rack().createInstrument(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->addGroup(-1, nullptr, true), 0);
    ASSERT_EQ(p->addGroup(-1, nullptr, true), 1);
    BParInternalMod* lfos[2];
    for (int32_t g = 0; g < 2; ++g) {
        lfos[g] = p->group(g)->internalModulators.resetSlot(0);
        ASSERT_NE(lfos[g], nullptr);
        lfos[g]->type = BParInternalMod::kLFO;
        lfos[g]->targetCount = 1;
        lfos[g]->targets[0].destination = 6;
        // Run while both LFOs are still in seconds. The pushes it causes are dropped by the clear
        // before the first tempo move.
        p->group(g)->syncModulatorObjects(true, true, false, false);
    }
    lfos[0]->lfo.noteValueFrequency.synced = true;
    // The flag is written straight into the block, so the test asks for the mark to be worked out
    // again after such writes.
    engine->updateTempoSyncMark();
    EXPECT_TRUE(engine->tempoSyncMark.load());

    modulators.applied.clear();
    EXPECT_TRUE(p->resyncTempoSyncedModulators(120.0f)) << "the first tempo counts as a move";
    EXPECT_TRUE(modulators.saw(lfos[0]));
    EXPECT_FALSE(modulators.saw(lfos[1])) << "a group in seconds is left alone";
    EXPECT_EQ(effects.applied, 0);

    modulators.applied.clear();
    // The difference from the 120 already taken is 0.0009, so the call reports no move and pushes
    // nothing.
    EXPECT_FALSE(p->resyncTempoSyncedModulators(120.0009f)) << "within 0.001 BPM";
    EXPECT_TRUE(modulators.applied.empty());

    // A delay send in note units: the effects follow, the groups no longer.
    lfos[0]->lfo.noteValueFrequency.synced = false;
    BParFX* send = p->sendBlocks.resetSlot(3);
    ASSERT_NE(send, nullptr);
    send->type = BParFX::kDelay;
    send->delay.noteValueTime.synced = true;
    p->syncFxSlotObjects(false, false, true, -1);
    // The slot synchronisation above may itself apply blocks; from here the count covers the tempo
    // move alone.
    effects.applied = 0;
    EXPECT_TRUE(p->resyncTempoSyncedModulators(90.0f));
    EXPECT_FLOAT_EQ(p->syncedTempo, 90.0f);
    EXPECT_TRUE(modulators.applied.empty());
    EXPECT_GT(effects.applied, 0);
    engine->updateTempoSyncMark();
    EXPECT_TRUE(engine->tempoSyncMark.load());

    send->delay.noteValueTime.synced = false;
    engine->updateTempoSyncMark();
    EXPECT_FALSE(engine->tempoSyncMark.load());
    effects.applied = 0;
    // True although nothing depends on the tempo any more: the result reports that the tempo
    // moved, not that something was rebuilt.
    EXPECT_TRUE(p->resyncTempoSyncedModulators(100.0f));
    EXPECT_EQ(effects.applied, 0);
    EXPECT_TRUE(modulators.applied.empty());

    // The synchroniser and both services are locals declared after the engine, so they are
    // destroyed before it. Detaching them keeps the engine from holding dangling pointers while it
    // is torn down.
    engine->setObjectSync(nullptr);
    engine->setModulatorServices(nullptr);
    engine->setEffectServices(nullptr);
}

} // namespace
