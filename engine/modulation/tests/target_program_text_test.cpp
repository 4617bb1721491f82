// The generated Mod programs of modulation targets: the texts byte for
// byte where they are fixed, every text of a grid compiled and run, the
// smoothing, and the curve sampling behind shaped targets.
#include "engine/modulation/shaping_curve.h"
#include "engine/modulation/target_program_text.h"

#include "engine/modlang/mod_program.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/group.h"
#include "engine/modulation/lfo_math.h"
#include "engine/serialisation/blocks/mod_target.h"

#include "platform/presenter/message_box_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::platform::HeadlessPresenter;

BModTarget targetOf(int32_t destination, int16_t smoothing = 0)
{
    BModTarget target;
    target.destination = destination;
    target.smoothing = smoothing;
    return target;
}

std::string textOf(const BModTarget& target, const BTargetProgramSource& source)
{
    std::string text;
    appendTargetProgramText(text, target, source);
    return text;
}

// The lines of the modulate handler that follow "on modulate".
std::string modulateHandler(const std::string& text)
{
    const std::size_t at = text.find("on modulate\n");
    return at == std::string::npos ? std::string() : text.substr(at);
}

class TargetProgramTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        pool.reserve(256 * 1024);
    }
    void TearDown() override { scopedPresenter.reset(); }

    // The program compiled from the text and set up, as a target gets it.
    std::unique_ptr<ModProgram> compiled(const std::string& text)
    {
        auto program = std::make_unique<ModProgram>(&pool);
        EXPECT_EQ(program->compile(text.c_str()), 0);
        program->start();
        EXPECT_TRUE(presenter->shown().empty()) << text << presenter->shown().front().text;
        return program;
    }
    // $out of one modulate run.
    static float run(ModProgram& p, float in, float signal, float intensity, bool inverted = false)
    {
        p.setFlags(uint8_t((p.flags() & ~ModProgram::kInvertedFlag) | (inverted ? ModProgram::kInvertedFlag : 0)));
        p.setRegisterValue(ModProgram::kIn, in);
        p.setRegisterValue(ModProgram::kSignal, signal);
        p.setRegisterValue(ModProgram::kIntensity, intensity);
        p.run(ModProgram::kModulate);
        return p.registerValue(ModProgram::kOut);
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    BPoolMemInstance<PMThreadSync::None> pool;
};

TEST_F(TargetProgramTextTest, TheFixedTextsOfVolumeAndPan)
{
    BTargetProgramSource envelope;
    envelope.type = 2;
    EXPECT_EQ(textOf(targetOf(2), envelope),
              "on init\nend on\n\non note\n  has_tail(0)\nend on\n\non modulate\n"
              "    $out := ($in * (1.0 - (1.0 - ...\n         fcinv_flip($signal)) * $intensity))\nend on\n\n");
    EXPECT_EQ(modulateHandler(textOf(targetOf(3), envelope)),
              "on modulate\n    $out := $in + fcinv_neg($signal) * $intensity\nend on\n\n");
    EXPECT_NE(textOf(targetOf(33), envelope).find("fcinv_neg($signal * 0.666666666666667)"), std::string::npos);
}

TEST_F(TargetProgramTextTest, TheFormulaEveryNewGroupHoldsCompiles)
{
    // CR LF lines and a continued line, as groups store it.
    auto p = compiled(BGroup::kDefaultFormula);
    EXPECT_FLOAT_EQ(run(*p, 0.5f, 0.25f, 1.0f), 0.125f);
    EXPECT_FLOAT_EQ(run(*p, 0.5f, 0.25f, 0.5f), 0.3125f);
}

TEST_F(TargetProgramTextTest, ShapedTargetsOfBipolarSources)
{
    BTargetProgramSource lfo;
    lfo.type = 1;
    lfo.bipolar = true;
    BModTarget volume = targetOf(2);
    ASSERT_NE(volume.activateTable(), nullptr);
    for (int i = 0; i < BModTable::kSteps; ++i)
        volume.table->values[i] = float(i) / 3.0f;
    const std::string text = textOf(volume, lfo);
    EXPECT_NE(text.find("fcinv_flip(ftable($c, frange_uni($signal)))"), std::string::npos);
    // 129 table lines, the last repeating entry 127, each value as "%.9g".
    std::size_t lines = 0;
    for (std::size_t at = text.find("  $c["); at != std::string::npos; at = text.find("  $c[", at + 1))
        ++lines;
    EXPECT_EQ(lines, 129u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "  $c[127] := %.9g\n  $c[128] := %.9g\n", double(127.0f / 3.0f),
                  double(127.0f / 3.0f));
    EXPECT_NE(text.find(expected), std::string::npos);
    std::snprintf(expected, sizeof expected, "  $c[1] := %.9g\n", double(1.0f / 3.0f));
    EXPECT_NE(text.find(expected), std::string::npos);

    BModTarget pan = targetOf(3);
    ASSERT_NE(pan.activateTable(), nullptr);
    EXPECT_NE(textOf(pan, lfo).find("fcinv_neg(frange_bi(ftable($c, frange_uni($signal))))"), std::string::npos);
}

TEST_F(TargetProgramTextTest, EveryTextOfTheGridCompilesAndComputesItsFormula)
{
    const int32_t destinations[] = { 2, 3, 6, 18, 24, 33, 125, 168, 178, 190 };
    for (const int32_t d : destinations) {
        for (const bool bipolar : { false, true }) {
            for (const int shaping : { 0, 1, 2 }) { // none, table, curve
                for (const int16_t smoothing : { int16_t(-10), int16_t(0), int16_t(25) }) {
                    SCOPED_TRACE(testing::Message() << "destination " << d << " bipolar " << bipolar << " shaping "
                                                    << shaping << " smoothing " << smoothing);
                    BModTarget target = targetOf(d, smoothing);
                    if (shaping == 1)
                        target.activateTable();
                    else if (shaping == 2)
                        target.useCurve();
                    BTargetProgramSource source;
                    source.internal = false;
                    source.source = 7;
                    source.bipolar = bipolar;
                    auto p = compiled(textOf(target, source));
                    ASSERT_NE(p->block(ModProgram::kModulate), nullptr);
                    p->run(ModProgram::kNote);
                    // Unshaped and unsmoothed, the plain formulas.
                    if (shaping != 0 || smoothing != 0 || bipolar)
                        continue;
                    const float x = 0.25f, in = 0.5f, i = 0.75f;
                    float expected = in + x * i;
                    if (d == 3 || d == 6 || d == 33)
                        expected = in + (d == 33 ? x * 0.666666666666667f : x) * i;
                    else if (d == 168 || d == 18)
                        expected = in * (1.0f - (1.0f - x) * i);
                    else if (d == 2) // velocity (7) into volume goes through a cube
                        expected = in * std::pow(1.0f - (1.0f - x) * i, 3.0f);
                    else if (d == 125 || d == 178)
                        expected = in * x * i;
                    else if (d == 190)
                        expected = std::pow(1.0f - (1.0f - x) * i, 3.0f);
                    EXPECT_NEAR(run(*p, in, x, i), expected, 1e-6f);
                    // Inverted: the unipolar signal flips, the others change sign.
                    const float flipped = d == 3 || d == 6 || d == 33 || d == 178 ? -x : 1.0f - x;
                    if (d == 2) {
                        EXPECT_NEAR(run(*p, in, x, i, true), in * std::pow(1.0f - (1.0f - flipped) * i, 3.0f), 1e-6f);
                    } else if (d == 3) {
                        EXPECT_NEAR(run(*p, in, x, i, true), in + flipped * i, 1e-6f);
                    }
                }
            }
        }
    }
}

TEST_F(TargetProgramTextTest, SmoothedTargetsReachTheNewValue)
{
    BTargetProgramSource source;
    source.sampleRate = 44100.0f;
    // -10 ms at 44.1 kHz: w = 13.78 control periods, 3 linear steps.
    const std::string linear = textOf(targetOf(3, -10), source);
    EXPECT_NE(linear.find("      $a := 3.0\n"), std::string::npos);
    auto p = compiled(linear);
    p->run(ModProgram::kNote);
    EXPECT_FLOAT_EQ(run(*p, 0.0f, 0.0f, 1.0f), 0.0f);
    std::vector<float> ramp;
    for (int k = 0; k < 4; ++k)
        ramp.push_back(run(*p, 0.0f, 0.6f, 1.0f));
    EXPECT_NEAR(ramp[0], 0.2f, 1e-6f);
    EXPECT_NEAR(ramp[1], 0.4f, 1e-6f);
    EXPECT_NEAR(ramp[2], 0.6f, 1e-6f);
    EXPECT_NEAR(ramp[3], 0.6f, 1e-6f);
    EXPECT_EQ(p->flags() & ModProgram::kTailFlag, 0) << "at rest";

    // 25 ms: an exponential step of 1 - e^(-ln 100 / w).
    const double w = 25 * 0.001 * 44100.0 / 32.0;
    char factor[64];
    std::snprintf(factor, sizeof factor, "$b := $b + $a * %.9g\n", 1.0 - std::exp(-4.605170185988092 / w));
    const std::string exponential = textOf(targetOf(3, 25), source);
    EXPECT_NE(exponential.find(factor), std::string::npos);
    p = compiled(exponential);
    p->run(ModProgram::kNote);
    run(*p, 0.0f, 0.0f, 1.0f);
    float value = 0.0f;
    int ticks = 0;
    do {
        value = run(*p, 0.0f, 1.0f, 1.0f);
        ++ticks;
    } while ((p->flags() & ModProgram::kTailFlag) && ticks < 10000);
    EXPECT_NEAR(value, 1.0f, 1e-5f);
    EXPECT_LT(ticks, 10000);

    // -1 ms at 44.1 kHz gives w below 2: still one step, never a division
    // by no steps.
    p = compiled(textOf(targetOf(3, -1), source));
    p->run(ModProgram::kNote);
    run(*p, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(run(*p, 0.0f, 0.5f, 1.0f), 0.5f, 1e-6f);
}

TEST(ShapingCurve, SegmentsBendByTheirCurvature)
{
    BModCurve curve;
    curve.reset();
    for (const float x : { 0.0f, 0.3f, 1.0f })
        EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, x), x);
    EXPECT_EQ(evaluateCurvedSegmentCurve(curve, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, 1.5f), 1.5f);

    curve.points[0].curvature = 1.0f;
    const float e16 = fastExp(16.0f);
    EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, 0.5f), (fastExp(8.0f) - 1.0f) / (e16 - 1.0f));
    EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, 1.0f), 1.0f);
    // Falling: fast first, slow after.
    std::swap(curve.points[0].y, curve.points[1].y);
    EXPECT_NEAR(evaluateCurvedSegmentCurve(curve, 0.5f), (fastExp(8.0f) - 1.0f) / (e16 - 1.0f), 1e-7f);
    EXPECT_LT(evaluateCurvedSegmentCurve(curve, 0.5f), 0.001f);

    curve.reset();
    curve.points[0].curvature = 0.0005f;
    EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, 0.25f), 0.25f);

    // One point, or x before the first: 0, the cache untouched.
    float cache[2] = { -1000.0f, 1.0f };
    curve.count = 1;
    EXPECT_EQ(evaluateCurvedSegmentCurve(curve, 0.5f, cache), 0.0f);
    EXPECT_EQ(cache[0], -1000.0f);
    curve.reset();
    curve.points[0].curvature = 0.5f;
    EXPECT_FLOAT_EQ(evaluateCurvedSegmentCurve(curve, 0.5f, cache), evaluateCurvedSegmentCurve(curve, 0.5f));
    EXPECT_EQ(cache[0], 8.0f);
    EXPECT_EQ(cache[1], fastExp(8.0f));
}

// The published figures: fastExp(8) and fastExp(16) and the bent middle of a
// rising and a falling segment; the segment exponential is taken from the
// cache while |curvature| stays; a table-mode target has no curve to shape.
TEST(ShapingCurve, FiguresCacheAndTableMode)
{
    EXPECT_EQ(fastExp(8.0f), 2984.40625f);
    EXPECT_EQ(fastExp(16.0f), 8868608.0f);
    BModCurve curve;
    curve.reset();
    curve.points[0].curvature = 1.0f;
    EXPECT_NEAR(evaluateCurvedSegmentCurve(curve, 0.5f), 3.364008e-4f, 1e-9f);
    EXPECT_EQ(evaluateCurvedSegmentCurve(curve, 1.0f), 1.0f);
    std::swap(curve.points[0].y, curve.points[1].y);
    EXPECT_NEAR(evaluateCurvedSegmentCurve(curve, 0.5f), 3.3641e-4f, 1e-7f);
    curve.reset();
    curve.points[0].curvature = -0.0005f;
    EXPECT_EQ(evaluateCurvedSegmentCurve(curve, 0.75f), 0.75f);

    // Three points whose segments bend by 0.5 and -0.5: after the first call
    // the cache holds fastExp(8); a planted value there shows the second
    // segment reads it instead of computing its own.
    curve.count = 3;
    curve.points[1] = {0.5f, 0.5f, -0.5f};
    curve.points[2] = {1.0f, 1.0f, 0.0f};
    curve.points[0].curvature = 0.5f;
    float cache[2] = {-1000.0f, 1.0f};
    evaluateCurvedSegmentCurve(curve, 0.25f, cache);
    EXPECT_EQ(cache[0], 8.0f);
    EXPECT_EQ(cache[1], fastExp(8.0f));
    const float computed = evaluateCurvedSegmentCurve(curve, 0.75f);
    cache[1] = 2.0f * fastExp(8.0f);
    EXPECT_NE(evaluateCurvedSegmentCurve(curve, 0.75f, cache), computed);
    EXPECT_EQ(cache[1], 2.0f * fastExp(8.0f));

    BModTarget target;
    target.curve = std::make_unique<BModCurve>();
    target.tableMode = true;
    EXPECT_EQ(shapingCurve(target), nullptr);
    target.tableMode = false;
    EXPECT_EQ(shapingCurve(target), target.curve.get());
}

} // namespace
