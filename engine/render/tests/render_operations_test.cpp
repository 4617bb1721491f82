// The small render-path operations: the low-pass section design against
// scipy's filter design, the breakpoint segment search, the destination of a
// tag, the tempo-synced speed, a routing cell and the host's output ports.
#include "engine/instrument/host_output_ports.h"
#include "engine/render/render_operations.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/group_output_routing.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/note_value.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using voicestest::pythonNumbers;

// The numerator and denominator polynomials (in z^-1) of the cascade of
// sections 0 .. n/2 - 1.
void cascade(int32_t n, double ripple, std::vector<double>& b, std::vector<double>& a)
{
    b = {1.0};
    a = {1.0};
    const auto multiply = [](const std::vector<double>& x, const double (&y)[3]) {
        std::vector<double> out(x.size() + 2, 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            for (size_t j = 0; j < 3; ++j)
                out[i + j] += x[i] * y[j];
        return out;
    };
    for (int32_t p = 0; p < n / 2; ++p) {
        const BBiquadSection<double> s = designChebyshevSectionDouble(p, n, ripple);
        b = multiply(b, {s.b0, s.b1, s.b2});
        a = multiply(a, {1.0, -s.a1, -s.a2});
    }
}

TEST(RenderOperations, SectionDesignMatchesScipy)
{
    // Butterworth (ripple 0) of 2 and 4 poles: numerator and denominator of
    // scipy's design at 1/pi of Nyquist. Chebyshev of 2 and 4 poles: the
    // denominator, from scipy's analog prototype with the pass-band dip of
    // r per cent (epsilon = sqrt((100 / (100 - r))^2 - 1)), whose poles the
    // sections scale by 1 / cosh(acosh(1 / epsilon) / n) so that the
    // prototype's half-power point, not its ripple edge, sits at the
    // cut-off; then the same bilinear mapping as butter's.
    const std::vector<double> oracle = pythonNumbers(R"(
import math
import numpy
from scipy import signal
w = 1 / math.pi
for n in (2, 4):
    b, a = signal.butter(n, w)
    print(*b, *a)
for n, r in ((2, 0.5), (4, 0.5), (2, 10.0), (4, 10.0)):
    eps = math.sqrt((100 / (100 - r)) ** 2 - 1)
    z, p, k = signal.cheb1ap(n, 10 * math.log10(1 + eps * eps))
    p = p / math.cosh(math.acosh(1 / eps) / n) * 4 * math.tan(0.5)
    zd, pd, kd = signal.bilinear_zpk(z, p, k, fs=2)
    print(*numpy.poly(pd).real)
)");
    ASSERT_EQ(oracle.size(), 6u + 10u + 3u + 5u + 3u + 5u);
    size_t at = 0;
    for (int32_t n : {2, 4}) {
        std::vector<double> b, a;
        cascade(n, 0.0, b, a);
        for (double v : b)
            EXPECT_NEAR(v, oracle[at++], 1e-12) << "butter " << n << " b";
        for (double v : a)
            EXPECT_NEAR(v, oracle[at++], 1e-12) << "butter " << n << " a";
    }
    for (const auto& [n, r] : {std::pair{2, 0.5}, std::pair{4, 0.5}, std::pair{2, 10.0}, std::pair{4, 10.0}}) {
        std::vector<double> b, a;
        cascade(n, r, b, a);
        for (double v : a)
            EXPECT_NEAR(v, oracle[at++], 1e-12) << "cheby " << n << " ripple " << r;
    }

    // The Butterworth pole for n = 2, p = 0 is -cos(pi/4) + i sin(pi/4),
    // which the tiniest ripple still counts as.
    const BBiquadSection<double> tiny = designChebyshevSectionDouble(0, 2, 0.0001);
    const BBiquadSection<double> zero = designChebyshevSectionDouble(0, 2, 0.0);
    EXPECT_EQ(tiny.a1, zero.a1);
    EXPECT_EQ(tiny.a2, zero.a2);
}

TEST(RenderOperations, SinglePrecisionSectionRoundsEachCoefficientOnce)
{
    for (const auto& [p, n, r] : {std::tuple{0, 2, 0.0f}, std::tuple{1, 4, 0.5f}, std::tuple{3, 8, 2.0f}}) {
        const BBiquadSection<double> d = designChebyshevSectionDouble(p, n, double(r));
        const BBiquadSection<float> f = designChebyshevSection(p, n, r);
        EXPECT_EQ(f.b2, float(d.b2));
        EXPECT_EQ(f.b0, float(d.b2));
        EXPECT_EQ(f.b1, 2.0f * float(d.b2));
        EXPECT_EQ(f.a1, float(d.a1));
        EXPECT_EQ(f.a2, float(d.a2));
    }
}

TEST(RenderOperations, BreakpointSegments)
{
    BModCurve curve;
    curve.count = 3;
    curve.points[0].x = 0.0f;
    curve.points[1].x = 10.0f;
    curve.points[2].x = 20.0f;
    struct Case {
        float x;
        int32_t expected;
    };
    for (const Case& c : {Case{-1.0f, -1}, Case{0.0f, 0}, Case{5.0f, 0}, Case{10.0f, 1}, Case{15.0f, 1},
                          Case{20.0f, 1}, Case{25.0f, 1}})
        EXPECT_EQ(findBreakpointSegment(curve, c.x), c.expected) << c.x;

    // Fewer than two points have no segment.
    for (int8_t count : {int8_t(0), int8_t(1)}) {
        curve.count = count;
        EXPECT_EQ(findBreakpointSegment(curve, 5.0f), -1) << int(count);
        EXPECT_EQ(findBreakpointSegment(curve, 50.0f), -1) << int(count);
    }

    // Every count up to 32, at the points and between them, against a plain
    // walk: the four-point steps must land on the same segment.
    for (int8_t count = 2; count <= BModCurve::kMaxPoints; ++count) {
        curve.count = count;
        for (int32_t i = 0; i < count; ++i)
            curve.points[i].x = float(i * i);
        for (float x = -1.0f; x < float(count * count); x += 0.5f) {
            int32_t expected = -1;
            for (int32_t k = 0; k < count - 1; ++k)
                if (curve.points[k].x <= x)
                    expected = k;
            ASSERT_EQ(findBreakpointSegment(curve, x), expected) << int(count) << " " << x;
        }
    }
}

TEST(RenderOperations, DestinationOfTag)
{
    // From the destination names table: cutoff, resonance, distortion.
    EXPECT_EQ(destinationOfTag(20), 24);
    EXPECT_EQ(destinationOfTag(21), 25);
    EXPECT_EQ(destinationOfTag(65), 52);
    for (int32_t tag = 1; tag < kParDescriptorCount; ++tag) {
        const int32_t d = BParDescriptorTable[size_t(tag)].destination;
        ASSERT_EQ(destinationOfTag(tag), d != 0 ? d : -1) << tag;
    }
    // Past the descriptor records, the script-control tags among them.
    for (int32_t tag : {0, -1, 364, 549, 550, 551, 3115, 5677, 5678})
        EXPECT_EQ(destinationOfTag(tag), -1) << tag;
}

TEST(RenderOperations, TempoSyncedSpeed)
{
    BNoteValueSpeed speed(0.0f, 1000.0f);
    EXPECT_EQ(speed.toPhysical(3.0f, 1000.0f), 3.0f) << "sync off: the value";
    EXPECT_EQ(speed.toPhysical(3.0f, 1e-10f), 0.0f) << "no rate";

    speed.synced = true;
    speed.length = 1.0f;
    struct Case {
        float tempo;
        bool fraction;
        float value;
        float rate;
        float expected;
    };
    // One beat at 120 bpm is 0.5 s: 0.001 / 0.5 × rate / count. The speed
    // is not rounded: a sample that lasts four beats at 60 bpm plays at a
    // quarter of its speed, and a tempo between whole speeds gives one.
    for (const Case& c : {Case{120.0f, true, 1.0f, 1250.0f, 2.5f}, Case{120.0f, false, 1.0f, 1250.0f, 2.5f},
                          Case{0.0f, true, 1.0f, 1250.0f, 2.5f}, Case{0.05f, true, 2.0f, 1250.0f, 1.25f},
                          Case{60.0f, true, 4.0f, 1000.0f, 0.25f}, Case{60.0f, false, 4.0f, 1000.0f, 0.25f},
                          Case{240.0f, false, 1.0f, 1100.0f, 4.4f}, Case{120.0f, false, 0.5f, 1250.0f, 2.5f}}) {
        speed.tempo = c.tempo;
        speed.fraction = c.fraction;
        EXPECT_FLOAT_EQ(speed.toPhysical(c.value, c.rate), c.expected) << c.tempo << " " << c.fraction;
    }
    speed.wholeUnits = false;
    speed.fraction = false;
    speed.tempo = 120.0f;
    EXPECT_FLOAT_EQ(speed.toPhysical(0.5f, 1250.0f), 5.0f) << "without whole units half a beat counts as half";
}

TEST(RenderOperations, RoutingCellOfASetReadsItsNibble)
{
    BGroupOutputRouting<2> routing;
    routing.rows[9] = 0xA5;
    const BGroupOutputRoutingBase& table = routing;
    EXPECT_EQ(table.get(3, 1), 0xA) << "channel 3 of set 1: high nibble of byte 9";
    EXPECT_EQ(table.get(2, 1), 0x5);
    EXPECT_EQ(table.get(3, 0), 0);
}

class HostOutputPorts : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        for (OutputPartition& strip : engine->rack().outputs.strips)
            strip.numChannels = 0;
        setStrip(0, 2, "st. 1");
        setStrip(1, 1, "mono");
        setStrip(2, 6, "surr");
        setStrip(3, 10, "wide");
    }
    void TearDown() override
    {
        gHostFlavour = 0;
        OneEngineTest::TearDown();
    }
    void setStrip(int32_t index, int16_t channels, const char* name)
    {
        engine->rack().outputs.strips[index].numChannels = channels;
        engine->rack().outputs.strips[index].setName(name);
    }
};

TEST_F(HostOutputPorts, StripsBecomePortsAndTheRestIsUnassigned)
{
    struct Case {
        int32_t port;
        int32_t channels;
        bool active;
        const char* name;
    };
    for (const Case& c : {Case{0, 2, true, "st. 1"}, Case{1, 1, true, "mono"}, Case{2, 6, true, "surr"},
                          Case{3, 1, true, "wide [1]"}, Case{12, 1, true, "wide [10]"},
                          Case{13, 0, false, " unassigned [1]"}, Case{20, 0, false, " unassigned [8]"},
                          Case{-1, 0, false, "<error>"}}) {
        const BHostOutputPort info = hostOutputPortInfo(*engine, c.port, 128);
        EXPECT_EQ(info.channelCount, c.channels) << c.port;
        EXPECT_EQ(info.active, c.active) << c.port;
        EXPECT_EQ(info.name, c.name) << c.port;
    }

    gHostFlavour = 2;
    EXPECT_EQ(hostOutputPortInfo(*engine, 0, 128).name, "Zt. st. 1");
    EXPECT_EQ(hostOutputPortInfo(*engine, 4, 128).name, "Zt. wide [2]");
    EXPECT_EQ(hostOutputPortInfo(*engine, 13, 128).name, "Zt.  unassigned [1]");
    gHostFlavour = 1;
    EXPECT_EQ(hostOutputPortInfo(*engine, 0, 128).name, "st. 1");
}

// An output's source follows the output mapping, not the strips' order: the
// mono strip moved onto output 40, the wide strip's third channel onto 0.
TEST_F(HostOutputPorts, AnOutputsSourceIsTheStripChannelMappedOntoIt)
{
    int32_t* map = engine->rack().outputs.physOutMapping;
    std::iota(map, map + BOutputConfiguration::kChannels, 0);
    map[2] = 40;  // "mono"
    map[0] = 127; // "st. 1" L off the used outputs
    map[11] = 0;  // "wide", its third channel
    struct Case {
        int32_t output;
        int32_t channels;
        int32_t position;
        const char* name;
    };
    for (const Case& c : {Case{0, 1, 0, "wide [3]"}, Case{1, 2, 1, "st. 1"}, Case{40, 1, 0, "mono"},
                          Case{2, 0, 0, "<error>"}, Case{5, 6, 2, "surr"}, Case{127, 2, 0, "st. 1"},
                          Case{128, 0, 0, "<error>"}, Case{-1, 0, 0, "<error>"}}) {
        int32_t position = -1;
        const BHostOutputPort info = hostOutputSourceInfo(*engine, c.output, position);
        EXPECT_EQ(info.channelCount, c.channels) << c.output;
        EXPECT_EQ(position, c.position) << c.output;
        EXPECT_EQ(info.name, c.name) << c.output;
    }
}

TEST_F(HostOutputPorts, TheHostsChannelCountCapsTheWalk)
{
    // Three host channels hold "st. 1" and "mono"; the surround strip does
    // not start within them.
    EXPECT_TRUE(hostOutputPortInfo(*engine, 1, 3).active);
    const BHostOutputPort beyond = hostOutputPortInfo(*engine, 2, 3);
    EXPECT_FALSE(beyond.active);
    EXPECT_EQ(beyond.channelCount, 0);
    EXPECT_EQ(beyond.name, " unassigned [1]");
    EXPECT_EQ(hostOutputPortInfo(*engine, 0, 0).name, " unassigned [1]");

    for (OutputPartition& strip : engine->rack().outputs.strips)
        strip.numChannels = 1;
    EXPECT_EQ(hostOutputPortInfo(*engine, 127, 1000).channelCount, 1);
    EXPECT_EQ(hostOutputPortInfo(*engine, 128, 1000).name, "<error>") << "past 128 strips in use";
}

} // namespace
