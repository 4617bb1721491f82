// The output stage's shortcuts (a zero depth over a scaled signal, a pure
// block repeated on unchanged words, a one-assignment block evaluated over
// all ticks at once) against the tick-by-tick evaluation
// they replace: the generated target programs, compiled from their text,
// over a table of blocks (depths of ±0 and not, signals that move or stand,
// base values and accumulated inputs that keep their bits under + 0 and
// some that do not). Every buffer word, register word and flag must match.
#include "engine/modlang/mod_program.h"
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/still_target.h"
#include "engine/modulation/target_program_text.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A modulator whose constant value is a plain field, so a test sets the signal of a still block
// directly. LevelProbe gives it one target, and that target's program is what gets compared with a
// twin.
class LevelMod : public BContMod {
public:
    // Stands for the signal where a block is marked constant. In blocks that pass a signal array
    // the ticks come from that array instead.
    float level = 0.0f;
    float constantValue() const noexcept override { return level; }
};
using LevelProbe = BContModWithTargets<LevelMod, 1>;

// Ignores voice, destination and sub-index and answers with one number, so a test knows which base
// a fetch will return without building an engine.
class FixedBase : public BModBaseValues {
public:
    float value = 0.0f;
    float destinationBaseValue(const BVoice*, int32_t, int32_t) noexcept override { return value; }
};

// One kind of target program. The first fields shape the generated text in textOf(); the last
// three are what the compiled program must report about itself, which settles the shortcuts it may
// use.
struct ProgramCase {
    const char* name;
    // Goes into the generated text and also into the target that runs it. The two must agree,
    // because the text depends on the destination.
    int32_t destination;
    // With 0 the program is expected to be pure. The rows with 20 and -20 carry state from tick to
    // tick, so repeated words may still give a new result.
    int16_t smoothing;
    bool internal; // else an external source (velocity)
    bool bipolar;
    bool scaled; // expected addsScaledSignal()
    bool pure;   // expected ticksArePure()
    bool lanes;  // expected runsInLanes()
};

// The order matters: later tests pick rows by index (0 for LFO pitch, 2 for velocity, 3 for the
// envelope, 5 for smoothed pitch). A new row belongs at the end, or those references have to move
// with it.
const ProgramCase kPrograms[] = {
    {"pitch from a bipolar LFO", 6, 0, true, true, true, true, true},
    {"a moved destination", 24, 0, true, false, true, true, true},
    {"volume from velocity", 2, 0, false, false, false, true, true},
    {"volume from an envelope's level", 2, 0, true, false, false, true, true},
    {"a multiplied destination", 178, 0, true, false, false, true, true},
    {"smoothed pitch", 6, 20, true, true, false, false, false},
    {"ramped pitch", 6, -20, true, true, false, false, false},
};

// Equal to +0 by value but a different word. In the default rounding mode -0 + +0 gives +0, so
// skipping the addition of a zero product would leave the wrong sign bit.
constexpr float kNegativeZero = -0.0f;
// Five times the least subnormal, which is the float whose word is 5. It is far below the smallest
// normal number, so any handling that flushes subnormals to zero shows in the bits.
const float kSubnormal = std::numeric_limits<float>::denorm_min() * 5.0f;
// A NaN compares unequal even to itself, which is one reason the results below are compared as
// words and not as floats.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The words fed to one block. The lengths carry meaning: an empty depth means no depth input, a
// single signal value means a constant signal, and a single input value means a base value instead
// of an earlier writer. Longer vectors must hold eight values, the tick count of the test that
// reads them.
struct BlockCase {
    const char* name;
    std::vector<float> depth;  // the intensity input per tick; empty: none
    std::vector<float> signal; // per tick; one value: constant at it
    std::vector<float> in;     // accumulated input per tick; one value: the base value
};

// The table pairs shortcuts that apply with near misses that look almost the same, such as seven
// equal ticks and a different eighth. A shortcut that examines just the first ticks, or compares
// by value instead of by word, fails on one of the near misses.
std::vector<BlockCase> blockCases()
{
    const std::vector<float> moving = {0.3f, -0.7f, 0.99f, -1.0f, 0.0f, 0.25f, -0.5f, 0.125f};
    const std::vector<float> zeros(8, 0.0f);
    std::vector<float> mixedZeros = zeros;
    // One -0 among the +0 depths. The product changes sign at tick 3, yet -3 plus either zero is
    // still -3, so the block stays flat.
    mixedZeros[3] = kNegativeZero;
    // A zero depth does not by itself make the signal irrelevant: 0 times NaN is NaN, which then
    // spreads into the sum. Likewise an accumulated -0 becomes +0 when +0 is added, so the rows
    // vary the signal and the input as well as the depth.
    return {
        {"depth 0, moving signal, base 2.5", zeros, moving, {2.5f}},
        {"depth 0, moving signal, base +0", zeros, moving, {0.0f}},
        {"depth 0, moving signal, base -0", zeros, moving, {kNegativeZero}},
        {"depth 0, moving signal, subnormal base", zeros, moving, {kSubnormal}},
        {"depth ±0, moving signal, base -3", mixedZeros, moving, {-3.0f}},
        {"depth 0 then 0.5", {0, 0, 0, 0, 0, 0, 0, 0.5f}, moving, {1.0f}},
        {"depth 0, a signal past the bound", zeros, {0.1f, 2.0e6f, 0.2f, 0.3f, 0, 0, 0, 0}, {1.0f}},
        {"depth 0, a NaN signal", zeros, {0.1f, kNaN, 0.2f, 0.3f, 0, 0, 0, 0}, {1.0f}},
        {"no depth input, standing signal", {}, {0.6f}, {1.5f}},
        {"standing depth 0.5, standing signal", std::vector<float>(8, 0.5f), {0.6f}, {1.5f}},
        {"depth 0, accumulated constant input", zeros, moving, std::vector<float>(8, 4.0f)},
        {"depth 0, accumulated moving input", zeros, moving, {4, 4, 1, 1, 1, -2, 0, 0}},
        {"depth 0, accumulated input with -0", zeros, moving, {4, 4, kNegativeZero, 1, 1, 1, 1, 1}},
        {"depth 0, accumulated input with a subnormal and an infinity", zeros, moving,
         {4, kSubnormal, 1, 1, std::numeric_limits<float>::infinity(), 1, 1, 1}},
        {"standing signal, depth steps", {0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0, 0}, {0.6f}, {1.5f}},
        {"signal steps, standing depth", std::vector<float>(8, 0.5f), {0.2f, 0.2f, 0.2f, 0.2f, 0.7f, 0.7f, 0.7f, 0.7f},
         {1.5f}},
        {"standing depth, accumulated runs", std::vector<float>(8, 0.25f), {0.4f}, {1, 1, 1, 2, 2, 2, 2, 3}},
        // Every tick on the same three words, or all but the last.
        {"standing depth and signal, accumulated constant input", std::vector<float>(8, 0.5f), {0.6f},
         std::vector<float>(8, 4.0f)},
        {"a signal buffer that stands, standing depth", std::vector<float>(8, 0.5f), std::vector<float>(8, 0.35f),
         {1.5f}},
        {"standing words but the last input", std::vector<float>(8, 0.5f), {0.6f}, {4, 4, 4, 4, 4, 4, 4, 5}},
        {"standing words but the last signal", {}, {0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.9f},
         {1.5f}},
        {"standing words but the last depth", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.125f}, {0.6f}, {1.5f}},
    };
}

// Gives each test its own buffer pool over its own memory, and a presenter that the tests inspect
// at the end to confirm that no message was raised along the way.
class TargetRenderShortcutsTest : public testing::Test {
protected:
    void SetUp() override
    {
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        // The fill value -99 lies outside what the cases work with, so a tick that was left
        // unwritten stands out in the comparison.
        storage.assign(kControlBufferCount * kControlBufferFrames, -99.0f);
        // Buffer b begins at frame b * kControlBufferFrames of the one vector. The pool holds raw
        // pointers into it, so the vector must not be resized once this has run.
        for (int32_t b = 0; b < kControlBufferCount; ++b)
            pool->controlBuffers[b] = storage.data() + b * kControlBufferFrames;
    }
    void TearDown() override { scopedPresenter.reset(); }

    // Generates the program text for a case from its destination, smoothing and source. The
    // expected properties are not read here, so a caller may leave them at any value.
    static std::string textOf(const ProgramCase& c)
    {
        BModTarget target;
        target.destination = c.destination;
        target.smoothing = c.smoothing;
        BTargetProgramSource source;
        source.internal = c.internal;
        // An internal source is given number 0 and an external one number 7, the velocity source
        // of the table.
        source.source = c.internal ? 0 : 7;
        source.bipolar = c.bipolar;
        std::string text;
        appendTargetProgramText(text, target, source);
        return text;
    }

    // Compiles and starts a program in a holder the caller owns. The holder either moves into a
    // target through adoptProgram() or stays outside as the twin that is run by hand. Two calls
    // with the same text give two programs with separate registers and flags.
    std::unique_ptr<BContModProgram> compiled(const std::string& text)
    {
        auto holder = std::make_unique<BContModProgram>();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed compile is therefore reported, but the holder is still
        // returned.
        EXPECT_EQ(holder->program.compile(text.c_str()), 0);
        holder->program.start();
        return holder;
    }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    std::unique_ptr<BModBufferManager> pool = std::make_unique<BModBufferManager>();
    // Backs the pool's control buffers through the pointers set in SetUp().
    std::vector<float> storage;
};

TEST_F(TargetRenderShortcutsTest, TheOutputStageWritesWhatEveryTickWouldWrite)
{
    // Must equal the length of the longer vectors in blockCases(): the copies into the arrays and
    // buffers below take their length from the vectors.
    constexpr int32_t kTicks = 8;
    // The target's own depth, used where a block has no depth input. The hand-run loop falls back
    // to the same number.
    constexpr float kIntensity = 0.75f;
    // A new stamp per block: no buffer of an earlier case is found again.
    uint32_t stamp = 1;
    for (const ProgramCase& pc : kPrograms) {
        const std::string text = textOf(pc);
        for (const BlockCase& bc : blockCases()) {
            SCOPED_TRACE(std::string(pc.name) + " / " + bc.name);
            // Built anew for each pair of program and block, so registers and flags from one case
            // cannot hide a difference in the next.
            LevelProbe mod;
            mod.slotIndex = 0;
            mod.targets[0].destination = pc.destination;
            mod.targets[0].intensity = kIntensity;
            mod.targets[0].adoptProgram(compiled(text));
            ModProgram& program = *mod.targets[0].program()->modProgram();
            // Checks the three properties before comparing output. If a program stopped reporting
            // one of them, the stage could take the general path and still match, and the shortcut
            // would no longer be exercised.
            ASSERT_EQ(program.addsScaledSignal(), pc.scaled);
            ASSERT_EQ(program.ticksArePure(), pc.pure);
            ASSERT_EQ(program.runsInLanes(), pc.lanes);
            // The twin is compiled from the same text but is not attached to a target. It is
            // driven tick by tick below and gives the expected words, registers and flags.
            auto reference = compiled(text);
            ModProgram& expected = reference->program;

            // Two blocks in a row: the second starts from what the first left.
            for (int32_t block = 0; block < 2; ++block) {
                stamp = nextModStamp(stamp);
                // The voice start's state: tail set, so the stage runs the ticks.
                for (ModProgram* p : {&program, &expected})
                    p->setFlags(uint8_t((p->flags() & ~ModProgram::kPrimedFlag) | ModProgram::kTailFlag));
                // Starts claiming from the first buffer again. This is sound because slots are
                // looked up by key and stamp, and the new stamp hides the slots of the previous
                // block.
                pool->nextBuffer = 0;
                FixedBase base;
                BModRenderArgs args;
                args.engine = &base;
                args.pool = pool.get();
                args.stamp = stamp;
                args.count = kTicks;
                args.slotIndex = 0;
                const bool standing = bc.signal.size() == 1;
                // For a standing signal this is the value constantValue() returns. For a moving
                // one it merely equals the first tick.
                mod.level = bc.signal[0];
                args.signalIsConstant = standing;
                // A standing signal comes with a null array, so the stage has to take the value
                // from the modulator and cannot read ticks.
                args.signal = standing ? nullptr : bc.signal.data();
                const float* depth = nullptr;
                if (!bc.depth.empty()) {
                    // Plants a depth input for the modulator at position 0, which is the slotIndex
                    // used here. It has to carry this block's stamp, since that is how a lookup
                    // finds it.
                    BModOutputSlot* input = claimModBuffer(*pool, kModFirstIntensityKey * 16, stamp, false);
                    ASSERT_NE(input, nullptr);
                    std::copy(bc.depth.begin(), bc.depth.end(), input->buffer);
                    depth = input->buffer;
                }
                // More than one input value means an earlier writer already filled the destination
                // this block. The stage must then add to that buffer instead of starting from the
                // base value.
                const bool accumulate = bc.in.size() > 1;
                const int32_t key = modDestinationKey(pc.destination, 0);
                float* out = nullptr;
                if (accumulate) {
                    BModOutputSlot* earlier = claimModBuffer(*pool, key, stamp, false);
                    ASSERT_NE(earlier, nullptr);
                    std::copy(bc.in.begin(), bc.in.end(), earlier->buffer);
                    // The address is kept so that the check after rendering can show the result
                    // was written in place and not into a second buffer.
                    out = earlier->buffer;
                } else {
                    base.value = bc.in[0];
                }

                // The evaluation tick by tick, as the stage ran it before.
                float want[kTicks];
                // The array serves as input and output: tick k reads want[k] as $in and then
                // replaces it with $out. With a base value just want[0] is filled here, and it is
                // overwritten before anyone reads it.
                std::copy(bc.in.begin(), bc.in.end(), want);
                // The upper two bits stay as the program has them and the lower six come from the
                // target, so the twin runs under the flags that the final comparison expects.
                expected.setFlags(uint8_t((expected.flags() & 0xC0) | (mod.targets[0].flags & 0x3F)));
                // A base value holds for the whole block, so $in is set once here. For an
                // accumulated input it is set again at each tick in the loop.
                if (!accumulate)
                    expected.setRegisterValue(ModProgram::kIn, bc.in[0]);
                for (int32_t k = 0; k < kTicks; ++k) {
                    if (accumulate)
                        expected.setRegisterValue(ModProgram::kIn, want[k]);
                    // The registers have to be loaded before run() and $out read straight after
                    // it, because the next tick overwrites them. A smoothing program also keeps
                    // its state in registers between these runs.
                    expected.setRegisterValue(ModProgram::kSignal, standing ? bc.signal[0] : bc.signal[k]);
                    expected.setRegisterValue(ModProgram::kIntensity, depth ? depth[k] : kIntensity);
                    expected.run(ModProgram::kModulate);
                    want[k] = expected.registerValue(ModProgram::kOut);
                }
                // A rendered block leaves the program primed. The hand-run twin has to be marked
                // the same way, or the comparison of flags below would differ.
                expected.setFlags(expected.flags() | ModProgram::kPrimedFlag);

                {
                    // The scope is kept tight around render(), so allocations by the test's own
                    // vectors and messages are not counted. The stage must get by without any heap
                    // allocation.
                    zt::CountAllocations counter;
                    mod.render(args);
                    EXPECT_EQ(counter.count(), 0);
                }
                // Looking the slot up by key and stamp also shows that the stage registered its
                // output where a later reader of this block would look for it.
                const BModOutputSlot* written = findModBuffer(*pool, key, stamp);
                ASSERT_NE(written, nullptr);
                if (accumulate)
                    ASSERT_EQ(written->buffer, out);
                // Compared as words: a float comparison would accept +0 for -0 and would reject a
                // NaN that is exactly the expected one.
                for (int32_t k = 0; k < kTicks; ++k)
                    EXPECT_EQ(std::bit_cast<uint32_t>(written->buffer[k]), std::bit_cast<uint32_t>(want[k]))
                        << "block " << block << " tick " << k;
                // A shortcut that skips ticks must still leave the registers as the last tick
                // would have left them. The second block continues from them, so a stale register
                // would otherwise surface one block later.
                for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
                    EXPECT_EQ(program.registerWord(r), expected.registerWord(r)) << "block " << block << " register " << r;
                EXPECT_EQ(program.flags(), expected.flags()) << "block " << block;
            }
        }
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// An LFO whose every target scales it by a zero depth generates only its
// last value; the output stage asks for the full values where a target
// needs them (an $in that + 0 would not keep: -0, a subnormal; a depth
// that is not zero after all). Buffer, registers, flags and the LFO's own
// state must be as with the values generated up front.
TEST_F(TargetRenderShortcutsTest, ADeferredSignalGivesWhatTheFullValuesGive)
{
    constexpr int32_t kTicks = 32;
    // The prediction and the outcome are tested separately. With depth 0 and base -0 the
    // prediction is true, although the stage will find at render time that it needs the full
    // values after all.
    struct Case {
        const char* name;
        int32_t destination;
        float depth; // the depth input on every tick
        float base;
        bool predicted; // modTargetsMayIgnoreSignal
    } cases[] = {
        {"pitch, depth 0, base 2.5", 6, 0.0f, 2.5f, true},
        {"pitch, depth -0, base +0", 6, -0.0f, 0.0f, true},
        {"pitch, depth 0, base -0", 6, 0.0f, -0.0f, true},
        {"moved destination, depth 0, subnormal base", 24, 0.0f, kSubnormal, true},
        {"pitch, depth 0.5", 6, 0.5f, 1.0f, false},
        {"volume, depth 0", 2, 0.0f, 1.0f, false},
    };
    uint32_t stamp = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The false values are placeholders: textOf() reads the destination, smoothing and source
        // fields and not the expected properties.
        ProgramCase pc{c.name, c.destination, 0, true, true, false, false, false};
        const std::string text = textOf(pc);
        // Two LFOs with equal settings. One takes the deferred path and the other generates its
        // values up front, and after each block their outputs, programs and running state must
        // agree.
        BLfoSineWithTargets<1> lfo, reference;
        for (BLfoSineWithTargets<1>* l : {&lfo, &reference}) {
            l->slotIndex = 0;
            l->setSampleRate(1500.0f);
            l->setSpeed(11.0f);
            // A fade gives the LFO a second piece of running state, fadeGain, which has to advance
            // correctly even when the intermediate values are skipped.
            l->setFadeTime(30.0f);
            l->start(0);
            l->targets[0].destination = c.destination;
            l->targets[0].intensity = 0.75f;
            l->targets[0].adoptProgram(compiled(text));
            l->tickOvershoot = 0;
        }
        // State carries over from block to block, so a deferred block that left the oscillator at
        // the wrong place would spoil the next one.
        for (int32_t block = 0; block < 3; ++block) {
            float results[2][kTicks];
            // Both sides use the same pool one after the other. The new stamp for each side keeps
            // the reference from finding, and adding to, the output the first side just wrote.
            for (int32_t side = 0; side < 2; ++side) {
                BLfoSineWithTargets<1>& mod = side == 0 ? lfo : reference;
                stamp = nextModStamp(stamp);
                pool->nextBuffer = 0;
                BModOutputSlot* input = claimModBuffer(*pool, kModFirstIntensityKey * 16, stamp, false);
                ASSERT_NE(input, nullptr);
                std::fill_n(input->buffer, kTicks, c.depth);
                // Deliberately not filled in advance. On the deferred side the stage must request
                // the full values before it reads a tick that generateDeferred() did not write.
                float values[kTicks];
                BModRenderArgs args;
                FixedBase base;
                base.value = c.base;
                args.engine = &base;
                args.pool = pool.get();
                args.stamp = stamp;
                args.count = kTicks;
                args.slotIndex = 0;
                args.signal = values;
                if (side == 0) {
                    // Asked after the depth input has been claimed, because the answer depends on
                    // what the pool holds for this stamp. Asking earlier would judge the target by
                    // its own intensity of 0.75.
                    EXPECT_EQ(modTargetsMayIgnoreSignal(mod, *pool, stamp, 0, kTicks), c.predicted);
                    // Deferral is forced even where the prediction is false, as with depth 0.5.
                    // The stage then has to fetch the full values itself, so a wrong prediction
                    // may cost time but must not change the sound.
                    ASSERT_TRUE(mod.generateDeferred(values, kTicks));
                    // These two fields give the stage the means to complete the block: the
                    // modulator to ask for the values and the array to put them in.
                    args.deferredSignal = &mod;
                    args.deferredValues = values;
                } else {
                    mod.generate(values, kTicks);
                }
                {
                    zt::CountAllocations counter;
                    mod.render(args);
                    EXPECT_EQ(counter.count(), 0);
                }
                const BModOutputSlot* written = findModBuffer(*pool, modDestinationKey(c.destination, 0), stamp);
                ASSERT_NE(written, nullptr);
                // Copied out because the next side rewinds the pool and may overwrite this buffer.
                std::copy_n(written->buffer, kTicks, results[side]);
            }
            for (int32_t k = 0; k < kTicks; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(results[0][k]), std::bit_cast<uint32_t>(results[1][k]))
                    << "block " << block << " tick " << k;
            ModProgram& got = *lfo.targets[0].program()->modProgram();
            ModProgram& want = *reference.targets[0].program()->modProgram();
            for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
                EXPECT_EQ(got.registerWord(r), want.registerWord(r)) << "block " << block << " register " << r;
            EXPECT_EQ(got.flags(), want.flags());
            // Position and fade must end where full generation ends, whether or not the stage
            // asked for the values. Generating them late must not advance the LFO a second time.
            EXPECT_EQ(lfo.position, reference.position);
            EXPECT_EQ(lfo.fadeGain, reference.fadeGain);
        }
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// The question asks every target of the modulator, the last as well as the
// first: one depth that is not a zero anywhere among them keeps the full
// values, in the object and in a voice's copy.
TEST_F(TargetRenderShortcutsTest, EveryTargetOfAModulatorDecidesWhetherItsValuesMayBeDeferred)
{
    constexpr int32_t kTicks = 16;
    const std::string text = textOf(kPrograms[0]);
    const struct {
        const char* name;
        // No depth input is claimed in this test, so these intensities decide. -0 counts as zero,
        // while the least subnormal does not, which rules out a test against a small tolerance.
        float intensities[3];
        bool predicted;
    } cases[] = {
        {"all three at 0", {0.0f, -0.0f, 0.0f}, true},
        {"the first at 0.5", {0.5f, 0.0f, 0.0f}, false},
        {"the last at 0.5", {0.0f, 0.0f, 0.5f}, false},
        {"the last at the least subnormal", {0.0f, 0.0f, std::numeric_limits<float>::denorm_min()}, false},
    };
    uint32_t stamp = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLfoSineWithTargets<3> lfo;
        lfo.slotIndex = 0;
        for (int32_t t = 0; t < 3; ++t) {
            // The three targets share one destination and one program text, so their intensities
            // are what differs between the cases.
            lfo.targets[t].destination = 6;
            lfo.targets[t].intensity = c.intensities[t];
            lfo.targets[t].adoptProgram(compiled(text));
        }
        // Raw memory for the voice's copy, aligned to 64 bytes. The name hides the fixture's
        // vector of the same name inside this loop.
        alignas(64) unsigned char storage[sizeof(lfo)];
        auto* copy = static_cast<BContMod*>(lfo.cloneInto(storage));
        ASSERT_NE(copy, nullptr);
        stamp = nextModStamp(stamp);
        // The original and its copy are asked under the same stamp and pool, so a difference
        // between the two answers can come just from what the clone carried over.
        EXPECT_EQ(modTargetsMayIgnoreSignal(lfo, *pool, stamp, 0, kTicks), c.predicted);
        EXPECT_EQ(modTargetsMayIgnoreSignal(*copy, *pool, stamp, 0, kTicks), c.predicted);
        // The clone was built in the array and not on the heap, so its destructor is called by
        // hand. Using delete here would try to free stack memory.
        copy->~BContMod();
    }
}

// A smoothing block that has settled is left as it stands while its words
// and flags stay those it left; any change of a register, of the inverted
// flag or of the block itself runs it again. Against run() on every step,
// over runs long enough to settle and changes of each kind.
TEST_F(TargetRenderShortcutsTest, ASettledBlockChangesNothingUntilItsWordsOrFlagsDo)
{
    // One change followed by a number of runs. Registers persist between steps: after the third
    // step sets $intensity to 0.5, nothing in the table sets it back to 0.75.
    struct Step {
        int32_t runs;
        // The step with -1 alters just the inverted flag, which shows that the flag alone is
        // enough to wake a settled block.
        int reg;     // a register set before the runs (-1: none)
        float value;
        bool inverted;
    };
    // The steps of 400 runs give smoothing time to settle, and those of 60 apply a change and
    // watch what follows. $a and $b are written directly too, since a block must not be judged
    // settled by its inputs alone.
    const Step steps[] = {
        {400, ModProgram::kSignal, 0.3f, false}, {400, ModProgram::kSignal, 0.31f, false},
        {60, ModProgram::kIntensity, 0.5f, false}, {400, -1, 0.0f, true},
        {60, ModProgram::kB, 0.9f, true}, {60, ModProgram::kIn, -2.0f, true},
        {60, ModProgram::kA, 0.125f, false}, {400, ModProgram::kSignal, -0.7f, false},
    };
    for (const ProgramCase& pc : kPrograms) {
        SCOPED_TRACE(pc.name);
        const std::string text = textOf(pc);
        auto holder = compiled(text);
        auto reference = compiled(text);
        ModProgram& program = holder->program;
        ModProgram& expected = reference->program;
        // Loads the two inputs that the first step does not set. $signal follows from that step
        // before anything runs.
        for (ModProgram* p : {&program, &expected}) {
            p->setRegisterValue(ModProgram::kIn, 1.5f);
            p->setRegisterValue(ModProgram::kIntensity, 0.75f);
        }
        int32_t index = 0;
        for (const Step& step : steps) {
            for (ModProgram* p : {&program, &expected}) {
                if (step.reg >= 0)
                    p->setRegisterValue(step.reg, step.value);
                // The flag is set or cleared from the step itself, not toggled, so a step reads
                // correctly without knowing the one before it. The other flags stay as the program
                // left them.
                p->setFlags(uint8_t((p->flags() & ~ModProgram::kInvertedFlag)
                                    | (step.inverted ? ModProgram::kInvertedFlag : 0)));
            }
            for (int32_t k = 0; k < step.runs; ++k) {
                {
                    zt::CountAllocations counter;
                    // Either runs the block or leaves it as it stands. The twin runs
                    // unconditionally, so a block judged settled too early differs at the first
                    // run that would still have moved a register.
                    program.runModulateUnlessSettled();
                    EXPECT_EQ(counter.count(), 0);
                }
                expected.run(ModProgram::kModulate);
                // Checked after each run, and fatally: once the two diverge, the remaining runs
                // would repeat the same failure hundreds of times. The message names the step and
                // run where it began.
                for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
                    ASSERT_EQ(program.registerWord(r), expected.registerWord(r))
                        << "step " << index << " run " << k << " register " << r;
                ASSERT_EQ(program.flags(), expected.flags()) << "step " << index << " run " << k;
            }
            ++index;
        }
        // A new block after settling: the old state says nothing about it.
        for (ModProgram* p : {&program, &expected})
            EXPECT_EQ(p->compile(textOf(kPrograms[0]).c_str()), 0);
        // There is no start() after this compile, so compiling by itself has to forget that the
        // previous block had settled.
        program.runModulateUnlessSettled();
        expected.run(ModProgram::kModulate);
        for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
            EXPECT_EQ(program.registerWord(r), expected.registerWord(r)) << "after a compile, register " << r;
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// The voice walk's shortcuts for a modulator with one target (a still
// value's one evaluation, a zero depth's flat block) against the general
// stage on a twin: the same program text, pool contents and state. Each
// case says whether the shortcut takes it; either way every destination
// word and mark, every register, the flags, the refresh byte, the buffers
// claimed and the monitor entry must match, over three blocks in a row.
TEST_F(TargetRenderShortcutsTest, AOneTargetShortcutWritesWhatTheGeneralStageWrites)
{
    // An odd count, so a loop that works in groups of two, four or eight ticks has a remainder to
    // deal with.
    constexpr int32_t kTicks = 7;
    constexpr uint8_t kTail = ModProgram::kTailFlag;
    constexpr uint8_t kPrimed = ModProgram::kPrimedFlag;
    struct Case {
        const char* name;
        const ProgramCase* program;
        // Selects the shortcut under test: renderFlatModTarget() when true, otherwise the pair
        // stillModTargetKey() and renderStillModTarget().
        bool flat; // else still: a constant signal at `level`
        int32_t destination;
        float intensity;
        std::vector<float> depth;   // the depth input per tick; empty: none
        std::vector<float> earlier; // an earlier writer's values; empty: none
        // The mark handed over when the earlier buffer is claimed. Some rows make it disagree with
        // the values on purpose, so that a shortcut which relies on the mark without looking at
        // the words is caught.
        bool earlierConstant;
        float base;
        uint8_t state; // tail and primed bits at the first block
        bool refresh;
        // Goes into position 3 of the target counts. A depth target is expected to take the
        // shortcut when that modulator has one target and to leave it when it has two.
        int16_t depthTargets; // of the modulator a depth target names
        // Applies to the first block of a row. The flags change as blocks are rendered, so a row
        // that starts unprimed may qualify from its second block on.
        bool taken;
    };
    const ProgramCase& velocity = kPrograms[2];
    const ProgramCase& envelope = kPrograms[3];
    const ProgramCase& lfoPitch = kPrograms[0];
    const ProgramCase& smoothed = kPrograms[5];
    const std::vector<float> zeros(kTicks, 0.0f);
    const std::vector<float> steady(kTicks, 0.8f);
    const std::vector<float> moving = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f};
    const std::vector<float> withNegativeZero = {1, 1, kNegativeZero, 1, 1, 1, 1};
    const std::vector<float> withPositiveZero = {1, 0.0f, 1, 1, 1, 0.0f, 1};
    const std::vector<float> lastSubnormal = {1, 1, 1, 1, 1, 1, kSubnormal};
    // The values compare equal but their words do not, so this buffer must not be treated as a
    // single standing value.
    const std::vector<float> zerosOfBothSigns = {0.0f, 0.0f, 0.0f, kNegativeZero, 0.0f, 0.0f, 0.0f};
    // Seven ticks of which just the last differs, which makes a comparison that stops one tick
    // early give the wrong answer.
    const std::vector<float> lastMoves = {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.85f};
    // The rows with -0 and +0 show the dividing line for flat blocks: adding a +0 product keeps +0
    // and ordinary values such as 1, but would turn -0 into +0, so that row has to go to the
    // general stage.
    const Case cases[] = {
        {"velocity, primed, first writer", &velocity, false, 2, 0.75f, {}, {}, false, 0.9f, kPrimed, false, 0, true},
        {"velocity, first block", &velocity, false, 2, 0.75f, {}, {}, false, 0.9f, 0, false, 0, true},
        {"velocity, refresh", &velocity, false, 2, 0.75f, {}, {}, false, 0.9f, kPrimed, true, 0, true},
        {"velocity, tail kept", &velocity, false, 2, 0.75f, {}, {}, false, 0.9f, kTail | kPrimed, false, 0, true},
        {"velocity onto a constant writer", &velocity, false, 2, 0.75f, {}, steady, true, 0.9f, kPrimed, false, 0,
         true},
        {"velocity onto a moving writer", &velocity, false, 2, 0.75f, {}, moving, false, 0.9f, kPrimed, false, 0,
         false},
        {"velocity, tail, onto a constant writer", &velocity, false, 2, 0.75f, {}, steady, true, 0.9f,
         kTail | kPrimed, false, 0, true},
        {"velocity, tail, onto one value not marked still", &velocity, false, 2, 0.75f, {}, steady, false, 0.9f,
         kTail | kPrimed, false, 0, true},
        {"velocity, tail, onto a moving writer", &velocity, false, 2, 0.75f, {}, moving, false, 0.9f,
         kTail | kPrimed, false, 0, false},
        {"velocity, tail, onto +0 and -0", &velocity, false, 2, 0.75f, {}, zerosOfBothSigns, true, 0.9f,
         kTail | kPrimed, false, 0, false},
        {"velocity, tail, onto a writer that moves at its last tick", &velocity, false, 2, 0.75f, {}, lastMoves,
         true, 0.9f, kTail | kPrimed, false, 0, false},
        {"a sustaining envelope onto a constant writer", &envelope, false, 2, 0.5f, {}, steady, true, 1.0f,
         kTail | kPrimed, false, 0, true},
        {"velocity with a depth input", &velocity, false, 2, 0.75f, steady, {}, false, 0.9f, kPrimed, false, 0,
         false},
        {"a sustaining envelope", &envelope, false, 2, 0.5f, {}, {}, false, 1.0f, kTail, false, 0, true},
        {"smoothed pitch settling", &smoothed, false, 6, 0.75f, {}, {}, false, 0.25f, kTail, false, 0, false},
        {"a still LFO, tail, depth 0", &lfoPitch, false, 6, 0.0f, {}, {}, false, 2.5f, kTail | kPrimed, false, 0,
         false},
        {"a still LFO, tail, depth 0.5", &lfoPitch, false, 6, 0.5f, {}, {}, false, 2.5f, kTail | kPrimed, false, 0,
         true},
        {"a depth target of one", &velocity, false, kModIntensityDestination, 0.75f, {}, {}, false, 0.3f, kPrimed,
         false, 1, true},
        {"a depth target of two", &velocity, false, kModIntensityDestination, 0.75f, {}, {}, false, 0.3f, kPrimed,
         false, 2, false},
        {"flat, base 2.5", &lfoPitch, true, 6, 0.75f, zeros, {}, false, 2.5f, kTail | kPrimed, false, 0, true},
        {"flat, no depth input, intensity 0, tail", &lfoPitch, true, 6, 0.0f, {}, {}, false, 2.5f,
         kTail | kPrimed, false, 0, true},
        {"flat, silent without a tail", &lfoPitch, true, 6, 0.0f, {}, {}, false, 2.5f, kPrimed, false, 0, false},
        {"flat, base -0", &lfoPitch, true, 6, 0.75f, zeros, {}, false, kNegativeZero, kTail | kPrimed, false, 0,
         false},
        {"flat, subnormal base", &lfoPitch, true, 24, 0.75f, zeros, {}, false, kSubnormal, kTail | kPrimed, false,
         0, false},
        {"flat, first block", &lfoPitch, true, 6, 0.75f, zeros, {}, false, 2.5f, kTail, false, 0, false},
        {"flat, refresh", &lfoPitch, true, 6, 0.75f, zeros, {}, false, 2.5f, kTail | kPrimed, true, 0, false},
        {"flat onto a writer", &lfoPitch, true, 6, 0.75f, zeros, moving, false, 2.5f, kTail | kPrimed, false, 0,
         true},
        {"flat onto a writer with -0", &lfoPitch, true, 6, 0.75f, zeros, withNegativeZero, false, 2.5f,
         kTail | kPrimed, false, 0, false},
        {"flat onto a writer with +0", &lfoPitch, true, 6, 0.75f, zeros, withPositiveZero, false, 2.5f,
         kTail | kPrimed, false, 0, true},
        {"flat onto a writer whose last tick is subnormal", &lfoPitch, true, 6, 0.75f, zeros, lastSubnormal, false,
         2.5f, kTail | kPrimed, false, 0, false},
        {"flat, a depth that moves", &lfoPitch, true, 6, 0.75f, {0, 0, 0, 0, 0, 0, 0.25f}, {}, false, 2.5f,
         kTail | kPrimed, false, 0, false},
    };
    // The general stage gets a pool and memory of its own. Both sides can then use the same stamp
    // and key, and the number of buffers claimed can be compared directly.
    std::vector<float> otherStorage(kControlBufferCount * kControlBufferFrames, -99.0f);
    auto other = std::make_unique<BModBufferManager>();
    for (int32_t b = 0; b < kControlBufferCount; ++b)
        other->controlBuffers[b] = otherStorage.data() + b * kControlBufferFrames;
    // One array in two halves: the shortcut's side writes the first kModOutputSlots entries and
    // the general side the second half, so entry key is compared with entry kModOutputSlots + key.
    auto monitors = std::make_unique<BModDisplayEntry[]>(2 * kModOutputSlots);
    uint32_t stamp = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = textOf(*c.program);
        LevelProbe mods[2];
        for (LevelProbe& mod : mods) {
            // The depth input is planted at position 0, so a modulator that should see it sits at
            // slot 0. The others sit at slot 20, where no depth input is claimed.
            mod.slotIndex = c.depth.empty() ? 20 : 0;
            mod.level = 0.6f;
            mod.targets[0].destination = c.destination;
            // A depth target names the modulator at position 3. The same 3 reappears in the key
            // and in the index into counts, and these must stay in step.
            mod.targets[0].subIndex = c.destination == kModIntensityDestination ? 3 : 0;
            mod.targets[0].intensity = c.intensity;
            mod.targets[0].adoptProgram(compiled(text));
            ModProgram& program = *mod.targets[0].program()->modProgram();
            // Set once, before the first block. The later blocks run with whatever flags the
            // previous block left, which is how the shortcuts meet them in use.
            program.setFlags(c.state);
            // As an earlier block's fetch of the base left it (a refresh:
            // the base has moved since).
            program.setRegisterValue(ModProgram::kIn, c.refresh ? c.base - 0.5f : c.base);
            // In a refresh row with base 0.9 the register holds 0.4, so a shortcut that skipped
            // the new fetch would leave a visibly different $in.
            mod.refresh = c.refresh ? 1 : 0;
        }
        const int32_t key = c.destination == kModIntensityDestination ? kModFirstIntensityKey * 16 + 3
                                                                      : modDestinationKey(c.destination, 0);
        for (int32_t block = 0; block < 3; ++block) {
            stamp = nextModStamp(stamp);
            bool taken = false;
            for (int32_t side = 0; side < 2; ++side) {
                // Each side works in its own pool but sees the same stamp, the same depth input
                // and the same earlier writer, so the path taken is the difference between them.
                BModBufferManager& p = side == 0 ? *pool : *other;
                p.nextBuffer = 0;
                if (!c.depth.empty()) {
                    BModOutputSlot* input = claimModBuffer(p, kModFirstIntensityKey * 16, stamp, false);
                    ASSERT_NE(input, nullptr);
                    std::copy(c.depth.begin(), c.depth.end(), input->buffer);
                }
                if (!c.earlier.empty()) {
                    BModOutputSlot* earlier = claimModBuffer(p, key, stamp, c.earlierConstant);
                    ASSERT_NE(earlier, nullptr);
                    std::copy(c.earlier.begin(), c.earlier.end(), earlier->buffer);
                }
                FixedBase base;
                base.value = c.base;
                int16_t counts[BModRenderArgs::kModulatedPositions] = {};
                // The other positions stay at 0, so the count read for position 3 is the one that
                // the row specifies.
                counts[3] = c.depthTargets;
                float values[kTicks];
                std::fill_n(values, kTicks, 0.4f);
                BModRenderArgs args;
                args.engine = &base;
                args.pool = &p;
                args.stamp = stamp;
                args.count = kTicks;
                args.slotIndex = mods[side].slotIndex;
                args.positionTargetCounts = counts;
                args.monitor = monitors.get() + side * kModOutputSlots;
                // A still row passes no array, so the value is the modulator's level of 0.6. A
                // flat row passes moving-type values that happen to be 0.4 throughout.
                args.signalIsConstant = !c.flat;
                if (c.flat) {
                    args.signal = values;
                    args.deferredSignal = &mods[side];
                    args.deferredValues = values;
                }
                LevelProbe& mod = mods[side];
                zt::CountAllocations counter;
                if (side == 0) {
                    ModProgram* program = nullptr;
                    BModOutputSlot* earlier = nullptr;
                    // A negative key is how stillModTargetKey() declines. In that case the block
                    // goes to the general stage below.
                    int32_t still = -1;
                    if (c.flat) {
                        // Returns whether it wrote the block. On false it must have changed
                        // nothing, because the ordinary render then starts from the same state as
                        // the twin does.
                        taken = renderFlatModTarget(mod, mod.targets[0], args);
                    } else if ((still = stillModTargetKey(mod.targets[0], args, program, earlier)) >= 0) {
                        EXPECT_EQ(still, key);
                        // The earlier writer's slot is looked up once and handed on to the render
                        // call, so it must be the very slot that a fresh search with this key and
                        // stamp gives.
                        EXPECT_EQ(earlier, findModBuffer(p, key, stamp));
                        renderStillModTarget(mod, mod.targets[0], *program, still, earlier, args);
                        taken = true;
                    }
                    if (!taken)
                        mod.render(args);
                } else {
                    // Calls the general stage directly with the one target, so the reference side
                    // does not pass through the modulator's own render().
                    renderModTargets(mod, mod.targets, 1, args);
                }
                EXPECT_EQ(counter.count(), 0);
            }
            // Checks the choice as well as the result. Without it a shortcut that always declined
            // would pass, since both sides would then run the general stage.
            if (block == 0)
                EXPECT_EQ(taken, c.taken);
            const BModOutputSlot* got = findModBuffer(*pool, key, stamp);
            const BModOutputSlot* want = findModBuffer(*other, key, stamp);
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            // The mark on the slot matters as much as the values, because a later writer to the
            // same destination may choose its own path by it.
            EXPECT_EQ(got->inUse, want->inUse) << "block " << block;
            for (int32_t k = 0; k < kTicks; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(got->buffer[k]), std::bit_cast<uint32_t>(want->buffer[k]))
                    << "block " << block << " tick " << k;
            // Equal positions mean both paths claimed the same number of buffers. An extra claim
            // would use up the pool faster without showing in the output.
            EXPECT_EQ(pool->nextBuffer, other->nextBuffer) << "block " << block;
            EXPECT_EQ(std::bit_cast<uint32_t>(monitors[key].value),
                      std::bit_cast<uint32_t>(monitors[kModOutputSlots + key].value));
            EXPECT_EQ(monitors[key].count, 7);
            const ModProgram& a = *mods[0].targets[0].program()->modProgram();
            const ModProgram& b = *mods[1].targets[0].program()->modProgram();
            for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
                EXPECT_EQ(a.registerWord(r), b.registerWord(r)) << "block " << block << " register " << r;
            EXPECT_EQ(a.flags(), b.flags()) << "block " << block;
            EXPECT_EQ(mods[0].refresh, mods[1].refresh) << "block " << block;
        }
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// The voice walk's form for a one-target modulator whose values move (a
// moving envelope's block) against the general stage on a twin, as above:
// where it takes the block, and where it leaves it to the general stage
// untouched, every destination word and mark, register, flag, refresh
// byte, claimed buffer and monitor entry match over three blocks.
TEST_F(TargetRenderShortcutsTest, AMovingOneTargetFormWritesWhatTheGeneralStageWrites)
{
    constexpr int32_t kTicks = 7;
    constexpr uint8_t kTail = ModProgram::kTailFlag;
    constexpr uint8_t kPrimed = ModProgram::kPrimedFlag;
    struct Case {
        const char* name;
        const ProgramCase* program;
        int32_t destination;
        float intensity;
        // Becomes the target's own flags, as in the row that sets the inverted flag. The program's
        // starting flags are given separately in state.
        uint8_t targetFlags;
        std::vector<float> signal;
        std::vector<float> depth;   // the depth input per tick; empty: none
        std::vector<float> earlier; // an earlier writer's values; empty: none
        bool earlierConstant;
        uint8_t state; // the program's flags at the first block
        bool refresh;
        // Expected on each of the three blocks, unlike in the still and flat test. What makes a
        // row decline here, such as a zero depth or a depth input, does not change from block to
        // block.
        bool taken;
    };
    const ProgramCase& envelope = kPrograms[3];
    const ProgramCase& lfoPitch = kPrograms[0];
    const ProgramCase& smoothed = kPrograms[5];
    const std::vector<float> falling = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
    const std::vector<float> swinging = {0.3f, -0.7f, 0.99f, -1.0f, 0.0f, 0.25f, -0.5f};
    // Equal ticks that nevertheless arrive as an array and are not announced as constant, so the
    // moving form has to handle a signal that happens to stand.
    const std::vector<float> standing(kTicks, 0.45f);
    const std::vector<float> steady(kTicks, 0.8f);
    const std::vector<float> moving = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f};
    // The declining rows mark the limits of this form: a depth of either zero, a depth input, a
    // depth target, and a program that does not run in lanes. A depth of 0.00005 is small but not
    // zero, so it is still taken.
    const Case cases[] = {
        {"an envelope onto a still writer", &envelope, 2, 0.5f, 0, falling, {}, steady, true, kTail | kPrimed, false,
         true},
        {"an envelope onto a moving writer", &envelope, 2, 0.5f, 0, falling, {}, moving, false, kTail | kPrimed,
         false, true},
        {"an envelope, first writer", &envelope, 2, 0.5f, 0, falling, {}, {}, false, kTail | kPrimed, false, true},
        {"an envelope, first block", &envelope, 2, 0.5f, 0, falling, {}, {}, false, 0, false, true},
        {"an envelope, refresh", &envelope, 2, 0.5f, 0, falling, {}, {}, false, kTail | kPrimed, true, true},
        {"an envelope, inverted", &envelope, 2, 0.5f, ModProgram::kInvertedFlag, falling, {}, steady, true,
         kTail | kPrimed, false, true},
        {"a silent depth without a tail", &envelope, 2, 0.00005f, 0, falling, {}, {}, false, kPrimed, false, true},
        {"values that stand in a moving block", &envelope, 2, 0.5f, 0, standing, {}, steady, true, kTail | kPrimed,
         false, true},
        {"pitch from an LFO", &lfoPitch, 6, 0.5f, 0, swinging, {}, moving, false, kTail | kPrimed, false, true},
        {"pitch at depth 0", &lfoPitch, 6, 0.0f, 0, swinging, {}, moving, false, kTail | kPrimed, false, false},
        {"pitch at depth -0", &lfoPitch, 6, kNegativeZero, 0, swinging, {}, {}, false, kTail | kPrimed, false,
         false},
        {"with a depth input", &lfoPitch, 6, 0.5f, 0, swinging, std::vector<float>(kTicks, 0.25f), {}, false,
         kTail | kPrimed, false, false},
        {"a depth target", &envelope, kModIntensityDestination, 0.5f, 0, falling, {}, {}, false, kTail | kPrimed,
         false, false},
        {"no lane form", &smoothed, 6, 0.5f, 0, swinging, {}, {}, false, kTail | kPrimed, false, false},
    };
    std::vector<float> otherStorage(kControlBufferCount * kControlBufferFrames, -99.0f);
    auto other = std::make_unique<BModBufferManager>();
    for (int32_t b = 0; b < kControlBufferCount; ++b)
        other->controlBuffers[b] = otherStorage.data() + b * kControlBufferFrames;
    auto monitors = std::make_unique<BModDisplayEntry[]>(2 * kModOutputSlots);
    uint32_t stamp = 1700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = textOf(*c.program);
        LevelProbe mods[2];
        for (LevelProbe& mod : mods) {
            mod.slotIndex = c.depth.empty() ? 20 : 0;
            mod.level = 0.6f;
            mod.targets[0].destination = c.destination;
            mod.targets[0].subIndex = c.destination == kModIntensityDestination ? 3 : 0;
            mod.targets[0].intensity = c.intensity;
            mod.targets[0].flags = c.targetFlags;
            mod.targets[0].adoptProgram(compiled(text));
            ModProgram& program = *mod.targets[0].modProgram();
            program.setFlags(c.state);
            // Chosen to differ from the bases used below, so it shows in the $in word whether a
            // block fetched the base or kept the register.
            program.setRegisterValue(ModProgram::kIn, 0.4f);
            mod.refresh = c.refresh ? 1 : 0;
        }
        const int32_t key = c.destination == kModIntensityDestination ? kModFirstIntensityKey * 16 + 3
                                                                      : modDestinationKey(c.destination, 0);
        for (int32_t block = 0; block < 3; ++block) {
            stamp = nextModStamp(stamp);
            bool taken = false;
            for (int32_t side = 0; side < 2; ++side) {
                BModBufferManager& p = side == 0 ? *pool : *other;
                p.nextBuffer = 0;
                if (!c.depth.empty()) {
                    BModOutputSlot* input = claimModBuffer(p, kModFirstIntensityKey * 16, stamp, false);
                    ASSERT_NE(input, nullptr);
                    std::copy(c.depth.begin(), c.depth.end(), input->buffer);
                }
                if (!c.earlier.empty()) {
                    BModOutputSlot* earlier = claimModBuffer(p, key, stamp, c.earlierConstant);
                    ASSERT_NE(earlier, nullptr);
                    std::copy(c.earlier.begin(), c.earlier.end(), earlier->buffer);
                }
                FixedBase base;
                // The base is 1.25, 1.5 and 1.75 over the three blocks. Because it moves, a fetch
                // made in one block and skipped in another gives a different word.
                base.value = 1.25f + 0.25f * float(block);
                int16_t counts[BModRenderArgs::kModulatedPositions] = {};
                counts[3] = 1;
                float values[kTicks];
                // Scales the row's signal by 1, 0.875 and 0.75 in turn, so a first tick of 0.9
                // becomes 0.7875 and then 0.675. Later blocks thus bring new words, while a
                // standing row stays standing within its block.
                for (int32_t k = 0; k < kTicks; ++k)
                    values[k] = c.signal[size_t(k)] * (1.0f - 0.125f * float(block));
                BModRenderArgs args;
                args.engine = &base;
                args.pool = &p;
                args.stamp = stamp;
                args.count = kTicks;
                args.slotIndex = mods[side].slotIndex;
                args.positionTargetCounts = counts;
                args.monitor = monitors.get() + side * kModOutputSlots;
                args.signal = values;
                LevelProbe& mod = mods[side];
                zt::CountAllocations counter;
                if (side == 0) {
                    // As with the flat form, false promises that nothing was touched. The render
                    // that follows depends on it to match the twin's registers, flags and claimed
                    // buffers.
                    taken = renderMovingModTarget(mod, mod.targets[0], args);
                    if (!taken)
                        mod.render(args);
                } else {
                    renderModTargets(mod, mod.targets, 1, args);
                }
                EXPECT_EQ(counter.count(), 0);
            }
            EXPECT_EQ(taken, c.taken) << "block " << block;
            const BModOutputSlot* got = findModBuffer(*pool, key, stamp);
            const BModOutputSlot* want = findModBuffer(*other, key, stamp);
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->inUse, want->inUse) << "block " << block;
            for (int32_t k = 0; k < kTicks; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(got->buffer[k]), std::bit_cast<uint32_t>(want->buffer[k]))
                    << "block " << block << " tick " << k;
            EXPECT_EQ(pool->nextBuffer, other->nextBuffer) << "block " << block;
            EXPECT_EQ(std::bit_cast<uint32_t>(monitors[key].value),
                      std::bit_cast<uint32_t>(monitors[kModOutputSlots + key].value));
            EXPECT_EQ(monitors[key].count, 7);
            const ModProgram& a = *mods[0].targets[0].modProgram();
            const ModProgram& b = *mods[1].targets[0].modProgram();
            for (int32_t r = 0; r < ModProgram::kRegisters; ++r)
                EXPECT_EQ(a.registerWord(r), b.registerWord(r)) << "block " << block << " register " << r;
            EXPECT_EQ(a.flags(), b.flags()) << "block " << block;
            EXPECT_EQ(mods[0].refresh, mods[1].refresh) << "block " << block;
        }
    }
    EXPECT_TRUE(presenter->shown().empty());
}

// A still target whose program keeps its tail gives the one-lane answer it
// kept from an earlier block only where that block had the same words, the
// same inverted flag and the same program form: block after block, one
// thing changed at a time (the signal, the depth, the $in another voice
// left, the inverted flag, another program, a fresh compile into the same
// program, a register that a lane reads besides the three words), each
// block's ticks and $out against a twin program run on that block's words.
// Through the voice walk's still shortcut and through the general stage.
TEST_F(TargetRenderShortcutsTest, AStillTargetGivesItsKeptLaneOnlyForTheWordsItWasTakenWith)
{
    constexpr int32_t kTicks = 16;
    // These texts are generated once and reused, so adopting the same text again gives a new
    // program object with identical source.
    const std::string velocity = textOf(kPrograms[2]);
    const std::string level = textOf(kPrograms[3]);
    const std::string pitch = textOf(kPrograms[0]);
    // Ignores $in and reads $a, a register outside the three words of signal, depth and input. An
    // answer remembered by those three words alone would be stale as soon as $a changes.
    const std::string fromA = "on modulate\n    $out := $a + fcinv_neg($signal) * $intensity\nend on\n";
    // The same steps run through both routes, because each of them can give out a kept answer. The
    // modulator is rebuilt for each pass, so nothing kept by one reaches the other.
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "the general stage" : "the still shortcut");
        LevelProbe mod;
        mod.slotIndex = 20;
        mod.level = 0.6f;
        BContModTarget& target = mod.targets[0];
        target.destination = 2;
        target.intensity = 0.75f;
        // Records the source of the program now in the target. The twin is compiled from it at
        // each step, so a step that changes the program must update this as well.
        std::string text = velocity;
        // Looks the program up afresh on each call. Adopting a new holder replaces the object, so
        // a reference kept across steps could be left dangling.
        const auto program = [&]() -> ModProgram& { return *target.program()->modProgram(); };
        // A holder of `with`, in the state a voice's earlier blocks leave: tail
        // and primed, $in at the base.
        const auto take = [&](const std::string& with) {
            text = with;
            target.adoptProgram(compiled(with));
            program().setFlags(ModProgram::kTailFlag | ModProgram::kPrimedFlag);
            program().setRegisterValue(ModProgram::kIn, 0.9f);
        };
        take(velocity);
        struct Step {
            const char* name;
            std::function<void()> change;
        };
        // The steps build on each other and their order is part of the test. After the signal,
        // depth and $in changes the block stands at 0.35, 0.5 and 0.7, and the following steps
        // vary the flag or the program over those same words.
        const Step steps[] = {
            {"first block", [] {}},
            {"the same words", [] {}},
            {"another signal", [&] { mod.level = 0.35f; }},
            {"the same words again", [] {}},
            {"another depth", [&] { target.intensity = 0.5f; }},
            {"another $in", [&] { program().setRegisterValue(ModProgram::kIn, 0.7f); }},
            {"inverted", [&] { target.flags |= ModProgram::kInvertedFlag; }},
            {"inverted, the same words", [] {}},
            {"not inverted", [&] { target.flags &= uint8_t(~ModProgram::kInvertedFlag); }},
            {"another program, the same words",
                [&] {
                    // take() puts $in back to 0.9, so it is set to 0.7 again. The three words then
                    // equal those of the step before, and the program is all that differs.
                    take(level);
                    program().setRegisterValue(ModProgram::kIn, 0.7f);
                }},
            {"a fresh compile into the same program",
                [&] {
                    text = velocity;
                    // Compiles into the program object already in the target, so its address stays
                    // the same. A kept answer identified by the object alone would wrongly survive
                    // this.
                    ASSERT_EQ(program().compile(velocity.c_str()), 0);
                    program().start();
                    program().setFlags(ModProgram::kTailFlag | ModProgram::kPrimedFlag);
                    program().setRegisterValue(ModProgram::kIn, 0.7f);
                }},
            {"a moved pitch",
                [&] {
                    // The destination changes together with the program, since the text was
                    // generated for destination 6 and the output key is derived from the target.
                    take(pitch);
                    target.destination = 6;
                }},
            {"a moved pitch, the same words", [] {}},
            {"a lane that reads $a",
                [&] {
                    // $a goes from 0.25 to -1.5 and then to 3.0 in the steps that follow, while
                    // signal, depth and $in stand still. $out has to move by about -1.75 and then
                    // by about 4.5.
                    take(fromA);
                    program().setRegisterValue(ModProgram::kA, 0.25f);
                }},
            {"$a changed, the same three words",
                [&] { program().setRegisterValue(ModProgram::kA, -1.5f); }},
            {"$a changed again", [&] { program().setRegisterValue(ModProgram::kA, 3.0f); }},
        };
        uint32_t stamp = 40;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // The change comes before the twin is set up, so the twin copies the registers and
            // target settings this block will really run with.
            step.change();
            stamp = nextModStamp(stamp);
            pool->nextBuffer = 0;
            FixedBase base;
            base.value = 0.9f;
            BModRenderArgs args;
            args.engine = &base;
            args.pool = pool.get();
            args.stamp = stamp;
            args.count = kTicks;
            args.slotIndex = mod.slotIndex;
            args.signalIsConstant = true;
            ModProgram& p = program();
            ASSERT_TRUE(p.runsInLanes());
            // A new twin at each step has nothing kept from earlier blocks, so its single run is a
            // full evaluation.
            auto twin = compiled(text);
            ModProgram& reference = twin->program;
            reference.setRegisterWord(ModProgram::kA, p.registerWord(ModProgram::kA));
            // Takes $in from the program's register and not from the base of 0.9. The program is
            // primed, so a value set by a step, such as 0.7, is the one the block must use. It is
            // read before rendering, while it is still this block's input.
            reference.setRegisterWord(ModProgram::kIn, p.registerWord(ModProgram::kIn));
            reference.setRegisterValue(ModProgram::kSignal, mod.level);
            reference.setRegisterValue(ModProgram::kIntensity, target.intensity);
            reference.setFlags(uint8_t(target.flags & ModProgram::kInvertedFlag));
            reference.run(ModProgram::kModulate);
            // A single word is enough for the whole block: signal, depth and $in stand still, so
            // the sixteen ticks must share it.
            const uint32_t want = reference.registerWord(ModProgram::kOut);

            ModProgram* found = nullptr;
            BModOutputSlot* earlier = nullptr;
            // Called on both passes, so the step is known to qualify for the still shortcut even
            // when the general stage then renders it. It also supplies the key and the earlier
            // slot that the shortcut needs.
            const int32_t key = stillModTargetKey(target, args, found, earlier);
            ASSERT_EQ(key, modDestinationKey(target.destination, 0));
            ASSERT_EQ(found, &p);
            {
                zt::CountAllocations counter;
                if (general)
                    renderModTargets(mod, &target, 1, args);
                else
                    renderStillModTarget(mod, target, p, key, earlier, args);
                EXPECT_EQ(counter.count(), 0);
            }
            const BModOutputSlot* slot = findModBuffer(*pool, key, stamp);
            ASSERT_NE(slot, nullptr);
            for (int32_t k = 0; k < kTicks; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(slot->buffer[k]), want) << "tick " << k;
            // A block served from a kept answer must also put that answer in the $out register, as
            // an evaluation would have done.
            EXPECT_EQ(p.registerWord(ModProgram::kOut), want);
        }
    }
    EXPECT_TRUE(presenter->shown().empty());
}

} // namespace
