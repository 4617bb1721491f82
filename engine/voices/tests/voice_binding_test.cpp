// BGroup::bindVoice: a voice's copies of its group's prototypes are kept
// with their running state while the prototypes stay, made and started when
// new ones appear, dropped with their working memory when they go, and laid
// out on 16-byte boundaries in one block of the voice DSP memory.

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_binding.h"
#include "engine/voices/voice_copy_hooks.h"
#include "engine/voices/voice_dsp_memory.h"
#include "engine/voices/voice_mod_item.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A modulator whose running state is a tick count and whose one parameter
// is a depth; it counts the parameter hand-overs it received.
class TickingMod : public BContMod {
public:
    // Only the depth is handed over and the tick count is left alone, so a copy that survives a
    // re-binding keeps its own ticks while it takes the prototype's new depth. The cast needs the
    // source to be a TickingMod as well.
    void copyParameters(BSoundObj& source) noexcept override
    {
        BContMod::copyParameters(source);
        depth = static_cast<TickingMod&>(source).depth;
        ++parameterCopies;
    }
    int32_t ticks = 0;
    float depth = 0.0f;
    int32_t parameterCopies = 0;
};
using TestMod = BContModWithTargets<TickingMod, 1>;

// An LFO-like modulator whose copies can take over a free-running phase.
class PhaseMod : public TickingMod {
public:
    bool keepsRunningPhase() const noexcept override { return true; }
    // Takes the tick count from another copy or the prototype, which must also be a PhaseMod for
    // the cast to hold. The counter lets a test tell a copy that joined a running phase from one
    // that began its own.
    void copyRunningState(const BContMod& other) noexcept override
    {
        ticks = static_cast<const PhaseMod&>(other).ticks;
        ++takeOvers;
    }
    int32_t takeOvers = 0;
};
using TestLfo = BContModWithTargets<PhaseMod, 1>;

// An effect with per-voice working memory, like a panner or a cabinet.
class BufferedEffect final : public BSoundObj {
public:
    BufferedEffect() noexcept = default;
    BufferedEffect(const BufferedEffect&) noexcept = default;
    // The clone is built by the copy constructor in storage the caller provides, so it does not
    // own its own memory. The working pointer is copied too; prototypes keep it null, so a new
    // copy has none until startEffectCopy gives it one.
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // Comes from the voice pool through the hooks and has to go back through them, because the
    // class has no destructor that frees it.
    void* working = nullptr;
};

// Records what bindVoice asks of the hooks and gives effect copies real pool memory, so leaks show
// up in the pool's bytesInUse. It casts each effect to BufferedEffect, so tests using it may put
// no other effect type in a group.
class RecordingHooks final : public BVoiceCopyHooks {
public:
    bool startModulatorCopy(BVoice&, BSoundObj&, BSoundObj&, int32_t position, bool askStart) noexcept override
    {
        // The positions form a ring of eight while startedCount keeps rising: a ninth start would
        // overwrite entry 0 and leave the count at 9. Tests therefore read only the first few
        // entries.
        started[startedCount++ % 8] = position;
        // Stays true once any start came with the question, whatever later starts pass.
        asked = asked || askStart;
        return !refuseStart;
    }
    bool startEffectCopy(BSoundObj& copy, BPoolMem& pool) noexcept override
    {
        auto& effect = static_cast<BufferedEffect&>(copy);
        // The same 512 bytes are assumed by the memcpy in moveEffectCopy, so both sizes have to
        // change together.
        effect.working = pool.alloc(512);
        return effect.working != nullptr;
    }
    void releaseEffectCopy(BSoundObj& copy, BPoolMem& pool) noexcept override
    {
        auto& effect = static_cast<BufferedEffect&>(copy);
        if (effect.working)
            pool.free(effect.working);
        ++effectReleases;
    }
    int32_t started[8] = {};
    int32_t startedCount = 0;
    // Moves working memory between pools: allocate in the new one, copy, then free in the old one.
    // The old memory is freed even when the new pool is full; the effect then ends with a null
    // pointer instead of one into a pool that is going away.
    void moveEffectCopy(BSoundObj& copy, BPoolMem& from, BPoolMem& to) noexcept override
    {
        auto& effect = static_cast<BufferedEffect&>(copy);
        if (!effect.working)
            return;
        void* moved = to.alloc(512);
        if (moved)
            std::memcpy(moved, effect.working, 512);
        from.free(effect.working);
        effect.working = moved;
    }
    // A fixed figure for every group, larger than the 512 bytes an effect copy really takes.
    int64_t effectVoiceBytes(const BGroup&) const override { return 2000; }
    int32_t effectReleases = 0;
    bool asked = false;
    bool refuseStart = false;
};

// Gives each test one engine with an instrument in rack slot 0 and a single group, plus a pool,
// hooks and voice of its own. Most tests bind this voice directly; those that go through the
// engine use records of its voice pool and lend it the hooks or the pool.
class BindVoiceTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
    }
    void TearDown() override
    {
        // The block has to go back while the group still exists, since unbind works through the
        // group, so this runs before the base class tears down.
        unbind();
        OneEngineTest::TearDown();
    }
    // A live prototype at a modulator position with a fresh serial number.
    template <class T = TestMod>
    T& addModulator(int32_t position)
    {
        BSoundObjSlot& slot = group->modulatorObjects[position];
        slot.create<T>();
        EXPECT_NE(slot.object, nullptr);
        // The counter is shared by modulators and effects and never goes back, so a prototype made
        // again at an old position still differs from its predecessor: the first in a test gets
        // 101, the next 102.
        slot.object->ownerIndex = ++serial;
        slot.live = true;
        // bindVoice goes by perVoiceMemory, so the size has to be worked out again after the slot
        // turns live and before the next binding.
        group->updateVoiceMemorySize(false);
        return *static_cast<T*>(slot.object);
    }
    // A live panner-like effect at an insert position.
    BSoundObjSlot& addEffect(int32_t position)
    {
        BSoundObjSlot& slot = group->effectObjects[position];
        slot.create<BufferedEffect>();
        // A failed creation is not reported here; the slot comes back with a null object and the
        // calling test asserts on it.
        if (slot.object) {
            slot.object->ownerIndex = ++serial;
            slot.live = true;
        }
        group->updateVoiceMemorySize(false);
        return slot;
    }
    void removeSlot(BSoundObjSlot& slot)
    {
        // Live is cleared before the object is released, so the slot is never live without an
        // object. Voices keep their copies until the next bindVoice, which is where the tests
        // watch them being dropped.
        slot.live = false;
        slot.release();
        group->updateVoiceMemorySize(false);
    }
    // Copies are packed without gaps, so a copy's index is not its position; modulatorPositions
    // holds the position for each index. With prototypes at 0 and 16, the copy for 16 is among the
    // first two entries. The cast is right only for TestMod prototypes.
    TestMod* copyAt(int32_t position) const
    {
        for (int32_t i = 0; i < voice.modulatorCopyCount; ++i)
            if (voice.modulatorPositions[i] == position)
                return static_cast<TestMod*>(voice.modulatorCopies[i]);
        return nullptr;
    }
    // Gives the voice's block back (a group of size 0 takes it away).
    void unbind()
    {
        // The real size is put back afterwards so that the group can be bound again in the same
        // test.
        const int32_t size = group->perVoiceMemory;
        group->perVoiceMemory = 0;
        // bindVoice leaves a released voice untouched, so the flag has to be cleared or the block
        // would stay allocated.
        voice.released = 0;
        group->bindVoice(voice, pool, hooks);
        group->perVoiceMemory = size;
    }

    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BPoolMemInstance<PMThreadSync::None> pool;
    RecordingHooks hooks;
    BVoice voice;
    int32_t serial = 100;
};

TEST_F(BindVoiceTest, UnchangedGroupKeepsEverythingAndANewLfoIsTheOnlyNewCopy)
{
    // The page is reserved before the base figure is read, so later differences in bytesInUse come
    // from blocks alone and the bindings need no further page.
    ASSERT_TRUE(pool.reserve(1 << 16));
    const uint64_t base = pool.bytesInUse();
    TestMod& first = addModulator(0);
    TestMod& envelope = addModulator(16);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    ASSERT_EQ(voice.modulatorCopyCount, 2);
    EXPECT_EQ(hooks.startedCount, 2);
    EXPECT_EQ(first.voiceCount, 1);
    EXPECT_EQ(envelope.voiceCount, 1);
    for (int32_t i = 0; i < voice.modulatorCopyCount; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.modulatorCopies[i]) % 16, 0u);
    EXPECT_EQ(copyAt(0)->link, &first) << "a copy leads to its prototype";
    // Both prototypes have zero ticks, so 5 and 7 exist only in these copies. A copy that was
    // rebuilt instead of kept would show 0.
    copyAt(0)->ticks = 5;
    copyAt(16)->ticks = 7;

    // Nothing changed: no block, no copy, only the parameters refreshed.
    void* const block = voice.dspBlock;
    const uint64_t inUse = pool.bytesInUse();
    // Changes the prototype only; the copy can show 0.75 just by the parameter hand-over of the
    // next binding.
    first.depth = 0.75f;
    {
        // The inner scope limits the count to this one binding, which must not touch the heap.
        zt::CountAllocations allocations;
        ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(voice.dspBlock, block);
    EXPECT_EQ(pool.bytesInUse(), inUse);
    EXPECT_EQ(hooks.startedCount, 2);
    EXPECT_EQ(copyAt(0)->depth, 0.75f);
    EXPECT_EQ(copyAt(0)->ticks, 5);

    // A third prototype changes the group's size, so the voice needs another block and the two
    // kept copies have to move into it with their ticks. Only position 3 is started, as the third
    // entry in the hooks' record.
    TestMod& lfo = addModulator(3);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(hooks.startedCount, 3);
    EXPECT_EQ(hooks.started[2], 3);
    EXPECT_EQ(lfo.voiceCount, 1);
    EXPECT_EQ(first.voiceCount, 1) << "kept copies are not counted again";
    EXPECT_EQ(copyAt(0)->ticks, 5);
    EXPECT_EQ(copyAt(16)->ticks, 7);
    EXPECT_EQ(copyAt(3)->ticks, 0);
    EXPECT_EQ(copyAt(0)->link, &first);
    EXPECT_EQ(voice.dspBlockSize, group->perVoiceMemory);
    unbind();
    EXPECT_EQ(pool.bytesInUse(), base) << "every replaced block went back";
}

TEST_F(BindVoiceTest, ReleasedVoiceSizeZeroAndExhaustedPool)
{
    addModulator(2);
    ASSERT_TRUE(pool.reserve(1 << 16));
    const uint64_t empty = pool.bytesInUse();
    voice.released = 1;
    // Skipping a released voice counts as success: the call returns true though no block was made.
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.dspBlock, nullptr) << "a released voice is never rebound";
    voice.released = 0;
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    ASSERT_NE(voice.dspBlock, nullptr);

    // Without its last live prototype the group needs 0 bytes, and binding then means giving the
    // block back, again reported as success.
    removeSlot(group->modulatorObjects[2]);
    ASSERT_EQ(group->perVoiceMemory, 0);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.dspBlock, nullptr);
    EXPECT_EQ(voice.modulatorCopyCount, 0);
    EXPECT_EQ(pool.bytesInUse(), empty);

    addModulator(2);
    BPoolMemInstance<PMThreadSync::None> exhausted;
    // Fixed before it ever got a page, this pool can serve no request. The binding has to return
    // false and leave the voice with neither block nor copies.
    exhausted.setFixed(true);
    EXPECT_FALSE(group->bindVoice(voice, exhausted, hooks));
    EXPECT_EQ(voice.modulatorCopyCount, 0);
    EXPECT_EQ(voice.dspBlock, nullptr);
}

TEST_F(BindVoiceTest, StartQuestionsDecideTheStateWord)
{
    voice.startFlags = BVoice::kAskStartQuestions;
    addModulator(1);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_TRUE(hooks.asked);
    EXPECT_EQ(voice.stateWord, 0) << "a new copy that answered yes";
    // The word becomes 8 here although the earlier copy answered yes, because only copies made by
    // this very call count as an answer.
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.stateWord, 8) << "no new modulator copy";
    // Reset so that the 8 expected next can come only from the refusal of the new copy at position
    // 4; the kept copy at position 1 is not asked again.
    voice.stateWord = 0;
    hooks.refuseStart = true;
    addModulator(4);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.stateWord, 8) << "a new copy that answered no";
    voice.stateWord = 0;
    voice.startFlags = 0;
    addModulator(5);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.stateWord, 0) << "without the flag the word is left alone";
}

TEST_F(BindVoiceTest, DroppedEffectCopiesGiveTheirWorkingMemoryBack)
{
    ASSERT_TRUE(pool.reserve(1 << 16));
    const uint64_t base = pool.bytesInUse();
    addModulator(0);
    // Effect copies are found directly by position, so position 2 is effectCopies[2], unlike the
    // packed modulator copies.
    BSoundObjSlot& effect = addEffect(2);
    ASSERT_NE(effect.object, nullptr);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    ASSERT_NE(voice.effectCopies[2], nullptr);
    EXPECT_NE(static_cast<BufferedEffect*>(voice.effectCopies[2])->working, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.effectCopies[2]) % 16, 0u);

    // The modulator at position 0 stays, so the group's size is not 0 and the voice is bound again
    // to a smaller set rather than emptied.
    removeSlot(effect);
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    EXPECT_EQ(voice.effectCopies[2], nullptr);
    EXPECT_EQ(hooks.effectReleases, 1);
    unbind();
    EXPECT_EQ(pool.bytesInUse(), base) << "the panner's working memory went back";

    // Freeing a playing voice ends its copies the same way.
    ASSERT_NE(addEffect(2).object, nullptr);
    // The engine has to free from the pool the voice was bound with, so the fixture's pool and
    // hooks are lent to it before the voice is bound and freed.
    engine->voiceMemoryPool = &pool;
    engine->setVoiceCopyHooks(&hooks);
    BVoice& playing = *engine->voicePool.record(0);
    engine->voicePool.linkInUse(&playing);
    ASSERT_TRUE(group->bindVoice(playing, pool, hooks));
    ASSERT_NE(playing.effectCopies[2], nullptr);
    const int32_t users = static_cast<TestMod*>(group->modulatorObjects[0].object)->voiceCount;
    // Rack slot 0 and group 0 are where the fixture made its instrument and group, which lets
    // freeVoice get from the voice to the prototypes it has to count down.
    playing.address = 0;
    playing.groupIndex = 0;
    engine->freeVoice(playing);
    EXPECT_EQ(playing.dspBlock, nullptr);
    EXPECT_EQ(playing.effectCopies[2], nullptr);
    // One release came from the removed prototype above, the second from freeing this voice.
    EXPECT_EQ(hooks.effectReleases, 2);
    EXPECT_EQ(static_cast<TestMod*>(group->modulatorObjects[0].object)->voiceCount, users - 1)
        << "the freed voice no longer counts at its prototype";
    EXPECT_EQ(pool.bytesInUse(), base);
    // The pool and the hooks belong to the fixture, so the engine must not keep pointers to them
    // into the teardown.
    engine->setVoiceCopyHooks(nullptr);
    engine->voiceMemoryPool = nullptr;
}

TEST_F(BindVoiceTest, DspMemoryExchangeKeepsEveryPlayingVoicesCopies)
{
    engine->setVoiceCopyHooks(&hooks);
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    BPoolMem* const first = engine->voiceMemoryPool;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pageSize(), kMinVoiceDspPoolBytes);
    EXPECT_TRUE(first->isFixed()) << "the audio thread never adds a page";

    TestMod& lfo = addModulator(3);
    ASSERT_NE(addEffect(0).object, nullptr);

    BVoice& playing = *engine->voicePool.record(0);
    engine->voicePool.linkInUse(&playing);
    ASSERT_TRUE(group->bindVoice(playing, *first, hooks));
    // Ticks of 9 and the 0xAB pattern below mark the running state of the modulator and the
    // effect's working memory, two things that a fresh copy would not have after the exchange.
    static_cast<TestMod*>(playing.modulatorCopies[0])->ticks = 9;
    auto* working = static_cast<unsigned char*>(static_cast<BufferedEffect*>(playing.effectCopies[0])->working);
    ASSERT_NE(working, nullptr);
    std::memset(working, 0xAB, 512);
    void* const oldBlock = playing.dspBlock;

    // A larger voice limit makes a larger pool: the exchange moves the voice.
    engine->rack().slot(0)->voiceLimit.maxNumVoices = 1000;
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    ASSERT_NE(engine->voiceMemoryPool, nullptr);
    EXPECT_GT(engine->voiceMemoryPool->pageSize(), kMinVoiceDspPoolBytes);
    EXPECT_NE(playing.dspBlock, oldBlock);
    ASSERT_EQ(playing.modulatorCopyCount, 1);
    auto* copy = static_cast<TestMod*>(playing.modulatorCopies[0]);
    // The modulator copy sits at the very start of the block and the effect copy lies behind it.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(copy), static_cast<unsigned char*>(playing.dspBlock));
    EXPECT_EQ(copy->ticks, 9);
    EXPECT_EQ(copy->link, &lfo);
    auto* moved = static_cast<BufferedEffect*>(playing.effectCopies[0]);
    ASSERT_NE(moved, nullptr);
    EXPECT_GT(reinterpret_cast<unsigned char*>(moved), static_cast<unsigned char*>(playing.dspBlock));
    ASSERT_NE(moved->working, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(moved->working);
    // All 512 bytes have to arrive, which shows that the hooks' moveEffectCopy ran and not a fresh
    // startEffectCopy.
    EXPECT_TRUE(std::all_of(bytes, bytes + 512, [](unsigned char b) { return b == 0xAB; }));

    // The same size changes nothing.
    BPoolMem* const second = engine->voiceMemoryPool;
    void* const block = playing.dspBlock;
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    EXPECT_EQ(engine->voiceMemoryPool, second);
    EXPECT_EQ(playing.dspBlock, block);

    // The block now lives in the engine's pool, so it is given back there and not to the fixture's
    // own pool, before the voice leaves the in-use list.
    group->perVoiceMemory = 0;
    group->bindVoice(playing, *engine->voiceMemoryPool, hooks);
    engine->voicePool.unlinkInUse(&playing);
    engine->setVoiceCopyHooks(nullptr);
}

TEST_F(BindVoiceTest, ExchangeDropsAVoiceTheNewPoolCannotHoldLikeAFreedOne)
{
    engine->setVoiceCopyHooks(&hooks);
    // With a limit of one voice the group's block size decides how large the pool gets, not the
    // number of voices.
    engine->rack().slot(0)->voiceLimit.maxNumVoices = 1;
    TestMod& lfo = addModulator(3);
    ASSERT_NE(addEffect(0).object, nullptr);
    // A block larger than the smallest pool: the first pool is sized for it,
    // the next one (for the group's real size) cannot hold it.
    const int32_t realSize = group->perVoiceMemory;
    // One and a quarter times the smallest pool. The binding below takes a block of this size,
    // which a pool of the smallest size can never hold.
    group->perVoiceMemory = int32_t(kMinVoiceDspPoolBytes + kMinVoiceDspPoolBytes / 4);
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    BVoice& playing = *engine->voicePool.record(0);
    engine->voicePool.linkInUse(&playing);
    playing.address = 0;
    playing.groupIndex = 0;
    ASSERT_TRUE(group->bindVoice(playing, *engine->voiceMemoryPool, hooks));
    ASSERT_EQ(lfo.voiceCount, 1);
    ASSERT_NE(playing.effectCopies[0], nullptr);

    // With the real size back, the resize chooses the smallest pool while the voice still holds
    // the oversized block. Losing the voice's copies does not make the resize fail: it returns
    // true and the voice is left empty.
    group->perVoiceMemory = realSize;
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    EXPECT_EQ(engine->voiceMemoryPool->pageSize(), kMinVoiceDspPoolBytes);
    EXPECT_EQ(playing.dspBlock, nullptr);
    EXPECT_EQ(playing.dspBlockSize, 0);
    EXPECT_EQ(playing.modulatorCopyCount, 0);
    EXPECT_EQ(playing.effectCopies[0], nullptr);
    EXPECT_EQ(hooks.effectReleases, 1) << "the panner's working memory went back to the old pool";
    EXPECT_EQ(lfo.voiceCount, 0) << "the prototype no longer counts the voice";

    engine->voicePool.unlinkInUse(&playing);
    engine->setVoiceCopyHooks(nullptr);
}

TEST_F(BindVoiceTest, EngineStartBindsTheVoiceAndAFullPoolRefusesIt)
{
    engine->setVoiceCopyHooks(&hooks);
    TestMod& lfo = addModulator(3);
    // Prepares a record the way activateVoice needs it: linked in use, counted as active and
    // addressed to slot 0, group 0. The record number keeps the refused and the started voice
    // apart.
    auto take = [this](int32_t record) -> BVoice& {
        BVoice& v = *engine->voicePool.record(record);
        engine->voicePool.linkInUse(&v);
        ++engine->activeVoiceCount;
        v.address = 0;
        v.groupIndex = 0;
        return v;
    };

    BPoolMemInstance<PMThreadSync::None> full;
    full.setFixed(true);
    engine->voiceMemoryPool = &full;
    BVoice& refused = take(0);
    // A refusal must leave no trace: the voice is neither in the group's list nor counted by the
    // group or the rack slot. It still holds its record, so the freeVoice below has to cope with a
    // voice that was never activated.
    EXPECT_FALSE(engine->activateVoice(refused));
    EXPECT_EQ(group->voiceList, nullptr);
    EXPECT_EQ(group->voiceCount, 0);
    EXPECT_EQ(engine->rack().slot(0)->voiceCount.load(), 0);
    EXPECT_EQ(refused.modulatorCopyCount, 0);
    engine->freeVoice(refused);

    // This pool has no reserved page, but as it is not fixed it can get one when the voice is
    // bound.
    engine->voiceMemoryPool = &pool;
    BVoice& started = take(1);
    ASSERT_TRUE(engine->activateVoice(started));
    EXPECT_EQ(group->voiceList, &started);
    EXPECT_EQ(group->voiceCount, 1);
    EXPECT_EQ(started.modulatorCopyCount, 1);
    EXPECT_EQ(lfo.voiceCount, 1);
    // The engine's own binding serves the group's re-binding.
    addModulator(5);
    ASSERT_NE(engine->voiceBinding(), nullptr);
    engine->voiceBinding()->rebindGroupVoices(*group);
    EXPECT_EQ(started.modulatorCopyCount, 2);

    engine->freeVoice(started);
    EXPECT_EQ(group->voiceList, nullptr);
    EXPECT_EQ(group->voiceCount, 0);
    EXPECT_EQ(lfo.voiceCount, 0);
    EXPECT_EQ(started.dspBlock, nullptr);
    engine->voiceMemoryPool = nullptr;
    engine->setVoiceCopyHooks(nullptr);
}

TEST_F(BindVoiceTest, EngineHooksBindZoneEnvelopesAndTakeOverFreeRunningPhases)
{
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    BZone& zone = *program->zone(0);
    const BZoneEnvPoint points[2] = {{0, 0.0f, 0.0f}, {100, 1.0f, 0.0f}};
    zone.envelopes[0].extModIdx = 3; // assigned, but holds no points
    // Both envelopes hold points and name slot 3, so the first usable one wins: 0 is passed over
    // for having no points, 2 is taken, and 4 comes too late.
    for (int32_t e : {2, 4}) {
        ASSERT_TRUE(zone.envelopes[e].setPoints(points, 2));
        zone.envelopes[e].extModIdx = 3;
    }
    ASSERT_TRUE(zone.envelopes[5].setPoints(points, 2));
    // Names slot 7, where no modulator exists, so it must not end up in the copy for slot 9
    // either.
    zone.envelopes[5].extModIdx = 7;
    // Slot 3 of the zone envelopes is modulator position 16 + 3 = 19.
    addModulator<BZEnvModWithTargets<1>>(16 + 3);
    addModulator<BZEnvModWithTargets<1>>(16 + 9); // no envelope is assigned to slot 9
    TestLfo& lfo = addModulator<TestLfo>(1);
    lfo.shared = 1; // runs free
    lfo.ticks = 40;

    ASSERT_TRUE(pool.reserve(1 << 16));
    BEngineVoiceCopyHooks engineHooks(*engine);
    BVoice first;
    first.address = 0;
    first.zoneIndex = 0;
    ASSERT_TRUE(group->bindVoice(first, pool, engineHooks));
    auto copyOf = [](BVoice& v, int32_t position) -> BSoundObj* {
        for (int32_t i = 0; i < v.modulatorCopyCount; ++i)
            if (v.modulatorPositions[i] == position)
                return v.modulatorCopies[i];
        return nullptr;
    };
    auto* bound = dynamic_cast<BZEnvMod*>(copyOf(first, 16 + 3));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->envelope, &zone.envelopes[2]);
    auto* unbound = dynamic_cast<BZEnvMod*>(copyOf(first, 16 + 9));
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->envelope, nullptr);
    EXPECT_EQ(static_cast<PhaseMod*>(copyOf(first, 1))->takeOvers, 0)
        << "the only user of a prototype without shared output takes nothing over";

    BVoice second;
    second.address = 0;
    second.zoneIndex = 0;
    {
        zt::CountAllocations allocations;
        ASSERT_TRUE(group->bindVoice(second, pool, engineHooks));
        EXPECT_EQ(allocations.count(), 0) << "new copies come from the pool's page";
    }
    EXPECT_EQ(static_cast<PhaseMod*>(copyOf(second, 1))->takeOvers, 1) << "a later voice joins the running phase";
    // Two voices already use the prototype, so only the missing free-running flag can keep the
    // third copy from taking a phase over.
    lfo.shared = 0;
    BVoice third;
    ASSERT_TRUE(group->bindVoice(third, pool, engineHooks));
    EXPECT_EQ(static_cast<PhaseMod*>(copyOf(third, 1))->takeOvers, 0) << "a prototype that does not run free";

    // Each of these voices is local to the test and has to give its block back before it ends. The
    // size is cleared for that and worked out again after the loop.
    for (BVoice* v : {&first, &second, &third}) {
        group->perVoiceMemory = 0;
        group->bindVoice(*v, pool, engineHooks);
    }
    group->updateVoiceMemorySize(false);
}

// A new glide copy glides over the interval from the slot's previous key to
// its last one.
TEST_F(BindVoiceTest, EngineHooksGiveGlideCopiesTheSlotsInterval)
{
    auto& glide = addModulator<BGlideWithTargets<1>>(2);
    glide.setSampleRate(1378.125f);
    glide.setParameters(true, 100.0f);
    ASSERT_TRUE(pool.reserve(1 << 16));
    BEngineVoiceCopyHooks engineHooks(*engine);
    BProgramContainer& slot = *engine->rack().slot(0);
    // The expected start is (previous - last) / 12, in octaves: 60 to 67 gives -7 / 12, about
    // -0.583, and 72 to 60 gives 12 / 12 = 1. A previous key of -1 means there was none, so the
    // glide starts at 0.
    struct Case {
        int32_t previous, last;
        float first;
    } cases[] = {{60, 67, -7.0f / 12.0f}, {72, 60, 1.0f}, {-1, 60, 0.0f}};
    for (const Case& c : cases) {
        slot.previousKey = c.previous;
        slot.lastKey = c.last;
        // A new voice for each case, because the interval is given only to a new copy; a kept one
        // would go on with the previous case's glide. It hides the fixture's voice.
        BVoice voice;
        voice.address = 0;
        ASSERT_TRUE(group->bindVoice(voice, pool, engineHooks));
        auto* copy = dynamic_cast<BGlide*>(voice.modulatorCopies[0]);
        ASSERT_NE(copy, nullptr);
        // Preset to a value no case expects, so output that was never written fails the check.
        float out[2] = {-99.0f, -99.0f};
        copy->generate(out, 2);
        EXPECT_NEAR(out[0], c.first, 1e-6f) << c.previous << " to " << c.last;
        const int32_t size = group->perVoiceMemory;
        group->perVoiceMemory = 0;
        group->bindVoice(voice, pool, engineHooks);
        group->perVoiceMemory = size;
    }
}

TEST_F(BindVoiceTest, EngineBindingRebindsGroupAndActiveVoicesAndPermutesEffects)
{
    BEngineVoiceBinding binding(*engine);
    engine->setVoiceCopyHooks(&hooks);
    ASSERT_TRUE(engine->resizeVoiceDspMemory());
    BVoice& inGroup = *engine->voicePool.record(0);
    BVoice& released = *engine->voicePool.record(1);
    for (BVoice* v : {&inGroup, &released}) {
        engine->voicePool.linkInUse(v);
        v->address = 0;
        v->groupIndex = 0;
    }
    released.released = 1;
    // Only this voice is in the group's list, which rebindGroupVoices goes by. The released one is
    // merely in use, so it is rebindAllVoices that tests whether it is skipped.
    group->voiceList = &inGroup;

    addModulator(7);
    binding.rebindGroupVoices(*group);
    EXPECT_EQ(inGroup.modulatorCopyCount, 1);
    EXPECT_EQ(released.modulatorCopyCount, 0);

    addModulator(9);
    binding.rebindAllVoices();
    EXPECT_EQ(inGroup.modulatorCopyCount, 2);
    EXPECT_EQ(released.dspBlock, nullptr) << "a released voice is never rebound";

    BSoundObj* const marker = inGroup.modulatorCopies[0];
    inGroup.effectCopies[1] = marker; // stands for an effect copy at position 1
    // Exchanges positions 0 and 1 and leaves the other six in place. The empty entry moves as
    // well, so position 1 must end up null.
    const int16_t order[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    binding.permuteVoiceEffects(*group, order);
    EXPECT_EQ(inGroup.effectCopies[0], marker);
    EXPECT_EQ(inGroup.effectCopies[1], nullptr);
    // The marker is a modulator copy, and the hooks would cast it to an effect if the re-binding
    // below found it here, so it has to be removed first.
    inGroup.effectCopies[0] = nullptr;

    group->perVoiceMemory = 0;
    binding.rebindAllVoices();
    EXPECT_EQ(inGroup.dspBlock, nullptr);
    group->voiceList = nullptr;
    engine->voicePool.unlinkInUse(&inGroup);
    engine->voicePool.unlinkInUse(&released);
    engine->setVoiceCopyHooks(nullptr);
}

// A modulator that records where it was started and gives a note value.
class StartingMod : public TickingMod {
public:
    void start(int32_t offset) noexcept override
    {
        TickingMod::start(offset);
        startedAt = offset;
    }
    float noteValue() const noexcept override { return 0.25f; }
    // Means never started; none of the cases expects -1, so a missing start cannot pass.
    int32_t startedAt = -1;
};
using TestStartingMod = BContModWithTargets<StartingMod, 1>;

// $a := $signal × $intensity in the note handler.
void noteProduct(ModProgram& p)
{
    // Only the note block gets code, so register A can change from 0 only when the note handler
    // runs.
    p.setBlock(p.makeAssign(ModProgram::kA, p.makeBinary(p.makeRegisterRead(ModProgram::kSignal),
                                                         p.makeRegisterRead(ModProgram::kIntensity), '*')),
               'n');
}

TEST_F(BindVoiceTest, EngineHooksStartNewCopiesAtTheVoiceStartWithTheirNote)
{
    TestStartingMod& probe = addModulator<TestStartingMod>(2);
    // 0xC6 is 1100 0110 in binary. Without bits 6 and 7 it leaves 0x06, and with the tail bit 0x40
    // set by the start the program's flags become 0x46.
    probe.targets[0].flags = 0xC6; // bits 6 and 7 of the entry never reach the state
    probe.targets[0].intensity = 0.5f;
    ModProgram& program = modtest::giveProgram(probe.targets[0], noteProduct);
    ASSERT_TRUE(pool.reserve(1 << 16));
    BEngineVoiceCopyHooks engineHooks(*engine);

    struct Case {
        int32_t start;
        float fraction;
        int32_t expected;
    };
    // The start is the sum of frame and fraction, cut toward zero: 1000.75 gives 1000, and -5 +
    // 0.5 = -4.5 gives -4, where rounding down would give -5. The last case must stay at
    // INT32_MAX; a sum in float would round to 2147483648, which int32_t cannot hold.
    for (const Case& c : {Case{1000, 0.75f, 1000}, Case{-5, 0.5f, -4}, Case{INT32_MAX, 0.9f, INT32_MAX}}) {
        BVoice v;
        v.playStart = c.start;
        v.playStartFraction = c.fraction;
        // The register and flags are spoiled before each case, or the results of the previous one
        // would pass again. Bit 0 is set here and absent from 0x46, so the low bits are replaced,
        // not merged. The product is 0.25 × 0.5 = 0.125, exact in float.
        program.setRegisterValue(ModProgram::kA, 0.0f);
        program.setFlags(ModProgram::kPrimedFlag | 0x01);
        {
            zt::CountAllocations allocations;
            ASSERT_TRUE(group->bindVoice(v, pool, engineHooks));
            EXPECT_EQ(allocations.count(), 0);
        }
        ASSERT_EQ(v.modulatorCopyCount, 1);
        EXPECT_EQ(static_cast<TestStartingMod*>(v.modulatorCopies[0])->startedAt, c.expected) << c.start;
        EXPECT_EQ(program.registerValue(ModProgram::kA), 0.125f) << "the note handler saw note value × intensity";
        EXPECT_EQ(program.flags(), 0x46) << "the entry's low bits, tail set, has-run clear";
        group->perVoiceMemory = 0;
        group->bindVoice(v, pool, engineHooks);
        group->updateVoiceMemorySize(false);
    }
}

// With flag 0x20 the voice asks each new copy whether it is an envelope
// (which then skips its sustain) and whether it shapes the volume; a copy
// answering no to either sets the voice's state word to 8.
TEST_F(BindVoiceTest, EngineHooksAskTheStartQuestions)
{
    auto& onVolume = addModulator<BEnvelopeAHDSRWithTargets<1>>(0);
    onVolume.targets[0].destination = 2;
    auto& onPitch = addModulator<BEnvelopeAHDSRWithTargets<1>>(1);
    onPitch.targets[0].destination = 6;
    auto& lfo = addModulator<BLfoSineWithTargets<1>>(2);
    lfo.targets[0].destination = 2;
    ASSERT_TRUE(pool.reserve(1 << 16));
    BEngineVoiceCopyHooks engineHooks(*engine);

    // The first case is the only one where every copy answers yes to both questions. The last uses
    // two prototypes that would both answer no, so a word of 0 shows that nobody asked.
    struct Case {
        const char* name;
        std::vector<int32_t> live;
        bool ask;
        int32_t stateWord;
    };
    const Case cases[] = {
        {"volume envelope", {0}, true, 0},
        {"envelope on the pitch", {0, 1}, true, 8},
        {"an LFO is no envelope", {0, 2}, true, 8},
        {"no questions asked", {1, 2}, false, 0},
    };
    for (const Case& c : cases) {
        // The prototypes stay in place and only their live flags change from case to case, so the
        // group's size has to follow before the voice is bound.
        for (int32_t p = 0; p < 3; ++p)
            group->modulatorObjects[p].live = std::find(c.live.begin(), c.live.end(), p) != c.live.end();
        group->updateVoiceMemorySize(false);
        BVoice v;
        v.startFlags = c.ask ? BVoice::kAskStartQuestions : 0;
        ASSERT_TRUE(group->bindVoice(v, pool, engineHooks)) << c.name;
        EXPECT_EQ(v.stateWord, c.stateWord) << c.name;
        for (int32_t i = 0; i < v.modulatorCopyCount; ++i) {
            if (auto* envelope = dynamic_cast<BEnvelopeAHDSR*>(v.modulatorCopies[i])) {
                // Answering no to the volume question does not spare an envelope: the one on the
                // pitch skips its sustain too whenever the flag is set.
                EXPECT_EQ(envelope->skipSustain, c.ask) << c.name << ": an envelope skips its sustain";
            }
        }
        group->perVoiceMemory = 0;
        group->bindVoice(v, pool, engineHooks);
    }
    for (int32_t p = 0; p < 3; ++p)
        group->modulatorObjects[p].live = true;
    group->updateVoiceMemorySize(false);
}

// The engine's note-off and fast release: release velocity into the group's
// sources and the voice's own copies, modulator copies released (a shared
// envelope's release forwarded to the voice that carries it), and the fade
// decided by what keeps the voice alive.
class EngineNoteOffTest : public BindVoiceTest {
protected:
    void SetUp() override
    {
        BindVoiceTest::SetUp();
        // The engine gets from a voice to its group by these two, so they are set before any
        // note-off.
        voice.address = 0;
        voice.groupIndex = 0;
    }
    BExtModWithTargets<1>& addSource(int32_t position, int32_t kind)
    {
        auto& source = addModulator<BExtModWithTargets<1>>(position);
        source.setSource(kind, 0);
        return source;
    }
    // A missing copy is a non-fatal failure, and the prototype is returned in its place so that
    // the caller's reference stays valid while the test runs on. The position must therefore hold
    // a prototype of type T.
    template <class T>
    T& copyOf(int32_t position)
    {
        for (int32_t i = 0; i < voice.modulatorCopyCount; ++i)
            if (voice.modulatorPositions[i] == position)
                return *static_cast<T*>(voice.modulatorCopies[i]);
        ADD_FAILURE() << "no copy at " << position;
        return *static_cast<T*>(group->modulatorObjects[position].object);
    }
};

TEST_F(EngineNoteOffTest, ReleaseVelocityModulatorsAndTheFade)
{
    auto& releaseSource = addSource(16 + 2, BExtMod::kReleaseVelocity);
    // Stands beside the release source as a control: neither the prototype nor the copy may take
    // the release velocity.
    auto& controller = addSource(16 + 4, BExtMod::kController);
    auto& envelope = addModulator<BEnvelopeAHDSRWithTargets<1>>(0);
    envelope.targets[0].destination = 2;
    ASSERT_TRUE(pool.reserve(1 << 16));
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    auto& ownSource = copyOf<BExtModWithTargets<1>>(16 + 2);
    auto& envelopeCopy = copyOf<BEnvelopeAHDSRWithTargets<1>>(0);

    // With sub-blocks of 32 frames, the sources change at 100 / 32 = 3, counted from the block,
    // while the envelope releases at (100 - 30) / 32 = 2, counted from the voice's start. The
    // velocity arrives as 64 / 127, about 0.504.
    voice.noteOffPosition = 100;
    voice.startPosition = 30;
    voice.releaseVelocity = 64;
    {
        zt::CountAllocations allocations;
        engine->noteOffVoice(voice);
        EXPECT_EQ(allocations.count(), 0);
    }
    for (BExtMod* source : {static_cast<BExtMod*>(&releaseSource), static_cast<BExtMod*>(&ownSource)}) {
        EXPECT_FLOAT_EQ(source->pendingValue, 64.0f / 127.0f);
        EXPECT_EQ(source->changeCountdown, 3) << "due at sub-block 100 / 32";
        EXPECT_EQ(source->value, 0.0f) << "not before its sub-block";
    }
    EXPECT_EQ(controller.pendingValue, 0.0f);
    EXPECT_EQ(copyOf<BExtModWithTargets<1>>(16 + 4).pendingValue, 0.0f);
    EXPECT_TRUE(envelopeCopy.released);
    EXPECT_EQ(envelopeCopy.releaseCountdown, 2) << "(100 - 30) / 32";
    EXPECT_FALSE(envelope.released) << "the prototype is not the voice's";
    EXPECT_EQ(voice.released, 1);
    EXPECT_EQ(voice.releaseState, 0) << "the volume envelope keeps the voice";

    // On the pitch the envelope keeps nothing: the voice fades; a release at
    // sub-block 0 takes its value at once.
    envelopeCopy.targets[0].destination = 6;
    voice.released = 0;
    // 20 / 32 = 0, the current sub-block, so there is no countdown and the value is set
    // immediately.
    voice.noteOffPosition = 20;
    voice.startPosition = 0;
    engine->noteOffVoice(voice);
    EXPECT_FLOAT_EQ(releaseSource.value, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(ownSource.value, 64.0f / 127.0f);
    EXPECT_EQ(voice.releaseState, 1);
    EXPECT_EQ(voice.releaseStart, 20);
    EXPECT_EQ(voice.releaseTime, 10.0f);

    // The fast release releases the copies at its frame past the start delay.
    envelopeCopy.start(0);
    voice.releaseState = 0;
    // The delay is taken off the requested frame: 100 - 36 = 64, which is the fade's start and 64
    // / 32 = 2 sub-blocks for the envelope.
    voice.startDelay = 36;
    {
        zt::CountAllocations allocations;
        engine->requestVoiceRelease(voice, 0, 100);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_TRUE(envelopeCopy.released);
    EXPECT_EQ(envelopeCopy.releaseCountdown, 2) << "(100 - 36) / 32";
    EXPECT_EQ(voice.releaseStart, 64);
}

// A modulation item standing for the voice that carries a shared envelope.
class CarrierItem final : public BVoiceModItem {
public:
    explicit CarrierItem(const BSoundObj* target) : target_(target) {}
    // Compares identity, so the item answers only for the one prototype it was made with.
    bool drives(const BSoundObj* target) const noexcept override { return target == target_; }
    void receive(BVoice&, int32_t, int32_t value) noexcept override { received = value; }
    // Means nothing was received, since a sub-block is never negative here.
    int32_t received = -1;

private:
    const BSoundObj* target_;
};

TEST_F(EngineNoteOffTest, ASharedEnvelopesReleaseGoesToTheVoiceCarryingIt)
{
    auto& envelope = addModulator<BEnvelopeAHDSRWithTargets<1>>(1);
    envelope.shared = 1;
    ASSERT_TRUE(pool.reserve(1 << 16));
    ASSERT_TRUE(group->bindVoice(voice, pool, hooks));
    auto& copy = copyOf<BEnvelopeAHDSRWithTargets<1>>(1);

    // The item drives the prototype and not the voice's copy, because the shared prototype is what
    // the voices have in common.
    CarrierItem item(&envelope);
    BVoiceModItem* items[] = {&item};
    BVoice& carrier = *engine->voicePool.record(0);
    // The carrier is an in-use voice of the same slot and group, so the engine can find it when it
    // looks for someone to forward the release to.
    engine->voicePool.linkInUse(&carrier);
    carrier.address = 0;
    carrier.groupIndex = 0;
    carrier.modItems = items;
    carrier.modItemCount = 1;

    // 96 / 32 = 3, the sub-block that is sent to the carrier first and counted down by the copy
    // itself in the second half.
    voice.noteOffPosition = 96;
    engine->noteOffVoice(voice);
    EXPECT_EQ(item.received, 3) << "the release's sub-block went to the carrier";
    EXPECT_FALSE(copy.released);

    // Nobody carries it: the copy releases itself rather than never.
    carrier.modItemCount = 0;
    // Cleared so that the second note-off is carried out and not taken for a repeat on a released
    // voice.
    voice.released = 0;
    engine->noteOffVoice(voice);
    EXPECT_TRUE(copy.released);
    EXPECT_EQ(copy.releaseCountdown, 3);
    // The items are local to this test, so the carrier has to leave the in-use list before they go
    // out of scope.
    engine->voicePool.unlinkInUse(&carrier);
}

} // namespace
