// The sampler-hardware chains: their cascades against python3's direct
// evaluation of the difference equations, the quantisers, the emulated
// pitch and its rate conversion, the end of the source, loop seams and the
// filter choices of the S1200 machine.

#include "engine/voices/modes/tests/mode_rig.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using voicestest::ModeRig;

// Shared by the inputs and the comparison, so the oracle must answer 8 chains x 2 inputs x 256 =
// 4,096 numbers.
constexpr int32_t kCascadeFrames = 256;

// The response to a single 1.0 lays a chain's coefficients bare: an error in one shows from the
// frame where it first acts.
std::vector<double> impulse()
{
    std::vector<double> x(kCascadeFrames, 0.0);
    x[0] = 1.0;
    return x;
}

// A burst of white noise in -1 .. 1 for 64 frames, then silence (the tail
// shows the recursion).
std::vector<double> noiseBurst()
{
    std::vector<double> x(kCascadeFrames, 0.0);
    // The start value must not be zero, because shifts and exclusive ors would then yield zero
    // forever. Being constant, it gives the same noise on each run.
    uint32_t state = 0x12345678u;
    for (int32_t i = 0; i < 64; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit range onto -1 up to just under 1: 0 gives -1 and 2147483648 gives 0.
        x[size_t(i)] = double(state) / 2147483648.0 - 1.0;
    }
    return x;
}

std::string pythonList(const std::vector<double>& x)
{
    std::ostringstream out;
    // 17 significant digits carry a double through text without loss, so Python filters exactly
    // the same input.
    out.precision(17);
    out << "[";
    // The comma left after the last value is legal in a Python list.
    for (double v : x)
        out << v << ",";
    out << "]";
    return out.str();
}

// The equations as the chains are specified, evaluated one by one.
const char* const kCascadeOracle = R"PY(
def sections(x, secs):
    # secs: (b1, b2, a1, a2) of y = x + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]
    for b1, b2, a1, a2 in secs:
        y = []
        for n in range(len(x)):
            x1 = x[n-1] if n >= 1 else 0.0
            x2 = x[n-2] if n >= 2 else 0.0
            y1 = y[n-1] if n >= 1 else 0.0
            y2 = y[n-2] if n >= 2 else 0.0
            y.append(x[n] + b1*x1 + b2*x2 + a1*y1 + a2*y2)
        x = y
    return x
def zero_gain(x, z, g):
    return [(x[n] + z*(x[n-1] if n >= 1 else 0.0)) * g for n in range(len(x))]
def mpc_in(x):
    y = sections(x, [(-0.28141487, 0.81103861, 0.74932534, -0.68763572),
                     (0.08956885, 0.54539299, 0.97501463, -0.33781010),
                     (2.36959529, 0.0, 0.51474810, -0.93068129),
                     (1.83696651, 0.0, -0.60575694, 0.0),
                     (-0.83227962, 0.0, 0.04418775, 0.0)])
    return zero_gain(y, 0.67467517, -0.01430430)
def mpc_out(x):
    y = sections(x, [(1.64301491, 0.78704154, -1.68950641, -0.90469050),
                     (-0.05572627, 0.00160257, -0.69156682, -0.33692092),
                     (0.11763238, 0.0, 0.40236434, -0.21852610),
                     (2.05787325, 0.0, 0.04464484, -0.00134661),
                     (-0.56311470, 0.0, 0.63135499, 0.0),
                     (0.58186710, 0.0, 0.58139586, 0.0)])
    return zero_gain(y, 0.14030731, 0.86376208)
def sp_in(x):
    y = sections(x, [(-0.63545704, 0.99903607, 1.36158860, -0.94797438),
                     (-1.12566161, 1.00022304, 1.34965336, -0.81353265),
                     (-0.89275962, 1.00032532, 1.41422474, -0.63074571),
                     (1.0, 0.0, 0.72238940, 0.0)])
    return [v * -0.0071456917 for v in y]
def sp_smooth(x):
    b = [0.018067108, 0.046637315, 0.08319678, 0.09716846, 0.08319678, 0.046637315, 0.018067108]
    a = [0.0, -2.1981416, 3.277194, -2.952179, 1.832268, -0.6932547, 0.1316344]
    y = []
    for n in range(len(x)):
        v = sum(b[k] * x[n-k] for k in range(7) if n-k >= 0)
        v -= sum(a[k] * y[n-k] for k in range(1, 7) if n-k >= 0)
        y.append(v)
    return y
TABLES = {2: (1.32910299, 1.52137613, 0.75025004, -0.66894174, -0.73575431, 0.00056860270),
          3: (1.14968622, 1.38225329, 0.70128715, -0.62430567, -0.69162297, 0.0013706519),
          4: (0.92429352, 1.23134410, 0.64387345, -0.57817054, -0.65181923, 0.0030597833),
          5: (0.77876019, 1.11106336, 0.58167791, -0.55631691, -0.62500811, 0.0052240738)}
def sp_out(choice):
    A0, A1, A2, A3, A4, g = TABLES[choice]
    def f(x):
        y = sections(x, [(2.00052595, 1.00052667, A0, A3), (1.99862385, 0.99862450, A1, A4),
                         (1.00085032, 0.0, A2, 0.0)])
        return [v * g for v in y]
    return f
for f in [mpc_in, mpc_out, sp_in, sp_smooth, sp_out(2), sp_out(3), sp_out(4), sp_out(5)]:
    for x in INPUTS:
        print(" ".join(repr(v) for v in f(x)))
)PY";

TEST(VintageChains, EachCascadeMatchesTheDifferenceEquations)
{
    using Cascade = std::function<double(double)>;
    struct Case {
        const char* name;
        // A factory and not a filter, so each input starts on a chain with cleared state; the
        // lambda it returns owns the filter and changes it from call to call.
        std::function<Cascade()> make;
    };
    // The order must match the list at the end of the Python script, since results are paired by
    // position alone. Output choices 2 to 5 there are the indices 0 to 3 here.
    const std::vector<Case> cases = {
        {"mp60 input", [] { return [f = BMPC60InputFilter()](double x) mutable { return f.process(x); }; }},
        {"mp60 output", [] { return [f = BMPC60OutputFilter()](double x) mutable { return f.process(x); }; }},
        {"s1200 input", [] { return [f = BSP1200InputFilter()](double x) mutable { return f.process(x); }; }},
        {"s1200 smoothing", [] { return [f = BSP1200SmoothingFilter()](double x) mutable { return f.process(x); }; }},
        {"s1200 output 2", [] { return [f = BSP1200OutputFilter()](double x) mutable { return f.process(x, 0); }; }},
        {"s1200 output 3", [] { return [f = BSP1200OutputFilter()](double x) mutable { return f.process(x, 1); }; }},
        {"s1200 output 4", [] { return [f = BSP1200OutputFilter()](double x) mutable { return f.process(x, 2); }; }},
        {"s1200 output 5", [] { return [f = BSP1200OutputFilter()](double x) mutable { return f.process(x, 3); }; }},
    };
    const std::vector<std::vector<double>> inputs = {impulse(), noiseBurst()};
    // INPUTS has to be defined ahead of the oracle text, which reads it in its last loop.
    std::string script = "INPUTS = [" + pythonList(inputs[0]) + "," + pythonList(inputs[1]) + "]\n";
    script += kCascadeOracle;
    const std::vector<double> expected = voicestest::pythonNumbers(script);
    ASSERT_EQ(expected.size(), cases.size() * inputs.size() * size_t(kCascadeFrames));
    // Runs on through all chains and inputs without a reset, as the script prints chain by chain,
    // and within each the impulse before the noise.
    size_t at = 0;
    for (const Case& c : cases)
        for (size_t input = 0; input < inputs.size(); ++input) {
            SCOPED_TRACE(std::string(c.name) + (input == 0 ? " impulse" : " noise"));
            Cascade run = c.make();
            double worst = 0.0;
            for (int32_t n = 0; n < kCascadeFrames; ++n, ++at)
                worst = std::max(worst, std::fabs(run(inputs[input][size_t(n)]) - expected[at]));
            EXPECT_LT(worst, 1e-6);
        }
}

TEST(VintageChains, QuantisersRoundInFloatHalvesToEven)
{
    struct Case {
        float in;
        float mp60;
    };
    // In steps of 1/2048, 0.5 goes to 0 while 1.5 and 2.5 both go to 2, the even neighbour. The
    // last two inputs show that values beyond 1 are not clipped.
    const Case cases[] = {
        {0.5f / 2048.0f, 0.0f},          {1.5f / 2048.0f, 2.0f / 2048.0f}, {2.5f / 2048.0f, 2.0f / 2048.0f},
        {-1.5f / 2048.0f, -2.0f / 2048.0f}, {1.5f, 1.5f},                  {3.0e9f, 3.0e9f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BMPC60::quantise(c.in), c.mp60) << c.in;
    // 724.07733 steps per unit, back through 0.0013810679: 12 bits at 1/(2√2).
    EXPECT_FLOAT_EQ(BSP1200::quantise(0.01f), 7.0f * 0.0013810679f);
    // 1.0 x 724.07733 rounds down to 724 steps and 0.01 to 7, so full scale comes back as about
    // 0.9999.
    EXPECT_FLOAT_EQ(BSP1200::quantise(1.0f), 724.0f * 0.0013810679f);
    EXPECT_FLOAT_EQ(BSP1200::quantise(2.5f / 724.07733f), 2.0f * 0.0013810679f);
    // About -0.07 of a step rounds to zero. Negative and positive zero compare equal, so the sign
    // is not tested here.
    EXPECT_EQ(BSP1200::quantise(-0.0001f), -0.0f);
}

TEST(VintageChains, EmulatedPitchIsHeldToTheHardwareRange)
{
    struct Case {
        double u, mp60, s1200;
    };
    // Ratios within 0.00005 of 1 become exactly 1, while 0.9998 is kept. Outside that, results are
    // held within 0.5 .. 1.49831, and NaN becomes 1.
    const Case cases[] = {
        {1.00005, 1.0, 1.0}, {0.99995, 1.0, 1.0}, {0.25, 0.5, 0.5},      {2.0, 1.49831, 1.49831},
        {1.2, 1.2, 1.2},     {0.9998, 0.9998, 0.9998},                  {NAN, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BMPC60::emulatedPitch(c.u), c.mp60) << c.u;
        EXPECT_EQ(BSP1200::emulatedPitch(c.u), c.s1200) << c.u;
    }
}

// These tests call the machines directly, without the glue, so nothing here wraps loops or ends
// the voice; renderDirect sets the rate and the source end that the machine needs.
class VintageMachineTest : public ModeRig {
protected:
    // Renders `total` frames of `machine` at output rate `rate` and pitch
    // ratio `pitch` in calls of 512; answers channel 0.
    // With `perFrame`, each output frame's ratio is pitch × perFrame[n].
    std::vector<float> renderDirect(BVintageMachine& machine, float rate, float pitch, int32_t total,
                                    const float* perFrame = nullptr)
    {
        machine.setSampleRate(rate);
        machine.setEnd(sample->playback.frameCount);
        BMachineScratch s = scratch();
        std::vector<float> out;
        for (int32_t done = 0; done < total; done += 512) {
            // Goes in as the frames wanted and comes back as the frames not made, hence the copy
            // in asked and the length asked - frames below.
            int32_t frames = std::min(512, total - done);
            const int32_t asked = frames;
            machine.renderModulated(s, *voice, engine->voiceBuffersA[0], 1, perFrame, pitch, frames, 0);
            out.insert(out.end(), channel(0), channel(0) + (asked - frames));
            // A call that falls short means the source has ended, so the result is shorter than
            // total and its size tells how far the machine got.
            if (frames > 0)
                break;
        }
        return out;
    }
};

TEST_F(VintageMachineTest, MP60AppliesPointEightOnlyAwayFrom44100)
{
    makeMonoSample(44100, [](int32_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0); });
    BMPC60 at44;
    at44.start(0.0);
    const std::vector<float> a = renderDirect(at44, 44100.0f, 1.0f, 22050);
    BMPC60 at48;
    at48.start(0.0);
    // The same musical pitch at 48 kHz.
    const std::vector<float> b = renderDirect(at48, 48000.0f, 44100.0f / 48000.0f, 24000);
    ASSERT_EQ(a.size(), 22050u);
    ASSERT_EQ(b.size(), 24000u);
    // The first 4,000 frames are left out so that the start of the chains does not weigh on the
    // level. A factor of 0.8 is 20 log10(0.8) = -1.94 dB.
    const double db = 20.0 * std::log10(voicestest::rms(b, 4000, 24000) / voicestest::rms(a, 4000, 22050));
    EXPECT_NEAR(db, -1.94, 0.3);
}

TEST_F(VintageMachineTest, FetchReadsWhatTheEmulatedPitchDoesNotMake)
{
    makeMonoSample(100000, [](int32_t i) { return 0.25 * std::sin(i * 0.01); });
    struct Case {
        float pitch;
        float perFrame; // 0: no per-frame buffer
        double expected;
    };
    // A per-frame factor leaves the emulated pitch at v(pitch) and reads
    // the rest through the fetch.
    const Case cases[] = {{0.25f, 0.0f, 11025.0}, {1.0f, 0.0f, 44100.0}, {2.0f, 0.0f, 88200.0},
                          {1.0f, 2.0f, 88200.0},  {0.5f, 0.5f, 11025.0}};
    // For pitch 2 the emulated part is held at 1.49831 and the fetch makes up the other 1.335, so
    // 44,100 output frames still read 88,200. For 0.5 x 0.5 the total is 0.25, or 11,025 frames.
    for (int32_t which = 0; which < 2; ++which)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (which ? "s1200 " : "mp60 ") << c.pitch << " x " << c.perFrame);
            BMPC60 mp;
            BSP1200 sp;
            BVintageMachine& machine = which ? static_cast<BVintageMachine&>(sp) : mp;
            machine.start(0.0);
            // 512 factors suffice for any length, since renderDirect passes the same buffer to
            // every call.
            const std::vector<float> factors(512, c.perFrame);
            const std::vector<float> out =
                renderDirect(machine, 44100.0f, c.pitch, 44100, c.perFrame > 0.0f ? factors.data() : nullptr);
            EXPECT_EQ(out.size(), 44100u);
            EXPECT_NEAR(machine.position(), c.expected, c.expected * 0.01);
            // The 100,000 frames of the sample exceed the longest read of 88,200, so no case may
            // reach the end.
            EXPECT_FALSE(machine.finished());
        }
}

TEST_F(VintageMachineTest, SourceEndingMidCallLeavesTheMissingFramesAndFinishes)
{
    makeMonoSample(300, [](int32_t) { return 0.5; });
    for (int32_t which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "s1200" : "mp60");
        BMPC60 mp;
        BSP1200 sp;
        BVintageMachine& machine = which ? static_cast<BVintageMachine&>(sp) : mp;
        machine.start(0.0);
        machine.setSampleRate(44100.0f);
        machine.setEnd(300);
        BMachineScratch s = scratch();
        int32_t frames = 512;
        // Called without renderDirect, because the count left in frames is itself what is tested.
        machine.renderUnpitched(s, *voice, engine->voiceBuffersA[0], 1, frames, 0);
        // One source frame per output frame: the 300 frames are made.
        EXPECT_NEAR(frames, 512 - 300, 2);
        EXPECT_TRUE(machine.finished());
    }
}

TEST_F(VintageMachineTest, JumpKeepsTheChainRingingAndStartClearsIt)
{
    // The pulse ends at frame 64 and each render makes 100, so the chain has taken in the whole
    // pulse by the time of the jump.
    makeMonoSample(4096, [](int32_t i) { return i < 64 ? 0.8 : 0.0; });
    for (int32_t which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "s1200" : "mp60");
        BMPC60 mp;
        BSP1200 sp;
        BVintageMachine& machine = which ? static_cast<BVintageMachine&>(sp) : mp;
        machine.start(0.0);
        const std::vector<float> first = renderDirect(machine, 48000.0f, 1.0f, 100);
        // Moves only the read position. The filters keep their state, so the second run opens with
        // what is left of the first.
        machine.jumpTo(0.0);
        const std::vector<float> jumped = renderDirect(machine, 48000.0f, 1.0f, 100);
        machine.start(0.0);
        const std::vector<float> restarted = renderDirect(machine, 48000.0f, 1.0f, 100);
        // Exact equality: start has to clear every bit of state, or the remains of two runs would
        // show.
        EXPECT_EQ(restarted, first);
        EXPECT_NE(jumped, first);
        // The chain's delay: the first frames after the jump are the tail of
        // the frames before it, not the new start's silence.
        EXPECT_NE(jumped[0], first[0]);
    }
}

TEST_F(VintageMachineTest, S1200FilterChoiceTakesEffectAtTheNextRender)
{
    makeMonoSample(8192, [](int32_t i) { return 0.6 * std::sin(i * 0.7) + 0.3 * std::sin(i * 0.05); });
    // One machine renders 512 frames per choice and only the last block is returned. Two runs can
    // thus be compared only if their lists are equally long, as in {3, 9} against {3, 3}.
    auto run = [&](std::initializer_list<int32_t> choices) {
        BSP1200 sp;
        sp.start(0.0);
        std::vector<float> last;
        for (int32_t choice : choices) {
            sp.outputFilter = choice;
            last = renderDirect(sp, 44100.0f, 1.0f, 512);
        }
        return last;
    };
    // Constructed with choice 1 over choice 5's tables: an unknown choice
    // filters with those.
    EXPECT_EQ(run({9}), run({5}));
    // After a known choice, an unknown one leaves that choice's tables in use, so 9 goes on
    // filtering as 3 did.
    EXPECT_EQ(run({3, 9}), run({3, 3}));
    EXPECT_EQ(run({2, 0}), run({2, 2}));
    // Choice 1 does no output filtering, so it has to differ from choice 5 although a new machine
    // holds the tables of 5.
    EXPECT_NE(run({1}), run({5}));
    EXPECT_NE(run({2}), run({5}));
}

TEST_F(VintageMachineTest, S1200SmoothsOnlyBelowItsFetchRate)
{
    makeMonoSample(8192, [](int32_t i) { return 0.4 * std::sin(i * 0.03); });
    // Without smoothing or output filter every frame is one of the held
    // 12-bit values.
    auto heldValues = [&](float rate) {
        BSP1200 sp;
        sp.start(0.0);
        sp.outputFilter = 1;
        // The ratio 44100 / rate cancels the output rate, so both rates play the sample at its
        // natural speed and only the smoothing can differ.
        const std::vector<float> out = renderDirect(sp, rate, 44100.0f / rate, 2048);
        int32_t onGrid = 0;
        // The first 64 frames are skipped as start-up.
        for (size_t i = 64; i < out.size(); ++i) {
            // Dividing by the step size turns a held value into a whole number; within 0.001 of
            // one it counts as on the grid.
            const double steps = double(out[i]) / 0.0013810679;
            onGrid += std::fabs(steps - std::nearbyint(steps)) < 1e-3 ? 1 : 0;
        }
        return double(onGrid) / double(out.size() - 64);
    };
    // At 104,000 Hz every frame counted must be a held value. At 96,000 Hz the smoothing moves
    // more than half of them off the grid.
    EXPECT_EQ(heldValues(104000.0f), 1.0);
    EXPECT_LT(heldValues(96000.0f), 0.5);
}

TEST_F(VintageMachineTest, VoiceCopiesKeepTheirOwnChains)
{
    makeMonoSample(8192, [](int32_t i) { return 0.5 * std::sin(i * 0.02); });
    BMPC60 prototype;
    // Raw storage for two copies that cloneInto builds in place, aligned to 16 bytes for the
    // objects it will hold.
    alignas(16) static unsigned char storage[2][sizeof(BMPC60)];
    auto* a = static_cast<BMPC60*>(prototype.cloneInto(storage[0]));
    auto* b = static_cast<BMPC60*>(prototype.cloneInto(storage[1]));
    a->start(0.0);
    b->start(0.0);
    const std::vector<float> first = renderDirect(*a, 48000.0f, 1.0f, 1024);
    EXPECT_GT(a->position(), 1000.0);
    // Rendering a must leave b untouched: its position and its write index are still at the start.
    EXPECT_EQ(b->position(), 0.0);
    EXPECT_EQ(b->writeA, 0);
    // b then makes exactly the samples that a made, which would fail if the copies shared any
    // filter state.
    EXPECT_EQ(renderDirect(*b, 48000.0f, 1.0f, 1024), first);
    // Objects built in place are not destroyed by their storage, so the destructors are called by
    // hand.
    a->~BMPC60();
    b->~BMPC60();
}

} // namespace
