// The output stage: keys and stamps of the buffer manager, accumulation of
// several writers, the constant and silent shortcuts, intensity modulation
// through destination 18, refresh, the monitor, and no allocation.
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/modulation/voice_release.h"
#include "engine/voices/voice.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A modulator whose constant value a test sets.
class ProbeMod : public BContMod {
public:
    // A plain member that render reads through constantValue(), so a test can change it between
    // blocks; 0.0 until set.
    float level = 0.0f;
    float constantValue() const noexcept override { return level; }
};
template <int32_t N>
using Probe = BContModWithTargets<ProbeMod, N>;

using modtest::giveProgram;
using modtest::Script;

// $out := $in + $signal × $intensity, and $a counts the runs; with `tail`
// the handler also holds the tail raised.
void additiveForm(ModProgram& p, bool tail)
{
    // $in carries either the target's base value or what an earlier writer left in the buffer, so
    // one formula serves both cases: base 200, signal 0.75 and intensity 0.5 give 200.375.
    ModPStatement* list = p.makeAssign(
        ModProgram::kOut,
        p.makeBinary(p.makeRegisterRead(ModProgram::kIn),
                     p.makeBinary(p.makeRegisterRead(ModProgram::kSignal),
                                  p.makeRegisterRead(ModProgram::kIntensity), '*'),
                     '+'));
    // The counter reads its own last value, so $a keeps growing across blocks until a new program
    // is given. A per-tick block of four adds 4, a constant block adds 1.
    list = p.appendStatement(
        list, p.makeAssign(ModProgram::kA,
                           p.makeBinary(p.makeRegisterRead(ModProgram::kA), p.makeConstant(1.0f), '+')));
    if (tail)
        list = p.appendStatement(list, p.makeGate(p.makeConstant(1.0f)));
    // 'm' is the handler that render evaluates; the release test at the end of the file fills 'r'
    // instead.
    p.setBlock(list, 'm');
}
void additive(ModProgram& p) { additiveForm(p, false); }
void additiveWithTail(ModProgram& p) { additiveForm(p, true); }

// Leaves the 'm' block unset, so no statement writes $out and it keeps whatever value the register
// already held.
void noHandler(ModProgram&) {}

// Reads $a, which means a run count only for programs built by additiveForm.
float runs(BContModTarget& target) { return target.program()->modProgram()->registerValue(ModProgram::kA); }

// Base values from a table: destination × 100 + sub-index, with a log of the
// destinations asked.
class TableBase : public BModBaseValues {
public:
    // The result names the pair that was asked for, so a wrong destination or sub-index shows up
    // in the output: 24 with sub-index 1 gives 2401, 202 with sub-index 2 gives 20202. The log
    // keeps call order and repeats, which lets tests prove that a base was not fetched.
    float destinationBaseValue(const BVoice*, int32_t destination, int32_t subIndex) noexcept override
    {
        asked.push_back(destination);
        return static_cast<float>(destination * 100 + subIndex);
    }
    std::vector<int32_t> asked;
};

class TargetRenderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fill of -99 is a sentinel: no expected output equals it, so a tick still holding it
        // was not written.
        storage.assign(kControlBufferCount * kControlBufferFrames, -99.0f);
        // The pool holds raw pointers into storage, so the vector must not be resized after this
        // loop. Buffer b starts at float b × kControlBufferFrames.
        for (int32_t b = 0; b < kControlBufferCount; ++b)
            pool->controlBuffers[b] = storage.data() + b * kControlBufferFrames;
        args.engine = &base;
        args.pool = pool.get();
        args.stamp = 7;
        // Matches the four entries of signal; a test that renders more ticks needs a longer signal
        // or the constant path.
        args.count = 4;
        args.signal = signal;
    }

    // Looks the key up under the current stamp, so after nextModStamp the previous block's results
    // are no longer found and the answer is null until something renders again.
    const float* buffer(int32_t key) const
    {
        const BModOutputSlot* slot = findModBuffer(*pool, key, args.stamp);
        return slot ? slot->buffer : nullptr;
    }
    // The key must already have been claimed under the current stamp, because the slot is
    // dereferenced without a null check.
    bool constant(int32_t key) const { return findModBuffer(*pool, key, args.stamp)->inUse != 0; }

    std::unique_ptr<BModBufferManager> pool = std::make_unique<BModBufferManager>();
    std::vector<float> storage;
    TableBase base;
    float signal[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    BModRenderArgs args;
};

TEST(ModBuffers, KeysStampsAndClaims)
{
    // The ordinary key is destination × 16 + sub-index: 24 and 3 give 387. Destinations 2, 165 and
    // 199 drop the sub-index, so 199 with 5 gives 3184, and for 2 even -3 is accepted. Elsewhere a
    // sub-index of 16 or -1 gives -1, as do destinations 219 and -1.
    struct Case {
        int32_t destination, subIndex, key;
    } cases[] = {
        {2, 0, 32},    {2, 7, 32},    {2, -3, 32}, {24, 3, 387}, {18, 15, 303}, {199, 5, 3184},
        {164, 2, 2626}, {165, 2, 2640}, {24, 16, -1}, {24, -1, -1}, {219, 0, -1},  {-1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modDestinationKey(c.destination, c.subIndex), c.key) << c.destination << "/" << c.subIndex;

    // The stamp wraps to 1 and skips 0.
    EXPECT_EQ(nextModStamp(0xFFFFFFFFu), 1u);
    EXPECT_EQ(nextModStamp(41u), 42u);

    auto pool = std::make_unique<BModBufferManager>();
    std::vector<float> storage(kControlBufferCount * kControlBufferFrames);
    for (int32_t b = 0; b < kControlBufferCount; ++b)
        pool->controlBuffers[b] = storage.data() + b * kControlBufferFrames;
    for (uint32_t stamp : {0u, 1u, 0xFFFFFFFFu})
        for (int32_t key = 0; key < kModOutputSlots; key += 97)
            EXPECT_EQ(findModBuffer(*pool, key, stamp), nullptr) << "a fresh manager matches no key";

    // Uses up the whole pool under stamp 5, one key per buffer. Buffers go out in claim order, so
    // key 767 ends up with the last one before the scratch buffer.
    for (uint32_t n = 0; n < kModPoolBuffers; ++n)
        ASSERT_NE(claimModBuffer(*pool, static_cast<int32_t>(n), 5, false), nullptr);
    EXPECT_EQ(findModBuffer(*pool, 767, 5)->buffer, storage.data() + 767 * 32);
    EXPECT_EQ(claimModBuffer(*pool, 800, 5, true), nullptr) << "the 769th claim would take the scratch buffer";
    // A refused claim is counted and registers nothing, so the lookup of key 800 that follows
    // still finds no slot.
    EXPECT_EQ(pool->refusedClaims, 1u);
    EXPECT_EQ(findModBuffer(*pool, 800, 5), nullptr);
    EXPECT_EQ(findModBuffer(*pool, 3, 6), nullptr) << "another stamp";
    EXPECT_EQ(modScratchBuffer(*pool), storage.data() + 768 * 32);
}

// Covers three blocks: per-tick accumulation, two constant writers, and a constant writer whose
// tail is up. The stamp moves on between them, which makes the first writer start from its base
// again.
TEST_F(TargetRenderTest, TwoWritersAccumulateAndKeepConstantOnlyWhenBothAllow)
{
    Probe<1> first, second;
    for (auto* mod : {&first, &second}) {
        mod->targets[0].destination = 24;
        mod->targets[0].subIndex = 1;
        mod->targets[0].intensity = 1.0f;
        giveProgram(mod->targets[0], additive);
    }
    first.render(args);
    const float* cutoff = buffer(24 * 16 + 1);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_FALSE(constant(24 * 16 + 1));
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(cutoff[k], 2401.0f + signal[k]);
    // Doubling the intensity tells the two writers apart: tick 2 goes from 2401.3 to 2401.9. The
    // cutoff pointer stays usable because the second writer adds into the same buffer, which is
    // also why nextBuffer stays at 1.
    second.targets[0].intensity = 2.0f;
    second.render(args);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(cutoff[k], 2401.0f + 3 * signal[k]) << "the second reads the first tick by tick";
    EXPECT_EQ(base.asked, std::vector<int32_t>({24})) << "only the first writer fetches the base";
    EXPECT_EQ(pool->nextBuffer, 1u);

    // Both constant: the buffer stays constant, one run each.
    args.stamp = nextModStamp(args.stamp);
    // With a constant signal the contribution comes from level instead of the signal array: 2401 +
    // 0.5 × 1 + 0.25 × 2 = 2402 on every tick.
    args.signalIsConstant = true;
    first.level = 0.5f;
    second.level = 0.25f;
    first.refresh = 1;
    first.render(args);
    second.render(args);
    EXPECT_TRUE(constant(24 * 16 + 1));
    EXPECT_FLOAT_EQ(buffer(24 * 16 + 1)[3], 2401.0f + 0.5f + 0.5f);
    // Four runs from the per-tick block plus one from the constant block.
    EXPECT_FLOAT_EQ(runs(second.targets[0]), 4.0f + 1.0f);

    // A second writer with a tail clears the mark even when constant.
    args.stamp = nextModStamp(args.stamp);
    first.render(args);
    // The new program starts with no tail, so one block must run before the tail can affect the
    // constant mark. That is why the check waits for the block after this one.
    giveProgram(second.targets[0], additiveWithTail);
    second.render(args); // the first run raises the tail
    args.stamp = nextModStamp(args.stamp);
    first.render(args);
    second.render(args);
    EXPECT_FALSE(constant(24 * 16 + 1));
}

TEST_F(TargetRenderTest, SilentTargetsRunOnceWithTheConstantValue)
{
    // Zero, a tiny positive value and a negative value all take the single-run path, although the
    // signal itself is not marked constant. The intensity is still applied: -0.5 gives 200 - 0.375
    // = 199.625.
    for (float intensity : {0.0f, 0.00005f, -0.5f}) {
        Probe<1> mod;
        mod.level = 0.75f;
        mod.targets[0].destination = 2;
        mod.targets[0].intensity = intensity;
        giveProgram(mod.targets[0], additive);
        args.stamp = nextModStamp(args.stamp);
        // Rewinds the pool as for a new block. The slots of earlier rounds need no clearing,
        // because their stamp no longer matches.
        pool->nextBuffer = 0;
        mod.render(args);
        const float* volume = buffer(32);
        ASSERT_NE(volume, nullptr);
        EXPECT_TRUE(constant(32)) << intensity;
        EXPECT_FLOAT_EQ(runs(mod.targets[0]), 1.0f) << "one evaluation for the block";
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(volume[k], 200.0f + 0.75f * intensity);
    }
}

TEST_F(TargetRenderTest, AConstantBlockFillsItsTicksAndNoMore)
{
    // Every count a voice's part of a block can have: the fill's whole fours,
    // its last four over a count that is not a multiple of four, and the
    // counts below four; the ticks past the count keep what they held.
    Probe<1> mod;
    mod.level = 0.75f;
    mod.targets[0].destination = 2;
    mod.targets[0].intensity = 0.5f;
    giveProgram(mod.targets[0], additive);
    // Needed for the larger counts: the fixture's signal has four ticks, while this test goes up
    // to 32.
    args.signalIsConstant = true;
    for (int32_t count = 1; count <= kControlBufferFrames; ++count) {
        // Each round gets the first buffer again, so without a fresh fill the ticks past count
        // could hold values from an earlier round.
        std::fill(storage.begin(), storage.end(), -99.0f);
        args.stamp = nextModStamp(args.stamp);
        args.count = count;
        pool->nextBuffer = 0;
        mod.render(args);
        const float* volume = buffer(32);
        ASSERT_NE(volume, nullptr);
        ASSERT_TRUE(constant(32));
        // Walks the whole buffer rather than just count ticks, so a fill that runs over the end is
        // caught. 200.375 has an exact float form, which permits the exact comparison.
        for (int32_t k = 0; k < kControlBufferFrames; ++k)
            EXPECT_EQ(volume[k], k < count ? 200.0f + 0.75f * 0.5f : -99.0f) << count << " ticks, tick " << k;
    }
}

// A target on destination 18 fans out: its sub-index picks a modulator position, and it writes one
// key for each target that position has, from destination 201 upwards with the same sub-index.
TEST_F(TargetRenderTest, IntensityTargetsWriteOneKeyPerModulatedTarget)
{
    Probe<2> mod;
    mod.targets[0].destination = 2;
    mod.targets[0].intensity = 1.0f;
    mod.targets[1].destination = 18;
    mod.targets[1].subIndex = 5;
    mod.targets[1].intensity = 1.0f;
    giveProgram(mod.targets[0], additive);
    giveProgram(mod.targets[1], additive);
    // By position: the modulator at 5 has five targets, the one at 1 (whose
    // count a per-target reading would take) three.
    int16_t counts[BModRenderArgs::kModulatedPositions] = {};
    // Five targets at position 5 mean destinations 201 to 205, and the first key is 201 × 16 + 5 =
    // 3221.
    counts[5] = 5;
    counts[1] = 3;
    args.positionTargetCounts = counts;
    mod.render(args);
    EXPECT_EQ(base.asked, std::vector<int32_t>({2, 201, 202, 203, 204, 205}));
    for (int32_t j = 0; j < 5; ++j) {
        const float* entry = buffer(((201 + j) << 4) + 5);
        ASSERT_NE(entry, nullptr) << j;
        EXPECT_FLOAT_EQ(entry[2], (201 + j) * 100 + 5 + signal[2]) << "its own base value";
    }
    EXPECT_EQ(buffer(((206) << 4) + 5), nullptr);

    // Counts past 16 never reach destinations 217 and 218; a count of 0
    // writes nothing.
    counts[5] = 40;
    args.stamp = nextModStamp(args.stamp);
    pool->nextBuffer = 0;
    mod.render(args);
    EXPECT_NE(buffer((216 << 4) + 5), nullptr);
    EXPECT_EQ(buffer((217 << 4) + 5), nullptr);
    EXPECT_EQ(pool->nextBuffer, 17u);
}

TEST_F(TargetRenderTest, OwnIntensitiesAreReadFromTheScratchCopy)
{
    // Slot 2 modulates its own targets' intensities: entry 0 overwrites the
    // input buffer, entry 1 must still see the input as it was.
    Probe<1> mod;
    mod.targets[0].destination = 18;
    mod.targets[0].subIndex = 2;
    mod.targets[0].intensity = 1.0f;
    giveProgram(mod.targets[0], additive);
    // Claimed under the current stamp, the entry looks like one that an earlier modulator wrote in
    // this block. It serves both as the intensity input of slot 2 and as the first key the fan-out
    // adds to.
    BModOutputSlot* input = claimModBuffer(*pool, (201 << 4) + 2, args.stamp, true);
    std::fill_n(input->buffer, 4, 0.5f);
    int16_t counts[BModRenderArgs::kModulatedPositions] = {};
    counts[2] = 2;
    args.positionTargetCounts = counts;
    // The slot index selects which sub-index is read for intensity inputs, here key 201 × 16 + 2.
    args.slotIndex = 2;
    mod.render(args);
    const float* own = buffer((201 << 4) + 2);
    const float* next = buffer((202 << 4) + 2);
    ASSERT_NE(next, nullptr);
    for (int k = 0; k < 4; ++k) {
        // The input scales the target's intensity of 1.0 to 0.5, and the old content is also $in,
        // so tick 3 becomes 0.5 + 0.4 × 0.5 = 0.7. Had the second entry read that new value, it
        // would give 20202.28 instead of 20202.2.
        EXPECT_FLOAT_EQ(own[k], 0.5f + signal[k] * 0.5f);
        EXPECT_FLOAT_EQ(next[k], 20202.0f + signal[k] * 0.5f);
    }

    // From slot 16 on, no intensity input is read.
    Probe<1> external;
    external.targets[0].destination = 0;
    external.targets[0].intensity = 0.25f;
    giveProgram(external.targets[0], additive);
    // Plants a value where an unguarded lookup for slot 16 would land. Reading it would halve the
    // intensity and give 0.025 at tick 1 instead of 0.05.
    std::fill_n(claimModBuffer(*pool, (201 << 4) + 16, args.stamp, true)->buffer, 4, 0.5f);
    args.slotIndex = 16;
    external.render(args);
    EXPECT_FLOAT_EQ(buffer(0)[1], signal[1] * 0.25f);
}

TEST_F(TargetRenderTest, RefreshReachesOnlyTheFirstTarget)
{
    Probe<3> mod;
    for (int32_t i = 0; i < 3; ++i) {
        mod.targets[i].destination = 2 + i; // 2, 3, 4
        mod.targets[i].intensity = 1.0f;
        giveProgram(mod.targets[i], additive);
    }
    mod.render(args); // never run: every target fetches
    EXPECT_EQ(base.asked, std::vector<int32_t>({2, 3, 4}));
    // Empties the log so that the next comparison shows fetches of the second block alone.
    base.asked.clear();
    mod.refresh = 1;
    args.stamp = nextModStamp(args.stamp);
    pool->nextBuffer = 0;
    mod.render(args);
    EXPECT_EQ(base.asked, std::vector<int32_t>({2}));
    // Render consumes the request, so a caller must set refresh again for every block that should
    // fetch anew.
    EXPECT_EQ(mod.refresh, 0);
    EXPECT_FLOAT_EQ(buffer(3 * 16)[0], 300.0f + signal[0]) << "the cached base stays in $in";
}

TEST_F(TargetRenderTest, EmptyHandlersMonitorAndBadTargets)
{
    Probe<4> mod;
    mod.targets[0].destination = 2;
    mod.targets[0].subIndex = 9; // volume of any sub-index is key 32
    mod.targets[0].intensity = 1.0f;
    mod.targets[1].destination = 5;
    mod.targets[1].intensity = 0.0f; // run once
    mod.targets[2].destination = 24;
    mod.targets[2].subIndex = 20; // outside 0 .. 15: never rendered
    mod.targets[2].intensity = 1.0f;
    mod.targets[3].destination = 300; // past the table
    mod.targets[3].intensity = 1.0f;
    giveProgram(mod.targets[0], noHandler);
    ModProgram& once = giveProgram(mod.targets[1], noHandler);
    giveProgram(mod.targets[2], additive);
    giveProgram(mod.targets[3], additive);
    // With no handler to write $out, this preset value is what fills the buffer. Target 0 has no
    // preset and yields 0, not its base of 200, since nothing copies $in to $out.
    once.setRegisterValue(ModProgram::kOut, 3.5f);
    // The monitor is indexed by output key, so it needs kModOutputSlots entries.
    std::vector<BModDisplayEntry> monitor(kModOutputSlots);
    args.monitor = monitor.data();
    mod.render(args);

    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(buffer(32)[k], 0.0f);
        EXPECT_EQ(buffer(5 * 16)[k], 3.5f);
    }
    EXPECT_EQ(mod.targets[0].program()->modProgram()->flags() & ModProgram::kPrimedFlag, 0)
        << "an empty handler leaves has-run as it was";
    // Targets 2 and 3 are dropped before they claim a buffer.
    EXPECT_EQ(pool->nextBuffer, 2u);
    // Key 388 is where sub-index 20 would land if it were cut down to four bits.
    EXPECT_EQ(buffer(24 * 16 + 4), nullptr);
    EXPECT_EQ(monitor[32].count, 7);
    EXPECT_EQ(monitor[5 * 16].count, 7);
    EXPECT_EQ(monitor[5 * 16].value, 3.5f);
    EXPECT_EQ(monitor[24 * 16].count, 0);
}

TEST_F(TargetRenderTest, FullPoolSkipsTheTargetAndCountsIt)
{
    Probe<1> mod;
    mod.targets[0].destination = 2;
    mod.targets[0].intensity = 1.0f;
    giveProgram(mod.targets[0], additive);
    // Marks every pool buffer as taken without making the claims, so the next claim is refused.
    pool->nextBuffer = kModPoolBuffers;
    mod.render(args);
    EXPECT_EQ(buffer(32), nullptr);
    EXPECT_EQ(pool->refusedClaims, 1u);
    EXPECT_EQ(storage[kModPoolBuffers * 32], -99.0f) << "the scratch buffer is untouched";
}

TEST_F(TargetRenderTest, RenderAllocatesNothing)
{
    // Mixes the paths in one modulator: odd targets have intensity 0 and run once, every third
    // target holds a tail, and the last one fans out through destination 18.
    Probe<16> mod;
    int16_t counts[16] = {};
    for (int32_t i = 0; i < 16; ++i) {
        mod.targets[i].destination = i == 15 ? 18 : 23 + i;
        mod.targets[i].subIndex = 1;
        mod.targets[i].intensity = i % 2 ? 0.0f : 0.5f;
        giveProgram(mod.targets[i], i % 3 ? additive : additiveWithTail);
    }
    // Index 1 matches the sub-index of the destination 18 target, which therefore writes four
    // keys.
    counts[1] = 4;
    args.positionTargetCounts = counts;
    args.count = 32;
    float values[32] = {};
    args.signal = values;
    std::vector<BModDisplayEntry> monitor(kModOutputSlots);
    args.monitor = monitor.data();
    // Runs outside the counted region, so the measured blocks start with programs that have
    // already run.
    mod.render(args); // first runs fetch their bases
    int64_t allocations = 0;
    for (bool constantSignal : {false, true}) {
        args.stamp = nextModStamp(args.stamp);
        pool->nextBuffer = 0;
        args.signalIsConstant = constantSignal;
        mod.refresh = 1;
        // Created after the block's setup, so it counts just the two renders below: the first
        // claims the buffers, the second adds into them under the same stamp.
        zt::CountAllocations counter;
        mod.render(args);
        mod.render(args); // accumulating path
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // Fifteen plain targets plus four fan-out entries; the second render of the block claims
    // nothing more.
    EXPECT_EQ(pool->nextBuffer, 19u);
}

// A voice's release: each target's release handler sees the intensity and
// the target's flags; every copy is released; only an unbypassed envelope on
// the volume keeps the voice alive.
TEST(VoiceRelease, ReleaseHandlersRunAndOnlyAVolumeEnvelopeKeepsTheVoice)
{
    BEnvelopeAHDSRWithTargets<2> envelope;
    envelope.setSampleRate(1378.125f);
    envelope.setParameters(0.0f, 10.0f, 0.0f, 10.0f, 0.5f, 100.0f);
    envelope.start(0);
    envelope.targets[0].destination = 6;
    // The volume is deliberately not the first target, so the decision to keep the voice has to
    // look past target 0.
    envelope.targets[1].destination = 2;
    envelope.targets[1].intensity = 0.75f;
    envelope.targets[1].flags = 0x02;
    // Only the 'r' block is set, so $a can receive the intensity solely from the release handler.
    ModProgram& program = giveProgram(envelope.targets[1], [](ModProgram& p) {
        p.setBlock(p.makeAssign(ModProgram::kA, p.makeRegisterRead(ModProgram::kIntensity)), 'r');
    });
    // The 0x04 bit is a stale value that release must replace with the target's 0x02, while the
    // has-run and tail bits have to survive.
    program.setFlags(ModProgram::kPrimedFlag | ModProgram::kTailFlag | 0x04);

    BEnvelopeAHDSRWithTargets<1> bypassed;
    bypassed.targets[0].destination = 2;
    // Together the three copies cover each near miss: an envelope on the volume but bypassed, an
    // envelope on another destination, and a volume modulator that is not an envelope.
    bypassed.bypassed = 1;
    BEnvelopeAHDSRWithTargets<1> onPitch;
    onPitch.targets[0].destination = 6;
    BLfoSineWithTargets<1> lfo;
    lfo.targets[0].destination = 2;

    BVoice voice;
    BSoundObj* others[] = { &bypassed, &onPitch, &lfo };
    // The voice stores plain pointers to these locals, so they must outlive the release calls.
    for (BSoundObj* copy : others)
        voice.modulatorCopies[voice.modulatorCopyCount++] = copy;
    EXPECT_FALSE(releaseVoiceModulators(voice, 0)) << "nothing keeps the voice";
    EXPECT_TRUE(bypassed.released);
    EXPECT_TRUE(onPitch.released);

    // Added after the first call, so the same voice changes its answer from false to true through
    // this one envelope. The three earlier copies go through release a second time.
    voice.modulatorCopies[voice.modulatorCopyCount++] = &envelope;
    zt::CountAllocations allocations;
    EXPECT_TRUE(releaseVoiceModulators(voice, 3));
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_TRUE(envelope.released);
    // The second argument of the release call arrives in the envelope as its countdown.
    EXPECT_EQ(envelope.releaseCountdown, 3);
    EXPECT_EQ(program.registerValue(ModProgram::kA), 0.75f) << "the release handler saw the intensity";
    EXPECT_EQ(program.flags(), ModProgram::kPrimedFlag | ModProgram::kTailFlag | 0x02)
        << "flag bits from the target, tail and has-run kept";
}

} // namespace
