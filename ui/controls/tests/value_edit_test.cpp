// The compound value edits: the step zones and their repeat on the GUI's
// clock, the range setup of integer parameters, finalOnly, the arrows on
// hover and the disabled look, and the two small relatives.
#include "controls_form_support.h"

#include "ui/controls/cursor_shape_value_edit.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/value_edit_bars_beats.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"

namespace {

using controlstest::NoticeRecorder;

// The edit lies at (10, 10) of the form, 120 x 16: its field ends at 104
// and the step zone runs from there to the form's right edge.
constexpr int32_t kEditX = 10;
constexpr int32_t kEditY = 10;

// The tests build each edit through the toolkit's class registry and drive it with mouse events
// and timer ticks. What the edit tells its owner collects in heard, so a test that checks a second
// action on its own clears the list first.
class ValueEditTest : public controlstest::ControlsFormTest {
protected:
    template <class Edit>
    Edit& addEdit(const char* className)
    {
        // The edit is made by its class name, so the lookup is tested too. The factory returns the
        // base type, hence the cast before the edit is used.
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(className);
        auto* typed = dynamic_cast<Edit*>(made.get());
        EXPECT_NE(typed, nullptr) << className;
        // Ownership passes to the typed pointer built for add(). Without this release both smart
        // pointers would delete the same edit.
        made.release();
        Edit& edit = add(std::unique_ptr<Edit>(typed), 40, {kEditX, kEditY, kEditX + 120, kEditY + 16});
        edit.addListener(&heard);
        return edit;
    }
    ValueEditEx& addEditEx()
    {
        ValueEditEx& edit = addEdit<ValueEditEx>("ValueEditEx");
        EXPECT_NE(edit.subForm(), nullptr);
        EXPECT_NE(edit.valueField(), nullptr);
        // Range 0 to 100 at scale 1 and value 50 leave room for steps both ways. This setup tells
        // no notice: the tests count from an empty list right after it.
        edit.setIntRange("Voices", 0, 100, 1.0f);
        edit.setValue(50);
        return edit;
    }
    // A point of the edit's form in the outer form.
    int32_t upperZoneX() const { return kEditX + 110; }
    // The edit covers rows 10 to 25 of the form, so row 13 lies in its upper half and row 22 in
    // its lower half. Both zones share the column 120, which is right of the field's end at 104.
    int32_t upperZoneY() const { return kEditY + 3; }
    int32_t lowerZoneY() const { return kEditY + 12; }

    NoticeRecorder<ValueEditNotice> heard;
};

// The press steps at once, from 50 to 51. After that only the ticks of the toolkit's clock move
// the value.
TEST_F(ValueEditTest, HoldingTheUpperZoneStepsOnThePressThenEveryShorterDelayUntilTheRelease)
{
    ValueEditEx& edit = addEditEx();
    press(upperZoneX(), upperZoneY());
    EXPECT_EQ(edit.value(), 51);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].code, 0);
    EXPECT_TRUE(heard.notices[0].final);
    EXPECT_EQ(heard.notices[0].sender, &edit);

    // Two seconds in ticks of 10 ms: a step once more than 300 ms passed,
    // then more than 290, 280, ...
    std::vector<int32_t> stepsAt;
    // Starts from the value after the press, so the press's own step does not enter stepsAt.
    double shown = edit.value();
    for (int32_t t = 10; t <= 2000; t += 10) {
        tick(10);
        if (edit.value() != shown) {
            stepsAt.push_back(t);
            shown = edit.value();
        }
    }
    std::vector<int32_t> expected;
    // A step needs more than the delay to pass, and time moves in ticks of 10, so it falls at
    // delay + 10 after the one before. That gives 310, 610, 900, 1180, 1450, 1710 and 1960; the
    // next would be at 2200, past the two seconds held here.
    for (int32_t t = 0, delay = 300; t + delay + 10 <= 2000; delay -= 10) {
        t += delay + 10;
        expected.push_back(t);
    }
    EXPECT_EQ(stepsAt, expected);
    EXPECT_EQ(expected.front(), 310);
    EXPECT_EQ(expected[1], 610);
    // One notice for the press and one for each of the seven repeated steps.
    EXPECT_EQ(heard.notices.size(), 1 + expected.size());
    EXPECT_EQ(edit.editForm()->repeatState(), BasicValueEditSubForm::kIncrementing);

    release(upperZoneX(), upperZoneY());
    EXPECT_EQ(edit.editForm()->repeatState(), BasicValueEditSubForm::kIdle);
    // The shortened delay goes back to 300 at the release, so the next hold starts slowly again.
    EXPECT_EQ(edit.editForm()->repeatDelay(), 300);
    const double released = edit.value();
    // 500 ms of ticks is longer than the first delay, so a repeat still running would change the
    // value here.
    for (int32_t i = 0; i < 50; ++i)
        tick(10);
    EXPECT_EQ(edit.value(), released);
}

TEST_F(ValueEditTest, AShiftClickOnTheLowerZoneLowersByTenWithAFinalStepNotice)
{
    ValueEditEx& edit = addEditEx();
    press(upperZoneX(), lowerZoneY(), QV::UIA::KeyCode::ModShift);
    release(upperZoneX(), lowerZoneY());
    EXPECT_EQ(edit.value(), 40);
    // Press and release together make one notice: the step is told on the press and the release
    // adds nothing.
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_EQ(heard.notices[0].code, 0);
    EXPECT_EQ(heard.notices[0].data, 0);
    EXPECT_TRUE(heard.notices[0].final);
    // Clamped by the field at its minimum.
    edit.setValue(3);
    // 3 − 10 would be −7, which the field holds at its minimum of 0.
    press(upperZoneX(), lowerZoneY(), QV::UIA::KeyCode::ModShift);
    release(upperZoneX(), lowerZoneY());
    EXPECT_EQ(edit.value(), 0);
    // A repeat also stops when the pointer leaves, and on an incoming change.
    move(upperZoneX(), upperZoneY());
    press(upperZoneX(), upperZoneY());
    // The button is still down when the pointer goes to a point outside the edit, so it is the
    // leaving that ends the repeat, not a release.
    move(200, 150);
    EXPECT_EQ(edit.editForm()->repeatState(), BasicValueEditSubForm::kIdle);
    release(200, 150);
    press(upperZoneX(), upperZoneY());
    // Handed straight to the sub-form while the button is held and the pointer rests on the zone,
    // so nothing but this event can have stopped the repeat.
    edit.editForm()->handleEvent(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(edit.editForm()->repeatState(), BasicValueEditSubForm::kIdle);
}

// A step while the field's typed entry runs (the field was clicked into)
// goes from the entry's text and ends the entry: the entry's text, taken
// when it started, was committed later and put the old value back, so the
// arrows seemed to do nothing.
TEST_F(ValueEditTest, AStepWhileTheFieldIsTypedIntoEndsTheEntryAndKeepsTheStep)
{
    struct Case {
        const char* typed;
        double stepped;
    };
    ValueEditEx& edit = addEditEx();
    ValueEditField& field = *edit.valueField();
    // When there is nothing to type, the step counts from the 50 the field held when the entry
    // began; with 70 typed it counts from 70 and gives 71.
    for (const Case c : {Case{"", 51}, Case{"70", 71}}) {
        edit.setValue(50);
        heard.notices.clear();
        press(kEditX + 60, kEditY + 8);
        release(kEditX + 60, kEditY + 8);
        ASSERT_TRUE(field.isEditing()) << "a click in the field starts an entry";
        if (*c.typed) {
            // Selecting the whole text makes the insertion replace the old digits instead of
            // joining them.
            field.setSelection(0, field.editText().size());
            ASSERT_TRUE(field.insertText(c.typed));
        }
        press(upperZoneX(), upperZoneY());
        release(upperZoneX(), upperZoneY());
        EXPECT_FALSE(field.isEditing()) << "typed: " << c.typed;
        EXPECT_EQ(edit.value(), c.stepped) << "typed: " << c.typed;
        // The focus moves on: nothing typed is left to be committed.
        press(300, 180);
        release(300, 180);
        EXPECT_EQ(edit.value(), c.stepped) << "typed: " << c.typed;
        // Only the last notice is checked. Ending the entry may tell notices of its own, but none
        // may follow that of the step.
        ASSERT_FALSE(heard.notices.empty());
        EXPECT_EQ(heard.notices.back().code, 0) << "the step is the last change told";
    }
}

TEST_F(ValueEditTest, AnIntegerRangeShowsItsLabelTypeFormatRangeAndSensitivity)
{
    ValueEditEx& edit = addEditEx();
    const ValueEditField& field = *edit.valueField();
    ASSERT_NE(edit.editForm()->labelField(), nullptr);
    EXPECT_EQ(edit.editForm()->labelField()->text(), "Voices: ");
    EXPECT_EQ(field.valueType(), QV::QGL::EditValue::kInt32);
    EXPECT_EQ(field.format(), "%5d");
    EXPECT_EQ(field.minimum(), 0);
    EXPECT_EQ(field.maximum(), 100);
    // The sensitivities expected in this test are 0.004 of the maximum: 100 gives 0.4 here, and
    // 1000 at scale 10, which is also a maximum of 100, gives 0.4 below.
    EXPECT_DOUBLE_EQ(field.dragSensitivity(), 0.4);
    // The field starts after the label's text; without a text the label
    // takes no width.
    EXPECT_EQ(field.rect().left, edit.editForm()->labelField()->rect().right + 3);
    EXPECT_GT(edit.editForm()->labelField()->rect().right, 10);
    edit.editForm()->labelField()->setText("");
    // The field's left edge follows the label's width, so the layout has to run after the text
    // changes before the edges are compared.
    edit.editForm()->layout();
    EXPECT_EQ(field.rect().left, 2 + 3);
    EXPECT_EQ(field.rect().right, 120 - edit.subForm()->upArrow()->width() - 6);
    // Puts the label's text back, since the check after the loop expects it to have survived the
    // calls with an empty label.
    edit.setIntRange("Voices", 0, 100, 1.0f);

    struct Case {
        float scale;
        int32_t type;
        const char* format;
    };
    // Each factor of ten in the scale adds a decimal, up to three: scale 100000 still shows three.
    // A scale below 1 stays an integer, and 0.5 doubles the maximum to 2000.
    for (const Case c : {Case{10.0f, QV::QGL::EditValue::kDouble, "%5.1f"},
                         Case{100.0f, QV::QGL::EditValue::kDouble, "%5.2f"},
                         Case{1000.0f, QV::QGL::EditValue::kDouble, "%5.3f"},
                         Case{100000.0f, QV::QGL::EditValue::kDouble, "%5.3f"},
                         Case{0.5f, QV::QGL::EditValue::kInt32, "%5d"}}) {
        edit.setIntRange("", 0, 1000, c.scale);
        EXPECT_EQ(field.valueType(), c.type) << c.scale;
        EXPECT_EQ(field.format(), c.format) << c.scale;
        EXPECT_DOUBLE_EQ(field.maximum(), 1000.0 / double(c.scale)) << c.scale;
        EXPECT_DOUBLE_EQ(field.dragSensitivity(), 4.0 / double(c.scale)) << c.scale;
    }
    // An empty label keeps the one shown; the scale reaches the field.
    EXPECT_EQ(edit.editForm()->labelField()->text(), "Voices: ");
    edit.setIntRange("Time", 0, 1000, 10.0f);
    edit.setValue(12.5);
    EXPECT_EQ(edit.value(), 12.5);
    // The value is in shown units and the scaled one in the parameter's own: 12.5 × 10 = 125.
    EXPECT_EQ(edit.scaledValue(), 125.0);
    EXPECT_EQ(field.scale, 10.0f);
}

TEST_F(ValueEditTest, TheValueTypesAndTheWritesWhileTheUserEdits)
{
    ValueEditEx& edit = addEditEx();
    ValueEditField& field = *edit.valueField();
    edit.setValueType(QV::QGL::EditValue::kFloat);
    EXPECT_EQ(field.format(), "%3.0f");
    edit.setValueType(QV::QGL::EditValue::kInt32);
    EXPECT_EQ(field.format(), "%3d");
    edit.setValueType(QV::QGL::EditValue::kUInt32);
    EXPECT_EQ(field.format(), "%3d");
    // The unsigned type has the same format as the signed one but turns the note names on. They
    // stay on through setNoteRange and go off with setTwoDecimals.
    EXPECT_TRUE(field.showsNoteNames());
    edit.setNoteRange("Root", 0, 127);
    EXPECT_TRUE(field.showsNoteNames());
    EXPECT_EQ(field.maximum(), 127);
    edit.setTwoDecimals();
    EXPECT_FALSE(field.showsNoteNames());
    EXPECT_EQ(field.format(), "%5.2f");

    // While the user drags the field, the owner's writes wait.
    edit.setIntRange("Voices", 0, 100, 1.0f);
    edit.setValue(20);
    // Taken after setIntRange, because the label's width decides where the field starts. The
    // field's rectangle is relative to the edit, so the edit's own offset is added.
    const int32_t fieldX = kEditX + field.rect().left + 5;
    press(fieldX, kEditY + 8);
    move(fieldX, kEditY + 3);
    EXPECT_NE(field.editState(), QV::QGL::ValueEditControl::kIdle);
    // The drag's result is kept rather than predicted, as the test is only about the owner's
    // writes leaving it alone.
    const double dragged = edit.value();
    edit.setValue(90);
    edit.setIntRange("Other", 0, 10, 1.0f);
    EXPECT_EQ(edit.value(), dragged);
    EXPECT_EQ(field.maximum(), 100);
    // With forceWrite set the same write goes through although the drag is still running; the
    // button is released only at the end of the test.
    edit.editForm()->forceWrite = true;
    edit.setValue(90);
    EXPECT_EQ(edit.value(), 90);
    edit.setValueTypeForced(QV::QGL::EditValue::kFloat);
    EXPECT_EQ(field.valueType(), QV::QGL::EditValue::kFloat);
    release(fieldX, kEditY + 3);
}

TEST_F(ValueEditTest, WithFinalOnlyADragOfTheFieldTellsNothingUntilItEnds)
{
    ValueEditEx& edit = addEditEx();
    const int32_t fieldX = kEditX + edit.valueField()->rect().left + 5;
    const auto drag = [&] {
        press(fieldX, kEditY + 8);
        move(fieldX, kEditY + 4);
        move(fieldX, kEditY + 1);
    };
    drag();
    // One notice for each of the two moves and none for the press. Unlike a step's notice, these
    // carry the field's event code and its data.
    EXPECT_EQ(heard.notices.size(), 2u);
    EXPECT_FALSE(heard.notices[0].final);
    EXPECT_EQ(heard.notices[0].code, QV::QGL::kValueChangedEvent);
    EXPECT_NE(heard.notices[0].data, 0);
    release(fieldX, kEditY + 1);
    EXPECT_EQ(heard.notices.size(), 3u);

    heard.notices.clear();
    edit.setFinalOnly(true);
    // The same two moves now tell nothing, and the release brings the single notice, marked final.
    drag();
    EXPECT_TRUE(heard.notices.empty());
    release(fieldX, kEditY + 1);
    ASSERT_EQ(heard.notices.size(), 1u);
    EXPECT_TRUE(heard.notices[0].final);
}

TEST_F(ValueEditTest, TheArrowsShowOnHoverOnlyWhileTheEditIsEnabled)
{
    ValueEditEx& edit = addEditEx();
    ValueEditSubForm& sub = *edit.subForm();
    ASSERT_NE(sub.upArrow(), nullptr);
    ASSERT_NE(sub.downArrow(), nullptr);
    EXPECT_FALSE(sub.upArrow()->isVisible());
    move(kEditX + 50, kEditY + 8);
    EXPECT_TRUE(sub.arrowsShown());
    EXPECT_TRUE(sub.upArrow()->isVisible());
    EXPECT_TRUE(sub.downArrow()->isEnabled());
    // The arrows lie in the step zone, one above the other.
    EXPECT_GE(sub.upArrow()->rect().left, edit.valueField()->rect().right);
    EXPECT_LT(sub.upArrow()->rect().bottom, sub.downArrow()->rect().top);
    move(200, 150);
    EXPECT_FALSE(sub.upArrow()->isVisible());

    // Set before the edit is disabled, because disabling is what puts this font on the field and
    // the label.
    sub.disabledFont = 4;
    edit.setEnabled(false);
    EXPECT_EQ(edit.valueField()->fontId(), 4);
    EXPECT_EQ(sub.labelField()->fontId(), 4);
    EXPECT_FALSE(sub.arrowsAllowed());
    // The enter event goes directly to the sub-form, so the check does not depend on whether the
    // form sends mouse events to a disabled edit.
    sub.handleEvent(QV::UIA::kMouseEnterEvent, 0);
    EXPECT_FALSE(sub.arrowsShown());
    EXPECT_FALSE(sub.upArrow()->isVisible());
    edit.setEnabled(true);
    EXPECT_EQ(edit.valueField()->fontId(), sub.enabledFont());
    // Makes sure the check above proves a change back: with equal fonts it would pass even if
    // nothing were restored.
    EXPECT_NE(sub.enabledFont(), 4);
    // Hiding the edit disables it too.
    edit.setVisible(false);
    EXPECT_FALSE(edit.isEnabled());
}

TEST_F(ValueEditTest, TheDialogsEditStepsAsWellAndTheRelativesBuildTheirForms)
{
    BasicValueEdit& basic = addEdit<BasicValueEdit>("BasicValueEdit");
    ASSERT_NE(basic.subForm(), nullptr);
    EXPECT_EQ(basic.subForm()->resourceId(), BasicValueEditSubForm::kFormId);
    ASSERT_NE(basic.valueField(), nullptr);
    basic.setIntRange("Level", 0, 1000, 10.0f);
    basic.setValue(50.0);
    // The field ends at 86 in the 120-pixel form: the zone is right of it.
    EXPECT_EQ(basic.valueField()->rect().right, 86 + 20);
    // Column 115 of the edit is right of the field's edge at 106, so the press lands in the step
    // zone.
    press(kEditX + 115, kEditY + 3);
    release(kEditX + 115, kEditY + 3);
    // A step is one shown unit, not one unit of the parameter: at scale 10 it moves the scaled
    // value by 10, from 500 to 510.
    EXPECT_EQ(basic.value(), 51.0);
    EXPECT_EQ(basic.scaledValue(), 510.0);

    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("ValueEditBarsBeatsSFC");
    auto* barsBeats = dynamic_cast<ValueEditBarsBeatsSFC*>(made.get());
    // Checked before the release below, so that after a failed cast the first pointer still owns
    // the control and deletes it.
    ASSERT_NE(barsBeats, nullptr);
    made.release();
    add(std::unique_ptr<ValueEditBarsBeatsSFC>(barsBeats), 41, {10, 60, 130, 76});
    ASSERT_NE(barsBeats->barsBeats(), nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(barsBeats->barsBeats()->field(i), nullptr) << i;
        EXPECT_EQ(barsBeats->barsBeats()->field(i)->valueType(), QV::QGL::EditValue::kInt32);
        EXPECT_FALSE(barsBeats->barsBeats()->field(i)->takesFocus());
    }
}

TEST_F(ValueEditTest, TheCursorShapeEditShowsItsCursorWhileIdleAndTheArrowAfterARelease)
{
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("CursorShapeValueEdit");
    auto* edit = dynamic_cast<CursorShapeValueEdit*>(made.get());
    ASSERT_NE(edit, nullptr);
    made.release();
    add(std::unique_ptr<CursorShapeValueEdit>(edit), 42, {10, 100, 60, 116});
    move(20, 108);
    EXPECT_EQ(edit->cursorKind(), 15);
    press(20, 108);
    EXPECT_EQ(edit->editState(), QV::QGL::ValueEditControl::kDragging);
    // A kind that differs from both the hover's 15 and the release's 1 serves as a mark: if the
    // move during the drag set the cursor, the 0 would be gone.
    edit->setCursorKind(0);
    move(20, 104);
    EXPECT_EQ(edit->cursorKind(), 0); // not while dragging
    release(20, 104);
    EXPECT_EQ(edit->cursorKind(), 1);
}

} // namespace
