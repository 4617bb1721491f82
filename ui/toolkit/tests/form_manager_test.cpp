// The form manager on the headless window layer with a manual clock: its
// forms and their content size, form resources, the modal form, hints,
// control timers, focus, the keyboard, and deletion inside a dispatch.
#include "toolkit_window_support.h"

#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/toolkit_settings.h"

#include "ui/window/app_module.h"

namespace {

using namespace QV::QGL;
using qgl_test::RecordingForm;
using qgl_test::addLabel;
using qgl_test::TestLabel;
using QV::GP::Rect;

// A form manager that records what its hooks are told.
class HookedManager : public FormManager {
public:
    void showHelpTag(const std::string& key) override { tags.push_back(key); }
    void hintsSwitchedOff() override { ++offs; }
    void hideHint() override
    {
        ++hides;
        FormManager::hideHint();
    }
    std::vector<std::string> tags;
    int32_t offs = 0;
    int32_t hides = 0;
};

class FormManagerTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
    }
    HookedManager manager;
};

TEST_F(FormManagerTest, ContentSizeIsTheFarthestEdgesOfTheVisibleForms)
{
    auto header = qgl_test::makeForm(0, 0, 633, 40);
    auto rack = qgl_test::makeForm(0, 40, 959, 640);
    auto hidden = qgl_test::makeForm(0, 0, 2000, 2000);
    EXPECT_EQ(manager.contentSize(), (QV::UIA::Size{0, 0}));
    ASSERT_TRUE(manager.addForm(*header, -1, true));
    ASSERT_TRUE(manager.addForm(*rack, -1, true));
    ASSERT_TRUE(manager.addForm(*hidden, -1, false));
    EXPECT_EQ(manager.contentSize(), (QV::UIA::Size{959, 680}));
    hidden->setVisible(true);
    EXPECT_EQ(manager.contentSize(), (QV::UIA::Size{2000, 2000}));
    EXPECT_EQ(manager.formCount(), 3);
    EXPECT_EQ(manager.formAt(1), rack.get());
    EXPECT_EQ(manager.formAt(3), nullptr);
    // A form deleted leaves its manager by itself.
    hidden.reset();
    EXPECT_EQ(manager.formCount(), 2);
    EXPECT_EQ(manager.contentSize(), (QV::UIA::Size{959, 680}));
}

TEST_F(FormManagerTest, AnAddedFormIsLoadedFromItsResourceAndOpenedOnce)
{
    RecordingForm form;
    ASSERT_TRUE(manager.addForm(form, 900, true));
    EXPECT_EQ(form.resourceId(), 900);
    EXPECT_EQ(form.controls().size(), 4u);
    EXPECT_EQ(form.resourceManager(), &resources);
    EXPECT_EQ(form.opens, 1);
    EXPECT_EQ(form.container(), &manager);
    manager.handleEvent(QV::UIA::kWindowCreatedEvent, 0);
    ASSERT_TRUE(manager.addForm(form, 900, true)); // added again: only the flag
    EXPECT_EQ(form.opens, 1);
    EXPECT_EQ(manager.formCount(), 1);

    // Without the flag a form opens with the window.
    FormManager later;
    RecordingForm second;
    ASSERT_TRUE(later.addForm(second, 900, true));
    EXPECT_EQ(second.opens, 0);
    later.handleEvent(QV::UIA::kWindowCreatedEvent, 0);
    EXPECT_EQ(second.opens, 1);

    // A resource that does not load adds nothing.
    RecordingForm missing;
    EXPECT_FALSE(manager.addForm(missing, 902, true));
    EXPECT_FALSE(manager.contains(missing));
    EXPECT_EQ(missing.container(), nullptr);
}

TEST_F(FormManagerTest, AModalFormGetsTheInputAloneAndSetsTheLayersFlag)
{
    auto left = qgl_test::makeForm(0, 0, 100, 100);
    auto right = qgl_test::makeForm(100, 0, 100, 100);
    TestLabel* rightLabel = addLabel(*right, 1, {0, 0, 100, 100});
    manager.addForm(*left, -1, true);
    manager.addForm(*right, -1, true);
    qgl_test::click(manager, 150, 50);
    EXPECT_EQ(right->count(QV::UIA::kMouseButtonEvent), 2);
    EXPECT_EQ(rightLabel->events.size(), 2u);

    manager.setModalForm(left.get(), true);
    EXPECT_TRUE(QV::UIA::isModalFormActive());
    EXPECT_EQ(manager.modalForm(), left.get());
    qgl_test::click(manager, 150, 50);
    EXPECT_EQ(left->count(QV::UIA::kMouseButtonEvent), 2);
    EXPECT_EQ(right->count(QV::UIA::kMouseButtonEvent), 2);
    EXPECT_EQ(rightLabel->events.size(), 2u);
    // Keys and commands too.
    QV::UIA::KeyEventData key{'A', 30, true};
    manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
    EXPECT_EQ(left->count(QV::UIA::kKeyDownEvent), 1);
    EXPECT_EQ(right->count(QV::UIA::kKeyDownEvent), 0);

    // Another form's "off" is not this one's.
    manager.setModalForm(right.get(), false);
    EXPECT_TRUE(QV::UIA::isModalFormActive());
    manager.setModalForm(left.get(), false);
    EXPECT_FALSE(QV::UIA::isModalFormActive());
    EXPECT_EQ(manager.modalForm(), nullptr);
    qgl_test::click(manager, 150, 50);
    EXPECT_EQ(right->count(QV::UIA::kMouseButtonEvent), 4);

    // The modal form going takes the flag with it.
    manager.setModalForm(right.get(), true);
    EXPECT_TRUE(QV::UIA::isModalFormActive());
    right.reset();
    EXPECT_FALSE(QV::UIA::isModalFormActive());
    EXPECT_EQ(manager.modalForm(), nullptr);
}

TEST_F(FormManagerTest, HintsSwitchedOffNotifyOnceAndASecondHintHidesTheFirst)
{
    manager.setHintsOn(false);
    EXPECT_EQ(manager.offs, 0);
    manager.setHintsOn(true);
    manager.setHintsOn(false);
    manager.setHintsOn(false);
    EXPECT_EQ(manager.offs, 1);

    LabelControl first;
    first.setRect({10, 10, 80, 30});
    LabelControl second;
    second.setRect({20, 40, 120, 60});
    manager.hides = 0;
    manager.showHint(first);
    EXPECT_EQ(manager.hintControl(), &first);
    ASSERT_NE(first.form(), nullptr);
    ASSERT_NE(manager.hintWindow(), nullptr);
    auto* popup = manager.hintWindow()->frame();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->getSize(true), (QV::UIA::Size{70, 20}));
    manager.showHint(second);
    EXPECT_EQ(manager.hides, 2);
    EXPECT_EQ(manager.hintControl(), &second);
    EXPECT_EQ(first.form(), nullptr);
    EXPECT_EQ(popup->getSize(true), (QV::UIA::Size{100, 20}));
    // The popup follows the label's rectangle on its tick.
    second.setRect({20, 40, 60, 80});
    QV::UIA::TimerTick tick{nullptr, 40};
    popup->handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
    EXPECT_EQ(popup->getSize(true), (QV::UIA::Size{40, 40}));

    // Nothing while a popup menu is open; hiding lets the label go.
    PopupMenu menu;
    menu.markOpen();
    manager.hideHint();
    EXPECT_EQ(manager.hintControl(), &second);
    menu.close(true);
    manager.hideHint();
    EXPECT_EQ(manager.hintControl(), nullptr);
    EXPECT_EQ(second.form(), nullptr);
    EXPECT_FALSE(popup->isVisible());

    // A label deleted while shown just goes.
    auto shortLived = std::make_unique<LabelControl>();
    manager.showHint(*shortLived);
    shortLived.reset();
    EXPECT_EQ(manager.hintControl(), nullptr);
}

TEST_F(FormManagerTest, ControlTimersRunOnTheTicksTheirPeriodSpans)
{
    auto form = qgl_test::makeForm(0, 0, 100, 100);
    TestLabel* label = addLabel(*form, 1, {0, 0, 10, 10});
    manager.addForm(*form, -1, true);
    form->addTimer(label, 7, 80);
    std::vector<int32_t> firedAt;
    for (int32_t tick = 1; tick <= 4; ++tick) {
        clock.advance(40'000);
        const std::size_t before = label->events.size();
        manager.tick(40);
        if (label->events.size() > before) {
            EXPECT_EQ(label->events.back(), kTimerTickEvent);
            firedAt.push_back(tick);
        }
    }
    EXPECT_EQ(firedAt, (std::vector<int32_t>{2, 4}));

    // A control detached or deleted takes its timers with it.
    form->removeControl(1);
    EXPECT_EQ(form->timerCount(), 0u);
    TestLabel* other = addLabel(*form, 2, {0, 0, 10, 10});
    form->addTimer(other, 1, 40);
    other->detach();
    EXPECT_EQ(form->timerCount(), 0u);
}

TEST_F(FormManagerTest, APressFocusesAFocusableControlAndAPressElsewhereDropsIt)
{
    auto top = qgl_test::makeForm(0, 0, 200, 50);
    auto bottom = qgl_test::makeForm(0, 50, 200, 50);
    TestLabel* field = addLabel(*top, 1, {10, 10, 100, 30});
    field->setTakesFocus(true);
    TestLabel* plain = addLabel(*bottom, 2, {10, 10, 100, 30});
    manager.addForm(*top, -1, true);
    manager.addForm(*bottom, -1, true);

    qgl_test::click(manager, 20, 20);
    EXPECT_EQ(top->focusControl(), field);
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(manager.focusedForm(), top.get());
    // Keys go to the focused form's control.
    QV::UIA::KeyEventData key{'B', 48, true};
    manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
    EXPECT_EQ(field->events.back(), QV::UIA::kKeyDownEvent);

    // A press that focuses nothing takes the focus away, unless the
    // toolkit-wide byte says otherwise.
    toolkitSettings().pressDropsFocus = 0;
    qgl_test::click(manager, 20, 70);
    EXPECT_EQ(top->focusControl(), field);
    toolkitSettings().pressDropsFocus = 1;
    qgl_test::click(manager, 20, 70);
    EXPECT_EQ(top->focusControl(), nullptr);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(manager.focusedForm(), nullptr);
    EXPECT_EQ(plain->events.size(), 4u);
    EXPECT_FALSE(manager.dropFocusedForm());
}

TEST_F(FormManagerTest, TheKeyboardFlagIsSetWhileAControlHoldsTheKeyboard)
{
    auto form = qgl_test::makeForm(0, 0, 200, 100);
    auto inner = std::make_unique<SubFormControl>();
    inner->setId(5);
    inner->setRect({100, 0, 200, 100});
    inner->setFormClassName("Plain");
    auto* sub = static_cast<SubFormControl*>(form->addControl(std::move(inner)));
    TestLabel* field = addLabel(*form, 1, {0, 0, 50, 20});
    manager.addForm(*form, -1, true);
    EXPECT_FALSE(QV::UIA::isKeyboardCaptured());
    ASSERT_TRUE(field->captureKeyboard());
    EXPECT_TRUE(QV::UIA::isKeyboardCaptured());
    EXPECT_EQ(manager.keyboardForm(), form.get());
    // The holder gets the keys, whatever has the focus.
    QV::UIA::KeyEventData key{'C', 46, true};
    manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
    EXPECT_EQ(field->events.back(), QV::UIA::kKeyDownEvent);
    field->releaseKeyboard();
    EXPECT_FALSE(QV::UIA::isKeyboardCaptured());

    // From inside an embedded form, up through its sub-form control; a
    // holder removed lets the keyboard go.
    Form* embedded = sub->embeddedForm();
    ASSERT_NE(embedded, nullptr);
    embedded->setSize(100, 100);
    TestLabel* deep = addLabel(*embedded, 9, {0, 0, 10, 10});
    ASSERT_TRUE(deep->captureKeyboard());
    EXPECT_TRUE(QV::UIA::isKeyboardCaptured());
    EXPECT_TRUE(sub->hasKeyboard());
    embedded->removeControl(9);
    EXPECT_FALSE(QV::UIA::isKeyboardCaptured());
    EXPECT_FALSE(sub->hasKeyboard());

    // A cursor asked for inside the embedded form is the outer form's at
    // the manager.
    embedded->setCursor(platform::window::CursorHandle{7});
    EXPECT_EQ(manager.cursorForm(), form.get());
}

TEST_F(FormManagerTest, EnteringAControlWithAHintKeyShowsItsHelpTagOnce)
{
    auto form = qgl_test::makeForm(0, 0, 300, 100);
    TestLabel* tagged = addLabel(*form, 1, {0, 0, 50, 50});
    tagged->setHintKey("FOO");
    addLabel(*form, 2, {60, 0, 100, 50});
    auto inner = std::make_unique<SubFormControl>();
    inner->setRect({200, 0, 300, 100});
    inner->setFormClassName("Plain");
    auto* sub = static_cast<SubFormControl*>(form->addControl(std::move(inner)));
    manager.addForm(*form, -1, true);
    sub->embeddedForm()->setSize(100, 100);
    TestLabel* deep = addLabel(*sub->embeddedForm(), 3, {10, 10, 40, 40});
    deep->setHintKey("DEEP");

    qgl_test::moveTo(manager, 10, 10); // hints are off
    EXPECT_TRUE(manager.tags.empty());
    qgl_test::moveTo(manager, 150, 80);
    manager.setHintsOn(true);
    qgl_test::moveTo(manager, 10, 10);
    qgl_test::moveTo(manager, 20, 20);
    EXPECT_EQ(manager.tags, std::vector<std::string>{"FOO"});
    EXPECT_EQ(manager.hoveredControl(), tagged);
    qgl_test::moveTo(manager, 70, 10); // a control without a key
    qgl_test::moveTo(manager, 220, 20); // the embedded form's control
    EXPECT_EQ(manager.tags, (std::vector<std::string>{"FOO", "DEEP"}));
    EXPECT_EQ(manager.hoveredControl(), deep);
    // Deleted under the pointer: forgotten.
    sub->embeddedForm()->removeControl(3);
    EXPECT_EQ(manager.hoveredControl(), nullptr);
}

// A knob is a sub-form control whose dial and value field carry no hint
// key: the pointer over them shows the knob's own, once.
TEST_F(FormManagerTest, APointerOnAnUnkeyedControlOfASubFormShowsItsHostsHelpTag)
{
    auto form = qgl_test::makeForm(0, 0, 300, 100);
    auto host = std::make_unique<SubFormControl>();
    host->setRect({100, 0, 200, 100});
    host->setFormClassName("Plain");
    host->setHintKey("KNOB");
    auto* knob = static_cast<SubFormControl*>(form->addControl(std::move(host)));
    manager.addForm(*form, -1, true);
    knob->embeddedForm()->setSize(100, 100);
    addLabel(*knob->embeddedForm(), 1, {0, 0, 100, 50});
    addLabel(*knob->embeddedForm(), 2, {0, 50, 100, 100});
    TestLabel* keyed = addLabel(*form, 3, {0, 0, 50, 50});
    keyed->setHintKey("OTHER");
    manager.setHintsOn(true);

    qgl_test::moveTo(manager, 10, 10);
    qgl_test::moveTo(manager, 120, 20); // the dial
    qgl_test::moveTo(manager, 120, 70); // the value field
    EXPECT_EQ(manager.tags, (std::vector<std::string>{"OTHER", "KNOB"}));
    EXPECT_EQ(manager.hoveredControl(), knob);
}

// A scrolled form's controls lie in its content: the pointer shows the
// hint of the control drawn under it, not of the one at that point before
// the scroll.
TEST_F(FormManagerTest, APointerOnAScrolledFormShowsTheHelpTagOfTheControlDrawnUnderIt)
{
    ScrollableForm pane;
    pane.setSize(100, 100);
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane.setContentSize(100, 400);
    addLabel(pane, 1, {10, 30, 60, 50})->setHintKey("TOP");
    addLabel(pane, 2, {10, 280, 60, 300})->setHintKey("LOW");
    manager.addForm(pane, -1, true);
    pane.scrollTo({0, -250});
    manager.setHintsOn(true);

    qgl_test::moveTo(manager, 20, 40); // content (20, 290)
    EXPECT_EQ(manager.tags, std::vector<std::string>{"LOW"});
    manager.removeForm(pane, false);
}

// A listener that removes the control it hears from its form.
class RemovingListener : public ControlListener {
public:
    explicit RemovingListener(Form& form) : form_(form) {}
    bool onControlEvent(int32_t controlId, int32_t, intptr_t) override
    {
        ++heard;
        form_.removeControl(controlId);
        return true;
    }
    int32_t heard = 0;

private:
    Form& form_;
};

// A control that removes itself on its timer tick.
class SelfRemovingLabel : public TestLabel {
public:
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == kTimerTickEvent && form()) {
            form()->removeControl(id());
            events.push_back(code); // still alive: freed after the dispatch
            return true;
        }
        return TestLabel::handleEvent(code, data);
    }
};

TEST_F(FormManagerTest, AControlRemovedInsideItsOwnDispatchIsFreedAfterIt)
{
    auto form = qgl_test::makeForm(0, 0, 200, 100);
    RemovingListener listener(*form);
    auto button = std::make_unique<SwitchControl>();
    button->setId(4);
    button->setRect({0, 0, 50, 50});
    button->addListener(&listener);
    form->addControl(std::move(button));
    auto timed = std::make_unique<SelfRemovingLabel>();
    timed->setId(6);
    timed->setRect({60, 0, 100, 50});
    Control* timedControl = form->addControl(std::move(timed));
    manager.addForm(*form, -1, true);
    form->addTimer(timedControl, 1, 40);

    qgl_test::click(manager, 10, 10); // ASan reports a use after free here otherwise
    EXPECT_EQ(listener.heard, 1);
    EXPECT_EQ(form->findControl(4), nullptr);
    manager.tick(40);
    EXPECT_EQ(form->findControl(6), nullptr);
    EXPECT_EQ(form->controls().size(), 0u);
}

} // namespace
