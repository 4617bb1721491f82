// The source modes: the class a group's subtype makes through its object
// sync, the class id and serial, the settings pushed into the prototype,
// the voice copies (made in place, started from the voice, kept in step
// with the group, independent of each other), the choice between a mode and
// plain playback, and no allocation on the voice's side.

#include "engine/model/group.h"
#include "engine/model/object_sync.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/render/render_context.h"
#include "engine/samples/slice_table.h"
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_copy_hooks.h"
#include "engine/voices/voice_render.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Room for the largest of the seven mode classes.
constexpr std::size_t kLargestMode = std::max({sizeof(BToneMachine), sizeof(BTimeMachine), sizeof(BTimeMachine2),
                                          sizeof(BSlice), sizeof(BSP1200), sizeof(BMPC60), sizeof(BTimeMachine3)});

// Differs from the 44,100 Hz the tests expect of the sample, so a conversion that leaves out the
// rate ratio gives a wrong number instead of passing by chance.
constexpr float kEngineRate = 48000.0f;

// A test mode that holds a per-voice resource: its copies share one record
// of how often a voice was attached and how often one was let go.
struct ResourceCounts {
    int attached = 0;
    int released = 0;
};

// Reports through the shared counts pointer, which the defaulted copy constructor carries into
// each clone. That is how a test sees attach and release on copies it did not make itself.
class BTestMachine final : public BMachineBase {
public:
    BTestMachine() noexcept = default;
    // Copies held and ownState along with the setting, so a copy moved to a new block by
    // construction still knows its voice without a second attachVoice.
    BTestMachine(const BTestMachine&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // Ready at once, so voiceSourceMode picks this mode without markers, slices or a time-stretch
    // slot.
    bool isReady() const noexcept override { return true; }
    void start(double sourcePosition) noexcept override { at = sourcePosition; }
    double position() const noexcept override { return at; }
    bool holdsVoiceResources() const noexcept override { return true; }
    // Writes through counts without a null check: the prototype's counts must be set before the
    // first voice is bound.
    void attachVoice(BVoice& voice) noexcept override
    {
        held = &voice;
        ++counts->attached;
    }
    void releaseVoiceResources() noexcept override
    {
        held = nullptr;
        ++counts->released;
    }

    ResourceCounts* counts = nullptr;
    BVoice* held = nullptr;
    double at = 0.0;
    int32_t setting = 0;  // a setting of the copy table
    int32_t ownState = 0; // per-voice state

private:
    // Takes over the setting alone. Position, held voice and ownState belong to the playing voice
    // and must survive a sync. The cast relies on the prototype being of this same class.
    void copyModeSettings(const BMachineBase& prototype) noexcept override
    {
        setting = static_cast<const BTestMachine&>(prototype).setting;
    }
};

// Gives each test an engine with one zone, a directly driven object sync and a pool for the voice
// copies. Tests set the group's block, call switchTo or syncGroup to update the prototype, then
// boundVoice to get a voice with its own copy.
class SourceModesTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // A failed ASSERT inside a helper only leaves that helper; the wrapper makes SetUp stop as
        // well, so no test runs on a half-built zone.
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/source-modes.wav", 4096));
        // Set before the first sync, because the prototypes take their sample rate from the
        // engine.
        engine->sampleRate = kEngineRate;
        sync = std::make_unique<BObjectSynchroniser>(*engine);
        engine->setObjectSync(sync.get());
        ASSERT_TRUE(pool.reserve(1 << 16));
    }
    void TearDown() override
    {
        // The copies lie in the pool and the hooks come from the engine, so they are given back
        // while both still exist. Some tests have already released a voice by hand, so this call
        // also has to accept a voice without copies.
        for (BVoice* voice : voices)
            releaseVoiceCopies(*voice, pool, engine->voiceCopyHooks(), group);
        // The engine was given a bare pointer to sync; it is cleared before the base class takes
        // the engine down.
        engine->setObjectSync(nullptr);
        OneZoneEngineTest::TearDown();
    }

    // The group's source mode set to `subtype` and synchronised directly.
    BSoundObj* switchTo(int32_t subtype, bool flag = false)
    {
        // Returns the new prototype, or null for a subtype without a mode. References to the
        // former prototype must not be used after a change of subtype.
        group->sourceMode.type = subtype;
        group->sourceMode.dcFilter = flag;
        return syncGroup();
    }
    // With an unchanged subtype the prototype is updated in place, so tests hold a reference to it
    // across this call and read the new settings through it.
    BSoundObj* syncGroup()
    {
        group->syncModulatorObjects(true, true, false, true);
        return group->sourceModeObject.object;
    }
    // A voice of the zone starting at `start`, bound to the group.
    BVoice& boundVoice(int32_t start)
    {
        auto voice = std::make_unique<BVoice>();
        // The fields are filled before bindVoice, which starts the copy from the voice's sample
        // and start position.
        voice->sample = sample;
        voice->zone = zone;
        voice->group = group;
        voice->playStart = start;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(group->bindVoice(*voice, pool, engine->voiceCopyHooks()));
        voices.push_back(voice.get());
        // The voice is held by pointer so that its address stays the same when the vector grows:
        // callers keep the reference, and the time machine pro's copy points back to its voice.
        owned.push_back(std::move(voice));
        return *voices.back();
    }
    template <class T>
    T& copyOf(const BVoice& voice)
    {
        // The dynamic cast checks the class of the copy as well as its presence. The reference
        // goes stale if a later bindVoice moves the copy, so tests fetch it again after binding.
        auto* copy = dynamic_cast<T*>(voice.sourceModeCopy);
        EXPECT_NE(copy, nullptr);
        return *copy;
    }

    std::unique_ptr<BObjectSynchroniser> sync;
    // Declared before the voices and therefore destroyed after them, so the memory of the copies
    // outlasts the voices that point to it.
    BPoolMemInstance<PMThreadSync::None> pool;
    std::vector<BVoice*> voices;
    std::vector<std::unique_ptr<BVoice>> owned;
};

TEST_F(SourceModesTest, EachSubtypeMakesItsClassWithIdSerialAndRate)
{
    struct Case {
        int32_t subtype;
        const std::type_info* type;
    };
    // Subtypes 0 and 3 are left out because they make no object; the next test covers them.
    const Case cases[] = {
        {1, &typeid(BToneMachine)}, {2, &typeid(BTimeMachine)}, {4, &typeid(BSlice)}, {5, &typeid(BTimeMachine2)},
        {6, &typeid(BSP1200)},      {7, &typeid(BMPC60)},       {8, &typeid(BTimeMachine3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        // Even subtypes get the flag, so both values of the id's lowest bit are seen in one pass.
        const bool flag = c.subtype % 2 == 0;
        BSoundObj* object = switchTo(c.subtype, flag);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(typeid(*object), *c.type);
        // Subtype 2 with the flag gives 0x30201, subtype 1 without it 0x30100.
        EXPECT_EQ(object->classId, ((0x300 | c.subtype) << 8) | (flag ? 1 : 0));
        // The engine's counter is raised first and then stored, so the newest object carries the
        // counter's present value.
        EXPECT_EQ(object->ownerIndex, engine->objectCounter);
        EXPECT_EQ(object->sampleRate, kEngineRate);
        // A prototype stays at 1.0; the ratio of sample rate to engine rate is worked out per
        // voice when its copy is started.
        EXPECT_EQ(static_cast<BMachineBase*>(object)->rateRatio, 1.0);
        EXPECT_EQ(static_cast<BMachineBase*>(object)->subtype(), c.subtype);
        EXPECT_TRUE(group->sourceModeObject.live);
    }
    // A change of subtype replaces the prototype with a new serial.
    const int32_t before = engine->objectCounter;
    // The loop ended on subtype 8, so this is a real change. Subtype 2 was made before, yet it
    // gets a fresh object and exactly one new serial.
    switchTo(2);
    EXPECT_EQ(group->sourceModeObject.object->ownerIndex, before + 1);
}

TEST_F(SourceModesTest, SamplerAndDirectFromDiskHaveNoModeAndTheirVoicesNeverUseOne)
{
    for (int32_t subtype : {0, 3}) {
        SCOPED_TRACE(subtype);
        switchTo(1); // a mode first, so that the switch must drop it
        EXPECT_EQ(switchTo(subtype), nullptr);
        // Without a mode the group asks for no per-voice memory, so the bind below succeeds with
        // nothing to place.
        EXPECT_EQ(group->perVoiceMemory, 0);
        BVoice& voice = boundVoice(0);
        EXPECT_EQ(voice.sourceModeCopy, nullptr);
        EXPECT_EQ(voiceSourceMode(voice), nullptr);
        BSoundObjSlot slot;
        // The factory must refuse these subtypes by itself and leave the slot empty, not only be
        // skipped by the sync.
        EXPECT_FALSE(createSourceModeObject(slot, BMachineBase::classIdFor(subtype, false)));
        EXPECT_EQ(slot.object, nullptr);
    }
    BSoundObjSlot slot;
    // Differs from the tone machine's 0x30100 in its top digit alone, so the factory has to
    // compare more than the subtype.
    EXPECT_FALSE(createSourceModeObject(slot, 0x40100)); // an effect id of another family
    // One past the highest subtype that has a class.
    EXPECT_FALSE(createSourceModeObject(slot, BMachineBase::classIdFor(9, false)));
}

TEST_F(SourceModesTest, ThePushGivesEachPrototypeItsGroupSettings)
{
    BParSrcMode& block = group->sourceMode;
    // At this rate a millisecond is 44.1 frames, which the expected lengths below are based on.
    engine->sampleRate = 44100.0f;

    block.smooth = 0.5f;
    block.formantShift = 1.0f;
    block.dcFilter = true;
    block.speed = 1.5f;
    auto& tone = *static_cast<BToneMachine*>(switchTo(1, true));
    // The scale maps 0.99 to almost exactly 1: 0.5 becomes about 0.505, and a value above 0.99 has
    // to be limited.
    EXPECT_FLOAT_EQ(tone.smoothness, 0.5f * 1.010101f);
    EXPECT_FLOAT_EQ(tone.formantRatio, 2.0f);
    EXPECT_EQ(tone.filterSwitch, 1);
    EXPECT_EQ(tone.speed, 1.5f);
    block.smooth = 0.995f; // 1.00505 before the limit
    syncGroup();
    EXPECT_EQ(tone.smoothness, 1.0f);

    block.grainLength = 10.0f;
    block.hiQuality = true;
    block.smooth = 0.990f;
    auto& time = *static_cast<BTimeMachine*>(switchTo(2));
    // 10 ms * 44.1 = 441 frames.
    EXPECT_EQ(time.grainSize, 441);
    EXPECT_EQ(time.markerAligned, 1);
    // The switch to full smoothness lies between 0.990, still off here, and 0.991, on below.
    EXPECT_EQ(time.fullSmoothness, 0);
    block.smooth = 0.991f;
    // 0.1 ms would be 4.41 frames and even 0.3 ms only 13.23, so the floor of 16 decides.
    block.grainLength = 0.1f; // below 0.3 ms: still at least 16 frames
    syncGroup();
    EXPECT_EQ(time.fullSmoothness, 1);
    EXPECT_EQ(time.grainSize, 16);

    block.sliceAttack = 10.0f;
    block.sliceRelease = 12.5f;
    auto& slice = *static_cast<BSlice*>(switchTo(4));
    EXPECT_EQ(slice.sliceAttack, 441);
    // 12.5 ms * 44.1 = 551.25, and the fraction is dropped.
    EXPECT_EQ(slice.sliceRelease, 551);

    block.transientSize = 3000;
    block.transientCopy = false;
    auto& time2 = *static_cast<BTimeMachine2*>(switchTo(5));
    EXPECT_EQ(time2.transientSize, 3000);
    EXPECT_EQ(time2.transientSwitch, 0);

    block.sp1200Filter = 3;
    // Set once for the two emulations: the first must ignore it and the second, which is pushed
    // from the same block, must take it.
    block.speed = 2.0f;
    auto& sp = *static_cast<BSP1200*>(switchTo(6));
    EXPECT_EQ(sp.outputFilter, 3);
    EXPECT_EQ(sp.speed, 1.0f); // the S1200 takes no speed

    auto& mp = *static_cast<BMPC60*>(switchTo(7));
    EXPECT_EQ(mp.speed, 2.0f);

    block.furtherValue = 0.5f;
    // Sets both bytes of the flags. BProgram::updateTimeStretchResources reads the low byte as the
    // processor kind, so the two places must agree.
    block.mode8Flags = int16_t(0x0101);
    block.mode8ValueA = 0.25f;
    auto& pro = *static_cast<BTimeMachine3*>(switchTo(8));
    // Both tested points lie on 8 + 504 * value: 0.5 gives 260 and 1.0 gives 512.
    EXPECT_EQ(pro.envelopeOrder, 260);
    EXPECT_EQ(pro.processorKind, 1);
    EXPECT_EQ(pro.formantSwitch, 1);
    EXPECT_EQ(pro.formantShift, 0.25f);
    block.furtherValue = 1.0f;
    block.mode8Flags = 0;
    syncGroup();
    EXPECT_EQ(pro.envelopeOrder, 512);
    EXPECT_EQ(pro.processorKind, 0);
    EXPECT_EQ(pro.formantSwitch, 0);
}

TEST(SourceModeSpeed, TheTimeMachines2AndProKeepAtLeastAHundredth)
{
    BToneMachine tone;
    BTimeMachine time;
    BTimeMachine2 time2;
    BSlice slice;
    BSP1200 sp;
    BMPC60 mp;
    BTimeMachine3 pro;
    for (BMachineBase* mode : std::initializer_list<BMachineBase*>{&tone, &time, &time2, &slice, &sp, &mp, &pro}) {
        SCOPED_TRACE(typeid(*mode).name());
        mode->setSpeed(0.001);
        // The floor of 0.01 belongs to two classes only; the other five must take 0.001 as it is.
        const bool floored = mode == &time2 || mode == &pro;
        EXPECT_FLOAT_EQ(mode->speed, floored ? 0.01f : 0.001f);
        // A speed above the floor passes unchanged in all seven, so the floor is a lower limit and
        // nothing else.
        mode->setSpeed(0.5);
        EXPECT_FLOAT_EQ(mode->speed, 0.5f);
    }
}

TEST(SourceModeSpeed, ATempoSyncedSpeedFollowsTheTempoOverTheReferenceLength)
{
    BParSrcMode block;
    block.speed = 1.0f;
    // Without the sync switch, tempo and length have no influence and the plain speed is returned.
    EXPECT_EQ(mappedSourceModeSpeed(block, 120.0f, 1000.0f), 1.0f);
    block.noteValue_speed.synced = true;
    block.noteValue_speed.length = 1.0f;
    // One beat at 120 bpm is 500 ms: a 1,000 ms zone plays at twice its speed.
    EXPECT_FLOAT_EQ(mappedSourceModeSpeed(block, 120.0f, 1000.0f), 2.0f);
    // At 60 bpm the beat lasts 1,000 ms, just the zone's length, so half the tempo gives half the
    // speed.
    EXPECT_FLOAT_EQ(mappedSourceModeSpeed(block, 60.0f, 1000.0f), 1.0f);
}

TEST(SourceModeConstruction, ConstructorsFillCallerStorageWithTheirDefaults)
{
    struct Case {
        const char* name;
        std::function<BMachineBase*(void*)> build;
        // The rate a class holds before any sync: three of them start at 44,100, the others at 0
        // until the engine's rate is pushed in.
        float rate;
    };
    const Case cases[] = {
        {"tone", [](void* s) { return new (s) BToneMachine; }, 0.0f},
        {"time", [](void* s) { return new (s) BTimeMachine; }, 0.0f},
        {"time2", [](void* s) { return new (s) BTimeMachine2; }, 0.0f},
        {"beat", [](void* s) { return new (s) BSlice; }, 44100.0f},
        {"s1200", [](void* s) { return new (s) BSP1200; }, 44100.0f},
        {"mp60", [](void* s) { return new (s) BMPC60; }, 44100.0f},
        {"pro", [](void* s) { return new (s) BTimeMachine3; }, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen-byte alignment is required here, as two of the classes demand it.
        alignas(16) unsigned char storage[kLargestMode];
        // A member the constructor forgets then reads as a garbage pattern instead of a zero that
        // might match the expected default.
        std::memset(storage, 0xAB, sizeof storage); // not cleared beforehand
        BMachineBase* mode = c.build(storage);
        EXPECT_EQ(mode->classId, -1);
        EXPECT_EQ(mode->ownerIndex, -1);
        EXPECT_EQ(mode->bypassed, 0);
        // A directly constructed mode links to itself, whereas a clone links to its prototype.
        EXPECT_EQ(mode->link, mode);
        EXPECT_EQ(mode->sampleRate, c.rate);
        EXPECT_EQ(mode->speed, 1.0f);
        EXPECT_EQ(mode->sourceData, nullptr);
        EXPECT_EQ(mode->resetPending, 1);
        EXPECT_EQ(mode->sourceAdvance(0), 1.0);
        EXPECT_EQ(mode->isToneMode(), std::string(c.name) == "tone");
        EXPECT_EQ(mode->needsStretchVoice(), std::string(c.name) == "pro");
        EXPECT_EQ(mode->holdsVoiceResources(), std::string(c.name) == "pro");
        // The object was built in caller storage, so its destructor is called by hand and nothing
        // is freed.
        mode->~BMachineBase();
    }
    EXPECT_EQ(alignof(BSP1200), 16u);
    EXPECT_EQ(alignof(BMPC60), 16u);
    EXPECT_EQ(BTimeMachine2().transientSize, 1000);
    EXPECT_FLOAT_EQ(BTimeMachine2().transientThreshold, 0.7f);
    EXPECT_EQ(BSP1200().renderRate, 26000.0);
}

TEST(SourceModeAdvance, SpeedRateRatioAndClampedModulationPerThirtyTwoFrames)
{
    BTimeMachine mode;
    mode.setSpeed(2.0);
    // Speed 2.0 times ratio 0.5 is 1.0, which leaves the modulation factor alone in the results
    // below.
    mode.setRateRatio(0.5);
    std::vector<float> modulation = {0.5f, 2.0f, -3.0f};
    // One entry serves 32 frames: frames 0 to 31 read entry 0, frame 32 reads entry 1 and frame 64
    // entry 2.
    mode.speedModBuffer = modulation.data();
    EXPECT_DOUBLE_EQ(mode.sourceAdvance(0), 2.0 * 0.5 * 2.0);  // 4^0.5
    EXPECT_DOUBLE_EQ(mode.sourceAdvance(31), 2.0);
    EXPECT_DOUBLE_EQ(mode.sourceAdvance(32), 8.0);              // 4^1.5: 2.0 is held at 1.5
    // The value is stored after the limit, not as it stood in the buffer.
    EXPECT_FLOAT_EQ(mode.speedModValue, 1.5f);
    EXPECT_DOUBLE_EQ(mode.sourceAdvance(64), 1.0 / 8.0);        // 4^-1.5
    // Without a buffer the factor is 1, even though a modulation value is still stored from the
    // last call.
    mode.speedModBuffer = nullptr;
    EXPECT_DOUBLE_EQ(mode.sourceAdvance(64), 1.0);
}

TEST_F(SourceModesTest, ANewCopyIsStartedFromItsVoiceAndSample)
{
    sample->playback.factor = 2.0f;
    // The table index is the base plus the group's analysisGrainSize, set to 2 below; the copy
    // must point to exactly this table.
    sample->sliceTables[BSample::kTimeMachine2Table + 2].list.resizeList(3, 4096);
    group->sourceMode.analysisGrainSize = 2;
    switchTo(5);
    BVoice& voice = boundVoice(300);
    auto& time2 = copyOf<BTimeMachine2>(voice);
    EXPECT_NE(&time2, group->sourceModeObject.object);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&time2) % 16, 0u);
    EXPECT_EQ(time2.ownerIndex, group->sourceModeObject.object->ownerIndex);
    EXPECT_EQ(time2.sourceData, &sample->sliceTables[BSample::kTimeMachine2Table + 2]);
    // 44,100 / 48,000 * 2 = 1.8375: the sample's playback factor multiplies the ratio of the
    // rates.
    EXPECT_DOUBLE_EQ(time2.rateRatio, 44100.0 / 48000.0 * 2.0);
    EXPECT_EQ(time2.position(), 300.0);

    // The time machine pro starts at the position in engine frames and is
    // attached to its voice, which it lets go when the voice drops it.
    switchTo(8);
    BVoice& proVoice = boundVoice(4800);
    auto& pro = copyOf<BTimeMachine3>(proVoice);
    // 4,800 * 0.91875 = 4,410. The playback factor of 2 set above does not enter the start
    // position.
    EXPECT_DOUBLE_EQ(pro.position(), 4800.0 * 44100.0 / 48000.0);
    EXPECT_EQ(pro.attachedVoice, &proVoice);
    // Set by hand, as this test binds no real slot; it gives the release something to clear.
    pro.bound = 1;
    engine->voiceCopyHooks().releaseSourceModeCopy(proVoice, pro);
    EXPECT_EQ(pro.bound, 0);
    EXPECT_EQ(pro.attachedVoice, nullptr);
}

TEST_F(SourceModesTest, AModeThatIsNotReadyLeavesItsVoiceToPlainPlayback)
{
    // No grain markers in the sample: the tone machine declines.
    switchTo(1);
    BVoice& bare = boundVoice(0);
    // A copy is made even when the mode cannot play. The decision falls later, in voiceSourceMode,
    // which asks the copy.
    ASSERT_NE(bare.sourceModeCopy, nullptr);
    EXPECT_EQ(voiceSourceMode(bare), nullptr);

    sample->sliceTables[BSample::kToneTimeTable].list.resizeList(4, 4096);
    BVoice& marked = boundVoice(0);
    EXPECT_EQ(voiceSourceMode(marked), marked.sourceModeCopy);
    // The voice's own flag wins over a copy that is ready.
    marked.forcePlain = 1;
    EXPECT_EQ(voiceSourceMode(marked), nullptr);

    // The beat machine needs the zone's slices; the emulations always play;
    // the time machine pro waits for its time-stretch slot.
    switchTo(4);
    // The zone has no slices in this test, so the beat machine's copy declines.
    EXPECT_EQ(voiceSourceMode(boundVoice(0)), nullptr);
    switchTo(6);
    BVoice& vintage = boundVoice(0);
    EXPECT_EQ(voiceSourceMode(vintage), vintage.sourceModeCopy);
    switchTo(8);
    BVoice& pro = boundVoice(0);
    EXPECT_EQ(voiceSourceMode(pro), nullptr);
    // The flag alone changes the answer for the same voice and copy.
    copyOf<BTimeMachine3>(pro).bound = 1;
    EXPECT_EQ(voiceSourceMode(pro), pro.sourceModeCopy);
}

TEST_F(SourceModesTest, TwoVoiceCopiesKeepTheirOwnState)
{
    switchTo(7);
    BVoice& first = boundVoice(100);
    BVoice& second = boundVoice(500);
    auto& a = copyOf<BMPC60>(first);
    auto& b = copyOf<BMPC60>(second);
    ASSERT_NE(&a, &b);
    // Each field of b is moved away from its starting value, so any state shared between the
    // copies would show in a.
    b.setEnd(900);
    b.jumpTo(700.25);
    b.finishedFlag = 1;
    b.resetPending = 0;
    EXPECT_EQ(a.position(), 100.0);
    EXPECT_EQ(a.endFrame, 0);
    EXPECT_FALSE(a.finished());
    EXPECT_EQ(a.resetPending, 1);
    EXPECT_DOUBLE_EQ(b.position(), 700.25);
    // Dropping one copy leaves the other as it was.
    releaseVoiceCopies(second, pool, engine->voiceCopyHooks(), group);
    EXPECT_EQ(copyOf<BMPC60>(first).position(), 100.0);
}

TEST_F(SourceModesTest, AChangedGroupSettingReachesAPlayingCopyAtItsNextSync)
{
    BParSrcMode& block = group->sourceMode;
    block.smooth = 0.2f;
    block.grainLength = 10.0f;
    switchTo(2);
    BVoice& voice = boundVoice(1000);
    auto& copy = copyOf<BTimeMachine>(voice);
    copy.playhead = 2500.0; // the voice has played on
    // A value no sync would produce, so a cache that was not reset can be told apart.
    copy.cachedGrainSize = 99;
    EXPECT_EQ(copy.fullSmoothness, 0);

    block.smooth = 0.995f;
    block.grainLength = 20.0f;
    block.speed = 1.25f;
    const int32_t serial = syncGroup()->ownerIndex;
    // Binding a voice that already has a copy brings the copy in step with the prototype instead
    // of starting it again.
    ASSERT_TRUE(group->bindVoice(voice, pool, engine->voiceCopyHooks()));
    auto& synced = copyOf<BTimeMachine>(voice);
    EXPECT_EQ(synced.ownerIndex, serial);
    EXPECT_EQ(synced.smoothness, 1.0f);
    // 20 ms at 48,000 Hz is 960 frames; the copy began with 480.
    EXPECT_EQ(synced.grainSize, 960);
    // A new grain size resets the cache: it holds the new size, unmodulated.
    EXPECT_EQ(synced.cachedGrainSize, 960);
    EXPECT_EQ(synced.cachedGrainModulation, 0.0f);
    EXPECT_EQ(synced.speed, 1.25f);
    EXPECT_EQ(synced.playhead, 2500.0); // not restarted
    // Full smoothness is not a copied setting: only a new copy takes it.
    EXPECT_EQ(synced.fullSmoothness, 0);
    EXPECT_EQ(copyOf<BTimeMachine>(boundVoice(0)).fullSmoothness, 1);
}

TEST_F(SourceModesTest, ACopyKeepsItsVoiceResourcesWhenMovedAndGivesThemBackOnceWhenDropped)
{
    ResourceCounts counts;
    BSoundObjSlot& slot = group->sourceModeObject;
    // The factory knows no such class, so the test fills the slot itself and then takes the steps
    // of a sync by hand: id, serial, live flag and memory size. The group is not synchronised in
    // this test.
    slot.create<BTestMachine>();
    ASSERT_NE(slot.object, nullptr);
    auto& prototype = static_cast<BTestMachine&>(*slot.object);
    prototype.counts = &counts;
    prototype.classId = BMachineBase::classIdFor(9, false);
    prototype.ownerIndex = ++engine->objectCounter;
    slot.live = true;
    // Sizes the per-voice block for the test class; this has to come before the first bind, which
    // places the copy in it.
    group->updateVoiceMemorySize(false);

    BVoice& voice = boundVoice(40);
    auto* copy = &copyOf<BTestMachine>(voice);
    EXPECT_EQ(counts.attached, 1);
    EXPECT_EQ(copy->held, &voice);
    EXPECT_EQ(copy->at, 40.0);
    EXPECT_EQ(voiceSourceMode(voice), copy);

    // A larger per-voice block moves the kept copy into a new block: a copy
    // by construction, the old one ended without letting go of the voice.
    prototype.setting = 5;
    // One value changes on the prototype and another on the copy: after the move the first must
    // have arrived and the second must still be there.
    copy->ownState = 7;
    // The block the voice holds is now too small for the group, which forces the move.
    group->perVoiceMemory += 64;
    ASSERT_TRUE(group->bindVoice(voice, pool, engine->voiceCopyHooks()));
    // The former pointer refers to the old block and must not be used any more.
    copy = &copyOf<BTestMachine>(voice);
    EXPECT_EQ(counts.attached, 1);
    EXPECT_EQ(counts.released, 0);
    EXPECT_EQ(copy->held, &voice);
    EXPECT_EQ(copy->ownState, 7);
    EXPECT_EQ(copy->setting, 5);

    // Released inside the test because the copy writes to counts, a local variable that is gone by
    // the time TearDown runs.
    releaseVoiceCopies(voice, pool, engine->voiceCopyHooks(), group);
    EXPECT_EQ(counts.released, 1);
    EXPECT_EQ(voice.sourceModeCopy, nullptr);
}

TEST_F(SourceModesTest, CopiesSyncsAndTheModeChoiceAllocateNothing)
{
    const int32_t subtypes[] = {1, 2, 4, 5, 6, 7, 8};
    for (int32_t subtype : subtypes) {
        SCOPED_TRACE(subtype);
        BSoundObj* prototype = switchTo(subtype);
        ASSERT_NE(prototype, nullptr);
        // Built here and not through boundVoice, which allocates the voice and grows two vectors.
        BVoice voice;
        voice.sample = sample;
        voice.zone = zone;
        alignas(16) unsigned char storage[kLargestMode];
        BSoundObj* clone = nullptr;
        {
            // Counts only within this block; making the prototype, which may allocate, is done
            // before it.
            zt::CountAllocations counter;
            clone = prototype->cloneInto(storage);
            clone->copyParameters(*prototype);
            ASSERT_TRUE(group->bindVoice(voice, pool, engine->voiceCopyHooks()));
            // The first bind creates the copy and the second takes the path that syncs an existing
            // one; both must stay free of allocation.
            ASSERT_TRUE(group->bindVoice(voice, pool, engine->voiceCopyHooks()));
            voiceSourceMode(voice);
            static_cast<BMachineBase*>(voice.sourceModeCopy)->sourceAdvance(40);
            releaseVoiceCopies(voice, pool, engine->voiceCopyHooks(), group);
            EXPECT_EQ(counter.count(), 0);
        }
        EXPECT_EQ(typeid(*clone), typeid(*prototype));
        EXPECT_EQ(clone->link, prototype);
        // The clone lies in the local storage, so only its destructor runs.
        clone->~BSoundObj();
    }
}

} // namespace

TEST_F(SourceModesTest, GroupVoicesPlayThroughTheirModesInTheVoiceRender)
{
    auto* data = static_cast<int16_t*>(sample->audio.data());
    // A peak of 12,000 is about 0.37 of full scale, which leaves room below the limit of 1.0
    // checked on the output.
    for (int32_t i = 0; i < 4096; ++i)
        data[i] = int16_t(std::lround(12000.0 * std::sin(i * 0.03)));
    // Two slices for the beat machine, in the zone's playback table.
    SliceTable& slices = zone->sliceTables[0];
    // Three entries bound two slices: the one before frame 2,048 and the one from there to 4,096.
    ASSERT_EQ(slices.list.resizeList(3, 4096), 0);
    slices.list.entries()[1] = BSliceEntry{2048, 2048.0f, 0};
    slices.list.entries()[2] = BSliceEntry{4096, 4096.0f, 0};
    std::vector<BBlockBuffer> windows(2);
    BRenderContext context;
    for (int32_t subtype : {BMachineBase::kMPC60, BMachineBase::kSP1200, BMachineBase::kBeatMachine}) {
        SCOPED_TRACE(subtype);
        switchTo(subtype);
        BVoice& voice = boundVoice(0);
        // The windows are reused by each mode, so they are cleared to keep one voice's sample data
        // from reaching the next.
        std::memset(static_cast<void*>(windows.data()), 0, windows.size() * sizeof(BBlockBuffer));
        voice.stream.bind(engine.get(), &voice);
        voice.bufferChannels = 1;
        voice.blockBuffers[0][0] = &windows[0];
        voice.blockBuffers[0][1] = &windows[1];
        // Makes sure the mode would really be chosen; otherwise the render below would not stand
        // for normal playback.
        ASSERT_EQ(voiceSourceMode(voice), voice.sourceModeCopy);
        float* out = engine->voiceBuffersA[0][0];
        // Lies outside the permitted range, so any of the 1,024 frames the render leaves unwritten
        // fails the check below.
        std::fill(out, out + 1024, 7.0f);
        BVoiceRenderServices services;
        EXPECT_TRUE(services.playSourceMode(*engine, context, voice, subtype, nullptr, nullptr, 1024));
        double energy = 0.0;
        for (int32_t i = 0; i < 1024; ++i) {
            ASSERT_LT(std::fabs(out[i]), 1.0f) << i;
            energy += double(out[i]) * double(out[i]);
        }
        // Rules out silence, which the range check would accept. The source sine itself has an
        // energy of about 69 over 1,024 frames.
        EXPECT_GT(energy, 1.0);
        // The 1,024 frames end well before the sample does, so the voice must still be playing.
        EXPECT_NE(voice.fadeState, BVoice::kFadeFinished);
    }
}
