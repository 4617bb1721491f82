// The curve editor on a real modulation target's curve in a real engine:
// the ends keep their x, inner points stop a pixel before their
// neighbours, the curvature hint's sign, right clicks that add and remove
// (never the ends, never a 33rd point), the edited mark at the end of a
// drag, and the plotted curve against the shaping formula computed by
// python3.
#include "graph_test_support.h"

#include "ui/controls/curve_editor.h"

#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "testsupport/test_support.h"

#include <string>
#include <vector>

namespace {

using graphtest::kRight;

constexpr int32_t kCurveAddress = 128;
constexpr int32_t kCurveVolume = 2;

class CurveEditorTest : public graphtest::EngineGraphControlTest {
protected:
    // An LFO on the volume of group 0 whose target is shaped by the reset
    // curve (0, 0)–(1, 1); the editor at (0, 0, 200, 100) bound to it.
    void SetUp() override
    {
        EngineGraphControlTest::SetUp();
        if (HasFatalFailure())
            return;
        BProgram& program = instrument(kCurveAddress);
        ASSERT_EQ(program.addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(engine->addInternalModulator(kCurveAddress, 0, BParInternalMod::kLFO, 0, kCurveVolume, -1), 0);
        target = &program.group(0)->internalModulators.slot(0)->targets[0];
        ASSERT_NE(target->useCurve(), nullptr);
        editor = &add(std::make_unique<CurveEditor>(), {0, 0, 200, 100});
        editor->setEditOps(&recorder);
        editor->setFontId(2);
        editor->bind(engine.get(), kCurveAddress, 0, 0, 0);
        ASSERT_EQ(editor->curve(), target->curve.get());
    }
    const BModCurve& curve() const { return *target->curve; }
    std::vector<float> xs() const
    {
        std::vector<float> out;
        for (int32_t i = 0; i < curve().count; ++i)
            out.push_back(curve().points[i].x);
        return out;
    }

    BModTarget* target = nullptr;
    CurveEditor* editor = nullptr;
};

TEST_F(CurveEditorTest, TheEndsKeepTheirXAndADragIsMarkedEditedOnceAtItsEnd)
{
    // The first point is drawn at (3, 94) (clamped from x 0), the last at
    // (197, 3).
    ASSERT_EQ(editor->screenX(0.0f), 3);
    ASSERT_EQ(editor->screenY(0.0f), 94);
    ASSERT_TRUE(press(3, 94));
    EXPECT_EQ(editor->dragMode(), CurveEditor::kMovePoint);
    move(100, 50);
    EXPECT_STREQ(editor->hintText(), "#1: x:0.0% y:50.0%");
    EXPECT_FLOAT_EQ(curve().points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(curve().points[0].y, 0.5f);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"setCurvePoint 0 0", "setCurvePoint 0 1"}));
    release(100, 50);
    EXPECT_EQ(recorder.log.back(), "markCurveEdited 128 0 0 0");
    EXPECT_STREQ(editor->hintText(), "");

    ASSERT_TRUE(press(197, 3));
    move(20, 80);
    release(20, 80);
    EXPECT_FLOAT_EQ(curve().points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(curve().points[1].y, 0.2f);
    // A click that starts no drag marks nothing.
    recorder.log.clear();
    click(150, 95);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(CurveEditorTest, ADragWhoseMouseIsTakenIsMarkedEditedAndMovesNothingMore)
{
    // A menu or a dialog taking the mouse mid-drag ends it as the release
    // would: the point stays where it was dragged and the edit is marked.
    ASSERT_TRUE(press(3, 94));
    move(100, 50);
    recorder.log.clear();
    form->releaseCapture();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"markCurveEdited 128 0 0 0"}));
    EXPECT_EQ(editor->dragMode(), CurveEditor::kNoDrag);
    move(100, 10);
    EXPECT_FLOAT_EQ(curve().points[0].y, 0.5f);
    EXPECT_EQ(recorder.log.size(), 1u);
}

TEST_F(CurveEditorTest, AnInnerPointStopsOnePixelBeforeItsNeighbours)
{
    ASSERT_EQ(engine->insertCurvePoint(kCurveAddress, 0, 0, 0, 0.5f, 0.5f), 1);
    editor->recomputePlot();
    // (0.5, 0.5) is drawn at (100, 48).
    ASSERT_TRUE(press(100, 48));
    move(-50, 48);
    EXPECT_FLOAT_EQ(curve().points[1].x, 0.005f);
    move(400, 48);
    EXPECT_FLOAT_EQ(curve().points[1].x, 0.995f);
    release(400, 48);
    EXPECT_EQ(xs(), (std::vector<float>{0.0f, 0.995f, 1.0f}));
}

TEST_F(CurveEditorTest, ASegmentBentTowardsTheBottomShowsANegativePercentage)
{
    int32_t hx = 0;
    int32_t hy = 0;
    editor->segmentHandle(0, hx, hy);
    EXPECT_EQ(hx, 100);
    EXPECT_EQ(hy, 48);
    ASSERT_TRUE(press(hx, hy));
    EXPECT_EQ(editor->dragMode(), CurveEditor::kBendSegment);
    move(hx, hy + 20);
    EXPECT_FLOAT_EQ(curve().points[0].curvature, 0.25f);
    EXPECT_STREQ(editor->hintText(), "#1: -25.0%");
    move(hx, hy + 500);
    EXPECT_FLOAT_EQ(curve().points[0].curvature, 1.0f);
    release(hx, hy + 500);
}

TEST_F(CurveEditorTest, RightClicksAddAndRemoveInnerPointsButNeverTheEndsOrAThirtyThirdPoint)
{
    click(3, 94, kRight);
    click(197, 3, kRight);
    EXPECT_EQ(curve().count, 2);
    EXPECT_TRUE(recorder.log.empty());
    // (40, 70) adds (0.2, 0.3).
    click(40, 70, kRight);
    ASSERT_EQ(curve().count, 3);
    EXPECT_FLOAT_EQ(curve().points[1].x, 0.2f);
    EXPECT_FLOAT_EQ(curve().points[1].y, 0.3f);
    EXPECT_EQ(editor->dragMode(), CurveEditor::kPointAdded);
    click(editor->screenX(0.2f), editor->screenY(0.3f), kRight);
    EXPECT_EQ(curve().count, 2);
    EXPECT_EQ(recorder.log.back(), "removeCurvePoint 128 0 0 0 1");

    for (int32_t i = 1; i < 31; ++i)
        ASSERT_GE(engine->insertCurvePoint(kCurveAddress, 0, 0, 0, float(i) / 31.0f, 0.5f), 0);
    ASSERT_EQ(curve().count, 32);
    editor->recomputePlot();
    const std::vector<float> before = xs();
    click(110, 20, kRight);
    EXPECT_EQ(recorder.log.back(), "addCurvePoint 128 0 0 0");
    EXPECT_EQ(curve().count, 32);
    EXPECT_EQ(xs(), before);
}

TEST_F(CurveEditorTest, ACountBeyondThirtyTwoIsReadAsThirtyTwoPoints)
{
    for (int32_t i = 1; i < 31; ++i)
        ASSERT_GE(engine->insertCurvePoint(kCurveAddress, 0, 0, 0, float(i) / 31.0f, 0.5f), 0);
    // A damaged count: the editor never reads past the 32 points.
    target->curve->count = 100;
    editor->recomputePlot();
    auto picture = render(0xFF000000u);
    EXPECT_EQ(picture->at(editor->screenX(1.0f) - 3, editor->screenY(1.0f) - 2), GraphDisplay::kDefaultLineColour);
    ASSERT_TRUE(press(editor->screenX(30.0f / 31.0f), editor->screenY(0.5f)));
    EXPECT_EQ(editor->currentIndex(), 30);
    release(editor->screenX(30.0f / 31.0f), editor->screenY(0.5f));
    click(110, 20, kRight);
    EXPECT_EQ(curve().count, 100);
}

// The curve (0, 0, curvature 1)–(1, 1) at 0.5 by the shaping formula, with
// the fast exponential done in single precision as the engine does it.
double pythonCurveAtHalf()
{
    const std::string script = R"(
import struct
def f32(v): return struct.unpack('<f', struct.pack('<f', v))[0]
def fast_exp(y):
    g = f32(f32(y) * f32(1.442695))
    f = float(int(g))
    if f != g and g < 0: f -= 1.0
    r = f32(g - f32(f))
    v = f32(f32(g + 127.0 - f32(f32(r - f32(r * r)) * f32(0.33971))) * 8388608.0)
    return struct.unpack('<f', struct.pack('<i', int(v)))[0]
k = 16.0
print(repr(f32((f32(fast_exp(f32(k * 0.5))) - 1.0) / (f32(fast_exp(k)) - 1.0))))
)";
    zt::TempDir work;
    zt::writeFile(work / "curve.py", script);
    const zt::CommandResult result = zt::runCommand(qgl_test::python() + " '" + (work / "curve.py").string() + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return std::stod(result.output);
}

TEST_F(CurveEditorTest, ThePlottedCurveAtAHalfLiesWithinARowOfTheShapingFormula)
{
    ASSERT_EQ(engine->setCurvePoint(kCurveAddress, 0, 0, 0, 0, BEngine::kCurveCurvature, 1.0f), 0);
    editor->recomputePlot();
    const double y = pythonCurveAtHalf();
    EXPECT_GT(y, 0.0);
    EXPECT_LT(y, 0.001);
    auto picture = graphtest::filledPicture(200, 101, 0);
    editor->drawPlot(*picture);
    // x 0.5 is sample column 100, drawn at pixel column 101.
    int32_t strongest = -1;
    uint32_t alpha = 0;
    for (int32_t row = 0; row <= 100; ++row)
        if ((picture->at(101, row) >> 24) > alpha) {
            alpha = picture->at(101, row) >> 24;
            strongest = row;
        }
    const double expected = 100.0 - 100.0 * (y * 0.935 + 0.065) * 0.98;
    EXPECT_LE(std::abs(strongest - expected), 1.0) << strongest << " " << expected;
}

} // namespace
