// The step editor: values of presses above and below it, snapping and its
// note-name hints, drawing across steps without gaps, lines of one step,
// read-only tables, its pixels, and its edits reaching a step modulator.
#include "graph_test_support.h"

#include "ui/controls/step_editor.h"

#include "engine/modulation/arp32_step.h"

#include <string>
#include <vector>

namespace {

using graphtest::kCtrl;
using graphtest::kRight;

constexpr uint32_t kHint = 0xFF00161Au;
constexpr uint32_t kZero = 0xFFFEFFC2u;
constexpr uint32_t kBar = 0xFF808080u;

// Every test drives one editor on a form and reads two things back: the values in its `steps`
// array and the notices it sends, whose order and number are checked exactly.
class StepEditorTest : public graphtest::GraphControlTest {
protected:
    // The editor is always 160 pixels wide, so eight steps take 20 pixels each: x 30 lies in step
    // 1 and x 130 in step 6. The height sets how many pixels a value step takes.
    StepEditor& make(int32_t count, int32_t height, bool bipolar = true)
    {
        editor = &add(std::make_unique<StepEditor>(), {0, 0, 160, height});
        editor->stepCount = count;
        editor->bipolar = bipolar;
        editor->hintColour = kHint;
        editor->zeroLineColour = kZero;
        editor->barColour = kBar;
        editor->setFontId(2);
        // The event's data is a pointer to a notice only for the value-changed code, so the code
        // is tested before the cast. The notice is copied, so the list doesn't depend on how long
        // the sender keeps it.
        heard.onEvent = [this](int32_t code, intptr_t data) {
            if (code == QV::QGL::kValueChangedEvent)
                notices.push_back(*reinterpret_cast<const StepEditNotice*>(data));
        };
        return *editor;
    }
    // A press straight to the editor, wherever it is.
    void pressAt(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        // Going round the form lets a test press at a y above or below the editor, such as -40 or
        // 150.
        QV::UIA::MouseButtonEventData event{x, y, modifiers, 1, QV::UIA::kMousePress};
        editor->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> out;
        for (const StepEditNotice& n : notices)
            out.push_back(n.kind);
        return out;
    }

    // Not owned here: `make` hands the `unique_ptr` to `add` and keeps only this pointer.
    StepEditor* editor = nullptr;
    std::vector<StepEditNotice> notices;
};

TEST_F(StepEditorTest, AUnipolarPressBelowSetsZeroAboveOneAndCtrlZero)
{
    make(8, 100, false);
    struct Case {
        int32_t y, modifiers;
        float value;
    };
    // The unipolar value is 1 - y / 100, held to 0..1: y 25 gives 0.75, 150 would give -0.5 and
    // becomes 0, -40 would give 1.4 and becomes 1. With Ctrl the height doesn't matter.
    for (const Case& c : {Case{150, 0, 0.0f}, Case{-40, 0, 1.0f}, Case{25, 0, 0.75f}, Case{25, kCtrl, 0.0f}}) {
        notices.clear();
        pressAt(30, c.y, c.modifiers);
        EXPECT_FLOAT_EQ(editor->steps[1], c.value) << c.y;
        ASSERT_EQ(kinds(), (std::vector<int32_t>{StepEditor::kStepSet, StepEditor::kChangeEnded})) << c.y;
        EXPECT_EQ(notices[0].eventCode, QV::UIA::kMouseButtonEvent);
        EXPECT_EQ(notices[0].firstStep, 1);
        EXPECT_FLOAT_EQ(notices[0].firstValue, c.value);
        release(30, c.y);
    }
}

TEST_F(StepEditorTest, SnappedToSemitonesTheHintNamesEveryStepFromTheLowestToTheHighest)
{
    // Half of 24 pixels: value = (24 − y) / 24, 12 steps to the half.
    make(8, 48);
    editor->quantisation = 12.0f;
    struct Case {
        int32_t y;
        const char* hint;
        float value;
    };
    // Values go to the nearest semitone, halves away from zero: y 47 is -23/24, or -11.5
    // semitones, and becomes -12, while y 46 is exactly -11. Likewise y 1 gives 11.5 and becomes
    // 12.
    for (const Case& c : {Case{48, "#0 -12 [C-1]", -1.0f}, Case{47, "#0 -12 [C-1]", -1.0f},
                          Case{46, "#0 -11 [C#-1]", -11.0f / 12.0f}, Case{24, "#0 0 [C0]", 0.0f},
                          Case{1, "#0 12 [C1]", 1.0f}, Case{0, "#0 12 [C1]", 1.0f}}) {
        pressAt(10, c.y);
        EXPECT_STREQ(editor->hintText(), c.hint) << c.y;
        EXPECT_FLOAT_EQ(editor->steps[0], c.value) << c.y;
        release(10, c.y);
        EXPECT_STREQ(editor->hintText(), "");
    }
    // One semitone below the lowest named step gives an empty string, not a null pointer.
    EXPECT_STREQ(StepEditor::noteName(-13), "");
    // The other hint forms.
    editor->quantisation = 4.0f;
    // At y 12 the value is 0.5 in each of these three: 2 of 4 snapped steps, 50 percent without
    // snapping, and 32 once a display scale of 64 applies.
    pressAt(30, 12);
    EXPECT_STREQ(editor->hintText(), "#1 2");
    release(30, 12);
    editor->quantisation = 0.0f;
    pressAt(30, 12);
    EXPECT_STREQ(editor->hintText(), "#1 50.00%");
    release(30, 12);
    editor->displayScale = 64;
    pressAt(30, 12);
    EXPECT_STREQ(editor->hintText(), "#1 32");
}

TEST_F(StepEditorTest, AFastMoveSetsEveryStepItCrosses)
{
    make(8, 100, false);
    pressAt(5, 100);
    notices.clear();
    move(130, 0); // from step 0 at 0 to step 6 at 1 in one move
    for (int32_t s = 0; s <= 6; ++s)
        EXPECT_NEAR(editor->steps[std::size_t(s)], float(s) / 6.0f, 1e-6) << s;
    EXPECT_EQ(editor->steps[7], 0.0f);
    // Seven single-step notices, then one for the range and one for the end. The steps are
    // reported from the one under the pointer back to step 0, yet the range notice gives them in
    // ascending order.
    ASSERT_EQ(notices.size(), 9u);
    EXPECT_EQ(notices.front().firstStep, 6);
    EXPECT_EQ(notices[6].firstStep, 0);
    EXPECT_EQ(notices[7].kind, StepEditor::kRangeSet);
    EXPECT_EQ(notices[7].firstStep, 0);
    EXPECT_EQ(notices[7].lastStep, 6);
    EXPECT_FLOAT_EQ(notices[7].lastValue, 1.0f);
    EXPECT_EQ(notices[8].kind, StepEditor::kChangeEnded);
    EXPECT_EQ(notices[8].eventCode, QV::UIA::kMouseMoveEvent);
    // A move to the next step only sets that one.
    notices.clear();
    // The same drag goes on from step 6, with no release between. Step 7 is its neighbour, so
    // nothing needs filling in and no range notice is sent.
    move(150, 50);
    EXPECT_EQ(kinds(), (std::vector<int32_t>{StepEditor::kStepSet, StepEditor::kChangeEnded}));
    EXPECT_FLOAT_EQ(editor->steps[7], 0.5f);
    release(150, 50);
    EXPECT_EQ(editor->dragMode(), StepEditor::kNoDrag);
}

TEST_F(StepEditorTest, ALineWithinOneStepSetsThatStepOnceAndALongerOneInterpolates)
{
    make(8, 100, false);
    // Both ends fall in step 1, at 0.8 and 0.6. The step takes the end value, and the three
    // notices checked below are all that the gesture sends from press to release.
    ASSERT_TRUE(press(30, 20, kRight));
    move(35, 40);
    EXPECT_STREQ(editor->hintText(), "#1 80.00% - #1 60.00%");
    release(35, 40, kRight);
    EXPECT_EQ(kinds(), (std::vector<int32_t>{StepEditor::kStepSet, StepEditor::kRangeSet, StepEditor::kChangeEnded}));
    EXPECT_FLOAT_EQ(editor->steps[1], 0.6f);
    // From step 2 at 1 to step 6 past the bottom, held on the last row
    // (0.01).
    notices.clear();
    press(50, 0, kRight);
    // Unlike a single press below the editor, which gives 0, a line's end stops at row 99, or 1 -
    // 99 / 100 = 0.01. Step 4, halfway, then gets 0.01 + 2 * 0.99 / 4 = 0.505.
    move(130, 300);
    release(130, 300, kRight);
    for (int32_t s = 2; s <= 6; ++s)
        EXPECT_NEAR(editor->steps[std::size_t(s)], 0.01f + float(6 - s) * 0.99f / 4.0f, 1e-6) << s;
    EXPECT_EQ(notices.size(), 7u);
}

TEST_F(StepEditorTest, ADragWhoseMouseIsTakenEndsAsItsReleaseWould)
{
    // A menu or a dialog taking the mouse mid-drag: steps drawn so far stay,
    // a line being drawn is set as its release sets it, and the pointer
    // passing over the steps later draws nothing.
    make(8, 100, false);
    ASSERT_TRUE(press(30, 90));
    move(50, 50);
    EXPECT_FLOAT_EQ(editor->steps[2], 0.5f);
    // Stands in for the menu or dialog: the editor loses the capture without ever getting a
    // release.
    form->releaseCapture();
    EXPECT_EQ(editor->dragMode(), StepEditor::kNoDrag);
    // A drag still running would set step 4 to 1 here.
    move(90, 0);
    EXPECT_FLOAT_EQ(editor->steps[4], 0.0f) << "no longer drawing";
    EXPECT_FLOAT_EQ(editor->steps[2], 0.5f);

    notices.clear();
    ASSERT_TRUE(press(110, 20, kRight));
    move(115, 40);
    form->releaseCapture();
    EXPECT_EQ(kinds(), (std::vector<int32_t>{StepEditor::kStepSet, StepEditor::kRangeSet, StepEditor::kChangeEnded}));
    EXPECT_FLOAT_EQ(editor->steps[5], 0.6f);
    EXPECT_EQ(editor->dragMode(), StepEditor::kNoDrag);
    notices.clear();
    move(150, 0);
    EXPECT_TRUE(notices.empty());
}

TEST_F(StepEditorTest, AReadOnlyTableDrawsNothingAndIgnoresClicks)
{
    make(8, 100);
    editor->steps[1] = 0.5f;
    editor->readOnly = true;
    const uint32_t background = 0xFF303030u;
    auto picture = render(background);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 160; ++x)
            ASSERT_EQ(picture->at(x, y), background);
    // The press isn't taken. On an editable bipolar table it would set step 1 to (50 - 10) / 50 =
    // 0.8, so the 0.5 checked below shows that nothing was written.
    EXPECT_FALSE(press(30, 10));
    release(30, 10);
    EXPECT_FLOAT_EQ(editor->steps[1], 0.5f);
    EXPECT_TRUE(notices.empty());
}

TEST_F(StepEditorTest, BarsGridZeroLineAndLiveMarkersAreDrawnWhereTheValuesSay)
{
    make(8, 100);
    editor->quantisation = 2.0f;
    editor->steps[2] = 0.5f;
    editor->steps[3] = -0.5f;
    // The array's second half, from `kMaxSteps` on, holds the live values. Step 4's own value
    // stays 0, so what is found near its top can't be a bar.
    editor->steps[StepEditor::kMaxSteps + 4] = 0.8f;
    auto picture = render(0xFF000000u);
    const uint32_t faint = QV::UIA::compositeOver(0x40808080u, 0xFF000000u);
    struct Case {
        int32_t x, y;
        uint32_t colour;
        const char* what;
    };
    // Zero is at y 50 and a full value is 50 pixels: 0.5 reaches up to y 25, -0.5 down to 75, and
    // 0.8 lies near y 10. A step's last pixel column is left free, which is why x 19 shows the
    // grid and x 59 the background.
    for (const Case& c : {Case{45, 30, kBar, "step 2's bar above the zero line"},
                          Case{45, 20, faint, "its column above the bar"},
                          Case{59, 30, 0xFF000000u, "the gap after the column"},
                          Case{65, 60, kBar, "step 3's bar below"},
                          Case{85, 9, StepEditor::kLiveColour, "step 4's live marker at 0.8"},
                          Case{10, 50, kZero, "the zero line"},
                          Case{19, 25, StepEditor::kGridColour, "a grid line at 1/2, in a gap"},
                          Case{19, 75, StepEditor::kGridColour, "and below"}})
        EXPECT_EQ(picture->at(c.x, c.y), c.colour) << c.what;
    // A grid finer than the pixels draws a line on every row, and no more.
    editor->quantisation = 1e9f;
    // The cost must follow the height in pixels, not the quantisation, or this picture would take
    // a billion lines.
    auto fine = render(0xFF000000u);
    EXPECT_EQ(fine->at(19, 10), StepEditor::kGridColour);
    EXPECT_EQ(fine->at(19, 90), StepEditor::kGridColour);
}

TEST_F(StepEditorTest, EditsReachAStepModulatorsThirtyTwoValues)
{
    make(BArp32Step::kMaxSteps, 100);
    BArp32StepWithTargets<1> modulator;
    modulator.setStepCount(BArp32Step::kMaxSteps);
    // The step modulator panel writes the single-step reports.
    heard.onEvent = [&](int32_t code, intptr_t data) {
        const auto& n = *reinterpret_cast<const StepEditNotice*>(data);
        // Range notices can be passed over because each step of a line is also reported singly.
        if (code == QV::QGL::kValueChangedEvent && n.kind == StepEditor::kStepSet)
            modulator.setStepValue(n.firstStep, n.firstValue);
    };
    // With 32 steps in 160 pixels each is 5 wide, so x 159 is step 31. The line falls from 1 at y
    // 0 to (50 - 99) / 50 = -0.98 at y 99.
    press(0, 0, kRight);
    move(159, 99);
    release(159, 99, kRight);
    for (int32_t s = 0; s < BArp32Step::kMaxSteps; ++s) {
        EXPECT_FLOAT_EQ(modulator.stepValues[s], editor->steps[std::size_t(s)]) << s;
        EXPECT_NEAR(editor->steps[std::size_t(s)], 1.0f - float(s) * (1.0f - -0.98f) / 31.0f, 1e-5) << s;
    }
}

} // namespace
