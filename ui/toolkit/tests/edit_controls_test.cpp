// Selectors (normalised value, steps, default and reset, drags with and
// without Shift), value edits (typed values by type and format, clamping,
// the undefined text, drags) and text edits (the running entry and how it
// ends, the keyboard-capture flag, the clipboard and the bound), each with
// its resource part.
#include "control_bytes_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/app_module.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV::QGL;
using qgl_test::Recorder;

// Keeps copies of the records of value changes, which live only during the
// notification.
class EditRecorder : public Recorder {
public:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        if (code == kValueChangedEvent && data && !withMouse) {
            if (texts)
                results.push_back(*reinterpret_cast<const TextEditResult*>(data));
            else
                values.push_back(*reinterpret_cast<const ValueEditRecord*>(data));
        }
        return Recorder::onControlEvent(controlId, code, data);
    }
    bool texts = false;
    std::vector<ValueEditRecord> values;
    std::vector<TextEditResult> results;
};

class EditControlsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 400, 300);
        ASSERT_TRUE(manager.addForm(*form, -1, true));
    }
    void TearDown() override
    {
        manager.removeForm(*form, true);
        form.reset();
        ToolkitWindowTest::TearDown();
    }
    template <class C>
    C* add(const Rect& rect, int32_t id = 7)
    {
        auto control = std::make_unique<C>();
        control->setId(id);
        control->setRect(rect);
        auto* added = static_cast<C*>(form->addControl(std::move(control)));
        added->addListener(&heard);
        return added;
    }
    void mouse(int32_t x, int32_t y, int32_t action, int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData m{x, y, modifiers, QV::UIA::MouseButton::Left, action};
        form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    }
    void drag(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseEventData m{x, y, modifiers};
        form->handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&m));
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            const char one[2] = {c, 0};
            form->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
        }
    }
    void key(int32_t code)
    {
        QV::UIA::KeyEventData k{code, -1, true};
        form->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
    }
    int32_t count(int32_t code) const { return int32_t(std::count(heard.codes.begin(), heard.codes.end(), code)); }

    FormManager manager;
    std::unique_ptr<qgl_test::RecordingForm> form;
    EditRecorder heard;
};

// --- Selectors ------------------------------------------------------------------------

TEST_F(EditControlsTest, SelectorIgnoresTinyChangesAndLandsOnItsSteps)
{
    auto* knob = add<SelectorControl>({10, 10, 50, 50});
    knob->setNormalisedValue(0.5);
    knob->clearDirtyFlags();
    knob->setNormalisedValue(0.50005);
    EXPECT_EQ(knob->dirtyFlags(), 0u);
    EXPECT_EQ(knob->normalisedValue(), 0.5);
    knob->setNormalisedValue(0.6);
    EXPECT_NE(knob->dirtyFlags(), 0u);
    EXPECT_EQ(knob->normalisedValue(), 0.6);
    knob->clearDirtyFlags();
    knob->setNormalisedValue(0.6);
    EXPECT_EQ(knob->dirtyFlags(), 0u);

    // Four steps: the five positions 0, 1/4, 1/2, 3/4 and 1.
    knob->setSteps(4);
    const struct {
        double asked;
        double landed;
    } steps[] = {{0.1, 0.0}, {0.3, 0.25}, {0.5, 0.5}, {0.7, 0.75}, {0.9, 1.0}, {-3.0, 0.0}, {7.0, 1.0}};
    for (const auto& step : steps) {
        knob->setNormalisedValue(step.asked);
        EXPECT_DOUBLE_EQ(knob->normalisedValue(), step.landed) << step.asked;
    }
    // As many steps as the range is wide: every whole number of it is a
    // position, the middle one too.
    knob->setRange(-10, 10);
    knob->setSteps(20);
    for (const double asked : {-10.0, -3.0, 0.0, 0.4, 7.0, 10.0}) {
        knob->setValue(asked);
        EXPECT_DOUBLE_EQ(knob->value(), std::round(asked)) << asked;
    }
}

TEST_F(EditControlsTest, SelectorDefaultIsClampedAndResetAlwaysAppliesIt)
{
    auto* knob = add<SelectorControl>({10, 10, 50, 50});
    knob->setDefaultValue(1.5);
    EXPECT_EQ(knob->defaultValue(), 1.0);
    knob->setDefaultValue(-4);
    EXPECT_EQ(knob->defaultValue(), 0.0);
    knob->setDefaultValue(1.5);
    // A change below the threshold of setNormalisedValue: reset still lands.
    knob->setNormalisedValue(0.99995);
    knob->clearDirtyFlags();
    knob->setNormalisedValue(1.0);
    EXPECT_EQ(knob->normalisedValue(), 0.99995);
    knob->reset();
    EXPECT_EQ(knob->normalisedValue(), 1.0);
    EXPECT_NE(knob->dirtyFlags(), 0u);
    // A double click resets too; the range moved clamps the default again.
    knob->setRange(0, 0.5);
    EXPECT_EQ(knob->defaultValue(), 0.5);
    knob->setNormalisedValue(0.2);
    mouse(20, 20, QV::UIA::kMouseDoubleClick);
    EXPECT_EQ(knob->normalisedValue(), 1.0);
}

TEST_F(EditControlsTest, SelectorDragsMoveByTheSensitivityAndTheFineShareWithShift)
{
    auto* knob = add<SelectorControl>({10, 10, 50, 250});
    knob->setDragSensitivity(0.005);
    knob->setFineFactor(0.1);
    const struct {
        int32_t modifiers;
        double moved;
    } cases[] = {{0, 0.5}, {QV::UIA::KeyCode::ModShift, 0.05}};
    for (const auto& c : cases) {
        knob->setNormalisedValue(0.2);
        heard.codes.clear();
        heard.mouse.clear();
        mouse(20, 200, QV::UIA::kMousePress, c.modifiers);
        EXPECT_TRUE(knob->hasCapture());
        for (int32_t y = 190; y >= 100; y -= 10)
            drag(20, y, c.modifiers); // ten moves, 100 pixels up
        mouse(20, 100, QV::UIA::kMouseRelease, c.modifiers);
        EXPECT_NEAR(knob->normalisedValue(), 0.2 + c.moved, 1e-9) << c.modifiers;
        EXPECT_FALSE(knob->hasCapture());
        // Press, every move, release: each with its mouse record.
        EXPECT_EQ(count(kValueChangedEvent), 12);
        ASSERT_EQ(heard.mouse.size(), 12u);
        EXPECT_EQ(heard.mouse[5].y, 150);
    }
    // Horizontal drags: right raises.
    knob->setDragsVertically(false);
    knob->setNormalisedValue(0.5);
    mouse(20, 100, QV::UIA::kMousePress);
    drag(60, 100);
    mouse(60, 100, QV::UIA::kMouseRelease);
    EXPECT_NEAR(knob->normalisedValue(), 0.7, 1e-9);
}

// A slider drawn by the control keeps its handle under the pointer along
// its longer side, whatever its sensitivity; Shift still drags finely.
TEST_F(EditControlsTest, ADrawnSlidersHandleFollowsThePointer)
{
    const struct {
        QV::GP::Rect rect;
        int32_t fromX, fromY, toX, toY;
        int32_t modifiers;
        double moved;
    } cases[] = {
        {{10, 10, 330, 30}, 50, 20, 130, 20, 0, 80.0 / 312},          // across, 312 px of travel
        {{10, 10, 330, 30}, 130, 20, 50, 20, 0, -80.0 / 312},         // back to the left
        {{10, 10, 30, 210}, 20, 150, 20, 110, 0, 40.0 / 192},         // upright: up raises
        {{10, 10, 330, 30}, 50, 20, 130, 20, QV::UIA::KeyCode::ModShift, 8.0 / 312},
    };
    int32_t id = 20;
    for (const auto& c : cases) {
        auto* slider = add<SelectorControl>(c.rect, id);
        slider->setKind(SelectorControl::kSlider);
        slider->setDragSensitivity(0.005);
        slider->setFineFactor(0.1);
        slider->setNormalisedValue(0.5);
        mouse(c.fromX, c.fromY, QV::UIA::kMousePress, c.modifiers);
        drag(c.toX, c.toY, c.modifiers);
        mouse(c.toX, c.toY, QV::UIA::kMouseRelease, c.modifiers);
        EXPECT_NEAR(slider->normalisedValue(), 0.5 + c.moved, 1e-9) << c.toX << "," << c.toY;
        ASSERT_TRUE(form->removeControl(id++));
    }
}

TEST_F(EditControlsTest, SelectorResourceRoundTrips)
{
    SelectorControl knob;
    knob.setId(3);
    knob.setKind(SelectorControl::kSlider);
    knob.setRange(-12, 12);
    knob.setSteps(24);
    knob.setNormalisedValue(0.25);
    knob.setDefaultValue(99);
    knob.setDragsVertically(false);
    knob.setPicture(353);
    qgl_test::expectResourceRoundTrip(knob);
    SelectorControl copy;
    ASSERT_TRUE(qgl_test::readBytes(copy, qgl_test::writtenBytes(knob)));
    EXPECT_EQ(copy.defaultValue(), 12.0);
    EXPECT_EQ(copy.steps(), 24);
    EXPECT_DOUBLE_EQ(copy.value(), -6.0);
}

// --- Value edits ---------------------------------------------------------------------------

TEST_F(EditControlsTest, ValueEditTakesTypedValuesByTypeAndFormat)
{
    auto* edit = add<ValueEditControl>({10, 10, 110, 30});
    heard.withMouse = false;
    const struct {
        int32_t type;
        const char* format;
        const char* typed;
        bool taken;
        double value;
    } cases[] = {
        {EditValue::kFloat, "", "12.5", true, 12.5},
        {EditValue::kDouble, "%.3f", " -0.125 ", true, -0.125},
        {EditValue::kInt32, "", "12.6", true, 13},     // a whole-number field rounds a fraction
        {EditValue::kInt32, "%5d", "-2.5", true, -3},  // half away from zero
        {EditValue::kInt32, "%d dB", "12 dB", true, 12}, // the suffix may be typed along
        {EditValue::kInt32, "%.1f", "12.5", true, 13},  // a number format rounds it
        {EditValue::kUInt32, "", "-7", true, 0},        // the type's range
        {EditValue::kFloat, "", "twelve", false, 3},
        {EditValue::kFloat, "", "1e999", false, 3},
    };
    for (const auto& c : cases) {
        edit->setValueType(c.type);
        ASSERT_TRUE(edit->setFormat(c.format)) << c.format;
        edit->setValue(3);
        heard.codes.clear();
        heard.data_.clear();
        ASSERT_TRUE(edit->beginEdit());
        EXPECT_EQ(edit->editState(), ValueEditControl::kTyping);
        key(QV::UIA::KeyCode::Ctrl | QV::UIA::KeyCode::ModCtrl); // Ctrl alone does nothing
        type(c.typed);
        key(QV::UIA::KeyCode::Enter);
        EXPECT_EQ(edit->editState(), ValueEditControl::kIdle);
        EXPECT_EQ(edit->value().number, c.value) << c.typed;
        EXPECT_EQ(heard.values.size(), c.taken ? 1u : 0u) << c.typed;
        if (!heard.values.empty()) {
            const ValueEditRecord record = heard.values.back();
            heard.values.clear();
            EXPECT_TRUE(record.final);
            EXPECT_EQ(record.value.number, c.value);
            EXPECT_EQ(record.value.type, c.type);
        }
        EXPECT_EQ(count(kEditEndEvent), 1);
    }
}

TEST_F(EditControlsTest, ValueEditClampsFormatsAndShowsTheUndefinedText)
{
    auto* edit = add<ValueEditControl>({10, 10, 110, 30});
    edit->setMinimum(0);
    edit->setMaximum(10);
    edit->setValue(20);
    EXPECT_EQ(edit->value().number, 10);
    edit->setValue(-1);
    EXPECT_EQ(edit->value().number, 0);
    edit->setMinimum(4);
    EXPECT_EQ(edit->value().number, 4);

    EXPECT_TRUE(edit->setFormat("%+06.2f%%"));
    EXPECT_EQ(edit->displayedText(), "+04.00%");
    // Formats are read, never handed on: anything but one plain conversion
    // is refused and the format stays.
    for (const char* bad : {"%s", "%n", "%d%d", "%99999f", "%*d", "%", "no conversion", "%ls"})
        EXPECT_FALSE(edit->setFormat(bad)) << bad;
    EXPECT_EQ(edit->format(), "%+06.2f%%");

    edit->setUndefined(true);
    EXPECT_EQ(edit->displayedText(), "???");
    edit->setUndefined(true);
    edit->setValue(5);
    EXPECT_FALSE(edit->isUndefined());
    EXPECT_EQ(edit->displayedText(), "+05.00%");
    // An entry of an undefined edit starts empty.
    edit->setUndefined(true);
    ASSERT_TRUE(edit->beginEdit());
    EXPECT_EQ(edit->editText(), "");
    edit->endEdit(false);
    EXPECT_EQ(edit->displayedText(), "???");
}

TEST_F(EditControlsTest, ValueEditDragsNotifyOnEveryMoveAndFinallyOnTheRelease)
{
    auto* edit = add<ValueEditControl>({10, 10, 110, 30});
    heard.withMouse = false;
    edit->setValueType(EditValue::kInt32);
    edit->setDragSensitivity(0.5);
    edit->setValue(10);
    mouse(20, 20, QV::UIA::kMousePress);
    EXPECT_EQ(edit->editState(), ValueEditControl::kDragging);
    drag(20, 10); // 10 up: +5
    drag(20, 0);  // 20 up: +10
    mouse(20, 0, QV::UIA::kMouseRelease);
    EXPECT_EQ(edit->value().number, 20);
    std::vector<std::pair<double, bool>> seen;
    for (const ValueEditRecord& record : heard.values)
        seen.emplace_back(record.value.number, record.final);
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{15, false}, {20, false}, {20, true}}));
    // A click without a move starts typing.
    mouse(20, 20, QV::UIA::kMousePress);
    mouse(20, 20, QV::UIA::kMouseRelease);
    EXPECT_TRUE(edit->isEditing());
}

TEST_F(EditControlsTest, ValueEditTakesAtMost64TypedBytesAndItsResourceRoundTrips)
{
    auto* edit = add<ValueEditControl>({10, 10, 110, 30});
    ASSERT_TRUE(edit->beginEdit());
    type(std::string(100, '1'));
    EXPECT_EQ(edit->editText().size(), 64u);
    edit->endEdit(false);

    ValueEditControl stored;
    stored.setValueType(EditValue::kDouble);
    stored.setMinimum(-2);
    stored.setMaximum(2);
    stored.setFormat("%.4e");
    stored.setValue(1.25);
    stored.setDragSensitivity(0.01);
    qgl_test::expectResourceRoundTrip(stored);
    ValueEditControl copy;
    ASSERT_TRUE(qgl_test::readBytes(copy, qgl_test::writtenBytes(stored)));
    EXPECT_EQ(copy.displayedText(), "1.2500e+00");
    EXPECT_EQ(copy.maxLength(), ValueEditControl::kMaxEntryBytes);
}

// --- Text edits -----------------------------------------------------------------------------

// Text on the clipboard as raw UTF-16 units, valid or not.
class RawTextFormat : public QV::UIA::RawDataClipBoardFormat {
public:
    explicit RawTextFormat(std::u16string units)
        : RawDataClipBoardFormat(QV::UIA::TextClipBoardFormat::formatId()), units_(std::move(units))
    {
    }
    void parse(const uint8_t*, std::size_t) override {}
    void fill(uint8_t* destination) const override
    {
        std::memcpy(destination, units_.c_str(), (units_.size() + 1) * 2);
    }
    std::size_t size() const override { return (units_.size() + 1) * 2; }

private:
    std::u16string units_;
};

TEST_F(EditControlsTest, TextEntryEndsOnEnterOrTheEndEventAndHoldsTheKeyboardMeanwhile)
{
    auto* edit = add<TextEditControl>({10, 10, 210, 30});
    heard.withMouse = false;
    heard.texts = true;
    edit->setText("Name");
    for (const bool byEnter : {true, false}) {
        heard.codes.clear();
        heard.results.clear();
        mouse(20, 20, QV::UIA::kMousePress);
        mouse(20, 20, QV::UIA::kMouseRelease);
        ASSERT_TRUE(edit->isEditing());
        EXPECT_TRUE(QV::UIA::isKeyboardCaptured());
        EXPECT_EQ(edit->selectedText(), edit->text()); // the toolkit-wide byte: all selected
        type(byEnter ? "Lead" : "Pad");
        EXPECT_EQ(edit->text(), byEnter ? "Name" : "Lead"); // not yet committed
        if (byEnter)
            key(QV::UIA::KeyCode::Enter);
        else
            edit->handleEvent(kEndEntryEvent, 0);
        EXPECT_FALSE(edit->isEditing());
        EXPECT_FALSE(QV::UIA::isKeyboardCaptured());
        EXPECT_EQ(edit->text(), byEnter ? "Lead" : "Pad");
        std::erase(heard.codes, kFocusChangedEvent); // the first press gives the edit the focus
        EXPECT_EQ(heard.codes, (std::vector<int32_t>{kEditStartEvent, kValueChangedEvent, kEditEndEvent}));
        ASSERT_EQ(heard.results.size(), 1u);
        EXPECT_EQ(heard.results[0].text, edit->text());
        EXPECT_EQ(heard.results[0].endCode, byEnter ? QV::UIA::kKeyDownEvent : kEndEntryEvent);
    }
    // Esc drops the entry; editing keys work on characters, not bytes.
    heard.codes.clear();
    ASSERT_TRUE(edit->beginEdit());
    edit->setSelection(3, 3);
    type("\xC3\xA9"); // one two-byte character arrives as one text event's bytes
    form->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>("\xC3\xA9"));
    key(QV::UIA::KeyCode::BkSp);
    key(QV::UIA::KeyCode::Left);
    key(QV::UIA::KeyCode::Left | QV::UIA::KeyCode::ModShift);
    EXPECT_EQ(edit->selectedText(), "a");
    key(QV::UIA::KeyCode::Esc);
    EXPECT_EQ(edit->text(), "Pad");
    EXPECT_EQ(count(kValueChangedEvent), 0);
    // Losing the focus commits and tells 100006.
    form->setFocusControl(edit);
    ASSERT_TRUE(edit->beginEdit());
    type("X");
    heard.codes.clear();
    form->setFocusControl(nullptr);
    EXPECT_EQ(edit->text(), "X");
    EXPECT_EQ(heard.codes.back(), kFocusLostEvent);
    EXPECT_FALSE(QV::UIA::isKeyboardCaptured());
}

// An edit set to report typing tells each change of the running entry
// (a character, a deletion) and nothing for keys that change nothing; an
// edit left as made tells none.
TEST_F(EditControlsTest, AnEditThatReportsTypingTellsEachChangeOfTheEntry)
{
    auto* edit = add<TextEditControl>({10, 10, 210, 30});
    heard.withMouse = false;
    edit->setText("");
    for (const bool reports : {false, true}) {
        SCOPED_TRACE(reports);
        edit->setReportsTyping(reports);
        ASSERT_TRUE(edit->beginEdit());
        heard.codes.clear();
        type("ab");
        key(QV::UIA::KeyCode::Left); // moves the caret only
        key(QV::UIA::KeyCode::BkSp); // "b"
        key(QV::UIA::KeyCode::BkSp); // nothing left of the caret
        EXPECT_EQ(edit->editText(), "b");
        EXPECT_EQ(count(kEditTextChangedEvent), reports ? 3 : 0);
        key(QV::UIA::KeyCode::Esc);
    }
}

// Tab commits the entry and starts one in the form's next text edit, its
// text selected; Shift+Tab goes back; hidden, disabled and read-only edits
// are passed over, the order wraps round, and a form's only edit keeps its
// entry.
TEST_F(EditControlsTest, TabMovesTheEntryToTheFormsNextTextEdit)
{
    auto* first = add<TextEditControl>({10, 10, 110, 30}, 1);
    auto* hidden = add<TextEditControl>({10, 40, 110, 60}, 2);
    auto* readOnly = add<TextEditControl>({10, 70, 110, 90}, 3);
    auto* second = add<TextEditControl>({10, 100, 110, 120}, 4);
    auto* disabled = add<TextEditControl>({10, 130, 110, 150}, 5);
    hidden->setVisible(false);
    readOnly->setReadOnly(true);
    disabled->setEnabled(false);
    heard.withMouse = false;
    heard.texts = true;
    second->setText("5");
    ASSERT_TRUE(first->beginEdit());
    type("ab");
    key(QV::UIA::KeyCode::Tab);
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(first->text(), "ab") << "the typed text is kept";
    ASSERT_EQ(heard.results.size(), 1u);
    EXPECT_EQ(heard.results[0].text, "ab");
    ASSERT_TRUE(second->isEditing()) << "past the hidden and the read-only edit";
    EXPECT_EQ(second->selectedText(), second->editText()) << "the next field's text selected";
    type("7");
    key(QV::UIA::KeyCode::Tab);
    EXPECT_EQ(second->text(), "7") << "typing replaced the selected text";
    ASSERT_TRUE(first->isEditing()) << "past the disabled edit, round to the first";
    key(QV::UIA::KeyCode::Tab | QV::UIA::KeyCode::ModShift);
    EXPECT_FALSE(first->isEditing());
    ASSERT_TRUE(second->isEditing()) << "Shift+Tab goes back";
    key(QV::UIA::KeyCode::Esc);

    // The only field of its form keeps its entry.
    second->setVisible(false);
    ASSERT_TRUE(first->beginEdit());
    first->setSelection(2, 2);
    type("c");
    key(QV::UIA::KeyCode::Tab);
    EXPECT_TRUE(first->isEditing());
    EXPECT_EQ(first->editText(), "abc");
    key(QV::UIA::KeyCode::Esc);
}

TEST_F(EditControlsTest, TextEditPastesOnlyValidTextWithinItsBound)
{
    auto* edit = add<TextEditControl>({10, 10, 210, 30});
    edit->setText("keep");
    edit->setMaxLength(10);
    ASSERT_TRUE(edit->beginEdit());
    edit->setSelection(4, 4);
    const struct {
        std::u16string clipboard;
        bool pasted;
        const char* after;
    } cases[] = {
        {u"\xD800x", false, "keep"},     // an unpaired surrogate: not text
        {u"x\xDC00", false, "keep"},
        {u"123456789", false, "keep"},   // past the bound of 10 bytes
        {u"\u00E9s", true, "keep\xC3\xA9s"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QV::UIA::ClipBoard::setData(RawTextFormat(c.clipboard)));
        EXPECT_EQ(edit->pasteFromClipboard(), c.pasted);
        EXPECT_EQ(edit->editText(), c.after);
    }
    // Copy and cut through the keys: what lands on the clipboard pastes back.
    edit->setSelection(0, 4);
    key('X' | QV::UIA::KeyCode::ModCtrl);
    EXPECT_EQ(edit->editText(), "\xC3\xA9s");
    key(QV::UIA::KeyCode::End);
    key('V' | QV::UIA::KeyCode::ModCtrl);
    EXPECT_EQ(edit->editText(), "\xC3\xA9skeep");
    EXPECT_FALSE(edit->insertText("\xFF"));
    edit->endEdit(true);
    EXPECT_EQ(edit->text(), "\xC3\xA9skeep");
    // The bound holds for texts set by code too, cut at a whole character.
    edit->setMaxLength(5);
    edit->setText("ab\xC3\xA9\xC3\xA9");
    EXPECT_EQ(edit->text(), "ab\xC3\xA9");
    edit->setMaxLength(UINT32_MAX);
    EXPECT_EQ(edit->maxLength(), TextEditControl::kMaxTextBytes);
}

TEST_F(EditControlsTest, AMaskedTextEditDrawsAStarForEachCharacterAndKeepsItsTextOffTheClipboard)
{
    // The masked edit holds two characters, one of them two bytes long; it
    // must look exactly like a plain edit holding two stars, shown and while
    // typing (the selection and the caret measured on the stars).
    auto* masked = add<TextEditControl>({10, 10, 210, 30}, 7);
    auto* plain = add<TextEditControl>({10, 50, 210, 70}, 8);
    for (TextEditControl* edit : {masked, plain}) {
        edit->setFont(1);
        edit->setTextColour(0xFFFFFFFFu);
        edit->setBackgroundMode(1);
        edit->setBackgroundColour(0xFF203040u);
    }
    masked->setMasked(true);
    masked->setText("p\xC3\xA4");
    plain->setText("**");
    ASSERT_NE(masked->font(), nullptr);
    auto band = [&](int32_t top) {
        QV::UIA::Picture picture;
        EXPECT_TRUE(picture.resize(400, 300, true));
        picture.fill(0xFF000000u);
        form->draw(picture);
        std::vector<uint32_t> pixels;
        for (int32_t y = top; y < top + 20; ++y)
            for (int32_t x = 10; x < 210; ++x)
                pixels.push_back(picture.at(x, y));
        return pixels;
    };
    const std::vector<uint32_t> shownMasked = band(10);
    EXPECT_EQ(shownMasked, band(50));
    EXPECT_NE(std::count(shownMasked.begin(), shownMasked.end(), 0xFF203040u), std::ptrdiff_t(shownMasked.size()))
        << "the stars are drawn";
    ASSERT_TRUE(masked->beginEdit());
    const std::vector<uint32_t> typingMasked = band(10);
    masked->endEdit(false);
    ASSERT_TRUE(plain->beginEdit());
    EXPECT_EQ(typingMasked, band(50));
    plain->endEdit(false);

    ASSERT_TRUE(QV::UIA::ClipBoard::setData(RawTextFormat(u"before")));
    ASSERT_TRUE(masked->beginEdit());
    masked->setSelection(0, masked->editText().size());
    EXPECT_FALSE(masked->copyToClipboard());
    key('C' | QV::UIA::KeyCode::ModCtrl);
    key('X' | QV::UIA::KeyCode::ModCtrl);
    EXPECT_EQ(masked->editText(), "p\xC3\xA4") << "a cut that cannot copy takes nothing";
    masked->endEdit(true);
    QV::UIA::TextClipBoardFormat clipboard;
    ASSERT_TRUE(QV::UIA::ClipBoard::getData(clipboard));
    EXPECT_EQ(clipboard.getText(), "before");
    EXPECT_EQ(masked->text(), "p\xC3\xA4") << "the text itself is kept as typed";
}

// A text longer than the field scrolls while it is typed: the end with the
// caret shows (two texts that differ only at their ends look different),
// nothing is drawn beside the field, and a click lands on the character
// drawn under it.
TEST_F(EditControlsTest, ATextLongerThanTheFieldScrollsToKeepTheCaretInView)
{
    auto* edit = add<TextEditControl>({10, 10, 110, 30}, 7);
    edit->setFont(1);
    edit->setTextColour(0xFFFFFFFFu);
    edit->setBackgroundMode(1);
    edit->setBackgroundColour(0xFF203040u);
    edit->setSelectsAllOnEdit(false);
    ASSERT_NE(edit->font(), nullptr);
    const std::string start(60, 'a');
    auto typed = [&](const std::string& end) {
        EXPECT_TRUE(edit->beginEdit());
        type(start + end);
        QV::UIA::Picture picture;
        EXPECT_TRUE(picture.resize(400, 300, true));
        picture.fill(0xFF000000u);
        form->draw(picture);
        std::vector<uint32_t> field, beside;
        for (int32_t y = 10; y < 30; ++y) {
            for (int32_t x = 10; x < 110; ++x)
                field.push_back(picture.at(x, y));
            for (int32_t x = 110; x < 200; ++x)
                beside.push_back(picture.at(x, y));
        }
        // The form's own background, far from the field.
        const uint32_t ground = picture.at(300, 20);
        EXPECT_EQ(std::count(beside.begin(), beside.end(), ground), std::ptrdiff_t(beside.size()))
            << "nothing is drawn beyond the field's right edge";
        return field;
    };
    const std::vector<uint32_t> endingW = typed("WWWW");
    edit->endEdit(false);
    const std::vector<uint32_t> endingI = typed("iiii");
    EXPECT_NE(endingW, endingI) << "the end of the text, where the caret is, is in view";

    // A click near the right edge of the scrolled field: the caret lands
    // among the last characters, not far back in the hidden start.
    mouse(106, 20, QV::UIA::kMousePress);
    mouse(106, 20, QV::UIA::kMouseRelease);
    EXPECT_GE(edit->caret(), start.size());
    edit->endEdit(false);
}

TEST_F(EditControlsTest, TextEditResourceRoundTripsAndStartsOnlyInsideItself)
{
    auto* edit = add<TextEditControl>({10, 10, 210, 30});
    EXPECT_FALSE(edit->beginEditAt(5, 5));
    EXPECT_TRUE(edit->beginEditAt(15, 15));
    edit->endEdit(true);
    edit->setReadOnly(true);
    EXPECT_FALSE(edit->beginEdit());

    TextEditControl stored;
    stored.setId(5);
    stored.setText("Patch \xE2\x99\xAA");
    stored.setFont(1);
    stored.setTextInsets(4, 4, 1, 1);
    stored.setAlignment(DETAIL::TextItem::kCentre);
    stored.setMaxLength(32);
    stored.setReadOnly(true);
    qgl_test::expectResourceRoundTrip(stored);
}


// A press in another window of the program ends the entry running in this
// one and keeps what was typed, as the focus leaving the window would: a
// value typed into the loop editor's own window and then Save pressed in
// the main window was not saved, the field still showing it. A press in the
// entry's own window, even inside the edit of an embedded form, leaves it
// to the edit.
TEST_F(EditControlsTest, APressInAnotherWindowCommitsTheEntryOfThisOne)
{
    auto host = std::make_unique<SubFormControl>();
    host->setId(3);
    host->setRect({200, 100, 400, 200});
    host->setFormClassName("Plain");
    auto* sub = static_cast<SubFormControl*>(form->addControl(std::move(host)));
    Form* embedded = sub->embeddedForm();
    ASSERT_NE(embedded, nullptr);
    embedded->setSize(200, 100);
    auto created = std::make_unique<ValueEditControl>();
    created->setId(8);
    created->setRect({10, 10, 110, 30});
    auto* edit = static_cast<ValueEditControl*>(embedded->addControl(std::move(created)));
    edit->addListener(&heard);
    heard.withMouse = false;
    edit->setMaximum(1000);

    FormManager other;
    other.setFlags(FormManager::kOpenAddedForms);
    auto otherForm = qgl_test::makeForm(0, 0, 200, 100);
    qgl_test::TestLabel* button = qgl_test::addLabel(*otherForm, 2, {10, 10, 100, 30});
    ASSERT_TRUE(other.addForm(*otherForm, -1, true));

    ASSERT_TRUE(edit->beginEdit());
    type("333");
    qgl_test::click(manager, 230, 120);
    EXPECT_TRUE(edit->isEditing()) << "a press on the edit itself";
    qgl_test::click(other, 20, 20);
    EXPECT_FALSE(edit->isEditing());
    ASSERT_EQ(heard.values.size(), 1u);
    EXPECT_EQ(heard.values.back().value.number, 333);
    EXPECT_EQ(edit->value().number, 333);
    EXPECT_FALSE(button->events.empty()) << "the press still reaches what it was on";
    other.removeForm(*otherForm, true);
}

} // namespace
